// The native HUD atlas decoder: every item of the atlas read from the ROM
// through the reader, one byte per call, with the run list, sprite layouts
// and background stream bounded so that any ROM decodes without reading or
// writing past the record. Also the vehicle-pack machine loader.
#include <cstring>
#include <initializer_list>

#include "game/versus/sorvex_ui_internal.h"

namespace {

// Fills a SorvexNativeUi with the decoded tiles, palettes, texts and tables that the drawing calls
// use later. SorvexNativeUiInit clears the struct, runs the helpers one after another and sets
// ready near the end; SorvexNativeUiLoadMachines then replaces pictures and colours for machines
// with a nonzero profile. The order inside Init matters, because several helpers build on atlas
// fields filled by earlier steps. Tile and text reads go through in_bank, which wraps the low 16
// bits and keeps the bank: offset 4 from 0x0FFFFE gives 0x0F0002.
uint32_t in_bank(uint32_t address, uint32_t offset) {
  return (address & 0xFF000000u) | (address & 0xFF0000u) | ((address + offset) & 0xFFFFu);
}

// One 4-bit tile j of a w-column picture (tiles placed left to right, top to bottom).
void place_tile(uint8_t* picture, uint32_t columns, uint32_t j, const uint8_t tile[64]) {
  // columns counts pixels, not tiles: a 24-column picture has 3 tiles per row, so tile 4 lands at
  // pixel (8, 8).
  const uint32_t tiles_per_row = columns / 8;
  const uint32_t ox = 8 * (j % tiles_per_row), oy = 8 * (j / tiles_per_row);
  for (uint32_t r = 0; r < 8; r++) memcpy(picture + (oy + r) * columns + ox, tile + 8 * r, 8);
}

void machine_pictures(SorvexNativeUi* a, const SorvexRomReader& r, uint32_t machine) {
  // Maps picture position to stored tile, since the ROM order differs from the layout of 5 by 3
  // tiles. The leading -1 reaches the 32 bytes just below 0xD600, at 0xD5E0.
  static const int8_t order[15] = {-1, 0, 1, 2, 3, 7, 8, 9, 10, 11, 4, 5, 6, 12, 13};
  // The slot selects the ROM bank while the machine number selects the atlas entry; the two are
  // not interchangeable.
  const uint32_t bank = (0x08 + SorvexMachineSlot(machine)) << 16;
  uint8_t tile[64];
  for (uint32_t j = 0; j < 6; j++) {
    ui_decode_tile(r, bank | (0xE860 + 32 * j), 4, tile);
    place_tile(a->badges[machine], 24, j, tile);
  }
  for (uint32_t j = 0; j < 15; j++) {
    ui_decode_tile(r, bank | static_cast<uint32_t>(0xD600 + 32 * order[j]), 4, tile);
    place_tile(a->pictures[machine], 40, j, tile);
  }
}

void machine_palettes(SorvexNativeUi* a, const SorvexRomReader& r, uint32_t machine) {
  const uint32_t slot = SorvexMachineSlot(machine);
  for (uint32_t c = 0; c < 16; c++) {
    // A palette is 16 two-byte colours, hence 32 bytes per slot. The first index is the colour set
    // picked by the set argument of SorvexUiMachine and SorvexUiMenuMachine.
    a->machine_palettes[0][16 * machine + c] = ui_colour(r, 0x0EE180 + 32 * slot + 2 * c);
    a->machine_palettes[1][16 * machine + c] = ui_colour(r, 0x0FCD80 + 32 * slot + 2 * c);
  }
}

void tall_glyph(const SorvexRomReader& r, uint32_t top, uint32_t bits, uint32_t bottom_step, uint8_t out[128]) {
  ui_decode_tile(r, top, bits, out);
  // title_letters passes a step of 512, which is 16 tiles of 32 bytes, so the lower half sits one
  // 16-tile row further on.
  ui_decode_tile(r, in_bank(top, bottom_step), bits, out + 64);
}

// Big 'K', 'X', 'Z' from the 2-bit shapes, shaded like the big 'I'.
void synth_big_letter(SorvexNativeUi* a, const SorvexRomReader& r, char letter) {
  uint8_t src[64];
  // The character code indexes the shapes directly: 'K' is 75, so its 16 bytes start at 0x0EDF40.
  ui_decode_tile(r, 0x0EDA90 + 16 * static_cast<uint32_t>(letter), 2, src);
  bool mask[16][8] = {};
  // Rows 1 to 14 show source rows 0 to 6 twice each, which leaves rows 0 and 15 free for the edge.
  // Pixel values 2 and 3 count as ink.
  for (uint32_t row = 1; row < 15; row++)
    for (uint32_t c = 0; c < 8; c++) mask[row][c] = (src[8 * ((row - 1) / 2) + c] & 2) != 0;
  // Reads the finished big 'I', so Init must have copied the plain big letters before this runs.
  const uint8_t* shade = a->big_letters['I' - 'A'];
  uint8_t* out = a->big_letters[letter - 'A'];
  for (int32_t row = 0; row < 16; row++)
    for (int32_t c = 0; c < 8; c++) {
      bool near = false;
      for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
          const int32_t rr = row + dy, cc = c + dx;
          if ((dx || dy) && rr >= 0 && rr < 16 && cc >= 0 && cc < 8 && mask[rr][cc]) near = true;
        }
      // Ink takes column 2 of the 'I' in the same row and its surrounding edge takes column 1, so
      // the vertical shading matches the other letters.
      out[8 * row + c] = mask[row][c] ? shade[8 * row + 2] : near ? shade[8 * row + 1] : 0;
    }
}

