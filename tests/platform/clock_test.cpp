// Host clocks and their test seam.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

// The 123 ns tail must survive in the nanosecond view and vanish in the millisecond one.
uint64_t fixed_source() { return 5'000'000'123ull; }

TEST(Clock, RealClockIsMonotonicAndViewsAgree) {
  uint64_t a = platform_clock_now_ns();
  uint64_t b = platform_clock_now_ns();
  EXPECT_GT(a, 0u);
  // Equality is allowed, since two close reads can return the same value.
  EXPECT_GE(b, a);
  EXPECT_EQ(platform_perf_frequency(), 1000000000ull);
}

TEST(Clock, FakeDrivesEveryView) {
  platform_clock_fake_begin(1'000'000'000ull);
  EXPECT_EQ(platform_clock_now_ns(), 1'000'000'000ull);
  EXPECT_EQ(platform_clock_now_ms(), 1000u);
  platform_clock_fake_advance_ns(2'500'000ull);
  // 1,000,000,000 + 2,500,000 ns is 1002.5 ms, and the millisecond views drop the half.
  EXPECT_EQ(platform_tick_count_ms(), 1002u);
  EXPECT_EQ(platform_process_clock_ms(), 1002u);
  EXPECT_EQ(platform_perf_counter(), 1'002'500'000ull);
  // Setting is absolute and may move time backwards, here from 1002.5 ms to 7 ms.
  platform_clock_fake_set_ns(7'000'000ull);
  EXPECT_EQ(platform_clock_now_ms(), 7u);
  platform_clock_fake_end();
  EXPECT_GT(platform_clock_now_ns(), 0u);
}

TEST(Clock, OverrideSourceAndRestore) {
  platform_clock_set_source(fixed_source);
  EXPECT_EQ(platform_clock_now_ns(), 5'000'000'123ull);
  EXPECT_EQ(platform_clock_now_ms(), 5000u);
  // Null brings back the default source, so the fixed value must no longer appear.
  platform_clock_set_source(nullptr);
  EXPECT_NE(platform_clock_now_ns(), 5'000'000'123ull);
}

}  // namespace
