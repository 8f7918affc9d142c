// What the versus video draws over a pane's course picture: the machine
// sprites in depth order with shadows, effects and tags, the traffic
// machines, the pane player's HUD, the mini-map taken once from video
// memory, the centre messages, the pause menu and the results. Everything
// reads the captured record; the blends and the time divisor reach pictures
// only.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "game/versus/sorvex_video_internal.h"
#include "snes/ppu.h"

namespace {

// Every lookup masks the zero-based player with 3, and the same index picks both text colours and
// the mini-map ink from ui_palettes.
constexpr uint32_t kColourIndex[4] = {2, 1, 0, 3};  // UI palette of players 1-4

// Width and lines come in native pixels and the target's size is in scaled ones, so callers pass
// native coordinates at any scale. The stacked menu passes 448 lines.
SorvexUiTarget pane_target(uint32_t* pixels, int32_t width, int32_t scale, int32_t lines = kVideoPaneLines) {
  return SorvexUiTarget{pixels, width * scale, lines * scale, scale};
}

// Exact x / 255 for x below 65536 * 255.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// The 127 added before the division rounds to nearest: 100 under 200 at a = 128 gives (12700 +
// 25600 + 127) / 255 = 150. The colour's own top byte is ignored; a alone decides the mix.
inline uint32_t blend_pixel(uint32_t d, uint32_t colour, uint32_t a, bool accumulate) {
  const uint32_t na = 255 - a;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t dc = (d >> shift) & 0xFF, cc = (colour >> shift) & 0xFF;
    out |= div255(dc * na + cc * a + 127) << shift;
  }
  // Overlay rows start out transparent, so coverage has to build up: a = 128 over an empty pixel
  // stores 128, and a second such layer gives 128 + 64 = 192. An ordinary picture is forced
  // opaque.
  const uint32_t alpha = accumulate ? a + div255(((d >> 24) & 0xFF) * na + 127) : 0xFF;
  return out | (alpha << 24);
}

// Rows of four pixels at a time: the compiler keeps the four lanes apart.
void blend_row(uint32_t* row, int64_t count, uint32_t colour, uint32_t a, bool accumulate) {
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t quad[4];
    for (int k = 0; k < 4; k++) quad[k] = blend_pixel(row[i + k], colour, a, accumulate);
    memcpy(row + i, quad, sizeof quad);
  }
  // Takes the remaining pixels when count is not a multiple of four; a block of scale 1 to 3 is
  // done here entirely.
  for (; i < count; i++) row[i] = blend_pixel(row[i], colour, a, accumulate);
}

// ---- The diagnostic line of the first visible traffic pixel ----------------

std::atomic<uint32_t> g_traffic_printed{0};
std::once_flag g_traffic_once;
bool g_traffic_visible = false;

// The environment is read once per process, so changing the variable later has no effect.
// call_once orders the write before each read, which is why the flag can be a plain bool.
bool traffic_line_wanted() {
  std::call_once(g_traffic_once, [] { g_traffic_visible = getenv("SORVEX_TEST_TRAFFIC_VISIBLE") != nullptr; });
  return g_traffic_visible;
}

void traffic_line(int pane, uint32_t index, const SorvexTrafficMachine& m) {
  const uint32_t bit = 1u << (pane & 31);
  // fetch_or returns the bits as they were before, so even with panes drawn on different threads
  // just one caller per pane sees its bit clear and prints.
  if (g_traffic_printed.fetch_or(bit) & bit) return;
  fprintf(stderr, "[traffic-video] pane=%u npc=%u world=%u,%u visible\n", static_cast<unsigned>(pane), index,
          static_cast<unsigned>(m.state.x), static_cast<unsigned>(m.state.y));
}

// ---- Sprites -----------------------------------------------------------------