// Every zero pixel next to a pixel that is neither 0 nor 5 becomes 5.
void outline(uint8_t* pixels, int32_t w, int32_t h) {
  // Holds at most 256 pixels, so w * h must not exceed that; the callers here pass 8 x 16 and 9 x
  // 16.
  uint8_t copy[16 * 16];
  memcpy(copy, pixels, static_cast<size_t>(w * h));
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      if (copy[y * w + x]) continue;
      for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
          const int32_t yy = y + dy, xx = x + dx;
          if (yy < 0 || yy >= h || xx < 0 || xx >= w) continue;
          const uint8_t v = copy[yy * w + xx];
          if (v != 0 && v != 5) pixels[y * w + x] = 5;
        }
    }
}

void title_letters(SorvexNativeUi* a, const SorvexRomReader& r) {
  static const struct {
    char letter;
    uint16_t address;
  } letters[] = {{'G', 0xF800}, {'R', 0xF820}, {'A', 0xF840}, {'N', 0xF860}, {'D', 0xF880},
                 {'P', 0xF8C0}, {'I', 0xF900}, {'X', 0xF920}, {'E', 0xF960}, {'C', 0xF980},
                 {'O', 0xF9A0}, {'T', 0xFC40}, {'S', 0xFCC0}};
  // Letters missing from the table, apart from the 'M' built below, keep the zero pixels from Init
  // and draw as gaps.
  for (const auto& l : letters) tall_glyph(r, 0x0C0000u | l.address, 4, 512, a->title[l.letter - 'A']);
  const uint8_t* shade = a->title['I' - 'A'];
  uint8_t* m = a->title['M' - 'A'];
  for (uint32_t i = 0; i < 14; i++) {
    // Stretches source rows 3 to 12 over 14 rows: i = 0 reads row 3, i = 7 reads row 8 (the first
    // row of tile 154) and i = 13 reads row 12. Needs sprite_runs to have filled the sprites.
    const uint32_t src = 3 + (10 * i) / 14;  // row of the 8 x 16 column of tiles 138 / 154
    const uint8_t* row = a->sprites[src < 8 ? 138 : 154] + 8 * (src % 8);
    for (uint32_t c = 0; c < 8; c++) m[8 * (1 + i) + c] = row[c] == 3 ? shade[8 * (1 + i) + 3] : 0;
  }
  // The letter occupies rows 1 to 14 only, so the outline has room above and below.
  outline(m, 8, 16);
  static const uint8_t v_rows[16] = {0,    0xC6, 0xC6, 0xC6, 0xC6, 0x6C, 0x6C, 0x6C,
                                     0x6C, 0x6C, 0x6C, 0x38, 0x38, 0x38, 0x10, 0};
  // Nine columns wide because the strokes use columns 1 to 7 and the outline needs one more on
  // each side. A row of 0xC6 sets columns 1, 2, 6 and 7.
  uint8_t v[16 * 9] = {};
  for (uint32_t row = 0; row < 16; row++)
    for (uint32_t c = 0; c < 8; c++)
      if (c > 0 && (v_rows[row] >> (8 - c)) & 1) v[9 * row + c] = shade[8 * row + 3];
  outline(v, 9, 16);
  memcpy(a->title_v, v, sizeof v);
}

