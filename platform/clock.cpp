// Host clocks over CLOCK_MONOTONIC, with the test seam of clock.h.
#include "platform/clock.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

// Null selects the real clock. This one pointer redirects the monotonic readers; the wall clock
// has its own fake below.
static std::atomic<PlatformClockSource> s_source{nullptr};
static std::atomic<uint64_t> s_fake_ns{0};

// Returns 0 if the system call fails, which a caller cannot tell from a true reading of 0.
static uint64_t clock_real_ns() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

static uint64_t clock_fake_ns() { return s_fake_ns.load(std::memory_order_relaxed); }

uint64_t platform_clock_now_ns() {
  PlatformClockSource src = s_source.load(std::memory_order_acquire);
  return src ? src() : clock_real_ns();
}

uint64_t platform_clock_now_ms() { return platform_clock_now_ns() / 1000000ull; }

uint64_t platform_coarse_clock_ms() {
  PlatformClockSource src = s_source.load(std::memory_order_acquire);
  // The override is asked first, so under a test source the coarse and fine clocks agree.
  if (src) return src() / 1000000ull;
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return platform_clock_now_ms();
  return (uint64_t)ts.tv_sec * 1000ull + (uint64_t)ts.tv_nsec / 1000000ull;
}
uint64_t platform_tick_count_ms() { return platform_clock_now_ms(); }
uint64_t platform_perf_counter() { return platform_clock_now_ns(); }
uint64_t platform_perf_frequency() { return 1000000000ull; }
uint64_t platform_process_clock_ms() { return platform_clock_now_ms(); }

void platform_clock_set_source(PlatformClockSource source) {
  s_source.store(source, std::memory_order_release);
}

void platform_clock_fake_begin(uint64_t start_ns) {
  // The value is stored before the source is switched. The release store there pairs with the
  // acquire load in the readers, so whoever sees the fake source also sees start_ns.
  s_fake_ns.store(start_ns, std::memory_order_relaxed);
  platform_clock_set_source(clock_fake_ns);
}

void platform_clock_fake_advance_ns(uint64_t delta_ns) {
  s_fake_ns.fetch_add(delta_ns, std::memory_order_relaxed);
}

void platform_clock_fake_set_ns(uint64_t now_ns) { s_fake_ns.store(now_ns, std::memory_order_relaxed); }

void platform_clock_fake_end() { platform_clock_set_source(nullptr); }

// INT64_MIN means no fake is set, which leaves 0 and negative times usable as fake values.
static std::atomic<int64_t> s_wall_fake_ms{INT64_MIN};

int64_t platform_wall_clock_ms() {
  const int64_t fake = s_wall_fake_ms.load(std::memory_order_relaxed);
  if (fake != INT64_MIN) return fake;
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void platform_wall_clock_fake_set_ms(int64_t ms) { s_wall_fake_ms.store(ms, std::memory_order_relaxed); }
void platform_wall_clock_fake_end() { s_wall_fake_ms.store(INT64_MIN, std::memory_order_relaxed); }

bool platform_utc_format(int64_t ms, const char* format, char* out, size_t cap) {
  if (!out || cap == 0) return false;
  // Rounds down for times before 1970: -1 ms gives second -1, where plain division would give 0,
  // and -1000 ms also gives -1.
  const time_t secs = (time_t)(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  struct tm tm;
  // strftime returns 0 when the text does not fit and leaves the buffer undefined, hence the empty
  // string below.
  if (!gmtime_r(&secs, &tm) || strftime(out, cap, format, &tm) == 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

void platform_sleep_micros(uint32_t micros) {
  if (!micros) return;
  struct timespec ts;
  ts.tv_sec = micros / 1000000u;
  ts.tv_nsec = (long)(micros % 1000000u) * 1000;
  // When a signal interrupts the sleep, nanosleep writes the remaining time back to ts, so the
  // loop sleeps only the rest. Other errors end it.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void platform_delay_ms(uint32_t ms) {
  // Only the built-in fake is advanced; under a custom source the thread really sleeps. A delay of
  // 16 adds 16,000,000 ns, and 0 adds 100,000 ns.
  if (s_source.load(std::memory_order_acquire) == clock_fake_ns) {
    s_fake_ns.fetch_add(ms ? ms * 1000000ull : 100000ull, std::memory_order_relaxed);
    return;
  }
  if (ms) platform_sleep_micros(ms * 1000u);
  else sched_yield();
}
