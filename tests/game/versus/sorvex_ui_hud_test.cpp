// Race HUD elements over the art ROM: frame edges, explosion steps, lap and
// boost notices, the instrument panel, boosts, title text, tags and clock.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_ship.h"
#include "game/versus/sorvex_ui_internal.h"
#include "base/crc32.h"
#include "tests/game/versus/versus_art_rom.h"

namespace {

// Draws each race HUD element into an in-memory ArtTarget and compares single pixels, read as
// colours with At or as tile numbers with Id. The fixture gives each test its own ROM and a UI
// state that SetUp fills from it, so nothing carries over between tests. A test then either
// overwrites tables in the UI state, which the next draw uses, or changes ROM bytes and runs
// SorvexNativeUiInit again before drawing. Most positions are native pixels, which lets the same
// expected values serve several scales. The last test pins a whole picture by checksum.
class RaceHud : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SorvexNativeUiInit(ui.get(), rom.Reader()), 1); }
  // Steps over native columns, width / scale of them, so the count for a row is the same at scale
  // 1 and scale 2.
  static uint32_t Count(const ArtTarget& t, int32_t y, uint32_t colour) {
    uint32_t n = 0;
    for (int32_t x = 0; x < t.width / t.scale; x++) n += t.At(x, y) == colour;
    return n;
  }
  ArtRom rom;
  std::unique_ptr<SorvexNativeUi> ui = std::make_unique<SorvexNativeUi>();
};

TEST_F(RaceHud, FrameEdgePiecesByWidth) {
  // Each piece gets its own colour index, so counting colour 3 counts the horizontal edge alone.
  memset(ui->tiles[0], 2, 64);  // the vertical edge
  memset(ui->tiles[1], 3, 64);  // the horizontal edge
  memset(ui->tiles[2], 1, 64);  // the corner
  const uint32_t edge = ui->ui_palettes[0][3];
  // The two corners take 8 columns each and the rest is filled with whole 8-pixel edge pieces,
  // rounded up: 17 leaves 1 column and gets one piece (8), 25 leaves 9 and gets two (16). Widths
  // of 16 or less get none.
  struct Case {
    int32_t w;
    uint32_t edge_pixels;
  } cases[] = {{15, 0}, {16, 0}, {17, 8}, {24, 8}, {25, 16}, {40, 24}};
  for (const Case& c : cases)
    for (int32_t scale : {1, 2}) {
      ArtTarget t(64 * scale, 48 * scale, scale);
      SorvexUiFrame(ui.get(), t.target(), 4, 4, c.w, 24);
      EXPECT_EQ(Count(t, 5, edge), c.edge_pixels) << c.w;
      // The frame covers rows 4 to 27, so row 26 is the mirror image of row 5 checked above.
      EXPECT_EQ(Count(t, 4 + 24 - 2, edge), c.edge_pixels) << c.w;  // the bottom row, mirrored
    }
}