// The sprite tile runs from $0F:8000; 2-bit runs over 128..153 also give the big digits.
void sprite_runs(SorvexNativeUi* a, const SorvexRomReader& r) {
  // Indexed by the format in the top two header bits: bytes per tile and bits per pixel.
  static const uint32_t sizes[4] = {32, 8, 16, 24}, bits[4] = {4, 1, 2, 3};
  uint32_t h = 0x8000;
  while (h + 1 <= 0xFFFF) {
    const uint32_t t = SorvexRomRead8(r, 0x0F0000 | h), u = SorvexRomRead8(r, 0x0F0000 | (h + 1));
    // A run is a count and format byte, a first tile number, then the tile data. With t = 0x83
    // there are 3 tiles of format 2, so 48 data bytes follow and the next header is at h + 50.
    const uint32_t n = t & 0x3F, f = t >> 6;
    // A zero count ends the list, and a run that would pass tile 255 ends it too, before anything
    // of that run is written.
    if (n == 0 || n + u > 256) return;
    const uint32_t next = h + 2 + n * sizes[f];
    if (next > 0x10000) return;  // the run's tiles would leave the bank
    for (uint32_t k = 0; k < n; k++) {
      uint8_t* tile = a->sprites[u + k];
      ui_decode_tile(r, 0x0F0000 | (h + 2 + k * sizes[f]), bits[f], tile);
      // Moves the shallower formats into the upper half of the palette: 3-bit values 1 to 7 become
      // 9 to 15 and 1-bit ink becomes 8. Zero stays zero, because the blitter treats it as
      // transparent.
      for (uint32_t p = 0; p < 64; p++)
        if (f == 3 && tile[p]) tile[p] = static_cast<uint8_t>(tile[p] + 8);
        else if (f == 1 && tile[p]) tile[p] = 8;
      const uint32_t index = u + k;
      // Tiles 128 to 137 are the upper halves of digits 0 to 9 and tiles 144 to 153 the lower
      // halves, 16 further on.
      if (f == 2 && index >= 128 && index <= 137) memcpy(a->big_digits[index - 128], tile, 64);
      if (f == 2 && index >= 144 && index <= 153) memcpy(a->big_digits[index - 144] + 64, tile, 64);
    }
    if (next > 0xFFFF) return;  // the next header would lie beyond $0F:FFFF
    h = next;
  }
}

void layout_part(SorvexNativeUi* a, uint32_t p, int32_t x, int32_t y, int32_t tile, int32_t attribute) {
  // Parts beyond 64 are dropped. The limit is reachable, as the grouped form below can ask for 16
  // x 16 x 2 parts.
  if (a->layout_counts[p] >= 64) return;
  a->layouts[p][a->layout_counts[p]++] = SorvexUiPart{x, y, tile, attribute};
}

