// The base game's program module "main": its dispatch table (also the
// runtime's default table while no module is selected), its RAM-routine
// guard table and its module record, registered before main runs.
//
// The translated routines are made from the player's own cartridge by our
// translator at build time. Without that input every row is present with no
// variant, so every lookup falls back to the interpreter, which gives the
// same results.
#include <cstring>

#include "generated/program_modules.h"
#include "runtime/sha256.h"
#include "sorvex_identity.h"

// Rows sorted by PC; variants by (M << 1) | X: M0X0, M0X1, M1X0, M1X1.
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

SnesProgramModule g_program_module;

// Nothing else names the satellite module until the game layer selects it;
// this keeps its object (and so its registration) in every program.
__attribute__((used)) static SnesProgramModule* const s_keep_zephane_linked = &zephane_g_program_module;

void generated_digest_from_hex(const char* hex, uint8_t out[32]) {
  if (!sha256_from_hex(hex, out, true)) memset(out, 0, 32);
}

bool generated_module_register(SnesProgramModule* m, const char* id, const char* variant,
                               const CpuDispatchEntry* dispatch, uint32_t dispatch_count,
                               const RamRoutineGuard* guards, uint32_t guard_count, uint32_t rom_size,
                               const char* rom_sha256_hex) {
  m->id = id;
  m->variant = variant;
  m->dispatch = dispatch;
  m->dispatch_count = dispatch_count;
  m->guards = guards;
  m->guard_count = guard_count;
  m->rom_size = rom_size;
  generated_digest_from_hex(rom_sha256_hex, m->rom_sha256);
  m->program_digest = SORVEX_PROGRAM_DIGEST_HEX;
  m->build_digest = SORVEX_BUILD_DIGEST_HEX;
  return snes_program_module_register(m);
}

static bool snes_program_module_register_generated() {
  return generated_module_register(&g_program_module, "main", "", g_dispatch_table, g_dispatch_table_count,
                                   g_ram_routine_guards, g_ram_routine_guard_count, 0x80000, SORVEX_ROM_SHA256_HEX);
}

// Runs among the static constructors, before main.
__attribute__((constructor)) static void main_module_register_at_startup() {
  snes_program_module_register_generated();
}
