// HD line renderer (see renderer.h): the draw context and scene flags of a
// frame draw, the course tilemap cache, the line loop with its Mode 7 set-up
// and HD line records, and the presentation draws on the worker pool.
#include "render/renderer.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/render_internal.h"
#include "render/render_workers.h"
#include "render/viewport.h"
#include "snes/hd_frame.h"

namespace {

// Draws the current capture line by line at the viewport width and, for HD output, records each
// line in an HD frame that is then rasterised in bands on the worker pool. A draw checks its
// input, fills a context, derives the scene flags from captured work RAM, and then composes,
// backdrops or blanks each line. The previous capture serves only to blend camera and course
// position when the two frames are continuous. The picture and course tilemap are added to the HD
// frame before the lines, because camera lines store their indexes. Each line's registers pass
// through the view's single scratch block, so one view can serve one draw at a time.
constexpr size_t kTilemapCells = 1024 * 512;
constexpr size_t kBank = 0x10000;

int16_t s16(const uint8_t* wram, uint32_t a) { return static_cast<int16_t>(sorvex_rd16(wram, a)); }

// Decides whether the two captures may be blended. The previous one must be ready, come from the
// frame directly before, agree in its scene bytes and differ only slightly in heading byte 0xAC
// and position, so that a cut or a jump is shown as it is and not as a slide.
bool continuity(const SorvexFrameCapture& p, const SorvexFrameCapture& c) {
  if (!p.ready || p.frame + 1 != c.frame) return false;
  if (sorvex_rd16(p.wram, 0x54) != sorvex_rd16(c.wram, 0x54) || p.wram[0x56] != c.wram[0x56]) return false;
  if (p.wram[0x81] != c.wram[0x81]) return false;
  int d = std::abs(static_cast<int>(p.wram[0xAC]) - static_cast<int>(c.wram[0xAC]));
  // The byte is compared on a circle of 192: 190 and 4 differ by 186, which becomes 6 and passes
  // the limit of 16.
  if (d > 96) d = 192 - d;
  if (d > 16) return false;
  // The remainder takes the short way round the 8192 by 4096 map: 8190 against 10 gives -12, not
  // 8180.
  const double dx = std::remainder(double(s16(p.wram, 0x0B70)) - s16(c.wram, 0x0B70), 8192.0);
  const double dy = std::remainder(double(s16(p.wram, 0x0B90)) - s16(c.wram, 0x0B90), 4096.0);
  return std::fabs(dx) <= 128 && std::fabs(dy) <= 128;
}

void scene_flags(SorvexDrawContext* c, const SorvexRenderView* v) {
  const uint8_t* w = c->cur->wram;
  const uint32_t m = w[0x54], s = w[0x55], t = w[0x56], f = w[0x81];
  const bool b = w[0x5F] & 0x80;
  const bool l = c->cur->lines[100].regs.tm & 0x03;
  c->pane = v->pane[v->current];
  c->mode7_scene = f != 0;
  // With m at 3 the flags can overlap: b and l both set give fixed_overlay and course_view
  // together, while b clear, l set and s at 4 give race_view alone.
  c->fixed_overlay = f && m == 3 && (b || !l);
  c->course_view = f && m == 3 && b && l;
  c->race_view = f && (m == 2 || (m == 3 && !b && l && (s == 4 || s == 5)));
  c->hud_anchor = c->race_view && !c->pane && (m == 3 || s > 2 || (s == 2 && t != 0));
  c->continuity = c->race_view && continuity(*c->prev, *c->cur);
  c->bank = w + 0x10000;
  // Outside these scenes base, course_active and the position keep the zeros the context was
  // initialised with. A base word of 0 also counts as no course.
  if (c->race_view || c->course_view || c->pane) {
    c->base = sorvex_rd16(w, 0x00B0);
    c->course_active = c->base != 0;
  }
  if (c->course_active) {
    c->pos_x = s16(w, 0x0B70);
    c->pos_y = s16(w, 0x0B90);
  }
}

// Brings the view's course tilemap up to date; false when it cannot be allocated.
bool tilemap_update(SorvexRenderView* v, const uint8_t* bank, uint32_t base) {
  if (!v->tilemap) {
    v->tilemap = static_cast<uint8_t*>(SorvexRendererAllocate(kTilemapCells, 1));
    v->tilemap_bank = static_cast<uint8_t*>(SorvexRendererAllocate(kBank, 1));
    v->tilemap_mask = static_cast<uint8_t*>(SorvexRendererAllocate(kBank, 1));
    // The three buffers exist together or not at all, which is why testing tilemap alone is enough
    // on later calls.
    if (!v->tilemap || !v->tilemap_bank || !v->tilemap_mask) {
      free(v->tilemap);
      free(v->tilemap_bank);
      free(v->tilemap_mask);
      v->tilemap = v->tilemap_bank = v->tilemap_mask = nullptr;
      return false;
    }
    // The draw calls this only with an active course, whose base is not 0, so this value forces
    // the first build.
    v->tilemap_base = 0;  // nothing built yet
  }
  if (v->tilemap_base == base) {
    bool same = true;
    // Only bytes the last build read are compared. A change elsewhere in the bank cannot alter a
    // tile and must not cost a rebuild.
    for (size_t a = 0; a < kBank && same; a++) same = !v->tilemap_mask[a] || v->tilemap_bank[a] == bank[a];
    if (same) return true;
  }
  // The old marks go first, because a changed map may read other bytes. Each cell then takes the
  // tile at plane pixel (8 * tx, 8 * ty), so 1024 by 512 cells cover 8192 by 4096 pixels.
  memset(v->tilemap_mask, 0, kBank);
  for (uint32_t ty = 0; ty < 512; ty++)
    for (uint32_t tx = 0; tx < 1024; tx++)
      v->tilemap[ty * 1024 + tx] = SorvexCourseTile(bank, base, 8 * tx, 8 * ty, v->tilemap_mask);
  memcpy(v->tilemap_bank, bank, kBank);
  v->tilemap_base = base;
  v->tilemap_rebuilds++;
  return true;
}

// Packs the registers in the order the transform takes them and returns m7sel, so that one call
// can supply both arguments.
uint16_t m7_regs(const SorvexRegisterBlock& r, uint16_t out[8]) {
  for (int k = 0; k < 4; k++) out[k] = static_cast<uint16_t>(r.m7_matrix[k]);
  out[4] = r.m7x;
  out[5] = r.m7y;
  out[6] = r.m7hofs;
  out[7] = r.m7vofs;
  return r.m7sel;
}

// Mode 7 row and course offsets of line i, blended towards the previous frame.
void mode7_setup(const SorvexDrawContext* c, int i, SorvexLineInput* in) {
  const SorvexRegisterBlock& r = *c->regs;
  uint16_t regs[8];
  // m7_regs fills regs while the arguments are evaluated, before the transform starts reading
  // through the pointer. Line i is transformed as screen line i + 1.
  SorvexMode7Transform(&in->row, regs, m7_regs(r, regs), i + 1);
  const int32_t cx = SorvexMode7Signed13(r.m7x), cy = SorvexMode7Signed13(r.m7y);
  // The offset leads from the register centre to the course position: position 5000 with centre
  // 904 gives 4096.
  in->ox = static_cast<int32_t>(std::trunc(c->pos_x)) - cx;
  in->oy = static_cast<int32_t>(std::trunc(c->pos_y)) - cy;
  const SorvexRegisterBlock& pr = c->prev->lines[i].regs;
  // Without a usable previous line the current row and offsets set above stand unchanged.
  if ((r.bgmode & 7) != 7 || !c->continuity || !(c->f < 1) || (pr.bgmode & 7) != 7) return;
  SorvexMode7Row p;
  uint16_t pregs[8];
  SorvexMode7Transform(&p, pregs, m7_regs(pr, pregs), i + 1);
  const SorvexMode7Row cur = in->row;
  const double b = SorvexMode7Blend(&p, &cur, c->f);
  const int32_t px = SorvexMode7Signed13(pr.m7x), py = SorvexMode7Signed13(pr.m7y);
  if (c->course_active && b < 1) {
    const double dx = std::remainder(double(cx - px), 1024.0), dy = std::remainder(double(cy - py), 1024.0);
    // Centre and distance from the centre are blended separately, the centre going the short way
    // round the 1024-pixel plane. Centres 1020 and then 4 give dx 8 and, at b 0.5, a centre of
    // 1024; a plain blend would sweep back across the plane to 512. The row start is in 1/256
    // pixels, hence the scaling.
    in->row.u0 = 256 * (px + b * dx + (1 - b) * (p.u0 / 256 - px) + b * (cur.u0 / 256 - cx));
    in->row.v0 = 256 * (py + b * dy + (1 - b) * (p.v0 / 256 - py) + b * (cur.v0 / 256 - cy));
    in->row.step_u = p.step_u + b * (cur.step_u - p.step_u);
    in->row.step_v = p.step_v + b * (cur.step_v - p.step_v);
    in->row.flags = cur.flags;
  } else if (!c->course_active) {
    SorvexMode7Interpolate(&in->row, &p, &cur, c->f);
  }
  if (b < 1) {
    const double xc = std::trunc(c->pos_x), yc = std::trunc(c->pos_y);
    const double xp = s16(c->prev->wram, 0x0B70), yp = s16(c->prev->wram, 0x0B90);
    // Position wraps at the map size and centre at 1024, as in the row blend. The centre terms
    // cancel when the offset is added to the blended centre, leaving, before the floor, xp plus b
    // times the wrapped position step, so the course moves evenly even when the centre register
    // wraps.
    in->ox = static_cast<int32_t>(std::floor(
        (xp - px) + b * (std::remainder(xc - xp, 8192.0) - std::remainder(double(cx - px), 1024.0))));
    in->oy = static_cast<int32_t>(std::floor(
        (yp - py) + b * (std::remainder(yc - yp, 4096.0) - std::remainder(double(cy - py), 1024.0))));
  }
}

// Accepts the lines whose look the camera record can carry. A mosaic of size 0 changes nothing and
// passes; a larger one on BG1, interlace, pseudo-hires, the extra background and direct colour
// keep the line native.
bool hd_camera_line(const SorvexDrawContext* c) {
  const SorvexRegisterBlock& r = *c->regs;
  const bool mosaic = (r.mosaic & 1) && (r.mosaic >> 4);
  return (r.bgmode & 7) == 7 && (c->race_view || c->course_view) && !mosaic && !(r.setini & 0x49) &&
         !(r.cgwsel & 1);
}

void hd_camera_values(const SorvexDrawContext* c, int i, double out[8]) {
  const SorvexRegisterBlock& r = *c->regs;
  const SorvexRegisterBlock& p = c->prev->lines[i].regs;
  const double cam[8] = {double(r.m7_matrix[0]), double(r.m7_matrix[1]), double(r.m7_matrix[2]),
                         double(r.m7_matrix[3]), double(SorvexMode7Signed13(r.m7x)), double(SorvexMode7Signed13(r.m7y)),
                         double(SorvexMode7Signed13(r.m7hofs)), double(SorvexMode7Signed13(r.m7vofs))};
  memcpy(out, cam, sizeof cam);
  // m7sel holds flip and out-of-area bits, which have no value halfway, so a change in it keeps
  // the current camera.
  if (!c->continuity || !(c->f < 1) || (p.bgmode & 7) != 7 || p.m7sel != r.m7sel) return;
  const double f = c->f;
  for (int k = 0; k < 4; k++) out[k] = p.m7_matrix[k] + f * (r.m7_matrix[k] - p.m7_matrix[k]);
  const int32_t pc[2] = {SorvexMode7Signed13(p.m7x), SorvexMode7Signed13(p.m7y)};
  const int32_t po[2] = {SorvexMode7Signed13(p.m7hofs), SorvexMode7Signed13(p.m7vofs)};
  for (int k = 0; k < 2; k++) {
    const int32_t cc = static_cast<int32_t>(cam[4 + k]), co = static_cast<int32_t>(cam[6 + k]);
    const double centre = pc[k] + f * std::remainder(double(cc - pc[k]), 1024.0);
    const double pd = SorvexMode7Clip(po[k] - pc[k]), cd = SorvexMode7Clip(co - cc);
    out[4 + k] = centre;
    // The scroll is rebuilt from the blended centre plus the blended clipped distance, so both
    // cross a wrap together and the view does not jump.
    out[6 + k] = centre + pd + f * (cd - pd);
  }
}

void hd_store_line(SorvexDrawContext* c, int i, const uint32_t* row, const SorvexLineInput* in,
                   const SorvexLineColumns* columns) {
  static thread_local SnesHdLine line;
  // The record is reused between calls; without clearing, camera fields of an earlier line would
  // stay in a native one.
  memset(&line, 0, sizeof line);
  memcpy(line.native, row, sizeof(uint32_t) * c->w);
  line.kind = kHdKindNative;
  if (in && hd_camera_line(c)) {
    const SorvexRegisterBlock& r = *c->regs;
    const uint16_t* cgram = c->cur->lines[i].cgram;
    line.kind = kHdKindCamera;
    line.firstColumn = line.visibleStart = static_cast<int16_t>(-c->e);
    line.visibleEnd = static_cast<int16_t>(256 + c->e);
    line.pictureIndex = static_cast<uint16_t>(c->picture);
    // Stored one higher so that 0 can mean no tilemap: index 0 becomes 1, and -1 becomes 0.
    line.tilemapIndex = static_cast<uint16_t>(c->tilemap >= 0 ? c->tilemap + 1 : 0);
    line.tilemapScrollX = in->ox;
    line.tilemapScrollY = in->oy;
    line.lineNumber = static_cast<uint16_t>(i + 1);
    line.planeFlags = r.m7sel;
    line.brightness = r.inidisp & 15;
    line.fixedColor = r.fixed_color;
    line.colorWindowSelect = r.cgwsel;
    line.colorMath = r.cgadsub;
    memcpy(line.palette, cgram, sizeof line.palette);
    hd_camera_values(c, i, line.camera);
    for (int col = 0; col < c->w; col++) {
      const uint16_t word = in->objects ? in->objects[col] : 0;
      // Word 0 means no object pixel here. Otherwise the low byte picks the colour from this
      // line's own palette, which may differ from the next line's.
      line.layerPixel[col] = word;
      line.directColor[col] = word ? cgram[word & 0xFF] : 0;
      line.windowFlags[col] = columns->flags[col];
    }
  }
  // A refused line only clears the result; the loop goes on and the 1x picture is still completed.
  if (!SnesHdFrameSetLine(c->hd, i, &line)) c->result = 0;
}

// Steps 3 to 8 of a frame draw: every line of the current capture.
void draw_lines(SorvexDrawContext* c, SorvexRenderView* v) {
  uint16_t objects[kSorvexMaxWidth];
  SorvexLineColumns columns;
  for (int i = 0; i < kSorvexCaptureLines; i++) {
    // c->regs points at this scratch block, so the copy must come before any call that works on
    // line i.
    v->scratch = c->cur->lines[i].regs;
    const SorvexRegisterBlock& r = v->scratch;
    uint32_t* row = c->out + static_cast<size_t>(i) * c->w;
    const int mode = r.bgmode & 7;
    // A line in forced blank is left as frame_draw cleared it and is recorded as a native line of
    // zeros.
    if (r.inidisp & 0x80) {
      if (c->hd) hd_store_line(c, i, row, nullptr, nullptr);
    } else if (c->mode7_scene && (mode == 1 || mode == 7)) {
      SorvexLineInput in;
      in.i = i;
      mode7_setup(c, i, &in);
      in.objects = nullptr;
      // Elsewhere objects stays null, which tells the compositor that no object line was built.
      if (c->fixed_overlay || c->race_view) {
        SorvexObjectLine(c, i, objects);
        in.objects = objects;
      }
      SorvexComposeLine(c, &in, row, &columns);
      if (c->hd) hd_store_line(c, i, row, &in, &columns);
    } else {
      SorvexBackdropLine(c, i, row);
      if (c->hd) hd_store_line(c, i, row, nullptr, nullptr);
    }
    if (c->out2) memcpy(c->out2 + static_cast<size_t>(i) * c->w, row, sizeof(uint32_t) * c->w);
  }
}

// The equation ties width to margin, 684 going with 214, and the upper bound keeps every column
// inside the fixed kSorvexMaxWidth arrays.
bool viewport_ok(const SorvexViewport* vp) {
  return vp && vp->frame_width >= 256 && vp->frame_width <= kSorvexMaxWidth &&
         vp->frame_width == 256 + 2 * vp->left_extension;
}

// The frame draw every entry point starts with; 1 when every line was taken.
int frame_draw(SorvexRenderView* v, uint32_t* out, uint32_t* out2, const SorvexViewport* vp, double f,
               SnesHdFrame* hd) {
  if (!v || !v->slots[v->current].ready || !out || !viewport_ok(vp)) return 0;
  SorvexDrawContext c = {};
  c.cur = &v->slots[v->current];
  // The view has two slots, so flipping the low bit of the index gives the other one; continuity
  // checks its ready flag before it is blended.
  c.prev = &v->slots[v->current ^ 1];
  c.out = out;
  c.out2 = out2;
  c.regs = &v->scratch;
  c.w = vp->frame_width;
  c.e = vp->left_extension;
  c.widened = vp->widened;
  c.f = f;
  c.hd = hd;
  c.picture = c.tilemap = -1;
  c.result = 1;
  v->scratch = c.cur->lines[100].regs;
  scene_flags(&c, v);
  // Failures in this block return before out is cleared, so the caller's picture is left
  // untouched.
  if (hd) {
    c.picture = SnesHdFrameAddPicture(hd, c.cur->vram);
    if (c.picture < 0) return 0;
    if (c.course_active) {
      if (!tilemap_update(v, c.bank, c.base)) return 0;
      c.tilemap = SnesHdFrameAddTilemap(hd, v->tilemap, 1024, 512);
      if (c.tilemap < 0) return 0;
    }
  }
  const size_t pixels = static_cast<size_t>(c.w) * kSorvexCaptureLines;
  memset(out, 0, pixels * 4);
  if (out2) memset(out2, 0, pixels * 4);
  draw_lines(&c, v);
  return c.result;
}

struct HdRows {
  const SnesHdFrame* frame;
  uint32_t* hd;
  int scale, w;
  // Several workers may set this at once. It starts at 0 and only ever turns to 1.
  std::atomic<int> failed;
};

int render_hd_rows(void* user, uint64_t a, uint64_t b, uint32_t) {
  auto* j = static_cast<HdRows*>(user);
  const int s = j->scale;
  const size_t pitch = static_cast<size_t>(j->w) * s;
  uint32_t* dst = j->hd + static_cast<size_t>(s) * a * pitch;
  if (!SnesHdFrameRenderRegion(j->frame, s, 0, s * static_cast<int>(a), j->w * s, s * static_cast<int>(b - a), dst,
                               pitch * 4))
    j->failed = 1;
  return 0;
}

// The owner's pool on first use; never asked again until shutdown.
void ensure_pool(SorvexRenderView* v) {
  if (v->pool_tried) return;
  v->pool_tried = 1;
  v->pool = SnesRenderWorkersCreate(0);
  if (!v->pool) return;
  v->worker_scratch = static_cast<SorvexRegisterBlock*>(
      SorvexRendererAllocate(SnesRenderWorkersCount(v->pool), sizeof(SorvexRegisterBlock)));
  // A pool is kept only together with its scratch blocks. Giving it up leaves null, and later
  // draws run on the caller alone.
  if (!v->worker_scratch) {
    SnesRenderWorkersDestroy(v->pool);
    v->pool = nullptr;
  }
}

}  // namespace