struct Pane {
  const SorvexVersusVideo* v;
  uint32_t* pixels;
  // Native pixels. lx is the pane's left extension: sprite x positions are relative to the
  // unextended picture and need lx added before drawing.
  int32_t width, lx, scale;
  int pane;
  bool accumulate;
  // Already passed through video_alpha, so it is 1 when interpolation is off.
  double alpha;
  SorvexUiTarget target() const { return pane_target(pixels, width, scale); }
  void fade(int32_t x, int32_t y, uint32_t colour, uint32_t opacity) const {
    video_fade_rect(pixels, width, x, y, colour, opacity, scale, accumulate);
  }
};

// Rounds to nearest with halves away from zero: from 100 to 110 at 0.25 is 102.5 and lands on 103.
// At a = 1 the result is exactly `to`.
int32_t lerp(int32_t from, int32_t to, double a) {
  return static_cast<int32_t>(std::lround(from + (to - from) * a));
}

void shadow(const Pane& p, const SorvexMachineSprite& s, uint32_t alpha) {
  if (s.row < 0 || s.row > 223) return;
  const int32_t step = static_cast<int32_t>(s.size_step);
  // Half-width and half-height shrink with the size step and stop at 2 and 1: step 0 gives 16 by
  // 4, step 3 gives 10 by 3, step 7 and beyond 2 by 1. The ellipse test below is multiplied
  // through by both squares to stay in integers.
  const int32_t f = 16 - 2 * step > 2 ? 16 - 2 * step : 2, g = 4 - step / 2 > 1 ? 4 - step / 2 : 1;
  // A fully opaque machine casts a shadow of opacity 160, and a fading one fades its shadow with
  // it; alpha 1 already rounds down to nothing.
  const uint32_t opacity = alpha * 160 / 255;
  if (opacity == 0) return;
  const int32_t cx = p.lx + s.x, cy = s.row - 2;
  for (int32_t j = -g; j <= g; j++)
    for (int32_t i = -f; i <= f; i++)
      if (i * i * g * g + j * j * f * f <= f * f * g * g) p.fade(cx + i, cy + j, 0xFF101018u, opacity);
}

// Returns whether a pixel landed inside the pane.
bool sprite_pixels(const Pane& p, const SorvexMachineSprite& s, int32_t x, int32_t y, uint32_t alpha) {
  bool visible = false;
  for (int32_t r = 0; r < 64; r++)
    for (int32_t c = 0; c < 64; c++) {
      const uint32_t px = s.pixels[r * 64 + c];
      const int32_t tx = x + c, ty = y + r;
      // A zero pixel is transparent. The bounds are tested here although the fade clips too,
      // because `visible` may only count pixels that really land in the pane.
      if (!px || tx < 0 || tx >= p.width || ty < 0 || ty >= kVideoPaneLines) continue;
      p.fade(tx, ty, px, alpha);
      visible = true;
    }
  return visible;
}

void player_tag(const Pane& p, int32_t x, int32_t y, uint32_t player, uint32_t alpha) {
  const SorvexNativeUi* ui = &p.v->ui;
  const uint32_t colour = kColourIndex[player & 3];
  if (alpha >= 255) {
    SorvexUiPlayerTag(ui, p.target(), x, y, player + 1, colour);
    return;
  }
  // The tag routine takes no opacity, so a fading tag is first drawn at scale 1 into a cleared
  // 16x16 buffer. Pixels left at zero were not touched by the tag and are skipped when the rest is
  // blended in.
  uint32_t scratch[16 * 16] = {};
  SorvexUiPlayerTag(ui, SorvexUiTarget{scratch, 16, 16, 1}, 0, 0, player + 1, colour);
  for (int32_t r = 0; r < 16; r++)
    for (int32_t c = 0; c < 16; c++)
      if (scratch[r * 16 + c]) p.fade(x + c, y + r, scratch[r * 16 + c], alpha);
}

