// The generated guest program modules: the base game's tables (also the
// runtime's default tables while no module is selected) and the module
// records of the base game and the satellite edition. Each module registers
// itself with the runtime's registry from a start-up constructor.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

extern const CpuDispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;
extern SnesProgramModule g_program_module;

extern const CpuDispatchEntry zephane_g_dispatch_table[];
extern const uint32_t zephane_g_dispatch_table_count;
extern const RamRoutineGuard zephane_g_ram_routine_guards[];
extern const uint32_t zephane_g_ram_routine_guard_count;
extern SnesProgramModule zephane_g_program_module;

// Parses 64 hexadecimal digits into 32 bytes; an empty or malformed text
// leaves all zeros (an identity value this build does not know).
void generated_digest_from_hex(const char* hex, uint8_t out[32]);
