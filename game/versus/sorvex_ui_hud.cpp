// The race HUD elements drawn from the atlas: frames, badges and pictures,
// rear warning, pit display, explosion, crash-out message, lap notice,
// sparks, contact flashes, exhaust flames, player tags, race clock,
// instrument panel, boost icons and the title font. Each reads the atlas
// (and ROM bytes through its reader copy) and writes only the target.
#include <cstring>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/sorvex_ui_internal.h"

namespace {

// Draws the race HUD, combining atlas graphics with values passed in by the caller or read as raw
// bytes from SorvexMachineState. Each public call first rejects an unusable atlas or target and
// out-of-range arguments, then picks tiles and positions and hands them to the shared drawing
// functions. Effects that shrink go through scaled_part instead. The byte offsets given to
// state_byte depend on the layout of that struct, so a change there must be matched here. Nothing
// is kept between calls, so animation depends entirely on the frame counts and state supplied.
uint8_t state_byte(const SorvexMachineState* s, uint32_t offset) {
  return reinterpret_cast<const uint8_t*>(s)[offset];
}

// Source pixel (c, r) of a part at offset (px, py) lands at
// (x + (c + px)(16 - s) / 16, y + (r + py)(16 - s) / 16).
void scaled_part(const SorvexUiTarget& t, int32_t x, int32_t y, int32_t px, int32_t py, uint32_t s,
                 const uint8_t* pixels, int32_t size, const uint32_t* colours, uint32_t attribute) {
  // s = 0 draws at full size and s = 8 at half size, where offset 10 lands at 5. The callers
  // reject larger values of s.
  const int32_t k = 16 - static_cast<int32_t>(s);
  for (int32_t r = 0; r < size; r++)
    for (int32_t c = 0; c < size; c++) {
      // The flips act inside the part only; its offset px, py is not mirrored.
      const int32_t sc = (attribute & 0x40) ? size - 1 - c : c, sr = (attribute & 0x80) ? size - 1 - r : r;
      const uint8_t i = pixels[sr * size + sc];
      if (!i) continue;
      // When shrinking, several source pixels can hit the same spot and the last one drawn stays.
      ui_block(t, x + (c + px) * k / 16, y + (r + py) * k / 16, colours[i & 15]);
    }
}

// The flame offsets of the vehicle-pack groups, (group - 1) 52 + slot 13 + pose.
// Only the first two rows of group 1 slot 0 are known; the rest repeat them.
const uint16_t kPackFlames[2][4] = {{0x1A0D, 0x1813, 0x1718, 0x151F}, {0x190B, 0x1812, 0x1718, 0x1618}};
// Number of flames, indexed by profile - 1 and then by slot.
const uint8_t kPackFlameCounts[3][4] = {{4, 4, 2, 1}, {1, 3, 4, 4}, {4, 2, 1, 2}};

}  // namespace

void SorvexUiFrame(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Four 8 x 8 corners need at least 16 pixels each way.
  if (!ui_drawable(a, t) || w < 16 || h < 16) return;
  SorvexUiRect(t, x, y, w, h, 0xFF000000u);
  const int32_t right = x + w - 8, bottom = y + h - 8;
  SorvexUiTile(a, t, x, bottom, 2, 0, false, false);
  SorvexUiTile(a, t, right, bottom, 2, 0, true, false);
  SorvexUiTile(a, t, x, y, 2, 0, false, true);
  SorvexUiTile(a, t, right, y, 2, 0, true, true);
  // At w = 40 this places tiles at 8, 16 and 24, between corners at 0 and 32. If the width is not
  // a multiple of 8, the last tile overlaps the right corner. The w > 16 test is needed because
  // the bound would still allow one tile at w = 16, on top of that corner.
  for (int32_t px = x + 8; w > 16 && px <= x + 8 + ((w - 17) / 8) * 8; px += 8) {
    SorvexUiTile(a, t, px, y, 1, 0, false, false);
    SorvexUiTile(a, t, px, bottom, 1, 0, false, true);
  }
  for (int32_t py = y + 8; h > 16 && py <= y + 8 + ((h - 17) / 8) * 8; py += 8) {
    SorvexUiTile(a, t, x, py, 0, 0, false, false);
    SorvexUiTile(a, t, right, py, 0, 0, true, false);
  }
}

