// Watchdog (driven by the fake host clock) and the DRAM-refresh charge.
#include "runtime/watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "runtime/shadow_stack.h"
#include "tests/runtime/process_state.h"

namespace {

struct WatchdogTest : ::testing::Test {
  void SetUp() override {
    runtime_reset_process_state();
    cpu_state_init(&g_cpu, g_ram);
    platform_clock_fake_begin(1000000000ull);
    snes_refresh_state_set(0, 0);
    snes_frame_counter = 7;
  }
  void TearDown() override {
    platform_clock_fake_end();
    snes_frame_counter = 0;
    runtime_reset_process_state();
  }

  // Runs one frame of `checks` WatchdogCheck calls, moving the clock by
  // `late_ms` after the first `late_after` calls. Answers the number of calls
  // made before the watchdog abandoned the frame, or -1 when it ran through.
  static int RunFrame(int checks, int late_after, uint64_t late_ms) {
    static volatile int done;
    done = 0;
    if (PLATFORM_RECOVERY_ARM(&g_watchdog_jmp) == 0) {
      WatchdogFrameStart();
      for (int i = 0; i < checks; i++) {
        done = i;
        if (i == late_after) platform_clock_fake_advance_ns(late_ms * 1000000ull);
        WatchdogCheck();
      }
      return -1;
    }
    return done + 1;
  }
};

TEST_F(WatchdogTest, StuckFrameIsAbandonedAtTheNextTenThousandthCheckAndTheNextFrameRuns) {
  testing::internal::CaptureStderr();
  HalcynStackPush("bank_00_8140_M1X1");
  const int calls = RunFrame(50000, 15000, 5001);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 20000);  // past 5 s after call 15,000: the clock is read again at 20,000
  EXPECT_EQ(g_watchdog_tripped, 1);
  EXPECT_EQ(g_watchdog_enabled, 0);
  EXPECT_NE(err.find("\n=== WATCHDOG: Frame 7 exceeded 5.0s ===\nGame mode: 0 | WatchdogCheck calls: 20000\n"
                     "Call stack (most recent first):\n  (empty \xE2\x80\x94 last was"),
            std::string::npos)
      << err;  // the frame start emptied the stack
  EXPECT_NE(err.find("=== stack-balance auditor: disabled ===\n"), std::string::npos);

  // Disabled until the next frame start; then the next frame runs through.
  WatchdogCheck();
  snes_frame_counter++;
  platform_clock_fake_advance_ns(60ull * 1000000000ull);
  EXPECT_EQ(RunFrame(30000, 29999, 4000), -1);
  EXPECT_EQ(g_watchdog_tripped, 0);
}

