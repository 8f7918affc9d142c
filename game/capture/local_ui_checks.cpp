// UI self-test checks after each presentation (see local_ui_checks.h): the
// solo presenter dump, and for the local versus validation the picker, the
// arrival camera, the drive animation, the HUD after each window resize,
// the unused fourth pane and the main menu, with their images.
#include "game/capture/local_ui_checks.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/capture/local_ui.h"
#include "game/present/present_output.h"
#include "game/present/presentation_state.h"
#include "runtime/rtl_host.h"
#include "game/versus/race/sorvex_camera.h"
#include "game/versus/sorvex_ui.h"
#include "game/versus/sorvex_versus.h"
#include "game/versus/versus.h"
#include "game/versus/versus_controls.h"
#include "game/capture/window_dump.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

// Presentations are counted from the race's first; the dump waits 1.5 s so
// the race's picture has settled.
constexpr unsigned kSoloDumpPresentation = 90;
// Stops at 90 and is not reset, so the dump is written at most once per process. Presentations
// outside a single-player race leave it unchanged.
unsigned s_solo_presentations;
// Each flag is set once its image is taken, so later presentations skip that capture.
bool s_traffic_image, s_main_menu_image;

constexpr uint64_t kArrivalTicks[3] = {20, 34, 68};  // image n from t >= this
// Compared strictly, unlike the arrival ticks: shot n needs a race tick above its entry, so shot 0
// is taken at tick 15 at the earliest.
constexpr uint64_t kDriveRace[6] = {14, 44, 79, 114, 174, 214};

SorvexLocalUiState& st() { return g_local_ui; }

bool single_player_race() {
  return SorvexLocalSession() == nullptr && g_ram[0x54] == 2 && g_ram[0x55] == 3;
}

void solo_dump(SorvexPresenter* presenter) {
  static const char* const path = getenv("SORVEX_TEST_SOLO_PRESENTER_DUMP");
  // The count is tested before the race state, so after the dump this returns early for the rest
  // of the run.
  if (!path || !*path || s_solo_presentations >= kSoloDumpPresentation || !single_player_race()) return;
  if (++s_solo_presentations < kSoloDumpPresentation) return;
  dump_presenter(presenter, path);
  fprintf(stderr, "solo-presenter: captured real race\n");
}

// The presented frame as the checks read it: the HD frame when there is one.
struct Frame {
  const uint32_t* pixels;
  int width, height, scale;
};

// Width and height are in real pixels, already multiplied by the scale, so code that thinks in
// native lines must multiply by scale itself. A presenter height of zero means the default frame
// height.
Frame presented(const SorvexPresenter* p) {
  const int k = SorvexHdScale() > 0 ? SorvexHdScale() : 1;
  const int height = p->frame_height ? p->frame_height : SorvexFrameHeight();
  const uint32_t* hd = SorvexHdFrame();
  return Frame{hd ? hd : p->frame_pixels, k * p->frame_width, k * height, k};
}

// Writes two files per name, the presenter dump and the raw frame. Without a dump folder it
// returns at once, so callers can set their coverage bits and call this unconditionally. With a
// folder, a missing frame or a failed BMP write ends the run.
void save(SorvexPresenter* p, const char* name) {
  const char* folder = getenv("SORVEX_TEST_LOCAL_UI_DUMP");
  if (!folder || !*folder) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/%s-presenter.ppm", folder, name);
  dump_presenter(p, path);
  const Frame f = presented(p);
  snprintf(path, sizeof path, "%s/%s-frame.bmp", folder, name);
  if (!f.pixels || !write_frame_bmp(path, f.pixels, f.width, f.height)) Die("UI frame capture failed");
}

void live_menu(SorvexPresenter* p) {
  // A menu owner of zero means no live menu is open. The flag is set before saving, so only the
  // first presentation with an open menu is kept.
  if (st().live_captured || SorvexLocalMenuOwner() == 0) return;
  st().live_captured = true;
  save(p, "live-menu");
}

