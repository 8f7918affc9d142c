// The rare paths of translated routines: the block-start checks the long
// way, returns that do not match their call (each case handed to the runtime
// by one fixed rule, first match wins) and the result check of the
// width-selecting aliases.
#include "generated/xlat_rt.h"

#include <cstdio>
#include <cstdlib>

uint64_t g_xlat_block_due = 0;

// The clock up to which block starts need no checks as things stand: the
// end of the refresh line last charged (a charge owed inside it included:
// phase less charge point stays the same inside a line), or the armed
// deadline before it. 0 where every block start must go the long way:
// another CPU record than the main one, the bus watched (tools count every
// check), a scoped guest run (it counts them too), no charge yet or one
// ahead of the clock (a state load), which only a real charge sets right.
static uint64_t xlat_due_now(const CpuState* cpu) {
  if (cpu != &g_cpu || !g_bus_in_place || RtlGuestScopeActive()) return 0;
  const uint64_t m = cpu->master_clock, upto = g_refresh_charged_upto, phase = g_refresh_phase;
  if (upto == 0 || upto > m || g_refresh_owed_at > m || phase >= kRefreshLineClocks) return 0;
  uint64_t due = upto + kRefreshLineClocks - phase;  // where the line ends
  const uint64_t deadline = interp_bridge_lle_master_deadline_armed();
  if (deadline && deadline < due) due = deadline;
  return due;
}

static uint32_t s_xlat_no_note;
uint32_t* g_xlat_bus_note = &s_xlat_no_note;

void xlat_due_enter(CpuState* cpu) {
  g_xlat_block_due = xlat_due_now(cpu);
  g_xlat_bus_note = g_snes && g_snes->cart ? &g_snes->cart->cpuBus : &s_xlat_no_note;
}

static uint8_t read8_out(CpuState* cpu, uint8_t bank, uint16_t a) {
  if (const int64_t r = xlat_lorom_offset(bank, a); r >= 0) {
    const uint8_t v = g_snes->cart->rom[r];
    xlat_bus_note(bank, a);
    cpu->open_bus = v;
    return v;
  }
  const uint8_t v = cpu_read8(cpu, bank, a);
  g_xlat_block_due = 0;
  return v;
}
static uint16_t read16_out(CpuState* cpu, uint8_t bank, uint16_t a) {
  if (const int64_t r = xlat_lorom_offset(bank, a); r >= 0 && r + 1 < (int64_t)g_snes->cart->romSize) {
    const uint8_t lo = g_snes->cart->rom[r], hi = g_snes->cart->rom[r + 1];  // the high byte is the image's next byte
    xlat_bus_note(bank, a);
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  const uint16_t v = cpu_read16(cpu, bank, a);
  g_xlat_block_due = 0;
  return v;
}
static void write8_out(CpuState* cpu, uint8_t bank, uint16_t a, uint8_t v) {
  cpu_write8(cpu, bank, a, v);
  g_xlat_block_due = 0;
}
static void write16_out(CpuState* cpu, uint8_t bank, uint16_t a, uint16_t v) {
  cpu_write16(cpu, bank, a, v);
  g_xlat_block_due = 0;
}

uint8_t xlat_read8_far(CpuState* cpu, uint8_t bank, uint16_t a) { return read8_out(cpu, bank, a); }
uint16_t xlat_read16_far(CpuState* cpu, uint8_t bank, uint16_t a) { return read16_out(cpu, bank, a); }
void xlat_write8_far(CpuState* cpu, uint8_t bank, uint16_t a, uint8_t v) { write8_out(cpu, bank, a, v); }
void xlat_write16_far(CpuState* cpu, uint8_t bank, uint16_t a, uint16_t v) { write16_out(cpu, bank, a, v); }
uint8_t xlat_read8_io(CpuState* cpu, uint8_t bank, uint16_t a) { return read8_out(cpu, bank, a); }
uint16_t xlat_read16_io(CpuState* cpu, uint8_t bank, uint16_t a) { return read16_out(cpu, bank, a); }
void xlat_write8_io(CpuState* cpu, uint8_t bank, uint16_t a, uint8_t v) { write8_out(cpu, bank, a, v); }
void xlat_write16_io(CpuState* cpu, uint8_t bank, uint16_t a, uint16_t v) { write16_out(cpu, bank, a, v); }

bool xlat_block_slow(CpuState* cpu) {
  WatchdogCheck();
  const bool stop = interp_bridge_lle_master_deadline_reached(cpu) != 0;
  g_xlat_block_due = stop ? 0 : xlat_due_now(cpu);
  return stop;
}

// For two guest stack values: a lies above b.
static inline bool xlat_above(uint16_t a, uint16_t b) {
  const uint16_t d = (uint16_t)(a - b);
  return d != 0 && (d & 0x8000) == 0;
}

uint32_t xlat_return_irregular(CpuState* cpu, const XlatFrame* f, uint32_t target, uint16_t s0, uint8_t frame,
                               uint32_t site) {
  const uint16_t e = f->entry_s;
  const uint16_t s1 = (uint16_t)(s0 + frame);
  const uint16_t restore = (uint16_t)(e + frame);
  auto pc_from = [&]() {
    HalcynStackPop();
    return cpu_dispatch_pc_from(cpu, target, restore, site);
  };
  auto rewritten = [&]() {
    HalcynStackPop();
    return (uint32_t)interp_tier_dispatch_rewritten_return(cpu, target, site);
  };
  if (s0 == e) {
    if (f->kind == frame) {
      if ((int32_t)target == f->expected) {
        HalcynStackPop();
        return 0;
      }
      if (cpu_dispatch_has_entry(cpu, target)) return pc_from();  // own return address moved to a routine
      return rewritten();                                          // own return address moved (inline data)
    }
    return pc_from();  // entered without matching return bytes
  }
  const int32_t n = cpu_resolve_ancestor_skip(s0);
  if (n >= 0) {
    HalcynStackPop();
    return (uint32_t)n;  // returns for an ancestor: n host frames end
  }
  if (interp_bridge_return_targets_owner(s0, s1)) {
    HalcynStackPopYield();
    return interp_bridge_lle_yield_unwind(cpu, target);
  }
  if (xlat_above(s0, e)) {
    if (interp_bridge_has_direct_paired_bounce()) return rewritten();
    return pc_from();
  }
  if ((uint16_t)(s0 - e) == 0x8000) return pc_from();
  // From here on the routine returns from below its entry S.
  if (s1 == e && interp_bridge_has_direct_paired_bounce()) return rewritten();
  if (xlat_above(s1, e)) return rewritten();
  if (cpu_dispatch_has_entry(cpu, target)) return pc_from();
  // Untranslated code at a pushed address: the interpreter runs it up to
  // this routine's own exit (a return that takes S above the entry S), not
  // only to the first return above the pulled bytes: pushed addresses may
  // chain (the trampoline's two) before the routine's own bytes are pulled.
  HalcynStackPop();
  return (uint32_t)interp_tier_dispatch_balanced(cpu, target, site, e, f->kind, 0);
}

CpuDispatchFn xlat_module_entry(const CpuDispatchEntry* table, uint32_t count, uint32_t pc24, const CpuState* cpu) {
  if (cpu->E) return nullptr;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (table[mid].pc < pc24) lo = mid + 1;
    else hi = mid;
  }
  return lo < count && table[lo].pc == pc24 ? table[lo].entries[xlat_variant(cpu)] : nullptr;
}

