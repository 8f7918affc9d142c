// Guest-scope runs: host code runs a piece of guest code between frames and
// every effect on the emulated machine is undone afterwards; only the low
// byte of the function's result is kept. A budget of check points bounds the
// run, so a routine that never returns cannot hang the host.
#pragma once
#include <cstdint>

typedef uint32_t (*RtlGuestScopeFn)(void* argument);

// The low byte of fn(argument), or 0 when refused, abandoned (budget spent)
// or when the undo failed.
uint8_t RtlGuestScopeRun(RtlGuestScopeFn fn, void* argument, int32_t budget);
bool RtlGuestScopeActive();
// Once per interpreted instruction and per watchdog check: nothing outside a
// run; inside, spends one check point and abandons the run on the last.
void RtlGuestScopeCheckpoint();