void draw_slot(const Pane& p, uint32_t slot) {
  const SorvexVersusVideo* v = p.v;
  const SorvexMachineSprite& s = v->sprites[p.pane][slot];
  const uint32_t alpha = v->alphas[slot];
  if (!s.valid || alpha == 0) return;
  // Null marks a traffic slot; everything below that needs finish state, effects or a tag depends
  // on this pointer.
  const SorvexVersusMachine* m = slot < 4 ? &v->head.machines[slot] : nullptr;
  if (m && slot >= video_players(v)) return;
  if (m && m->finish_state == kSorvexFinishRetired) {
    // Age of the explosion in ticks. Once the race is finished the result ticks are added so that
    // it plays on: retired at 1000, race tick 1030 and 12 result ticks give 42. It is capped at
    // 255 before narrowing.
    uint64_t frames = v->head.race_tick - m->finish_tick;
    if (v->head.race_state == kSorvexRaceFinished) frames += v->result_ticks;
    SorvexUiExplosion(&v->ui, p.target(), p.lx + s.x, s.top + 48, s.size_step,
                      static_cast<uint32_t>(frames > 255 ? 255 : frames));
    return;
  }
  int32_t x = s.left, y = s.top;
  const SorvexMachineSprite& b = v->previous_sprites[p.pane][slot];
  // Positions are blended only when both captures show the same drawing and it moved at most 63
  // pixels across and 31 down. Otherwise the sprite snaps to its new place instead of sliding over
  // the pane after a jump or a change of picture.
  if (v->interpolate && b.valid && b.part_list == s.part_list && b.frame == s.frame && std::abs(s.left - b.left) <= 63 &&
      std::abs(s.top - b.top) <= 31) {
    x = lerp(b.left, s.left, p.alpha);
    y = lerp(b.top, s.top, p.alpha);
  }
  // The shadow goes down before the sprite so that the machine covers it; traffic gets none.
  if (m) shadow(p, s, alpha);
  const bool visible = sprite_pixels(p, s, p.lx + x, y, alpha);
  if (!m) {
    if (visible && traffic_line_wanted()) traffic_line(p.pane, slot - 4, v->head.traffic_view[slot - 4]);
    return;
  }
  const SorvexUiTarget t = p.target();
  const int32_t ex = p.lx + s.x, ey = y + 48;
  // Exhaust appears only on the pane player's own machine, and only while it is still racing.
  if (static_cast<int>(slot) == p.pane && m->finish_state == kSorvexFinishRacing)
    SorvexUiExhaust(&v->ui, t, ex, ey, &m->state);
  if (m->finish_state != kSorvexFinishDone) {
    if (m->state.speed >= 1024 && !(m->state.motion & 0x80))
      SorvexUiSpark(&v->ui, t, ex, ey, s.size_step, m->state.spark);
    SorvexUiContact(&v->ui, t, ex, ey, s.size_step, m->state.damage_flash);
  }
  // The tag starts two rows into the sprite, so the highest row it can start on is 64 (y = 62);
  // machines higher up go untagged.
  if (y > 61) player_tag(p, ex - 8, y + 2, slot, alpha);
}

// ---- HUD, mini-map and centre messages --------------------------------------------

