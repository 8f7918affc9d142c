// The versus video's record, its capture of one simulated frame (pane
// pictures through the render views, sprites per view, finish poses and
// the continuity that decides interpolation) and the composition of panes
// into the stacked pair, the 2x2 grid and the HD frame records.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/versus/race/sorvex_camera.h"
#include "game/versus/sorvex_video_internal.h"
#include "game/present/video_settings.h"
#include "render/render_workers.h"
#include "render/renderer.h"
#include "snes/hd_frame.h"

namespace {

// Allocations left until the forced failure: 0 turns it off, 1 fails the next one.
std::atomic<unsigned> g_fail_at{0};

// The grid limits are twice the pane limits, so half of any accepted grid width is an accepted
// pane width.
constexpr int32_t kPaneMin = 256, kPaneMax = 684, kGridMin = 512, kGridMax = 1368;

bool pane_width_ok(int32_t w) { return w >= kPaneMin && w <= kPaneMax; }
bool grid_width_ok(int32_t w) { return w >= kGridMin && w <= kGridMax; }
// The sign is tested first, since a negative scale would become a huge number in the unsigned
// cast.
bool scale_ok(int scale) { return scale >= 1 && SorvexValidHdScale(static_cast<unsigned>(scale)); }
// The scale counts twice, once per axis: scale 2, width 256 and 100 lines give 102400 pixels. The
// product is 64-bit from its first factor on.
uint64_t pixels_of(int scale, int32_t width, int32_t lines) {
  return static_cast<uint64_t>(scale) * scale * static_cast<uint64_t>(width) * lines;
}

// A grid frame's pane: half as wide, the 256-pixel picture centred.
SorvexViewport pane_viewport(const SorvexViewport& grid) {
  SorvexViewport v = grid;
  v.frame_width = grid.frame_width / 2;
  // A 1024-wide grid gives 512-wide panes with an extension of 128, so the picture sits between
  // 128 pixels on each side. A 512-wide grid gives 256, no extension and no widening.
  v.left_extension = grid.frame_width / 4 - 128;
  v.widened = static_cast<uint8_t>(v.frame_width > 256);
  return v;
}

void reset_views(SorvexVersusVideo* v) {
  for (SorvexRenderView* view : v->views) SorvexRenderViewReset(view);
}

// Every capture error after the argument check ends here. With valid cleared, the draw calls
// refuse the record, and the next capture cannot interpolate from it.
bool capture_fail(SorvexVersusVideo* v) {
  v->valid = 0;
  v->interpolate = 0;
  reset_views(v);
  return false;
}

// The continuity of one view: a jump (respawn, wrap) must not be blended.
bool view_continuous(const SorvexMachineState& now, const SorvexMachineState& before) {
  // The remainder takes the short way round the course, 8192 by 4096 units. Going from x 8190 to x
  // 5 differs by -8185, which becomes 7 and counts as continuous; a move of more than 128 on
  // either axis does not.
  const double dx = std::remainder(static_cast<double>(now.x) - before.x, 8192.0);
  const double dy = std::remainder(static_cast<double>(now.y) - before.y, 4096.0);
  return std::fabs(dx) <= 128 && std::fabs(dy) <= 128 && now.recovery == before.recovery;
}

// Fills row j of the sprite table: entries 0 to 3 are the players as seen by player j, and entries
// from 4 on are the traffic machines. It needs v->poses for finished machines, so the capture
// computes those first.
bool capture_sprites(SorvexVersusVideo* v, const SorvexVersusSession* w, uint32_t j, uint32_t n,
                     const SorvexRomReader& reader) {
  const SorvexMachineState& viewer = w->machines[j].state;
  const bool starting = w->race_state == kSorvexRaceWaiting || w->race_state == kSorvexRaceCountdown;
  for (uint32_t k = 0; k < n; k++) {
    SorvexMachineSprite* s = &v->sprites[j][k];
    const SorvexMachineState* drawn = &w->machines[k].state;
    const SorvexMachineState* from = &viewer;
    SorvexMachineState own;
    if (w->machines[k].finish_state == kSorvexFinishDone) {
      drawn = &v->poses[k];
    } else if (k == j && starting) {
      // The viewer's own machine is posed for the start on a local copy, because the world is
      // simulation state and must not change here.
      own = w->machines[k].state;
      own.pose = 5;
      own.sprite_attribute = 3;
      drawn = from = &own;
    }
    if (!SorvexShipBuild(s, from, drawn, reader)) return false;
    // Runs while the countdown goes from 248 down to 180, which passes 0 to 68 to the arrival
    // offset. The offset shrinks with size_step: an offset of 40 at step 4 becomes 40 * 12 / 16 =
    // 30. Top and row move together.
    if (starting && w->countdown > 179) {
      const int32_t drop =
          SorvexCameraArrivalOffset(static_cast<int>(248 - w->countdown)) * (16 - static_cast<int32_t>(s->size_step)) / 16;
      s->top += drop;
      s->row += drop;
    }
  }
  for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) {
    SorvexMachineSprite* s = &v->sprites[j][4 + t];
    // Cleared even when the traffic machine is absent, so no sprite from an earlier frame stays in
    // the slot.
    memset(s, 0, sizeof *s);
    const SorvexTrafficMachine& m = w->traffic_view[t];
    if (m.present && !SorvexShipBumper(s, &viewer, &m, w->wram, reader, m.explosive != 0)) return false;
  }
  return true;
}

}  // namespace