TEST_F(WatchdogTest, TripReportsTheShadowStackInnermostFirst) {
  static volatile int stage;
  stage = 0;
  testing::internal::CaptureStderr();
  if (PLATFORM_RECOVERY_ARM(&g_watchdog_jmp) == 0) {
    WatchdogFrameStart();
    HalcynStackPush("outer_fn");
    HalcynStackPush("inner_fn");
    platform_clock_fake_advance_ns(6000000000ull);
    for (int i = 0; i < 20000; i++) {
      stage = i;
      WatchdogCheck();
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stage, 9999);
  EXPECT_NE(err.find("Call stack (most recent first):\n  [0] inner_fn\n  [1] outer_fn\n\n"), std::string::npos) << err;
}

TEST_F(WatchdogTest, FrameZeroIsNeverAbandoned) {
  snes_frame_counter = 0;
  EXPECT_EQ(RunFrame(40000, 0, 100000), -1);
  EXPECT_EQ(g_watchdog_tripped, 0);
}

TEST_F(WatchdogTest, ExactlyFiveSecondsIsStillAllowed) {
  EXPECT_EQ(RunFrame(30000, 0, 5000), -1);
  EXPECT_EQ(RunFrame(30000, 0, 5001), 10000);
}

TEST_F(WatchdogTest, FrameStartEmptiesTheFrameState) {
  HalcynStackPush("left_over");
  cpu_tailcall_inherit_return_context(0x1F0, 2);
  cpu_interrupt_context_enter();
  WatchdogFrameStart();
  EXPECT_EQ(g_halcyn_stack_top, 0);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_FALSE(cpu_interrupt_context_active());
  EXPECT_EQ(g_watchdog_enabled, 1);
  EXPECT_EQ(g_watchdog_counter, 0);
}

TEST_F(WatchdogTest, RefreshChargesFortyClocksPerLine) {
  struct Case {
    uint64_t behind, phase;
    uint64_t want_added, want_phase;
  } cases[] = {
      {1364 * 3 + 10, 0, 120, 10},      // the three lines passed
      {1000, 0, 0, 1000},               // less than a line: carried in the phase
      {1000, 400, 40, 36},              // the phase completes a line
      {4097 * 1364 - 1, 0, 4096 * 40, 1363},
      {4097 * 1364, 0, 0, 0},           // a jump in time is not charged
  };
  for (const Case& k : cases) {
    g_cpu.master_clock = 10000000;
    snes_refresh_state_set(k.phase, g_cpu.master_clock - k.behind);
    snes_refresh_charge();
    uint64_t phase = 0, upto = 0;
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(g_cpu.master_clock, 10000000 + k.want_added) << k.behind;
    EXPECT_EQ(phase, k.want_phase) << k.behind;
    EXPECT_EQ(upto, g_cpu.master_clock);
  }
}

TEST_F(WatchdogTest, RefreshStartsAtTheFirstChargeAndAfterARewind) {
  g_cpu.master_clock = 50000;
  snes_refresh_charge();  // never charged: start here
  EXPECT_EQ(g_cpu.master_clock, 50000u);
  EXPECT_EQ(g_refresh_charged_upto, 50000u);
  snes_refresh_state_set(0, 90000);  // charge point ahead of the clock (a state load)
  snes_refresh_charge();
  EXPECT_EQ(g_refresh_charged_upto, 50000u);
  g_cpu.master_clock = 60000;
  snes_refresh_exempt();
  EXPECT_EQ(g_refresh_charged_upto, 60000u);
  EXPECT_EQ(g_cpu.master_clock, 60000u);
}

// The run core only notes charges that stay inside a refresh line while the
// clock is below the line's end (g_refresh_lazy_due) and settles the note
// when anything reads the pair: the clock and the pair must come out as the
// eager charges leave them, whatever reads in between.
TEST_F(WatchdogTest, OwedRefreshChargesEndAsEagerOnes) {
  struct Out {
    uint64_t clock, phase, upto;
  };
  auto run = [](bool lazy) {
    g_cpu.master_clock = 200000;
    snes_refresh_state_set(700, 200000);
    snes_refresh_open_lazy();
    uint32_t seed = 99;
    std::vector<Out> seen;
    for (int i = 0; i < 3000; i++) {
      seed = seed * 1103515245u + 12345u;
      g_cpu.master_clock += 6 + (seed >> 16) % 60;
      if (lazy && g_cpu.master_clock < g_refresh_lazy_due) {
        g_refresh_owed_at = g_cpu.master_clock;
      } else {
        snes_refresh_charge();
        if (lazy) snes_refresh_open_lazy();
      }
      if (i % 97 == 0) {  // a reader of the pair
        Out o{g_cpu.master_clock, 0, 0};
        snes_refresh_state_get(&o.phase, &o.upto);
        seen.push_back(o);
        if (lazy) snes_refresh_open_lazy();
      }
    }
    snes_refresh_settle();
    seen.push_back(Out{g_cpu.master_clock, g_refresh_phase, g_refresh_charged_upto});
    return seen;
  };
  const std::vector<Out> eager = run(false), lazy = run(true);
  ASSERT_EQ(eager.size(), lazy.size());
  for (size_t i = 0; i < eager.size(); i++) {
    EXPECT_EQ(lazy[i].clock, eager[i].clock) << i;
    EXPECT_EQ(lazy[i].phase, eager[i].phase) << i;
    EXPECT_EQ(lazy[i].upto, eager[i].upto) << i;
  }
  EXPECT_GT(eager.back().clock, 200000u + 3000u * 6u + 40u * 100u) << "lines were charged";
  EXPECT_EQ(g_refresh_owed_at, 0u);
}

TEST_F(WatchdogTest, BlockChecksChargeRefreshEvenInFrameZero) {
  snes_frame_counter = 0;
  g_cpu.master_clock = 100000;
  snes_refresh_state_set(0, 100000 - 1364 * 2);
  WatchdogCheck();
  EXPECT_EQ(g_cpu.master_clock, 100080u);
}

// A game whose guest work in frame 1 never ends (a translated loop checking
// the watchdog at each block, 1 ms of host time a block); frame 0 runs 30 s.
int g_frames_entered = 0;
int g_frames_finished = 0;
void stuck_run_frame() {
  g_frames_entered++;
  if (snes_frame_counter == 0) {
    for (int i = 0; i < 30000; i++) {
      platform_clock_fake_advance_ns(1000000);
      WatchdogCheck();
    }
  } else if (snes_frame_counter == 1) {
    for (;;) {
      platform_clock_fake_advance_ns(1000000);
      WatchdogCheck();
    }
  }
  g_frames_finished++;
}

TEST_F(WatchdogTest, FrameDriverAbandonsAStuckFrameAndRunsTheNext) {
  static RtlGameInfo game = {};
  game.title = "watchdog-test";
  game.run_frame = stuck_run_frame;
  RtlRegisterGame(&game);
  snes_frame_counter = 0;
  const uint64_t abandoned = rtl_frames_abandoned();
  testing::internal::CaptureStderr();
  for (int f = 0; f < 3; f++) RtlRunFrame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_frames_entered, 3);
  EXPECT_EQ(g_frames_finished, 2);  // frame 0 ran its 30 s through; frame 1 was cut short
  EXPECT_EQ(rtl_frames_abandoned(), abandoned + 1);
  EXPECT_EQ(snes_frame_counter, 3);
  EXPECT_NE(err.find("=== WATCHDOG: Frame 1 exceeded 10.0s ==="), std::string::npos) << err;
  g_rtl_game_info = nullptr;
}

// Between frames the jump point is gone: a check long after the last frame
// start (host code running guest routines) must not jump anywhere.
TEST_F(WatchdogTest, ChecksBetweenFramesNeverJump) {
  static RtlGameInfo game = {};
  game.title = "watchdog-between";
  game.run_frame = [] {};
  RtlRegisterGame(&game);
  snes_frame_counter = 3;
  RtlRunFrame(0);
  EXPECT_EQ(g_watchdog_enabled, 0);
  platform_clock_fake_advance_ns(60ull * 1000000000ull);
  for (int i = 0; i < 20000; i++) WatchdogCheck();
  EXPECT_EQ(g_watchdog_tripped, 0);
  g_rtl_game_info = nullptr;
}

}  // namespace
