// The satellite edition's dispatch and guard tables without its 1 MiB image:
// every row listed with no variant. A build given the image compiles the
// translator's tables in place of this file.
#include "generated/program_modules.h"

#define ROW(pc) {pc, {nullptr, nullptr, nullptr, nullptr}, 0}
const CpuDispatchEntry zephane_g_dispatch_table[] = {
    ROW(0x008000),  // reset: listed, never translated
    ROW(0x00808C),  // M1X1
    ROW(0x0080D9),  // NMI handler, all four
    ROW(0x008140),  // M1X1, the NMI handler's callees from here to $00:85BF
    ROW(0x00815A),
    ROW(0x0081AC),
    ROW(0x00824F),
    ROW(0x00829B),
    ROW(0x008302),
    ROW(0x008364),
    ROW(0x0083B5),
    ROW(0x00840A),
    ROW(0x008470),
    ROW(0x0084E0),
    ROW(0x008566),
    ROW(0x0085BF),
    ROW(0x008601),  // IRQ handler, all four
    ROW(0x009EF0),  // M0X0 tail-call thunk to $03:97EA
    ROW(0x009EF4),  // M0X0 tail-call thunk to $03:9680
    ROW(0x00F883),  // M1X1
    ROW(0x00F9FA),  // M1X1
    ROW(0x039680),  // M0X0
    ROW(0x0397EA),  // M0X0
    ROW(0x1EB23C),  // M0X0 from here to $1E:B992
    ROW(0x1EB63C),
    ROW(0x1EB732),
    ROW(0x1EB77E),
    ROW(0x1EB7BC),
    ROW(0x1EB992),
    ROW(0x1EF298),  // M0X1 trampoline into $00:808C
    ROW(0x1EF2C8),  // M1X1
    ROW(0x1EF2D4),  // M0X1
};
#undef ROW
const uint32_t zephane_g_dispatch_table_count = sizeof zephane_g_dispatch_table / sizeof zephane_g_dispatch_table[0];

const RamRoutineGuard zephane_g_ram_routine_guards[] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t zephane_g_ram_routine_guard_count = 1;
