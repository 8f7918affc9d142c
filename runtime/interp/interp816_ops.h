// The 65816 interpreter's building blocks: width rules, bus access,
// effective addresses, the ALU, read-modify-write, transfers, branches,
// vectors and block moves. Templates over the state type S, whose bus is
// Interp816Bus<S>: the plain record goes through its callbacks; an owner may
// step a record type of its own whose bus the compiler can inline.
#pragma once
#include <cstdint>

#include "runtime/interp/interp816.h"

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#define INLINE static inline __attribute__((always_inline))

// read(s, a24), write(s, a24, v), and read16/write16(s, lo, hi, ...) that
// return false to fall back to two byte accesses.
template <class S>
struct Interp816Bus;

// The capped "[brk]" report (all instances share the cap). Takes the values
// it prints, so that a record held in registers need not be in memory.
void interp816_brk_report(uint8_t pb, uint16_t opcode_pc, uint8_t m, uint8_t x, uint8_t e, uint16_t sp);

// The rules every P load ends with: emulation mode pins 8-bit registers and
// the stack page; 8-bit index registers keep their high bytes at zero.
template <class S>
INLINE void apply_width_rules(S* s) {
  if (s->flagE) {
    s->flagM = 1;
    s->flagX = 1;
    s->regS = (uint16_t)(0x0100 | (s->regS & 0xFF));
  }
  if (s->flagX) {
    s->regX &= 0xFF;
    s->regY &= 0xFF;
  }
}

// A record that keeps its code window open from one instruction to the next
// (the plain interpreter's windowed run) closes it where an instruction
// moves to another program bank or stops the flow (wait, stop): its run
// looks again before the next step. Other records have no window.
template <class S>
INLINE void leave_window(S* s) {
  if constexpr (requires { s->close_window(); }) s->close_window();
}

// Packed P: bit 7 N, 6 V, 5 M, 4 X, 3 D, 2 I, 1 Z, 0 C.
template <class S>
INLINE uint8_t get_p(const S* s) {
  return (uint8_t)(s->flagN << 7 | s->flagV << 6 | s->flagM << 5 | s->flagX << 4 | s->flagD << 3 |
                   s->flagI << 2 | s->flagZ << 1 | s->flagC);
}

template <class S>
INLINE void set_p(S* s, uint8_t p) {
  s->flagC = p & 1;
  s->flagZ = (p >> 1) & 1;
  s->flagI = (p >> 2) & 1;
  s->flagD = (p >> 3) & 1;
  s->flagX = (p >> 4) & 1;
  s->flagM = (p >> 5) & 1;
  s->flagV = (p >> 6) & 1;
  s->flagN = (p >> 7) & 1;
  apply_width_rules(s);
}


// ---------------------------------------------------------------------------
// Bus access

template <class S>
INLINE uint8_t rd8(S* s, uint32_t a) { return Interp816Bus<S>::read(s, a); }
template <class S>
INLINE void wr8(S* s, uint32_t a, uint8_t v) { Interp816Bus<S>::write(s, a, v); }

// Opcode fetch: a bus may supply its own (opcode(s, a24)), else a byte read.
template <class S>
INLINE uint8_t rd_opcode(S* s, uint32_t a) {
  if constexpr (requires { Interp816Bus<S>::opcode(s, a); }) return Interp816Bus<S>::opcode(s, a);
  else return rd8(s, a);
}

// 16-bit data, pointer or vector read: the word hook first.
template <class S>
INLINE uint16_t rd16(S* s, uint32_t lo, uint32_t hi) {
  uint16_t v;
  if (Interp816Bus<S>::read16(s, lo, hi, &v)) return v;
  uint8_t l = rd8(s, lo);
  return (uint16_t)(l | rd8(s, hi) << 8);
}

// 16-bit store (low first) or read-modify-write write-back (high first).
template <class S>
INLINE void wr16(S* s, uint32_t lo, uint32_t hi, uint16_t v, uint8_t high_first) {
  if (Interp816Bus<S>::write16(s, lo, hi, v, high_first)) return;
  if (high_first) {
    wr8(s, hi, (uint8_t)(v >> 8));
    wr8(s, lo, (uint8_t)v);
  } else {
    wr8(s, lo, (uint8_t)v);
    wr8(s, hi, (uint8_t)(v >> 8));
  }
}

