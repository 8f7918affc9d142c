// Boot-timing marks over the monotonic clock (the counter frequency is the
// clock's nanoseconds), and the identity translation.
#include "launcher/launcher_boot_timing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

enum { kUndecided = 0, kOff = 1, kOn = 2 };

// The two times below mean something only once the first mark has decided the state.
int s_state = kUndecided;
uint64_t s_first = 0, s_previous = 0;
constexpr double kTicksPerMs = 1e6;

uint64_t counter_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// An empty variable counts as unset. A "0" in the first one is a value, so the second is not
// consulted.
const char* timing_switch() {
  const char* v = getenv("PSX_LAUNCHER_BOOT_TIMING");
  if (v && v[0]) return v;
  v = getenv("LNG_BOOT_TIMING");
  return v && v[0] ? v : nullptr;
}

}  // namespace

void launcher_boot_timing_mark(const char* label) {
  if (s_state == kUndecided) {
    const char* v = timing_switch();
    // Only the first character counts: "0" is off, any other text is on.
    s_state = v && v[0] != '0' ? kOn : kOff;
    s_first = s_previous = counter_now();
  }
  if (s_state != kOn) return;
  const uint64_t now = counter_now();
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (double)(now - s_previous) / kTicksPerMs,
          (double)(now - s_first) / kTicksPerMs, label && label[0] ? label : "?");
  fflush(stderr);
  // Taken before the print, so time spent writing the line falls into the next interval.
  s_previous = now;
}

int launcher_boot_timing_on() { return s_state == kOn; }

// The times need no reset, since the next mark takes them again.
void launcher_boot_timing_reset_for_test() { s_state = kUndecided; }

const char* launcher_i18n_language() { return "en"; }

// Null becomes an empty string; other text is returned as the same pointer, not a copy.
const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