void SorvexVersusVideoFailAllocation(unsigned nth) { g_fail_at.store(nth); }

// Counts the seam down by one per call and fails the call that takes it from 1 to 0. After a
// setting of 3, two calls succeed, the third returns null and later ones work again. The exchange
// loop matters because pool threads allocate through here too, and each call must use up its own
// count.
void* video_calloc(size_t count, size_t size) {
  unsigned n = g_fail_at.load();
  while (n != 0 && !g_fail_at.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1) return nullptr;
  return calloc(count, size);
}

uint32_t video_players(const SorvexVersusVideo* v) {
  const uint32_t n = v ? v->head.key[6] : 0;
  // Capped at four because the count indexes arrays of four views, poses and results.
  return n > 4 ? 4 : n;
}

double video_alpha(const SorvexVersusVideo* v, double alpha) {
  // Returns 1 when blending is off, and also for NaN, infinity and values above 1. Negative values
  // become 0.
  if (!v || !v->interpolate || !std::isfinite(alpha) || alpha > 1) return 1;
  return alpha < 0 ? 0 : alpha;
}

// ---- Record --------------------------------------------------------------------

SorvexVersusVideo* SorvexVersusVideoCreate() {
  auto* v = static_cast<SorvexVersusVideo*>(video_calloc(1, sizeof(SorvexVersusVideo)));
  if (!v) return nullptr;
  for (SorvexRenderView*& view : v->views) {
    // The seam stands for the view's own allocation.
    void* probe = video_calloc(1, 1);
    if (probe) view = SorvexRenderViewCreate();
    free(probe);
    if (!view) {
      // A partly built record goes through the normal destroy path, which releases the views made
      // so far.
      SorvexVersusVideoDestroy(v);
      return nullptr;
    }
  }
  v->rules = static_cast<SorvexVersusSession*>(video_calloc(1, sizeof(SorvexVersusSession)));
  if (!v->rules) {
    SorvexVersusVideoDestroy(v);
    return nullptr;
  }
  return v;
}

void SorvexVersusVideoDestroy(SorvexVersusVideo* v) {
  if (!v) return;
  // The pool goes before the views that its jobs draw from.
  SnesRenderWorkersDestroy(v->workers);
  for (SorvexRenderView* view : v->views) SorvexRenderViewDestroy(view);
  free(v->rules);
  free(v);
}

void SorvexVersusVideoReset(SorvexVersusVideo* v) {
  if (!v) return;
  // The record's contents stay, but with valid cleared nothing is drawn, and the next capture
  // starts without interpolation.
  v->valid = 0;
  v->interpolate = 0;
  reset_views(v);
}

uint32_t SorvexVersusVideoWorkerCount(const SorvexVersusVideo* v) {
  return SnesRenderWorkersCount(v ? v->workers : nullptr);
}

// ---- Capture ---------------------------------------------------------------------

