// Machine sprite pictures (see sorvex_ship.h). The projected pictures follow
// the cartridge's part lists; the own machine is assembled from the sprite
// table the cartridge builds for the player's machine. Tile rows are read
// four plane bytes at a time through the machine's own reader.
#include "game/versus/race/sorvex_ship.h"

#include <cstring>

#include "game/versus/race/sorvex_actor_contact.h"
#include "game/versus/race/sorvex_traffic.h"
#include "game/versus/sorvex_ui_internal.h"

namespace {

// The upper limit leaves room for the furthest plane byte: 32750 + 17 is 32767.
constexpr uint32_t kTrafficLow = 8192, kTrafficHigh = 32750;

struct Source {
  SorvexRomReader r;  // the machine's own tables
  uint32_t slot;
  // Null for race machines. A non-null pointer switches build_picture to the traffic part lists,
  // tile tables and colours.
  const uint8_t* wram;  // traffic: graphics and colours in work RAM
  bool lit;
};

uint8_t rom8(const SorvexRomReader& r, uint32_t a) { return SorvexRomRead8(r, a); }
int32_t srom8(const SorvexRomReader& r, uint32_t a) { return static_cast<int8_t>(SorvexRomRead8(r, a)); }

void clear(SorvexMachineSprite* s) { memset(s, 0, sizeof *s); }

// Sets a picture pixel unless an earlier part set it.
void put(SorvexMachineSprite* s, int32_t px, int32_t py, uint32_t colour) {
  if (px < 0 || px >= 64 || py < 0 || py >= 64) return;
  // Zero means empty, so the part drawn first stays in front and lists must be drawn front to
  // back.
  uint32_t& p = s->pixels[py * 64 + px];
  if (!p) p = colour;
}

void row_pixels(const uint8_t planes[4], uint8_t out[8]) {
  for (uint32_t c = 0; c < 8; c++) {
    // Bit 7 is the leftmost pixel, and each plane supplies one bit of the colour index. Planes
    // 0x80, 0, 0x80, 0 give index 5 in the first column; index 0 is transparent.
    const uint32_t bit = 7 - c;
    out[c] = static_cast<uint8_t>(((planes[0] >> bit) & 1) | ((planes[1] >> bit) & 1) << 1 |
                                  ((planes[2] >> bit) & 1) << 2 | ((planes[3] >> bit) & 1) << 3);
  }
}

// One projected picture from the part list of frame m.
bool build_picture(SorvexMachineSprite* s, const Source& src, int32_t x, int32_t row, uint32_t step, uint32_t angle,
                   bool mirrored, int32_t height, uint32_t event) {
  const SorvexRomReader& r = src.r;
  const bool traffic = src.wram != nullptr;
  // m is twice the frame number: it is used directly as an offset into word tables and halved for
  // byte tables.
  const uint32_t m = rom8(r, 0x02FD56 + rom8(r, 0x00F260 + step) + angle);
  // Tests one bit for frame m in a packed table. A set bit selects the third group of lists,
  // whether or not the view is mirrored.
  const bool masked = (rom8(r, 0x00E84E + ((m >> 1) & 7)) & rom8(r, 0x00F330 + (m >> 4))) != 0;
  const uint32_t set = masked ? 2 : mirrored ? 1 : 0;
  // Nine size steps per set, with the traffic lists after the first 27. A mirrored traffic picture
  // at step 3 has index 9 + 3 + 27 = 39.
  const uint32_t index = set * 9 + step + (traffic ? 27 : 0);
  const uint32_t u = SorvexRomRead16(r, 0x00FAF1 + 2 * index);
  s->left = x - 32;
  s->top = row - height - 48;
  s->x = x;
  s->row = row;
  s->size_step = step;
  s->part_list = u;
  s->frame = m;
  const uint32_t tile_base = traffic ? SorvexRomRead16(r, 0x02FE3F + m) : SorvexRomRead16(r, 0x02FDCB + m);
  const uint32_t second = traffic ? rom8(r, 0x02FEEC + m / 2) : rom8(r, 0x02FEB3 + m / 2);
  uint32_t colours[16] = {};
  for (uint32_t c = 1; c < 16; c++)
    if (!traffic) colours[c] = ui_colour(r, (event ? 0x0AEF00 : 0x0FCD80) + 32 * src.slot + 2 * c);
  // A part list is a word of size bits followed by up to eight entries of five bytes: x word, y,
  // tile, attribute. An x word of 0x0080 ends it early.
  const uint32_t sizes = SorvexRomRead16(r, u);
  const uint32_t bank = (0x08 + src.slot) << 16;
  for (uint32_t k = 0; k < 8; k++) {
    const uint32_t at = (u + 2 + 5 * k) & 0xFFFF;
    const uint16_t word_x = SorvexRomRead16(r, at);
    if (word_x == 0x0080) break;
    const int32_t px = static_cast<int16_t>(word_x);
    // The y byte is stored with 208 added, so 208 lies on the anchor row and smaller values lie
    // above it.
    const int32_t py = static_cast<int32_t>(rom8(r, at + 2)) - 208;
    const uint32_t tile = rom8(r, at + 3), attribute = rom8(r, at + 4);
    // Two bits belong to each part and the upper one picks 16 over 8 pixels; part 2 uses bit 5.
    const int32_t size = (sizes >> (2 * k + 1)) & 1 ? 16 : 8;
    uint32_t palette[16];
    if (traffic) {
      // Bit 1 is forced on, and lit forces bit 0 as well, so the palette is 2, 3, 6 or 7.
      const uint32_t p = ((attribute >> 1) & 7) | (src.lit ? 3 : 2);
      for (uint32_t i = 0; i < 16; i++) {
        const uint32_t w = 0x7F00 + 2 * (16 * p + i);
        palette[i] = ui_widen(static_cast<uint16_t>(src.wram[w] | src.wram[w + 1] << 8));
      }
    } else {
      memcpy(palette, colours, sizeof palette);
    }
    for (int32_t pr = 0; pr < size; pr++)
      for (int32_t block = 0; block < size / 8; block++) {
        // Tiles form a grid 16 wide, and the column wraps within its row: the right half of a
        // 16-pixel part at tile 0x1F is tile 0x10.
        const uint32_t t = ((tile >> 4) + static_cast<uint32_t>(pr / 8)) * 16 + (((tile & 15) + block) & 15);
        int64_t address = 32 * static_cast<int64_t>(t) + 2 * (pr % 8) + tile_base;
        // Tiles from 16 on come from a second run. Taking off the 512 bytes of the first 16 tiles
        // makes tile 16 start at tile_base + 2 * second.
        if (t >= 16) address += 2 * static_cast<int64_t>(second) - 512;
        uint8_t planes[4];
        if (traffic) {
          const int64_t w = 0x6000 + address;
          // The picture may be partly drawn by now, so the caller has to clear it on false.
          if (w < kTrafficLow || w > kTrafficHigh) return false;
          const uint32_t wa = static_cast<uint32_t>(w);
          planes[0] = src.wram[wa];
          planes[1] = src.wram[wa + 1];
          planes[2] = src.wram[wa + 16];
          planes[3] = src.wram[wa + 17];
        } else {
          const uint32_t a16 = static_cast<uint32_t>(address);
          // The 16-bit mask keeps a tile row that crosses the end of the bank inside the same
          // bank.
          planes[0] = rom8(r, bank | (a16 & 0xFFFF));
          planes[1] = rom8(r, bank | ((a16 + 1) & 0xFFFF));
          planes[2] = rom8(r, bank | ((a16 + 16) & 0xFFFF));
          planes[3] = rom8(r, bank | ((a16 + 17) & 0xFFFF));
        }
        uint8_t pixels[8];
        row_pixels(planes, pixels);
        for (int32_t c = 0; c < 8; c++) {
          if (!pixels[c]) continue;
          const int32_t ax = 8 * block + c;  // column inside the part's area
          // Flips act on the whole part, not on single tiles, so the two halves of a 16-pixel part
          // also change places: column 3 goes to column 12.
          const int32_t dx = (attribute & 0x40) ? size - 1 - ax : ax;
          const int32_t dy = (attribute & 0x80) ? size - 1 - pr : pr;
          // Picture pixel (32, 48) is the anchor, which matches the 32 and 48 taken off in left
          // and top.
          put(s, 32 + px + dx, 48 + py + dy, palette[pixels[c]]);
        }
      }
  }
  s->valid = 1;
  return true;
}

// Heading difference, angle frame, size step and height of a projected machine.
struct Placement {
  // row is the ground row. height is kept apart so that the row can still choose the size step.
  int32_t x, row;
  uint32_t step, angle;
  bool mirrored;
  int32_t height;
};

bool place(Placement* out, const SorvexMachineState* viewer, const SorvexMachineState* drawn,
           const SorvexRomReader& reader, const SorvexRomReader& own, bool scale_height) {
  SorvexProjection p{};
  // The projection uses the caller's reader, while angle, size and height come from the drawn
  // machine's own tables.
  SorvexActorProject(&p, viewer, drawn, reader);
  if (!p.in_depth_range) return false;
  // Headings count 192 steps per turn, and the difference is brought into -96..95: viewer 10 and
  // drawn 180 give -170, then 22. A negative result uses the same angle frame mirrored.
  int32_t d = static_cast<int32_t>(viewer->heading >> 8) - static_cast<int32_t>(drawn->heading >> 8);
  while (d < -96) d += 192;
  while (d >= 96) d -= 192;
  out->x = p.screen_x;
  out->row = static_cast<int32_t>(p.row);
  out->mirrored = d < 0;
  out->angle = rom8(own, 0x00F26A + static_cast<uint32_t>(d < 0 ? -d : d) / 4);
  // Step 8 stays when the row is below all eight thresholds; otherwise the first threshold not
  // above the row decides.
  out->step = 8;
  for (uint32_t i = 0; i < 8; i++)
    if (static_cast<int32_t>(rom8(own, 0x00F283 + i)) <= out->row) {
      out->step = i;
      break;
    }
  int32_t h = drawn->altitude >> 8;
  // The factor is in 128ths and is read backwards by row: with a factor of 64, a height of 100
  // becomes 50. Heights of 128 and more stay unscaled.
  if (scale_height && h < 128) h = (rom8(own, 0x08EEDF - static_cast<uint32_t>(out->row)) * h) >> 7;
  out->height = h;
  return true;
}

// ---- The own machine ------------------------------------------------------------

struct Entry {
  int32_t x, y;
  uint8_t tile, attribute;
};
struct OwnPart {
  int32_t x, y;
  uint16_t word;
  bool big;
};

// Unpacks one byte: mask 0xEE holds the tile, bit 4 the ninth tile bit, bit 0 the horizontal flip.
// 0x53 for slot 1 gives tile 0x42 and attribute 0x7B.
void code_entry(Entry* e, uint8_t j, uint32_t slot) {
  e->tile = j & 0xEE;
  e->attribute = static_cast<uint8_t>(((j >> 4) & 1) | ((j & 1) ? 0x70 : 0x30) | (2 * slot + 8));
}

void sprite_table(Entry table[128], const SorvexRomReader& r, uint32_t slot) {
  // Fills the table in layers: shared positions, then tiles and attributes, then complete entries
  // that replace both. The order matters because entries 48 to 55 first receive group positions
  // and are overwritten at the end.
  memset(table, 0, 128 * sizeof(Entry));
  const uint32_t n = rom8(r, 0x02FC1A + slot);
  const int32_t lift = rom8(r, 0x02FC24 + slot);
  // Four groups of eight places for the upright views, then four groups of six.
  const uint32_t starts[8] = {0, 8, 16, 24, 32, 38, 44, 50};
  for (uint32_t g = 0; g < 8; g++) {
    const uint32_t count = g < 4 ? n : 6;
    for (uint32_t k = 0; k < count && starts[g] + k < 128 && k < 16; k++) {
      table[starts[g] + k].x = srom8(r, 0x02FC28 + k);
      table[starts[g] + k].y = srom8(r, 0x02FC2E + k) + lift;
    }
  }
  const uint32_t s1 = slot & 1;
  for (uint32_t g = 0; g < 4; g++) {
    const uint32_t count = rom8(r, 0x02FC34 + s1 + 2 * g), first = rom8(r, 0x02FC3C + s1 + 2 * g);
    const uint32_t target = SorvexRomRead16(r, 0x02FC44 + 2 * g);
    // Count and target come from ROM, so the bound on the index protects the 128 entries.
    for (uint32_t k = 0; k < count && target + k < 128; k++)
      code_entry(&table[target + k], rom8(r, 0x02FC70 + ((first + k) & 0xFF)), slot);
  }
  const uint32_t first = rom8(r, 0x02FC4C + slot);
  for (uint32_t k = 0; k < 12; k++) code_entry(&table[32 + k], rom8(r, 0x02FC70 + first + k), slot);
  auto whole = [&](Entry* e, uint32_t address) {
    e->x = srom8(r, address);
    e->y = srom8(r, address + 1);
    e->tile = rom8(r, address + 2);
    e->attribute = static_cast<uint8_t>(rom8(r, address + 3) | (2 * slot + 8));
  };
  for (uint32_t k = 0; k < 8; k++) whole(&table[48 + k], 0x02FC50 + 4 * k);
  // Slots 0 and 2 fill places 6 and 7 of the first four groups. For g = 1 and k = 1, entry 15 is
  // read 12 bytes into the slot's table.
  if (slot == 0 || slot == 2)
    for (uint32_t g = 0; g < 4; g++)
      for (uint32_t k = 0; k < 2; k++) whole(&table[8 * g + 6 + k], (slot ? 0x02FD2A : 0x02FD0A) + 8 * g + 4 * k);
}

// Tile in the low byte, attribute in the high one, so 0x0100 is the ninth tile bit, 0x4000 the
// horizontal flip and 0x8000 the vertical flip.
uint16_t entry_word(const Entry& e) { return static_cast<uint16_t>(e.tile | e.attribute << 8); }

// The part list of the own machine's pose; returns the part count.
uint32_t own_parts(OwnPart parts[32], const Entry table[128], const SorvexRomReader& r, uint32_t slot,
                   uint32_t pose, uint32_t lean, uint32_t* group) {
  uint32_t count = 0;
  if (pose == 128 || pose == 129) {
    const uint32_t first = pose == 128 ? 32 : 38;
    *group = first;
    for (uint32_t k = 0; k < 6; k++)
      parts[count++] = OwnPart{table[first + k].x, table[first + k].y, entry_word(table[first + k]), true};
    // Slot 2 has one extra small part, mirrored between the two poses. Being last in the list, it
    // lies behind the others.
    if (slot == 2)
      parts[count++] = OwnPart{pose == 128 ? 8 : -16, -38, static_cast<uint16_t>(pose == 128 ? 0x3D04 : 0x7D04), false};
    return count;
  }
  if (pose >= 2 && pose <= 8) {
    const uint32_t s = slot & 1;
    const uint32_t q = rom8(r, 0x02FC10 + s);
    // Three runs of table entries: a fixed one, one chosen by pose and one chosen by lean. number
    // is the place of a run's first part in the list. A lean of 7 or more uses entry 87, the one
    // for lean 3.
    const struct {
      uint32_t start, n, number;
    } runs[3] = {{91, rom8(r, 0x02FC14 + s), static_cast<uint32_t>(rom8(r, 0x02FC20 + s) >> 2)},
                 {56 + (pose - 2) * q, q, static_cast<uint32_t>(rom8(r, 0x02FC1E + s) >> 2)},
                 {84 + (lean >= 7 ? 3 : lean), rom8(r, 0x02FC12 + s), 0}};
    *group = runs[1].start;
    for (const auto& run : runs)
      for (uint32_t k = 0; k < run.n; k++) {
        const uint32_t l = run.number + k, e = run.start + k;
        if (l >= 32 || e >= 128) break;
        // The place l, not the order of the runs, decides what lies in front. Positions come from
        // ROM by place, so those in the table are not used here.
        parts[l] = OwnPart{srom8(r, 0x00ECB9 + l), srom8(r, 0x00ECBF + l), entry_word(table[e]), true};
        if (l + 1 > count) count = l + 1;
      }
    return count;
  }
  // Poses 0, 1, 9 and 10 map to the groups starting at 0, 8, 16 and 24.
  const uint32_t first = 8 * (pose < 2 ? pose : pose - 7);
  *group = first;
  const uint32_t n = rom8(r, 0x02FC1A + slot);
  const int32_t lift = (pose == 0 || pose == 10) ? rom8(r, 0x00F610 + slot) : 0;
  for (uint32_t k = 0; k < n && k <= 12; k++) {
    const Entry& e = table[first + k];
    // The first six parts are 16 pixels wide, later ones 8.
    parts[count++] = OwnPart{e.x, e.y + lift, entry_word(e), k < 6};
  }
  return count;
}

void draw_own_part(SorvexMachineSprite* s, const OwnPart& part, const SorvexRomReader& r, uint32_t slot,
                   const uint32_t colours[16]) {
  const int32_t size = part.big ? 16 : 8;
  const uint32_t trow = (part.word >> 4) & 15, tcol = part.word & 15, high = (part.word & 0x100) ? 256 : 0;
  for (int32_t pr = 0; pr < size; pr++)
    for (int32_t block = 0; block < size / 8; block++) {
      // A lower half under tile row 15 moves on to the next 256 tiles. Past 511
      // SorvexShipTileAddress returns 0 and the block is skipped.
      const uint32_t t = high + (trow + static_cast<uint32_t>(pr / 8)) * 16 + ((tcol + block) & 15);
      const uint32_t address = SorvexShipTileAddress(t, slot);
      if (!address) continue;
      const uint32_t row = static_cast<uint32_t>(pr % 8);
      auto at = [&](uint32_t offset) { return (address & 0xFF0000u) | ((address + offset) & 0xFFFF); };
      uint8_t planes[4] = {rom8(r, at(2 * row)), rom8(r, at(2 * row + 1)), rom8(r, at(16 + 2 * row)),
                           rom8(r, at(17 + 2 * row))};
      // The first plane pair of this one row comes from elsewhere: the two bytes directly after
      // the 32 bytes of tile 157.
      if (t == 158 && row == 0 && (slot == 0 || slot == 2)) {
        planes[0] = rom8(r, 0x0BFE3E);
        planes[1] = rom8(r, 0x0BFE3F);
      }
      uint8_t pixels[8];
      row_pixels(planes, pixels);
      for (int32_t c = 0; c < 8; c++) {
        if (!pixels[c]) continue;
        const int32_t ax = 8 * block + c;
        const int32_t dx = (part.word & 0x4000) ? size - 1 - ax : ax;
        const int32_t dy = (part.word & 0x8000) ? size - 1 - pr : pr;
        put(s, 32 + part.x + dx, 48 + part.y + dy, colours[pixels[c]]);
      }
    }
}

// These are the poses own_parts can assemble; other values get the projected picture instead.
bool own_pose(uint32_t pose) { return pose <= 10 || pose == 128 || pose == 129; }

void build_own(SorvexMachineSprite* s, const SorvexMachineState* state, const Placement& at, const Source& src) {
  const SorvexRomReader& r = src.r;
  Entry table[128];
  sprite_table(table, r, src.slot);
  OwnPart parts[32];
  uint32_t group = 0;
  const uint32_t pose = state->pose, lean = state->sprite_attribute;
  const uint32_t count = own_parts(parts, table, r, src.slot, pose, lean, &group);
  uint32_t colours[16] = {};
  for (uint32_t c = 1; c < 16; c++)
    colours[c] = ui_colour(r, (state->flash_on ? 0x0AEF00 : 0x0FCD80) + 32 * src.slot + 2 * c);
  for (uint32_t k = 0; k < count; k++) draw_own_part(s, parts[k], r, src.slot, colours);
  s->left = at.x - 32;
  // The screen row wraps at 256 before the anchor is taken off: row 10 at height 20 gives 246, so
  // top is 198.
  s->top = ((at.row - (state->altitude >> 8)) & 0xFF) - 48;
  s->x = at.x;
  s->row = at.row;
  s->size_step = 0;
  // Projected lists are 16-bit addresses, so the added 0x10000 keeps an assembled group from being
  // taken for one.
  s->part_list = group + 0x10000;
  s->frame = lean * 256 + pose;
  s->valid = 1;
}

}  // namespace

