// Frame clock: fixed simulation steps and presentation slots on a grid, so a
// late presentation skips what it missed instead of bunching up.
#include "game/clock.h"

#include <cmath>

#include "platform/clock.h"

double SorvexClockNow() {
  // A zero frequency gives time 0 instead of a division by zero.
  uint64_t freq = platform_perf_frequency();
  return freq ? (double)platform_perf_counter() / (double)freq : 0.0;
}

void SorvexClockReset(SorvexClock* clock, double now, double rate) {
  // Both deadlines start at now, so a step and a presentation are due at once.
  clock->simulation_deadline = now;
  clock->presentation_deadline = now;
  clock->presentation_rate = (std::isfinite(rate) && rate > 0.0) ? rate : 60.0;
  clock->simulated_frames = 0;
  clock->presentations = 0;
  clock->skipped_presentations = 0;
}

bool SorvexClockSimulationDue(const SorvexClock* clock, double now) { return now >= clock->simulation_deadline; }

void SorvexClockSimulationDone(SorvexClock* clock) {
  clock->simulated_frames++;
  // The deadline moves by one step from its old value, not from now, so after a delay the missed
  // steps fall due one after another.
  clock->simulation_deadline += kSorvexSimulationStep;
}

bool SorvexClockPresentationDue(const SorvexClock* clock, double now) { return now >= clock->presentation_deadline; }

double SorvexClockPresentationBegin(SorvexClock* clock, double now) {
  double period = 1.0 / clock->presentation_rate;
  double late = now - clock->presentation_deadline;
  if (late < 0.0) late = 0.0;
  // Whole periods missed. At 50 Hz with deadline 1.00 and now 1.05, late is 0.05 and n is 2: two
  // slots are skipped and the next deadline is 1.06.
  double n = std::floor(late / period);
  clock->presentations++;
  clock->skipped_presentations += (uint64_t)n;
  clock->presentation_deadline += (n + 1.0) * period;
  return clock->presentation_deadline;
}

double SorvexClockAlpha(const SorvexClock* clock, double now) {
  // The deadline marks the end of the step: one full step before it gives 0, half a step 0.5, the
  // deadline itself 1. The clamps below cover times outside the step.
  double a = 1.0 - (clock->simulation_deadline - now) * kSorvexSimulationHz;
  if (a < 0.0) return 0.0;
  if (a > 1.0) return 1.0;
  return a;
}

double SorvexClockNextDeadline(const SorvexClock* clock) {
  return clock->simulation_deadline < clock->presentation_deadline ? clock->simulation_deadline
                                                                   : clock->presentation_deadline;
}
