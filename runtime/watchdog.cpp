// Watchdog and DRAM-refresh charge. The watchdog reads the host clock once
// per 10,000 checks so its fast path stays a flag test and a counter; the
// trip long-jumps to the frame driver's recovery point (nothing between here
// and there may own a non-trivial destructor: translated code is plain C++).
#include "runtime/watchdog.h"

#include <cstdio>

#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/shadow_stack.h"

uint8_t g_watchdog_enabled = 0;
uint8_t g_watchdog_tripped = 0;
int32_t g_watchdog_counter = 0;
uint64_t g_frame_start_clock = 0;
PlatformRecoveryPoint g_watchdog_jmp;

uint64_t g_refresh_charged_upto = 0;
uint64_t g_refresh_phase = 0;
uint64_t g_refresh_owed_at = 0;
uint64_t g_refresh_lazy_due = 0;

// Checks since the frame start, for the trip report (the window counter is
// cleared just before it).
static uint64_t s_watchdog_checks_in_frame = 0;

enum : uint64_t {
  kRefreshClocksPerLine = 40,
  // Beyond 4,097 lines the gap is a jump in time (load, reset), not run time.
  kRefreshMaxGap = 4097 * kRefreshLineClocks - 1,
};
enum : int32_t { kWatchdogClockEvery = 10000 };
static const double kWatchdogLimitSeconds = 5.0;

void WatchdogFrameStart() {
  g_tailcall_context_valid = 0;
  g_frame_start_clock = platform_process_clock_ms();
  g_watchdog_enabled = 1;
  g_watchdog_tripped = 0;
  g_watchdog_counter = 0;
  s_watchdog_checks_in_frame = 0;
  halcyn_stack_reset();
  g_interrupt_context_depth = 0;
}

static void watchdog_trip(double elapsed) {
  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\nCall stack (most "
          "recent first):\n",
          snes_frame_counter, elapsed, g_ram[0x0100], (int)s_watchdog_checks_in_frame);
  if (g_halcyn_stack_top > 0) {
    for (int32_t d = 0; d < g_halcyn_stack_top; d++) {
      const char* name = g_halcyn_stack[g_halcyn_stack_top - 1 - d];
      fprintf(stderr, "  [%d] %s\n", d, name ? name : "?");
    }
  } else {
    fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n", g_last_halcyn_func ? g_last_halcyn_func : "(none)");
  }
  fprintf(stderr, "\n");
  HalcynStackBalDumpStderr();
  fflush(stderr);
  g_watchdog_tripped = 1;
  g_watchdog_enabled = 0;
  platform_recovery_jump(&g_watchdog_jmp, 1);
}

void WatchdogCheck() {
  RtlGuestScopeCheckpoint();
  if (RtlGuestScopeActive()) return;
  snes_refresh_charge();
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  s_watchdog_checks_in_frame++;
  if (++g_watchdog_counter < kWatchdogClockEvery) return;
  g_watchdog_counter = 0;
  const uint64_t now = platform_process_clock_ms();
  const double elapsed = (double)(now - g_frame_start_clock) / 1000.0;
  if (elapsed <= kWatchdogLimitSeconds) return;
  watchdog_trip(elapsed);
}

void snes_refresh_charge_slow() {
  snes_refresh_settle();
  uint64_t m = g_cpu.master_clock;
  if (g_refresh_charged_upto == 0 || g_refresh_charged_upto > m) {
    g_refresh_charged_upto = m;
    return;
  }
  const uint64_t d = m + g_refresh_phase - g_refresh_charged_upto;
  if (d > kRefreshMaxGap) {
    g_refresh_phase = 0;
  } else if (d >= kRefreshLineClocks) {
    g_refresh_phase = d % kRefreshLineClocks;
    m += (d / kRefreshLineClocks) * kRefreshClocksPerLine;
    g_cpu.master_clock = m;
  } else {
    g_refresh_phase = d;
  }
  g_refresh_charged_upto = m;
}

void snes_refresh_exempt() {
  snes_refresh_settle();
  g_refresh_charged_upto = g_cpu.master_clock;
}

void snes_refresh_state_get(uint64_t* phase, uint64_t* charged_upto) {
  snes_refresh_settle();
  if (phase) *phase = g_refresh_phase;
  if (charged_upto) *charged_upto = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto) {
  g_refresh_owed_at = 0;  // the new pair replaces whatever was owed
  g_refresh_lazy_due = 0;
  g_refresh_phase = phase;
  g_refresh_charged_upto = charged_upto;
}