int SorvexShipBuild(SorvexMachineSprite* sprite, const SorvexMachineState* viewer, const SorvexMachineState* drawn,
                    const SorvexRomReader& reader) {
  if (!sprite || !viewer || !drawn || !reader.read || drawn->machine >= kSorvexMachineCount) return 0;
  // src.r may point into this wrapper, so it has to live until the picture is built.
  SorvexGroupReader wrapper;
  Source src{};
  SorvexMachineTables(&src.r, &wrapper, reader, drawn->machine);
  src.slot = SorvexMachineSlot(drawn->machine);
  clear(sprite);
  // Compared by address: a copy of the viewer's state is drawn as another machine.
  const bool own = viewer == drawn;
  const bool assembled = own && !(drawn->sprite_attribute & 0x80) && own_pose(drawn->pose);
  Placement at{};
  // Returns 1 with valid still 0 when the machine is out of depth range; 0 is kept for bad
  // arguments. The viewer's own height is not scaled by row.
  if (!place(&at, viewer, drawn, reader, src.r, !own)) return 1;
  if (assembled) {
    build_own(sprite, drawn, at, src);
    return 1;
  }
  build_picture(sprite, src, at.x, at.row, at.step, at.angle, at.mirrored, at.height, drawn->flash_on);
  return 1;
}

