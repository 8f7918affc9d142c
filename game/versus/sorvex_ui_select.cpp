// The machine-select column of one player: the machine pictures of the
// current group (three sliding groups when all twelve machines are loaded),
// the turning chosen machine, the cursor, the information panel from the
// background map, pack portraits, the name bar and the READY / PRESS START
// line. Built in a scratch column, then drawn over the target.
#include <cstring>

#include "game/versus/race/sorvex_ship.h"
#include "game/versus/sorvex_ui_internal.h"

namespace {

// The column ends at x 103, one pixel before the 104 where info_panel begins.
constexpr int32_t kColumnW = 104, kColumnH = 224;

struct Scratch {
  uint32_t pixels[kColumnW * kColumnH];
};

// Drops pixels outside the column, so groups may hang over either edge: a 40-wide picture at left
// 88 keeps its first 16 columns.
void scratch_put(Scratch* s, int32_t x, int32_t y, uint32_t colour) {
  if (x >= 0 && x < kColumnW && y >= 0 && y < kColumnH) s->pixels[y * kColumnW + x] = colour;
}

// Index 0 is skipped and leaves what was drawn before. Each machine owns 16 consecutive colours,
// so machine 2 starts at colour 32.
void scratch_picture(Scratch* s, const SorvexNativeUi* a, uint32_t machine, int32_t left, int32_t top) {
  const uint8_t* px = a->pictures[machine];
  const uint32_t* colours = a->machine_palettes[0] + 16 * machine;
  for (int32_t r = 0; r < 24; r++)
    for (int32_t c = 0; c < 40; c++)
      if (px[r * 40 + c]) scratch_put(s, left + c, top + r, colours[px[r * 40 + c]]);
}

// Exchanges slots 1 and 2 and is its own inverse, so it maps slot to row as well as row to slot.
uint32_t swap12(uint32_t slot) { return slot == 1 ? 2 : slot == 2 ? 1 : slot; }

struct PortraitRun {
  uint8_t first, end, row;
};
// First column, last column + 1, tile row: 44 cells in all.
const PortraitRun kPortraitRuns[9] = {{22, 29, 7},  {22, 25, 9},  {22, 24, 11}, {22, 25, 13}, {17, 28, 17},
                                      {16, 24, 18}, {15, 21, 19}, {15, 18, 20}, {15, 16, 21}};

// The tiles are stored in run order, with k counting through all nine runs. Only indexes 13 and 15
// have a colour; the hide mask 0x5FFF makes the others transparent over the black cell painted
// first.
void portrait(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t ox, uint32_t machine) {
  uint32_t colours[16] = {};
  colours[13] = a->ui_palettes[0][2];
  colours[15] = a->ui_palettes[0][7];
  uint32_t k = 0;
  for (const PortraitRun& run : kPortraitRuns)
    for (int32_t c = run.first; c < run.end && k < kSorvexUiPortraitTiles; c++, k++) {
      const int32_t x = ox + 8 * c, y = 8 * run.row - 1;
      SorvexUiRect(t, x, y, 8, 8, 0xFF000000u);
      ui_blit(t, x, y, UiBlit{a->portraits[machine][k], 8, 8, 8, colours, 0xFFFF & ~0xA000u, false, false, false});
    }
}

// Cells with any of bits 8, 9, 11 or 12 set are skipped, so the drawn tile numbers stay below 256.
// Bit 10 picks the shared palette over the machine's own. Column 13, row 4 lands at ox + 104, y
// 32.
void info_panel(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t ox, uint32_t machine) {
  const uint32_t page = swap12(SorvexMachineSlot(machine));
  for (uint32_t row = 4; row <= 23; row++)
    for (uint32_t col = 13; col <= 29; col++) {
      const uint16_t e = a->background[(page * 1024 + row * 32 + col) % kSorvexUiBackground];
      if (e & 0x1B00) continue;
      const uint32_t tile = e & 0x3FF;
      if (tile >= kSorvexUiFontTiles + kSorvexUiHudTiles) continue;
      const uint32_t* colours = (e & 0x400) ? a->ui_palettes[1] : a->name_palettes[machine];
      ui_blit(t, ox + 104 + 8 * static_cast<int32_t>(col - 13), 8 * static_cast<int32_t>(row),
              UiBlit{a->tiles[tile], 8, 8, 8, colours, 0xFF00, (e & 0x4000) != 0, (e & 0x8000) != 0, true});
    }
}

// Centres the name on ox + 172 at 8 pixels a character: five characters start at ox + 152.
// Characters other than A to Z and the dot draw nothing but still advance.
void name_line(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t ox, uint32_t machine) {
  const char* name = SorvexMachineName(machine);
  const int32_t length = static_cast<int32_t>(strlen(name));
  const uint32_t* palette = a->name_palettes[machine];
  uint32_t colours[16] = {};
  memcpy(colours, palette, 8 * sizeof(uint32_t));
  int32_t x = ox + 172 - 4 * length;
  for (const char* p = name; *p; p++, x += 8) {
    if (*p >= 'A' && *p <= 'Z') {
      ui_blit(t, x, 31, UiBlit{a->big_letters[*p - 'A'], 8, 16, 8, colours, 0, false, false, true});
    } else if (*p == '.') {
      // The dot uses its own small palette: indexes 2 and 3 share one colour, and those above 3
      // are 0 and so skipped.
      const uint32_t dot[16] = {0, palette[1], palette[2], palette[2]};
      ui_blit(t, x, 31, UiBlit{a->sprites[168], 8, 8, 8, dot, 0, false, false, true});
    }
  }
}

}  // namespace

