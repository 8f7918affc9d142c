// Screen colour table: names and kinds, the tables of the three screen kinds
// with their dark-grey black, alpha pass-through and the plain copy while off.
// The table and its active flag are process-wide: each test switches it off again.
#include "snes/color_lut.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct ColorLut : ::testing::Test {
  void TearDown() override { snes_color_lut_setup_kind(kScreenRaw); }
  static uint32_t map1(uint32_t px) {
    uint32_t out = 0;
    snes_color_lut_map(&px, &out, 1);
    return out;
  }
};

TEST_F(ColorLut, NamesAreExactLowerCase) {
  struct Case {
    const char* name;
    bool ok;
    int kind;
  } cases[] = {{"raw", true, 0},  {"crt", true, 1},   {"composite", true, 2}, {"trinitron", true, 3},
               {"CRT", false, 0}, {"crt ", false, 0}, {"", false, 0},         {"pvm", false, 0}};
  for (const Case& c : cases) {
    int kind = -7;
    EXPECT_EQ(snes_color_lut_kind_from_name(c.name, &kind), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
  int kind = 0;
  EXPECT_FALSE(snes_color_lut_kind_from_name(nullptr, &kind));
  EXPECT_FALSE(snes_color_lut_kind_from_name("crt", nullptr));
  EXPECT_STREQ(snes_color_lut_kind_name(1), "CRT");
  EXPECT_STREQ(snes_color_lut_kind_name(3), "Trinitron");
  EXPECT_STREQ(snes_color_lut_kind_name(4), "Raw");
  EXPECT_STREQ(snes_color_lut_kind_name(-1), "Raw");
}

TEST_F(ColorLut, KindsBuildTheirTableAndBlackIsLiftedToGrey) {
  struct Case {
    int kind;
    uint8_t black;
  } cases[] = {{kScreenCrt, 13}, {kScreenComposite, 29}, {kScreenTrinitron, 7}};
  for (const Case& c : cases) {
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    EXPECT_EQ(snes_color_lut_active(), 1);
    const uint32_t g = c.black;
    EXPECT_EQ(map1(0x00000000), (g << 16) | (g << 8) | g) << c.kind;
    // Full white stays below 255 by the gain, and each channel of a primary leaks into the others less than itself.
    const uint32_t white = map1(0x00FFFFFF);
    EXPECT_LT(white & 0xFF, 255u) << c.kind;
    const uint32_t red = map1(0x00F80000);
    EXPECT_GT((red >> 16) & 0xFF, (red >> 8) & 0xFF) << c.kind;
  }
}

TEST_F(ColorLut, OnlyTheTopFiveBitsOfEachChannelCountAndAlphaPassesThrough) {
  ASSERT_EQ(snes_color_lut_setup_kind(kScreenCrt), 1);
  EXPECT_EQ(map1(0x12345678) & 0x00FFFFFF, map1(0x00305078 | 0x00070707) & 0x00FFFFFF);
  EXPECT_EQ(map1(0xAB000000) >> 24, 0xABu);
  EXPECT_EQ(map1(0x01FFFFFF) >> 24, 0x01u);
  std::vector<uint32_t> px = {0x80102030, 0x00FFFFFF};
  snes_color_lut_map(px.data(), px.data(), px.size());  // in place
  EXPECT_EQ(px[0] >> 24, 0x80u);
  EXPECT_NE(px[1], 0x00FFFFFFu);
}

TEST_F(ColorLut, RawAndBadKindsSwitchTheTableOffAndCopyUnchanged) {
  ASSERT_EQ(snes_color_lut_setup_kind(kScreenTrinitron), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
  EXPECT_EQ(snes_color_lut_active(), 0);
  ASSERT_EQ(snes_color_lut_setup_kind(kScreenCrt), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(kScreenRaw), 0);
  EXPECT_EQ(snes_color_lut_active(), 0);
  std::vector<uint32_t> src = {0x11223344, 0x55667788}, dst(2, 0);
  snes_color_lut_map(src.data(), dst.data(), 2);
  EXPECT_EQ(dst, src);
  snes_color_lut_map(src.data(), src.data(), 2);  // in place while off: unchanged
  EXPECT_EQ(src[1], 0x55667788u);
}

// SNESHALCYN_SCREEN is read once per process: each value runs as its own process.
TEST(ScreenEnv, SetupTakesTheScreenNamedByTheEnvironment) {
  const char* v = getenv("SNESHALCYN_SCREEN");
  int kind = 0;
  const bool named = v && snes_color_lut_kind_from_name(v, &kind) && kind != kScreenRaw;
  EXPECT_EQ(snes_color_lut_setup(), named ? 1 : 0);
  EXPECT_EQ(snes_color_lut_active(), named ? 1 : 0);
  if (named) {
    uint32_t px = 0, out = 0;
    snes_color_lut_map(&px, &out, 1);
    const uint32_t black[4] = {0, 13, 29, 7};
    EXPECT_EQ(out & 0xFF, black[kind]);
  }
  setenv("SNESHALCYN_SCREEN", named ? "raw" : "crt", 1);  // a later change is not seen
  EXPECT_EQ(snes_color_lut_setup(), named ? 1 : 0);
  if (v)
    setenv("SNESHALCYN_SCREEN", v, 1);
  else
    unsetenv("SNESHALCYN_SCREEN");
  snes_color_lut_setup_kind(kScreenRaw);
}

}  // namespace
