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

// Fills a module record with its tables, ROM identity and the generator's
// digests, then registers it; answers the registry's verdict.
bool generated_module_register(SnesProgramModule* module, const char* id, const char* variant,
                               const CpuDispatchEntry* dispatch, uint32_t dispatch_count,
                               const RamRoutineGuard* guards, uint32_t guard_count, uint32_t rom_size,
                               const char* rom_sha256_hex);
