// The graphics and settings conversions: record bytes as the console reads
// them, and every refusal.
#include <functional>
#include <stdexcept>

#include "svedit_test_util.h"

namespace {

using namespace svt;
namespace sv = sneshalcyn::svedit;

using Record = std::vector<uint8_t>;

// Joins two bytes with the low byte first, the order in which the record stores its 16-bit values.
uint32_t u16(const Record& r, size_t at) { return r[at] | r[at + 1] << 8; }

// An unindexed picture has empty indices and palette, which is what the tile set conversions
// refuse. An indexed one starts with every index 0 and a full 256-entry palette.
sv::Image picture(uint32_t w, uint32_t h, bool indexed, Rgb fill = {0, 0, 0}) {
  sv::Image img;
  img.width = w;
  img.height = h;
  img.pixels.assign(size_t(w) * h, fill);
  if (indexed) {
    img.indices.assign(size_t(w) * h, 0);
    img.palette.assign(256, fill);
  }
  return img;
}

using SveditGraphics = SveditTest;

TEST_F(SveditGraphics, PaletteAndTileSets) {
  Record r(88310, 0);
  sv::Image pal = picture(16, 7, true);
  pal.pixels[0] = {255, 255, 255};
  // Pixel 17 is row 1, column 1 of the 16-wide picture, so its colour is the 18th word, at byte
  // 34. Each channel keeps its top five bits with red lowest: 8, 16, 255 become 1, 2, 31.
  pal.pixels[17] = {8, 16, 255};
  sv::graphics_palette(pal, r.data());
  EXPECT_EQ(u16(r, 71168), 0x7FFFu);
  EXPECT_EQ(u16(r, 71168 + 34), 1u | 2u << 5 | 31u << 10);

  sv::Image tiles = picture(128, 128, true);
  // The sheet has 16 tiles to a row, so tile row 1, column 3 is tile 1 * 16 + 3 = 19. Track tiles
  // take one byte per pixel, hence 64 bytes per tile in the check below.
  tiles.indices[(8 * 1 + 2) * 128 + 8 * 3 + 5] = 0xC7;  // tile 19, row 2, column 5
  sv::graphics_track_tiles(tiles, r.data());
  EXPECT_EQ(r[54784 + 64 * 19 + 8 * 2 + 5], 0xC7);

  Record a(88310, 0), b(88310, 0);
  sv::Image sky = picture(128, 128, true);
  sky.indices[3 * 128 + 1] = 0x1F;  // tile 0, row 3, column 1
  sv::graphics_horizon_tiles(sky, a.data());
  sky.indices[3 * 128 + 1] = 0x0F;
  sv::graphics_horizon_tiles(sky, b.data());
  // Indices 0x1F and 0x0F give the same record, so only the low four bits of a horizon pixel
  // count.
  EXPECT_EQ(a, b);
  // Horizon tiles are stored as four bit planes: row 3 has planes 0 and 1 at bytes 6 and 7, and
  // planes 2 and 3 sixteen bytes later. Index 15 sets all four, and column 1 is bit 6, so each
  // byte is 0x40.
  for (size_t plane : {6u, 7u, 22u, 23u}) EXPECT_EQ(a[71392 + plane], 0x40) << plane;

  const struct {
    std::function<void()> step;
    std::string expected;
  } cases[] = {
      {[&] { sv::graphics_palette(picture(16, 8, false), r.data()); }, "Expected 16x7 palette"},
      {[&] { sv::graphics_track_tiles(picture(128, 128, false), r.data()); }, "Expected indexed 128x128 track tileset"},
      {[&] { sv::graphics_track_tiles(picture(128, 127, true), r.data()); }, "Expected indexed 128x128 track tileset"},
      {[&] { sv::graphics_horizon_tiles(picture(128, 128, false), r.data()); },
       "Expected indexed 128x128 horizon tileset"},
      {[&] { sv::graphics_minimap(picture(64, 32, false), r.data()); }, "Expected 32x64 minimap"},
  };
  // The 64x32 minimap has the right number of pixels but swapped sides, so a check of the pixel
  // count alone would let it through.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.step), c.expected);
}

TEST_F(SveditGraphics, HorizonMaps) {
  std::vector<uint32_t> fg(112 * 7, 0), bg(96 * 7, 1);
  fg[2 * 112 + 3] = 300;                 // row 2, source column 3
  fg[0] = 5 | 0x40000000u | 0x80000000u;  // both flips
  Record r(88310, 0);
  sv::graphics_horizon_maps(fg, bg, r.data());
  // The map is a run of screens 32 cells wide and 7 rows high, two bytes per cell. Column 115, row
  // 2 is in screen 3 at column 19, which is cell (3 * 7 + 2) * 32 + 19.
  auto back = [&](uint32_t x, uint32_t row) { return u16(r, 79584 + 2 * (((x / 32) * 7 + row) * 32 + x % 32)); };
  // Cell values count from 1, with 0 meaning empty. 300 becomes 299, whose low byte is 43, and it
  // takes palette 7; the value 5 below becomes tile 4 with palette 6.
  EXPECT_EQ(back(3, 2), ((300u - 1) & 0xFF) | 0x1C00);  // palette 7, tile 43
  EXPECT_EQ(back(3, 2) & 0x3FF, 43u);
  EXPECT_EQ(back(115, 2), back(3, 2));  // columns 112..127 repeat 0..15
  EXPECT_EQ(back(1, 1), 0x1980u);       // empty cell
  EXPECT_EQ(back(0, 0), 4u | 0x1800 | 0xC000);
  EXPECT_EQ(u16(r, 81376 + 2 * ((2 * 7 + 6) * 32 + 31)), 0x1800u);  // background column 95, row 6

  const struct {
    uint32_t value;
    std::string expected;
  } cases[] = {
      {512, ""},
      {513, "Horizon tile out of range"},
      {0x20000001u, "Unsupported diagonal horizon flip"},
      {0x10000001u, "Unsupported diagonal horizon flip"},
  };
  for (const auto& c : cases) {
    // One cell is overwritten in turn, so each case also replaces the bad value of the case before
    // it. 512 is the last tile accepted.
    fg[50] = c.value;
    EXPECT_EQ(error_of([&] { sv::graphics_horizon_maps(fg, bg, r.data()); }), c.expected) << c.value;
  }
}

TEST_F(SveditGraphics, MinimapColours) {
  const struct {
    Rgb pixel;
    uint8_t colour;
  } cases[] = {{{200, 200, 50}, 3}, {{50, 50, 50}, 1},   {{255, 255, 255}, 2}, {{255, 0, 0}, 0},
               {{0, 0, 200}, 0},    {{0, 129, 0}, 3},    {{128, 128, 128}, 1}};
  for (const auto& c : cases) {
    sv::Image mini = picture(32, 64, false);
    // The picture is four tiles wide, and this pixel is at x 28, y 10.
    mini.pixels[(8 * 1 + 2) * 32 + 8 * 3 + 4] = c.pixel;  // tile row 1, column 3, y 2, x 4
    Record r(88310, 0);
    sv::graphics_minimap(mini, r.data());
    // Four even tile rows of four 16-byte tiles fill the first 256 bytes, so tile row 1, column 3
    // is the fourth tile after them.
    const size_t tile = 82720 + 256 + 16 * 3;  // odd tile rows fill the second half
    // Row 2 of a two-plane tile is bytes 4 and 5, and x 4 is bit 3. The first byte gives the low
    // bit of the colour, the second the high bit.
    const uint8_t got = uint8_t((r[tile + 4] >> 3 & 1) | (r[tile + 5] >> 3 & 1) << 1);
    EXPECT_EQ(got, c.colour) << int(c.pixel.r) << "," << int(c.pixel.g) << "," << int(c.pixel.b);
  }
}

TEST_F(SveditGraphics, ScalarSettings) {
  const struct {
    std::string value, expected;  // stored u16, or the message
  } offsets[] = {{"-32768", "32768"}, {"65535", "65535"}, {" 12", "12"},  {"65536", "Minimap offset out of range"},
                 {"5a", "Minimap offset out of range"}, {"5 ", "Minimap offset out of range"}, {"x", "stol"},
                 {"-32769", "Minimap offset out of range"}};
  // Signed and unsigned 16-bit spellings are both accepted, so the range runs from -32768 to
  // 65535, and -32768 is stored as 32768. Unlike the number parser, a trailing blank is refused
  // here.
  for (const auto& c : offsets) {
    Record r(88310, 0);
    const std::string e = error_of([&] { sv::settings_minimap_offset(c.value, 86946, r.data()); });
    EXPECT_EQ(e.empty() ? std::to_string(u16(r, 86946)) : e, c.expected) << c.value;
  }

  Record r(88310, 0);
  sv::settings_music("7", r.data());
  EXPECT_EQ(r[86944], 0xC7);
  EXPECT_EQ(r[87285], 1);
  EXPECT_EQ(r[87286], 0);
  // The same record is used again, so the byte at 87286 has to change from 0 to 81 for track 4.
  sv::settings_music("4", r.data());
  EXPECT_EQ(r[87286], 81);
  EXPECT_EQ(error_of([&] { sv::settings_music("10", r.data()); }), "Numeric value out of range");

  for (const auto& [name, byte] : std::vector<std::pair<std::string, uint8_t>>{
           {"Light", 0x23}, {"Dark", 0xA3}, {"Shadeless", 0x00}}) {
    // The nonzero filler shows that Shadeless really writes its 0x00; on a cleared byte that could
    // not be told from no write.
    r[86945] = 0x55;
    sv::settings_horizon_shade(name, r.data());
    EXPECT_EQ(r[86945], byte) << name;
  }
  EXPECT_EQ(error_of([&] { sv::settings_horizon_shade("light", r.data()); }), "Unknown horizon shade");

  Record c(88310, 0);
  // Fourteen digits, each 0 or 1, choose the cycles. The first and last are set, so the count is 2
  // and the stored entries are 0 and 208, which is 13 * 16.
  sv::settings_cycles("10000000000001", c.data());
  EXPECT_EQ(c[87268], 1);
  EXPECT_EQ(c[87269], 2);
  EXPECT_EQ(c[87270], 0);
  EXPECT_EQ(c[87271], 208);
  Record none(88310, 0);
  sv::settings_cycles("00000000000000", none.data());
  // The flag is set even when no digit is 1, so a declaration of no cycles still differs from an
  // untouched record.
  EXPECT_EQ(none[87268], 1);
  EXPECT_EQ(none[87269], 0);
  for (const auto& [value, message] : std::vector<std::pair<std::string, std::string>>{
           {"0000000000000", "Invalid palette cycle declaration"},
           {"000000000000000", "Invalid palette cycle declaration"},
           {"00000020000000", "Invalid palette cycle bit"}})
    EXPECT_EQ(error_of([&] { sv::settings_cycles(value, none.data()); }), message) << value;
}

TEST_F(SveditGraphics, IntroName) {
  Record road(88310, 0);
  sv::settings_intro_name("road", road.data());
  // Six leading bytes come first, then one tile byte per letter. The r is 0x8F, the same number
  // that heads the single glyph entry checked below.
  EXPECT_EQ(std::vector<uint8_t>(road.begin() + 84256, road.begin() + 84266),
            (std::vector<uint8_t>{0x44, 0x53, 0x01, 0x82, 0x1B, 0xFF, 0x8F, 0x8C, 0x64, 0x67}));
  EXPECT_EQ(road[84266], 0);
  EXPECT_EQ(road[87287], 1);
  EXPECT_EQ(road[87288], 0x8F);
  EXPECT_EQ(road[87288 + 5], 0x7E);

  Record zr(88310, 0);
  sv::settings_intro_name("ZR", zr.data());
  EXPECT_EQ(zr[87287], 2);
  // Glyph entries are 33 bytes apart, each starting with its tile number. R comes second in the
  // name, yet its 0x8F entry is stored first.
  EXPECT_EQ(zr[87288], 0x8F);
  EXPECT_EQ(zr[87288 + 33], 0xA7);
  EXPECT_EQ(zr[87288 + 33 + 5], 0x7F);

  Record wide(88310, 0);
  sv::settings_intro_name("ABCDEFGHIJKLMNOPQ 0123.'\"?", wide.data());
  // The name has 26 characters, the longest accepted, and its first byte is (27 - 26) * 4 = 4. The
  // offsets below skip the six leading bytes to reach character 18, the digit 0, and character 25,
  // the question mark.
  EXPECT_EQ(wide[84256], 4);
  EXPECT_EQ(wide[84256 + 6 + 18], 0x80);
  EXPECT_EQ(wide[84256 + 6 + 25], 0xA9);
  Record eleven(88310, 0);
  sv::settings_intro_name("ABCDEFGHIJK", eleven.data());
  EXPECT_EQ(eleven[84256], (27 - 11) * 4);

  Record r(88310, 0);
  EXPECT_EQ(error_of([&] { sv::settings_intro_name("A&B", r.data()); }),
            "Unsupported intro glyph; provide an explicit glyph resource");
  EXPECT_EQ(error_of([&] { sv::settings_intro_name(std::string(27, 'A'), r.data()); }),
            "Intro name exceeds supported width");
}

}  // namespace
