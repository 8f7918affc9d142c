// Rewind on a wired console: settings, recording every N frames, the
// filmstrip's open rule and stepping, commit, and the overlay tiles.
#include "framework/snes_rewind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nethost/snes_netplay_menu.h"
#include "tests/runtime/snapshot_fixture.h"

namespace {

// Runs rewind through its public calls: configure from the environment, feed frames, open the
// filmstrip, step, then commit or close. Rewind keeps its state in process-wide storage, so the
// fixture shuts it down and clears its environment variables both before and after each test.
// Record marks work RAM with the number of the coming snapshot, which lets a test tell from one
// byte which snapshot a commit restored.
struct RewindTest : ConsoleTest {
  void SetUp() override {
    ConsoleTest::SetUp();
    for (const char* v : {"SNESHALCYN_REWIND", "SNESHALCYN_REWIND_DEPTH", "SNESHALCYN_REWIND_INTERVAL"}) unsetenv(v);
    snes_rewind_shutdown();
  }
  void TearDown() override {
    snes_rewind_shutdown();
    for (const char* v : {"SNESHALCYN_REWIND", "SNESHALCYN_REWIND_DEPTH", "SNESHALCYN_REWIND_INTERVAL"}) unsetenv(v);
    // The online test registers a session that is a local variable, so the pointer must be dropped
    // before another test runs.
    snes_netplay_set_test_session(nullptr);
    ConsoleTest::TearDown();
  }
  // Returns what configuring printed to standard error, so a test can compare the settings line
  // and any refusals.
  std::string Configure() {
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    return testing::internal::GetCapturedStderr();
  }
  // Records n snapshots, stamping work RAM with the snapshot number first.
  void Record(int n) {
    // One snapshot is taken per interval, so each round feeds that many frames. The mark is the
    // current count plus one: after a commit has shortened the history, numbering goes on from the
    // loaded snapshot.
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; i++) {
      g_ram[0x100] = static_cast<uint8_t>(snes_rewind_count() + 1);
      for (int f = 0; f < snes_rewind_interval(); f++) snes_rewind_note_frame();
    }
    testing::internal::GetCapturedStderr();
  }
};

TEST_F(RewindTest, DefaultsAndTheEnvironmentLimits) {
  // 60 snapshots of 6 frames are 360 frames, or 6 seconds at 60 frames a second.
  EXPECT_EQ(Configure(), "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n");
  const struct {
    const char* depth;
    const char* interval;
    int want_depth, want_interval;
  } cases[] = {{"2", "0", 4, 1}, {"1000", "90", 240, 60}, {"", "", 60, 6}};
  for (const auto& c : cases) {
    snes_rewind_shutdown();
    setenv("SNESHALCYN_REWIND_DEPTH", c.depth, 1);
    setenv("SNESHALCYN_REWIND_INTERVAL", c.interval, 1);
    Configure();
    EXPECT_EQ(snes_rewind_depth(), c.want_depth) << c.depth;
    EXPECT_EQ(snes_rewind_interval(), c.want_interval) << c.interval;
  }
  // Text that is not a decimal number is refused with a line, not clamped.
  snes_rewind_shutdown();
  setenv("SNESHALCYN_REWIND_DEPTH", "abc", 1);
  setenv("SNESHALCYN_REWIND_INTERVAL", "12x", 1);
  EXPECT_EQ(Configure(),
            "[snes_rewind] SNESHALCYN_REWIND_DEPTH=\"abc\" is not a decimal number; ignored\n"
            "[snes_rewind] SNESHALCYN_REWIND_INTERVAL=\"12x\" is not a decimal number; ignored\n"
            "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n");
  unsetenv("SNESHALCYN_REWIND_DEPTH");
  unsetenv("SNESHALCYN_REWIND_INTERVAL");
  const struct {
    const char* value;
    // "01" turns rewind off just as "0" does, while "yes" turns it on although it is not a number.
    int enabled;
  } sw[] = {{"0", 0}, {"01", 0}, {"1", 1}, {"yes", 1}};
  for (const auto& c : sw) {
    snes_rewind_shutdown();
    setenv("SNESHALCYN_REWIND", c.value, 1);
    Configure();
    EXPECT_EQ(snes_rewind_enabled(), c.enabled) << c.value;
  }
}

