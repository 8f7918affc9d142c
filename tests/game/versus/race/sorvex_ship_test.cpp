// Machine sprites over the art ROM: heading difference, size steps, the part
// lists and their tiles, the own-machine assembly by pose, traffic graphics
// from work RAM, the menu machine's turn and the displayed speed.
#include "game/versus/race/sorvex_ship.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_traffic.h"
#include "tests/game/versus/versus_art_rom.h"

namespace {

constexpr uint32_t kRow = 150;  // the projected row of a machine at the viewer's own place

class MachineSprites : public ::testing::Test {
 protected:
  void SetUp() override {
    rom.Set8(0x09ED00 + 639, kRow);
    for (uint32_t i = 0; i < 25; i++) rom.Set8(0x00F26A + i, static_cast<uint8_t>(i + 1));
    for (uint32_t i = 0; i < 8; i++) rom.Set8(0x00F283 + i, static_cast<uint8_t>(200 - 10 * i));
    for (uint32_t k = 0; k < 64; k++) rom.Set8(0x02FD56 + k, static_cast<uint8_t>(k));
    for (uint32_t i = 0; i < 54; i++) rom.Set16(0x00FAF1 + 2 * i, static_cast<uint16_t>(0xA000 + 0x40 * i));
    for (uint32_t i = 0; i < 54; i++) rom.Set16(0xA000 + 0x40 * i + 2, 0x0080);  // empty part lists
    rom.Set8(0x08EEDF - kRow, 64);
    viewer = MakeState(0, 1000, 2000, 0);
  }
  static SorvexMachineState MakeState(uint8_t machine, uint16_t x, uint16_t y, uint16_t heading) {
    SorvexMachineState s{};
    s.machine = machine;
    s.x = x;
    s.y = y;
    s.heading = heading;
    s.altitude = 0x0A00;
    return s;
  }
  // One part in part list `index`: x, picture row, tile, attribute, 16 x 16 or not.
  void Part(uint32_t index, int16_t x, int32_t row, uint8_t tile, uint8_t attribute, bool big) {
    const uint32_t u = 0xA000 + 0x40 * index;
    rom.Set16(u, big ? 2 : 0);
    rom.Set16(u + 2, static_cast<uint16_t>(x));
    rom.Set8(u + 4, static_cast<uint8_t>(row + 208));
    rom.Set8(u + 5, tile);
    rom.Set8(u + 6, attribute);
    rom.Set16(u + 7, 0x0080);
  }
  uint32_t Colour(uint32_t slot, uint32_t index) const { return ArtWide(ArtColour(0x540 + 16 * slot + index)); }
  uint32_t Pixel(int32_t x, int32_t y) const { return sprite->pixels[y * 64 + x]; }
  ArtRom rom;
  SorvexMachineState viewer;
  std::unique_ptr<SorvexMachineSprite> sprite = std::make_unique<SorvexMachineSprite>();
};

TEST_F(MachineSprites, HeadingDifferenceAngleFrameAndMirror) {
  struct Case {
    uint16_t viewer, drawn;
    uint32_t frame;  // angle frame + 1 by the table
    bool mirrored;
  } cases[] = {{96 << 8, 0, 24 + 1, true},  // 96 is taken as -96
               {0, 97 << 8, 95 / 4 + 1, false},
               {0, 0, 1, false},
               {10 << 8, 0, 10 / 4 + 1, false},
               {0, 10 << 8, 10 / 4 + 1, true}};
  for (const Case& c : cases) {
    viewer.heading = c.viewer;
    SorvexMachineState drawn = MakeState(1, 1000, 2000, c.drawn);
    ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
    EXPECT_EQ(sprite->frame, c.frame) << c.viewer << " " << c.drawn;
    EXPECT_EQ(sprite->part_list, 0xA000u + 0x40 * ((c.mirrored ? 9 : 0) + 5)) << c.viewer;
    EXPECT_EQ(sprite->valid, 1);
  }
  EXPECT_EQ(sprite->x, 128);
  EXPECT_EQ(sprite->row, static_cast<int32_t>(kRow));
  EXPECT_EQ(sprite->size_step, 5u);  // 200 - 10 i <= 150 first at i = 5
  EXPECT_EQ(sprite->left, 96);
  EXPECT_EQ(sprite->top, static_cast<int32_t>(kRow) - 5 - 48);  // height 10 x 64 >> 7
}

TEST_F(MachineSprites, SizeStepAndPartSetByMasks) {
  rom.Set8(0x09ED00 + 639, 120);  // below every threshold
  SorvexMachineState drawn = MakeState(1, 1000, 2000, 0);
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
  EXPECT_EQ(sprite->size_step, 8u);
  // m = 1: mask bytes $00:E84E + 0 and $00:F330 + 0 both set: part set 2.
  rom.Set8(0x00E84E, 0x10);
  rom.Set8(0x00F330, 0x30);
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
  EXPECT_EQ(sprite->part_list, 0xA000u + 0x40 * (18 + 8));
}

TEST_F(MachineSprites, PartTilesPlacementMirrorAndPalettes) {
  SorvexMachineState drawn = MakeState(1, 1000, 2000, 0);  // slot 1, m = 1, part list 5
  rom.Set16(0x02FDCB + 1, 0x8000);  // tile base
  rom.Set8(0x02FEB3 + 0, 1);        // second-row byte: tiles 16+ move by 2 - 512
  Part(5, -8, 4, 0x12, 0x00, false);
  uint8_t t[64];
  ArtIdTile(0x33, 15, 7, t);
  rom.Tile(0x090000 | (0x8000 + 32 * 18 + 2 - 512), 4, t);
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
  EXPECT_EQ(Pixel(24 + 2, 52), Colour(1, 15));  // 0x33: bits 5 and 4 ... of row 0
  EXPECT_EQ(Pixel(24, 52), 0u);
  EXPECT_EQ(Pixel(24, 53), Colour(1, 7));
  Part(5, -8, 4, 0x12, 0x40, false);  // mirrored x
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
  EXPECT_EQ(Pixel(24 + 5, 52), Colour(1, 15));
  EXPECT_EQ(Pixel(24 + 7, 52), 0u);
  drawn.flash_on = 1;  // the palette event picks $0A:EF00
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
  EXPECT_EQ(Pixel(24, 53), ArtWide(ArtColour(0x580 + 16 + 7)));
  Part(5, 60, 4, 0x12, 0x00, true);  // a 16 x 16 part mostly outside the picture
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
  EXPECT_EQ(sprite->valid, 1);
}

TEST_F(MachineSprites, NullsOutOfViewAndMachine12) {
  SorvexMachineState drawn = MakeState(12, 1000, 2000, 0);
  memset(sprite.get(), 0xAB, sizeof *sprite);
  EXPECT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(sprite.get())[100], 0xAB);
  drawn.machine = 0;
  EXPECT_EQ(SorvexShipBuild(nullptr, &viewer, &drawn, rom.Reader()), 0);
  EXPECT_EQ(SorvexShipBuild(sprite.get(), nullptr, &drawn, rom.Reader()), 0);
  EXPECT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, SorvexRomReader{nullptr, nullptr, 0}), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(sprite.get())[100], 0xAB);
  rom.Set8(0x08EC30, 128);  // cos 0: the depth is the y difference
  drawn.y = 2100;
  EXPECT_EQ(SorvexShipBuild(sprite.get(), &viewer, &drawn, rom.Reader()), 1);
  EXPECT_EQ(sprite->valid, 0);
  for (uint32_t p : sprite->pixels) ASSERT_EQ(p, 0u);
  EXPECT_EQ(SorvexShipMenu(sprite.get(), 12, 0, rom.Reader()), 0);
  EXPECT_EQ(SorvexShipMenu(nullptr, 0, 0, rom.Reader()), 0);
}