void hud(const Pane& p) {
  const SorvexVersusVideo* v = p.v;
  const SorvexNativeUi* ui = &v->ui;
  const SorvexUiTarget t = p.target();
  const SorvexVersusMachine& m = v->head.machines[p.pane];
  const uint32_t colour = kColourIndex[p.pane & 3];
  const int32_t w = p.width;
  if (m.finish_state == kSorvexFinishRacing) SorvexUiPit(ui, t, p.lx, &m.state);
  SorvexRearWarning rear;
  // `rules` is a world mirroring the captured head, so the warning and the rank below belong to
  // the frame being drawn and not to the live race.
  SorvexVersusRearWarning(&rear, v->rules, static_cast<uint32_t>(p.pane), ui->reader);
  if (rear.active)
    SorvexUiRearWarning(ui, t, static_cast<int32_t>(rear.marker_x), rear.distance2, static_cast<uint32_t>(v->head.frame));
  SorvexUiPlayerTag(ui, t, 8, 1, static_cast<uint32_t>(p.pane) + 1, colour);
  char text[32];
  // Shows the lap being driven, not laps completed, and stops at 5: four laps done reads LAP 5,
  // and so does five.
  snprintf(text, sizeof text, "LAP %u", m.laps + 1u > 5 ? 5u : m.laps + 1u);
  SorvexUiText(ui, t, 32, 5, text, 0, colour);
  char clock[9];
  // A retired machine has no time, a racing one shows the running race tick, and any other state
  // freezes at its finish tick.
  if (m.finish_state == kSorvexFinishRetired) video_dashed_time(clock);
  else video_time_text(clock, m.finish_state == kSorvexFinishRacing ? v->head.race_tick : m.finish_tick);
  SorvexUiRaceClock(ui, t, 8, 23, clock);
  // The pack HUD needs 24 more pixels on the right, where its boosts stand in the top corner;
  // without it the boosts go to the bottom of the pane.
  SorvexUiRaceInstruments(ui, t, ui->pack_hud ? w - 136 : w - 112, 0, m.state.energy,
                          SorvexDisplaySpeed(m.state.speed), static_cast<uint32_t>(v->head.frame));
  if (ui->pack_hud) SorvexUiBoosts(ui, t, w - 16, 8, m.state.boosts, (m.state.motion & 0x08) != 0);
  else SorvexUiBoosts(ui, t, w - 48, 208, m.state.boosts, (m.state.motion & 0x08) != 0);
  SorvexUiMachine(ui, t, w - 80, 204, m.state.machine, 1);
  SorvexUiText(ui, t, 8, 45, "RANK", 0, colour);
  snprintf(text, sizeof text, "%u", SorvexVersusRank(v->rules, static_cast<uint32_t>(p.pane)));
  SorvexUiText(ui, t, 48, 40, text, 1, colour);
}

void mini_map(const Pane& p) {
  const SorvexVersusVideo* v = p.v;
  if (!v->map_built) return;
  for (int32_t y = 0; y < 64; y++)
    for (int32_t x = 0; x < 32; x++)
      if (v->map[y][x]) p.fade(16 + x, 152 + y, v->map[y][x], 255);
  const uint32_t n = video_players(v);
  for (uint32_t i = 1; i <= n; i++) {
    // Starts with the player after this pane's and ends with the pane's own, whose marker
    // therefore lies on top: pane 1 of four draws 2, 3, 0, 1.
    const uint32_t k = (static_cast<uint32_t>(p.pane) + i) % n;
    const SorvexVersusMachine& m = v->head.machines[k];
    if (m.finish_state == kSorvexFinishRetired) continue;
    // The map is turned against the world: world y runs across and world x runs upwards, at 128
    // world units per pixel. World y 1280 with a stored origin of 4 gives 10 + 4 + 16 = 30. Adding
    // 256 before the second modulo brings negative results into 0 to 255, so -6 becomes 250.
    const int32_t mx = ((((m.state.y >> 7) & 63) + v->map_origin_x + 16) % 256 + 256) % 256;
    const int32_t my = ((v->map_origin_y - ((m.state.x >> 7) & 63) + 152) % 256 + 256) % 256;
    const uint32_t ink = v->ui.ui_palettes[kColourIndex[k & 3]][3];
    for (int32_t r = 0; r < 8; r++)
      for (int32_t c = 0; c < 8; c++) {
        // Marker value 1 is the black outline and 2 the part filled with the player's ink; 0
        // leaves the map showing.
        const uint8_t px = v->marker[r][c];
        if (px) p.fade(mx + c, my + r, px == 1 ? 0xFF000000u : ink, 255);
      }
  }
}

// The frame covers rows 64 to 103 and the text starts 12 rows inside it. w is the frame's width
// and must leave room for the text.
void centre_box(const Pane& p, int32_t w, const char* text, uint32_t colour) {
  SorvexUiFrame(&p.v->ui, p.target(), (p.width - w) / 2, 64, w, 40);
  SorvexUiCenter(&p.v->ui, p.target(), 76, text, 1, colour);
}