// Instruction stream: PB:PC, PC wraps within the bank. A record with a code
// window (code: the in-place page of the current instruction's opcode, set
// by its bus when the whole instruction lies in that page, else null) takes
// its operand bytes from there.
template <class S>
INLINE uint8_t fetch8(S* s) {
  // A bus may supply operand fetches of its own (operand(s): the byte at
  // PB:PC, PC advanced), e.g. from a page it looked up once per instruction.
  if constexpr (requires { Interp816Bus<S>::operand(s); }) return Interp816Bus<S>::operand(s);
  if constexpr (requires { S::kWholeWindow; }) return s->code[(uint8_t)s->regPC++];
  if constexpr (requires { s->code; }) {
    if (LIKELY(s->code != nullptr)) return s->code[(uint8_t)s->regPC++];
  }
  uint8_t v = rd8(s, (uint32_t)s->regPB << 16 | s->regPC);
  s->regPC++;
  return v;
}
template <class S>
INLINE uint16_t fetch16(S* s) {
  if constexpr (requires { Interp816Bus<S>::operand16(s); }) return Interp816Bus<S>::operand16(s);
  uint8_t lo = fetch8(s);
  return (uint16_t)(lo | fetch8(s) << 8);
}

// Stack in bank 0; emulation mode pins S to page 1 after every byte.
template <class S>
INLINE void push8(S* s, uint8_t v) {
  wr8(s, s->regS, v);
  uint16_t sp = (uint16_t)(s->regS - 1);
  if (s->flagE) sp = (uint16_t)(0x0100 | (sp & 0xFF));
  s->regS = sp;
}
template <class S>
INLINE uint8_t pull8(S* s) {
  uint16_t sp = (uint16_t)(s->regS + 1);
  if (s->flagE) sp = (uint16_t)(0x0100 | (sp & 0xFF));
  s->regS = sp;
  return rd8(s, sp);
}
// A bus may move a native-mode stack word in one access: stack_write16 and
// stack_read16(s, lo, ...) for the bank-0 bytes lo and lo + 1, returning
// false to fall back to the byte pushes and pulls.
template <class S>
INLINE void push16(S* s, uint16_t v) {
  if constexpr (requires(uint16_t w) { Interp816Bus<S>::stack_write16(s, w, w); }) {
    const uint16_t lo = (uint16_t)(s->regS - 1);
    if (!s->flagE && Interp816Bus<S>::stack_write16(s, lo, v)) {
      s->regS = (uint16_t)(lo - 1);
      return;
    }
  }
  push8(s, (uint8_t)(v >> 8));
  push8(s, (uint8_t)v);
}
template <class S>
INLINE uint16_t pull16(S* s) {
  if constexpr (requires(uint16_t w) { Interp816Bus<S>::stack_read16(s, w, &w); }) {
    const uint16_t lo = (uint16_t)(s->regS + 1);
    uint16_t v;
    if (!s->flagE && Interp816Bus<S>::stack_read16(s, lo, &v)) {
      s->regS = (uint16_t)(lo + 1);
      return v;
    }
  }
  uint8_t lo = pull8(s);
  return (uint16_t)(lo | pull8(s) << 8);
}

// ---------------------------------------------------------------------------
// Effective addresses. Each carries the address of the low byte and of the
// high byte of 16-bit data, since the wrap of the second byte depends on
// the mode (bank 0 for direct page and stack relative, 24 bits otherwise).

struct Ea {
  uint32_t lo, hi;
};

INLINE Ea ea_bank0(uint32_t a) { return Ea{a, (a + 1) & 0xFFFF}; }
INLINE Ea ea_long(uint32_t a) {
  a &= 0xFFFFFF;
  return Ea{a, (a + 1) & 0xFFFFFF};
}

// Direct-page base: one extra cycle when D is not page aligned.
template <class S>
INLINE uint32_t dp_base(S* s) {
  uint8_t op = fetch8(s);
  if (s->regD & 0xFF) s->cycles++;
  return (uint32_t)s->regD + op;
}

template <class S>
INLINE Ea ea_dp(S* s) { return ea_bank0(dp_base(s) & 0xFFFF); }
template <class S>
INLINE Ea ea_dpx(S* s) { return ea_bank0((dp_base(s) + s->regX) & 0xFFFF); }
template <class S>
INLINE Ea ea_dpy(S* s) { return ea_bank0((dp_base(s) + s->regY) & 0xFFFF); }

