// The per-frame watchdog that abandons a guest frame running too long (more
// than 5 s of host time) by a long jump back to the frame driver, and the
// DRAM-refresh charge on the guest clock (40 master clocks a line of 1,364,
// charged at block starts of translated code and at interpreter steps).
// The jump point g_watchdog_jmp is armed by the frame driver; frame 0 is
// never abandoned.
#pragma once
#include <cstdint>

#include "platform/recovery.h"
#include "runtime/cpu_state.h"

extern uint8_t g_watchdog_enabled;
extern uint8_t g_watchdog_tripped;
extern int32_t g_watchdog_counter;     // checks since the last clock reading
extern uint64_t g_frame_start_clock;   // host process clock (ms) at frame start
extern PlatformRecoveryPoint g_watchdog_jmp;

extern uint64_t g_refresh_charged_upto;  // master clock charged up to; 0 = never
extern uint64_t g_refresh_phase;         // clocks into the current refresh line
enum : uint64_t { kRefreshLineClocks = 1364 };

// Called by the frame driver before the run-frame hook.
void WatchdogFrameStart();
// Called at every basic block of translated code.
void WatchdogCheck();

// A charge within the current line changes (phase, charged_upto) to
// (phase + m - charged_upto, m), which leaves every later charge as it was.
// The interpreter's run core therefore only notes such a charge (owed_at =
// m) while the clock stays below lazy_due, the clock where the line ends;
// everything that reads or sets the pair settles the note first.
extern uint64_t g_refresh_owed_at;  // clock of the charge owed; 0 = none
extern uint64_t g_refresh_lazy_due; // below it a charge stays in the line; 0 = none open
inline void snes_refresh_settle() {
  g_refresh_lazy_due = 0;
  if (!g_refresh_owed_at) return;
  g_refresh_phase += g_refresh_owed_at - g_refresh_charged_upto;
  g_refresh_charged_upto = g_refresh_owed_at;
  g_refresh_owed_at = 0;
}
// The clock the last charge (made or owed) was for.
inline uint64_t snes_refresh_charged_clock() { return g_refresh_owed_at ? g_refresh_owed_at : g_refresh_charged_upto; }
// After a charge at the current clock: opens lazy charges up to the line's end.
inline void snes_refresh_open_lazy() {
  const uint64_t u = g_refresh_charged_upto;
  const uint64_t p = g_refresh_phase;
  g_refresh_lazy_due = u && u == g_cpu.master_clock && p < kRefreshLineClocks ? u + kRefreshLineClocks - p : 0;
}

void snes_refresh_charge_slow();
// The charge for the clock moved since the last one. Most calls (every
// interpreter step) move it by less than a line: that case is inline.
inline void snes_refresh_charge() {
  snes_refresh_settle();
  const uint64_t m = g_cpu.master_clock;
  if (g_refresh_charged_upto != 0 && g_refresh_charged_upto <= m) {
    const uint64_t d = m + g_refresh_phase - g_refresh_charged_upto;
    if (d < kRefreshLineClocks) {
      g_refresh_phase = d;
      g_refresh_charged_upto = m;
      return;
    }
  }
  snes_refresh_charge_slow();
}
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t* phase, uint64_t* charged_upto);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);

// Guest-scope hooks of the scoped guest runs (their runner owns them).
bool RtlGuestScopeActive();
void RtlGuestScopeCheckpoint();
