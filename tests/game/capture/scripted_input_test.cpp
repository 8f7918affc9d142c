// Scripted input timeline: accepted and refused script texts, lookups.
#include "game/capture/scripted_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The module is process-wide: every test configures it and clears it after.
class Replay : public ::testing::Test {
 protected:
  // Null for both texts drops the input script and the view script.
  void TearDown() override { SorvexReplayConfigure(nullptr, nullptr); }
};

// spans(3) gives "0:1,1:1,2:1". Each entry is valid by itself, so only their number can get the
// text refused: 128 pass and 129 do not.
std::string spans(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(i) + ":1";
  return s;
}

// views(2) gives "0:Fit,1:Fit"; the frames increase, as a view script demands.
std::string views(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(i) + ":Fit";
  return s;
}

// Each player has 12 mask bits, so 0x1000 is refused for one player and accepted for two, whose
// limit is 0xFFFFFF. Numbers follow C's prefixes: 0x is hexadecimal and a leading 0 is octal.
// Spaces, signs, empty entries and trailing commas are refused.
TEST_F(Replay, InputScriptTexts) {
  const struct {
    std::string text;
    int players;
    bool ok;
  } cases[] = {
      {"120-180:0x8,300:0x100", 1, true},
      {"0:0x8", 1, true},
      {"0-0:0x8", 1, true},
      {"010:07", 1, true},  // octal
      {"10-5:1", 1, false},
      {"0:0x1000", 1, false},
      {"0:0x1000", 2, true},
      {"0:4095", 1, true},
      {"0:0xFFFFFF", 2, true},
      {"0:0x1000000", 2, false},
      {"0:1,", 1, false},
      {"0:1,,2:1", 1, false},
      {"0:1,x", 1, false},
      {"0", 1, false},
      {"0-:1", 1, false},
      {"-1:1", 1, false},
      {" 0:1", 1, false},
      {"0:1 ", 1, false},
      {"0:08", 1, false},     // 8 is no octal digit
      {"0:0x", 1, false},
      {"4294967296:1", 1, false},  // does not fit 32 bits
      {spans(128), 1, true},
      {spans(129), 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SorvexReplayConfigurePlayers(c.text.c_str(), nullptr, c.players), c.ok) << c.text << " " << c.players;
  // One and two players are accepted above; the counts on either side of them are refused whatever
  // the text.
  EXPECT_FALSE(SorvexReplayConfigurePlayers("0:1", nullptr, 0));
  EXPECT_FALSE(SorvexReplayConfigurePlayers("0:1", nullptr, 3));
}

// The first colon ends the frame number and the rest is the view, which may hold a colon itself:
// "600:16:9@1280x720" is frame 600, aspect 16:9 and a window of 1280 by 720. Each side of a size
// runs from 1 to 16384.
TEST_F(Replay, ViewScriptTexts) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"600:16:9@1280x720", true},
      {"0:4:3,10:21:9,20:32:9,30:Fit", true},
      {"5:Fit@1x16384", true},
      {"5:Fit@0x100", false},
      {"5:Fit@100x16385", false},
      {"5:Fit@100x", false},
      {"5:Fit@100x100x", false},
      {"5:fit", false},
      {"5:16x9", false},
      {"5:", false},
      {"5Fit", false},
      {"100:Fit,100:4:3", false},  // frames must increase
      {"100:Fit,99:4:3", false},
      {"1:Fit,", false},
      {"1:Fit@00000001000x000000000000720", true},    // 31 characters after the colon (octal)
      {"1:Fit@000000001000x000000000000720", false},  // 32
      {views(128), true},
      {views(129), false},
  };
  for (const auto& c : cases) EXPECT_EQ(SorvexReplayConfigure(nullptr, c.text.c_str()), c.ok) << c.text;
}

TEST_F(Replay, LookupsByFrame) {
  // The spans include both ends and may overlap, in which case their masks are joined: frames 5 to
  // 10 give 1 | 2 = 3, and frame 11 is back to 2.
  ASSERT_TRUE(SorvexReplayConfigurePlayers("0-10:1,5-15:2,300:0x100", "0:4:3,600:16:9@1280x720,700:Fit", 1));
  EXPECT_TRUE(SorvexReplayHasInput());
  const struct {
    uint32_t frame, mask;
  } masks[] = {{0, 1}, {4, 1}, {5, 3}, {10, 3}, {11, 2}, {15, 2}, {16, 0}, {300, 0x100}, {301, 0}};
  for (const auto& c : masks) EXPECT_EQ(SorvexReplayInput(c.frame), c.mask) << c.frame;

  SorvexVideoSettings v;
  SorvexVideoDefaults(&v);
  EXPECT_TRUE(SorvexReplayViewport(0, &v));
  EXPECT_EQ(v.Aspect, 0);
  EXPECT_EQ(v.EnhancedRenderer, 0);  // 4:3 turns the enhanced renderer off
  // A view is reported at its exact frame only, not for the frames it stays in force; a caller
  // that skips frame 600 would miss the change.
  EXPECT_FALSE(SorvexReplayViewport(599, &v));
  EXPECT_TRUE(SorvexReplayViewport(600, &v));
  EXPECT_EQ(v.Aspect, 1);
  EXPECT_EQ(v.EnhancedRenderer, 1);
  int w = 0, h = 0;
  EXPECT_TRUE(SorvexReplayWindow(600, &w, &h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_FALSE(SorvexReplayWindow(700, &w, &h));  // no size given
  EXPECT_FALSE(SorvexReplayWindow(0, &w, &h));
  // The two refused lookups left the output as it was.
  EXPECT_EQ(w, 1280);

  // A new configuration without an input script ends the input and keeps views.
  ASSERT_TRUE(SorvexReplayConfigurePlayers(nullptr, "700:Fit", 2));
  EXPECT_FALSE(SorvexReplayHasInput());
  // Frame 0 was covered by the earlier span 0-10, so a mask left over would show here.
  EXPECT_EQ(SorvexReplayInput(0), 0u);
  EXPECT_TRUE(SorvexReplayViewport(700, &v));
  // Empty texts count as no script, just like null, and the view at 700 is gone as well.
  ASSERT_TRUE(SorvexReplayConfigure("", ""));
  EXPECT_FALSE(SorvexReplayHasInput());
  EXPECT_FALSE(SorvexReplayViewport(700, &v));
}

}  // namespace