int SorvexVersusVideoCapture(SorvexVersusVideo* v, const SorvexRenderView* source, const SorvexVersusSession* w,
                             const SorvexRomReader& reader) {
  // Missing arguments leave the last capture as it was; failures further down invalidate it.
  if (!v || !w || !reader.read) return 0;
  if (!v->ui.ready && !SorvexNativeUiInit(&v->ui, reader)) return capture_fail(v);
  if ((reader.flags != 0 || w->key[2] > 3 || w->key[3] > 3) && v->ui.loaded_mask != 0xFFF &&
      !SorvexNativeUiLoadMachines(&v->ui, reader))
    return capture_fail(v);

  const bool was_valid = v->valid;
  // Blending needs a valid capture of exactly the preceding frame with the same key and race
  // state. The test reads the old head, so it has to come before the copies below.
  v->interpolate = static_cast<uint8_t>(was_valid && w->frame == v->head.frame + 1 &&
                                        memcmp(w->key, v->head.key, sizeof w->key) == 0 &&
                                        w->race_state == v->head.race_state);
  // The old head and sprites are saved before they are overwritten; view_continuous compares
  // against this saved head.
  v->previous_head = v->head;
  memcpy(v->previous_sprites, v->sprites, sizeof v->sprites);
  // Copies the leading bytes of the world, so the head's layout has to match the start of
  // SorvexVersusSession field for field. In the rules world, too, only this leading part is
  // refreshed.
  memcpy(&v->head, w, sizeof v->head);
  memcpy(v->rules, &v->head, sizeof v->head);

  const uint32_t n = video_players(v);
  for (uint32_t k = 0; k < 4; k++) v->alphas[k] = 0;
  for (uint32_t k = 0; k < n; k++) {
    const SorvexVersusMachine& m = w->machines[k];
    v->poses[k] = m.state;
    v->alphas[k] = 255;
    if (m.finish_state != kSorvexFinishDone) continue;
    // Frames since this machine finished: finish tick 5000 at race tick 5060 gives 60. Once the
    // race is finished, the video's own result_ticks are added, so 30 of them make it 90. The
    // finish pose and the alpha follow from this number.
    uint64_t frames = w->race_tick - m.finish_tick;
    if (w->race_state == kSorvexRaceFinished) frames += v->result_ticks;
    v->alphas[k] = static_cast<uint32_t>(
        SorvexCameraFinishPose(&v->poses[k], &m.state, &reader, static_cast<uint32_t>(frames)));
  }
  for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) v->alphas[4 + t] = w->traffic_view[t].present ? 255 : 0;
  // A world without players is a valid capture with no panes.
  if (n == 0) {
    v->valid = 1;
    return 1;
  }
  for (uint32_t j = 0; j < n; j++) {
    const SorvexMachineState& m = w->machines[j].state;
    SorvexCamera camera;
    // The camera is built first because the view capture uses it. One failing pane invalidates the
    // whole record, so a capture is never half new.
    if (!SorvexCameraBuild(&camera, &m, &reader) ||
        !SorvexRenderViewCaptureRace(v->views[j], source, w->wram, &m, &camera, static_cast<uint32_t>(w->frame)) ||
        !capture_sprites(v, w, j, n, reader))
      return capture_fail(v);
    // The flag is shared by all panes, so a jump in one view turns blending off for every view of
    // this frame.
    if (v->interpolate && !view_continuous(m, v->previous_head.machines[j].state)) v->interpolate = 0;
  }
  v->valid = 1;
  return 1;
}

// ---- Panes and the stacked pair ------------------------------------------------------

