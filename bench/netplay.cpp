// Console netplay costs on a running console: one full state digest (taken
// every tick of a rollback match), one rollback snapshot through the
// adapter's codec (taken every tick the driver asks for), the plain runtime
// save beside it for comparison, and the heap allocations of each codec
// save (the scratch buffer is reused, so only the snapshot's exact copy).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_allocs.h"
#include "bench/bench_args.h"
#include "nethost/snes_rb_host.h"
#include "nethost/snes_state_digest.h"
#include "runtime/rtl_rollback.h"
#include "tests/runtime/running_console.h"

using Clock = std::chrono::steady_clock;

static double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_netplay");
  RunningConsole c;
  if (!c.start()) {
    fprintf(stderr, "bench_netplay: cannot build the console\n");
    return 1;
  }
  for (int f = 0; f < 60; f++) c.frame(static_cast<uint16_t>(f * 37));
  constexpr int kRounds = 300;
  SnesStateDigest d;
  uint32_t sink = 0;
  double digest_us = 0;
  for (int i = 0; i < kRounds; i++) {
    const auto t0 = Clock::now();
    snes_state_digest_parts(&d);
    digest_us += us_since(t0);
    sink ^= d.master;
  }
  void* blob = nullptr;
  uint64_t size = 0;
  if (!rb_snap_serialize(nullptr, 0, &blob, &size)) {  // sizes the scratch buffer once
    fprintf(stderr, "bench_netplay: snapshot save failed\n");
    return 1;
  }
  free(blob);
  double save_us = 0, plain_us = 0;
  uint64_t allocs = 0;
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  for (int i = 0; i < kRounds; i++) {
    s_allocs = 0;
    s_counting = true;
    const auto t0 = Clock::now();
    const int ok = rb_snap_serialize(nullptr, static_cast<uint32_t>(i), &blob, &size);
    save_us += us_since(t0);
    s_counting = false;
    allocs += s_allocs;
    if (!ok) abort();
    free(blob);
    const auto t1 = Clock::now();
    if (!RtlRollbackSaveToMemory(buf.data(), buf.size())) abort();
    plain_us += us_since(t1);
  }
  snes_netplay_rb_shutdown();  // frees the scratch buffer
  c.stop();
  printf("state_digest_us: %.1f us\n", digest_us / kRounds);
  printf("rb_snapshot_save_us: %.1f us\n", save_us / kRounds);
  printf("rb_save_us: %.1f us\n", plain_us / kRounds);
  printf("rb_snapshot_allocs: %.2f per save\n", static_cast<double>(allocs) / kRounds);
  printf("rb_snapshot_bytes: %llu bytes\n", static_cast<unsigned long long>(size));
  return sink == 0x12345678u ? 3 : 0;  // keeps the digests from being optimised away
}
