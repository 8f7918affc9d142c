// Dispatch by program counter: the active program tables, lookups with the
// ROM-mirror retry, the RAM-routine guard and the entry-probe reasons. The
// registry of program modules is in dispatch_registry.cpp.
#include "runtime/dispatch.h"

#include <cstdio>

#include "generated/program_modules.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/tier_entries.h"
#include "snes/cart.h"
#include "snes/snes.h"

uint64_t g_dispatch_found1 = 0;
uint64_t g_dispatch_found0 = 0;

// Active program; null dispatch = the built-in tables of the base game.
static const CpuDispatchEntry* s_program_dispatch = nullptr;
static uint32_t s_program_dispatch_count = 0;
static const RamRoutineGuard* s_program_guards = nullptr;
static uint32_t s_program_guard_count = 0;

// An empty table that is not null, so "nothing translated" differs from "no
// program selected".
static const CpuDispatchEntry s_empty_table[1] = {};

// Guard messages are rate-limited per address; both messages share the rows.
struct GuardRateRow {
  uint32_t address;
  uint64_t count;
};
enum : uint32_t { kGuardRateRows = 32 };
static GuardRateRow s_guard_rate[kGuardRateRows];
static uint32_t s_guard_rate_used = 0;

enum : uint32_t { kMirrorBit = 0x800000 };

// ---- Tables ----------------------------------------------------------------

static const CpuDispatchEntry* dispatch_table(uint32_t* count) {
  if (s_program_dispatch) {
    *count = s_program_dispatch_count;
    return s_program_dispatch;
  }
  *count = g_dispatch_table_count;
  return g_dispatch_table;
}

static const RamRoutineGuard* guard_table(uint32_t* count) {
  if (s_program_dispatch) {
    *count = s_program_guard_count;
    return s_program_guards;
  }
  *count = g_ram_routine_guard_count;
  return g_ram_routine_guards;
}

