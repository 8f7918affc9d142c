// Costs on the translated-code tier's hot paths: a dispatch lookup over a
// 32-row table (hit, miss with the ROM-mirror retry), WatchdogCheck's fast
// path at a basic block, and a shadow-stack push/pop pair.
#include <chrono>
#include <cstdio>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "bench/bench_args.h"

static uint32_t routine(CpuState*) { return 0; }

template <typename F>
static double ns_per_call(F&& body, uint64_t calls) {
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s * 1e9 / static_cast<double>(calls);
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_dispatch");
  cpu_state_init(&g_cpu, g_ram);
  static CpuDispatchEntry table[32];
  for (uint32_t i = 0; i < 32; i++) table[i] = {0x008000 + i * 0x100, {routine, routine, routine, routine}, 0};
  cpu_select_program(table, 32, nullptr, 0);

  constexpr uint64_t kCalls = 20000000;
  volatile uint32_t sink = 0;
  const double hit = ns_per_call(
      [&] {
        uint32_t n = 0;
        for (uint64_t i = 0; i < kCalls; i++) n += cpu_dispatch_has_entry(&g_cpu, 0x008000 + (i & 31) * 0x100);
        sink = n;
      },
      kCalls);
  const double miss = ns_per_call(
      [&] {
        uint32_t n = 0;
        for (uint64_t i = 0; i < kCalls; i++) n += cpu_dispatch_has_entry(&g_cpu, 0x008010 + (i & 31) * 0x100);
        sink = n;
      },
      kCalls);

  // Frame 1 with the watchdog armed: the clock is read once per 10,000 checks.
  snes_frame_counter = 1;
  WatchdogFrameStart();
  const double check = ns_per_call(
      [&] {
        for (uint64_t i = 0; i < kCalls; i++) {
          g_cpu.master_clock += 8;
          WatchdogCheck();
        }
      },
      kCalls);
  const double frames = ns_per_call(
      [&] {
        for (uint64_t i = 0; i < kCalls; i++) {
          HalcynStackPush("bank_00_8140_M1X1");
          HalcynStackPop();
        }
      },
      kCalls);
  (void)sink;
  printf("dispatch_lookup_hit: %.2f ns/lookup\n", hit);
  printf("dispatch_lookup_miss_mirror: %.2f ns/lookup\n", miss);
  printf("watchdog_check: %.2f ns/call\n", check);
  printf("shadow_stack_push_pop: %.2f ns/pair\n", frames);
  return 0;
}
