// Run-ahead on a booted test cartridge: speculative frames leave the machine
// as a plain run leaves it, the flag byte marks all but the last, and the
// frame count and its switches behave as documented.
#include "framework/snes_runahead.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nethost/snes_netplay_menu.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_snapshot.h"
#include "tests/runtime/process_state.h"
#include "tests/runtime/test_game.h"

namespace {

std::vector<int> g_flags;      // the flag byte seen by each frame
std::vector<int> g_captures;   // what the capture callback was told
// Null in these tests, so SetUp leaves the game without a rollback bound; the last test puts its
// own function into info.
uint64_t (*g_bound)() = nullptr;

// Notes the flag before the frame runs, so g_flags gets one entry per frame, real or speculative,
// in the order they ran.
void flagged_run_frame() {
  g_flags.push_back(g_snes->resimulating);
  test_game_run_frame();
  // A speculative frame's sound, as a game that talks to its sound program
  // mid-frame makes: 64 samples more on the producer's side.
  if (RtlSpeculativeFrame()) RtlAudioRewindProducer(RtlAudioProducerCursor() + 64);
}

struct RunaheadTest : ::testing::Test {
  RtlGameInfo info = g_test_game_info;
  std::vector<uint8_t> rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/sched_frames.sfc");
  void SetUp() override {
    runtime_reset_process_state();
    test_game_reset_state();
    snes_runahead_reset_for_test();
    g_flags.clear();
    g_captures.clear();
    info.run_frame = flagged_run_frame;
    info.rollback_bound = g_bound;
  }
  void TearDown() override {
    snes_runahead_reset_for_test();
    // A test hands over the address of a local session, so the pointer must not outlive that test.
    snes_netplay_set_test_session(nullptr);
    test_game_shutdown();
    runtime_reset_process_state();
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("SNESHALCYN_RUNAHEAD");
  }
  void Boot() {
    // A test may boot twice to compare two runs from the same start, so the former machine is
    // freed first.
    if (g_snes) snes_free(g_snes);
    runtime_reset_process_state();
    test_game_reset_state();
    ASSERT_EQ(rom.size(), 524288u);
    RtlRegisterGame(&info);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }
  static std::vector<uint8_t> State() {
    // The call with a null buffer returns the size needed; the second fills the buffer, and its
    // return value trims it.
    std::vector<uint8_t> b(RtlSaveSnapshotToMemory(nullptr, 0));
    b.resize(RtlSaveSnapshotToMemory(b.data(), b.size()));
    return b;
  }
  static void Capture(void*, int on) { g_captures.push_back(on); }
};

TEST_F(RunaheadTest, SpeculativeFramesLeaveTheMachineAsAPlainFrameDoes) {
  Boot();
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  const std::vector<uint8_t> plain = State();
  const int32_t plain_frames = snes_frame_counter;
  const uint32_t plain_cursor = RtlAudioProducerCursor();

  Boot();
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  // If frames made no audio, the cursor comparison at the end would hold without proving anything.
  ASSERT_NE(RtlAudioProducerCursor(), plain_cursor) << "a frame produces audio";
  // Drops the entries of the three plain frames, so that g_flags holds the run-ahead call alone.
  g_flags.clear();
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(2);
  snes_runahead_set_capture(Capture, nullptr);
  // Three plain frames and this call's real one equal the four of the first run. Its two
  // speculative frames push the cursor 64 samples each, so at least 128 must be taken back.
  ASSERT_EQ(snes_runahead_run_frame(0), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_flags, (std::vector<int>{0, 1, 0})) << "the real frame, then 1 on all but the last";
  EXPECT_EQ(g_captures, (std::vector<int>{0, 1}));
  EXPECT_EQ(snes_frame_counter, plain_frames);
  EXPECT_EQ(State(), plain);
  EXPECT_EQ(RtlAudioProducerCursor(), plain_cursor) << "the speculative frames' audio is taken back";
}

TEST_F(RunaheadTest, CountIsClampedAndAnnouncedOnlyWhenItChanges) {
  testing::internal::CaptureStderr();
  // 7 is cut to 4 and printed. Setting 4 again changes nothing and prints nothing, and -1 becomes
  // 0, which prints the "(off)" line.
  setenv("SNESHALCYN_RUNAHEAD", "7", 1);
  snes_runahead_configure();
  snes_runahead_set_frames(4);
  setenv("SNESHALCYN_RUNAHEAD", "-1", 1);
  snes_runahead_configure();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[runahead] 4 frame(s)\n[runahead] 0 frame(s) (off)\n");
  EXPECT_EQ(snes_runahead_frames(), 0);
}

TEST_F(RunaheadTest, OffWithoutCaptureOnlineOrAfter120UnrewindableFrames) {
  Boot();
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(1);
  EXPECT_TRUE(snes_runahead_active());
  // This refusal also sets the count to 0, so it has to be set again below.
  EXPECT_EQ(snes_runahead_run_frame(0), 0) << "no capture callback";
  EXPECT_EQ(snes_runahead_frames(), 0);
  snes_runahead_set_frames(1);
  snes_runahead_set_capture(Capture, nullptr);
  SnesNetplayTestSession online{};
  snes_netplay_set_test_session(&online);
  EXPECT_FALSE(snes_runahead_active());
  // Being online refuses the call but keeps the count at 1, so the loop below runs without another
  // snes_runahead_set_frames.
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  snes_netplay_set_test_session(nullptr);
  info.rollback_bound = [] { return uint64_t{0}; };
  // Each of the 120 calls still returns 1; the count is 0 once the last one is done.
  for (int i = 0; i < 120; i++) ASSERT_EQ(snes_runahead_run_frame(0), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("host provided no frame capture"), std::string::npos);
  EXPECT_NE(err.find("cannot rewind the game's execution position"), std::string::npos);
  EXPECT_EQ(snes_runahead_frames(), 0);
}

}  // namespace