template <class S>
INLINE uint16_t read_ptr_bank0(S* s, uint32_t pa) { return rd16(s, pa, (pa + 1) & 0xFFFF); }

// (dp)
template <class S>
INLINE Ea ea_dpind(S* s) {
  uint16_t p = read_ptr_bank0(s, dp_base(s) & 0xFFFF);
  return ea_long((uint32_t)s->regDB << 16 | p);
}
// (dp,X)
template <class S>
INLINE Ea ea_dpxind(S* s) {
  uint16_t p = read_ptr_bank0(s, (dp_base(s) + s->regX) & 0xFFFF);
  return ea_long((uint32_t)s->regDB << 16 | p);
}
// (dp),Y; reads pay a cycle for a 16-bit index or a crossed page.
template <bool READ, class S>
INLINE Ea ea_dpindy(S* s) {
  uint16_t p = read_ptr_bank0(s, dp_base(s) & 0xFFFF);
  if (READ && (!s->flagX || (((uint32_t)p + s->regY) >> 8) != (uint32_t)(p >> 8))) s->cycles++;
  return ea_long(((uint32_t)s->regDB << 16 | p) + s->regY);
}
// [dp] and [dp],Y
template <class S>
INLINE uint32_t long_ptr_dp(S* s) {
  uint32_t pa = dp_base(s) & 0xFFFF;
  uint16_t p = read_ptr_bank0(s, pa);
  uint8_t bank = rd8(s, (pa + 2) & 0xFFFF);
  return (uint32_t)bank << 16 | p;
}
template <class S>
INLINE Ea ea_dpindl(S* s) { return ea_long(long_ptr_dp(s)); }
template <class S>
INLINE Ea ea_dpindly(S* s) { return ea_long(long_ptr_dp(s) + s->regY); }
// sr,S and (sr,S),Y
template <class S>
INLINE Ea ea_sr(S* s) { return ea_bank0(((uint32_t)s->regS + fetch8(s)) & 0xFFFF); }
template <class S>
INLINE Ea ea_sriy(S* s) {
  uint16_t p = read_ptr_bank0(s, ((uint32_t)s->regS + fetch8(s)) & 0xFFFF);
  return ea_long(((uint32_t)s->regDB << 16 | p) + s->regY);
}
// abs, abs,X, abs,Y (the index carries into the next bank)
template <class S>
INLINE Ea ea_abs(S* s) { return ea_long((uint32_t)s->regDB << 16 | fetch16(s)); }
template <bool READ, class S>
INLINE Ea ea_absidx(S* s, uint16_t idx) {
  uint16_t op = fetch16(s);
  if (READ && (!s->flagX || (((uint32_t)op + idx) >> 8) != (uint32_t)(op >> 8))) s->cycles++;
  return ea_long(((uint32_t)s->regDB << 16 | op) + idx);
}
// long and long,X
template <class S>
INLINE uint32_t fetch24(S* s) {
  uint16_t lo = fetch16(s);
  return (uint32_t)fetch8(s) << 16 | lo;
}
template <class S>
INLINE Ea ea_abslong(S* s) { return ea_long(fetch24(s)); }
template <class S>
INLINE Ea ea_abslongx(S* s) { return ea_long(fetch24(s) + s->regX); }

// ---------------------------------------------------------------------------
// Flags and operations

template <class S>
INLINE void nz8(S* s, uint8_t v) {
  s->flagN = v >> 7;
  s->flagZ = v == 0;
}
template <class S>
INLINE void nz16(S* s, uint16_t v) {
  s->flagN = v >> 15;
  s->flagZ = v == 0;
}
template <class S>
INLINE void set_a8(S* s, uint8_t v) { s->regA = (uint16_t)((s->regA & 0xFF00) | v); }

