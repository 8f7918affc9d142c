// INTERIM: stand-ins for globals owned by units that do not exist yet (the
// interpreter, its bridge, the frame driver, the shadow call stack and the
// guest-scope runs). They are weak, so the owners' definitions win as soon as
// those units land; then this file goes.
#include <cstdint>
#include <cstdio>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"

__attribute__((weak)) uint32_t g_interp816_cur_pc = 0;
__attribute__((weak)) uint32_t g_interp_wlog_pc24 = 0;
__attribute__((weak)) int32_t snes_frame_counter = 0;
__attribute__((weak)) const char* g_last_halcyn_func = "(none)";
__attribute__((weak)) InterpRecentDumpHook g_interp_recent_dump_hook = nullptr;
__attribute__((weak)) int32_t g_interp_apu_driving = 0;
__attribute__((weak)) uint8_t s_guest_scope_active = 0;