TEST_F(RaceHud, ExplosionStepsEndAfterTheTwentiethStep) {
  // Steps alternate layouts 0 and 1 for 3 frames each: 60 frames in all.
  struct Case {
    uint32_t frames;
    bool drawn;
  } cases[] = {{0, true}, {2, true}, {3, true}, {59, true}, {60, false}, {1000, false}};
  // Frame 59 falls in step 59 / 3 = 19, the last of the twenty; frame 60 would start step 20, so
  // nothing is drawn from there on.
  for (const Case& c : cases) {
    ArtTarget t(256, 128, 1);
    SorvexUiExplosion(ui.get(), t.target(), 100, 60, 0, c.frames);
    EXPECT_EQ(!t.Untouched(), c.drawn) << c.frames;
  }
  ArtTarget even(256, 128, 1), odd(256, 128, 1);
  SorvexUiExplosion(ui.get(), even.target(), 100, 60, 0, 1);
  // Frame 4 is in step 1 and frame 1 in step 0, so the two pictures come from different layouts
  // and their checksums must differ.
  SorvexUiExplosion(ui.get(), odd.target(), 100, 60, 0, 4);
  EXPECT_NE(even.Crc(), odd.Crc());
  // Layout 0's first part (x -4, y -4, tile 5) at size step 8 is half size.
  ArtTarget half(256, 128, 1);
  SorvexUiExplosion(ui.get(), half.target(), 100, 60, 8, 0);
  // At half size the part's offset of -4 becomes -2. Tile 5 has fill colour 1 + 5 % 15 = 6, read
  // one row below the part's top.
  EXPECT_EQ(half.At(100 - 2, 60 - 2 + 1), ui->extra_palettes[2][1 + 5 % 15]);
  // Frame 0 uses layout 0, so changing this one entry to 10 is enough to leave the target
  // untouched.
  ui->layout_steps[0] = 10;
  ArtTarget none(256, 128, 1);
  SorvexUiExplosion(ui.get(), none.target(), 100, 60, 0, 0);
  EXPECT_TRUE(none.Untouched());
}

TEST_F(RaceHud, LapNoticeVisibilityAndGlyphs) {
  auto visible = [&](uint32_t laps, uint32_t f) {
    ArtTarget t(256, 224, 1);
    SorvexUiLapNotice(ui.get(), t.target(), laps, f, false);
    return !t.Untouched();
  };
  for (uint32_t f = 0; f < 200; f++) {
    // The final notice runs for five blinks of 32 frames, each 22 shown and 10 hidden: frame 21
    // shows, 22 to 31 do not, 32 shows again, and 149 is the last visible frame. The ordinary lap
    // notice stays on for 128 frames without blinking.
    const bool final_shown = f < 160 && (f & 31) <= 21;
    ASSERT_EQ(visible(4, f), final_shown) << f;
    ASSERT_EQ(visible(2, f), f < 128) << f;
  }
  // Only lap values 1 to 4 have a notice; 0 and 5 check both sides of that range.
  EXPECT_FALSE(visible(0, 0));
  EXPECT_FALSE(visible(5, 0));
  for (uint32_t lap = 1; lap <= 3; lap++)
    for (int32_t scale : {1, 3}) {
      ArtTarget t(320 * scale, 224 * scale, scale);  // x origin 32
      SorvexUiLapNotice(ui.get(), t.target(), lap, 0, false);
      // The digit tiles run downwards: lap 1 is tile 132, lap 2 is 131 and lap 3 is 130. The tile
      // beside it is 101 for all three.
      EXPECT_EQ(t.Id(32 + 40, 72), 133 - lap) << lap;
      EXPECT_EQ(t.Id(32 + 48, 72), 101u);
      EXPECT_EQ(t.Id(32 + 40, 80), 133 - lap + 16);  // the glyph's bottom tile
    }
  ArtTarget fin(256, 224, 1);
  SorvexUiLapNotice(ui.get(), fin.target(), 4, 0, false);
  EXPECT_EQ(fin.Id(24, 72), 110u);
  EXPECT_EQ(fin.Id(48, 72), 113u);
  // The boost notice: tiles 108 and 166 at row 132 while f <= 30.
  for (uint32_t f : {0u, 30u, 31u}) {
    ArtTarget t(256, 224, 1);
    SorvexUiLapNotice(ui.get(), t.target(), 2, f, true);
    EXPECT_EQ(t.Id(112, 132), f <= 30 ? 108u : 0u) << f;
    EXPECT_EQ(t.Id(128, 132), f <= 30 ? 166u : 0u) << f;
    EXPECT_EQ(t.At(112, 133), f <= 30 ? ui->sprite_palettes[0][1 + 108 % 15] : t.fill);
  }
}