int SorvexShipBumper(SorvexMachineSprite* sprite, const SorvexMachineState* viewer,
                     const SorvexTrafficMachine* traffic, const uint8_t* wram, const SorvexRomReader& reader, bool lit) {
  if (!sprite || !viewer || !traffic || !wram || !reader.read) return 0;
  clear(sprite);
  if (!traffic->present) return 1;
  Source src{reader, 0, wram, lit};
  Placement at{};
  if (!place(&at, viewer, &traffic->state, reader, reader, true)) return 1;
  if (!build_picture(sprite, src, at.x, at.row, at.step, at.angle, at.mirrored, at.height, 0)) {
    clear(sprite);  // graphics outside the work RAM the course loaded
    return 1;
  }
  return 1;
}

int SorvexShipMenu(SorvexMachineSprite* sprite, uint32_t machine, uint32_t frame_counter,
                   const SorvexRomReader& reader) {
  if (!sprite || machine >= kSorvexMachineCount || !reader.read) return 0;
  SorvexGroupReader wrapper;
  Source src{};
  SorvexMachineTables(&src.r, &wrapper, reader, machine);
  src.slot = SorvexMachineSlot(machine);
  clear(sprite);
  // One turn takes 24 steps of 6 frames, 144 in all. d runs from 8 down to -12, then from 11 to 9,
  // and its sign selects the mirrored lists.
  const int32_t k = static_cast<int32_t>((frame_counter / 6) % 24);
  const int32_t d = k <= 20 ? 8 - k : 32 - k;
  build_picture(sprite, src, 0, 0, 0, static_cast<uint32_t>(d < 0 ? -d : d), d < 0, 0, 0);
  return 1;
}