void picker(SorvexPresenter* p) {
  const SorvexLocalControls* c = st().controls;
  if (!c || !SorvexLocalControlsSetup(c)) return;
  const uint32_t page = SorvexLocalControlsPage(c);
  // The page limit also keeps the shift inside the four page bits. Each page is checked only on
  // its first presentation, so the artwork must already be complete by then.
  if (page < 4 && !(st().setup_shots & (1u << page))) {
    const SorvexNativeUi* ui = SorvexLocalUi();
    // Only the cartridge's four machines exist when no vehicle pack is installed.
    const uint16_t machines = SorvexLocalStockOnly() ? 0x00F : 0xFFF;
    // The mask must match exactly: a missing machine fails, and so does an extra one in a
    // stock-only run.
    if (!ui || !ui->ready || !ui->background_complete || ui->loaded_mask != machines)
      Die("VS picker has no complete twelve-machine artwork before Ready");
    // The picker draws natively, so any HD frame or grid still present at this point belongs to an
    // earlier game picture.
    if (SorvexHdFrame() || SorvexGpuHdFrame() || SorvexGpuHdGridCount())
      Die("VS picker is using a retained game frame");
    // Two panes of 224 lines each make 448.
    if ((p->frame_height ? p->frame_height : SorvexFrameHeight()) != 448)
      Die("VS picker did not present both native player panes");
    // The bit is set only after every check has passed, and it stops the page from being checked
    // again.
    st().setup_shots |= 1u << page;
    char name[32];
    snprintf(name, sizeof name, "setup-page-%u", page);
    save(p, name);
  }
  // The two catalog images also depend on the stage machine's step, which grows by four for each
  // cup. With cup 2, the league image waits for step 14 and the course image for step 26.
  if (st().stage != 2) return;
  if (page == 1 && st().step >= 4 * st().cup + 6 && !(st().catalog_shots & 1)) {
    st().catalog_shots |= 1;
    save(p, "selected-league");
  } else if (page == 2 && st().step >= 4 * st().cup + 18 && !(st().catalog_shots & 2)) {  // the course chosen
    st().catalog_shots |= 2;
    save(p, "selected-course");
  }
}

void compare_hud(SorvexPresenter* p, const SorvexVersusSession* w, const Frame& f);

void arrival(SorvexPresenter* p, const SorvexVersusSession* w) {
  // Bits are set in order from bit 0, so the number of set bits is also the index of the next
  // image. One image is taken per presentation, so a late start catches up over the following
  // ones.
  const uint32_t n = static_cast<uint32_t>(__builtin_popcount(st().arrival_shots));
  // The count is tested first because it indexes the three-entry tick table.
  if (n >= 3 || w->race_state != kSorvexRaceCountdown || w->frame < kArrivalTicks[n]) return;
  st().arrival_shots |= 1u << n;
  fprintf(stderr, "local-ui-arrival: tick=%llu offset=%u countdown=%u\n", static_cast<unsigned long long>(w->frame),
          static_cast<unsigned>(SorvexCameraArrivalOffset(static_cast<int>(w->frame))), w->countdown);
  char name[32];
  snprintf(name, sizeof name, "arrival-%u", n);
  save(p, name);
  // Every run checks where the panes were put, not only the resizing one.
  if (const Frame f = presented(p); f.pixels) compare_hud(p, w, f);
}

// The turn the Left/Right presses cause: the pose back to straight or a
// slide (0 or 10) with the spark byte set.
bool turned(const SorvexMachineState& s) { return (s.pose == 0 || s.pose == 10) && s.spark != 0; }