TEST_F(RaceHud, InstrumentEnergyBarAndSpeedDigits) {
  uint8_t hud_tiles[56][64];
  // The bar checks need blank HUD tiles, but the digit and gauge checks further down need the real
  // ones, so the 56 tiles are saved here and must be copied back before those run.
  memcpy(hud_tiles, ui->tiles[256], sizeof hud_tiles);
  memset(ui->tiles[256], 0, sizeof hud_tiles);  // map tiles draw nothing: the bar shows
  const uint32_t fill = 0xFF808080u;            // 5-bit 16 in every channel
  // The tint adds 4, 8 and 12 to the 5-bit red, green and blue of the fill, so 16 becomes 20, 24
  // and 28. Each is widened to 8 bits by repeating its top bits: 20 gives 160 | 5 = 165.
  const uint32_t tinted = 0xFF000000u | (uint32_t{(20 << 3) | (20 >> 2)} << 16) |
                          (uint32_t{(24 << 3) | (24 >> 2)} << 8) | ((28 << 3) | (28 >> 2));
  // The bar is energy / 32 columns, rounded down and capped at 64: 1000 gives 31, 31 gives 0 and
  // 2049 still gives 64. 0x8800, with its top bit set, gives an empty bar and not a full one.
  struct Case {
    uint16_t energy;
    uint32_t flags;
    int32_t bar;  // tinted native columns
  } cases[] = {{2049, 0, 64}, {2048, 0, 64}, {1000, 0, 31}, {32, 0, 1}, {31, 0, 0}, {0x8800, 0, 0}, {300, 8, 9}};
  for (const Case& c : cases)
    for (int32_t scale : {1, 2}) {
      ArtTarget t(256 * scale, 64 * scale, scale, fill);
      SorvexUiRaceInstruments(ui.get(), t.target(), 8, 4, c.energy, 0, c.flags);
      int32_t n = 0;
      for (int32_t x = 0; x < 100; x++) n += t.At(8 + 32 + x, 4 + 5) != fill;
      EXPECT_EQ(n, c.bar) << c.energy;
      // Flag 8 selects another tint table, so the exact colour is compared only without flags; the
      // low-energy case is checked by its red channel after the loop.
      if (c.bar && !c.flags) {
        EXPECT_EQ(t.At(8 + 32, 4 + 3), tinted) << c.energy;
      }
      EXPECT_EQ(t.At(8 + 32, 4 + 2), fill);
      EXPECT_EQ(t.At(8 + 32, 4 + 11), fill);
    }
  ArtTarget low(256, 64, 1, fill);
  SorvexUiRaceInstruments(ui.get(), low.target(), 8, 4, 300, 0, 8);
  EXPECT_EQ(low.At(8 + 32, 4 + 3) & 0xFF0000, 0xFF0000u);  // the low-energy table reddens
  memcpy(ui->tiles[256], hud_tiles, sizeof hud_tiles);
  // Speed 7 shows 0, 0, 7 in cells 4..6 of the speed row; gauge cell 4 at n = 9 shows tile 16.
  ArtTarget t(256, 64, 1);
  SorvexUiRaceInstruments(ui.get(), t.target(), 8, 4, 300, 7, 0);
  EXPECT_EQ(t.Id(8 + 16 + 32, 4 + 16), 0u);
  // Id also yields 0 where nothing was drawn, so this colour check is what proves that the digit 0
  // is really there. Bits 10 and 11 of the map entry choose the palette.
  EXPECT_EQ(t.At(8 + 16 + 32, 4 + 17), ui->hud_palettes[(ui->hud_map[88] >> 10) & 3][2]);
  EXPECT_EQ(t.Id(8 + 16 + 48, 4 + 16), 7u);
  // Energy 300 gives n = 300 / 32 = 9 filled columns: 8 in cell 4, 1 in cell 5 and 0 in cell 6.
  // The expected tiles 16, 23 and 24 are 24 minus those counts.
  EXPECT_EQ(t.Id(8 + 32, 4), 16u);
  EXPECT_EQ(t.Id(8 + 40, 4), 23u);
  EXPECT_EQ(t.Id(8 + 48, 4), 24u);
  EXPECT_EQ(t.At(8 + 35, 4), ui->hud_palettes[(ui->hud_map[22] >> 10) & 3][3]);
  ArtTarget lowt(256, 64, 1);
  SorvexUiRaceInstruments(ui.get(), lowt.target(), 8, 4, 300, 7, 8);
  EXPECT_EQ(lowt.At(8 + 35, 4), ui->low_energy_colour);  // gauge cells raw, colour 3 replaced
  EXPECT_EQ(lowt.At(8 + 96 + 5, 4), ui->low_energy_colour);  // cell 12 too (map 30: tile 30)
  EXPECT_EQ(lowt.At(8 + 16 + 48 + 7, 4 + 16), ui->hud_palettes[2][3]);  // the speed row keeps colour 3
}