static void machine_picture(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y,
                            uint32_t machine, uint32_t set, const uint8_t* pixels, int32_t w, int32_t h) {
  // The table is flat, with 16 colours per machine. Any nonzero set means the second one.
  const uint32_t* colours = a->machine_palettes[set ? 1 : 0] + 16 * machine;
  ui_blit(t, x, y, UiBlit{pixels, w, h, w, colours, 0, false, false, false});
}

void SorvexUiMachine(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t machine,
                     uint32_t set) {
  if (!ui_drawable(a, t) || machine >= kSorvexMachineCount) return;
  // loaded_mask is not consulted; a machine whose picture was never loaded has zero pixels and
  // draws nothing.
  machine_picture(a, t, x, y, machine, set, a->badges[machine], 24, 16);
}

void SorvexUiMenuMachine(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t machine,
                         uint32_t set) {
  if (!ui_drawable(a, t) || machine >= kSorvexMachineCount) return;
  machine_picture(a, t, x, y, machine, set, a->pictures[machine], 40, 24);
}

void SorvexUiRearWarning(const SorvexNativeUi* a, SorvexUiTarget t, int32_t marker_x, uint32_t distance2,
                         uint32_t frame) {
  if (!ui_drawable(a, t)) return;
  const SorvexRomReader& r = a->reader;
  const int32_t row = SorvexRomRead8(r, 0x00EAD7), xo = ui_origin(t);
  const uint32_t near = SorvexRomRead16(r, 0x00EA73), far = SorvexRomRead16(r, 0x00EA75);
  // The ROM supplies three blink masks. A distance equal to near falls in the middle band, one
  // equal to far in the last.
  const uint32_t rate = distance2 < near ? SorvexRomRead8(r, 0x00EB49)
                        : distance2 >= far ? SorvexRomRead8(r, 0x00EB4B)
                                           : SorvexRomRead8(r, 0x00EB4A);
  // The mask picks the frame bit that switches attributes, so a mask of 4 would change every four
  // frames.
  const uint32_t attribute = SorvexRomRead8(r, (frame & rate) ? 0x00EAB2 : 0x00EAAE);
  ui_draw_sprite16(a, t, xo + marker_x, row, SorvexRomRead8(r, 0x00EADF), attribute);
  // The second sprite sits 16 pixels to the left, making a 32-pixel marker.
  ui_draw_sprite16(a, t, xo + marker_x - 16, row, SorvexRomRead8(r, 0x00EAE4), attribute);
}

void SorvexUiPit(const SorvexNativeUi* a, SorvexUiTarget t, int32_t xo, const SorvexMachineState* s) {
  if (!ui_drawable(a, t) || !s) return;
  const uint32_t b = state_byte(s, 105);
  // Byte 105 controls the whole display: 0 shows nothing, 1 shows the second group at its table
  // positions, and larger values slide it.
  if (b == 0) return;
  if (state_byte(s, 101) == 35) {
    const uint8_t* table = state_byte(s, 106) ? a->pit_tables_a : a->pit_tables_b;
    // Drawn from the last entry to the first, so lower entries end up on top. Entries 4 to 7 take
    // their row from byte 104 and the others from byte 103; the table's own second byte is not
    // used here.
    for (int32_t k = 7; k >= 0; k--) {
      const uint8_t* e = table + 4 * k;
      ui_draw_sprite16(a, t, xo + e[0], state_byte(s, k >= 4 ? 104 : 103), e[2], e[3]);
    }
  }
  static const uint8_t slide[12] = {12, 92, 10, 94, 0, 8, 24, 40, 56, 72, 88, 104};
  for (int32_t n = 11; n >= 4; n--) {
    const uint8_t* e = a->pit_tables_c + 4 * n;
    int32_t x = xo + e[0], row = e[1];
    if (b > 1) {
      // With b = 10, entry 5 gives 8 - 20 - 118 = -130, which wraps to 126, and its row is 5 - 16
      // = -11. The sprite calls wrap that row to 245.
      x = xo + static_cast<int32_t>((slide[n] - 2 * b - 118) & 0xFF);
      row = static_cast<int32_t>(b / 2) - 16;
    }
    // The first and last entries of this group are 8 x 8, the ones between them 16 x 16.
    if (n == 4 || n == 11) ui_draw_sprite8(a, t, x, row, e[2], e[3]);
    else ui_draw_sprite16(a, t, x, row, e[2], e[3]);
  }
}