void drive(SorvexPresenter* p, const SorvexVersusSession* w) {
  if (w->race_state != kSorvexRaceRunning) return;
  // The traffic image has its own flag and does not depend on the numbered drive shots. It is
  // taken from race tick 300 on.
  if (local_ui_env_on("SORVEX_TEST_TRAFFIC_VISIBLE") && !s_traffic_image && w->race_tick > 299) {
    s_traffic_image = true;
    save(p, "traffic");
  }
  const uint32_t n = static_cast<uint32_t>(__builtin_popcount(st().drive_captured));
  // As in arrival, the set bits give the next shot, and the bound on n must come before the table
  // lookup.
  if (n >= 6 || w->race_tick <= kDriveRace[n]) return;
  const uint32_t players = st().players;
  // Shot 4 is postponed, not failed, until the first two machines are turned in the same
  // presentation. Shot 5 waits behind it.
  if (n == 4 && !(turned(w->machines[0].state) && turned(w->machines[1].state))) return;
  if (n == 1 || n == 3) {
    for (uint32_t j = 0; j < players; j++) {
      // Odd seats lean opposite to even ones, and shot 3 reverses shot 1. In shot 1 seat 0 must
      // show pose 0x80 and seat 1 pose 0x81; in shot 3 seat 0 must show 0x81 and seat 1 0x80.
      const bool right = (n == 3) != ((j & 1) != 0);
      if (w->machines[j].state.pose != (0x80 | (right ? 1 : 0))) Die("UI shoulder input did not reach native animation");
    }
  }
  for (uint32_t j = 0; j < players; j++) {
    const SorvexMachineState& s = w->machines[j].state;
    // Either a zero speed or a position still equal to the recorded start fails. Every seat is
    // tested at each shot, so one idle machine ends the run.
    if (s.speed == 0 || (s.x == st().drive_start[j][0] && s.y == st().drive_start[j][1]))
      Die("UI drive did not move");
    fprintf(stderr,
            "local-ui-drive: shot=%u seat=%u race=%llu machine=%u pos=%u,%u speed=%u DD=%02x DE=%02x DF=%02x "
            "status=%u\n",
            n, j, static_cast<unsigned long long>(w->race_tick), s.machine, s.x, s.y, s.speed, s.pose,
            s.sprite_attribute, s.spark, s.status);
  }
  st().drive_captured |= 1u << n;
  char name[32];
  snprintf(name, sizeof name, "drive-%u", n);
  save(p, name);
}

// Pane p of the split frame: stacked for two players, two columns of half
// the frame width for three or four.
void pane_origin(uint32_t pane, uint32_t players, const Frame& f, int* x0, int* y0, int* width) {
  // In a frame 684 wide at scale 1 with four players, pane 3 lies in column 1 of row 1, giving x0
  // 342, y0 224 and width 342.
  const uint32_t columns = players > 2 ? 2 : 1;
  *width = f.width / static_cast<int>(columns);
  *x0 = static_cast<int>(pane % columns) * *width;
  *y0 = static_cast<int>(pane / columns) * 224 * f.scale;
}

void hud_mismatch(SorvexPresenter* p, const std::vector<uint32_t>& reference, const Frame& f, uint32_t pane, int x,
                  int y, int width, uint32_t actual, uint32_t expected, uint64_t tick) {
  fprintf(stderr, "HUD mismatch pane=%u x=%d y=%d width=%d scale=%u actual=%08x expected=%08x tick=%llu\n", pane, x,
          y, width, static_cast<unsigned>(f.scale), actual, expected, static_cast<unsigned long long>(tick));
  // The evidence is saved before Die, which ends the run. The reference image shows what the panes
  // should have looked like beside the frame that was presented.
  save(p, "hud-mismatch");
  if (const char* folder = getenv("SORVEX_TEST_LOCAL_UI_DUMP"); folder && *folder) {
    char path[1024];
    snprintf(path, sizeof path, "%s/hud-reference.bmp", folder);
    write_frame_bmp(path, reference.data(), f.width, f.height);
  }
  Die("UI displayed stale HUD after resize");
}