void centre_message(const Pane& p) {
  const SorvexVersusHead& h = p.v->head;
  const SorvexVersusMachine& m = h.machines[p.pane];
  const uint32_t colour = kColourIndex[p.pane & 3];
  if (h.race_state == kSorvexRaceWaiting && !h.suspended) centre_box(p, 72, "READY", colour);
  if (h.race_state == kSorvexRaceCountdown && h.countdown <= 180 && !h.suspended) {
    char text[16];
    // Rounds up to whole seconds at 60 ticks each: 180 to 121 show 3, 120 to 61 show 2, 60 to 1
    // show 1. The digit count sets the box width, 40 pixels for one digit.
    const int digits = snprintf(text, sizeof text, "%u", (h.countdown + 59) / 60);
    centre_box(p, 8 * digits + 32, text, colour);
  }
  if (h.race_state == kSorvexRaceRunning) {
    if (m.finish_state == kSorvexFinishRacing)
      SorvexUiLapNotice(&p.v->ui, p.target(), m.laps, static_cast<uint32_t>(h.race_tick - m.lap_start_tick),
                        m.boost_notice != 0);
    else if (m.finish_state == kSorvexFinishDone && !h.suspended)
      centre_box(p, 96, "FINISHED", colour);
  }
  // The crash message outlasts the running race and stays into the finished state, unlike the lap
  // notice and FINISHED.
  if ((h.race_state == kSorvexRaceRunning || h.race_state == kSorvexRaceFinished) &&
      m.finish_state == kSorvexFinishRetired)
    SorvexUiCrashOut(&p.v->ui, p.target(), 64);
}

}  // namespace

// Lets each pane print once more; the environment switch itself is not read again.
void video_traffic_line_reset() { g_traffic_printed.store(0); }

void video_fade_rect(uint32_t* pixels, int32_t width, int32_t x, int32_t y, uint32_t colour, uint32_t opacity,
                     int32_t scale, bool accumulate) {
  if (!pixels || opacity == 0 || x < 0 || x >= width || y < 0 || y >= kVideoPaneLines) return;
  // Full opacity needs no mixing, so the whole scaled block is simply overwritten.
  if (opacity >= 255) {
    SorvexUiRect(pane_target(pixels, width, scale), x, y, 1, 1, colour);
    return;
  }
  // Counted in scaled pixels. At width 256 and scale 3, native pixel (10, 2) has its second row at
  // 7 * 768 + 30 = 5406.
  const int64_t stride = static_cast<int64_t>(width) * scale;
  for (int32_t r = 0; r < scale; r++)
    blend_row(pixels + (static_cast<int64_t>(y) * scale + r) * stride + static_cast<int64_t>(x) * scale, scale, colour,
              opacity, accumulate);
}

void video_overlay(const SorvexVersusVideo* v, uint32_t* pixels, int32_t width, int32_t lx, int pane, double alpha,
                   int32_t scale, bool accumulate) {
  // Panes without a player are refused here, so the code below can index machines and sprites by
  // pane unchecked.
  if (!v || !v->valid || !pixels || pane < 0 || static_cast<uint32_t>(pane) >= video_players(v)) return;
  const Pane p{v, pixels, width, lx, scale, pane, accumulate, video_alpha(v, alpha)};
  uint32_t order[kSorvexVideoSlots];
  for (uint32_t i = 0; i < kSorvexVideoSlots; i++) {
    uint32_t j = i;
    // Insertion sort by screen row, smallest first, so machines lower in the picture are painted
    // over those further away. The strict comparison keeps slot order on equal rows. Invalid slots
    // are sorted along and dropped later by draw_slot.
    for (; j > 0 && v->sprites[pane][order[j - 1]].row > v->sprites[pane][i].row; j--) order[j] = order[j - 1];
    order[j] = i;
  }
  uint32_t drawn[kSorvexVideoSlots], count = 0;
  for (uint32_t slot : order)
    if (slot != static_cast<uint32_t>(pane)) drawn[count++] = slot;
  // The pane player's own machine is taken out of the depth order and drawn after all others, so
  // no rival can cover it.
  drawn[count++] = static_cast<uint32_t>(pane);
  for (uint32_t i = 0; i < count; i++) draw_slot(p, drawn[i]);
  hud(p);
  mini_map(p);
  centre_message(p);
}