namespace {

void separator(uint32_t* out, int32_t width, int32_t scale) {
  // Row 223 of the upper pane, repeated for the scale: at scale 3 it covers rows 669 to 671. The
  // pixels are opaque black.
  const int64_t row = static_cast<int64_t>(223) * scale, w = static_cast<int64_t>(width) * scale;
  for (int64_t r = row; r < row + scale; r++)
    for (int64_t x = 0; x < w; x++) out[r * w + x] = 0xFF000000u;
}

// One pane's picture at the scale into `out` (and its 1x picture into native).
bool pane_picture(SorvexVersusVideo* v, uint32_t* native, uint32_t* out, const SorvexViewport& vp, double alpha,
                  int scale, int pane, bool presentation) {
  SorvexRenderView* view = v->views[pane];
  alpha = video_alpha(v, alpha);
  const uint64_t capacity = pixels_of(scale, vp.frame_width, kVideoPaneLines);
  // The direct draw serves scale 1 without supersampling and leaves native unwritten. Callers that
  // want the 1x picture as well must ask for a presentation draw.
  if (!presentation && scale == 1 && SorvexRendererSupersample() == 1)
    return SorvexRenderViewDraw(view, out, &vp, alpha) != 0;
  return SorvexRenderViewDrawPresentation(view, native, out, capacity, &vp, alpha, scale) != 0;
}

bool pane_refused(const SorvexVersusVideo* v, const void* out, const SorvexViewport* vp, int scale) {
  // The order matters: v and vp are tested for null before their fields are read.
  return !v || !v->valid || !out || !vp || !pane_width_ok(vp->frame_width) || !scale_ok(scale);
}

// The video's pool, made on first use (null: the caller alone draws).
SnesRenderWorkers* video_workers(SorvexVersusVideo* v) {
  // Remembers the attempt rather than the result, so a failed creation is not repeated on every
  // frame.
  if (!v->workers_created) {
    v->workers = SnesRenderWorkersCreate(0);
    v->workers_created = 1;
  }
  return v->workers;
}

// Shared by all threads of one grid draw. Each pane writes only its own ok entry, its own part of
// scratch and its own quadrant of out, so no lock is needed.
struct GridDrawJob {
  SorvexVersusVideo* video;
  uint32_t* out;
  uint32_t* scratch;  // one pane picture per player
  const SorvexViewport* pane;
  double alpha;
  int scale;
  int32_t width;
  uint8_t ok[4];
};

// Panes [first, end): each drawn into its own scratch, then copied into its quadrant.
int draw_grid_panes(void* user, uint64_t first, uint64_t end, uint32_t) {
  auto* job = static_cast<GridDrawJob*>(user);
  const int scale = job->scale;
  const uint64_t pane_pixels = pixels_of(scale, job->pane->frame_width, kVideoPaneLines);
  const int64_t row_pixels = static_cast<int64_t>(job->width) * scale;
  const int64_t pane_row = static_cast<int64_t>(job->pane->frame_width) * scale;
  for (uint64_t p = first; p < end; p++) {
    uint32_t* scratch = job->scratch + p * pane_pixels;
    // A pane that fails keeps ok at 0, and the other panes still draw; draw_grid turns this into a
    // failed result.
    if (!SorvexVersusVideoDrawPlayer(job->video, scratch, pane_pixels, job->pane, job->alpha, scale,
                                     static_cast<int>(p)))
      continue;
    job->ok[p] = 1;
    // Pane 0 is top left, 1 top right, 2 bottom left and 3 bottom right: p / 2 picks the row of
    // panes and p & 1 the column.
    uint32_t* dst = job->out + (p / 2) * kVideoPaneLines * scale * row_pixels + (p & 1) * pane_row;
    // Copied row by row, because a row of the grid is longer than a row of the pane.
    for (int64_t r = 0; r < kVideoPaneLines * scale; r++)
      memcpy(dst + r * row_pixels, scratch + r * pane_row, pane_row * sizeof(uint32_t));
  }
  return 1;
}

int draw_grid(SorvexVersusVideo* v, uint32_t* out, uint64_t capacity, const SorvexViewport* vp, double alpha,
              int scale) {
  if (!v->valid || !out || !vp || !grid_width_ok(vp->frame_width) || !scale_ok(scale) ||
      capacity < pixels_of(scale, vp->frame_width, 2 * kVideoPaneLines))
    return 0;
  const int32_t width = vp->frame_width;
  // Cleared first because the panes may not cover everything: with three players the fourth
  // quadrant stays zero, and so does the last column of an odd width.
  memset(out, 0, pixels_of(scale, width, 2 * kVideoPaneLines) * sizeof(uint32_t));
  const SorvexViewport pv = pane_viewport(*vp);
  const uint32_t n = video_players(v);
  // One full pane picture per player, laid end to end.
  auto* scratch = static_cast<uint32_t*>(video_calloc(n * pixels_of(scale, pv.frame_width, kVideoPaneLines),
                                                      sizeof(uint32_t)));
  if (!scratch) return 0;
  GridDrawJob job{v, out, scratch, &pv, alpha, scale, width, {}};
  // Set before any pane draws and cleared once all are done. The early returns come before it, so
  // a refused draw never leaves it set.
  v->grid = 1;
  // A pane drawn at scale 1 without supersampling is one pass of its view on
  // the calling thread, so the panes share the video's pool; the other draws
  // run each pane's rows on its view's own pool, one pane after the other.
  int ran = 1;
  if (scale == 1 && SorvexRendererSupersample() == 1)
    ran = SnesRenderWorkersRun(video_workers(v), n, 1, draw_grid_panes, &job);
  else
    draw_grid_panes(&job, 0, n, 0);
  v->grid = 0;
  free(scratch);
  // Succeeds only if the run itself worked and each player's pane reported success.
  int result = ran;
  for (uint32_t p = 0; p < n; p++) result = result && job.ok[p];
  return result;
}

}  // namespace

