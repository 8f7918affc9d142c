// The editor project's graphics and settings: palette, track and horizon
// tile sets, horizon maps, minimap and the scalar settings, converted into
// the course record in the console's own formats (15-bit colours, planar
// tiles, tile map entries, intro text codes).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "content/data_pack.h"
#include "content/import/svedit_internal.h"

namespace fs = std::filesystem;
using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {
namespace {

// Record offsets written here.
enum : size_t {
  // The picture blocks follow each other without gaps: 256 tiles of 64 bytes end at 71168 where
  // the palette starts, its 112 two-byte colours end at 71392, and 256 tiles of 32 bytes end at
  // 79584. Resizing one block means moving those behind it.
  kTrackTiles = 54784,
  kPalette = 71168,
  kHorizonTiles = 71392,
  kHorizonBack = 79584,   // 128 columns, from layer "Foreground"
  kHorizonFront = 81376,  // 96 columns, from layer "Background"
  kMinimap = 82720,
  kIntro = 84256,
  kSetting = 86944,
  kGradient = 86945,
  kMinimapX = 86946,
  kMinimapY = 86948,
  kExplosives = 86954,
  kCycleFlag = 87268,
  kCycleCount = 87269,
  // Holds up to 14 one-byte entries, 87270 to 87283, so a full list stays clear of the music flag.
  kCycles = 87270,
  kMusicFlag = 87285,
  kMusicValue = 87286,
  kGlyphCount = 87287,
  kGlyphs = 87288,
};

// Colour index of the pixel at (x, y) of tile t of a 128 x 128 picture.
uint8_t tile_pixel(const Image& picture, uint32_t t, uint32_t x, uint32_t y) {
  // Tiles are numbered row by row, 16 to a row. Tile 17 is the second of the second row, so its
  // top left pixel is index 8 * 128 + 8 = 1032.
  return picture.indices[(8 * (t / 16) + y) * 128 + 8 * (t % 16) + x];
}

// The index count is checked as well as the size because tile_pixel reads indices without a bounds
// check.
bool indexed_128(const Image& picture) {
  return picture.width == 128 && picture.height == 128 && picture.indices.size() == 128 * 128;
}

// Converts a map 7 rows high. The caller must supply 7 * source_columns cells, since the reads are
// not checked here.
void horizon_map(const std::vector<uint32_t>& source, uint32_t source_columns, uint32_t columns, size_t base,
                 uint8_t* record) {
  for (uint32_t x = 0; x < columns; ++x)
    for (uint32_t row = 0; row < 7; ++row) {
      // A source narrower than the target repeats from its left edge: with 112 source columns,
      // target columns 112 to 127 show columns 0 to 15 again.
      const uint32_t v = source[row * source_columns + x % source_columns];
      check(!(v & 0x30000000u), "Unsupported diagonal horizon flip");
      const uint32_t id = v & 0xFFFF;
      check(id <= 512, "Horizon tile out of range");
      // Map ids count from 1 and 0 means an empty cell, which gets the fixed entry 0x1980. Ids 257
      // to 512 reuse tile numbers 0 to 255 with bit 0x400 added: id 1 gives 0x1800, id 257 gives
      // 0x1C00.
      uint32_t entry = id == 0 ? 0x1980 : id <= 256 ? (id - 1) | 0x1800 : ((id - 1) & 0xFF) | 0x1C00;
      // The two flip bits swap their order: the map has horizontal above vertical, the console's
      // entry has vertical (0x8000) above horizontal (0x4000).
      if (v & 0x40000000u) entry |= 0x8000;
      if (v & 0x80000000u) entry |= 0x4000;
      // The target is stored as blocks of 32 columns by 7 rows, one whole block after another.
      // Column 40 of row 2 is entry (7 + 2) * 32 + 8 = 296, at byte 592 from base.
      put16(record, base + 2 * (((x / 32) * 7 + row) * 32 + x % 32), entry);
    }
}

// Reduces a pixel to one of four colours by switching each channel on above 128. Black gives 1,
// white 2, green, cyan and yellow 3, and red, blue and magenta 0.
uint8_t minimap_colour(Rgb p) {
  const bool r = p.r > 128, g = p.g > 128, b = p.b > 128;
  if (!r) return g ? 3 : b ? 0 : 1;
  if (!g) return 0;
  return b ? 2 : 3;
}

uint8_t glyph_code(char c) {
  static const uint8_t letters[26] = {0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x8E, 0x6C, 0x6E, 0x6F, 0x8A,
                                      0x8B, 0x8C, 0x8D, 0x6D, 0x8F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xA7};
  // The cast matters: toupper is undefined for a negative char, which a non-ASCII byte can be.
  const int u = toupper(static_cast<unsigned char>(c));
  if (u >= 'A' && u <= 'Z') return letters[u - 'A'];
  if (u >= '0' && u <= '9') return uint8_t(0x80 + (u - '0'));
  switch (u) {
    case ' ': return 0xFF;
    case '.': return 0x1B;
    case '\'': return 0x28;
    case '"': return 0x38;
    case '?': return 0xA9;
    case '(': return 0x2A;
    case ')': return 0x3A;
    case '^': return 0x2B;
    case '$': return 0xFE;
    default: throw std::runtime_error("Unsupported intro glyph; provide an explicit glyph resource");
  }
}

// The game's font lacks R and Z in the intro set: they travel as resources.
const struct {
  // Must equal the code glyph_code returns for the letter, because settings_intro_name looks for
  // it in the encoded name.
  uint8_t code;
  uint8_t data[32];
} kGlyphResources[] = {
    {0x8F, {0x00, 0x00, 0x00, 0x00, 0x7E, 0xFC, 0x77, 0xEE, 0x77, 0xEE, 0x77, 0xEE, 0x77, 0xEE, 0x7F, 0xFC,
            0x76, 0xEC, 0x77, 0xEE, 0x77, 0xEE, 0x77, 0xEE, 0x77, 0xEE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0xA7, {0x00, 0x00, 0x00, 0x00, 0x7F, 0xFE, 0x77, 0xCE, 0x6F, 0xDC, 0x6E, 0xDC, 0xEE, 0x18, 0x1C, 0x38,
            0x1C, 0x38, 0x3C, 0x70, 0x3B, 0x76, 0x7B, 0xE6, 0x7F, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

}  // namespace

void graphics_palette(const Image& picture, uint8_t* record) {
  check(picture.width == 16 && picture.height == 7, "Expected 16x7 palette");
  for (size_t i = 0; i < 112; ++i) {
    const Rgb p = picture.pixels[i];
    // Each channel loses its low 3 bits and red goes lowest: (255, 128, 0) becomes 31 | 16 << 5 =
    // 0x021F.
    put16(record, kPalette + 2 * i, uint32_t(p.r >> 3) | uint32_t(p.g >> 3) << 5 | uint32_t(p.b >> 3) << 10);
  }
}

void graphics_track_tiles(const Image& picture, uint8_t* record) {
  check(indexed_128(picture), "Expected indexed 128x128 track tileset");
  for (uint32_t t = 0; t < 256; ++t)
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) record[kTrackTiles + 64 * t + 8 * y + x] = tile_pixel(picture, t, x, y);
}

// Bits are only ever set, never cleared, so the tile area must be zero beforehand; compile()
// clears the whole record.
void graphics_horizon_tiles(const Image& picture, uint8_t* record) {
  check(indexed_128(picture), "Expected indexed 128x128 horizon tileset");
  for (uint32_t t = 0; t < 256; ++t) {
    uint8_t* tile = record + kHorizonTiles + 32 * t;
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t v = tile_pixel(picture, t, x, y);
        const uint8_t bit = uint8_t(0x80 >> x);
        // Bit planes 0 and 1 alternate in the tile's first 16 bytes, planes 2 and 3 in the last
        // 16. Index 5 at x = 0, y = 1 sets 0x80 in bytes 2 and 18.
        if (v & 1) tile[2 * y] |= bit;
        if (v & 2) tile[2 * y + 1] |= bit;
        if (v & 4) tile[16 + 2 * y] |= bit;
        if (v & 8) tile[17 + 2 * y] |= bit;
      }
  }
}

void graphics_horizon_maps(const std::vector<uint32_t>& foreground, const std::vector<uint32_t>& background,
                           uint8_t* record) {
  horizon_map(foreground, 112, 128, kHorizonBack, record);
  horizon_map(background, 96, 96, kHorizonFront, record);
}

void graphics_minimap(const Image& picture, uint8_t* record) {
  check(picture.width == 32 && picture.height == 64, "Expected 32x64 minimap");
  // Byte offset of each tile row: even rows fill the first 256 bytes and odd rows the second. Tile
  // 2 of row 3 starts at 320 + 32 = 352. This conversion also needs a zeroed area.
  static const size_t row_base[8] = {0, 256, 64, 320, 128, 384, 192, 448};
  for (uint32_t ty = 0; ty < 8; ++ty)
    for (uint32_t tx = 0; tx < 4; ++tx) {
      uint8_t* tile = record + kMinimap + row_base[ty] + 16 * tx;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          const uint8_t c = minimap_colour(picture.pixels[(8 * ty + y) * 32 + 8 * tx + x]);
          const uint8_t bit = uint8_t(0x80 >> x);
          if (c & 1) tile[2 * y] |= bit;
          if (c & 2) tile[2 * y + 1] |= bit;
        }
    }
}

void settings_minimap_offset(const std::string& value, size_t offset, uint8_t* record) {
  size_t used = 0;
  const long v = std::stol(value, &used, 10);  // "stol" without digits
  // Written for a 32-bit long: a value beyond it is the conversion's own error.
  if (v < INT32_MIN || v > INT32_MAX) throw std::out_of_range("stol");
  // Accepts both signed and unsigned 16-bit notation, so -1 and 65535 share the low bits 0xFFFF.
  // Comparing used with the length refuses trailing characters.
  check(used == value.size() && v >= -32768 && v <= 65535, "Minimap offset out of range");
  put16(record, offset, uint32_t(v));
}

void settings_music(const std::string& value, uint8_t* record) {
  static const uint8_t order[10] = {1, 3, 2, 4, 9, 5, 8, 0, 6, 7};
  const uint32_t m = number(value, 9);
  record[kSetting] = uint8_t(m | 0xC0);
  record[kMusicFlag] = 1;
  // The table is a permutation of 0 to 9, so the product is at most 81 and fits the byte. Value 4
  // gives 9 * 9 = 81.
  record[kMusicValue] = uint8_t(order[m] * 9);
}

void settings_horizon_shade(const std::string& value, uint8_t* record) {
  if (value == "Light") record[kGradient] = 0x23;
  else if (value == "Dark") record[kGradient] = 0xA3;
  else if (value == "Shadeless") record[kGradient] = 0x00;
  else throw std::runtime_error("Unknown horizon shade");
}

void settings_cycles(const std::string& value, uint8_t* record) {
  check(value.size() == 14, "Invalid palette cycle declaration");
  record[kCycleFlag] = 1;
  for (size_t i = 0; i < 14; ++i) {
    check(value[i] == '0' || value[i] == '1', "Invalid palette cycle bit");
    // Appends 16 times the position of each '1' and counts it, relying on a count that starts at
    // zero. Ones at positions 1 and 13 give the list 16, 208 and a count of 2.
    if (value[i] == '1') record[kCycles + record[kCycleCount]++] = uint8_t(16 * i);
  }
}

void settings_intro_name(const std::string& value, uint8_t* record) {
  check(value.size() <= 26, "Intro name exceeds supported width");
  uint8_t* intro = record + kIntro;
  // Names of up to 10 characters share 0x44, which is also what the formula gives for 10. From
  // there each further character takes off 4, down to 4 at the limit of 26.
  intro[0] = value.size() <= 10 ? 0x44 : uint8_t((27 - value.size()) * 4);
  static const uint8_t head[5] = {0x53, 0x01, 0x82, 0x1B, 0xFF};
  memcpy(intro + 1, head, sizeof head);
  for (size_t i = 0; i < value.size(); ++i) intro[6 + i] = glyph_code(value[i]);
  for (const auto& glyph : kGlyphResources) {
    // Searching the encoded name stores a glyph once however often its letter occurs, and not at
    // all for an empty name.
    if (memchr(intro + 6, glyph.code, value.size()) == nullptr) continue;
    // A slot is 33 bytes, the code followed by its 32 data bytes, and used slots are packed from
    // the start.
    uint8_t* slot = record + kGlyphs + 33 * record[kGlyphCount]++;
    slot[0] = glyph.code;
    memcpy(slot + 1, glyph.data, sizeof glyph.data);
  }
}

// Runs before compile() applies metadata groups such as "intro", "setting" and "gradient", so a
// group writing the same bytes has the last word.
void graphics(const Props& keys, const Files& files, uint8_t* record) {
  auto picture = [&](const char* key, void (*convert)(const Image&, uint8_t*)) {
    file_step(files, keys, key, [&](const fs::path& path) { convert(image(path), record); });
  };
  picture("PaletteFile", graphics_palette);
  picture("TilesetFile", graphics_track_tiles);
  picture("HorizonTileSetFile", graphics_horizon_tiles);
  file_step(files, keys, "HorizonTileMapFile", [&](const fs::path& path) {
    const Xml map(path);
    // As two arguments of one call, the layers would be read in an unspecified order.
    const auto foreground = layer(map.root(), "Foreground", 112, 7);  // first: its errors come first
    graphics_horizon_maps(foreground, layer(map.root(), "Background", 96, 7), record);
  });
  picture("MiniMapFile", graphics_minimap);
  auto setting = [&](const char* key, void (*convert)(const std::string&, uint8_t*)) {
    setting_step(files, keys, key, [&](const std::string& value) { convert(value, record); });
  };
  setting_step(files, keys, "MiniMapXOffset",
               [&](const std::string& value) { settings_minimap_offset(value, kMinimapX, record); });
  setting_step(files, keys, "MiniMapYOffset",
               [&](const std::string& value) { settings_minimap_offset(value, kMinimapY, record); });
  setting("Music", settings_music);
  setting("HorizonShade", settings_horizon_shade);
  setting("CycleData", settings_cycles);
  const char* const explosives[] = {"BeginnerExplosiveFrequency", "StandardExplosiveFrequency",
                                    "ExpertExplosiveFrequency"};
  // The array order fixes the record order: beginner, standard and expert take three consecutive
  // bytes.
  for (size_t i = 0; i < std::size(explosives); ++i)
    setting_step(files, keys, explosives[i],
                 [&](const std::string& value) { record[kExplosives + i] = uint8_t(number(value, 255)); });
  setting("InGameMapName", settings_intro_name);
}

}  // namespace sneshalcyn::svedit
