// The game loop's decisions on an injected clock: the platform clock's manual
// fake drives every reading, and the loop's delays move it instead of
// sleeping. The window is SDL's dummy driver with the SDL renderer path.
#include "game/main_loop.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include "game/startup.h"
#include "game/present/video_settings.h"
#include "platform/clock.h"
#include "runtime/rtl_frame.h"
#include "tests/fakes/fake_console_netplay.h"
#include "tests/game/shell_console.h"

namespace {

// Moves a fake clock, runs the loop pass by pass and checks how many frames were simulated and
// presented. LoopFixture boots a console and makes a window on the dummy driver; Prepare then ties
// session, devices and loop together, after the test has filled in session fields such as online
// or autoclose_frames. A pass takes its due frames from the clock, so a test creates work by
// advancing time and reads the result from frame_counter and presentations.
constexpr uint64_t kStartNs = 1000000000000ull;

double fake_now() { return SorvexClockNow(); }

struct LoopFixture : ShellConsole {
  SorvexSession session{};
  SorvexDevices devices{};
  SorvexLoop loop{};
  SorvexVideoSettings saved_video;
  std::string saved_driver;
  // Tells a variable that was unset from one that was set, so TearDown can restore either case.
  bool had_driver = false;

  void SetUp() override {
    ShellConsole::SetUp();
    saved_video = g_video;
    SorvexVideoDefaults(&g_video);
    g_video.Mode7Enabled = 0;  // the SDL renderer path: no GL context on the dummy driver
    if (const char* d = getenv("SDL_VIDEODRIVER")) {
      had_driver = true;
      saved_driver = d;
    }
    // Must come before the video subsystem starts, because SDL picks its driver then.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Boot("shell_program.sfc");
    platform_clock_fake_begin(kStartNs);
    SorvexDeviceConfig config = {};
    config.window_scale = 1;
    config.source_p1 = 1;
    SorvexDevicesCreateWindow(&devices, &config);
    SorvexDevicesUpdateViewport(&devices);
    session.settings.enable_audio = 0;
  }
  void TearDown() override {
    // The window goes before the subsystem that owns it; the driver variable and the global
    // settings are put back after that.
    SorvexDevicesDestroy(&devices);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    platform_clock_fake_end();
    if (had_driver) setenv("SDL_VIDEODRIVER", saved_driver.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
    g_video = saved_video;
    g_reset_presentation_clock = false;
    ShellConsole::TearDown();
  }
  void Prepare(double target_hz) {
    loop.target_hz = target_hz;
    SorvexLoopPrepare(&loop, &session, &devices);
    // Set after SorvexLoopPrepare. A later check of the display's refresh rate could replace the
    // rate under test, so it is pushed out of reach.
    loop.next_refresh_check = 1e30;  // keep the injected target
  }
};

}  // namespace

TEST(LoopSleep, DelaysWholeMillisecondsThenYieldsToTheDeadline) {
  platform_clock_fake_begin(kStartNs);
  // 1.5 ms needs one whole-millisecond delay and then yields, 0.4 ms needs yields alone, and 0 is
  // already due.
  for (double wait : {0.010, 0.0015, 0.0004, 0.0}) {
    const double start = fake_now();
    SorvexLoopSleepUntil(start + wait);
    const double late = fake_now() - (start + wait);
    EXPECT_GE(late, -1e-9) << wait;
    // One yield moves the fake clock by at most 0.1 ms; the extra 1e-9 allows for floating-point
    // rounding.
    EXPECT_LE(late, 0.0001 + 1e-9) << wait << ": overshoots by more than one yield";
  }
  platform_clock_fake_end();
}

TEST_F(LoopFixture, ALatePassSimulatesFourFramesAndCatchesUpWithoutSleeping) {
  Prepare(kSorvexSimulationHz);
  platform_clock_fake_advance_ns(200000000);  // 0.2 s: twelve frames are due
  ASSERT_TRUE(SorvexLoopPass(&loop));
  EXPECT_EQ(loop.frame_counter, 4);
  ASSERT_TRUE(SorvexLoopPass(&loop));
  EXPECT_EQ(loop.frame_counter, 8) << "the backlog is worked off four frames a pass";
  // Stops as soon as the twelve late frames and one more are done; the last pass may run past 13,
  // hence the limit of 14 below.
  while (loop.frame_counter < 13 && SorvexLoopPass(&loop)) {
  }
  EXPECT_LE(loop.frame_counter, 14);
  // The next deadline is less than one step behind the clock, so no backlog is left.
  EXPECT_GT(loop.clock.simulation_deadline, fake_now() - kSorvexSimulationStep);
}

TEST_F(LoopFixture, PresentationRateIsIndependentOfTheSimulationRate) {
  for (double hz : {144.0, 30.0}) {
    // Counters start again from zero for the second rate. Two seconds give about 120 simulated
    // frames both times, but 288 presentations at 144 Hz and 60 at 30 Hz.
    loop = SorvexLoop{};
    Prepare(hz);
    const double start = fake_now();
    while (fake_now() - start < 2.0) ASSERT_TRUE(SorvexLoopPass(&loop));
    EXPECT_NEAR((double)loop.frame_counter, 2.0 * kSorvexSimulationHz, 3.0) << hz;
    EXPECT_NEAR((double)loop.presentations, 2.0 * hz, 3.0) << hz;
  }
}

TEST_F(LoopFixture, PauseStopsSimulationAndResumeResetsTheClock) {
  Prepare(kSorvexSimulationHz);
  loop.state.paused = true;
  for (int i = 0; i < 50; i++) ASSERT_TRUE(SorvexLoopPass(&loop));
  EXPECT_EQ(loop.frame_counter, 0);
  EXPECT_EQ(loop.presentations, 0u);
  loop.state.paused = false;
  ASSERT_TRUE(SorvexLoopPass(&loop));
  // One frame may fall due right at the resume, so the count is allowed to be 1.
  EXPECT_LE(loop.frame_counter, 1) << "no frames are caught up after the pause";
}

TEST_F(LoopFixture, AutocloseLimitEndsTheLoop) {
  session.autoclose_frames = 30;
  Prepare(kSorvexSimulationHz);
  // Returns by itself only because the limit clears the running flag.
  SorvexLoopRun(&loop);
  EXPECT_EQ(loop.frame_counter, 30);
  EXPECT_EQ(loop.state.running, 0);
}

// Online, an admitted frame runs on the seats' published pads: seats 1 and
// 2 reach the console's pads from the session, whatever the local pad is.
TEST_F(LoopFixture, OnlineFramesRunOnThePublishedPads) {
  FakeConsoleNetplay console;
  console.pads.assign(8, {0x109, 0x840});
  session.online = true;
  Prepare(kSorvexSimulationHz);
  platform_clock_fake_advance_ns(20000000);
  ASSERT_TRUE(SorvexLoopPass(&loop));
  ASSERT_GE(loop.frame_counter, 1);
  EXPECT_EQ(console.tick, static_cast<uint32_t>(loop.frame_counter)) << "each frame finished through the session";
  EXPECT_EQ(RtlGetPadState(0), 0x109);
  EXPECT_EQ(RtlGetPadState(1), 0x840);
  console.admit = false;
  const long frames = loop.frame_counter;
  // Makes another frame due, so an unchanged counter means refusal and not lack of time.
  platform_clock_fake_advance_ns(20000000);
  ASSERT_TRUE(SorvexLoopPass(&loop));
  EXPECT_EQ(loop.frame_counter, frames) << "a frame the session does not admit does not run";
  // Pad state is global and would otherwise reach the next test.
  RtlSetPadState(0, 0);
  RtlSetPadState(1, 0);
}