int SorvexVersusVideoDrawPlayer(SorvexVersusVideo* v, uint32_t* out, uint64_t capacity, const SorvexViewport* vp,
                                double alpha, int scale, int pane) {
  if (pane_refused(v, out, vp, scale) || pane < 0 || static_cast<uint32_t>(pane) >= video_players(v) ||
      capacity < pixels_of(scale, vp->frame_width, kVideoPaneLines))
    return 0;
  // The picture comes first, then the overlay on top of it, and the menu last.
  if (!pane_picture(v, nullptr, out, *vp, alpha, scale, pane, false)) return 0;
  video_overlay(v, out, vp->frame_width, vp->left_extension, pane, alpha, scale, false);
  video_menu(v, out, vp->frame_width, scale, pane);
  return 1;
}

int SorvexVersusVideoDraw(SorvexVersusVideo* v, uint32_t* out, uint64_t capacity, const SorvexViewport* vp,
                          double alpha, int scale) {
  if (!v) return 0;
  // With three or four players the viewport describes the whole grid; with fewer it describes one
  // pane, and the panes are stacked at that width.
  if (video_players(v) > 2) return draw_grid(v, out, capacity, vp, alpha, scale);
  if (pane_refused(v, out, vp, scale) || capacity < pixels_of(scale, vp->frame_width, 2 * kVideoPaneLines)) return 0;
  const uint64_t half = pixels_of(scale, vp->frame_width, kVideoPaneLines);
  for (uint32_t p = 0; p < video_players(v); p++) {
    uint32_t* dst = out + p * half;
    if (!pane_picture(v, nullptr, dst, *vp, alpha, scale, static_cast<int>(p), false)) return 0;
    video_overlay(v, dst, vp->frame_width, vp->left_extension, static_cast<int>(p), alpha, scale, false);
  }
  // Drawn after both panes, since it replaces a row of the upper one. The menu follows with pane
  // -1, once for the whole picture.
  separator(out, vp->frame_width, scale);
  video_menu(v, out, vp->frame_width, scale, -1);
  return 1;
}

