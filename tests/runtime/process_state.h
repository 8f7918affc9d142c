// Puts the runtime's process-wide state back to what a fresh process has, so
// that a test's outcome does not depend on the tests that ran before it in
// the same process. Fixtures call it before and after each test. Counters that
// count "ever" are left alone: tests compare them as differences.
#pragma once
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_frame.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"

inline void runtime_reset_process_state() {
  interp_bridge_reset_run_state();
  interp_bridge_set_bus_in_place(1);
  snes_program_module_select(nullptr);
  halcyn_stack_reset();
  g_interrupt_context_depth = 0;
  g_watchdog_enabled = 0;
  g_watchdog_tripped = 0;
  g_watchdog_counter = 0;
  tier2_capture_reset_state();
  tier2_cov_clear();
  g_framedump_callback = nullptr;
  memset(g_ram, 0, sizeof g_ram);
}