TEST_F(RaceHud, OutlineTrimmingOfMapEntryTiles) {
  // HUD tile n is stored at tiles[256 + n], for n from 0 to 55.
  uint8_t* tile = ui->tiles[256 + 40];
  memset(tile, 0, 64);
  tile[0] = 1;       // alone: trimmed
  tile[8 * 4 + 4] = 1;
  tile[8 * 4 + 5] = 2;  // beside a 2: kept
  ArtTarget trimmed(32, 16, 1), raw(32, 16, 1);
  ui_map_tile(ui.get(), trimmed.target(), 0, 0, 40, 0, false);
  ui_map_tile(ui.get(), raw.target(), 0, 0, 40, 0, true);
  EXPECT_EQ(trimmed.At(0, 0), trimmed.fill);
  EXPECT_EQ(raw.At(0, 0), ui->hud_palettes[0][1]);
  EXPECT_EQ(trimmed.At(4, 4), ui->hud_palettes[0][1]);
  ArtTarget flipped(32, 16, 1);
  // 0x4000 and 0x8000 flip the tile both ways, which moves the pixel at (0, 0) to (7, 7), and
  // 0x0800 selects palette 2. The replacement colour passed here must leave this colour 1 pixel
  // alone.
  ui_map_tile(ui.get(), flipped.target(), 0, 0, 40 | 0x4000 | 0x8000 | 0x0800, 0xFF123456u, true);
  EXPECT_EQ(flipped.At(7, 7), ui->hud_palettes[2][1]);
  ui_map_tile(ui.get(), flipped.target(), 8, 0, 56, 0, true);  // tile 56 is outside the HUD tiles
  EXPECT_EQ(flipped.At(8, 1), flipped.fill);
}

TEST_F(RaceHud, BoostIconsAndThePackHudSingleIcon) {
  // Finds an icon's palette from its pixel colour, tile 95 having fill colour 1 + 95 % 15 = 6.
  // This works only while the three sprite palettes differ in that entry; -1 means no icon was
  // found.
  auto palette_at = [&](const ArtTarget& t, int32_t x) {
    for (uint32_t p = 0; p < 3; p++)
      if (t.At(x, 1) == ui->sprite_palettes[p][1 + 95 % 15]) return static_cast<int>(p);
    return -1;
  };
  // Icons below the held count use palette 0, the next one uses palette 1 if a boost is pending,
  // and the rest use palette 2. With 3 held there is no icon left for the pending one. The pack
  // HUD applies the same rule to a single icon.
  struct Case {
    uint32_t held;
    bool pending, pack;
    int expect[3];
  } cases[] = {{0, false, false, {2, 2, 2}}, {1, true, false, {0, 1, 2}}, {3, true, false, {0, 0, 0}},
               {2, false, false, {0, 0, 2}}, {0, true, true, {1, -1, -1}}, {2, false, true, {0, -1, -1}},
               {0, false, true, {2, -1, -1}}};
  for (const Case& c : cases) {
    ui->pack_hud = c.pack;
    ArtTarget t(64, 16, 1);
    SorvexUiBoosts(ui.get(), t.target(), 0, 0, c.held, c.pending);
    for (int g = 0; g < 3; g++) EXPECT_EQ(palette_at(t, 8 * g), c.expect[g]) << c.held << " icon " << g;
  }
}

