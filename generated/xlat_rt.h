// What translated routines share: the entry sequence, the body prologue, the
// block check and charge, the flag and width rules, the arithmetic, the
// stack and the irregular returns. The translator's output includes this
// header and calls these inline helpers; only the rare paths (irregular
// returns, the alias's leaked result) are out of line in xlat_rt.cpp.
#pragma once
#include <cstdint>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/shadow_stack.h"
#include "runtime/interp/tier_entries.h"
#include "runtime/watchdog.h"
#include "runtime/cpu_wlog.h"
#include "snes/cart.h"
#include "snes/snes.h"

// Inline helpers; the hot ones (memory in place, the block check) keep their
// rare paths out of line so that they stay small inside very large bodies.
// (Forcing them inline made the bodies slower: measured with bench_translate.)
#define XLAT_INLINE static inline
#define XLAT_HOT static inline
// Small helpers whose constant arguments fold away once inlined.
#define XLAT_FOLD static inline __attribute__((always_inline))

// ---- Block-start checks ----------------------------------------------------------
// A block start owes the watchdog, the pending-interrupt deadline and the
// refresh charge. While the clock stays below g_xlat_block_due none of them
// can act: the watchdog counts the checks that go the long way (at least one
// a refresh line), the deadline lies at or beyond it, and the refresh charge
// stays inside the line last charged, which is only noted, as the
// interpreter's run core notes it. Every call out of translated code may
// move those and sets the due clock to 0, so that the next block start goes
// the long way and takes it anew; an entry from outside takes it from the
// state it finds. 0 is always safe.
extern uint64_t g_xlat_block_due;
// The long way: the watchdog check with its refresh charge, the deadline
// test, and the due clock taken anew; true when the body must yield.
// The rare paths are cold, so that the compiler lays their calls out apart
// from the bodies' straight-line code (the bodies' size in the instruction
// cache is what their speed depends on).
#define XLAT_COLD __attribute__((cold))
XLAT_COLD bool xlat_block_slow(CpuState* cpu);

// An entry from outside: the due clock as the state it finds allows, and the
// bus note's place.
void xlat_due_enter(CpuState* cpu);
// Back from code outside translated routines: the due clock is taken anew.
XLAT_HOT void xlat_due_reset() { g_xlat_block_due = 0; }
XLAT_HOT uint32_t xlat_from_runtime(uint32_t r) {
  g_xlat_block_due = 0;
  return r;
}

// The entry context of one invocation (host locals of the body).
struct XlatFrame {
  uint16_t entry_s;
  uint8_t kind;      // 2 JSR, 3 JSL, else no return bytes of its own
  int32_t expected;  // 24-bit normal return target, -1 when none
};

// ---- Guest memory ------------------------------------------------------------------
// Work RAM, and ROM on a plain LoROM board, are read and written in place:
// the same byte, bus note and open-bus value as cpu_read8/16 and
// cpu_write8/16 give. Everything else (I/O, save RAM, the chips' boards, a
// write log or store hook) goes out of line through those, and so does every
// access while the bus in place is off (g_bus_in_place), for tools that
// watch those functions.

// Offset into g_ram of a work-RAM address (banks $7E-$7F, the low 8 KiB of
// banks $00-$3F and $80-$BF), else -1.
XLAT_INLINE int32_t xlat_wram_offset(uint8_t bank, uint16_t a) {
  if (!g_bus_in_place) return -1;
  if ((bank & 0xFE) == 0x7E) return (int32_t)((uint32_t)(bank & 1) << 16 | a);
  if (!(bank & 0x40) && a <= 0x1FFF) return a;
  return -1;
}

// Where the bus note goes: the cartridge's, or a spare word with none; taken
// by every entry from outside (xlat_due_enter), so that an access stores it
// through one pointer.
extern uint32_t* g_xlat_bus_note;
XLAT_INLINE void xlat_bus_note(uint8_t bank, uint16_t a) { *g_xlat_bus_note = (uint32_t)bank << 16 | a; }

// Image offset of a LoROM upper-half address on a plain board with a
// power-of-two image, else -1 (banks $7E-$7F are work RAM, taken before).
XLAT_INLINE int64_t xlat_lorom_offset(uint8_t bank, uint16_t a) {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (!g_bus_in_place || !cart || cart->type != CART_LOROM || a < 0x8000 || !cart->rom) return -1;
  const uint32_t size = cart->romSize;
  if (!size || (size & (size - 1))) return -1;
  return (int64_t)(((uint32_t)(bank & 0x7F) << 15 | (a & 0x7FFF)) & (size - 1));
}