void sprite_layouts(SorvexNativeUi* a, const SorvexRomReader& r) {
  auto b = [&](uint32_t address) { return SorvexRomRead8(r, address & 0xFFFF); };  // bank $00
  auto sb = [&](uint32_t address) { return static_cast<int32_t>(static_cast<int8_t>(b(address))); };
  for (uint32_t p = 0; p < 10; p++) {
    const uint32_t ptr = SorvexRomRead16(r, 0x00EF14 + 2 * p);
    const int32_t base = sb(0xEF0A + p);
    // A first byte of 0xFF selects the grouped form, a count followed by three-byte entries of
    // group, dx and dy. Otherwise the data is a plain list of byte pairs.
    if (b(ptr) == 0xFF) {
      const uint32_t entries = b(ptr + 1) < 16 ? b(ptr + 1) : 16;
      for (uint32_t e = 0; e < entries; e++) {
        const uint32_t at = ptr + 2 + 3 * e;
        const uint32_t g = b(at);
        const int32_t dx = sb(at + 1), dy = sb(at + 2);
        // g is a byte offset into the group table, where a piece count is followed by pairs of
        // shape offset and x.
        const uint32_t pieces = b(0xFED9 + g) < 16 ? b(0xFED9 + g) : 16;
        for (uint32_t j = 0; j < pieces; j++) {
          const uint32_t k = b(0xFED9 + g + 1 + 2 * j);
          const int32_t x = sb(0xFED9 + g + 2 + 2 * j);
          // One shape record of four bytes gives two parts, tile and attribute for each, the
          // second 16 pixels below the first.
          layout_part(a, p, x + dx, base + dy, b(0xFEC1 + k), b(0xFEC2 + k));
          layout_part(a, p, x + dx, base + dy + 16, b(0xFEC3 + k), b(0xFEC4 + k));
        }
      }
      continue;
    }
    for (uint32_t e = 0; e < 64; e++) {
      const uint32_t s = b(ptr + 2 * e);
      // In the plain form 0xFF ends the list; the bound of 64 pairs covers data without that end
      // byte.
      if (s == 0xFF) break;
      const uint32_t t = b(ptr + 2 * e + 1);
      // The nibbles of s index the x and y offset tables: 0x23 takes x entry 2 and y entry 3. The
      // byte t serves twice, its low six bits as the tile and the whole byte as the attribute.
      layout_part(a, p, sb(0xEE5F + (s >> 4)), base + sb(0xEE6B + (s & 15)), static_cast<int32_t>(t & 0x3F),
                  static_cast<int32_t>(t));
    }
  }
}

// Stops at a zero byte or at capacity. The zero is not stored, so users must go by length.
void read_text(const SorvexRomReader& r, uint32_t address, uint32_t capacity, SorvexUiString* out) {
  out->length = 0;
  for (uint32_t i = 0; i < capacity; i++) {
    const uint8_t c = SorvexRomRead8(r, in_bank(address, i));
    if (c == 0) break;
    out->bytes[out->length++] = c;
  }
}