TEST_F(RaceHud, TitleTextTagAndClock) {
  ArtTarget t(128, 32, 1);
  SorvexUiTitleText(ui.get(), t.target(), 0, 0, "VAB", 1);
  EXPECT_EQ(t.At(1, 1), ui->extra_palettes[1][9]);
  EXPECT_EQ(t.At(8, 1), ui->extra_palettes[1][5]);   // the V's outline in column 8
  EXPECT_EQ(t.Id(10, 0), uint32_t{'A'});            // 'A' after an advance of 10
  EXPECT_EQ(t.At(18, 1), t.fill);                      // 'B' has no title letter
  ArtTarget tag(64, 32, 1);
  SorvexUiPlayerTag(ui.get(), tag.target(), 0, 0, 2, 1);
  EXPECT_EQ(tag.Id(8, 0), 131u);
  // Player 2 has tile 129 + 2 = 131 and the last argument picks the palette; the fill index is 1 +
  // 131 % 3 = 3.
  EXPECT_EQ(tag.At(8, 1), ui->ui_palettes[1][1 + 131 % 3]);
  EXPECT_EQ(tag.Id(0, 0), 141u);
  ArtTarget clock(128, 32, 1);
  SorvexUiRaceClock(ui.get(), clock.target(), 0, 0, "1'2-");
  EXPECT_EQ(clock.Id(0, 0), 129u);
  EXPECT_EQ(clock.Id(8, 0), 168u);
  // The first three characters advance 8 pixels each, so the dash has its cell at column 24.
  EXPECT_EQ(clock.At(8 + 8 + 8 + 1, 7), ui->extra_palettes[3][3]);
  EXPECT_EQ(clock.At(8 + 8 + 8 + 6, 8), clock.fill);
  // Colour 1 of extra palette D is transparent on the clock: big digit 1's rows hold 1 + 129 % 3 = 1.
  EXPECT_EQ(clock.At(0, 1), clock.fill);
}

TEST_F(RaceHud, RearWarningBlinkByDistance) {
  rom.Set8(0x00EAD7, 100);
  rom.Set8(0x00EADF, 20);
  rom.Set8(0x00EAE4, 22);
  rom.Set16(0x00EA73, 500);
  rom.Set16(0x00EA75, 2000);
  rom.Set8(0x00EB49, 1);
  rom.Set8(0x00EB4A, 2);
  rom.Set8(0x00EB4B, 4);
  rom.Set8(0x00EAB2, 0x40);  // blinking: mirrored
  rom.Set8(0x00EAAE, 0x00);
  // SetUp has already read the ROM, so the changed bytes reach the UI state only through a second
  // init.
  ASSERT_EQ(SorvexNativeUiInit(ui.get(), rom.Reader()), 1);
  // The squared distance picks the frame bit that drives the blink: 100 is under 500 and uses bit
  // value 1, 1000 is under 2000 and uses 2, and 3000 uses 4. Each distance is tried with its own
  // bit set and with it clear.
  struct Case {
    uint32_t distance2, frame;
    bool mirrored;
  } cases[] = {{100, 1, true}, {100, 2, false}, {1000, 2, true}, {1000, 1, false}, {3000, 4, true}, {3000, 2, false}};
  for (const Case& c : cases) {
    ArtTarget t(320, 224, 1);  // x origin 32
    SorvexUiRearWarning(ui.get(), t.target(), 100, c.distance2, c.frame);
    // Id reads a tile row as bits, so a mirrored tile reads reversed: 21 is 00010101 and becomes
    // 10101000, or 0xA8. Mirroring also swaps the two halves, which is why 21 and not 20 is on the
    // left.
    EXPECT_EQ(t.Id(32 + 100, 100), c.mirrored ? 0xA8u : 20u) << c.distance2 << " " << c.frame;  // 21 mirrored
    EXPECT_EQ(t.Id(32 + 84, 100), c.mirrored ? 0xE8u : 22u);  // 23 mirrored
  }
}