// The accesses that do not stay in place: the bus functions, after which the
// block-start due clock is taken anew. Where the address is known only at
// run time, leaving work RAM is the rare case (_far, cold). A constant
// address outside work RAM (I/O, ROM, save RAM, a chip's) always leaves it:
// that call (_io, the same functions) is not marked rare, so that the code
// on the way to it is not taken for rarely run code and built for size.
XLAT_COLD uint8_t xlat_read8_far(CpuState* cpu, uint8_t bank, uint16_t a);
XLAT_COLD uint16_t xlat_read16_far(CpuState* cpu, uint8_t bank, uint16_t a);
XLAT_COLD void xlat_write8_far(CpuState* cpu, uint8_t bank, uint16_t a, uint8_t v);
XLAT_COLD void xlat_write16_far(CpuState* cpu, uint8_t bank, uint16_t a, uint16_t v);
uint8_t xlat_read8_io(CpuState* cpu, uint8_t bank, uint16_t a);
uint16_t xlat_read16_io(CpuState* cpu, uint8_t bank, uint16_t a);
void xlat_write8_io(CpuState* cpu, uint8_t bank, uint16_t a, uint8_t v);
void xlat_write16_io(CpuState* cpu, uint8_t bank, uint16_t a, uint16_t v);
XLAT_FOLD bool xlat_const_io(uint8_t bank, uint16_t a) {
  return __builtin_constant_p(bank) && __builtin_constant_p(a) && (bank & 0xFE) != 0x7E && ((bank & 0x40) || a > 0x1FFE);
}

XLAT_HOT uint8_t xlat_read8(CpuState* cpu, uint8_t bank, uint16_t a) {
  if (xlat_const_io(bank, a)) return xlat_read8_io(cpu, bank, a);
  uint8_t v;
  if (const int32_t off = xlat_wram_offset(bank, a); __builtin_expect(off >= 0, 1)) {
    v = g_ram[off];
  } else {
    return xlat_read8_far(cpu, bank, a);
  }
  xlat_bus_note(bank, a);
  cpu->open_bus = v;
  return v;
}

XLAT_HOT uint16_t xlat_read16(CpuState* cpu, uint8_t bank, uint16_t a) {
  if (xlat_const_io(bank, a)) return xlat_read16_io(cpu, bank, a);
  uint8_t lo, hi;
  if (!g_bus_in_place) {
    return xlat_read16_far(cpu, bank, a);
  } else if ((bank & 0xFE) == 0x7E) {  // the high byte wraps inside the bank
    const uint32_t base = (uint32_t)(bank & 1) << 16;
    lo = g_ram[base | a];
    hi = g_ram[base | (uint16_t)(a + 1)];
  } else if (!(bank & 0x40) && a < 0x1FFF) {
    lo = g_ram[a];
    hi = g_ram[a + 1];
  } else {
    return xlat_read16_far(cpu, bank, a);
  }
  xlat_bus_note(bank, a);
  cpu->open_bus = hi;
  return (uint16_t)(lo | hi << 8);
}

XLAT_HOT void xlat_write8(CpuState* cpu, uint8_t bank, uint16_t a, uint8_t v) {
  if (xlat_const_io(bank, a)) return xlat_write8_io(cpu, bank, a, v);
  const int32_t off = xlat_wram_offset(bank, a);
  if (__builtin_expect(off < 0 || g_cpu_wlog_flags || g_stage_window_store_hook, 0)) {
    xlat_write8_far(cpu, bank, a, v);
    return;
  }
  xlat_bus_note(bank, a);
  cpu->open_bus = v;
  g_ram[off] = v;
}

XLAT_HOT void xlat_write16(CpuState* cpu, uint8_t bank, uint16_t a, uint16_t v) {
  if (xlat_const_io(bank, a)) return xlat_write16_io(cpu, bank, a, v);
  int32_t off = -1;  // the word stays in place unless it would wrap or leave the mirror
  if (g_bus_in_place && (bank & 0xFE) == 0x7E && a != 0xFFFF) off = (int32_t)((uint32_t)(bank & 1) << 16 | a);
  if (g_bus_in_place && !(bank & 0x40) && a < 0x1FFF) off = a;
  if (__builtin_expect(off < 0 || g_cpu_wlog_flags || g_stage_window_store_hook, 0)) {
    xlat_write16_far(cpu, bank, a, v);
    return;
  }
  xlat_bus_note(bank, a);
  g_ram[off] = (uint8_t)v;
  g_ram[off + 1] = (uint8_t)(v >> 8);
  cpu->open_bus = (uint8_t)(v >> 8);
}