TEST_F(MachineSprites, MenuMachineTurns) {
  struct Case {
    uint32_t counter, angle;
    bool mirrored;
  } cases[] = {{0, 8, false}, {48, 0, false}, {54, 1, true}, {126, 11, false}, {144, 8, false}, {66, 3, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(SorvexShipMenu(sprite.get(), 2, c.counter, rom.Reader()), 1);
    EXPECT_EQ(sprite->frame, c.angle) << c.counter;
    EXPECT_EQ(sprite->part_list, 0xA000u + (c.mirrored ? 0x40 * 9 : 0)) << c.counter;
    EXPECT_EQ(sprite->left, -32);
    EXPECT_EQ(sprite->top, -48);
  }
}

TEST_F(MachineSprites, DisplaySpeed) {
  struct Case {
    uint16_t speed;
    uint32_t shown;
  } cases[] = {{0, 0}, {512, 62}, {1024, 150}, {2048, 400}, {9000, 999}, {0xFFFF, 999}};
  for (const Case& c : cases) EXPECT_EQ(SorvexDisplaySpeed(c.speed), c.shown) << c.speed;
  for (uint32_t v = 0; v < 65536; v += 7) EXPECT_LE(SorvexDisplaySpeed(static_cast<uint16_t>(v)), 999u);
}

TEST(OwnMachineTiles, NameSpaceMapping) {
  struct Case {
    uint32_t tile, slot, address;
  } cases[] = {
      {14, 0, 0x08FC00},  {15, 0, 0x08FC20},  {30, 0, 0x08FE00},  {31, 1, 0x09FE20},  {46, 2, 0x0AFC40},
      {159, 3, 0x0BFF20}, {174, 0, 0x08F1C0}, {160, 1, 0x09F000}, {255, 3, 0x0BFBE0}, {256, 0, 0x08FD40},
      {261, 2, 0x0AFDE0}, {262, 0, 0},        {272, 1, 0x09FF40}, {277, 3, 0x0BFFE0}, {278, 0, 0},
      {12, 0, 0x09FC00},  {13, 2, 0x09FD20},  {28, 0, 0x09FE00},  {124, 2, 0x09FFC0}, {12, 1, 0},
      {13, 3, 0},         {140, 0, 0x0BFC00}, {141, 2, 0x0BFC20}, {156, 0, 0x0BFDFE}, {157, 2, 0x0BFE1E},
      {140, 1, 0},        {156, 3, 0},        {0, 0, 0},          {100, 0, 0},        {511, 0, 0},
      {14, 4, 0},         {512, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(SorvexShipTileAddress(c.tile, c.slot), c.address) << c.tile << " " << c.slot;
}

// The own machine's sprite table: shapes per pose from the $02:FC10.. tables.
class OwnMachine : public MachineSprites {
 protected:
  void SetUp() override {
    MachineSprites::SetUp();
    const int8_t xs[6] = {-8, 8, -8, 8, -8, 8}, ys[6] = {-16, -16, 0, 0, 16, 16};
    for (uint32_t k = 0; k < 6; k++) {
      rom.Set8(0x02FC28 + k, static_cast<uint8_t>(xs[k]));
      rom.Set8(0x02FC2E + k, static_cast<uint8_t>(ys[k]));
    }
    for (uint32_t slot = 0; slot < 4; slot++) rom.Set8(0x02FC1A + slot, 2);
    // Tiles 224, 226, 228 (the $DC00 rule) carry their number and a fill of their own.
    for (uint32_t slot = 0; slot < 4; slot++)
      for (uint32_t tile : {224u, 225u, 226u, 228u}) {
        uint8_t t[64];
        ArtIdTile(tile, 15, static_cast<uint8_t>(tile - 220), t);
        rom.Tile(((0x08 + slot) << 16) | (0xDC00 + 32 * tile), 4, t);
      }
  }
};

TEST_F(OwnMachine, Pose128SixBigPartsAndTheSlot2Extra) {
  rom.Set8(0x02FC70, 0xE0);  // entry 32: tile 224, attribute 0x30 | 2 slot + 8
  rom.Set8(0x02FC71, 0x0C);  // entry 33: tile 12, the even-slot bank $09 rule
  for (uint32_t machine : {0u, 2u}) {
    viewer = MakeState(static_cast<uint8_t>(machine), 1000, 2000, 0);
    viewer.pose = 128;
    const uint32_t slot = SorvexMachineSlot(machine);
    uint8_t t[64];
    ArtIdTile(0x5C, 15, 11, t);
    rom.Tile(0x09FC00 + (slot == 2 ? 0x100 : 0), 4, t);
    ArtIdTile(0x77, 15, 12, t);
    rom.Tile(((0x08 + slot) << 16) | (0xFD40 + 32 * 4), 4, t);  // tile 260 of the seventh part
    ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &viewer, rom.Reader()), 1);
    EXPECT_EQ(sprite->part_list, 0x10000u + 32);
    EXPECT_EQ(sprite->frame, 128u);
    EXPECT_EQ(sprite->size_step, 0u);
    EXPECT_EQ(sprite->top, static_cast<int32_t>(kRow) - 10 - 48);
    EXPECT_EQ(Pixel(24, 33), Colour(slot, 4)) << machine;  // part 0 at (-8, -16): tile 224 row 1
    EXPECT_EQ(Pixel(24 + 8, 33), Colour(slot, 5)) << machine;  // tile 225 to its right
    EXPECT_EQ(Pixel(40, 33), Colour(slot, 11)) << machine;  // part 1 at (8, -16): tile 12 from bank $09
    EXPECT_EQ(Pixel(40, 11), slot == 2 ? Colour(slot, 12) : 0u) << machine;  // the extra part at (8, -38)
  }
}

TEST_F(OwnMachine, Pose0GroupWithLiftAndPose3Runs) {
  // Pose 0: group 0 (entries 0, 1) takes codes from group g = 0 of the code tables.
  rom.Set8(0x02FC34, 2);
  rom.Set8(0x02FC3C, 0x10);
  rom.Set16(0x02FC44, 0);
  rom.Set8(0x02FC80, 0xE0);
  rom.Set8(0x00F610, 3);
  viewer.pose = 0;
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &viewer, rom.Reader()), 1);
  EXPECT_EQ(sprite->part_list, 0x10000u);
  EXPECT_EQ(Pixel(24, 48 - 16 + 3 + 1), Colour(0, 4));
  viewer.pose = 9;  // group 2 (entry 16), no lift: nothing was coded there
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &viewer, rom.Reader()), 1);
  EXPECT_EQ(sprite->part_list, 0x10000u + 16);
  // Pose 3: run 1 from entry 58 (numbers from 1), run 2 from entry 84 over run 0 (entry 91).
  rom.Set8(0x02FC10, 2);
  rom.Set8(0x02FC14, 1);
  rom.Set8(0x02FC12, 1);
  rom.Set8(0x02FC1E, 4);
  rom.Set8(0x02FC36, 4);
  rom.Set8(0x02FC3E, 0x20);
  rom.Set16(0x02FC46, 56);
  rom.Set8(0x02FC38, 8);
  rom.Set8(0x02FC40, 0x30);
  rom.Set16(0x02FC48, 84);
  rom.Set8(0x02FC92, 0xE4);  // entry 58
  rom.Set8(0x02FCA0, 0xE0);  // entry 84
  rom.Set8(0x02FCA7, 0xE2);  // entry 91
  rom.Set8(0x00ECB9, static_cast<uint8_t>(-8));
  rom.Set8(0x00ECBA, 8);
  viewer.pose = 3;
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &viewer, rom.Reader()), 1);
  EXPECT_EQ(sprite->part_list, 0x10000u + 58);
  EXPECT_EQ(Pixel(24, 49), Colour(0, 4));   // part 0: entry 84's tile 224 (run 2 wins)
  EXPECT_EQ(Pixel(40, 49), Colour(0, 8));   // part 1: entry 58's tile 228
  // A lean with bit 7 set draws the projected picture instead.
  viewer.sprite_attribute = 0x80;
  ASSERT_EQ(SorvexShipBuild(sprite.get(), &viewer, &viewer, rom.Reader()), 1);
  EXPECT_LT(sprite->part_list, 0x10000u);
  EXPECT_EQ(sprite->top, static_cast<int32_t>(kRow) - 10 - 48);  // the own height unscaled
}