uint32_t xlat_alias_result(uint32_t result, const char* alias_name) {
  if (result == 0) return 0;
  fprintf(stderr, "[halcyn] non-local-return SKIP_%d leaked past void alias %s\n", (int32_t)result, alias_name);
  fflush(stderr);
  abort();
}

// ---- Decimal-mode arithmetic ---------------------------------------------------

uint8_t xlat_adc8_decimal(CpuState* cpu, uint8_t b) {
  const uint32_t a = cpu->A & 0xFF;
  uint32_t t = (a & 0x0F) + (b & 0x0F) + (cpu->C ? 1 : 0);
  if (t >= 10) t = ((t + 6) & 0x0F) | 0x10;
  uint32_t r = (a & 0xF0) + (b & 0xF0) + t;
  cpu->V = ((a ^ b) & 0x80) ? 0 : (((b ^ r) & 0x80) != 0);
  if (r > 0x9F) r += 0x60;
  cpu->C = r > 0xFF;
  xlat_nz8(cpu, (uint8_t)r);
  return (uint8_t)r;
}

uint16_t xlat_adc16_decimal(CpuState* cpu, uint16_t b) {
  const uint32_t a = cpu->A;
  uint32_t t = (a & 0x000F) + (b & 0x000F) + (cpu->C ? 1 : 0);
  if (t >= 0x0A) t = ((t + 0x06) & 0x0F) | 0x10;
  t = (a & 0x00F0) + (b & 0x00F0) + t;
  if (t >= 0xA0) t = ((t + 0x60) & 0xFF) | 0x100;
  t = (a & 0x0F00) + (b & 0x0F00) + t;
  if (t >= 0xA00) t = ((t + 0x600) & 0xFFF) | 0x1000;
  uint32_t r = (a & 0xF000) + (b & 0xF000) + t;
  cpu->V = ((a ^ b) & 0x8000) ? 0 : (((b ^ r) & 0x8000) != 0);
  if (r > 0x9FFF) r += 0x6000;
  cpu->C = r > 0xFFFF;
  xlat_nz16(cpu, (uint16_t)r);
  return (uint16_t)r;
}

// SBC: the complement added digit by digit; a digit that did not carry
// gives back its 6 (and stays one digit wide).
uint8_t xlat_sbc8_decimal(CpuState* cpu, uint8_t operand) {
  const int32_t a = cpu->A & 0xFF;
  const int32_t b = (uint8_t)~operand;
  int32_t r = (a & 0x0F) + (b & 0x0F) + (cpu->C ? 1 : 0);
  if (r <= 0x0F) r = (r - 0x06) & 0x0F;
  r += (a & 0xF0) + (b & 0xF0);
  cpu->V = ((a ^ r) & (b ^ r) & 0x80) != 0;
  if (r <= 0xFF) r -= 0x60;
  cpu->C = r > 0xFF;
  xlat_nz8(cpu, (uint8_t)r);
  return (uint8_t)r;
}

uint16_t xlat_sbc16_decimal(CpuState* cpu, uint16_t operand) {
  const int32_t a = cpu->A;
  const int32_t b = (uint16_t)~operand;
  int32_t r = (a & 0x000F) + (b & 0x000F) + (cpu->C ? 1 : 0);
  if (r <= 0x000F) r = (r - 0x0006) & 0x000F;
  r += (a & 0x00F0) + (b & 0x00F0);
  if (r <= 0x00FF) r = (r - 0x0060) & 0x00FF;
  r += (a & 0x0F00) + (b & 0x0F00);
  if (r <= 0x0FFF) r = (r - 0x0600) & 0x0FFF;
  r += (a & 0xF000) + (b & 0xF000);
  cpu->V = ((a ^ r) & (b ^ r) & 0x8000) != 0;
  if (r <= 0xFFFF) r -= 0x6000;
  cpu->C = r > 0xFFFF;
  xlat_nz16(cpu, (uint16_t)r);
  return (uint16_t)r;
}