// ---- Entry, prologue, blocks -------------------------------------------------

// The shadow stack's push and pop as HalcynStackPush/Pop make them, inline
// while the stack is plain and neither full nor past it.
XLAT_INLINE void xlat_stack_push(const char* name) {
  const int32_t i = g_halcyn_stack_top;
  if (__builtin_expect(!g_halcyn_stack_plain || i >= kHalcynStackCapacity, 0)) {
    HalcynStackPush(name);
    return;
  }
  g_halcyn_stack_top = i + 1;
  const uint8_t hrv = g_cpu.host_return_valid;
  g_halcyn_stack[i] = name;
  g_cpu_entry_return_frame[i] = (hrv == 2 || hrv == 3) ? hrv : 0;
  g_cpu_entry_s[i] = g_cpu.S;
  g_cpu_entry_s_valid[i] = 1;
  g_cpu_entry_tailcall[i] = 0;
  g_last_halcyn_func = name;
}
XLAT_INLINE void xlat_stack_pop() {
  const int32_t top = g_halcyn_stack_top;
  if (__builtin_expect(!g_halcyn_stack_plain || g_halcyn_stack_dropped > 0 || top <= 0, 0)) {
    HalcynStackPop();
    return;
  }
  g_halcyn_stack_top = top - 1;
  g_last_halcyn_func = top > 1 ? g_halcyn_stack[top - 2] : "(none)";
}

// The entry sequence up to the deadline test; true when the routine must
// yield at once (nothing has changed yet). Below the due clock the test
// cannot answer yes; an entry from outside has set it to 0 first.
XLAT_INLINE bool xlat_enter(CpuState* cpu, const char* name) {
  g_last_halcyn_func = name;
  xlat_stack_push(name);
  cpu_dbg_funcname(name);
  return cpu->master_clock >= g_xlat_block_due && interp_bridge_lle_master_deadline_reached(cpu) != 0;
}

XLAT_INLINE uint32_t xlat_yield(CpuState* cpu, uint16_t addr) {
  HalcynStackPopYield();
  return xlat_from_runtime(interp_bridge_lle_yield_unwind(cpu, (uint32_t)cpu->PB << 16 | addr));
}

XLAT_INLINE void xlat_prologue(CpuState* cpu, XlatFrame* f) {
  f->entry_s = cpu->S;
  f->kind = cpu->host_return_valid;
  // (The flag is tested first: most entries find no tail-call context.)
  if (g_tailcall_context_valid && cpu_take_tailcall_return_context(&f->entry_s, &f->kind))
    cpu->host_return_valid = f->kind;
  f->expected = -1;
  if (f->kind == 2 || f->kind == 3) {
    // Uncharged reads, made even where the value is never used.
    const uint8_t lo = xlat_read8(cpu, 0, (uint16_t)(f->entry_s + 1));
    const uint8_t hi = xlat_read8(cpu, 0, (uint16_t)(f->entry_s + 2));
    const uint8_t bank = f->kind == 3 ? xlat_read8(cpu, 0, (uint16_t)(f->entry_s + 3)) : cpu->PB;
    f->expected = (int32_t)((uint32_t)bank << 16 | (uint16_t)((hi << 8 | lo) + 1));
  }
  if (g_halcyn_stack_top > 0) g_cpu_entry_s[g_halcyn_stack_top - 1] = f->entry_s;
}

// The check at every block start; true when the body must yield here.
XLAT_HOT bool xlat_block(CpuState* cpu) {
  const uint64_t m = cpu->master_clock;
  if (__builtin_expect(m < g_xlat_block_due, 1)) {
    g_refresh_owed_at = m;
    return false;
  }
  return xlat_block_slow(cpu);
}

XLAT_INLINE uint32_t xlat_rate(const CpuState* cpu) { return g_memsel && cpu->PB >= 0x80 ? 6 : 8; }

