// Native HUD primitives and text over the art ROM: pixel probes at scales
// 1, 2 and 3, the ready and target checks, the zero-colour rules and
// clipping at every edge.
#include <gtest/gtest.h>

#include <memory>

#include "game/versus/sorvex_ui_internal.h"
#include "tests/game/versus/versus_art_rom.h"

namespace {

// GoogleTest builds a new fixture object for each test, so a test may clear ui->ready or zero a
// palette entry without the change reaching the next one.
class NativeUiText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SorvexNativeUiInit(ui.get(), rom.Reader()), 1); }
  uint32_t Ui(uint32_t p, uint32_t c) const { return ui->ui_palettes[p][c]; }
  ArtRom rom;
  std::unique_ptr<SorvexNativeUi> ui = std::make_unique<SorvexNativeUi>();
};

TEST_F(NativeUiText, NothingIsDrawnBeforeReadyOrOnABadTarget) {
  struct Case {
    const char* name;
    int32_t scale;
    bool ready;
    bool pixels;
  } cases[] = {{"not ready", 1, false, true}, {"scale 0", 0, true, true}, {"scale 11", 11, true, true},
               {"no pixels", 1, true, false}};
  for (const Case& c : cases) {
    // The buffer stays sized for scale 1 and only the target's own scale field is changed, so a
    // primitive that skipped the check could leave marks in it.
    ArtTarget t(512, 480, 1);
    SorvexUiTarget target = t.target();
    target.scale = c.scale;
    if (!c.pixels) target.pixels = nullptr;
    ui->ready = c.ready;
    SorvexUiText(ui.get(), target, 8, 8, "AB12.", 0, 1);
    SorvexUiText(ui.get(), target, 8, 40, "AB12", 1, 1);
    SorvexUiCenter(ui.get(), target, 60, "AB", 1, 1);
    SorvexUiTile(ui.get(), target, 0, 0, 5, 0, false, false);
    SorvexUiHudTile(ui.get(), target, 0, 0, 5, 0, false);
    SorvexUiFrame(ui.get(), target, 0, 0, 64, 32);
    SorvexUiMachine(ui.get(), target, 0, 100, 0, 0);
    SorvexUiMenuMachine(ui.get(), target, 0, 120, 1, 0);
    SorvexUiRaceClock(ui.get(), target, 0, 150, "1'23\"45");
    SorvexUiRaceInstruments(ui.get(), target, 0, 160, 2048, 123, 0);
    SorvexUiBoosts(ui.get(), target, 0, 200, 2, true);
    SorvexUiLapNotice(ui.get(), target, 2, 5, true);
    SorvexUiCrashOut(ui.get(), target, 100);
    SorvexUiPlayerTag(ui.get(), target, 0, 0, 1, 1);
    SorvexUiTitleText(ui.get(), target, 0, 0, "VGA", 0);
    SorvexUiExplosion(ui.get(), target, 100, 100, 0, 0);
    SorvexUiMachineSelect(ui.get(), target, 0, 0, 0, true, false);
    // SorvexUiRect takes no UI record and so cannot see ready. In the "not ready" case it would
    // draw on a good target and spoil the Untouched check.
    if (c.scale != 1 || !c.pixels) SorvexUiRect(target, 0, 0, 10, 10, 0xFFFFFFFFu);
    EXPECT_TRUE(t.Untouched()) << c.name;
  }
  SorvexUiText(nullptr, ArtTarget(64, 64, 1).target(), 0, 0, "A", 0, 0);
}