TEST_F(RaceHud, PitDisplayPartsAndSlide) {
  SorvexMachineState s{};
  ArtTarget none(256, 224, 1);
  SorvexUiPit(ui.get(), none.target(), 0, &s);
  EXPECT_TRUE(none.Untouched());
  const uint8_t b7[4] = {10, 0, 20, 0}, b0[4] = {50, 0, 22, 0};
  // Entries are four bytes, with x first and the tile third. The second table takes its row from
  // pit_phase, so tile 20 lands at (10, 100) and tile 22 at (50, 60); the third table holds its
  // own row in the second byte.
  memcpy(ui->pit_tables_b + 4 * 7, b7, 4);
  memcpy(ui->pit_tables_b + 4 * 0, b0, 4);
  const uint8_t c5[4] = {30, 40, 24, 0}, c2[4] = {90, 90, 26, 0}, c11[4] = {120, 8, 28, 0};
  memcpy(ui->pit_tables_c + 4 * 5, c5, 4);
  memcpy(ui->pit_tables_c + 4 * 2, c2, 4);
  memcpy(ui->pit_tables_c + 4 * 11, c11, 4);
  s.pit_progress = 1;
  s.pit_state = 35;
  s.pit_phase[0] = 60;   // byte 103: entries 3..0
  s.pit_phase[1] = 100;  // byte 104: entries 7..4
  ArtTarget t(256, 224, 1);
  SorvexUiPit(ui.get(), t.target(), 0, &s);
  EXPECT_EQ(t.Id(10, 100), 20u);
  EXPECT_EQ(t.Id(50, 60), 22u);
  EXPECT_EQ(t.Id(30, 40), 24u);
  EXPECT_EQ(t.Id(90, 90), 0u);   // entries 0..3 of the third table are not drawn
  EXPECT_EQ(t.Id(120, 8), 28u);  // entry 11 is 8 x 8
  EXPECT_EQ(t.At(120 + 8, 9), t.fill);
  s.pit_state = 0;
  s.pit_progress = 64;  // sliding in: x (v - 2b - 118) mod 256, row b / 2 - 16
  ArtTarget slide(256, 224, 1);
  SorvexUiPit(ui.get(), slide.target(), 0, &s);
  // With b = 64, x is 8 - 128 - 118 = -238, which wraps to 18, and the row is 64 / 2 - 16 = 16.
  EXPECT_EQ(slide.Id((8 - 128 - 118) & 0xFF, 16), 24u);
  EXPECT_EQ(slide.Id(10, 100), 0u);
}

