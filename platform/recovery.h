// Non-local recovery points: the watchdog's way back to the frame driver and
// the guest-scope runs' way out of an abandoned run. A thin wrapper over
// sigsetjmp/siglongjmp (no exceptions: the guest code paths are plain C++).
//
// Rule for every user: between the frame that arms a recovery point and the
// frame that jumps to it, no live object may have a non-trivial destructor
// (no std::string, std::vector, lock guards, unique_ptr...). The jump skips
// destructors, so such objects would leak or leave locks held. Keep those
// paths to flat records and raw buffers, and release locks before calling
// anything that may jump. Locals of the arming frame that change after the
// arming and are read after the jump must be volatile. Use the macro only
// as a whole condition: `if (PLATFORM_RECOVERY_ARM(p) == 0)` or `switch`.
#pragma once
#include <setjmp.h>

struct PlatformRecoveryPoint {
  sigjmp_buf env;
};

// Arms the point; evaluates to 0 when armed and to the jump's code (never 0)
// when control comes back through platform_recovery_jump. It must be used
// in the frame that stays live for as long as the point may be jumped to,
// hence a macro and not a function. The signal mask is not saved: nothing
// jumps out of a signal handler.
#define PLATFORM_RECOVERY_ARM(point) sigsetjmp((point)->env, 0)

// Returns to the most recent arming of the point with code (0 becomes 1).
[[noreturn]] void platform_recovery_jump(PlatformRecoveryPoint* point, int code);
