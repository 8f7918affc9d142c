// Screen colour table: names and kinds, the tables of the three screen kinds
// with their dark-grey black, alpha pass-through and the plain copy while off.
// The table and its active flag are process-wide: each test switches it off again.
#include "snes/color_lut.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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

// SNESHALCYN_SCREEN is read on each set-up: a later value is seen, and "raw" or
// an unknown name leaves an active table as it was.
TEST_F(ColorLut, SetupTakesTheScreenNamedByTheEnvironmentEachCall) {
  const char* saved = getenv("SNESHALCYN_SCREEN");
  const std::string old = saved ? saved : "";
  struct Case {
    const char* value;  // nullptr: unset
    int result;
    int active;
    uint32_t black;  // channel of colour 0 while active
  } cases[] = {{"crt", 1, 1, 13},   {"composite", 1, 1, 29}, {"raw", 0, 1, 29}, {"CRT", 0, 1, 29},
               {"trinitron", 1, 1, 7}, {"", 0, 1, 7},         {nullptr, 0, 1, 7}};
  snes_color_lut_setup_kind(kScreenRaw);
  for (const Case& c : cases) {
    if (c.value)
      setenv("SNESHALCYN_SCREEN", c.value, 1);
    else
      unsetenv("SNESHALCYN_SCREEN");
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(snes_color_lut_setup(), c.result);
    EXPECT_EQ(snes_color_lut_active(), c.active);
    EXPECT_EQ(map1(0) & 0xFF, c.black);
  }
  if (saved)
    setenv("SNESHALCYN_SCREEN", old.c_str(), 1);
  else
    unsetenv("SNESHALCYN_SCREEN");
}

}  // namespace