// Binary search of a table sorted by its key field (unsigned comparisons).
template <typename Row>
static const Row* table_search(const Row* table, uint32_t count, uint32_t Row::*key, uint32_t value) {
  if (!table) return nullptr;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (table[mid].*key == value) return &table[mid];
    if (table[mid].*key < value) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

static const CpuDispatchEntry* dispatch_find_row(uint32_t pc24) {
  uint32_t count = 0;
  const CpuDispatchEntry* table = dispatch_table(&count);
  return table_search(table, count, &CpuDispatchEntry::pc, pc24);
}

static const RamRoutineGuard* dispatch_find_guard(uint32_t pc24) {
  uint32_t count = 0;
  const RamRoutineGuard* table = guard_table(&count);
  return table_search(table, count, &RamRoutineGuard::address, pc24);
}

static inline uint32_t width_index(const CpuState* cpu) { return (uint32_t)((cpu->M & 1) << 1 | (cpu->Xf & 1)); }

// The row's entry for the CPU's mode and widths: translated routines are
// made for native mode only, so in emulation mode no entry is usable.
static inline CpuDispatchFn row_entry(const CpuDispatchEntry* row, const CpuState* cpu) {
  return cpu->E ? nullptr : row->entries[width_index(cpu)];
}

// ---- ROM mirror --------------------------------------------------------------

static Cart* dispatch_cart() { return g_snes ? g_snes->cart : nullptr; }

static bool dispatch_has_full_hirom_mirror(uint32_t pc24) {
  Cart* cart = dispatch_cart();
  if (!cart || cart->type != CART_HIROM) return false;
  const uint8_t bank = (uint8_t)(pc24 >> 16);
  if ((bank & 0x7F) < 0x40 || (bank & 0x7F) > 0x7D) return false;
  const uint16_t address = (uint16_t)pc24;
  const uint8_t* a = cart_getRomPtr(cart, bank, address);
  return a && a == cart_getRomPtr(cart, (uint8_t)(bank ^ 0x80), address);
}

bool dispatch_has_rom_mirror(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  const uint8_t bank = (uint8_t)(pc24 >> 16);
  const uint16_t address = (uint16_t)pc24;
  if (!(bank & 0x40) && address >= 0x8000) {
    // Without a cartridge the tables were made for the supported board, whose
    // upper banks mirror the lower ones.
    Cart* cart = dispatch_cart();
    if (!cart) return true;
    const uint8_t* a = cart_getRomPtr(cart, bank, address);
    return a && a == cart_getRomPtr(cart, (uint8_t)(bank ^ 0x80), address);
  }
  return dispatch_has_full_hirom_mirror(pc24);
}

// ---- RAM guard ---------------------------------------------------------------

enum : uint32_t { kFnvOffsetBasis = 0x811C9DC5u, kFnvPrime = 16777619u };
static inline uint32_t fnv1a_step(uint32_t hash, uint8_t byte) { return (hash ^ byte) * kFnvPrime; }

uint32_t dispatch_fnv1a(const uint8_t* bytes, uint32_t length) {
  uint32_t hash = kFnvOffsetBasis;
  for (uint32_t i = 0; i < length; i++) hash = fnv1a_step(hash, bytes[i]);
  return hash;
}

// Counts one block of the address; true when the message is due (the count
// reached a power of two), with the count in *count.
static bool guard_rate_note(uint32_t address, uint64_t* count) {
  GuardRateRow* row = nullptr;
  for (uint32_t i = 0; i < s_guard_rate_used; i++) {
    if (s_guard_rate[i].address == address) {
      row = &s_guard_rate[i];
      break;
    }
  }
  if (!row) {
    if (s_guard_rate_used < kGuardRateRows) {
      row = &s_guard_rate[s_guard_rate_used++];
      row->address = address;
      row->count = 0;
    } else {
      row = &s_guard_rate[0];
    }
  }
  row->count++;
  *count = row->count;
  return (row->count & (row->count - 1)) == 0;
}

// Hash of the live routine bytes, the 16-bit offset wrapping inside the bank.
// Through the bus (each byte a bus access, as the guest would see it) for the
// guard; straight from work RAM for the entry probe, which must not touch it.
static uint32_t guard_hash(CpuState* cpu, uint32_t pc24, uint32_t length) {
  const uint8_t bank = (uint8_t)(pc24 >> 16);
  const uint32_t base = (uint32_t)(bank & 1) << 16;
  uint16_t offset = (uint16_t)pc24;
  uint32_t hash = kFnvOffsetBasis;
  for (uint32_t i = 0; i < length; i++, offset++) {
    hash = fnv1a_step(hash, cpu ? cpu_read8(cpu, bank, offset) : g_ram[base + offset]);
  }
  return hash;
}

static bool _ram_guard_blocks(CpuState* cpu, uint32_t pc24) {
  const uint8_t bank = (uint8_t)(pc24 >> 16);
  if (bank != 0x7E && bank != 0x7F) return false;
  const RamRoutineGuard* guard = dispatch_find_guard(pc24);
  uint64_t count = 0;
  if (guard) {
    const uint32_t live = guard_hash(cpu, pc24, guard->length);
    if (live == guard->fnv1a) return false;
    if (guard_rate_note(pc24, &count)) {
      fprintf(stderr,
              "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, "
              "got %08X); running interpreter floor [x%llu]\n",
              pc24, guard->fnv1a, live, (unsigned long long)count);
      fflush(stderr);
    }
    return true;
  }
  if (guard_rate_note(pc24, &count)) {
    fprintf(stderr,
            "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter "
            "floor [x%llu]\n",
            pc24, (unsigned long long)count);
    fflush(stderr);
  }
  return true;
}

// ---- Lookups -------------------------------------------------------------------

CpuDispatchFn _cpu_dispatch_lookup(CpuState* cpu, uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  const CpuDispatchEntry* row = dispatch_find_row(pc24);
  if (!row) return nullptr;
  CpuDispatchFn fn = row_entry(row, cpu);
  if (!fn) return nullptr;
  if (_ram_guard_blocks(cpu, pc24)) return nullptr;
  return fn;
}

static CpuDispatchFn lookup_with_mirror(CpuState* cpu, uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  CpuDispatchFn fn = _cpu_dispatch_lookup(cpu, pc24);
  if (!fn && dispatch_has_rom_mirror(pc24)) fn = _cpu_dispatch_lookup(cpu, pc24 ^ kMirrorBit);
  return fn;
}

bool cpu_dispatch_has_entry(CpuState* cpu, uint32_t pc24) { return lookup_with_mirror(cpu, pc24) != nullptr; }

uint32_t cpu_dispatch_pc_paired(CpuState* cpu, uint32_t pc24, uint8_t call_kind) {
  CpuDispatchFn fn = lookup_with_mirror(cpu, pc24);
  if (!fn) {
    g_dispatch_found0++;
    return 0;
  }
  cpu->host_return_valid = call_kind;
  g_dispatch_found1++;
  return fn(cpu);
}

// The return side found no usable entry: a row without one means the
// interpreter continues at the popped return; no row at all puts S back to
// the routine's entry and lets the caller interpret.
static uint32_t pc_from_miss(CpuState* cpu, uint32_t pc24, uint16_t entry_s, uint32_t return_pc24, bool row_existed) {
  g_dispatch_found0++;
  cpu->PB = (uint8_t)(pc24 >> 16);
  if (row_existed) {
    cpu->host_return_valid = 0;
    return (uint32_t)interp_tier_dispatch_popped_return(cpu, pc24, return_pc24, entry_s);
  }
  cpu->S = entry_s;
  return 0;
}

static uint32_t pc_from_enter(CpuState* cpu, uint32_t pc24, CpuDispatchFn fn) {
  cpu->host_return_valid = 0;
  cpu->PB = (uint8_t)(pc24 >> 16);
  g_dispatch_found1++;
  return fn(cpu);
}

uint32_t cpu_dispatch_pc_from(CpuState* cpu, uint32_t pc24, uint16_t entry_s, uint32_t return_pc24) {
  pc24 &= 0xFFFFFF;
  bool row_existed = false;
  const CpuDispatchEntry* row = dispatch_find_row(pc24);
  if (row) {
    CpuDispatchFn fn = row_entry(row, cpu);
    if (fn && !_ram_guard_blocks(cpu, pc24)) return pc_from_enter(cpu, pc24, fn);
    row_existed = true;
  }
  if (!dispatch_has_rom_mirror(pc24)) return pc_from_miss(cpu, pc24, entry_s, return_pc24, row_existed);
  // The mirror half: no RAM guard here, banks $7E/$7F never mirror.
  const CpuDispatchEntry* mirror = dispatch_find_row(pc24 ^ kMirrorBit);
  if (mirror) {
    CpuDispatchFn fn = row_entry(mirror, cpu);
    if (fn) return pc_from_enter(cpu, pc24, fn);
    row_existed = true;
  }
  return pc_from_miss(cpu, pc24, entry_s, return_pc24, row_existed);
}

uint32_t cpu_dispatch_pc(CpuState* cpu, uint32_t pc24, uint16_t entry_s) {
  return cpu_dispatch_pc_from(cpu, pc24, entry_s, 0xFFFFFF);
}

uint32_t cpu_dispatch_call_pc(CpuState* cpu, uint32_t pc24, uint32_t call_address) {
  const uint16_t ret = (uint16_t)(call_address + 2);
  cpu_write8(cpu, 0, cpu->S, (uint8_t)(ret >> 8));
  cpu_write8(cpu, 0, (uint16_t)(cpu->S - 1), (uint8_t)ret);
  cpu->S = (uint16_t)(cpu->S - 2);
  CpuDispatchFn fn = lookup_with_mirror(cpu, pc24);
  if (!fn) {
    g_dispatch_found0++;
    return (uint32_t)interp_tier_run_call(cpu, pc24 & 0xFFFFFF, call_address & 0xFFFFFF);
  }
  cpu->host_return_valid = 2;
  g_dispatch_found1++;
  return fn(cpu);
}

uint32_t cpu_dispatch_call_pc_pushed(CpuState* cpu, uint32_t pc24, uint32_t return_pc24, uint8_t call_kind,
                                     uint32_t* exit_pc) {
  CpuDispatchFn fn = lookup_with_mirror(cpu, pc24);
  if (!fn) {
    g_dispatch_found0++;
    return (uint32_t)interp_tier_run_call_frame(cpu, pc24 & 0xFFFFFF, return_pc24 & 0xFFFFFF, call_kind, exit_pc);
  }
  g_dispatch_found1++;
  const uint8_t saved_pb = cpu->PB;
  if (call_kind == 3) cpu->PB = (uint8_t)((pc24 >> 16) & 0xFF);
  cpu->host_return_valid = call_kind;
  const uint32_t r = fn(cpu);
  cpu->PB = saved_pb;
  return r;
}

uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  const CpuDispatchEntry* row = dispatch_find_row(pc24);
  if (!row && dispatch_has_rom_mirror(pc24)) row = dispatch_find_row(pc24 ^ kMirrorBit);
  return row ? row->inline_arg_bytes : 0;
}

