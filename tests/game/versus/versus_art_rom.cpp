// The versus tests' art ROM (see versus_art_rom.h).
#include "tests/game/versus/versus_art_rom.h"

#include "base/crc32.h"

namespace {

// Builds a synthetic cartridge image whose tiles and colours carry their own identity, so a test
// can tell from rendered pixels which ROM data was drawn. The ArtRom constructor writes tiles,
// palettes, tables and texts at fixed addresses through Set8, Set16 and Tile, and the code under
// test reads them back through Read. ArtIdTile stamps a number into a tile's top row, and
// ArtTarget::Id recovers it from the drawn picture. ArtRaceSprites adds the race data to an
// already constructed ROM, and Pack adds a few bytes to one of the further images.
constexpr uint32_t kCartSize = 0x80000, kPackSize = 0x400000;

// LoROM: bank b, address $8000-$FFFF at (b & $7F) x $8000 + address - $8000.
int64_t lorom(uint32_t address, uint32_t size) {
  // Masking the bank with $7F makes banks $80 and up mirror the lower ones.
  const uint32_t bank = (address >> 16) & 0x7F, a = address & 0xFFFF;
  if (a < 0x8000) return -1;
  const uint32_t offset = bank * 0x8000 + (a - 0x8000);
  // $0EE800 gives 0x0E * 0x8000 + 0x6800 = 0x76800, inside the 0x80000-byte cartridge. Bank $10
  // would start at 0x80000, so it yields -1 there but still fits the larger images.
  return offset < size ? offset : -1;
}

}  // namespace

// The multiplier is odd, so two different n below 0x8000 give different 15-bit values, apart from
// a result of 0 being folded onto 1. Callers use separate n ranges for each palette, which lets a
// colour identify its palette and entry.
uint16_t ArtColour(uint32_t n) {
  const uint16_t v = static_cast<uint16_t>((n * 0x9E37u + 0x1234u) & 0x7FFF);
  return v ? v : 1;
}