void SorvexUiExplosion(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t s,
                       uint32_t frames) {
  if (!ui_drawable(a, t) || s > 8) return;
  uint32_t left = frames;
  for (uint32_t i = 0; i < 20; i++) {
    const uint32_t duration = static_cast<uint32_t>(a->layout_durations[i]);
    // Uses up the step durations until the current step is found: with durations 4 and 3, frame 5
    // leaves 1 and selects the second step. Once all 20 steps are used up nothing is drawn.
    if (duration <= left) {
      left -= duration;
      continue;
    }
    const uint32_t layout = static_cast<uint32_t>(a->layout_steps[i]);
    if (layout > 9) return;
    for (uint32_t k = 0; k < a->layout_counts[layout]; k++) {
      const SorvexUiPart& p = a->layouts[layout][k];
      uint8_t px[256];
      ui_sprite16(a, static_cast<uint32_t>(p.tile), px);
      // The palette is fixed; scaled_part uses only the flip bits of the attribute.
      scaled_part(t, x, y, p.x, p.y, s, px, 16, a->extra_palettes[2], static_cast<uint32_t>(p.attribute));
    }
    return;
  }
}

// Bytes of a text as 8 x 16 sprite glyphs (255 skipped) in extra palette D.
static void glyph_text(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y, const uint8_t* bytes,
                       uint32_t length, int32_t first) {
  for (uint32_t k = 0; k < length; k++) {
    // A first value of 0 or more replaces the first byte for this draw only, so the stored text
    // stays unchanged.
    const int32_t e = k == 0 && first >= 0 ? first : bytes[k];
    // A skipped byte still takes up its 8 columns, since x is computed from k.
    if (e == 255) continue;
    uint8_t px[128];
    ui_sprite_glyph(a, static_cast<uint32_t>(e), px);
    ui_blit(t, x + 8 * static_cast<int32_t>(k), y, UiBlit{px, 8, 16, 8, a->extra_palettes[3], 0, false, false, true});
  }
}

void SorvexUiCrashOut(const SorvexNativeUi* a, SorvexUiTarget t, int32_t y) {
  if (!ui_drawable(a, t)) return;
  const SorvexUiString& text = a->crash_text;
  // Dividing by the scale is possible here because ui_drawable has already required it to be at
  // least 1.
  glyph_text(a, t, (t.width / t.scale - 8 * static_cast<int32_t>(text.length)) / 2, y, text.bytes, text.length, -1);
}

void SorvexUiLapNotice(const SorvexNativeUi* a, SorvexUiTarget t, uint32_t laps, uint32_t f, bool boost) {
  if (!ui_drawable(a, t) || laps < 1 || laps > 4) return;
  const bool final = laps == 4;
  const int32_t xo = ui_origin(t);
  // The final notice blinks, showing 22 of every 32 frames for five rounds; the others stay on for
  // 128 frames.
  const bool shown = final ? f < 160 && (f & 31) <= 21 : f < 128;
  if (shown) {
    const SorvexUiString& text = a->lap_texts[final ? 1 : 0];
    // Sprites 128 to 137 are the digits, so 133 - laps shows 5 - laps: after lap 1 the glyph is
    // 132, a 4.
    glyph_text(a, t, xo + static_cast<int32_t>(text.start), 72, text.bytes, text.length,
               final ? -1 : static_cast<int32_t>(133 - laps));
  }
  if (f <= 30 && boost) {
    ui_draw_sprite16(a, t, xo + 112, 132, 108, 0);
    ui_draw_sprite16(a, t, xo + 128, 132, 166, 0);
  }
}

void SorvexUiSpark(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t s, uint8_t g) {
  if (!ui_drawable(a, t) || g == 0 || s > 8) return;
  // Kept signed so that g = 0x80, where low is 0, gives -2 below. That has bit 8 set and selects
  // the large form.
  const int32_t low = g & 0x7F;
  uint32_t record;
  bool big = true;
  if (low == 1) record = 1;
  else if ((low - 2) & 8) record = g & 1;
  else {
    // Reached for low values 2 to 9, which use the small 8 x 8 records. Values 10 to 17 take the
    // large branch above: g = 0x8B has low 11, giving record 1 and then 5 through the high bit.
    record = (g & 2) ? 2 : 3;
    big = false;
  }
  if (g & 0x80) record += 4;
  const SorvexUiPart& p = a->positions[record];
  uint8_t px[256];
  if (big) ui_sprite16(a, static_cast<uint32_t>(p.tile), px);
  else memcpy(px, a->sprites[p.tile & 0xFF], 64);
  scaled_part(t, x, y, p.x, p.y, s, px, big ? 16 : 8, a->extra_palettes[2], static_cast<uint32_t>(p.attribute));
}