// The probes use the same native coordinates at scales 1, 2 and 3, and the lower-case letters must
// give the capital tiles.
TEST_F(NativeUiText, LargeStyleDrawsBigLettersAndDigits) {
  for (int32_t scale : {1, 2, 3}) {
    ArtTarget t(256 * scale, 64 * scale, scale);
    SorvexUiText(ui.get(), t.target(), 16, 8, "a3b", 1, 2);
    // 'A': font tile 0 over 16; its rows 1..7 hold 1, tile 16's first row carries 16.
    EXPECT_EQ(t.At(16, 9), Ui(2, 1)) << scale;
    EXPECT_EQ(t.Id(16, 16), 16u) << scale;
    // '3': big digit of sprite tiles 131 over 147 (2-bit values).
    EXPECT_EQ(t.Id(24, 8), 131u) << scale;
    // 131 % 3 is 2, so colour 3 of UI palette 2 is expected, the highest value a 2-bit pixel can
    // hold.
    EXPECT_EQ(t.At(24, 10), Ui(2, 1 + 131 % 3)) << scale;
    EXPECT_EQ(t.Id(24, 16), 147u) << scale;
    EXPECT_EQ(t.Id(32, 16), 17u) << scale;  // 'B' over tile 17
    // Three characters of 8 pixels from x = 16 end at 39, so column 40 is the first one past the
    // text.
    EXPECT_EQ(t.At(40, 9), t.fill);
  }
}

TEST_F(NativeUiText, SmallStyleGlyphsDigitsAndPunctuation) {
  // The list is in letter order, not tile order: M is 207 and N is 206, so counting up from C's
  // 196 goes wrong there.
  const uint32_t glyphs[26] = {175, 191, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 207,
                               206, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219};
  for (int32_t scale : {1, 3}) {
    ArtTarget t(256 * scale, 32 * scale, scale);
    SorvexUiText(ui.get(), t.target(), 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 3);
    for (uint32_t i = 0; i < 26; i++) EXPECT_EQ(t.Id(8 * static_cast<int32_t>(i), 0), glyphs[i]) << char('A' + i);
    EXPECT_EQ(t.At(0, 1), Ui(3, 1 + 175 % 7));
    ArtTarget d(256 * scale, 32 * scale, scale);
    SorvexUiText(ui.get(), d.target(), 0, 0, "5", 0, 1);
    EXPECT_EQ(d.Id(0, 0), 5u);  // HUD tile 5, colours 2 and 3 of UI palette 1
    // 5 is 00000101 with the top bit in column 0, so column 5 is a set bit and takes colour 3.
    EXPECT_EQ(d.At(5, 0), Ui(1, 3));
    EXPECT_EQ(d.At(0, 1), Ui(1, 2));
  }
  struct Mark {
    char c;
    int32_t x, y;      // a native pixel of the mark
    int32_t ox, oy;    // a pixel beside it, left alone
  } marks[] = {{'\'', 2, 1, 3, 1}, {'"', 5, 1, 4, 0}, {'.', 2, 7, 2, 5}, {'-', 5, 3, 6, 3}, {':', 3, 5, 3, 4}};
  for (const Mark& m : marks)
    for (int32_t scale : {1, 2}) {
      ArtTarget t(64 * scale, 16 * scale, scale);
      const char text[2] = {m.c, 0};
      SorvexUiText(ui.get(), t.target(), 8, 4, text, 0, 2);
      // The mark's offsets count from the text origin (8, 4): for '.', (2, 7) is probed at (10,
      // 11) and its blank neighbour (2, 5) at (10, 9).
      EXPECT_EQ(t.At(8 + m.x, 4 + m.y), Ui(2, 2)) << m.c;
      EXPECT_EQ(t.At(8 + m.ox, 4 + m.oy), t.fill) << m.c;
    }
  ArtTarget t(64, 16, 1);
  // Characters without a glyph leave no mark, not even a placeholder.
  SorvexUiText(ui.get(), t.target(), 0, 0, "!?", 0, 0);
  EXPECT_TRUE(t.Untouched());
}

TEST_F(NativeUiText, CenterAndNames) {
  ArtTarget t(320 * 2, 32 * 2, 2);
  SorvexUiCenter(ui.get(), t.target(), 0, "AB", 1, 0);  // (320 - 16) / 2 = 152
  EXPECT_EQ(t.Id(152, 8), 16u);
  EXPECT_EQ(t.At(151, 9), t.fill);
  SorvexUiCenter(ui.get(), t.target(), 0, nullptr, 1, 0);
  const char* names[15] = {"ASHFORD I",   "TIDEWATER",    "DUNMERE",       "GALEHOLLOW I", "VESPERA",
                           "ASHFORD II",  "BRACKWELL I",  "CRAGMOOR I",    "GLIMMERFEN I", "GLIMMERFEN II",
                           "ASHFORD III", "GALEHOLLOW II", "BRACKWELL II", "CRAGMOOR II",  "SOLVANE"};
  for (uint32_t i = 0; i < 15; i++) EXPECT_STREQ(SorvexUiCourseName(i), names[i]);
  // 15 is the first index past the table. EXPECT_STREQ tells an empty string from null, so a null
  // result would fail.
  EXPECT_STREQ(SorvexUiCourseName(15), "");
  EXPECT_STREQ(SorvexUiMachineName(3), SorvexMachineName(3));
}