// Starts one group spacing (56) away and closes to 0 in 12 frames: with direction 1, frame 0 gives
// 56, frame 6 gives 28. Testing frames first keeps the product small for large counts.
int32_t SorvexUiSelectSlide(int32_t direction, uint32_t frames) {
  return frames >= 12 ? 0 : direction * (56 - static_cast<int32_t>(56 * frames / 12));
}

void SorvexUiMachineSelectScroll(const SorvexNativeUi* a, SorvexUiTarget t, uint32_t machine, uint32_t frames,
                                 uint32_t player, bool joined, bool confirmed, int32_t direction) {
  // The range test on machine must come before the shift of loaded_mask.
  if (!ui_drawable(a, t) || !a->background_complete || machine >= kSorvexMachineCount ||
      !((a->loaded_mask >> machine) & 1))
    return;
  const int32_t ox = ui_origin(t);
  SorvexUiPlayerTag(a, t, ox + 120, 8, player, player != 0 ? 1 : 2);
  Scratch scratch;
  Scratch* s = &scratch;
  memset(s->pixels, 0, sizeof s->pixels);
  uint32_t groups[3][4], r, group_count;
  int32_t offset = 0;
  if (a->loaded_mask == 0xFFF) {
    const uint32_t index = SorvexMachineIndex(machine), g = index / 4;
    r = index & 3;
    group_count = 3;
    // Previous, current and next group, wrapping round: group 0 gives 2, 0, 1.
    const uint32_t order[3] = {(g + 2) % 3, g, (g + 1) % 3};
    for (uint32_t i = 0; i < 3; i++)
      for (uint32_t k = 0; k < 4; k++) groups[i][k] = SorvexMachineAt(4 * order[i] + k);
    offset = SorvexUiSelectSlide(direction, frames);
  } else {
    static const uint32_t stock[4] = {0, 2, 1, 3};
    // The row is the place of the slot in stock, so slot 1 is on row 2. Only groups[1] is filled
    // here, and the drawing loop then visits no other.
    r = swap12(SorvexMachineSlot(machine));
    group_count = 1;
    memcpy(groups[1], stock, sizeof stock);
  }
  static const int32_t lefts[3] = {-24, 32, 88};
  for (uint32_t i = group_count == 3 ? 0 : 1; i < (group_count == 3 ? 3u : 2u); i++)
    for (uint32_t k = 0; k < 4; k++) {
      // The chosen machine's still picture is left out because the turning ship takes its place.
      if (i == 1 && joined && k == r) continue;
      scratch_picture(s, a, groups[i][k], lefts[i] + offset, 47 + 40 * static_cast<int32_t>(k));
    }
  if (joined) {
    SorvexMachineSprite menu;
    const SorvexMachineSprite* ship = &menu;
    if (SorvexShipMenu(&menu, machine, frames, a->reader)) {
      // The ground line depends on the row. Row 48 of the 64 x 64 picture falls on it, and offset
      // + 20 centres the ship on the middle group's pictures.
      const int32_t ground = static_cast<int32_t>(SorvexRomRead8(a->reader, 0x038B0A + r)) - 1;
      for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++)
          if (ship->pixels[y * 64 + x]) scratch_put(s, offset + 20 + x, ground - 48 + y, ship->pixels[y * 64 + x]);
    }
  }
  // The cursor is mirrored by reading columns backwards. It ignores offset, so it stands still
  // while the groups slide.
  const uint8_t* cursor = a->tiles[47];
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x < 8; x++) {
      const uint8_t i = cursor[y * 8 + (7 - x)];
      const uint32_t c = a->ui_palettes[2][i & 7];
      if (i && c) scratch_put(s, 16 + x, 40 * static_cast<int32_t>(r) + 55 + y, c);
    }
  // Value 0 marks an untouched pixel, so the target shows through wherever the column is empty.
  for (int32_t y = 0; y < kColumnH; y++)
    for (int32_t x = 0; x < kColumnW; x++)
      if (s->pixels[y * kColumnW + x]) ui_block(t, ox + x, y, s->pixels[y * kColumnW + x]);
  info_panel(a, t, ox, machine);
  if (SorvexMachineProfile(a->reader, machine) != 0) portrait(a, t, ox, machine);
  // Must precede name_line: it blacks out a strip with one spare row above and below the 16-pixel
  // letters.
  SorvexUiRect(t, ox + 112, 30, 120, 18, 0xFF000000u);
  name_line(a, t, ox, machine);
  if (!joined) SorvexUiText(a, t, ox + 144, 192, "PRESS START", 1, confirmed ? 1 : 2);
  else if (confirmed) SorvexUiText(a, t, ox + 144, 192, "READY", 1, 1);
}

// Direction 0 makes the slide offset 0 at every frame count.
void SorvexUiMachineSelect(const SorvexNativeUi* a, SorvexUiTarget t, uint32_t machine, uint32_t frames,
                           uint32_t player, bool joined, bool confirmed) {
  SorvexUiMachineSelectScroll(a, t, machine, frames, player, joined, confirmed, 0);
}
