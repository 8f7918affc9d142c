// Host clocks: one monotonic source in nanoseconds, and the millisecond,
// tick-count and performance-counter views the rest of the program reads.
// Every reading goes through one seam so tests can drive time instead of
// sleeping: either an override function or a manual fake value.
#pragma once
#include <cstddef>
#include <cstdint>

// Monotonic nanoseconds since an arbitrary origin (never goes backwards).
uint64_t platform_clock_now_ns();
// Monotonic milliseconds (now_ns / 1e6).
uint64_t platform_clock_now_ms();
// Tick count in milliseconds (the same monotonic source).
uint64_t platform_tick_count_ms();
// Performance counter and its frequency in counts per second.
uint64_t platform_perf_counter();
uint64_t platform_perf_frequency();
// Monotonic milliseconds read cheaply: the same origin, behind the fine
// reading by up to the kernel's tick. For once-a-second checks on hot paths
// (a check per audio sample); the test seam applies as to the others.
uint64_t platform_coarse_clock_ms();
// Process clock in milliseconds: a monotonic wall clock, so a frame's
// budget counts real time, including time the host spent blocked.
uint64_t platform_process_clock_ms();

// Test seam. An override function replaces the real source for every reader
// (null restores it). The manual fake is a built-in override whose value
// only moves when a test advances it.
typedef uint64_t (*PlatformClockSource)(void);
void platform_clock_set_source(PlatformClockSource source);
void platform_clock_fake_begin(uint64_t start_ns);
void platform_clock_fake_advance_ns(uint64_t delta_ns);
void platform_clock_fake_set_ns(uint64_t now_ns);
void platform_clock_fake_end();

// Wall-clock milliseconds since 1970-01-01 00:00 UTC. Nothing paces itself
// by it; tests fix it (report names, capture ids) with the fake below.
int64_t platform_wall_clock_ms();
void platform_wall_clock_fake_set_ms(int64_t ms);
void platform_wall_clock_fake_end();
// Formats a wall-clock time as UTC with strftime; false (and "") on failure.
bool platform_utc_format(int64_t ms, const char* format, char* out, size_t cap);
// Sleeps for about the given microseconds (high resolution; 0 returns at once).
void platform_sleep_micros(uint32_t micros);
// The game loop's millisecond delay (0 yields the thread). Under the manual
// fake clock it sleeps not at all but moves the fake on by the delay, a zero
// delay by 0.1 ms, so loops that wait for a deadline run on test time.
void platform_delay_ms(uint32_t ms);