const char* cpu_dispatch_entry_reason(uint32_t pc24, uint32_t width) {
  pc24 &= 0xFFFFFF;
  const CpuDispatchEntry* row = dispatch_find_row(pc24);
  if (!row && dispatch_has_rom_mirror(pc24)) row = dispatch_find_row(pc24 ^ kMirrorBit);
  if (!row) return "missing_entry";
  if (!row->entries[width & 3]) return "missing_exact_variant";
  if (pc24 < 0x7E0000 || pc24 > 0x7FFFFF) return "compiled_entry_available_check_policy";
  const RamRoutineGuard* guard = dispatch_find_guard(pc24);
  if (!guard) return "ram_guard_missing";
  return guard_hash(nullptr, pc24, guard->length) == guard->fnv1a ? "compiled_entry_available_check_policy"
                                                                 : "ram_guard_mismatch";
}

void cpu_dispatch_found_totals(uint64_t* hits, uint64_t* misses) {
  if (hits) *hits = g_dispatch_found1;
  if (misses) *misses = g_dispatch_found0;
}

// The dispatch event log is disabled in this system.
int cpu_dispatch_log_count() { return 0; }
const void* cpu_dispatch_log_at(int) { return nullptr; }

void CpuDispatchLogDumpJson(FILE* file) {
  if (!file) return;
  fputs("  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n", file);
}

void cpu_select_program(const CpuDispatchEntry* table, uint32_t count, const RamRoutineGuard* guards,
                        uint32_t guard_count) {
  s_program_dispatch = table;
  s_program_dispatch_count = table ? count : 0;
  s_program_guards = guards;
  s_program_guard_count = guards ? guard_count : 0;
}

void cpu_select_interpreted_program() { cpu_select_program(s_empty_table, 0, nullptr, 0); }

bool cpu_aot_rom_mapping_matches(uint32_t pc24, uint32_t rom_offset, uint32_t length) {
  Cart* cart = dispatch_cart();
  if (!cart || !cart->rom || cart->romSize == 0) return false;
  if (length < 1 || length > 4) return false;
  if (rom_offset >= cart->romSize || length > cart->romSize - rom_offset) return false;
  for (uint32_t i = 0; i < length; i++) {
    const uint32_t address = (pc24 + i) & 0xFFFFFF;
    const uint8_t* p = cart_getRomPtr(cart, (uint8_t)(address >> 16), (uint16_t)address);
    if (p != cart->rom + rom_offset + i) return false;
  }
  return true;
}
