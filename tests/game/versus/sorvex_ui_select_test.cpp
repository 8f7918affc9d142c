// The machine-select column over the art ROM: the stock group order, the
// three sliding groups of twelve loaded machines, the unloaded machine, the
// bottom line, the information panel, the name bar and pack portraits.
#include <gtest/gtest.h>

#include <memory>

#include "game/versus/sorvex_ui_internal.h"
#include "tests/game/versus/versus_art_rom.h"

namespace {

constexpr int32_t kOx = 32;  // a 320-pixel native target centres the 256-pixel area

class SelectColumn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SorvexNativeUiInit(ui.get(), rom.Reader()), 1); }
  // The slot whose picture sits at scratch column `column`, picture row k (-1: none).
  static int SlotAt(const ArtTarget& t, int32_t column, int32_t k) {
    const uint32_t id = t.Id(kOx + column, 47 + 40 * k);
    return id >= 0x40 && id < 0x80 && (id & 15) == 0 ? static_cast<int>((id - 0x40) >> 4) : -1;
  }
  void LoadPacks() {
    for (uint32_t g = 1; g <= 3; g++) rom.Pack(g);
    for (uint32_t k = 0; k < kSorvexUiPortraitTiles; k++) {
      uint8_t t[64];
      ArtIdTile(k, 13, 15, t);
      rom.Tile(0x108008 + 32 * k, 4, t, 1);  // machine 4: group 1, slot 0
    }
    ASSERT_EQ(SorvexNativeUiLoadMachines(ui.get(), rom.Reader()), 1);
    ASSERT_EQ(ui->loaded_mask, 0xFFF);
  }
  ArtRom rom;
  std::unique_ptr<SorvexNativeUi> ui = std::make_unique<SorvexNativeUi>();
};

TEST_F(SelectColumn, StockMachinesOneGroupInOrder0213ThatNeverSlides) {
  for (int32_t scale : {1, 2}) {
    ArtTarget still(320 * scale, 224 * scale, scale), sliding(320 * scale, 224 * scale, scale);
    SorvexUiMachineSelectScroll(ui.get(), still.target(), 1, 0, 0, false, false, 0);
    SorvexUiMachineSelectScroll(ui.get(), sliding.target(), 1, 0, 0, false, false, 1);
    EXPECT_EQ(still.Crc(), sliding.Crc());
    const int slots[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; k++) EXPECT_EQ(SlotAt(still, 32, k), slots[k]) << k;
    // The cursor (glyph 47 mirrored) beside machine 1's row: slot 1 is row 2.
    EXPECT_EQ(still.Id(kOx + 16, 40 * 2 + 55), 0xF4u);
  }
}

TEST_F(SelectColumn, JoinedLeavesTheChosenPictureOut) {
  ArtTarget t(320, 224, 1);
  SorvexUiMachineSelect(ui.get(), t.target(), 0, 0, 0, true, false);
  EXPECT_EQ(SlotAt(t, 32, 0), -1);
  EXPECT_EQ(SlotAt(t, 32, 1), 2);
}

TEST_F(SelectColumn, TwelveMachinesThreeGroupsAndTheSlide) {
  LoadPacks();
  EXPECT_EQ(SorvexUiSelectSlide(1, 0), 56);
  EXPECT_EQ(SorvexUiSelectSlide(-1, 6), -28);
  EXPECT_EQ(SorvexUiSelectSlide(1, 11), 56 - 51);
  EXPECT_EQ(SorvexUiSelectSlide(1, 12), 0);
  EXPECT_EQ(SorvexUiSelectSlide(-1, 400), 0);
  // Machine 0 is roster position 4: the current group 1 is 0, 2, 8, 9 and the next 10, 11, 1, 3.
  ArtTarget t(320, 224, 1);
  SorvexUiMachineSelectScroll(ui.get(), t.target(), 0, 40, 0, false, false, 1);
  EXPECT_EQ(SlotAt(t, 32, 0), 0);
  EXPECT_EQ(SlotAt(t, 32, 1), 2);
  EXPECT_EQ(SlotAt(t, 88, 2), 1);  // the next group's first 16 columns are in view
  ArtTarget slid(320, 224, 1);
  SorvexUiMachineSelectScroll(ui.get(), slid.target(), 0, 6, 0, false, false, -1);  // offset -28
  EXPECT_EQ(SlotAt(slid, 32 - 28, 0), 0);
  EXPECT_EQ(SlotAt(slid, 88 - 28, 2), 1);  // machine 1 (slot 1) of the next group
  EXPECT_EQ(SlotAt(slid, 88 - 28, 3), 3);
  ArtTarget settled(320, 224, 1);
  SorvexUiMachineSelectScroll(ui.get(), settled.target(), 0, 12, 0, false, false, -1);
  EXPECT_EQ(settled.Crc(), t.Crc());
}