void SorvexUiContact(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t s, uint8_t k) {
  if (!ui_drawable(a, t) || s > 8) return;
  const uint32_t n = k & 15;
  if (n == 0) return;
  uint32_t frame;
  // Bit 0x80 selects frames from 0 and bit 0x40 frames from 10, with 0x80 tested first. For
  // example 0x43 gives frame 12.
  if (k & 0x80) frame = n - 1;
  else if (k & 0x40) frame = n + 9;
  else return;
  // Needed because n can reach 15, which would index past the 14 stored frames.
  if (frame > 13) return;
  // Runs backwards so that part 0 is drawn last, on top. A zero attribute marks an empty part.
  for (int32_t part = 2; part >= 0; part--) {
    const SorvexUiPart& p = a->effect_frames[frame][part];
    if (p.attribute == 0) continue;
    scaled_part(t, x, y, p.x, p.y, s, a->sprites[p.tile & 0xFF], 8, a->extra_palettes[2],
                static_cast<uint32_t>(p.attribute));
  }
}

static uint32_t flame_colour(const SorvexMachineState* s) {
  const uint32_t engine = state_byte(s, 60), u = state_byte(s, 64), phase = state_byte(s, 65);
  if (engine & 0x80) return 0xFFFFFFFFu;
  if (u < 32) {
    if (engine == 4 && u == 0) return phase ? 0xFF000000u : 0xFFFFFFFFu;
    // Widens a 5-bit level to 8 bits by repeating its top bits: u = 16 gives 128 | 4 = 132 of red.
    return 0xFF000000u | ((u * 8 | u >> 2) & 0xFF) << 16;
  }
  // With red full, green rises from 8 at u = 32 to 255 at u = 62; from u = 63 blue follows,
  // starting at 8 and reaching 255 at u = 93.
  if (u <= 62) return 0xFFFF0000u | (((u * 8 - 248) | ((u - 31) >> 2)) & 0xFF) << 8;
  return 0xFFFFFF00u | ((((u + 2) * 8) & 0xFF) | (((u + 2) >> 2) & 7));
}

void SorvexUiExhaust(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, const SorvexMachineState* s) {
  if (!ui_drawable(a, t) || !s) return;
  const uint32_t machine = state_byte(s, 48), engine = state_byte(s, 60), phase = state_byte(s, 65);
  if (machine >= kSorvexMachineCount || engine == 0 || state_byte(s, 76) != 0) return;
  if (!(engine & 0x80) && phase == 3) return;
  uint32_t pose = state_byte(s, 69);
  // Poses 128 and 129 continue the tables as 11 and 12; larger ones are rejected below.
  if (pose >= 128) pose = 11 + (pose - 128);
  if (pose > 12) return;
  const SorvexRomReader& r = a->reader;
  uint32_t tile;
  if (engine == 129) tile = SorvexRomRead8(r, 0x00C781);
  else if (engine == 130) tile = SorvexRomRead8(r, 0x00C780);
  else if (engine & 0x80) tile = SorvexRomRead8(r, 0x00C77F);
  else if (phase > 2) return;
  else tile = SorvexRomRead8(r, 0x00C77F + phase);
  uint32_t colours[16];
  // Works on a copy, because entry 12 changes with the machine state and the atlas is const.
  memcpy(colours, a->sprite_palettes[3 + machine], sizeof colours);
  colours[12] = flame_colour(s);
  // Packs the row into the high byte and column 104 into the low byte, the same form as the flame
  // offsets, so one addition moves both.
  const uint32_t base =
      ((static_cast<uint32_t>(y) + state_byte(s, 67) + ((state_byte(s, 92) & 0x80) ? 2 : 0) - 32) & 0xFF) * 256 + 104;
  const int32_t x0 = x - 128;
  uint16_t offsets[4] = {};
  uint32_t count;
  // The profile comes from the reader kept by Init, not from the one passed to
  // SorvexNativeUiLoadMachines.
  const uint32_t slot = SorvexMachineSlot(machine), profile = SorvexMachineProfile(r, machine);
  if (profile >= 1 && profile <= 3) {
    count = kPackFlameCounts[profile - 1][slot];
    const uint16_t* row = kPackFlames[pose & 1];  // the known rows of the table
    memcpy(offsets, row, sizeof offsets);
  } else if (slot == 1) {
    count = 3;
    const uint32_t at = 0x02C658 + SorvexRomRead8(r, 0x00C762 + pose);
    for (uint32_t k = 0; k < 3; k++) offsets[k] = SorvexRomRead16(r, at + 2 * k);
    // For this slot the first flame gets an extra offset that depends on the pose.
    offsets[0] = static_cast<uint16_t>(offsets[0] + SorvexRomRead8(r, 0x00C76F + pose));
  } else {
    static const uint32_t tables[4] = {0x02C630, 0x02C658, 0x02C682, 0x02C6AA};
    count = slot == 3 ? 2 : 4;
    uint32_t d = SorvexRomRead8(r, 0x00C755 + pose);
    // Slot 3 has two flames instead of four, and its byte offset into the table is halved to
    // match.
    if (slot == 3) d /= 2;
    for (uint32_t k = 0; k < count; k++) offsets[k] = SorvexRomRead16(r, tables[slot] + 2 * k + d);
  }
  uint32_t positions[4], carry = 0;
  for (uint32_t k = 0; k < count; k++) {
    // The carry out of 16 bits goes into the next flame's sum. With row 100 the base is 0x6468;
    // adding 0x1A0D gives 0x7E75, so row 126 and column 117, which is x - 11 once x0 is added.
    const uint32_t p = offsets[k] + base + carry;
    carry = p >> 16;
    positions[k] = p & 0xFFFF;
  }
  for (int32_t k = static_cast<int32_t>(count) - 1; k >= 0; k--)
    ui_blit(t, x0 + static_cast<int32_t>(positions[k] & 0xFF), static_cast<int32_t>(positions[k] >> 8),
            UiBlit{a->sprites[tile & 0xFF], 8, 8, 8, colours, 0, false, false, false});
}