// ADC of b (SBC passes the ones' complement of its operand). Decimal mode
// corrects digit by digit; V is taken before the top digit's correction.
template <bool WIDE, bool SUB, class S>
INLINE void add_with_carry(S* s, uint32_t b) {
  const uint32_t mask = WIDE ? 0xFFFF : 0xFF;
  const uint32_t sign = WIDE ? 0x8000 : 0x80;
  uint32_t a = s->regA & mask;
  int32_t r;
  if (LIKELY(!s->flagD)) {
    r = (int32_t)(a + b + s->flagC);
    s->flagV = (~(a ^ b) & (a ^ (uint32_t)r) & sign) != 0;
  } else {
    r = (int32_t)((a & 0xF) + (b & 0xF) + s->flagC);
    if (!SUB) {
      if (r > 0x9) r = ((r + 0x6) & 0xF) + 0x10;
    } else if (r <= 0xF) {
      r = r < 0x6 ? ((r - 0x6) & 0xF) : r - 0x6;
    }
    r = (int32_t)((a & 0xF0) + (b & 0xF0)) + r;
    if (WIDE) {
      if (!SUB) {
        if (r > 0x9F) r = ((r + 0x60) & 0xFF) + 0x100;
      } else if (r <= 0xFF) {
        r = r < 0x60 ? ((r - 0x60) & 0xFF) : r - 0x60;
      }
      r = (int32_t)((a & 0xF00) + (b & 0xF00)) + r;
      if (!SUB) {
        if (r > 0x9FF) r = ((r + 0x600) & 0xFFF) + 0x1000;
      } else if (r <= 0xFFF) {
        r = r < 0x600 ? ((r - 0x600) & 0xFFF) : r - 0x600;
      }
      r = (int32_t)((a & 0xF000) + (b & 0xF000)) + r;
    }
    s->flagV = (~(a ^ b) & (a ^ (uint32_t)r) & sign) != 0;
    if (!SUB) {
      if (r > (WIDE ? 0x9FFF : 0x9F)) r += WIDE ? 0x6000 : 0x60;
    } else {
      if (r < (WIDE ? 0x10000 : 0x100)) r -= WIDE ? 0x6000 : 0x60;
    }
  }
  s->flagC = r > (int32_t)mask;
  uint32_t res = (uint32_t)r & mask;
  if (WIDE) {
    s->regA = (uint16_t)res;
    nz16(s, (uint16_t)res);
  } else {
    set_a8(s, (uint8_t)res);
    nz8(s, (uint8_t)res);
  }
}

template <class S>
INLINE void compare8(S* s, uint8_t reg, uint8_t v) {
  s->flagC = reg >= v;
  nz8(s, (uint8_t)(reg - v));
}
template <class S>
INLINE void compare16(S* s, uint16_t reg, uint16_t v) {
  s->flagC = reg >= v;
  nz16(s, (uint16_t)(reg - v));
}

// Accumulator-group operations, numbered as bits 5-7 of their opcodes.
enum { OP_ORA, OP_AND, OP_EOR, OP_ADC, OP_STA, OP_LDA, OP_CMP, OP_SBC };

template <int OP, class S>
INLINE void alu8(S* s, uint8_t v) {
  uint8_t a = (uint8_t)s->regA;
  switch (OP) {
    case OP_ORA: a |= v; set_a8(s, a); nz8(s, a); break;
    case OP_AND: a &= v; set_a8(s, a); nz8(s, a); break;
    case OP_EOR: a ^= v; set_a8(s, a); nz8(s, a); break;
    case OP_ADC: add_with_carry<false, false>(s, v); break;
    case OP_LDA: set_a8(s, v); nz8(s, v); break;
    case OP_CMP: compare8(s, a, v); break;
    case OP_SBC: add_with_carry<false, true>(s, (uint8_t)~v); break;
  }
}
template <int OP, class S>
INLINE void alu16(S* s, uint16_t v) {
  uint16_t a = s->regA;
  switch (OP) {
    case OP_ORA: a |= v; s->regA = a; nz16(s, a); break;
    case OP_AND: a &= v; s->regA = a; nz16(s, a); break;
    case OP_EOR: a ^= v; s->regA = a; nz16(s, a); break;
    case OP_ADC: add_with_carry<true, false>(s, v); break;
    case OP_LDA: s->regA = v; nz16(s, v); break;
    case OP_CMP: compare16(s, a, v); break;
    case OP_SBC: add_with_carry<true, true>(s, (uint16_t)~v); break;
  }
}

// Operand at an address, A-width; a 16-bit access costs one cycle more.
template <int OP, class S>
INLINE void alu_mem(S* s, Ea e) {
  if (s->flagM) {
    alu8<OP>(s, rd8(s, e.lo));
  } else {
    s->cycles++;
    alu16<OP>(s, rd16(s, e.lo, e.hi));
  }
}
template <int OP, class S>
INLINE void alu_imm(S* s) {
  if (s->flagM) {
    alu8<OP>(s, fetch8(s));
  } else {
    s->cycles++;
    alu16<OP>(s, fetch16(s));
  }
}

