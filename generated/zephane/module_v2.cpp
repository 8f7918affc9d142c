// The satellite edition's program module "bs-zephane": its record,
// registered before main runs. The game layer selects it by its symbol once
// it has built the 1 MiB image.
#include "generated/program_modules.h"
#include "sorvex_identity.h"

SnesProgramModule zephane_g_program_module;

static bool zephane_snes_program_module_register_generated() {
  return generated_module_register(&zephane_g_program_module, "bs-zephane", "zephane", zephane_g_dispatch_table,
                                   zephane_g_dispatch_table_count, zephane_g_ram_routine_guards,
                                   zephane_g_ram_routine_guard_count, 0x100000, SORVEX_SATELLITE_SHA256_HEX);
}

// Runs among the static constructors, before main; the priority puts "main"
// at index 0 whatever order the linker gives the two modules.
__attribute__((constructor(102))) static void zephane_module_register_at_startup() {
  zephane_snes_program_module_register_generated();
}
