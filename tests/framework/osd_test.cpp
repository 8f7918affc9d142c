// On-screen display: message timing on the driven clock, image sizes, the
// frame-rate ring and the volume bar.
#include "framework/snes_osd.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"

namespace {

// The display's state is process-wide and its deadlines come from the clock, so the fake clock
// starts before the first reset and ends after the last one.
struct OsdTest : ::testing::Test {
  void SetUp() override {
    platform_clock_fake_begin(1'000'000'000ull);
    snes_osd_reset_for_test();
  }
  void TearDown() override {
    snes_osd_reset_for_test();
    platform_clock_fake_end();
  }
  static void Advance(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
  static std::pair<int, int> Size() {
    // The -1 values would show up in a comparison if the call left the sizes unset.
    int w = -1, h = -1;
    snes_osd_image(nullptr, &w, &h);
    return {w, h};
  }
};

TEST_F(OsdTest, MessagesLastTheirTimeAndDefaultToTwoSeconds) {
  const struct {
    int duration;
    uint64_t lasts;
  } cases[] = {{0, 2000}, {-5, 2000}, {5000, 5000}};
  for (const auto& c : cases) {
    snes_osd_push("Hello", c.duration);
    // One millisecond before its time is up the message still shows; at exactly that time it is
    // gone.
    Advance(c.lasts - 1);
    EXPECT_EQ(snes_osd_image(nullptr, nullptr, nullptr), 1) << c.duration;
    Advance(1);
    EXPECT_EQ(snes_osd_image(nullptr, nullptr, nullptr), 0) << c.duration;
    EXPECT_EQ(snes_osd_needs_present(), 1) << "the area must be cleared once";
    snes_osd_present_done();
    EXPECT_EQ(snes_osd_needs_present(), 0);
  }
  // Empty and null texts must not start a message.
  snes_osd_push("", 0);
  snes_osd_push(nullptr, 0);
  EXPECT_EQ(snes_osd_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(OsdTest, ImageIsSixteenPixelsACharacterAndTwoLinesWithTheStatus) {
  snes_osd_push(std::string(70, 'x').c_str(), 0);
  // 70 characters are cut to 63, giving 16 * 63 + 8 = 1016 pixels.
  EXPECT_EQ(Size(), std::make_pair(16 * 63 + 8, 24));
  // Slots count from 0 but are shown from 1.
  snes_osd_push_slot_saved(0);
  EXPECT_EQ(Size(), std::make_pair(16 * 12 + 8, 24)) << "Slot 1 saved";
  snes_osd_set_fps_visible(1);
  // The second line adds 18 pixels to the 24.
  EXPECT_EQ(Size().second, 42);
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  snes_osd_image(&px, &w, &h);
  EXPECT_EQ(px[0], 0xFF202020u);
  Advance(2000);
  EXPECT_EQ(Size(), std::make_pair(16 * 5 + 8, 24)) << "the status line alone: 0 FPS";
}

TEST_F(OsdTest, FrameRateIsTheMeanOfTheSamplesSoFar) {
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  snes_osd_note_frame();  // first call only remembers the counter
  for (int i = 0; i < 30; i++) {
    // The division drops a fraction of a nanosecond, so the rate is compared with a tolerance.
    // Thirty intervals need the extra call above.
    platform_clock_fake_advance_ns(1'000'000'000ull / 60);
    snes_osd_note_frame();
  }
  EXPECT_NEAR(snes_osd_fps(), 60.0f, 0.01f);
  EXPECT_EQ(snes_osd_toggle_fps(), 1);
  EXPECT_EQ(snes_osd_fps_visible(), 1);
  EXPECT_EQ(snes_osd_set_turbo(1), 1);
  EXPECT_EQ(snes_osd_set_turbo(1), 1) << "unchanged: the flag";
}

TEST_F(OsdTest, VolumeBarIsClampedAndExpires) {
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  snes_osd_note_volume(150);
  ASSERT_EQ(snes_osd_volume_image(&px, &w, &h), 1);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 160);
  // Pixels are stored by rows of 60, so this is column 30 of row 4, near the top of the bar.
  EXPECT_EQ(px[4 * 60 + 30], 0xFFFFFFFFu) << "full at 100";
  snes_osd_note_volume(0);
  snes_osd_volume_image(&px, &w, &h);
  EXPECT_EQ(px[130 * 60 + 30], 0xFF505050u) << "empty track at 0";
  EXPECT_EQ(px[0], 0xC0202020u);
  // The bar's time runs from the latest volume note.
  Advance(1500);
  EXPECT_EQ(snes_osd_volume_image(&px, &w, &h), 0);
  EXPECT_EQ(snes_osd_needs_present(), 1);
}

}  // namespace