// Stores: A (STA), zero (STZ) at A width; X/Y at index width.
template <class S>
INLINE void store_m(S* s, Ea e, uint16_t v) {
  if (s->flagM) {
    wr8(s, e.lo, (uint8_t)v);
  } else {
    s->cycles++;
    wr16(s, e.lo, e.hi, v, 0);
  }
}
template <class S>
INLINE void store_x(S* s, Ea e, uint16_t v) {
  if (s->flagX) {
    wr8(s, e.lo, (uint8_t)v);
  } else {
    s->cycles++;
    wr16(s, e.lo, e.hi, v, 0);
  }
}

// Index-width operand (LDX, LDY, CPX, CPY).
template <class S>
INLINE uint16_t read_x(S* s, Ea e) {
  if (s->flagX) return rd8(s, e.lo);
  s->cycles++;
  return rd16(s, e.lo, e.hi);
}
template <class S>
INLINE uint16_t imm_x(S* s) {
  if (s->flagX) return fetch8(s);
  s->cycles++;
  return fetch16(s);
}
template <class S>
INLINE void load_index(S* s, uint16_t* reg, uint16_t v) {
  *reg = v;
  if (s->flagX) nz8(s, (uint8_t)v);
  else nz16(s, v);
}
template <class S>
INLINE void compare_index(S* s, uint16_t reg, uint16_t v) {
  if (s->flagX) compare8(s, (uint8_t)reg, (uint8_t)v);
  else compare16(s, reg, v);
}

template <class S>
INLINE void bit_mem(S* s, Ea e) {
  if (s->flagM) {
    uint8_t v = rd8(s, e.lo);
    s->flagN = v >> 7;
    s->flagV = (v >> 6) & 1;
    s->flagZ = (v & s->regA & 0xFF) == 0;
  } else {
    s->cycles++;
    uint16_t v = rd16(s, e.lo, e.hi);
    s->flagN = v >> 15;
    s->flagV = (v >> 14) & 1;
    s->flagZ = (v & s->regA) == 0;
  }
}

// Read-modify-write operations on memory and on A.
enum { RMW_ASL, RMW_ROL, RMW_LSR, RMW_ROR, RMW_INC, RMW_DEC, RMW_TSB, RMW_TRB };

template <int OP, bool WIDE, class S>
INLINE uint16_t rmw_op(S* s, uint16_t v) {
  const uint16_t top = WIDE ? 0x8000 : 0x80;
  const uint16_t mask = WIDE ? 0xFFFF : 0xFF;
  uint16_t r = 0;
  switch (OP) {
    case RMW_ASL: s->flagC = (v & top) != 0; r = (uint16_t)((v << 1) & mask); break;
    case RMW_ROL: r = (uint16_t)(((v << 1) | s->flagC) & mask); s->flagC = (v & top) != 0; break;
    case RMW_LSR: s->flagC = v & 1; r = (uint16_t)(v >> 1); break;
    case RMW_ROR: r = (uint16_t)((v >> 1) | (s->flagC ? top : 0)); s->flagC = v & 1; break;
    case RMW_INC: r = (uint16_t)((v + 1) & mask); break;
    case RMW_DEC: r = (uint16_t)((v - 1) & mask); break;
    case RMW_TSB: s->flagZ = (v & s->regA & mask) == 0; return (uint16_t)(v | (s->regA & mask));
    case RMW_TRB: s->flagZ = (v & s->regA & mask) == 0; return (uint16_t)(v & ~s->regA & mask);
  }
  if (WIDE) nz16(s, r);
  else nz8(s, (uint8_t)r);
  return r;
}
template <int OP, class S>
INLINE void rmw_mem(S* s, Ea e) {
  if (s->flagM) {
    wr8(s, e.lo, (uint8_t)rmw_op<OP, false>(s, rd8(s, e.lo)));
  } else {
    s->cycles += 2;
    uint16_t r = rmw_op<OP, true>(s, rd16(s, e.lo, e.hi));
    wr16(s, e.lo, e.hi, r, 1);
  }
}
template <int OP, class S>
INLINE void rmw_acc(S* s) {
  if (s->flagM) set_a8(s, (uint8_t)rmw_op<OP, false>(s, (uint8_t)s->regA));
  else s->regA = rmw_op<OP, true>(s, s->regA);
}