int SorvexRenderHdFrame(SnesRenderWorkers* pool, const SnesHdFrame* frame, int w, int scale, uint32_t* hd) {
  HdRows job{frame, hd, scale, w, {0}};
  // Both tests are needed: the run reports that every band was tried, and failed tells whether one
  // of them was refused.
  return SnesRenderWorkersRun(pool, kSorvexCaptureLines, 8, render_hd_rows, &job) && !job.failed;
}

int SorvexRenderViewDraw(SorvexRenderView* v, uint32_t* out, const SorvexViewport* vp, double f) {
  return frame_draw(v, out, nullptr, vp, f, nullptr);
}

int SorvexRenderViewDrawPresentation(SorvexRenderView* v, uint32_t* native, uint32_t* hd, uint64_t capacity,
                                     const SorvexViewport* vp, double f, int scale) {
  if (!v || !hd || !viewport_ok(vp) || scale < 1 || !SorvexValidHdScale(static_cast<unsigned>(scale))) return 0;
  const int w = vp->frame_width;
  // Computed in 64 bits; width 684 at scale 10 needs 15321600 pixels.
  if (capacity < static_cast<uint64_t>(scale) * scale * w * kSorvexCaptureLines) return 0;
  if (!v->slots[v->current].ready) return 0;
  const int ss = SorvexRendererSupersample();
  // With nothing to enlarge or supersample, the composed lines are already the final picture and
  // go straight into hd.
  if (scale == 1 && ss == 1) return frame_draw(v, hd, native, vp, f, nullptr);
  uint32_t* target = native;
  uint32_t* temp = nullptr;
  // The line draw needs a 1x target even when the caller wants none.
  if (!target) {
    temp = static_cast<uint32_t*>(SorvexRendererAllocate(static_cast<size_t>(w) * kSorvexCaptureLines, 4));
    if (!temp) return 0;
    target = temp;
  }
  SnesHdFrame* frame = SnesHdFrameCreate(w, kSorvexCaptureLines);
  int ok = frame && SnesHdFrameSetSampling(frame, ss);
  // The order matters: sampling is set first, then every line is stored, then the record is
  // sealed, and only a sealed record is rasterised. A failed step skips the rest but still reaches
  // the clean-up below.
  ok = ok && frame_draw(v, target, nullptr, vp, f, frame) && SnesHdFrameSeal(frame);
  if (ok) {
    ensure_pool(v);
    ok = SorvexRenderHdFrame(v->pool, frame, w, scale, hd);
  }
  SnesHdFrameDestroy(frame);
  free(temp);
  return ok;
}

