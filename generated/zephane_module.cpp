// The satellite edition's program module "bs-zephane": its dispatch and
// guard tables and its module record, registered before main runs. The game
// layer selects it by its symbol once it has built the 1 MiB image.
//
// As for "main", the rows are present with no variant until our translator
// has the player's image to work from, so everything runs interpreted.
#include "generated/program_modules.h"
#include "sorvex_identity.h"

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

SnesProgramModule zephane_g_program_module;

static bool zephane_snes_program_module_register_generated() {
  return generated_module_register(&zephane_g_program_module, "bs-zephane", "zephane", zephane_g_dispatch_table,
                                   zephane_g_dispatch_table_count, zephane_g_ram_routine_guards,
                                   zephane_g_ram_routine_guard_count, 0x100000, SORVEX_SATELLITE_SHA256_HEX);
}

// Runs among the static constructors, before main.
__attribute__((constructor)) static void zephane_module_register_at_startup() {
  zephane_snes_program_module_register_generated();
}