// The run-length stream of map entries at $0F:B8B0.
void background_map(SorvexNativeUi* a, const SorvexRomReader& r) {
  uint32_t pos = 0xB8B0, count = 0, hi = 0, lo = 0;
  auto next = [&](uint32_t* v) {
    // Past 0xC0FF the read fails without moving pos, and the caller ends the decode.
    if (pos > 0xC0FF) return false;
    *v = SorvexRomRead8(r, 0x0F0000 | pos++);
    return true;
  };
  while (count < kSorvexUiBackground) {
    uint32_t b;
    if (!next(&b)) break;
    // With bit 0x20 clear, the byte is itself the high half of an entry and the low half follows.
    // Both are remembered for later runs.
    if (!(b & 0x20)) {
      if (!next(&lo)) break;
      hi = b;
      a->background[count++] = static_cast<uint16_t>(hi << 8 | lo);
      continue;
    }
    // Runs keep the last high byte. After 0x12 0x34, the byte 0x22 repeats 0x1234 three times,
    // while 0xA1 0x56 0x57 adds 0x1256 and 0x1257. Low bytes read inside a run do not replace lo.
    const uint32_t n = (b & 0x1F) + 1;
    if ((b & 0xC0) == 0x40) break;  // end
    // A run that would overfill the map is dropped whole, which leaves background_complete at 0.
    if (count + n > kSorvexUiBackground) break;
    bool whole = true;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t v = lo;
      if ((b & 0x80) && !next(&v)) {
        whole = false;
        break;
      }
      a->background[count++] = static_cast<uint16_t>(hi << 8 | v);
    }
    if (!whole) break;
  }
  a->background_complete = count == kSorvexUiBackground;
}

void name_palette(SorvexNativeUi* a, uint32_t machine, const SorvexRomReader& r, uint32_t colours) {
  memcpy(a->name_palettes[machine], a->ui_palettes[0], sizeof a->name_palettes[machine]);
  // Colours 3 to 5 are the machine's own and the others come from ui_palettes[0], which therefore
  // has to be loaded first.
  for (uint32_t k = 0; k < 3; k++) a->name_palettes[machine][3 + k] = ui_colour(r, in_bank(colours, 2 * k));
}

}  // namespace

// Turns planar tile data into one byte per pixel. bits must be 1 to 4; the planes array holds the
// 32 bytes of the largest format.
void ui_decode_tile(const SorvexRomReader& r, uint32_t address, uint32_t bits, uint8_t out[64]) {
  uint8_t planes[32];
  const uint32_t size = bits == 3 ? 24 : 8 * bits;
  for (uint32_t i = 0; i < size; i++) planes[i] = SorvexRomRead8(r, in_bank(address, i));
  for (uint32_t row = 0; row < 8; row++) {
    uint8_t p[4] = {};
    if (bits == 1) {
      p[0] = planes[row];
    } else {
      // Planes 0 and 1 alternate byte by byte. A third plane alone follows as 8 plain bytes,
      // whereas planes 2 and 3 together alternate again.
      p[0] = planes[2 * row];
      p[1] = planes[2 * row + 1];
      if (bits == 3) p[2] = planes[16 + row];
      if (bits == 4) {
        p[2] = planes[16 + 2 * row];
        p[3] = planes[17 + 2 * row];
      }
    }
    for (uint32_t c = 0; c < 8; c++) {
      uint8_t v = 0;
      // Bit 7 is the leftmost pixel and plane k supplies bit k, so a leading 1 in both planes 0
      // and 1 gives the value 3.
      for (uint32_t k = 0; k < 4; k++) v = static_cast<uint8_t>(v | ((p[k] >> (7 - c)) & 1) << k);
      out[8 * row + c] = v;
    }
  }
}