TEST_F(SelectColumn, UnloadedMachineDrawsNothingNotEvenTheTag) {
  ArtTarget t(320, 224, 1);
  SorvexUiMachineSelect(ui.get(), t.target(), 5, 0, 1, true, true);
  EXPECT_TRUE(t.Untouched());
  ui->background_complete = 0;
  SorvexUiMachineSelect(ui.get(), t.target(), 0, 0, 1, true, true);
  EXPECT_TRUE(t.Untouched());
}

TEST_F(SelectColumn, BottomLineTagPanelAndName) {
  struct Case {
    bool joined, confirmed;
    int palette;  // -1: nothing
    uint32_t fill_colour_index;
  } cases[] = {{false, false, 2, 1 + 15 % 7}, {false, true, 1, 1 + 15 % 7}, {true, true, 1, 1 + 33 % 7},
               {true, false, -1, 0}};
  for (const Case& c : cases) {
    ArtTarget t(320, 224, 1);
    SorvexUiMachineSelect(ui.get(), t.target(), 0, 0, 3, c.joined, c.confirmed);
    const uint32_t at = t.At(kOx + 144, 193);
    if (c.palette < 0) EXPECT_EQ(at, t.fill);
    else EXPECT_EQ(at, ui->ui_palettes[c.palette][c.fill_colour_index]) << c.joined << c.confirmed;
  }
  ArtTarget t(320, 224, 1);
  SorvexUiMachineSelect(ui.get(), t.target(), 0, 0, 3, false, false);
  EXPECT_EQ(t.Id(kOx + 128, 8), 129u + 3);  // the tag, UI palette 1
  EXPECT_EQ(t.Id(kOx + 104, 32), 16u + 4);  // panel page 0 row 4: UI palette 1
  EXPECT_EQ(t.At(kOx + 104 + 3, 32), ui->ui_palettes[1][7]);
  EXPECT_EQ(t.Id(kOx + 104, 40), 16u + 5);
  EXPECT_EQ(t.At(kOx + 104 + 3, 40), ui->name_palettes[0][7]);
  EXPECT_EQ(t.At(kOx + 112, 30), 0xFF000000u);  // the name bar
  EXPECT_EQ(t.At(kOx + 231, 47), 0xFF000000u);
  // "COBALT WREN" centred at 172: x = 172 - 44.
  EXPECT_EQ(t.At(kOx + 128, 32), ui->name_palettes[0][1 + 2 % 7]);
  EXPECT_EQ(t.At(kOx + 127, 32), 0xFF000000u);
  ArtTarget page2(320, 224, 1);
  SorvexUiMachineSelect(ui.get(), page2.target(), 1, 0, 0, false, false);  // slot 1: page 2
  EXPECT_EQ(page2.Id(kOx + 104, 40), 16u + 64 + 5);
}

TEST_F(SelectColumn, PackPortraitRuns) {
  LoadPacks();
  ArtTarget t(320, 224, 1);
  SorvexUiMachineSelect(ui.get(), t.target(), 4, 0, 0, false, false);
  // Tile 0 at cell (22, 7), tile 8 at (23, 9), tile 43 alone in the run (15, 16, 21).
  const uint32_t black = 0xFF000000u;
  EXPECT_EQ(t.At(kOx + 176, 55), black);
  EXPECT_EQ(t.At(kOx + 176, 56), ui->ui_palettes[0][7]);
  EXPECT_EQ(t.Id(kOx + 184, 71, black), 8u);
  EXPECT_EQ(t.At(kOx + 188, 71), ui->ui_palettes[0][2]);
  EXPECT_EQ(t.At(kOx + 184, 71), black);
  EXPECT_EQ(t.Id(kOx + 120, 8 * 21 - 1, black), 43u);
  EXPECT_EQ(t.Id(kOx + 136, 8 * 20 - 1, black), 42u);
  ArtTarget stock(320, 224, 1);
  SorvexUiMachineSelect(ui.get(), stock.target(), 0, 0, 0, false, false);
  EXPECT_NE(stock.At(kOx + 176, 56), ui->ui_palettes[0][7]);
}

TEST_F(SelectColumn, GoldenColumns) {
  // A stock column and a sliding twelve-machine column at scale 3, pinned by CRC-32.
  ArtTarget stock(320 * 3, 224 * 3, 3);
  SorvexUiMachineSelect(ui.get(), stock.target(), 2, 30, 1, true, true);
  EXPECT_EQ(stock.Crc(), 0x725F72B1u) << std::hex << stock.Crc();
  LoadPacks();
  ArtTarget packs(320 * 3, 224 * 3, 3);
  SorvexUiMachineSelectScroll(ui.get(), packs.target(), 4, 5, 2, false, true, 1);
  EXPECT_EQ(packs.Crc(), 0x352FC7D0u) << std::hex << packs.Crc();
}

}  // namespace