XLAT_HOT void xlat_charge(CpuState* cpu, uint32_t n) {
  const uint32_t rate = xlat_rate(cpu);
  cpu->insn_master_clock = cpu->master_clock;
  cpu->cycles += n;
  cpu->master_clock += (uint64_t)n * rate;
}

// One data-dependent cycle (direct page, taken branch, page crossing).
XLAT_INLINE void xlat_extra(CpuState* cpu) {
  cpu->cycles += 1;
  cpu->master_clock += xlat_rate(cpu);
}

XLAT_INLINE unsigned xlat_variant(const CpuState* cpu) { return (cpu->M & 1u) << 1 | (cpu->Xf & 1u); }

// ---- Flags and widths ------------------------------------------------------------

XLAT_HOT void xlat_nz8(CpuState* cpu, uint8_t v) {
  cpu->N = v >> 7;
  cpu->Z = v == 0;
}
XLAT_HOT void xlat_nz16(CpuState* cpu, uint16_t v) {
  cpu->N = v >> 15;
  cpu->Z = v == 0;
}
// Packed P bits 7 and 1 from the N and Z flag bytes.
XLAT_HOT void xlat_pnz(CpuState* cpu) {
  cpu->P = (uint8_t)((cpu->P & 0x7D) | (cpu->N ? 0x80 : 0) | (cpu->Z ? 0x02 : 0));
}
XLAT_FOLD uint8_t xlat_p_rebuild(const CpuState* cpu) {
  return (uint8_t)((cpu->N ? 0x80 : 0) | (cpu->V ? 0x40 : 0) | (cpu->M ? 0x20 : 0) | (cpu->Xf ? 0x10 : 0) |
                   (cpu->Dflag ? 0x08 : 0) | (cpu->I ? 0x04 : 0) | (cpu->Z ? 0x02 : 0) | (cpu->C ? 0x01 : 0));
}
// A new status byte: packed P, the eight flag bytes, the index high bytes.
XLAT_INLINE void xlat_p_apply(CpuState* cpu, uint8_t p) {
  cpu->P = p;
  cpu->N = p >> 7 & 1;
  cpu->V = p >> 6 & 1;
  cpu->M = p >> 5 & 1;
  cpu->Xf = p >> 4 & 1;
  cpu->Dflag = p >> 3 & 1;
  cpu->I = p >> 2 & 1;
  cpu->Z = p >> 1 & 1;
  cpu->C = p & 1;
  if (p & 0x10) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}
// REP and SEP: as xlat_p_apply of the rebuilt byte with the bits of v
// cleared or set, where only those bits' flag bytes can change (v is a
// constant at every call, so the tests fold away; inside a large body the
// compiler left them as calls with v unknown).
XLAT_FOLD void xlat_rep_sep(CpuState* cpu, uint8_t v, bool set) {
  const uint8_t p = set ? (uint8_t)(xlat_p_rebuild(cpu) | v) : (uint8_t)(xlat_p_rebuild(cpu) & ~v);
  const uint8_t f = set ? 1 : 0;
  cpu->P = p;
  if (v & 0x80) cpu->N = f;
  if (v & 0x40) cpu->V = f;
  if (v & 0x20) cpu->M = f;
  if (v & 0x10) cpu->Xf = f;
  if (v & 0x08) cpu->Dflag = f;
  if (v & 0x04) cpu->I = f;
  if (v & 0x02) cpu->Z = f;
  if (v & 0x01) cpu->C = f;
  if (p & 0x10) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}
XLAT_FOLD void xlat_rep(CpuState* cpu, uint8_t v) { xlat_rep_sep(cpu, v, false); }
XLAT_FOLD void xlat_sep(CpuState* cpu, uint8_t v) { xlat_rep_sep(cpu, v, true); }

// Write-back of a result (already at its static width) into A, X or Y.
XLAT_HOT void xlat_wa(CpuState* cpu, uint16_t r) {
  cpu->A = cpu->M ? (uint16_t)((cpu->A & 0xFF00) | (r & 0xFF)) : r;
}
XLAT_INLINE void xlat_wx(CpuState* cpu, uint16_t* reg, uint16_t r) { *reg = cpu->Xf ? (uint16_t)(r & 0xFF) : r; }

// ---- Register-only operations (widths from the flag bytes) --------------------