TEST_F(MachineSprites, TrafficGraphicsFromWorkRam) {
  std::vector<uint8_t> wram(kSorvexWramSize, 0);
  SorvexTrafficMachine traffic{};
  traffic.state = MakeState(0, 1000, 2000, 0);
  traffic.present = 1;
  rom.Set16(0x02FE3F + 1, 0x0100);  // m = 1: tiles at work RAM $6100
  Part(27 + 5, 0, 0, 0x00, 0x00, false);
  wram[0x6100] = 0x80;  // row 0, pixel 0: index 1
  for (uint32_t i = 0; i < 16; i++) {
    wram[0x7F00 + 2 * (16 * 3 + i)] = static_cast<uint8_t>(ArtColour(0x800 + i));
    wram[0x7F01 + 2 * (16 * 3 + i)] = static_cast<uint8_t>(ArtColour(0x800 + i) >> 8);
    wram[0x7F00 + 2 * (16 * 2 + i)] = static_cast<uint8_t>(ArtColour(0x900 + i));
    wram[0x7F01 + 2 * (16 * 2 + i)] = static_cast<uint8_t>(ArtColour(0x900 + i) >> 8);
  }
  for (const bool lit : {true, false}) {
    ASSERT_EQ(SorvexShipBumper(sprite.get(), &viewer, &traffic, wram.data(), rom.Reader(), lit), 1);
    EXPECT_EQ(sprite->valid, 1);
    EXPECT_EQ(Pixel(32, 48), ArtWide(ArtColour((lit ? 0x800 : 0x900) + 1)));
  }
  // Graphics outside work RAM 8,192-32,750 stop the picture.
  for (const uint16_t base : {uint16_t{0x1FF0}, uint16_t{0xC000}}) {
    rom.Set16(0x02FE3F + 1, base);
    ASSERT_EQ(SorvexShipBumper(sprite.get(), &viewer, &traffic, wram.data(), rom.Reader(), true), 1);
    EXPECT_EQ(sprite->valid, 0) << base;
    EXPECT_EQ(Pixel(32, 48), 0u);
  }
  traffic.present = 0;
  EXPECT_EQ(SorvexShipBumper(sprite.get(), &viewer, &traffic, wram.data(), rom.Reader(), true), 1);
  EXPECT_EQ(sprite->valid, 0);
  memset(sprite.get(), 0xAB, sizeof *sprite);
  EXPECT_EQ(SorvexShipBumper(sprite.get(), &viewer, &traffic, nullptr, rom.Reader(), true), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(sprite.get())[7], 0xAB);
}

}  // namespace