SnesHdFrame* SorvexRenderViewPrepareHd(SorvexRenderView* v, uint32_t* native, const SorvexViewport* vp, double f) {
  if (!v || !native || !viewport_ok(vp) || !v->slots[v->current].ready) return nullptr;
  SnesHdFrame* frame = SnesHdFrameCreate(vp->frame_width, kSorvexCaptureLines);
  if (!frame) return nullptr;
  // A returned record has all its lines. When null is returned, native may already have been
  // drawn.
  if (!SnesHdFrameSetSampling(frame, SorvexRendererSupersample()) || !frame_draw(v, native, nullptr, vp, f, frame)) {
    SnesHdFrameDestroy(frame);
    return nullptr;
  }
  return frame;
}

int SorvexRendererDraw(uint32_t* out, const SorvexViewport* vp, double f) {
  return SorvexRenderViewDraw(SorvexRendererView(), out, vp, f);
}
int SorvexRendererDrawPresentation(uint32_t* native, uint32_t* hd, uint64_t capacity, const SorvexViewport* vp,
                                   double f, int scale) {
  return SorvexRenderViewDrawPresentation(SorvexRendererView(), native, hd, capacity, vp, f, scale);
}
int SorvexRendererDrawHd(uint32_t* hd, uint64_t capacity, const SorvexViewport* vp, double f, int scale) {
  // Passing null for native makes the presentation draw use its own temporary 1x buffer when it
  // needs one.
  return SorvexRenderViewDrawPresentation(SorvexRendererView(), nullptr, hd, capacity, vp, f, scale);
}
SnesHdFrame* SorvexRendererPrepareHd(uint32_t* native, const SorvexViewport* vp, double f) {
  return SorvexRenderViewPrepareHd(SorvexRendererView(), native, vp, f);
}