// ---- Mini-map capture and menu state ----------------------------------------------------

void SorvexVersusVideoCourseHud(SorvexVersusVideo* v, const Ppu* ppu, const uint8_t* wram) {
  // The map is taken once; later calls return here until map_built is cleared.
  if (!v || !ppu || !wram || v->map_built) return;
  auto word = [wram](uint32_t a) { return static_cast<uint32_t>(wram[a] | (wram[a + 1] << 8)); };
  // The low nine bits must name tile 0x1E0, the first one the map loop reads. Until they do,
  // nothing is stored and map_built stays 0, so a later call tries again.
  if ((word(0x0262) & 0x1FF) != 0x1E0) return;
  auto index = [ppu](uint32_t tile, uint32_t x, uint32_t y) {
    // A tile is 16 words of four-bit pixels: the first eight hold planes 0 and 1 in their low and
    // high bytes, the next eight planes 2 and 3. Tile 0x1E0 starts at word 0x5E00, with its upper
    // planes at 0x5E08. The masks wrap addresses within the 32K words of video memory.
    const uint32_t base = (0x4000 + tile * 16 + (y & 7)) & 0x7FFF, high = (base + 8) & 0x7FFF;
    // The leftmost pixel sits in the highest bit.
    const uint32_t bit = 7 - (x & 7);
    const uint16_t lo = ppu->vram[base], hi = ppu->vram[high];
    return ((lo >> bit) & 1) | (((lo >> (8 + bit)) & 1) << 1) | (((hi >> bit) & 1) << 2) | (((hi >> (8 + bit)) & 1) << 3);
  };
  auto wide = [](uint16_t bgr) {
    // Repeats the top bits at the bottom so that five bits fill the eight-bit range: 31 becomes
    // 255 and 16 becomes 132.
    auto x = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return 0xFF000000u | (x(bgr & 31) << 16) | (x((bgr >> 5) & 31) << 8) | x((bgr >> 10) & 31);
  };
  for (uint32_t y = 0; y < 64; y++)
    for (uint32_t x = 0; x < 32; x++) {
      // The map is four tiles wide and stored as four bands of 16 rows, each band's lower tiles 16
      // numbers after its upper ones. Pixel (9, 24) is in tile 0x1E0 + 16 + 4 + 1 = 0x1F5.
      const uint32_t tile = 0x1E0 + ((y >> 3) & 1) * 16 + (y / 16) * 4 + x / 8;
      const uint32_t i = index(tile, x, y);
      // Colours come from the first sprite palette. Index 0 stays 0, which mini_map skips, while a
      // real black keeps its opaque alpha byte and is drawn.
      v->map[y][x] = i ? wide(ppu->cgram[128 + i]) : 0;
    }
  // Kept relative to 16 and 152, the map's place in the pane; mini_map adds both back when it
  // positions a marker.
  v->map_origin_x = static_cast<int32_t>(word(0x0AD9)) - 16;
  v->map_origin_y = static_cast<int32_t>(word(0x0ADB)) - 152;
  // Bits 9 to 11 choose one of the eight sprite palettes, which are palettes 8 to 15 of colour
  // memory.
  const uint32_t marker = word(0x0252), palette = 8 + ((marker >> 9) & 7);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++) {
      const uint32_t i = index(marker & 0x1FF, x, y);
      // Only the kind of pixel is kept, not its colour, so one captured marker can be inked for
      // each player.
      v->marker[y][x] = i == 0 ? 0 : (ppu->cgram[palette * 16 + i] != 0 ? 2 : 1);
    }
  v->map_built = 1;
}

void SorvexVersusVideoLiveMenu(SorvexVersusVideo* v, uint32_t owner) {
  // 0 means no open menu and 1 to 4 name the player who owns it; larger values count as none.
  if (v) v->menu_owner = owner > 4 ? 0 : owner;
}