TEST_F(NativeUiText, TileBlitsSkipAZeroColourSpritesAndPicturesWriteIt) {
  // Tile 7's rows hold 1 + 7 % 7 = 1 and tile 1's hold 2, so zeroing colour 1 blanks the second
  // tile drawn but not the first.
  ui->ui_palettes[0][1] = 0;
  ArtTarget t(64, 64, 1);
  SorvexUiTile(ui.get(), t.target(), 0, 0, 1, 0, false, false);  // rows 1..7 hold 2
  EXPECT_EQ(t.At(0, 1), Ui(0, 2));
  SorvexUiTile(ui.get(), t.target(), 8, 0, 7, 0, false, false);  // rows 1..7 hold 1: skipped
  EXPECT_EQ(t.At(8, 1), t.fill);
  // Sprite palette 7 is all zero: a 16 x 16 sprite writes its zero colours.
  ui_draw_sprite16(ui.get(), t.target(), 16, 16, 20, 7 << 1);
  EXPECT_EQ(t.At(16, 17), 0u);
  EXPECT_EQ(t.At(31, 31), 0u);
  // With sixteen colours a machine, entry 16 * 2 + 1 = 33 is colour 1 of machine 2, the one drawn
  // next.
  ui->machine_palettes[0][16 * 2 + 1] = 0;
  SorvexUiMachine(ui.get(), t.target(), 0, 40, 2, 0);  // badge tile 0 rows 1..7 hold 1
  EXPECT_EQ(t.At(0, 41), 0u);
}

TEST_F(NativeUiText, FlipsAndClipping) {
  ArtTarget t(64, 32, 1);
  SorvexUiTile(ui.get(), t.target(), 0, 0, 0x81, 1, true, false);  // 10000001 mirrored is the same
  SorvexUiTile(ui.get(), t.target(), 8, 0, 0x80, 1, true, false);
  EXPECT_EQ(t.Id(8, 0), 0x01u);
  // Flipped top to bottom, the row that carries the tile's number moves from row 0 to row 7.
  SorvexUiTile(ui.get(), t.target(), 16, 0, 0x80, 1, false, true);
  EXPECT_EQ(t.Id(16, 7), 0x80u);
  for (int32_t scale : {1, 2, 3}) {
    // Every edge: text hanging over the left, right, top and bottom of a small target.
    ArtTarget c(37 * scale, 23 * scale, scale);
    SorvexUiTarget target = c.target();
    SorvexUiFrame(ui.get(), target, 20, 10, 40, 40);
    SorvexUiText(ui.get(), target, 30, -5, "ABC", 1, 0);
    // The third letter starts at -20 + 16 = -4, so column 0 shows its column 4, and row 19 is the
    // letter's second row.
    SorvexUiText(ui.get(), target, -20, 18, "ABC", 1, 0);
    SorvexUiText(ui.get(), target, -1000, 1000, "ABC", 0, 0);
    // Four rows from y = -3 reach row 0 and no further, so the frame and text probed below survive
    // although this is drawn last.
    SorvexUiRect(target, -3, -3, 100, 4, 0xFF00FF00u);
    EXPECT_EQ(c.At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(c.At(36, 0), 0xFF00FF00u);
    EXPECT_EQ(c.pixels.back(), 0xFF000000u);  // the frame's black fill reaches the corner
    EXPECT_EQ(c.At(0, 19), Ui(0, 1 + 2 % 7));  // column 4 of the big 'C' at x = -4
  }
}

}  // namespace