void SorvexUiPlayerTag(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t player,
                       uint32_t palette) {
  if (!ui_drawable(a, t) || player > 8 || palette > 3) return;
  uint32_t colours[16] = {};
  for (uint32_t i = 1; i < 4; i++) {
    const uint32_t c = a->ui_palettes[palette][i];
    // Black becomes 0 and is skipped as transparent.
    colours[i] = (c & 0xFFFFFF) ? c : 0;
  }
  uint8_t px[128];
  ui_sprite_glyph(a, 141, px);
  // The mask 0xFFF0 hides indices 4 to 15, for which this table has no colours.
  ui_blit(t, x, y, UiBlit{px, 8, 16, 8, colours, 0xFFF0, false, false, true});
  // Sprite 129 is the digit 1, so player 0 is labelled 1 and player 8 is labelled 9.
  ui_sprite_glyph(a, 129 + player, px);
  ui_blit(t, x + 8, y, UiBlit{px, 8, 16, 8, colours, 0xFFF0, false, false, true});
}

void SorvexUiRaceClock(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, const char* text) {
  if (!ui_drawable(a, t) || !text) return;
  const uint32_t* d = a->extra_palettes[3];
  // Characters without a case here, such as a space, leave an 8-pixel gap.
  for (; *text; text++, x += 8) {
    const char c = *text;
    if (c >= '0' && c <= '9')
      ui_blit(t, x, y, UiBlit{a->big_digits[c - '0'], 8, 16, 8, d, 0x2, false, false, true});
    else if (c == '\'' || c == '"')
      ui_blit(t, x, y, UiBlit{a->sprites[c == '\'' ? 168 : 184], 8, 8, 8, d, 0x2, false, false, true});
    else if (c == '-')
      SorvexUiRect(t, x + 1, y + 7, 5, 2, d[3]);
  }
}