XLAT_INLINE void xlat_inc_a(CpuState* cpu, int d) {
  if (cpu->M) {
    const uint8_t r = (uint8_t)(cpu->A + d);
    cpu->A = (uint16_t)((cpu->A & 0xFF00) | r);
    xlat_nz8(cpu, r);
  } else {
    cpu->A = (uint16_t)(cpu->A + d);
    xlat_nz16(cpu, cpu->A);
  }
}
XLAT_INLINE void xlat_step_index(CpuState* cpu, uint16_t* reg, int d) {
  if (cpu->Xf) {
    *reg = (uint8_t)(*reg + d);
    xlat_nz8(cpu, (uint8_t)*reg);
  } else {
    *reg = (uint16_t)(*reg + d);
    xlat_nz16(cpu, *reg);
  }
}
XLAT_INLINE void xlat_ta_index(CpuState* cpu, uint16_t* reg) {
  if (cpu->Xf) {
    *reg = cpu->A & 0xFF;
    xlat_nz8(cpu, (uint8_t)*reg);
  } else {
    *reg = cpu->A;
    xlat_nz16(cpu, *reg);
  }
  xlat_pnz(cpu);
}
XLAT_INLINE void xlat_txa(CpuState* cpu) {
  if (cpu->M) {
    cpu->A = (uint16_t)((cpu->A & 0xFF00) | (cpu->X & 0xFF));
    xlat_nz8(cpu, (uint8_t)cpu->A);
  } else {
    cpu->A = cpu->X;
    xlat_nz16(cpu, cpu->A);
  }
  xlat_pnz(cpu);
}

// ---- Arithmetic at the static width --------------------------------------------

// Decimal mode is rare: its digit-by-digit forms are out of line
// (xlat_rt.cpp), which keeps every ADC and SBC in the bodies short.
XLAT_COLD uint8_t xlat_adc8_decimal(CpuState* cpu, uint8_t b);
XLAT_COLD uint16_t xlat_adc16_decimal(CpuState* cpu, uint16_t b);
XLAT_COLD uint8_t xlat_sbc8_decimal(CpuState* cpu, uint8_t operand);
XLAT_COLD uint16_t xlat_sbc16_decimal(CpuState* cpu, uint16_t operand);

XLAT_INLINE uint8_t xlat_adc8(CpuState* cpu, uint8_t b) {
  if (__builtin_expect(cpu->Dflag, 0)) return xlat_adc8_decimal(cpu, b);
  const uint32_t a = cpu->A & 0xFF;
  const uint32_t r = a + b + (cpu->C ? 1 : 0);
  cpu->V = ((a ^ r) & (b ^ r) & 0x80) != 0;
  cpu->C = r > 0xFF;
  xlat_nz8(cpu, (uint8_t)r);
  return (uint8_t)r;
}

XLAT_INLINE uint16_t xlat_adc16(CpuState* cpu, uint16_t b) {
  if (__builtin_expect(cpu->Dflag, 0)) return xlat_adc16_decimal(cpu, b);
  const uint32_t a = cpu->A;
  const uint32_t r = a + b + (cpu->C ? 1 : 0);
  cpu->V = ((a ^ r) & (b ^ r) & 0x8000) != 0;
  cpu->C = r > 0xFFFF;
  xlat_nz16(cpu, (uint16_t)r);
  return (uint16_t)r;
}

XLAT_INLINE uint8_t xlat_sbc8(CpuState* cpu, uint8_t operand) {
  if (__builtin_expect(cpu->Dflag, 0)) return xlat_sbc8_decimal(cpu, operand);
  const int32_t a = cpu->A & 0xFF;
  const int32_t b = (uint8_t)~operand;
  const int32_t r = a + b + (cpu->C ? 1 : 0);
  cpu->V = ((a ^ r) & (b ^ r) & 0x80) != 0;
  cpu->C = r > 0xFF;
  xlat_nz8(cpu, (uint8_t)r);
  return (uint8_t)r;
}

XLAT_INLINE uint16_t xlat_sbc16(CpuState* cpu, uint16_t operand) {
  if (__builtin_expect(cpu->Dflag, 0)) return xlat_sbc16_decimal(cpu, operand);
  const int32_t a = cpu->A;
  const int32_t b = (uint16_t)~operand;
  const int32_t r = a + b + (cpu->C ? 1 : 0);
  cpu->V = ((a ^ r) & (b ^ r) & 0x8000) != 0;
  cpu->C = r > 0xFFFF;
  xlat_nz16(cpu, (uint16_t)r);
  return (uint16_t)r;
}