template <class S>
INLINE void step_index(S* s, uint16_t* reg, int delta) {
  uint16_t v = (uint16_t)(*reg + delta);
  if (s->flagX) {
    v &= 0xFF;
    nz8(s, (uint8_t)v);
  } else {
    nz16(s, v);
  }
  *reg = v;
}

// Register-to-register copies by destination width.
template <class S>
INLINE void transfer_to_index(S* s, uint16_t* dst, uint16_t v) {
  if (s->flagX) {
    *dst = v & 0xFF;
    nz8(s, (uint8_t)v);
  } else {
    *dst = v;
    nz16(s, v);
  }
}
template <class S>
INLINE void transfer_to_a(S* s, uint16_t v) {
  if (s->flagM) {
    set_a8(s, (uint8_t)v);
    nz8(s, (uint8_t)v);
  } else {
    s->regA = v;
    nz16(s, v);
  }
}

// TXS and TCS move all 16 bits and set no flags. Emulation mode keeps the
// stack in page 1, as after every push and pull: a full copy there would
// point S into the direct page ($00xx, the index high byte being 0) and the
// next push would overwrite it.
template <class S>
INLINE void load_stack_pointer(S* s, uint16_t v) {
  s->regS = s->flagE ? (uint16_t)(0x0100 | (v & 0xFF)) : v;
}

template <class S>
INLINE void branch(S* s, bool taken) {
  int8_t off = (int8_t)fetch8(s);
  if (taken) {
    s->regPC = (uint16_t)(s->regPC + off);
    s->cycles++;
  }
}

// Native-mode frame (PB, PC, P), then the vector. NMI and IRQ take this path
// in emulation mode too; COP always does.
template <class S>
static void enter_vector(S* s, uint8_t p, uint16_t vector) {
  push8(s, s->regPB);
  push8(s, (uint8_t)(s->regPC >> 8));
  push8(s, (uint8_t)s->regPC);
  push8(s, p);
  s->cycles++;
  s->flagI = 1;
  s->flagD = 0;
  s->regPB = 0;
  leave_window(s);
  s->regPC = rd16(s, vector, (uint32_t)vector + 1);
}

template <class S>
static void op_brk(S* s, uint16_t opcode_pc) {
  if (s->brkReport) interp816_brk_report(s->regPB, opcode_pc, s->flagM, s->flagX, s->flagE, s->regS);
  s->regPC++;  // signature byte
  uint8_t p = (uint8_t)(get_p(s) | (s->flagE << 4));
  if (!s->flagE) {
    enter_vector(s, p, 0xFFE6);
    return;
  }
  push8(s, (uint8_t)(s->regPC >> 8));
  push8(s, (uint8_t)s->regPC);
  push8(s, p);
  s->flagI = 1;
  s->flagD = 0;
  s->regPB = 0;
  leave_window(s);
  s->regPC = rd16(s, 0xFFFE, 0xFFFF);
}

// MVN/MVP move one byte per step and rewind PC until A runs out.
template <int DIR, class S>
INLINE void block_move(S* s) {
  uint8_t dst = fetch8(s);
  uint8_t src = fetch8(s);
  s->regDB = dst;
  wr8(s, (uint32_t)dst << 16 | s->regY, rd8(s, (uint32_t)src << 16 | s->regX));
  uint16_t before = s->regA;
  s->regA = (uint16_t)(before - 1);
  s->regX = (uint16_t)(s->regX + DIR);
  s->regY = (uint16_t)(s->regY + DIR);
  if (s->flagX) {
    s->regX &= 0xFF;
    s->regY &= 0xFF;
  }
  if (before != 0) s->regPC = (uint16_t)(s->regPC - 3);
}

// Game-specific rule, not 65816 behaviour: the game's translated routines
// treat PEA $C2AE as also clearing Y, and interpreted runs of the same code
// must end in the same registers, so the interpreter does the same here.
// Every other PEA only pushes its operand.
static const uint16_t kPeaClearsYOperand = 0xC2AE;

template <class S>
INLINE void op_pea(S* s) {
  uint16_t v = fetch16(s);
  if (UNLIKELY(v == kPeaClearsYOperand)) s->regY = 0;
  push16(s, v);
}
