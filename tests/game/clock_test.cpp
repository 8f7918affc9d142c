// Frame clock: fixed steps, presentation slots kept on their grid, alpha.
#include "game/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/clock.h"

namespace {

// Gives a SorvexClock chosen times in seconds and checks its simulation deadline, its presentation
// deadline, its counters and the alpha between two steps. SorvexClockReset() puts both deadlines
// at the start time; from there SorvexClockSimulationDone() moves the first by a fixed step and
// SorvexClockPresentationBegin() moves the second to the next slot of its rate. The last test
// takes its times from the platform's fake clock, which it must end again.
TEST(SorvexClock, StepIsTheNtscFrameRate) {
  EXPECT_DOUBLE_EQ(kSorvexSimulationStep, 1.0 / 60.098811862);
  // An exact comparison, where the line above leaves room for a few units in the last place.
  EXPECT_EQ(kSorvexSimulationStep, 0.016639264055605934);
}

TEST(SorvexClock, ResetTakesOnlyAFinitePositiveRate) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double given, kept;
  } cases[] = {{144.0, 144.0}, {0.0, 60.0}, {-30.0, 60.0}, {kNan, 60.0}, {kInf, 60.0}};
  for (const auto& c : cases) {
    SorvexClock clock;
    // Starts the counters at a nonzero value, so that the zero sum below proves the reset cleared
    // them.
    clock.simulated_frames = clock.presentations = clock.skipped_presentations = 9;
    SorvexClockReset(&clock, 5.0, c.given);
    EXPECT_EQ(clock.presentation_rate, c.kept) << c.given;
    EXPECT_EQ(clock.simulation_deadline, 5.0);
    EXPECT_EQ(clock.presentation_deadline, 5.0);
    EXPECT_EQ(clock.simulated_frames + clock.presentations + clock.skipped_presentations, 0u);
  }
}

TEST(SorvexClock, SimulationDeadlineMovesOneStepPerFrameWhenLate) {
  SorvexClock clock;
  SorvexClockReset(&clock, 10.0, 60.0);
  // 0.2 s late: frames stay due, and each one moves the deadline one step.
  double now = 10.2;
  int frames = 0;
  // 0.2 s is about twelve steps, so after four frames the deadline is near 10.067 and still behind
  // 10.2. The limit of four ends the loop, not the clock.
  while (frames < 4 && SorvexClockSimulationDue(&clock, now)) {
    SorvexClockSimulationDone(&clock);
    frames++;
  }
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(clock.simulated_frames, 4u);
  EXPECT_NEAR(clock.simulation_deadline, 10.0 + 4 * kSorvexSimulationStep, 1e-12);
  EXPECT_TRUE(SorvexClockSimulationDue(&clock, now));  // the backlog remains, worked off step by step
}

TEST(SorvexClock, LatePresentationSkipsMissedSlotsOnTheGrid) {
  const struct {
    double now;  // presentation begun at this time (deadline 1.0, 100 Hz)
    double deadline;
    uint64_t skipped;
  } cases[] = {
      {1.0, 1.01, 0},     // on time
      {0.995, 1.01, 0},   // early: not late at all
      {1.0099, 1.01, 0},  // late by less than a period
      {1.035, 1.04, 3},   // three slots missed
  };
  for (const auto& c : cases) {
    SorvexClock clock;
    SorvexClockReset(&clock, 1.0, 100.0);
    // At 1.035 the slots 1.01, 1.02 and 1.03 have passed: they are counted as skipped, and the
    // next deadline is 1.04. Counting from `now` instead would give 1.045 and leave the grid.
    EXPECT_NEAR(SorvexClockPresentationBegin(&clock, c.now), c.deadline, 1e-12) << c.now;
    EXPECT_NEAR(clock.presentation_deadline, c.deadline, 1e-12);
    EXPECT_EQ(clock.skipped_presentations, c.skipped) << c.now;
    EXPECT_EQ(clock.presentations, 1u);
  }
}

TEST(SorvexClock, DueAndNextDeadline) {
  SorvexClock clock;
  SorvexClockReset(&clock, 2.0, 30.0);
  EXPECT_TRUE(SorvexClockPresentationDue(&clock, 2.0));
  EXPECT_FALSE(SorvexClockPresentationDue(&clock, 1.999));
  SorvexClockPresentationBegin(&clock, 2.0);  // next at 2.0333
  SorvexClockSimulationDone(&clock);          // next at 2.0166
  EXPECT_EQ(SorvexClockNextDeadline(&clock), clock.simulation_deadline);
  SorvexClockSimulationDone(&clock);
  // Three steps bring the simulation deadline to about 2.0499, past the presentation's 2.0333, so
  // the earlier of the two is now the other one.
  SorvexClockSimulationDone(&clock);
  EXPECT_EQ(SorvexClockNextDeadline(&clock), clock.presentation_deadline);
}

TEST(SorvexClock, AlphaGrowsThroughTheStepAndIsClamped) {
  SorvexClock clock;
  SorvexClockReset(&clock, 0.0, 144.0);
  // Alpha is measured over the step that ends at the deadline, here from 0 to one step; times
  // outside it give 0 or 1.
  SorvexClockSimulationDone(&clock);  // deadline one step ahead
  const struct {
    double now, alpha;
  } cases[] = {
      {-1.0, 0.0},
      {0.0, 0.0},
      {kSorvexSimulationStep * 0.25, 0.25},
      {kSorvexSimulationStep * 0.5, 0.5},
      {kSorvexSimulationStep, 1.0},
      {1.0, 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(SorvexClockAlpha(&clock, c.now), c.alpha, 1e-9) << c.now;
}

// A 144 Hz target: most passes present only; the fake clock drives "now".
TEST(SorvexClock, DrivenByTheClockSeamAt144Hz) {
  platform_clock_fake_begin(3'000'000'000ull);
  SorvexClock clock;
  SorvexClockReset(&clock, SorvexClockNow(), 144.0);
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 3.0);
  int sims = 0, presents = 0;
  for (int pass = 0; pass < 144; pass++) {
    double now = SorvexClockNow();
    // At most four steps in a pass, so a late pass cannot keep simulating without ever presenting.
    for (int i = 0; i < 4 && SorvexClockSimulationDue(&clock, now); i++, sims++) SorvexClockSimulationDone(&clock);
    if (SorvexClockPresentationDue(&clock, now)) {
      SorvexClockPresentationBegin(&clock, now);
      presents++;
    }
    double next = SorvexClockNextDeadline(&clock);
    // Rounded up to whole nanoseconds: rounding down could land just before the deadline, where
    // nothing is due and the next pass would compute the same time again.
    platform_clock_fake_set_ns((uint64_t)std::ceil(next * 1e9));
  }
  platform_clock_fake_end();
  EXPECT_GT(presents, sims);
  EXPECT_EQ(clock.skipped_presentations, 0u);
  // About 60 steps to 144 presentations, or 0.417; the tolerance covers the partial periods at the
  // ends of the short run.
  EXPECT_NEAR((double)sims / presents, 60.098811862 / 144.0, 0.05);
}

}  // namespace
