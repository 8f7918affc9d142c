// Dispatch by program counter and the program-module registry. Whenever guest
// control reaches a 24-bit PC the runtime asks here whether a translated entry
// exists for the current M/X widths and, if so, calls it. Owns the active
// program tables, the hit/miss counters, the RAM-routine guard check and the
// registry of program modules. The tables themselves belong to generated/;
// the interpreter fallbacks (tier entries) live in tier_entries.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

// A translated routine: runs guest code on the register record and answers a
// guest return code (0, a non-local return count, or GUEST_RET_YIELD).
typedef uint32_t (*CpuDispatchFn)(CpuState* cpu);

struct CpuDispatchEntry {
  uint32_t pc;                 // 24-bit address of the routine's first instruction
  CpuDispatchFn entries[4];    // by (M << 1) | X: M0X0, M0X1, M1X0, M1X1; null = none
  uint8_t inline_arg_bytes;    // inline argument bytes after a call to the routine
};

struct RamRoutineGuard {
  uint32_t address;  // 24-bit address in bank $7E/$7F; $FFFFFFFF = sentinel row
  uint32_t length;   // bytes the translation was made from
  uint32_t fnv1a;    // FNV-1a (32-bit) of those bytes
};

struct SnesProgramModule {
  const char* id;
  const char* variant;
  const CpuDispatchEntry* dispatch;
  uint32_t dispatch_count;
  const RamRoutineGuard* guards;
  uint32_t guard_count;
  uint32_t rom_size;         // 0 = any size
  uint8_t rom_sha256[32];
  const char* program_digest;
  const char* build_digest;
};

enum : uint32_t { kDispatchRegistryCapacity = 16 };

// Hits (entries entered) and misses (lookups that ended without an entry).
extern uint64_t g_dispatch_found1;
extern uint64_t g_dispatch_found0;

// ---- Lookup and entry ------------------------------------------------------
CpuDispatchFn _cpu_dispatch_lookup(CpuState* cpu, uint32_t pc24);
bool cpu_dispatch_has_entry(CpuState* cpu, uint32_t pc24);
uint32_t cpu_dispatch_pc_paired(CpuState* cpu, uint32_t pc24, uint8_t call_kind);
uint32_t cpu_dispatch_pc_from(CpuState* cpu, uint32_t pc24, uint16_t entry_s, uint32_t return_pc24);
uint32_t cpu_dispatch_pc(CpuState* cpu, uint32_t pc24, uint16_t entry_s);
uint32_t cpu_dispatch_call_pc(CpuState* cpu, uint32_t pc24, uint32_t call_address);
// exit_pc (optional) receives the PC after the interpreted callee's return.
uint32_t cpu_dispatch_call_pc_pushed(CpuState* cpu, uint32_t pc24, uint32_t return_pc24, uint8_t call_kind,
                                     uint32_t* exit_pc);
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc24);
// Entry-probe reason for coverage capture (texts as the capture expects them).
const char* cpu_dispatch_entry_reason(uint32_t pc24, uint32_t width_index);
void cpu_dispatch_found_totals(uint64_t* hits, uint64_t* misses);
int cpu_dispatch_log_count();
const void* cpu_dispatch_log_at(int index);
void CpuDispatchLogDumpJson(FILE* file);

void cpu_select_program(const CpuDispatchEntry* table, uint32_t count, const RamRoutineGuard* guards,
                        uint32_t guard_count);
void cpu_select_interpreted_program();
bool cpu_aot_rom_mapping_matches(uint32_t pc24, uint32_t rom_offset, uint32_t length);

// Whether pc24 ^ $800000 reaches the same ROM bytes on the loaded cartridge.
bool dispatch_has_rom_mirror(uint32_t pc24);
// FNV-1a (32-bit) over a byte range.
uint32_t dispatch_fnv1a(const uint8_t* bytes, uint32_t length);

// ---- Module registry -------------------------------------------------------
bool snes_program_module_register(SnesProgramModule* module);
uint32_t snes_program_module_count();
SnesProgramModule* snes_program_module_at(uint32_t index);
SnesProgramModule* snes_program_module_find(const char* id);
bool snes_program_module_rom_matches(const SnesProgramModule* module, const uint8_t* rom, uint32_t size);
void snes_program_module_select(SnesProgramModule* module);
SnesProgramModule* snes_program_module_active();