XLAT_INLINE void xlat_cmp8(CpuState* cpu, uint8_t a, uint8_t b) {
  cpu->C = a >= b;
  xlat_nz8(cpu, (uint8_t)(a - b));
}
XLAT_INLINE void xlat_cmp16(CpuState* cpu, uint16_t a, uint16_t b) {
  cpu->C = a >= b;
  xlat_nz16(cpu, (uint16_t)(a - b));
}

// ---- Stack (bank 0, S wraps in 16 bits) --------------------------------------------

XLAT_INLINE void xlat_push8(CpuState* cpu, uint8_t v) {
  xlat_write8(cpu, 0, cpu->S, v);
  cpu->S = (uint16_t)(cpu->S - 1);
}
XLAT_INLINE void xlat_push16(CpuState* cpu, uint16_t v) {
  cpu->S = (uint16_t)(cpu->S - 1);
  xlat_write16(cpu, 0, cpu->S, v);
  cpu->S = (uint16_t)(cpu->S - 1);
}
XLAT_INLINE uint8_t xlat_pull8(CpuState* cpu) {
  cpu->S = (uint16_t)(cpu->S + 1);
  return xlat_read8(cpu, 0, cpu->S);
}
XLAT_INLINE uint16_t xlat_pull16(CpuState* cpu) {
  cpu->S = (uint16_t)(cpu->S + 1);
  const uint16_t v = xlat_read16(cpu, 0, cpu->S);
  cpu->S = (uint16_t)(cpu->S + 1);
  return v;
}

// ---- Control transfers ----------------------------------------------------------------

// Pushes a call's return bytes (JSR: the address of its last byte; JSL also
// the bank) and sets the call kind.
XLAT_INLINE void xlat_push_return(CpuState* cpu, uint16_t r) {
  xlat_write8(cpu, 0, cpu->S, (uint8_t)(r >> 8));
  cpu->S = (uint16_t)(cpu->S - 1);
  xlat_write8(cpu, 0, cpu->S, (uint8_t)r);
  cpu->S = (uint16_t)(cpu->S - 1);
}

// The checks of an RTS (frame 2) or RTL (frame 3) after rule 1 failed.
uint32_t xlat_return_irregular(CpuState* cpu, const XlatFrame* f, uint32_t target, uint16_t s0, uint8_t frame,
                               uint32_t site);

// RTS/RTL at return site `site`: pulls, then the normal return or the rules.
XLAT_INLINE uint32_t xlat_return(CpuState* cpu, const XlatFrame* f, uint8_t frame, uint32_t site) {
  const uint16_t s0 = cpu->S;
  cpu->S = (uint16_t)(s0 + 1);
  const uint8_t lo = xlat_read8(cpu, 0, cpu->S);
  cpu->S = (uint16_t)(s0 + 2);
  const uint8_t hi = xlat_read8(cpu, 0, cpu->S);
  uint8_t bank = cpu->PB;
  if (frame == 3) {
    cpu->S = (uint16_t)(s0 + 3);
    bank = xlat_read8(cpu, 0, cpu->S);
  }
  const uint32_t target = (uint32_t)bank << 16 | (uint16_t)((hi << 8 | lo) + 1);
  if (f->kind == frame && s0 == f->entry_s && (int32_t)target == f->expected) {
    xlat_stack_pop();
    return 0;
  }
  return xlat_from_runtime(xlat_return_irregular(cpu, f, target, s0, frame, site));
}

XLAT_INLINE uint32_t xlat_rti(CpuState* cpu) {
  const uint16_t s = cpu->S;
  cpu->S = (uint16_t)(s + 1);
  xlat_p_apply(cpu, xlat_read8(cpu, 0, cpu->S));
  cpu->S = (uint16_t)(s + (cpu->E ? 3 : 4));
  xlat_stack_pop();
  return 0;
}

// The entry of the module's routine at pc24 (its dispatch table, rows sorted
// by PC) for the widths at run time; null where the module has none, and in
// emulation mode.
CpuDispatchFn xlat_module_entry(const CpuDispatchEntry* table, uint32_t count, uint32_t pc24, const CpuState* cpu);

// An alias's result: 0 goes back; anything else cannot be passed on.
uint32_t xlat_alias_result(uint32_t result, const char* alias_name);