TEST_F(RaceHud, ExhaustFlamesTileColourAndPlaces) {
  for (uint32_t a = 0x00C77F; a <= 0x00C781; a++) rom.Set8(a, 41);  // tile 41: fill 12, the flame colour
  // For slot 1 in pose 2 this byte is the offset into $02C658 at which the three flame words
  // start. The 5 set on the next line is added to the first word only.
  rom.Set8(0x00C762 + 2, 4);
  rom.Set8(0x00C76F + 2, 5);
  rom.Set16(0x02C658 + 4, 0x1010);
  rom.Set16(0x02C658 + 6, 0x2020);
  rom.Set16(0x02C658 + 8, 0x3030);
  rom.Set8(0x00C755 + 0, 0);
  rom.Set16(0x02C630, 0xC000);  // slot 0: the first flame carries into the second
  rom.Set16(0x02C632, 0x1000);
  rom.Set16(0x02C634, 0x2000);
  rom.Set16(0x02C636, 0x3000);
  ASSERT_EQ(SorvexNativeUiInit(ui.get(), rom.Reader()), 1);
  // Every call draws into a new target, so a flame from an earlier state cannot satisfy or spoil a
  // later check.
  auto draw = [&](const SorvexMachineState& s) {
    auto t = std::make_unique<ArtTarget>(256, 224, 1);
    SorvexUiExhaust(ui.get(), t->target(), 128, 100, &s);
    return t;
  };
  SorvexMachineState s{};
  s.machine = 1;  // slot 1: three flames from $02:C658
  s.engine = 1;
  s.pose = 2;
  s.flame_size = 10;
  // B = ((100 - 32) mod 256) 256 + 104 = 0x4468; flame 0 = 0x1010 + 5 + B = 0x547D.
  auto t = draw(s);
  EXPECT_EQ(t->Id(0x7D, 0x54), 41u);
  EXPECT_EQ(t->At(0x7D, 0x55), 0xFF520000u);  // red u 8 | u >> 2
  EXPECT_EQ(t->Id(0x88, 0x64), 41u);
  EXPECT_EQ(t->Id(0x98, 0x74), 41u);
  // The flame size fills red, then green, then blue, 31 steps each: 40 is full red with green 40 -
  // 31 = 9, widened to 0x4A, and 70 is full red and green with blue 70 - 62 = 8, or 0x42. Engine
  // values 4 and 0x81 ignore the size: white in phase 0, and black for engine 4 in phase 1.
  struct Colour {
    uint8_t engine, size, phase;
    uint32_t colour;
  } colours[] = {{1, 40, 0, 0xFFFF4A00u}, {1, 70, 0, 0xFFFFFF42u}, {4, 0, 1, 0xFF000000u},
                 {4, 0, 0, 0xFFFFFFFFu},  {0x81, 3, 0, 0xFFFFFFFFu}, {1, 62, 2, 0xFFFF0000u | ((62 * 8 - 248) | 7) << 8}};
  for (const Colour& c : colours) {
    s.engine = c.engine;
    s.flame_size = c.size;
    s.flame_phase = c.phase;
    t = draw(s);
    EXPECT_EQ(t->At(0x7D, 0x55), c.colour) << int(c.engine) << " " << int(c.size);
  }
  // The colour loop leaves its last values in s. They are put back to a state that draws, so that
  // each case below is blank because of its one changed field.
  s.flame_phase = 0;
  s.engine = 1;
  s.flame_size = 10;
  struct Off {
    const char* name;
    uint8_t SorvexMachineState::*field;
    uint8_t value;
  } offs[] = {{"engine off", &SorvexMachineState::engine, 0},
              {"out of control", &SorvexMachineState::out_of_control, 1},
              {"phase 3", &SorvexMachineState::flame_phase, 3},
              {"pose 14", &SorvexMachineState::pose, 14},
              {"pose 130", &SorvexMachineState::pose, 130},
              {"machine 12", &SorvexMachineState::machine, 12}};
  for (const Off& o : offs) {
    SorvexMachineState x = s;
    x.*o.field = o.value;
    EXPECT_TRUE(draw(x)->Untouched()) << o.name;
  }
  s.pose = 129;  // pose 11
  EXPECT_FALSE(draw(s)->Untouched());
  // Slot 0: four flames; 0xC000 + B overflows and its carry moves the second flame by one.
  SorvexMachineState z = s;
  z.machine = 0;
  z.pose = 0;
  t = draw(z);
  // 0xC000 + 0x4468 = 0x10468, which keeps 0x0468: row 0x04, column 0x68. The carry makes the
  // second flame 0x1000 + 0x4468 + 1 = 0x5469, one column further right.
  EXPECT_EQ(t->Id(0x68, 0x04), 41u);
  EXPECT_EQ(t->Id(0x69, 0x54), 41u);
  // A vehicle-pack machine (group 1, slot 0): the known offsets of pose index 0.
  SorvexMachineState p = s;
  p.machine = 4;
  p.pose = 0;
  t = draw(p);
  EXPECT_EQ(t->At((0x1A0D + 0x4468) & 0xFF, ((0x1A0D + 0x4468) >> 8) + 1), 0xFF520000u);  // flame 1 covers its right end
  EXPECT_EQ(t->Id((0x151F + 0x4468) & 0xFF, (0x151F + 0x4468) >> 8), 41u);
}

