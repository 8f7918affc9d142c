// The base game's dispatch and guard tables as the build has them without
// the player's cartridge: every row is listed with no variant, so each
// lookup falls back to the interpreter. A build given the cartridge compiles
// the translator's tables in place of this file.
#include "generated/program_modules.h"

#define ROW(pc) {pc, {nullptr, nullptr, nullptr, nullptr}, 0}
const CpuDispatchEntry g_dispatch_table[] = {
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
    ROW(0x00876E),  // M0X0 tail-call thunk to $02:C4B1
    ROW(0x009EF0),  // M0X0 tail-call thunk to $03:97EA
    ROW(0x009EF4),  // M0X0 tail-call thunk to $03:9680
    ROW(0x00F883),  // M1X1
    ROW(0x00F9FA),  // M1X1
    ROW(0x02C4B1),  // M0X0
    ROW(0x02C4D8),  // M1X0 from here to $02:C588
    ROW(0x02C4E9),
    ROW(0x02C508),
    ROW(0x02C51B),
    ROW(0x02C541),
    ROW(0x02C569),
    ROW(0x02C588),
    ROW(0x039680),  // M0X0
    ROW(0x0397EA),  // M0X0
};
#undef ROW
const uint32_t g_dispatch_table_count = sizeof g_dispatch_table / sizeof g_dispatch_table[0];

// No RAM routines: the single sentinel row, which no 24-bit PC can equal.
const RamRoutineGuard g_ram_routine_guards[] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