uint32_t ArtWide(uint16_t bgr) {
  const uint32_t r = bgr & 31, g = (bgr >> 5) & 31, b = (bgr >> 10) & 31;
  // Each 5-bit channel repeats its top three bits at the bottom, so the full range is reached: 31
  // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
  return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

// Row 0 holds the low eight bits of k, highest bit leftmost: k = 5 sets pixels 5 and 7 to top.
// Higher bits of k are lost, so ids must stay below 256 to be unique.
void ArtIdTile(uint32_t k, uint8_t top, uint8_t fill, uint8_t out[64]) {
  for (uint32_t x = 0; x < 8; x++) out[x] = ((k >> (7 - x)) & 1) ? top : 0;
  for (uint32_t i = 8; i < 64; i++) out[i] = fill;
}

// The top byte of the address selects the image, the low 24 bits the place in it; user must point
// to an ArtRom.
uint8_t ArtRom::Read(void* user, uint32_t address) {
  const ArtRom* rom = static_cast<const ArtRom*>(user);
  return rom->Get8(address & 0xFFFFFF, (address >> 24) & 0xFF);
}

uint8_t ArtRom::Get8(uint32_t address, uint32_t image) const {
  // An image number above 3 reads as 0 here, whereas Set8 wraps it with & 3. An image that has not
  // been written also reads as 0.
  if (image > 3 || images_[image].empty()) return 0;
  const int64_t at = lorom(address, static_cast<uint32_t>(images_[image].size()));
  return at < 0 ? 0 : images_[image][static_cast<size_t>(at)];
}

void ArtRom::Set8(uint32_t address, uint8_t value, uint32_t image) {
  std::vector<uint8_t>& v = images_[image & 3];
  // An image gets its zeroed storage on its first write, even if that write then falls outside the
  // mapped range and is dropped.
  if (v.empty()) v.assign(image ? kPackSize : kCartSize, 0);
  const int64_t at = lorom(address, static_cast<uint32_t>(v.size()));
  if (at >= 0) v[static_cast<size_t>(at)] = value;
}

void ArtRom::Set16(uint32_t address, uint16_t value, uint32_t image) {
  Set8(address, static_cast<uint8_t>(value), image);
  // Low byte first. The high byte wraps inside the bank, so a word at $00FFFF puts it at $000000,
  // which is unmapped and dropped.
  Set8((address & 0xFF0000) | ((address + 1) & 0xFFFF), static_cast<uint8_t>(value >> 8), image);
}

// Converts 64 pixel values to planar tile data of 8 bytes per bit of depth. Value bits above the
// given depth are silently lost, so a 2-bit tile must use values 0..3.
void ArtRom::Tile(uint32_t address, uint32_t bits, const uint8_t px[64], uint32_t image) {
  for (uint32_t row = 0; row < 8; row++) {
    uint8_t p[4] = {};
    for (uint32_t c = 0; c < 8; c++)
      for (uint32_t k = 0; k < 4; k++) p[k] = static_cast<uint8_t>(p[k] | ((px[8 * row + c] >> k) & 1) << (7 - c));
    if (bits == 1) {
      Set8(address + row, p[0], image);
      continue;
    }
    // Planes 0 and 1 alternate byte by byte in the first 16 bytes. The third plane of a 3-bit tile
    // follows as 8 plain bytes, while planes 2 and 3 of a 4-bit tile alternate again.
    Set8(address + 2 * row, p[0], image);
    Set8(address + 2 * row + 1, p[1], image);
    if (bits == 3) Set8(address + 16 + row, p[2], image);
    if (bits == 4) {
      Set8(address + 16 + 2 * row, p[2], image);
      Set8(address + 17 + 2 * row, p[3], image);
    }
  }
}

void ArtRom::Pack(uint32_t group) {
  Set8(0x00FA7A, 29, group);
  Set8(0x00FA7B, 58, group);
  Set8(0x00FA7C, 87, group);
}

ArtRom::ArtRom() {
  uint8_t t[64];
  // Small font (3-bit) and HUD tiles (2-bit).
  for (uint32_t k = 0; k < 256; k++) {
    ArtIdTile(k, 7, static_cast<uint8_t>(1 + k % 7), t);
    // 256 tiles of 24 bytes take 0x1800 bytes and end exactly at the end of bank $0E.
    Tile(0x0EE800 + 24 * k, 3, t);
  }
  for (uint32_t k = 0; k < 56; k++) {
    ArtIdTile(k, 3, 2, t);
    Tile(0x0CC000 + 16 * k, 2, t);
  }
  // Badges and pictures of the four cartridge slots.
  for (uint32_t slot = 0; slot < 4; slot++) {
    const uint32_t bank = (0x08 + slot) << 16;
    for (uint32_t j = 0; j < 6; j++) {
      // Badge ids run from 0 to 53 and picture ids from 64 to 126, so the two kinds cannot be
      // confused: slot 2, badge 3 is 35.
      ArtIdTile(16 * slot + j, 15, static_cast<uint8_t>(1 + j), t);
      Tile(bank | (0xE860 + 32 * j), 4, t);
    }
    for (uint32_t o = 0; o < 15; o++) {
      ArtIdTile(0x40 + 16 * slot + o, 15, static_cast<uint8_t>(1 + o), t);
      Tile(bank | (0xD5E0 + 32 * o), 4, t);
    }
  }
  // Big-letter shapes of 'K', 'X', 'Z': a cross of value 2.
  for (uint32_t n : {75u, 88u, 90u}) {
    for (uint32_t i = 0; i < 64; i++) t[i] = (i % 8 == i / 8 || i % 8 == 7 - i / 8) ? 2 : 0;
    Tile(0x0EDA90 + 16 * n, 2, t);
  }
  // Sprite tile runs: 4-bit 0..127, 2-bit 128..153 (the big digits), 4-bit 154..255.
  uint32_t h = 0x0F8000;
  // Appends one run at h: a byte with the format in the top two bits and the count in the low six,
  // the first tile number, then the tile data. A count above 63 would spill into the format bits,
  // which is why longer stretches are split. The runs must be written in sequence because h
  // carries over.
  auto run = [&](uint32_t first, uint32_t count, uint32_t format) {
    static const uint32_t sizes[4] = {32, 8, 16, 24}, bits[4] = {4, 1, 2, 3};
    Set8(h, static_cast<uint8_t>(format << 6 | count));
    Set8(h + 1, static_cast<uint8_t>(first));
    h += 2;
    for (uint32_t k = 0; k < count; k++) {
      const uint8_t top = static_cast<uint8_t>((1u << bits[format]) - 1);
      // The fill stays within 1..top, never 0: 2-bit tile 128 gets 1 + 128 % 3 = 3.
      ArtIdTile(first + k, top, static_cast<uint8_t>(1 + (first + k) % top), t);
      Tile(h, bits[format], t);
      h += sizes[format];
    }
  };
  run(0, 63, 0);
  run(63, 63, 0);
  run(126, 2, 0);
  run(128, 26, 2);
  run(154, 63, 0);
  run(217, 39, 0);
  // A zero count byte ends the stream.
  Set8(h, 0);
  // HUD map and palettes.
  for (uint32_t k = 0; k < 128; k++) Set16(0x0AEC00 + 2 * k, static_cast<uint16_t>((k % 40) | (k & 3) << 10));
  for (uint32_t p = 0; p < 4; p++)
    for (uint32_t c = 0; c < 4; c++) Colour(0x0EDDE0 + 8 * p + 2 * c, ArtColour(0x200 + 4 * p + c));
  for (uint32_t p = 0; p < 3; p++)
    for (uint32_t c = 0; c < 16; c++) Colour(0x0FCD00 + 32 * p + 2 * c, ArtColour(0x300 + 16 * p + c));
  for (uint32_t c = 0; c < 16; c++) {
    Colour(0x0FC300 + 2 * c, ArtColour(0x400 + c));
    Colour(0x0FC320 + 2 * c, ArtColour(0x410 + c));
  }
  for (uint32_t c = 0; c < 8; c++) {
    Colour(0x0AEEE0 + 2 * c, ArtColour(0x420 + c));
    Colour(0x0FCD70 + 2 * c, ArtColour(0x428 + c));
  }
  for (uint32_t p = 0; p < 4; p++)
    for (uint32_t c = 0; c < 8; c++) Colour(0x0EE100 + 32 * p + 2 * c, ArtColour(0x100 + 8 * p + c));
  for (uint32_t slot = 0; slot < 4; slot++)
    for (uint32_t c = 0; c < 16; c++) {
      Colour(0x0EE180 + 32 * slot + 2 * c, ArtColour(0x500 + 16 * slot + c));
      Colour(0x0FCD80 + 32 * slot + 2 * c, ArtColour(0x540 + 16 * slot + c));
      Colour(0x0AEF00 + 32 * slot + 2 * c, ArtColour(0x580 + 16 * slot + c));
    }
  for (uint32_t m = 0; m < 4; m++)
    for (uint32_t k = 0; k < 3; k++) Colour(0x038901 + 6 * m + 2 * k, ArtColour(0x600 + 3 * m + k));
  // Energy tints, the low-energy colour and the select column's ground rows.
  const uint8_t tints[8] = {0, 4, 8, 12, 0, 31, 0, 0};
  for (uint32_t i = 0; i < 8; i++) Set8(0x0FC220 + i, tints[i]);
  Colour(0x00AA2D, ArtColour(0x700));
  for (uint32_t r = 0; r < 4; r++) Set8(0x038B0A + r, static_cast<uint8_t>(70 + 40 * r));
  // Effect frames in bank $0B and the spark position records.
  for (uint32_t f = 0; f < 14; f++) {
    // Frame records are 12 bytes, three entries of four, so the pointer for frame 2 is 0xE018. The
    // bank is not stored in the pointer.
    Set16(0x00C03B + 2 * f, static_cast<uint16_t>(0xE000 + 12 * f));
    for (uint32_t k = 0; k < 3; k++) {
      const uint32_t at = 0x0BE000 + 12 * f + 4 * k;
      Set8(at, static_cast<uint8_t>(8 * k - 8));
      Set8(at + 1, static_cast<uint8_t>(-4));
      Set8(at + 2, static_cast<uint8_t>(200 + k));
      Set8(at + 3, 0x06);
    }
  }
  for (uint32_t i = 0; i < 8; i++) {
    Set8(0x0FC200 + 4 * i, static_cast<uint8_t>(i));
    Set8(0x0FC201 + 4 * i, static_cast<uint8_t>(-static_cast<int32_t>(i)));
    Set8(0x0FC202 + 4 * i, static_cast<uint8_t>(64 + 2 * i));
    Set8(0x0FC203 + 4 * i, 0x06);
  }
  // Sprite layouts: 0 a list of two parts, 1 one group entry, 2..9 empty.
  Set8(0x00F200, 0xFF);
  for (uint32_t p = 0; p < 10; p++) {
    // Layouts 2..9 share the single 0xFF at $00F200. The byte after it stays 0, as does the one
    // after the list's closing 0xFF, while the group layout has 1 in that position.
    Set16(0x00EF14 + 2 * p, p == 0 ? 0xF000 : p == 1 ? 0xF100 : 0xF200);
    Set8(0x00EF0A + p, static_cast<uint8_t>(-8));
  }
  const uint8_t list[] = {0x12, 0x05, 0x21, 0x46, 0xFF};
  for (uint32_t i = 0; i < sizeof list; i++) Set8(0x00F000 + i, list[i]);
  for (uint32_t i = 0; i < 12; i++) Set8(0x00EE5F + i, static_cast<uint8_t>(4 * i - 8));  // then the y table
  for (uint32_t i = 0; i < 16; i++) Set8(0x00EE6B + i, static_cast<uint8_t>(2 * i));
  const uint8_t group_layout[] = {0xFF, 1, 0, 4, static_cast<uint8_t>(-2)};
  for (uint32_t i = 0; i < sizeof group_layout; i++) Set8(0x00F100 + i, group_layout[i]);
  Set8(0x00FED9, 1);
  Set8(0x00FEDA, 0);
  Set8(0x00FEDB, static_cast<uint8_t>(-8));
  Set8(0x00FEC1, 34);
  Set8(0x00FEC2, 0x06);
  Set8(0x00FEC3, 66);
  Set8(0x00FEC4, 0x06);
  for (uint32_t i = 0; i < 20; i++) {
    Set8(0x00EEE2 + i, static_cast<uint8_t>(i % 2));
    Set8(0x00EEF6 + i, 3);
  }
  // Title letters (4-bit, the bottom tile 512 bytes on) and texts.
  const struct {
    char letter;
    uint16_t address;
  } letters[] = {{'G', 0xF800}, {'R', 0xF820}, {'A', 0xF840}, {'N', 0xF860}, {'D', 0xF880},
                 {'P', 0xF8C0}, {'I', 0xF900}, {'X', 0xF920}, {'E', 0xF960}, {'C', 0xF980},
                 {'O', 0xF9A0}, {'T', 0xFC40}, {'S', 0xFCC0}};
  for (const auto& l : letters) {
    ArtIdTile(static_cast<uint32_t>(l.letter), 15, 9, t);
    Tile(0x0C0000u | l.address, 4, t);
    // The bottom tile has id 0, so its top row is blank, and fill 10 instead of 9 tells the halves
    // apart.
    ArtIdTile(0, 15, 10, t);
    Tile(0x0C0000u | (l.address + 512), 4, t);
  }
  const uint8_t crash[] = {200, 201, 255, 202, 0};
  for (uint32_t i = 0; i < sizeof crash; i++) Set8(0x00CD2E + i, crash[i]);
  Set8(0x00AFF2, 0);
  Set8(0x00AFF1, 6);
  Set8(0x00AFFA, 40);
  const uint8_t lap[] = {100, 101, 102, 0};
  for (uint32_t i = 0; i < sizeof lap; i++) Set8(0x00AFFC + i, lap[i]);
  Set8(0x00B000, 24);
  const uint8_t final_lap[] = {110, 111, 112, 113, 0};
  for (uint32_t i = 0; i < sizeof final_lap; i++) Set8(0x00B002 + i, final_lap[i]);
  // The background stream: per map row (4 pages of 32), one entry of tile
  // 16 + row then 31 repeats of it; every fourth row uses UI palette 1 (bit 10).
  uint32_t b = 0x0FB8B0;
  for (uint32_t row = 0; row < 128; row++) {
    // The high byte comes first here, unlike Set16, so row 4 is written as 0x04, 0x14, 0x3E.
    Set8(b++, row % 4 == 0 ? 0x04 : 0x00);
    Set8(b++, static_cast<uint8_t>(16 + row));
    Set8(b++, 0x3E);
  }
  Set8(b, 0x40);
}

// Both sides are widened before multiplying, so the product is not computed in 32-bit int; w and h
// must not be negative.
ArtTarget::ArtTarget(int32_t w, int32_t h, int32_t s, uint32_t f)
    : pixels(static_cast<size_t>(w) * static_cast<size_t>(h), f), width(w), height(h), scale(s), fill(f) {}

// Reads eight pixels from left to right as bits, a pixel that differs from the background counting
// as 1, which undoes ArtIdTile's top row. Passing 0 means the target's own fill, so colour 0
// itself cannot be named as background.
uint32_t ArtTarget::Id(int32_t x, int32_t y, uint32_t background) const {
  uint32_t id = 0;
  for (int32_t c = 0; c < 8; c++) id = id << 1 | (At(x + c, y) != (background ? background : fill));
  return id;
}

uint32_t ArtTarget::Crc() const { return crc32_compute(pixels.data(), pixels.size() * 4); }

// A pixel drawn in exactly the fill colour also counts as untouched.
bool ArtTarget::Untouched() const {
  for (uint32_t p : pixels)
    if (p != fill) return false;
  return true;
}

// Part lists of 8 big parts for every part set, tiles and palettes in every slot's bank.
void ArtRaceSprites(ArtRom& rom) {
  rom.Set8(0x09ED00 + 639, 150);
  for (uint32_t i = 0; i < 25; i++) rom.Set8(0x00F26A + i, static_cast<uint8_t>(i));
  for (uint32_t i = 0; i < 8; i++) rom.Set8(0x00F283 + i, static_cast<uint8_t>(200 - 10 * i));
  for (uint32_t k = 0; k < 64; k++) rom.Set8(0x02FD56 + k, static_cast<uint8_t>(k));
  for (uint32_t i = 0; i < 54; i++) {
    // A set uses 2 + 8 * 5 = 42 of its 64 bytes. That gap matters: the colour at $00AA2D lies at
    // offset 45 of set 40 and survives.
    const uint32_t u = 0xA000 + 0x40 * i;
    rom.Set16(0x00FAF1 + 2 * i, static_cast<uint16_t>(u));
    rom.Set16(u, 0xAAAA);  // all eight parts 16 x 16
    for (uint32_t k = 0; k < 8; k++) {
      // Parts form two rows of four: k = 5 gets x = -16, y = 192, tile 10 and flag 0x40. The x
      // needs 16 bits to hold its sign.
      rom.Set16(u + 2 + 5 * k, static_cast<uint16_t>(static_cast<int16_t>(-32 + 16 * (k % 4))));
      rom.Set8(u + 4 + 5 * k, static_cast<uint8_t>(208 - 32 + 16 * (k / 4)));
      rom.Set8(u + 5 + 5 * k, static_cast<uint8_t>(2 * k));
      rom.Set8(u + 6 + 5 * k, static_cast<uint8_t>(k & 1 ? 0x40 : 0));
    }
  }
  uint8_t t[64];
  for (uint32_t slot = 0; slot < 4; slot++)
    for (uint32_t tile = 0; tile < 64; tile++) {
      ArtIdTile(tile, 15, static_cast<uint8_t>(1 + tile % 15), t);
      rom.Tile(((0x08 + slot) << 16) | (0x8000 + 32 * tile), 4, t);
      // The same tiles again, as numbers 160..223 counted from $DC00, which places them at
      // $F000..$F7FF.
      rom.Tile(((0x08 + slot) << 16) | (0xDC00 + 32 * (160 + tile % 96)), 4, t);
    }
  for (uint32_t m = 0; m < 64; m++) {
    rom.Set16(0x02FDCB + m, 0x8000);
    rom.Set16(0x02FE3F + m, 0x0100);
  }
  // The own machine: four groups of two entries, six big parts for pose 128.
  for (uint32_t slot = 0; slot < 4; slot++) rom.Set8(0x02FC1A + slot, 2);
  for (uint32_t k = 0; k < 12; k++) rom.Set8(0x02FC70 + k, static_cast<uint8_t>(0xA0 + 2 * k));
}
