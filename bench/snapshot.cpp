// Rollback snapshot speed on a running console: mean microseconds per
// rollback save and per rollback load (rollback needs up to 8 loads and
// re-simulated frames inside one 16.7 ms frame), and heap allocations per
// save and per load (after the first load, which sizes the load's undo
// copy once), counted by interposing malloc for the duration of each loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/rtl_rollback.h"
#include "tests/runtime/running_console.h"
#include "bench/bench_allocs.h"
#include "bench/bench_args.h"

template <typename F>
static double mean_us(int rounds, F&& body) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; i++) body(i);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_snapshot");
  RunningConsole c;
  if (!c.start()) {
    fprintf(stderr, "bench_snapshot: cannot build the console\n");
    return 1;
  }
  for (int f = 0; f < 60; f++) c.frame(static_cast<uint16_t>(f));
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  uint64_t n = RtlRollbackSaveToMemory(buf.data(), buf.size());
  if (!n || !RtlRollbackLoadFromMemory(buf.data(), n)) {
    fprintf(stderr, "bench_snapshot: rollback save or load failed\n");
    return 1;
  }
  constexpr int kRounds = 500;
  s_allocs = 0;
  s_counting = true;
  const double save_us = mean_us(kRounds, [&](int) { n = RtlRollbackSaveToMemory(buf.data(), buf.size()); });
  s_counting = false;
  const uint64_t allocs = s_allocs;
  s_allocs = 0;
  s_counting = true;
  const double load_us = mean_us(kRounds, [&](int) {
    if (!RtlRollbackLoadFromMemory(buf.data(), n)) abort();
  });
  s_counting = false;
  const uint64_t load_allocs = s_allocs;
  c.stop();
  printf("rb_snapshot_bytes: %llu bytes\n", static_cast<unsigned long long>(n));
  printf("rb_save_us: %.1f us\n", save_us);
  printf("rb_load_us: %.1f us\n", load_us);
  printf("rb_save_allocs: %.2f per save\n", static_cast<double>(allocs) / kRounds);
  printf("rb_load_allocs: %.2f per load\n", static_cast<double>(load_allocs) / kRounds);
  return 0;
}