void SorvexUiRaceInstruments(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint16_t e,
                             uint32_t v, uint32_t flags) {
  if (!ui_drawable(a, t)) return;
  const bool low = (flags & 8) && e < 512;
  const bool exhausted = (e & 0x8000) != 0;
  // Bar length in pixels, one per 32 units and at most 64: e = 1000 gives 31. Bit 15 set means an
  // empty bar.
  const int32_t n = exhausted ? 0 : e > 2048 ? 64 : e / 32;
  if (!exhausted && e >= 32) {
    const uint8_t* tint = a->bytes + (low ? 4 : 0);
    const int64_t s = t.scale;
    // Brightens what is already in the target, so the scene has to be drawn before this call and
    // the panel tiles after this loop. It runs over target pixels directly, hence its own bounds
    // check.
    for (int64_t ty = (y + 3) * s; ty < (y + 11) * s; ty++)
      for (int64_t tx = (x + 32) * s; tx < (x + 32 + n) * s; tx++) {
        if (ty < 0 || ty >= t.height || tx < 0 || tx >= t.width) continue;
        uint32_t& px = t.pixels[ty * t.width + tx];
        uint32_t out = px & 0xFF000000u;
        for (uint32_t ch = 0; ch < 3; ch++) {
          const uint32_t shift = 16 - 8 * ch;
          // Adds the tint in 5-bit steps and stops at 31: 0x80 becomes 16, plus 6 is 22, which
          // widens to 181.
          uint32_t c = ((px >> shift) & 0xFF) >> 3;
          c += tint[1 + ch] & 31;
          if (c > 31) c = 31;
          out |= (c << 3 | c >> 2) << shift;
        }
        px = out;
      }
  }
  for (int32_t k = 0; k < 13; k++)
    for (int32_t row = 0; row < 2; row++) {
      // The map is 32 entries wide, so 50 is the entry directly below 18.
      uint16_t entry = a->hud_map[(row ? 50 : 18) + k];
      const bool gauge = k >= 4 && k <= 11;
      if (gauge) {
        int32_t fill = n - 8 * (k - 4);
        fill = fill < 0 ? 0 : fill > 8 ? 8 : fill;
        // Tile 24 is an empty cell and 16 a full one. With n = 31 the first three cells are full,
        // the fourth has fill 7 and uses tile 17, and the rest are empty.
        entry = static_cast<uint16_t>((entry & 0xFF00) | (24 - fill));
      }
      if (low && (gauge || k == 12)) ui_map_tile(a, t, x + 8 * k, y + 8 * row, entry, a->low_energy_colour, true);
      else ui_map_tile(a, t, x + 8 * k, y + 8 * row, entry, 0, k >= 4);
    }
  // Only the last three digits are shown: 1234 appears as 234.
  const uint32_t digits[3] = {v / 100 % 10, v / 10 % 10, v % 10};
  for (int32_t k = 0; k < 10; k++) {
    uint16_t entry = a->hud_map[84 + k];
    if (k >= 4 && k <= 6) entry = static_cast<uint16_t>((entry & 0xFF00) | digits[k - 4]);
    ui_map_tile(a, t, x + 16 + 8 * k, y + 16, entry, 0, false);
  }
  for (int32_t j = 0; j < 10; j++) ui_map_tile(a, t, x + 16 + 8 * j, y + 24, a->hud_map[116 + j], 0, false);
}

void SorvexUiBoosts(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t held, bool pending) {
  if (!ui_drawable(a, t)) return;
  auto icon = [&](int32_t ix, uint32_t palette) {
    ui_blit(t, ix, y, UiBlit{a->sprites[95], 8, 8, 8, a->sprite_palettes[palette], 0, false, false, false});
  };
  if (a->pack_hud) {
    // The single icon shows pending ahead of held, and palette 2 when neither applies.
    icon(x, pending ? 1 : held > 0 ? 0 : 2);
    return;
  }
  // Held icons come first, then one pending icon, then empty ones: held = 1 with pending uses
  // palettes 0, 1, 2. With three held, pending has no cell left and is not shown.
  for (uint32_t g = 0; g < 3; g++) icon(x + 8 * static_cast<int32_t>(g), g < held ? 0 : g == held && pending ? 1 : 2);
}

void SorvexUiTitleText(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, const char* text,
                       uint32_t palette) {
  if (!ui_drawable(a, t) || !text || palette > 3) return;
  const uint32_t* colours = a->extra_palettes[palette];
  for (; *text; text++) {
    const char c = *text;
    if (c == 'V') {
      ui_blit(t, x, y, UiBlit{&a->title_v[0][0], 9, 16, 9, colours, 0, false, false, true});
      // The outlined 'V' is 9 pixels wide, so it advances 10 instead of 8.
      x += 10;
      continue;
    }
    // There is no case conversion here, so lower-case letters leave gaps.
    if (c >= 'A' && c <= 'Z') ui_blit(t, x, y, UiBlit{a->title[c - 'A'], 8, 16, 8, colours, 0, false, false, true});
    x += 8;
  }
}