uint32_t SorvexShipTileAddress(uint32_t t, uint32_t slot) {
  if (t >= 512 || slot > 3) return 0;
  const uint32_t bank = (0x08 + slot) << 16;
  const uint32_t col = t & 15, r = t >> 4;
  // Even tile rows lie from 0xFC00 and odd ones from 0xFE00, with 64 bytes per pair of rows. Tile
  // 46 is at 0xFC40 and tile 62 at 0xFE40.
  auto first_rule = [&](uint32_t row, uint32_t odd) {
    return ((row & 1) ? 0xFE00u : 0xFC00u) + 64 * (row / 2) + 32 * odd;
  };
  if (t < 160 && (col == 14 || col == 15)) return bank | first_rule(r, t & 1);
  // Tiles 160 to 255 fill 0xF000 to 0xFBFF, directly below the area of first_rule.
  if (t >= 160 && t <= 255) return bank | ((0xDC00 + 32 * t) & 0xFFFF);
  if (t >= 256 && t <= 261) return bank | (0xFD40 + 32 * (t - 256));
  if (t >= 272 && t <= 277) return bank | (0xFF40 + 32 * (t - 272));
  if (slot == 0 || slot == 2) {
    if (r <= 7 && (col == 12 || col == 13)) return 0x090000u | (first_rule(r, t & 1) + (slot == 2 ? 0x100 : 0));
    if (t == 140 || t == 141) return 0x0BFC00u + 32 * (t - 140);
    if (t == 156 || t == 157) return t == 156 ? 0x0BFDFEu : 0x0BFE1Eu;
  }
  return 0;
}

uint32_t SorvexDisplaySpeed(uint16_t v) {
  const uint32_t hi = v >> 8, lo = v & 0xFF;
  // This is v * v / 2048 built from byte products, with the square of hi cut to eight bits. For v
  // = 2048 it gives 2048, so e is 4096 and the display shows 400.
  const uint32_t q = ((hi * lo + ((hi * hi) % 256) * 128 + (lo * lo) / 512) % 65536) >> 2;
  const uint32_t e = (v + q) % 65536;
  if (e > 10239) return 999;
  // 1024 units make 100. g is the remainder times 1.25, so 128 of it make ten: a remainder of 512
  // gives 640 and adds 50. The largest e accepted, 10239, shows 999, the same as the cap.
  const uint32_t g = (e % 1024) + ((e >> 2) % 256);
  return 100 * (e >> 10) + 10 * (g >> 7) + ((((2 * g) % 256) * 5) >> 7);
}