int SorvexVersusVideoDrawCombined(SorvexVersusVideo* v, uint32_t* native, uint32_t* scaled, uint64_t capacity,
                                  const SorvexViewport* vp, double alpha, int scale, int pane) {
  if (!v) return 0;
  const uint32_t n = video_players(v);
  if (pane == -1 && n > 2) {
    // The grid is drawn twice, first at 1x into native and then at the requested scale. No
    // capacity is passed for native, so the caller must provide room for two pane heights at 1x.
    if (native) {
      if (!v->valid || !vp || !grid_width_ok(vp->frame_width)) return 0;
      if (!draw_grid(v, native, pixels_of(1, vp->frame_width, 2 * kVideoPaneLines), vp, alpha, 1)) return 0;
    }
    return draw_grid(v, scaled, capacity, vp, alpha, scale);
  }
  // Pane -1 asks for the stacked pair, while 0 and up asks for that single player.
  const uint32_t panes = pane == -1 ? 2 : 1;
  if (pane_refused(v, scaled, vp, scale) || pane < -1 || (pane >= 0 && static_cast<uint32_t>(pane) >= n) ||
      capacity < panes * pixels_of(scale, vp->frame_width, kVideoPaneLines))
    return 0;
  const uint64_t half = pixels_of(scale, vp->frame_width, kVideoPaneLines);
  const uint64_t native_half = pixels_of(1, vp->frame_width, kVideoPaneLines);
  // The pair stops at the player count, so a single player fills only the upper half, though the
  // capacity must always cover both.
  for (uint32_t i = 0; i < panes && (pane >= 0 || i < n); i++) {
    const int p = pane >= 0 ? pane : static_cast<int>(i);
    uint32_t* dst = scaled + i * half;
    uint32_t* nat = native ? native + i * native_half : nullptr;
    // One presentation draw fills both the scaled and the 1x picture, so overlays, separator and
    // menu are then applied to each at its own scale.
    if (!pane_picture(v, nat, dst, *vp, alpha, scale, p, true)) return 0;
    video_overlay(v, dst, vp->frame_width, vp->left_extension, p, alpha, scale, false);
    if (nat) video_overlay(v, nat, vp->frame_width, vp->left_extension, p, alpha, 1, false);
  }
  if (pane == -1) {
    separator(scaled, vp->frame_width, scale);
    if (native) separator(native, vp->frame_width, 1);
  }
  video_menu(v, scaled, vp->frame_width, scale, pane);
  if (native) video_menu(v, native, vp->frame_width, 1, pane);
  return 1;
}

// ---- HD frame records ----------------------------------------------------------------

SnesHdFrame* SorvexVersusVideoPrepareHd(SorvexVersusVideo* v, uint32_t* native, const SorvexViewport* vp,
                                        double alpha, int pane) {
  if (!v || !v->valid || !native || !vp || !pane_width_ok(vp->frame_width)) return nullptr;
  const uint32_t n = video_players(v);
  // Only one or two panes fit a single frame record; larger fields go through
  // SorvexVersusVideoPrepareHdGrid.
  if (pane < -1 || (pane == -1 && n > 2) || (pane >= 0 && static_cast<uint32_t>(pane) >= n)) return nullptr;
  const int32_t width = vp->frame_width, lines = pane == -1 ? 2 * kVideoPaneLines : kVideoPaneLines;
  const uint64_t pane_pixels = pixels_of(1, width, kVideoPaneLines);
  SnesHdFrame* frame = SnesHdFrameCreate(width, lines);
  // Holds only overlay, separator and menu pixels, kept apart from the race picture; what none of
  // them writes stays zero.
  auto* overlay = static_cast<uint32_t*>(video_calloc(pixels_of(1, width, lines), sizeof(uint32_t)));
  // A failed allocation does not return here. It clears ok, skips the steps below and reaches the
  // shared cleanup at the end.
  bool ok = frame && overlay && SnesHdFrameSetSampling(frame, SorvexRendererSupersample());
  if (pane == -1) memset(native, 0, pixels_of(1, width, lines) * sizeof(uint32_t));
  const uint32_t panes = pane == -1 ? n : 1;
  for (uint32_t i = 0; ok && i < panes; i++) {
    const int p = pane >= 0 ? pane : static_cast<int>(i);
    uint32_t* nat = native + i * pane_pixels;
    SnesHdFrame* part = SorvexRenderViewPrepareHd(v->views[p], nat, vp, video_alpha(v, alpha));
    // Pane i lands i pane heights down in the joint frame. The part is only a carrier for its rows
    // and is destroyed right after, whether or not the copy worked.
    ok = part && SnesHdFrameSeal(part) && SnesHdFrameCopyRows(frame, static_cast<int>(i) * kVideoPaneLines, part);
    SnesHdFrameDestroy(part);
    if (!ok) break;
    // The overlay is drawn twice: blended into the 1x picture, and into the separate overlay
    // buffer with the last argument set.
    video_overlay(v, nat, width, vp->left_extension, p, alpha, 1, false);
    video_overlay(v, overlay + i * pane_pixels, width, vp->left_extension, p, alpha, 1, true);
  }
  if (ok && pane == -1) {
    separator(native, width, 1);
    separator(overlay, width, 1);
  }
  if (ok) {
    video_menu(v, native, width, 1, pane);
    video_menu(v, overlay, width, 1, pane);
    // The row pitch is given in bytes, four per pixel.
    ok = SnesHdFrameSetNative(frame, native, 4u * width, nullptr, 0) &&
         SnesHdFrameSetOverlay(frame, overlay, 4u * width);
  }
  free(overlay);
  if (!ok) {
    SnesHdFrameDestroy(frame);
    return nullptr;
  }
  // The caller owns the frame and releases it with SnesHdFrameDestroy.
  return frame;
}

