// The base game's program module "main": its record, registered before main
// runs. Its tables (dispatch_v2) are also the runtime's default tables while
// no module is selected.
#include "generated/program_modules.h"
#include "sorvex_identity.h"

SnesProgramModule g_program_module;

// Nothing else names the satellite module until the game layer selects it;
// this keeps its object (and so its registration) in every program.
__attribute__((used)) static SnesProgramModule* const s_keep_zephane_linked = &zephane_g_program_module;

static bool snes_program_module_register_generated() {
  return generated_module_register(&g_program_module, "main", "", g_dispatch_table, g_dispatch_table_count,
                                   g_ram_routine_guards, g_ram_routine_guard_count, 0x80000, SORVEX_ROM_SHA256_HEX);
}

// Runs among the static constructors, before main; the priority puts "main"
// at index 0 whatever order the linker gives the two modules.
__attribute__((constructor(101))) static void main_module_register_at_startup() {
  snes_program_module_register_generated();
}