int SorvexNativeUiInit(SorvexNativeUi* a, const SorvexRomReader& reader) {
  if (!a || !reader.read) return 0;
  // The zeros matter later: unloaded pictures stay transparent and the layout counts start at 0.
  memset(a, 0, sizeof *a);
  const SorvexRomReader& r = reader;
  for (uint32_t k = 0; k < kSorvexUiFontTiles; k++) ui_decode_tile(r, 0x0EE800 + 24 * k, 3, a->tiles[k]);
  SorvexGroupReader wrapper;
  SorvexRomReader hud = reader;
  // In this case the HUD tiles alone come through the machine table reader, and pack_hud makes
  // SorvexUiBoosts draw one icon instead of three.
  if (reader.flags == 15) {
    SorvexMachineTables(&hud, &wrapper, reader, 0);
    a->pack_hud = 1;
  }
  for (uint32_t k = 0; k < kSorvexUiHudTiles; k++)
    ui_decode_tile(hud, 0x0CC000 + 16 * k, 2, a->tiles[kSorvexUiFontTiles + k]);
  for (uint32_t m = 0; m < 4; m++) machine_pictures(a, r, m);
  for (uint32_t i = 0; i < 26; i++) {
    // Upper halves are in tile rows 0 and 2, with the lower halves one row of 16 below: 'A' uses
    // tiles 0 and 16, 'Q' uses 32 and 48.
    const uint32_t top = 32 * (i / 16) + (i % 16);
    memcpy(a->big_letters[i], a->tiles[top], 64);
    memcpy(a->big_letters[i] + 64, a->tiles[top + 16], 64);
  }
  // Overwrites three of the letters just copied, so it has to follow that loop.
  for (char c : {'K', 'X', 'Z'}) synth_big_letter(a, r, c);
  sprite_runs(a, r);
  for (uint32_t k = 0; k < 128; k++) a->hud_map[k] = SorvexRomRead16(r, 0x0AEC00 + 2 * k);
  for (uint32_t p = 0; p < 4; p++)
    for (uint32_t c = 0; c < 4; c++) a->hud_palettes[p][c] = ui_colour(r, 0x0EDDE0 + 8 * p + 2 * c);
  // Replaces the ROM colour loaded just above.
  a->hud_palettes[0][3] = 0xFFC60000u;
  static const uint32_t sprite_bases[3] = {0x0FCD00, 0x0FCD20, 0x0FCD40};
  for (uint32_t p = 0; p < 3; p++)
    for (uint32_t c = 0; c < 16; c++) a->sprite_palettes[p][c] = ui_colour(r, sprite_bases[p] + 2 * c);
  // Entries from 3 on belong to machines, read by SorvexUiExhaust as 3 + machine. They start as
  // copies of palette 1 until SorvexNativeUiLoadMachines sets them.
  for (uint32_t p = 3; p < 7; p++) memcpy(a->sprite_palettes[p], a->sprite_palettes[1], sizeof a->sprite_palettes[p]);
  for (uint32_t i = 0; i < 16; i++) a->bytes[i] = SorvexRomRead8(r, 0x0FC220 + i);
  for (uint32_t i = 0; i < 4; i++) a->bytes_aa[i] = SorvexRomRead8(r, 0x00AA19 + 5 * i);
  a->low_energy_colour = ui_colour(r, 0x00AA2D);
  for (uint32_t f = 0; f < 14; f++) {
    const uint32_t at = 0x0B0000u | SorvexRomRead16(r, 0x00C03B + 2 * f);
    for (uint32_t k = 0; k < 3; k++) {
      const uint32_t p = in_bank(at, 4 * k);
      a->effect_frames[f][k] = SorvexUiPart{static_cast<int8_t>(SorvexRomRead8(r, p)),
                                            static_cast<int8_t>(SorvexRomRead8(r, in_bank(p, 1))),
                                            SorvexRomRead8(r, in_bank(p, 2)), SorvexRomRead8(r, in_bank(p, 3))};
    }
  }
  for (uint32_t i = 0; i < 32; i++) a->pit_tables_a[i] = SorvexRomRead8(r, 0x0BED50 + i);
  for (uint32_t i = 0; i < 32; i++) a->pit_tables_b[i] = SorvexRomRead8(r, 0x0BED70 + i);
  for (uint32_t i = 0; i < 48; i++) a->pit_tables_c[i] = SorvexRomRead8(r, 0x0BED90 + i);
  sprite_layouts(a, r);
  for (uint32_t i = 0; i < 20; i++) {
    a->layout_steps[i] = SorvexRomRead8(r, 0x00EEE2 + i);
    a->layout_durations[i] = SorvexRomRead8(r, 0x00EEF6 + i);
  }
  title_letters(a, r);
  for (uint32_t c = 0; c < 16; c++) {
    a->extra_palettes[0][c] = ui_colour(r, 0x0FC300 + 2 * c);
    a->extra_palettes[1][c] = ui_colour(r, 0x0FC320 + 2 * c);
    a->extra_palettes[2][c] = c < 8 ? ui_colour(r, 0x0AEEE0 + 2 * c) : ui_colour(r, 0x0FCD70 + 2 * (c - 8));
    a->extra_palettes[3][c] = ui_colour(r, 0x0FCD40 + 2 * c);
  }
  read_text(r, 0x00CD2E, 32, &a->crash_text);
  for (uint32_t t = 0; t < 2; t++) {
    // Read at 0xAFF2 for the first text and 0xAFF1 for the second. The offset locates both the
    // text and its start column, two bytes earlier.
    const uint32_t o = SorvexRomRead8(r, 0x00AFF2 - t);
    read_text(r, 0x00AFFC + o, 24, &a->lap_texts[t]);
    a->lap_texts[t].start = SorvexRomRead8(r, 0x00AFFA + o);
  }
  for (uint32_t i = 0; i < 8; i++) {
    const uint32_t p = 0x0FC200 + 4 * i;
    a->positions[i] = SorvexUiPart{static_cast<int8_t>(SorvexRomRead8(r, p)),
                                   static_cast<int8_t>(SorvexRomRead8(r, p + 1)), SorvexRomRead8(r, p + 2),
                                   SorvexRomRead8(r, p + 3)};
  }
  for (uint32_t p = 0; p < 4; p++)
    for (uint32_t c = 0; c < 8; c++) a->ui_palettes[p][c] = ui_colour(r, 0x0EE100 + 32 * p + 2 * c);
  for (uint32_t m = 0; m < kSorvexMachineCount; m++) machine_palettes(a, r, m);
  background_map(a, r);
  for (uint32_t m = 0; m < kSorvexMachineCount; m++)
    if (m < 4) name_palette(a, m, r, 0x038901 + 6 * m);
    else memcpy(a->name_palettes[m], a->ui_palettes[0], sizeof a->name_palettes[m]);
  // One bit per machine; these are the four whose pictures were loaded above.
  a->loaded_mask = 15;
  // Some HUD elements still read the ROM while drawing, so whatever the reader depends on must
  // outlive the atlas.
  a->reader = reader;
  a->ready = 1;
  return 1;
}