// The result ticks do more than time the menu: they also advance the explosions of retired
// machines and hold back the results table.
void SorvexVersusVideoMenu(SorvexVersusVideo* v, uint32_t selection, uint32_t result_ticks) {
  if (!v) return;
  v->menu_selection = selection;
  v->result_ticks = result_ticks;
}

namespace {

// A template so that the live world and the captured head, which share these field names, go by
// one rule.
template <typename Head>
bool results_ready(const Head& h, uint32_t players, uint64_t result_ticks) {
  if (h.suspended) return true;
  for (uint32_t k = 0; k < players; k++) {
    const SorvexVersusMachine& m = h.machines[k];
    // Ticks since this machine ended, counting on through the result phase. A finisher holds the
    // table back for 90 and a retired machine for 48: finished at 1000, race tick 1010 and 80
    // result ticks make exactly 90, which is enough.
    const uint64_t shown = h.race_tick + result_ticks - m.finish_tick;
    if (m.finish_state == kSorvexFinishDone && shown < 90) return false;
    if (m.finish_state == kSorvexFinishRetired && shown < 48) return false;
  }
  return true;
}

const char* ordinal(uint32_t rank) {
  static const char* const kText[5] = {"", "FINISHED 1ST", "FINISHED 2ND", "FINISHED 3RD", "FINISHED 4TH"};
  return rank <= 4 ? kText[rank] : "";
}

void cursor(const SorvexNativeUi* ui, SorvexUiTarget t, int32_t x, int32_t y) { SorvexUiTile(ui, t, x, y, 47, 1, true, false); }

void pause_menu(const SorvexVersusVideo* v, SorvexUiTarget t, int32_t width, int pane) {
  if (v->head.race_state == kSorvexRaceFinished || v->menu_owner == 0) return;
  int32_t e = 28;
  // In the stacked picture the menu lies over its owner's half: item rows start at 28 for player 1
  // and at 252 for player 2. Drawn per pane, it appears in the owner's pane alone.
  if (pane == -1) e = 224 * static_cast<int32_t>(v->menu_owner - 1) + 28;
  else if (pane != static_cast<int>(v->menu_owner) - 1) return;
  static const char* const kItems[4] = {"CONTINUE", "RESTART RACE", "CHANGE RACE", "MAIN MENU"};
  SorvexUiFrame(&v->ui, t, width - 184, e - 24, 176, 72);
  SorvexUiText(&v->ui, t, width - 176, e - 16, "RACE CONTINUES", 0, 1);
  for (uint32_t i = 0; i < 4; i++) {
    const int32_t y = e + 10 * static_cast<int32_t>(i);
    const bool selected = i == v->menu_selection;
    SorvexUiText(&v->ui, t, width - 160, y, kItems[i], 0, selected ? 1 : 2);
    if (selected) cursor(&v->ui, t, width - 176, y);
  }
}

void results(const SorvexVersusVideo* v, SorvexUiTarget t, int32_t width, int pane) {
  const SorvexVersusHead& h = v->head;
  const uint32_t n = video_players(v);
  // The finished state also ends pause_menu early, so the pause menu and this table are never
  // drawn together.
  if (h.race_state != kSorvexRaceFinished || !results_ready(h, n, v->result_ticks)) return;
  const bool whole = pane == -1;
  const int32_t box_y = whole ? 88 : 8, box_h = whole ? 264 : 184;
  SorvexUiFrame(&v->ui, t, width / 2 - 112, box_y, 224, box_h);
  char title[24];
  // Winner 1 to 4 is a player number, 5 a tie, and anything else means that nobody finished.
  if (h.winner >= 1 && h.winner <= 4) snprintf(title, sizeof title, "PLAYER %u WINS", h.winner);
  else snprintf(title, sizeof title, "%s", h.winner == 5 ? "TIE" : "NO FINISHERS");
  SorvexUiCenter(&v->ui, t, whole ? 104 : 20, title, 1, 1);
  // First row and row spacing. With four players in one pane the names fall at 42, 68, 94 and 120,
  // and the last status at 136, clear of the menu items from 152 on.
  const int32_t a = whole ? 140 : (n <= 2 ? 52 : 42), b = whole ? 48 : (n <= 2 ? 40 : 26);
  const int32_t name_x = whole ? width / 2 - 96 : width / 2 - 96;
  for (uint32_t i = 0; i < n; i++) {
    const SorvexVersusMachine& m = h.machines[i];
    const int32_t y = a + static_cast<int32_t>(i) * b, status_y = y + 16;
    char line[48];
    snprintf(line, sizeof line, "P%u  %s", i + 1, SorvexUiMachineName(m.state.machine));
    SorvexUiText(&v->ui, t, name_x, y, line, 0, i == 0 ? 2 : 1);
    const uint32_t rank = SorvexVersusRank(v->rules, i);
    char time[9];
    const char* status = "";
    // Dashes are the default; only a machine that completed the race replaces them with its time.
    video_dashed_time(time);
    if (m.finish_state == kSorvexFinishRetired) status = "CRASHED OUT";
    else if (m.finish_state == kSorvexFinishStopped) status = "SURVIVED";
    else if (m.finish_state == kSorvexFinishDone) {
      // In a tie only those ranked first read TIED; the others keep their place.
      status = h.winner == 5 && rank == 1 ? "TIED" : ordinal(rank);
      video_time_text(time, m.finish_tick);
    } else {
      status = ordinal(rank);
    }
    SorvexUiText(&v->ui, t, name_x, status_y, status, 0, 2);
    SorvexUiText(&v->ui, t, width / 2 + 24, status_y, time, 0, 2);
  }
  static const char* const kItems[3] = {"RACE AGAIN", "CHANGE RACE", "MAIN MENU"};
  // A pane outside the grid layout offers no MAIN MENU entry, so the selection can reach only the
  // first two lines there.
  const uint32_t items = whole || v->grid ? 3 : 2;
  for (uint32_t i = 0; i < items; i++) {
    const int32_t y = whole ? 264 + 24 * static_cast<int32_t>(i)
                            : (n <= 2 ? 144 + 24 * static_cast<int32_t>(i) : 152 + 18 * static_cast<int32_t>(i));
    const bool selected = i == v->menu_selection;
    SorvexUiText(&v->ui, t, width / 2 - 80, y, kItems[i], 1, selected ? 1 : 2);
    if (selected) cursor(&v->ui, t, width / 2 - 96, y + 4);
  }
}

}  // namespace

