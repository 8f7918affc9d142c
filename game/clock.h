// The frame clock of the game loop: the fixed simulation step and the paced
// presentation deadline, with the counters the diagnostics report. Times are
// seconds of the performance counter; the loop itself lives elsewhere.
#pragma once

#include <cstdint>

// One emulated NTSC frame: 1 / 60.098811862 s.
constexpr double kSorvexSimulationStep = 0.016639264055605934;
constexpr double kSorvexSimulationHz = 60.098811862;

struct SorvexClock {
  double simulation_deadline;    // s: the next simulated frame is due
  double presentation_deadline;  // s: the next presentation is due
  double presentation_rate;      // Hz: finite and positive, 60 otherwise
  uint64_t simulated_frames;
  uint64_t presentations;
  uint64_t skipped_presentations;  // slots passed without a presentation
};

// Now in seconds: the performance counter over its frequency (through the
// platform clock seam, so tests drive it).
double SorvexClockNow();

void SorvexClockReset(SorvexClock* clock, double now, double rate);
bool SorvexClockSimulationDue(const SorvexClock* clock, double now);
void SorvexClockSimulationDone(SorvexClock* clock);
bool SorvexClockPresentationDue(const SorvexClock* clock, double now);
// Counts the presentation, skips the slots it is late for and returns the
// new deadline (kept on the grid of the old one).
double SorvexClockPresentationBegin(SorvexClock* clock, double now);
// How far now lies into the current simulation step, 0..1.
double SorvexClockAlpha(const SorvexClock* clock, double now);
double SorvexClockNextDeadline(const SorvexClock* clock);