// Needs a successful Init first. Returns 0 at the first unavailable machine, but machines handled
// before it stay replaced and keep their mask bits.
int SorvexNativeUiLoadMachines(SorvexNativeUi* a, const SorvexRomReader& reader) {
  if (!a || !a->ready) return 0;
  for (uint32_t m = 0; m < kSorvexMachineCount; m++) {
    // Profile 0 keeps what Init loaded.
    if (SorvexMachineProfile(reader, m) == 0) continue;
    if (!SorvexMachineAvailable(reader, m)) return 0;
    SorvexGroupReader wrapper;
    SorvexRomReader r;
    SorvexMachineTables(&r, &wrapper, reader, m);
    const uint32_t slot = SorvexMachineSlot(m);
    machine_pictures(a, r, m);
    machine_palettes(a, r, m);
    for (uint32_t c = 0; c < 16; c++) a->sprite_palettes[3 + m][c] = ui_colour(r, 0x0FCD20 + 2 * c);
    const uint32_t block = 0x108008 + kSorvexPackBlock * slot;
    for (uint32_t k = 0; k < kSorvexUiPortraitTiles; k++) ui_decode_tile(r, block + 32 * k, 4, a->portraits[m][k]);
    // The three name colours come directly after the portrait tiles in the same block.
    name_palette(a, m, r, block + 32 * kSorvexUiPortraitTiles);
    a->loaded_mask = static_cast<uint16_t>(a->loaded_mask | 1u << m);
  }
  return 1;
}