// Applies the table's own delay rule to the live world, so a caller can tell when the results may
// take input; a null world is never ready.
int SorvexVersusVideoResultsReady(const SorvexVersusSession* w, uint32_t result_ticks) {
  if (!w) return 0;
  return results_ready(*w, SorvexVersusPlayers(w), result_ticks) ? 1 : 0;
}

void video_menu(const SorvexVersusVideo* v, uint32_t* pixels, int32_t width, int32_t scale, int pane) {
  if (!v || !v->valid || !pixels) return;
  // Pane -1 stands for the stacked pair and needs a buffer twice as tall, 448 native lines.
  const SorvexUiTarget t = pane_target(pixels, width, scale, pane == -1 ? 2 * kVideoPaneLines : kVideoPaneLines);
  pause_menu(v, t, width, pane);
  results(v, t, width, pane);
}

// ---- Time texts ----------------------------------------------------------------------

void video_time_text(char out[9], uint64_t frames) {
  // Frames become hundredths at about 60.0988 frames a second, cut off and not rounded: 3606
  // frames are 6000 hundredths, shown as 01'00"00. Minutes wrap at 100, which keeps the text to
  // eight characters and its terminator.
  const uint64_t c = static_cast<uint64_t>(static_cast<double>(frames) * 100 / 60.098811862);
  snprintf(out, 9, "%02u'%02u\"%02u", static_cast<unsigned>((c / 6000) % 100), static_cast<unsigned>((c / 100) % 60),
           static_cast<unsigned>(c % 100));
}

// The nine bytes copied include the terminator.
void video_dashed_time(char out[9]) { memcpy(out, "--'--\"--", 9); }