// Builds a reference frame by redrawing each pane from the current race, then compares only the
// HUD area of each pane with the presented frame. With three players it also requires the empty
// quarter to be black. Any difference ends the run, so returning means the frame passed.
void compare_hud(SorvexPresenter* p, const SorvexVersusSession* w, const Frame& f) {
  std::vector<uint32_t> reference;
  const size_t count = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
  try {
    reference.assign(count, 0);
  } catch (...) {
    Die("UI frame lost its course assets after resize");
  }
  if (!SorvexLocalUi()) Die("UI frame lost its course assets after resize");
  const uint32_t players = st().players;
  const int k = f.scale;
  // Each pane is drawn alone and put where this check expects it, so a
  // fault in how the presenter lays the panes out cannot move the reference.
  SorvexViewport pv = p->viewport;
  // In the two-column layout each pane has half the width and its own centred 256-column picture.
  // A frame 1368 wide gives panes of 684 and a left extension of 684 / 2 - 128 = 214.
  if (players > 2) {
    pv.frame_width = p->viewport.frame_width / 2;
    pv.left_extension = pv.frame_width / 2 - 128;
    pv.widened = static_cast<uint8_t>(pv.frame_width > 256);
  }
  const int pane_row = pv.frame_width * k;
  std::vector<uint32_t> pane_pixels(static_cast<size_t>(pane_row) * 224 * k);
  for (uint32_t pane = 0; pane < players; pane++) {
    int x0, y0, width;
    pane_origin(pane, players, f, &x0, &y0, &width);
    if (!SorvexLocalDrawPane(pane_pixels.data(), pane_pixels.size(), &pv, 1.0, k, static_cast<int>(pane)))
      Die("UI frame lost its course assets after resize");
    // Copying is clipped to the frame's bottom and right edges, so a pane larger than the space
    // left cannot write past the reference buffer.
    for (int y = 0; y < 224 * k && y0 + y < f.height; y++)
      memcpy(&reference[static_cast<size_t>(y0 + y) * f.width + x0], &pane_pixels[static_cast<size_t>(y) * pane_row],
             sizeof(uint32_t) * std::min(pane_row, f.width - x0));
  }
  for (uint32_t pane = 0; pane < players; pane++) {
    int x0, y0, width;
    pane_origin(pane, players, f, &x0, &y0, &width);
    for (int y = 3 * k; y < 39 * k; y++)
      for (int x = 8 * k; x < 80 * k && x < width; x++) {
        const size_t at = static_cast<size_t>(y0 + y) * f.width + static_cast<size_t>(x0 + x);
        // The top byte is masked off, so only the colour bits decide.
        const uint32_t actual = f.pixels[at] & 0xFFFFFF, expected = reference[at] & 0xFFFFFF;
        if (actual != expected) hud_mismatch(p, reference, f, pane, x, y, width, actual, expected, w->frame);
      }
  }
  if (players != 3) return;
  int x0, y0, width;
  // Asking for pane 3 of a four-player layout gives the free quarter, because three and four
  // players share the same two columns.
  pane_origin(3, 4, f, &x0, &y0, &width);
  for (int y = 0; y < 224 * k && y0 + y < f.height; y++)
    for (int x = 0; x < width; x++)
      if (f.pixels[static_cast<size_t>(y0 + y) * f.width + static_cast<size_t>(x0 + x)] & 0xFFFFFF)
        Die("UI unused fourth pane was not black");
}

// A test seam: one pixel lit where the check reads it.
void apply_fault(const Frame& f) {
  uint32_t* pixels = const_cast<uint32_t*>(f.pixels);
  // This pixel lies inside the compared HUD area of pane 0. Flipping all its colour bits
  // guarantees a difference whatever was drawn there.
  if (local_ui_fault("hud")) pixels[static_cast<size_t>(10 * f.scale) * f.width + 20 * f.scale] ^= 0x00FFFFFF;
  // The bottom right pixel belongs to the fourth pane, so with three players it trips the black
  // test.
  if (local_ui_fault("pane")) pixels[static_cast<size_t>(f.height - 1) * f.width + static_cast<size_t>(f.width - 1)] = 0xFFFFFF;
}