TEST_F(RewindTest, OpensOnlyWithTwoSnapshotsAndCommitRestoresTheChosenOne) {
  Configure();
  Record(1);
  EXPECT_EQ(snes_rewind_open(), 0) << "one snapshot is not enough";
  Record(9);
  ASSERT_EQ(snes_rewind_count(), 10);
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(+1);
  EXPECT_EQ(snes_rewind_selected_seconds(), 0.0f) << "forward from the newest stays";
  for (int i = 0; i < 5; i++) snes_rewind_step(-1);
  // Five steps of 6 frames are 30 frames, half a second.
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 0.5f);
  // Overwrites the mark, so the 5 expected below can only come from the restored snapshot.
  g_ram[0x100] = 0xEE;
  snes_rewind_commit();
  EXPECT_EQ(snes_rewind_is_open(), 0);
  EXPECT_EQ(g_ram[0x100], 5) << "the snapshot five back from the tenth";
  EXPECT_EQ(snes_rewind_count(), 5) << "five fewer";
  Record(1);
  EXPECT_EQ(snes_rewind_count(), 6) << "the next lands after the loaded one";
}

// A game block that grows past the slot's room: that capture is dropped.
size_t g_extra_bytes = 0;
// Saves g_extra_bytes bytes of filler, or nothing at 0, so a test can change the size of the saved
// state between captures.
void grow_extra(SaveLoadHandler* h) {
  static std::vector<uint8_t> extra;
  extra.assign(g_extra_bytes, 0x5A);
  if (!extra.empty()) saveload_bytes(h, extra.data(), extra.size());
}

TEST_F(RewindTest, ASnapshotThatDoesNotFitLeavesTheHeadWhereItWas) {
  RtlGameInfo game{};
  game.save_extra = grow_extra;
  g_rtl_game_info = &game;
  // Zero while rewind is configured and first records, so the slots are sized without the extra
  // block.
  g_extra_bytes = 0;
  Configure();
  Record(2);
  ASSERT_EQ(snes_rewind_count(), 2);
  g_extra_bytes = 4u << 20;  // far past the slot's eighth of slack
  // The count stays at 2, so each of these dropped captures is marked 3. The good one that follows
  // is marked 3 as well, and the one before it must be 2.
  Record(3);
  EXPECT_EQ(snes_rewind_count(), 2) << "nothing that did not fit was counted";
  g_extra_bytes = 0;
  Record(1);
  ASSERT_EQ(snes_rewind_count(), 3);
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(-1);
  g_ram[0x100] = 0xEE;
  snes_rewind_commit();
  EXPECT_EQ(g_ram[0x100], 2) << "one back from the newest is the second capture, not a dropped one";
  // The game info is a local object, so the global must let go of it before the test returns.
  g_rtl_game_info = nullptr;
}

TEST_F(RewindTest, SteppingStaysInsideTheRecordedRange) {
  Configure();
  Record(3);
  ASSERT_EQ(snes_rewind_open(), 1);
  // From the newest of three snapshots only two steps back exist; the other eight must change
  // nothing.
  for (int i = 0; i < 10; i++) snes_rewind_step(-1);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 2 * 6 / 60.0f) << "the oldest";
  snes_rewind_close();
  EXPECT_EQ(snes_rewind_selected_seconds(), 0.0f);
}

TEST_F(RewindTest, NothingIsRecordedWhileOpenOrOnline) {
  Configure();
  Record(2);
  ASSERT_EQ(snes_rewind_open(), 1);
  Record(3);
  EXPECT_EQ(snes_rewind_count(), 2);
  snes_rewind_close();
  SnesNetplayTestSession online{};
  snes_netplay_set_test_session(&online);
  // Two snapshots are already there, enough to open offline, so the refusal below comes from the
  // session alone.
  Record(3);
  EXPECT_EQ(snes_rewind_count(), 2);
  EXPECT_EQ(snes_rewind_open(), 0);
}

TEST_F(RewindTest, OverlayShowsTheTimeBackAndOneTilePerSnapshot) {
  Configure();
  std::vector<uint32_t> frame(256 * 224, 0xFF336699);
  // The picture has to be known before recording, since the tiles show what was on screen when
  // each snapshot was taken.
  snes_rewind_note_framebuffer(frame.data(), 256, 224);
  Record(3);
  ASSERT_EQ(snes_rewind_open(), 1);
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_rewind_overlay_image(&px, &w, &h), 1);
  // The pixel reads below use 512 as the row length, so a different width must stop the test here.
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 176);
  // Three snapshots fill the three right-hand tiles (3, 4, 5); tiles 0-2 stay empty.
  auto tile_pixel = [&](int t) { return px[70 * 512 + 11 + 78 * t + 30]; };
  // Tiles are 78 pixels apart from column 11, and the probe sits 30 pixels into a tile. An empty
  // one shows only the background colour.
  EXPECT_EQ(tile_pixel(2), 0xE0101014u);
  EXPECT_EQ(tile_pixel(3), 0xFF336699u);
  EXPECT_EQ(tile_pixel(5), 0xFF336699u);
  EXPECT_EQ(px[41 * 512 + 11 + 78 * 5], 0xFFFFFFFFu) << "the selected (newest) tile's frame";
  snes_rewind_close();
  EXPECT_EQ(snes_rewind_overlay_image(&px, &w, &h), 0);
}

}  // namespace