TEST_F(RaceHud, SparkRecordsAndContactFrames) {
  // Bit 7 moves the record on by 4: 0x01 gives 1 and 0x81 gives 5, 0x06 gives 2 and 0x86 gives 6.
  // In the art, record r sits r columns right and r rows up with tile 64 + 2r, so record 5 is tile
  // 74 at (105, 95).
  struct Spark {
    uint8_t g;
    uint32_t record;
  } sparks[] = {{0x01, 1}, {0x81, 5}, {0x0A, 0}, {0x0B, 1}, {0x04, 3}, {0x06, 2}, {0x86, 6}};
  for (const Spark& c : sparks) {
    ArtTarget t(256, 224, 1);
    SorvexUiSpark(ui.get(), t.target(), 100, 100, 0, c.g);
    const int32_t r = static_cast<int32_t>(c.record);
    EXPECT_EQ(t.Id(100 + r, 100 - r), 64u + 2 * c.record) << int(c.g);
  }
  // All four calls share one target, so the single check at the end fails if any of them draws.
  ArtTarget zero(256, 224, 1);
  SorvexUiSpark(ui.get(), zero.target(), 100, 100, 0, 0);
  SorvexUiContact(ui.get(), zero.target(), 100, 100, 0, 0x80);
  SorvexUiContact(ui.get(), zero.target(), 100, 100, 0, 0x05);
  SorvexUiContact(ui.get(), zero.target(), 100, 100, 0, 0x45);  // frame 14
  EXPECT_TRUE(zero.Untouched());
  for (const uint8_t k : {uint8_t{0x81}, uint8_t{0x44}}) {
    ArtTarget t(256, 224, 1);
    SorvexUiContact(ui.get(), t.target(), 100, 100, 0, k);
    EXPECT_EQ(t.Id(92, 96), 200u) << int(k);
    EXPECT_EQ(t.Id(108, 96), 202u) << int(k);
  }
}

// The calls share one target and later ones draw over earlier ones, so their order and arguments
// are part of the pinned picture. On a mismatch the new checksum is printed in hexadecimal.
TEST_F(RaceHud, GoldenHudPicture) {
  // One pane of HUD at scale 2, pinned by CRC-32 so that any change to the drawing shows.
  ArtTarget t(320 * 2, 224 * 2, 2);
  SorvexUiTarget target = t.target();
  SorvexUiFrame(ui.get(), target, 8, 8, 120, 40);
  SorvexUiText(ui.get(), target, 16, 16, "LAP 2:3", 0, 1);
  SorvexUiRaceClock(ui.get(), target, 200, 8, "1'23\"45");
  SorvexUiRaceInstruments(ui.get(), target, 16, 176, 1500, SorvexDisplaySpeed(1500), 0);
  SorvexUiBoosts(ui.get(), target, 240, 180, 1, true);
  SorvexUiLapNotice(ui.get(), target, 3, 10, true);
  SorvexUiMachine(ui.get(), target, 260, 30, 1, 1);
  SorvexUiMenuMachine(ui.get(), target, 260, 60, 2, 0);
  SorvexUiPlayerTag(ui.get(), target, 280, 100, 0, 2);
  SorvexUiTitleText(ui.get(), target, 40, 120, "GRAND PRIX", 2);
  SorvexUiCrashOut(ui.get(), target, 140);
  SorvexUiSpark(ui.get(), target, 100, 100, 2, 0x81);
  SorvexUiContact(ui.get(), target, 150, 100, 4, 0x83);
  SorvexUiRearWarning(ui.get(), target, 128, 100, 3);
  EXPECT_EQ(t.Crc(), 0xC51C572Cu) << std::hex << t.Crc();
}

}  // namespace