void resize(SorvexPresenter* p, const SorvexVersusSession* w) {
  // Rounding up gives bits 1 to 3: countdown 180 sets bit 3, 61 sets bit 2 and 60 sets bit 1. This
  // runs before the early returns, so coverage is counted even when no resize is pending.
  if (w->race_state == kSorvexRaceCountdown && w->countdown >= 1 && w->countdown <= 180)
    st().countdowns |= 1u << ((w->countdown + 59) / 60);
  if (w->race_state == kSorvexRaceRunning) st().racing = true;
  if (st().resizes == 0) return;
  const uint32_t n = st().resizes - 1;
  // Only the latest resize is checked, once, and at least five ticks after its scheduled tick.
  if (st().captured & (1u << n) || w->frame < kLocalUiResizeTicks[n] + 5) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(p->window, &ww, &wh);
  // The window and the presenter must both have reached the requested size. Until then the check
  // waits for a later presentation instead of failing.
  if (ww != kLocalUiSizes[n][0] || wh != kLocalUiSizes[n][1] || p->window_width != ww || p->window_height != wh)
    return;
  const Frame f = presented(p);
  if (!f.pixels) return;
  // The fault must be applied before the comparison, or the comparison could not catch it.
  apply_fault(f);
  compare_hud(p, w, f);
  st().captured |= 1u << n;
  const unsigned seconds = (w->countdown + 59) / 60;
  fprintf(stderr, "local-ui-image: resize=%u output=%dx%d width=%d scale=%u tick=%llu phase=%u countdown=%u pause=%u\n",
          n, ww, wh, f.width, static_cast<unsigned>(f.scale), static_cast<unsigned long long>(w->frame),
          w->race_state, seconds, w->suspended);
  char name[64];
  snprintf(name, sizeof name, "resize-%u-phase-%u-count-%u", n, w->race_state, seconds);
  save(p, name);
}

// The title's green band: at least 64 k^2 green pixels in lines 104k..120k,
// 40k pixels from column (origin + 84) k.
void main_menu(SorvexPresenter* p) {
  if (s_main_menu_image || g_ram[0x54] != 0 || g_ram[0x55] != 1 || g_ram[0xC3] != 0) return;
  // The low four bits of this register are the screen brightness, so a title still fading in is
  // not judged.
  if (!g_snes || !g_snes->ppu || (g_snes->ppu->inidisp & 0x0F) != 0x0F) return;
  const Frame f = presented(p);
  if (!f.pixels) return;
  const int k = f.scale, x0 = (p->viewport.left_extension + 84) * k;
  int green = 0;
  for (int y = 104 * k; y < 120 * k && y < f.height; y++)
    for (int x = x0; x < x0 + 40 * k && x < f.width; x++) {
      const uint32_t c = f.pixels[static_cast<size_t>(y) * f.width + x];
      // Green must exceed red by more than 16, which leaves out white and grey; blue is not
      // tested. Red 112 with green 128 does not count, green 129 does.
      if (static_cast<int>((c >> 8) & 0xFF) > static_cast<int>((c >> 16) & 0xFF) + 16) green++;
    }
  // The band holds 640 k^2 pixels, so a tenth of them is enough. Too few only means trying again
  // at the next presentation.
  if (green < 64 * k * k) return;
  s_main_menu_image = true;
  save(p, "main-menu");
}

}  // namespace

void local_ui_presented(SorvexPresenter* presenter) {
  // Runs before the activity test because the solo dump works without the local versus validation.
  solo_dump(presenter);
  if (!local_ui_active()) return;
  live_menu(presenter);
  picker(presenter);
  // Race checks need both a world and stage 3, so a world seen in another stage is left alone.
  if (const SorvexVersusSession* w = local_ui_world(); w && st().stage == 3) {
    arrival(presenter, w);
    if (local_ui_env_on("SORVEX_TEST_LOCAL_UI_DRIVE")) drive(presenter, w);
    if (local_ui_env_on("SORVEX_TEST_LOCAL_UI_RESIZE")) resize(presenter, w);
  }
  if (!SorvexLocalSession()) main_menu(presenter);
}