namespace {

// Shared by the pool threads of one HD grid. Each pane writes its own frames and ok entries and
// its own quadrant, so no lock is needed.
struct GridJob {
  SorvexVersusVideo* video;
  uint32_t* out;
  const SorvexViewport* grid;
  double alpha;
  SnesHdFrame** frames;
  uint8_t ok[4];
};

int prepare_grid_cameras(void* user, uint64_t first, uint64_t end, uint32_t) {
  auto* job = static_cast<GridJob*>(user);
  const SorvexViewport pv = pane_viewport(*job->grid);
  const int32_t width = job->grid->frame_width, half = pv.frame_width;
  for (uint64_t p = first; p < end; p++) {
    // Each pane is prepared in a buffer of its own, because the native picture it fills has rows
    // half as long as the grid's. When the allocation fails, the pane is skipped with ok left at
    // 0.
    auto* scratch = static_cast<uint32_t*>(video_calloc(pixels_of(1, half, kVideoPaneLines), sizeof(uint32_t)));
    if (!scratch) continue;
    job->frames[p] = SorvexVersusVideoPrepareHd(job->video, scratch, &pv, job->alpha, static_cast<int>(p));
    if (job->frames[p]) {
      job->ok[p] = 1;
      uint32_t* dst = job->out + (p / 2) * kVideoPaneLines * width + (p & 1) * half;
      for (int32_t r = 0; r < kVideoPaneLines; r++)
        memcpy(dst + static_cast<int64_t>(r) * width, scratch + static_cast<int64_t>(r) * half,
               half * sizeof(uint32_t));
    }
    free(scratch);
  }
  return 1;
}

}  // namespace

int SorvexVersusVideoPrepareHdGrid(SorvexVersusVideo* v, uint32_t* native, const SorvexViewport* vp, double alpha,
                                   SnesHdFrame* frames[4]) {
  if (!frames) return 0;
  // Nulled before the other checks, so after any refusal or failure the caller finds four null
  // entries.
  for (int i = 0; i < 4; i++) frames[i] = nullptr;
  const uint32_t n = video_players(v);
  // The width must be even so that two equal halves cover each row exactly. Two or fewer players
  // are refused, since SorvexVersusVideoPrepareHd handles them.
  if (!v || !v->valid || !native || !vp || !grid_width_ok(vp->frame_width) || (vp->frame_width & 1) || n <= 2)
    return 0;
  SnesRenderWorkers* workers = video_workers(v);
  memset(native, 0, pixels_of(1, vp->frame_width, 2 * kVideoPaneLines) * sizeof(uint32_t));
  GridJob job{v, native, vp, alpha, frames, {}};
  v->grid = 1;
  const int ran = SnesRenderWorkersRun(workers, n, 1, prepare_grid_cameras, &job);
  v->grid = 0;
  bool ok = ran != 0;
  for (uint32_t p = 0; p < n; p++) ok = ok && job.ok[p];
  // The first n entries now hold one frame per player, and the caller owns them.
  if (ok) return static_cast<int>(n);
  // All or nothing: when one pane fails, the frames already made for the others are destroyed too.
  for (int i = 0; i < 4; i++) {
    SnesHdFrameDestroy(frames[i]);
    frames[i] = nullptr;
  }
  return 0;
}

// Test seam of the pool size: the grid HD path's workers made with `count`.
int SorvexVersusVideoUseWorkers(SorvexVersusVideo* v, uint32_t count) {
  if (!v) return 0;
  SnesRenderWorkersDestroy(v->workers);
  v->workers = SnesRenderWorkersCreate(count);
  // Marks the pool as made, so video_workers keeps this one and does not replace it on the next
  // draw.
  v->workers_created = 1;
  return 1;
}
