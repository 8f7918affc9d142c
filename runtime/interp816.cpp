// The 65816 interpreter: record life cycle, save block, the step
// (interrupts, wait/stop, fetch, counters) and the 256-way opcode decode.
// Every memory access goes through the record's callbacks; flags live as
// separate bytes and are packed into P only when pushed or read. The
// statistics variables belong to interp816_counters.cpp.
#include "runtime/interp816.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/interp816_counters.h"
#include "runtime/interp816_counters_internal.h"
#include "runtime/saveload.h"

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#define INLINE static inline __attribute__((always_inline))

typedef Interp816State S;

uint32_t g_interp816_cur_pc;

// BRK reports written by all instances together.
static int s_brk_reports;

// Base cycles; row = high nibble, column = low nibble of the opcode.
const uint8_t cyclesPerOpcode[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // F
};

// ---------------------------------------------------------------------------
// Record life cycle, flags, save block

Interp816State* interp816_init(void* user, Interp816ReadByte readByte, Interp816WriteByte writeByte) {
  S* s = (S*)calloc(1, sizeof(S));
  if (!s) return nullptr;
  s->user = user;
  s->readByte = readByte;
  s->writeByte = writeByte;
  s->brkReport = 1;
  return s;
}

void interp816_free(Interp816State* s) { free(s); }

uint8_t interp816_getFlags(const Interp816State* s) {
  return (uint8_t)(s->flagN << 7 | s->flagV << 6 | s->flagM << 5 | s->flagX << 4 | s->flagD << 3 |
                   s->flagI << 2 | s->flagZ << 1 | s->flagC);
}

// The rules every P load ends with: emulation mode pins 8-bit registers and
// the stack page; 8-bit index registers keep their high bytes at zero.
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

void interp816_setFlags(Interp816State* s, uint8_t p) { set_p(s, p); }

void interp816_reset(Interp816State* s) {
  s->regA = s->regX = s->regY = 0;
  s->regS = 0x0100;
  s->regD = 0;
  s->regPB = s->regDB = 0;
  s->flagC = s->flagZ = s->flagV = s->flagN = 0;
  s->flagI = 1;
  s->flagD = 0;
  s->flagX = s->flagM = s->flagE = 1;
  s->irqPending = s->nmiPending = s->waiting = s->stopped = 0;
  s->cycles = 0;
  // The reset vector is read byte by byte, never through the word hook.
  uint8_t lo = s->readByte(s->user, 0x00FFFC);
  uint8_t hi = s->readByte(s->user, 0x00FFFD);
  s->regPC = (uint16_t)(lo | hi << 8);
}

void interp816_set_brk_hook_enabled(Interp816State* s, int enabled) {
  if (!s) return;
  s->brkReport = enabled ? 1 : 0;
}

void interp816_saveload(Interp816State* s, SaveLoadHandler* h) {
  saveload_bytes(h, &s->regA, INTERP816_SAVE_BLOCK_SIZE);
  // A loaded block may come from a damaged file: the flag and run-state
  // bytes must be 0 or 1 for P to pack. A saved record already holds them so.
  uint8_t* rec = (uint8_t*)s;
  for (size_t i = offsetof(S, flagC); i <= offsetof(S, brkReport); i++) rec[i] = rec[i] != 0;
}

// ---------------------------------------------------------------------------
// Bus access

INLINE uint8_t rd8(S* s, uint32_t a) { return s->readByte(s->user, a); }
INLINE void wr8(S* s, uint32_t a, uint8_t v) { s->writeByte(s->user, a, v); }

// 16-bit data, pointer or vector read: the word hook first.
INLINE uint16_t rd16(S* s, uint32_t lo, uint32_t hi) {
  uint16_t v;
  if (s->readWordHook && s->readWordHook(s->user, lo, hi, &v)) return v;
  uint8_t l = rd8(s, lo);
  return (uint16_t)(l | rd8(s, hi) << 8);
}

// 16-bit store (low first) or read-modify-write write-back (high first).
INLINE void wr16(S* s, uint32_t lo, uint32_t hi, uint16_t v, uint8_t high_first) {
  if (s->writeWordHook && s->writeWordHook(s->user, lo, hi, v, high_first)) return;
  if (high_first) {
    wr8(s, hi, (uint8_t)(v >> 8));
    wr8(s, lo, (uint8_t)v);
  } else {
    wr8(s, lo, (uint8_t)v);
    wr8(s, hi, (uint8_t)(v >> 8));
  }
}

// Instruction stream: PB:PC, PC wraps within the bank.
INLINE uint8_t fetch8(S* s) {
  uint8_t v = rd8(s, (uint32_t)s->regPB << 16 | s->regPC);
  s->regPC++;
  return v;
}
INLINE uint16_t fetch16(S* s) {
  uint8_t lo = fetch8(s);
  return (uint16_t)(lo | fetch8(s) << 8);
}

// Stack in bank 0; emulation mode pins S to page 1 after every byte.
INLINE void push8(S* s, uint8_t v) {
  wr8(s, s->regS, v);
  uint16_t sp = (uint16_t)(s->regS - 1);
  if (s->flagE) sp = (uint16_t)(0x0100 | (sp & 0xFF));
  s->regS = sp;
}
INLINE uint8_t pull8(S* s) {
  uint16_t sp = (uint16_t)(s->regS + 1);
  if (s->flagE) sp = (uint16_t)(0x0100 | (sp & 0xFF));
  s->regS = sp;
  return rd8(s, sp);
}
INLINE void push16(S* s, uint16_t v) {
  push8(s, (uint8_t)(v >> 8));
  push8(s, (uint8_t)v);
}
INLINE uint16_t pull16(S* s) {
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
INLINE uint32_t dp_base(S* s) {
  uint8_t op = fetch8(s);
  if (s->regD & 0xFF) s->cycles++;
  return (uint32_t)s->regD + op;
}

INLINE Ea ea_dp(S* s) { return ea_bank0(dp_base(s) & 0xFFFF); }
INLINE Ea ea_dpx(S* s) { return ea_bank0((dp_base(s) + s->regX) & 0xFFFF); }
INLINE Ea ea_dpy(S* s) { return ea_bank0((dp_base(s) + s->regY) & 0xFFFF); }

INLINE uint16_t read_ptr_bank0(S* s, uint32_t pa) { return rd16(s, pa, (pa + 1) & 0xFFFF); }

// (dp)
INLINE Ea ea_dpind(S* s) {
  uint16_t p = read_ptr_bank0(s, dp_base(s) & 0xFFFF);
  return ea_long((uint32_t)s->regDB << 16 | p);
}
// (dp,X)
INLINE Ea ea_dpxind(S* s) {
  uint16_t p = read_ptr_bank0(s, (dp_base(s) + s->regX) & 0xFFFF);
  return ea_long((uint32_t)s->regDB << 16 | p);
}
// (dp),Y; reads pay a cycle for a 16-bit index or a crossed page.
template <bool READ>
INLINE Ea ea_dpindy(S* s) {
  uint16_t p = read_ptr_bank0(s, dp_base(s) & 0xFFFF);
  if (READ && (!s->flagX || (((uint32_t)p + s->regY) >> 8) != (uint32_t)(p >> 8))) s->cycles++;
  return ea_long(((uint32_t)s->regDB << 16 | p) + s->regY);
}
// [dp] and [dp],Y
INLINE uint32_t long_ptr_dp(S* s) {
  uint32_t pa = dp_base(s) & 0xFFFF;
  uint16_t p = read_ptr_bank0(s, pa);
  uint8_t bank = rd8(s, (pa + 2) & 0xFFFF);
  return (uint32_t)bank << 16 | p;
}
INLINE Ea ea_dpindl(S* s) { return ea_long(long_ptr_dp(s)); }
INLINE Ea ea_dpindly(S* s) { return ea_long(long_ptr_dp(s) + s->regY); }
// sr,S and (sr,S),Y
INLINE Ea ea_sr(S* s) { return ea_bank0(((uint32_t)s->regS + fetch8(s)) & 0xFFFF); }
INLINE Ea ea_sriy(S* s) {
  uint16_t p = read_ptr_bank0(s, ((uint32_t)s->regS + fetch8(s)) & 0xFFFF);
  return ea_long(((uint32_t)s->regDB << 16 | p) + s->regY);
}
// abs, abs,X, abs,Y (the index carries into the next bank)
INLINE Ea ea_abs(S* s) { return ea_long((uint32_t)s->regDB << 16 | fetch16(s)); }
template <bool READ>
INLINE Ea ea_absidx(S* s, uint16_t idx) {
  uint16_t op = fetch16(s);
  if (READ && (!s->flagX || (((uint32_t)op + idx) >> 8) != (uint32_t)(op >> 8))) s->cycles++;
  return ea_long(((uint32_t)s->regDB << 16 | op) + idx);
}
// long and long,X
INLINE uint32_t fetch24(S* s) {
  uint16_t lo = fetch16(s);
  return (uint32_t)fetch8(s) << 16 | lo;
}
INLINE Ea ea_abslong(S* s) { return ea_long(fetch24(s)); }
INLINE Ea ea_abslongx(S* s) { return ea_long(fetch24(s) + s->regX); }

// ---------------------------------------------------------------------------
// Flags and operations

INLINE void nz8(S* s, uint8_t v) {
  s->flagN = v >> 7;
  s->flagZ = v == 0;
}
INLINE void nz16(S* s, uint16_t v) {
  s->flagN = v >> 15;
  s->flagZ = v == 0;
}
INLINE void set_a8(S* s, uint8_t v) { s->regA = (uint16_t)((s->regA & 0xFF00) | v); }

// ADC of b (SBC passes the ones' complement of its operand). Decimal mode
// corrects digit by digit; V is taken before the top digit's correction.
template <bool WIDE, bool SUB>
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

INLINE void compare8(S* s, uint8_t reg, uint8_t v) {
  s->flagC = reg >= v;
  nz8(s, (uint8_t)(reg - v));
}
INLINE void compare16(S* s, uint16_t reg, uint16_t v) {
  s->flagC = reg >= v;
  nz16(s, (uint16_t)(reg - v));
}

// Accumulator-group operations, numbered as bits 5-7 of their opcodes.
enum { OP_ORA, OP_AND, OP_EOR, OP_ADC, OP_STA, OP_LDA, OP_CMP, OP_SBC };

template <int OP>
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
template <int OP>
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
template <int OP>
INLINE void alu_mem(S* s, Ea e) {
  if (s->flagM) {
    alu8<OP>(s, rd8(s, e.lo));
  } else {
    s->cycles++;
    alu16<OP>(s, rd16(s, e.lo, e.hi));
  }
}
template <int OP>
INLINE void alu_imm(S* s) {
  if (s->flagM) {
    alu8<OP>(s, fetch8(s));
  } else {
    s->cycles++;
    alu16<OP>(s, fetch16(s));
  }
}

// Stores: A (STA), zero (STZ) at A width; X/Y at index width.
INLINE void store_m(S* s, Ea e, uint16_t v) {
  if (s->flagM) {
    wr8(s, e.lo, (uint8_t)v);
  } else {
    s->cycles++;
    wr16(s, e.lo, e.hi, v, 0);
  }
}
INLINE void store_x(S* s, Ea e, uint16_t v) {
  if (s->flagX) {
    wr8(s, e.lo, (uint8_t)v);
  } else {
    s->cycles++;
    wr16(s, e.lo, e.hi, v, 0);
  }
}

// Index-width operand (LDX, LDY, CPX, CPY).
INLINE uint16_t read_x(S* s, Ea e) {
  if (s->flagX) return rd8(s, e.lo);
  s->cycles++;
  return rd16(s, e.lo, e.hi);
}
INLINE uint16_t imm_x(S* s) {
  if (s->flagX) return fetch8(s);
  s->cycles++;
  return fetch16(s);
}
INLINE void load_index(S* s, uint16_t* reg, uint16_t v) {
  *reg = v;
  if (s->flagX) nz8(s, (uint8_t)v);
  else nz16(s, v);
}
INLINE void compare_index(S* s, uint16_t reg, uint16_t v) {
  if (s->flagX) compare8(s, (uint8_t)reg, (uint8_t)v);
  else compare16(s, reg, v);
}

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

template <int OP, bool WIDE>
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
template <int OP>
INLINE void rmw_mem(S* s, Ea e) {
  if (s->flagM) {
    wr8(s, e.lo, (uint8_t)rmw_op<OP, false>(s, rd8(s, e.lo)));
  } else {
    s->cycles += 2;
    uint16_t r = rmw_op<OP, true>(s, rd16(s, e.lo, e.hi));
    wr16(s, e.lo, e.hi, r, 1);
  }
}
template <int OP>
INLINE void rmw_acc(S* s) {
  if (s->flagM) set_a8(s, (uint8_t)rmw_op<OP, false>(s, (uint8_t)s->regA));
  else s->regA = rmw_op<OP, true>(s, s->regA);
}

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
INLINE void transfer_to_index(S* s, uint16_t* dst, uint16_t v) {
  if (s->flagX) {
    *dst = v & 0xFF;
    nz8(s, (uint8_t)v);
  } else {
    *dst = v;
    nz16(s, v);
  }
}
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
INLINE void load_stack_pointer(S* s, uint16_t v) {
  s->regS = s->flagE ? (uint16_t)(0x0100 | (v & 0xFF)) : v;
}

INLINE void branch(S* s, bool taken) {
  int8_t off = (int8_t)fetch8(s);
  if (taken) {
    s->regPC = (uint16_t)(s->regPC + off);
    s->cycles++;
  }
}

// Native-mode frame (PB, PC, P), then the vector. NMI and IRQ take this path
// in emulation mode too; COP always does.
static void enter_vector(S* s, uint8_t p, uint16_t vector) {
  push8(s, s->regPB);
  push8(s, (uint8_t)(s->regPC >> 8));
  push8(s, (uint8_t)s->regPC);
  push8(s, p);
  s->cycles++;
  s->flagI = 1;
  s->flagD = 0;
  s->regPB = 0;
  s->regPC = rd16(s, vector, (uint32_t)vector + 1);
}

static void brk_report(S* s, uint16_t opcode_pc) {
  if (!s->brkReport || s_brk_reports >= 8) return;
  s_brk_reports++;
  fprintf(stderr,
          "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that reaches BRK "
          "is off the rails\n",
          s->regPB, opcode_pc, s->flagM, s->flagX, s->flagE, s->regS);
}

static void op_brk(S* s, uint16_t opcode_pc) {
  brk_report(s, opcode_pc);
  s->regPC++;  // signature byte
  uint8_t p = (uint8_t)(interp816_getFlags(s) | (s->flagE << 4));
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
  s->regPC = rd16(s, 0xFFFE, 0xFFFF);
}

// MVN/MVP move one byte per step and rewind PC until A runs out.
template <int DIR>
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

INLINE void op_pea(S* s) {
  uint16_t v = fetch16(s);
  if (UNLIKELY(v == kPeaClearsYOperand)) s->regY = 0;
  push16(s, v);
}

// ---------------------------------------------------------------------------
// Decode

// The accumulator group: row base 0x00 ORA ... 0xE0 SBC (opcode bits 5-7),
// fifteen addressing modes in the low five bits.
#define ALU_GROUP(base, OP)                                         \
  case base + 0x01: alu_mem<OP>(s, ea_dpxind(s)); break;            \
  case base + 0x03: alu_mem<OP>(s, ea_sr(s)); break;                \
  case base + 0x05: alu_mem<OP>(s, ea_dp(s)); break;                \
  case base + 0x07: alu_mem<OP>(s, ea_dpindl(s)); break;            \
  case base + 0x09: alu_imm<OP>(s); break;                          \
  case base + 0x0D: alu_mem<OP>(s, ea_abs(s)); break;               \
  case base + 0x0F: alu_mem<OP>(s, ea_abslong(s)); break;           \
  case base + 0x11: alu_mem<OP>(s, ea_dpindy<true>(s)); break;      \
  case base + 0x12: alu_mem<OP>(s, ea_dpind(s)); break;             \
  case base + 0x13: alu_mem<OP>(s, ea_sriy(s)); break;              \
  case base + 0x15: alu_mem<OP>(s, ea_dpx(s)); break;               \
  case base + 0x17: alu_mem<OP>(s, ea_dpindly(s)); break;           \
  case base + 0x19: alu_mem<OP>(s, ea_absidx<true>(s, s->regY)); break; \
  case base + 0x1D: alu_mem<OP>(s, ea_absidx<true>(s, s->regX)); break; \
  case base + 0x1F: alu_mem<OP>(s, ea_abslongx(s)); break;

// Shifts and rotates: row base 0x00 ASL, 0x20 ROL, 0x40 LSR, 0x60 ROR.
#define SHIFT_GROUP(base, OP)                                       \
  case base + 0x06: rmw_mem<OP>(s, ea_dp(s)); break;                \
  case base + 0x0A: rmw_acc<OP>(s); break;                          \
  case base + 0x0E: rmw_mem<OP>(s, ea_abs(s)); break;               \
  case base + 0x16: rmw_mem<OP>(s, ea_dpx(s)); break;               \
  case base + 0x1E: rmw_mem<OP>(s, ea_absidx<false>(s, s->regX)); break;

INLINE void execute(S* s, uint8_t op, uint16_t opcode_pc) {
  switch (op) {
    ALU_GROUP(0x00, OP_ORA)
    ALU_GROUP(0x20, OP_AND)
    ALU_GROUP(0x40, OP_EOR)
    ALU_GROUP(0x60, OP_ADC)
    ALU_GROUP(0xA0, OP_LDA)
    ALU_GROUP(0xC0, OP_CMP)
    ALU_GROUP(0xE0, OP_SBC)

    // STA (0x89 is BIT #)
    case 0x81: store_m(s, ea_dpxind(s), s->regA); break;
    case 0x83: store_m(s, ea_sr(s), s->regA); break;
    case 0x85: store_m(s, ea_dp(s), s->regA); break;
    case 0x87: store_m(s, ea_dpindl(s), s->regA); break;
    case 0x8D: store_m(s, ea_abs(s), s->regA); break;
    case 0x8F: store_m(s, ea_abslong(s), s->regA); break;
    case 0x91: store_m(s, ea_dpindy<false>(s), s->regA); break;
    case 0x92: store_m(s, ea_dpind(s), s->regA); break;
    case 0x93: store_m(s, ea_sriy(s), s->regA); break;
    case 0x95: store_m(s, ea_dpx(s), s->regA); break;
    case 0x97: store_m(s, ea_dpindly(s), s->regA); break;
    case 0x99: store_m(s, ea_absidx<false>(s, s->regY), s->regA); break;
    case 0x9D: store_m(s, ea_absidx<false>(s, s->regX), s->regA); break;
    case 0x9F: store_m(s, ea_abslongx(s), s->regA); break;

    // STZ, STX, STY
    case 0x64: store_m(s, ea_dp(s), 0); break;
    case 0x74: store_m(s, ea_dpx(s), 0); break;
    case 0x9C: store_m(s, ea_abs(s), 0); break;
    case 0x9E: store_m(s, ea_absidx<false>(s, s->regX), 0); break;
    case 0x86: store_x(s, ea_dp(s), s->regX); break;
    case 0x8E: store_x(s, ea_abs(s), s->regX); break;
    case 0x96: store_x(s, ea_dpy(s), s->regX); break;
    case 0x84: store_x(s, ea_dp(s), s->regY); break;
    case 0x8C: store_x(s, ea_abs(s), s->regY); break;
    case 0x94: store_x(s, ea_dpx(s), s->regY); break;

    // LDX, LDY, CPX, CPY
    case 0xA2: load_index(s, &s->regX, imm_x(s)); break;
    case 0xA6: load_index(s, &s->regX, read_x(s, ea_dp(s))); break;
    case 0xAE: load_index(s, &s->regX, read_x(s, ea_abs(s))); break;
    case 0xB6: load_index(s, &s->regX, read_x(s, ea_dpy(s))); break;
    case 0xBE: load_index(s, &s->regX, read_x(s, ea_absidx<true>(s, s->regY))); break;
    case 0xA0: load_index(s, &s->regY, imm_x(s)); break;
    case 0xA4: load_index(s, &s->regY, read_x(s, ea_dp(s))); break;
    case 0xAC: load_index(s, &s->regY, read_x(s, ea_abs(s))); break;
    case 0xB4: load_index(s, &s->regY, read_x(s, ea_dpx(s))); break;
    case 0xBC: load_index(s, &s->regY, read_x(s, ea_absidx<true>(s, s->regX))); break;
    case 0xE0: compare_index(s, s->regX, imm_x(s)); break;
    case 0xE4: compare_index(s, s->regX, read_x(s, ea_dp(s))); break;
    case 0xEC: compare_index(s, s->regX, read_x(s, ea_abs(s))); break;
    case 0xC0: compare_index(s, s->regY, imm_x(s)); break;
    case 0xC4: compare_index(s, s->regY, read_x(s, ea_dp(s))); break;
    case 0xCC: compare_index(s, s->regY, read_x(s, ea_abs(s))); break;

    // BIT
    case 0x24: bit_mem(s, ea_dp(s)); break;
    case 0x2C: bit_mem(s, ea_abs(s)); break;
    case 0x34: bit_mem(s, ea_dpx(s)); break;
    case 0x3C: bit_mem(s, ea_absidx<true>(s, s->regX)); break;
    case 0x89:  // immediate: Z only
      if (s->flagM) {
        s->flagZ = (fetch8(s) & s->regA & 0xFF) == 0;
      } else {
        s->cycles++;
        s->flagZ = (fetch16(s) & s->regA) == 0;
      }
      break;

    // Read-modify-write
    SHIFT_GROUP(0x00, RMW_ASL)
    SHIFT_GROUP(0x20, RMW_ROL)
    SHIFT_GROUP(0x40, RMW_LSR)
    SHIFT_GROUP(0x60, RMW_ROR)
    case 0xE6: rmw_mem<RMW_INC>(s, ea_dp(s)); break;
    case 0xEE: rmw_mem<RMW_INC>(s, ea_abs(s)); break;
    case 0xF6: rmw_mem<RMW_INC>(s, ea_dpx(s)); break;
    case 0xFE: rmw_mem<RMW_INC>(s, ea_absidx<false>(s, s->regX)); break;
    case 0x1A: rmw_acc<RMW_INC>(s); break;
    case 0xC6: rmw_mem<RMW_DEC>(s, ea_dp(s)); break;
    case 0xCE: rmw_mem<RMW_DEC>(s, ea_abs(s)); break;
    case 0xD6: rmw_mem<RMW_DEC>(s, ea_dpx(s)); break;
    case 0xDE: rmw_mem<RMW_DEC>(s, ea_absidx<false>(s, s->regX)); break;
    case 0x3A: rmw_acc<RMW_DEC>(s); break;
    case 0x04: rmw_mem<RMW_TSB>(s, ea_dp(s)); break;
    case 0x0C: rmw_mem<RMW_TSB>(s, ea_abs(s)); break;
    case 0x14: rmw_mem<RMW_TRB>(s, ea_dp(s)); break;
    case 0x1C: rmw_mem<RMW_TRB>(s, ea_abs(s)); break;

    // Index steps
    case 0xE8: step_index(s, &s->regX, 1); break;
    case 0xC8: step_index(s, &s->regY, 1); break;
    case 0xCA: step_index(s, &s->regX, -1); break;
    case 0x88: step_index(s, &s->regY, -1); break;

    // Transfers
    case 0xAA: transfer_to_index(s, &s->regX, s->regA); break;  // TAX
    case 0xA8: transfer_to_index(s, &s->regY, s->regA); break;  // TAY
    case 0xBA: transfer_to_index(s, &s->regX, s->regS); break;  // TSX
    case 0x9B: transfer_to_index(s, &s->regY, s->regX); break;  // TXY
    case 0xBB: transfer_to_index(s, &s->regX, s->regY); break;  // TYX
    case 0x8A: transfer_to_a(s, s->regX); break;                // TXA
    case 0x98: transfer_to_a(s, s->regY); break;                // TYA
    case 0x9A: load_stack_pointer(s, s->regX); break;           // TXS
    case 0x1B: load_stack_pointer(s, s->regA); break;           // TCS
    case 0x3B: s->regA = s->regS; nz16(s, s->regA); break;      // TSC
    case 0x5B: s->regD = s->regA; nz16(s, s->regD); break;      // TCD
    case 0x7B: s->regA = s->regD; nz16(s, s->regA); break;      // TDC
    case 0xEB:                                                  // XBA
      s->regA = (uint16_t)(s->regA << 8 | s->regA >> 8);
      nz8(s, (uint8_t)s->regA);
      break;

    // Flags
    case 0x18: s->flagC = 0; break;
    case 0x38: s->flagC = 1; break;
    case 0x58: s->flagI = 0; break;
    case 0x78: s->flagI = 1; break;
    case 0xB8: s->flagV = 0; break;
    case 0xD8: s->flagD = 0; break;
    case 0xF8: s->flagD = 1; break;
    case 0xC2: { uint8_t m = fetch8(s); set_p(s, (uint8_t)(interp816_getFlags(s) & ~m)); break; }  // REP
    case 0xE2: { uint8_t m = fetch8(s); set_p(s, (uint8_t)(interp816_getFlags(s) | m)); break; }   // SEP
    case 0xFB: {  // XCE
      uint8_t c = s->flagC;
      s->flagC = s->flagE;
      s->flagE = c;
      apply_width_rules(s);
      break;
    }

    // Branches
    case 0x10: branch(s, !s->flagN); break;
    case 0x30: branch(s, s->flagN); break;
    case 0x50: branch(s, !s->flagV); break;
    case 0x70: branch(s, s->flagV); break;
    case 0x90: branch(s, !s->flagC); break;
    case 0xB0: branch(s, s->flagC); break;
    case 0xD0: branch(s, !s->flagZ); break;
    case 0xF0: branch(s, s->flagZ); break;
    case 0x80: { int8_t off = (int8_t)fetch8(s); s->regPC = (uint16_t)(s->regPC + off); break; }  // BRA
    case 0x82: { uint16_t off = fetch16(s); s->regPC = (uint16_t)(s->regPC + off); break; }       // BRL

    // Jumps, calls, returns
    case 0x4C: s->regPC = fetch16(s); break;  // JMP a
    case 0x5C: {                               // JML al
      uint32_t t = fetch24(s);
      s->regPB = (uint8_t)(t >> 16);
      s->regPC = (uint16_t)t;
      break;
    }
    case 0x6C: s->regPC = read_ptr_bank0(s, fetch16(s)); break;  // JMP (a)
    case 0x7C: {                                                  // JMP (a,X)
      uint32_t pa = (fetch16(s) + s->regX) & 0xFFFF;
      uint32_t pb = (uint32_t)s->regPB << 16;
      s->regPC = rd16(s, pb | pa, pb | ((pa + 1) & 0xFFFF));
      break;
    }
    case 0xDC: {  // JML [a]
      uint32_t a = fetch16(s);
      uint16_t lo = read_ptr_bank0(s, a);
      s->regPB = rd8(s, (a + 2) & 0xFFFF);
      s->regPC = lo;
      break;
    }
    case 0x20: {  // JSR a
      uint16_t t = fetch16(s);
      push16(s, (uint16_t)(s->regPC - 1));
      s->regPC = t;
      break;
    }
    case 0xFC: {  // JSR (a,X)
      uint16_t a = fetch16(s);
      push16(s, (uint16_t)(s->regPC - 1));
      uint32_t pa = (uint32_t)(a + s->regX) & 0xFFFF;
      uint32_t pb = (uint32_t)s->regPB << 16;
      s->regPC = rd16(s, pb | pa, pb | ((pa + 1) & 0xFFFF));
      break;
    }
    case 0x22: {  // JSL al
      uint32_t t = fetch24(s);
      push8(s, s->regPB);
      push16(s, (uint16_t)(s->regPC - 1));
      s->regPB = (uint8_t)(t >> 16);
      s->regPC = (uint16_t)t;
      break;
    }
    case 0x60: s->regPC = (uint16_t)(pull16(s) + 1); break;  // RTS
    case 0x6B:                                               // RTL
      s->regPC = (uint16_t)(pull16(s) + 1);
      s->regPB = pull8(s);
      break;
    case 0x40:  // RTI: the four bytes the interrupt pushed, in both modes
      set_p(s, pull8(s));
      s->regPC = pull16(s);
      s->regPB = pull8(s);
      s->cycles++;
      break;
    case 0x00: op_brk(s, opcode_pc); break;
    case 0x02:  // COP
      s->regPC++;
      enter_vector(s, interp816_getFlags(s), 0xFFE4);
      break;

    // Stack
    case 0x48:  // PHA
      if (s->flagM) push8(s, (uint8_t)s->regA);
      else { s->cycles++; push16(s, s->regA); }
      break;
    case 0x68:  // PLA
      if (s->flagM) { uint8_t v = pull8(s); set_a8(s, v); nz8(s, v); }
      else { s->cycles++; s->regA = pull16(s); nz16(s, s->regA); }
      break;
    case 0xDA:  // PHX
      if (s->flagX) push8(s, (uint8_t)s->regX);
      else { s->cycles++; push16(s, s->regX); }
      break;
    case 0x5A:  // PHY
      if (s->flagX) push8(s, (uint8_t)s->regY);
      else { s->cycles++; push16(s, s->regY); }
      break;
    case 0xFA:  // PLX
      if (s->flagX) load_index(s, &s->regX, pull8(s));
      else { s->cycles++; load_index(s, &s->regX, pull16(s)); }
      break;
    case 0x7A:  // PLY
      if (s->flagX) load_index(s, &s->regY, pull8(s));
      else { s->cycles++; load_index(s, &s->regY, pull16(s)); }
      break;
    case 0x08: push8(s, interp816_getFlags(s)); break;                   // PHP
    case 0x28: set_p(s, pull8(s)); break;                                // PLP
    case 0x8B: push8(s, s->regDB); break;                                // PHB
    case 0xAB: s->regDB = pull8(s); nz8(s, s->regDB); break;             // PLB
    case 0x0B: push16(s, s->regD); break;                                // PHD
    case 0x2B: s->regD = pull16(s); nz16(s, s->regD); break;             // PLD
    case 0x4B: push8(s, s->regPB); break;                                // PHK
    case 0xF4: op_pea(s); break;                                         // PEA
    case 0xD4: push16(s, read_ptr_bank0(s, dp_base(s) & 0xFFFF)); break;  // PEI
    case 0x62: {                                                         // PER
      uint16_t off = fetch16(s);
      push16(s, (uint16_t)(s->regPC + off));
      break;
    }

    // Block moves
    case 0x54: block_move<1>(s); break;   // MVN
    case 0x44: block_move<-1>(s); break;  // MVP

    // Processor control
    case 0xCB: s->waiting = 1; break;  // WAI
    case 0xDB: s->stopped = 1; break;  // STP
    case 0x42: s->regPC++; break;      // WDM
    case 0xEA: break;                  // NOP
  }
}

// ---------------------------------------------------------------------------
// The step

// Interrupt requests, wait and stop. Returns the step's cycles when it ends
// the step, or 0 to go on to the next instruction.
static int serve_pending(S* s) {
  if (s->stopped) return 1;
  if (s->nmiPending) {
    s->waiting = 0;
    s->nmiPending = 0;
    s->cycles = 7;
    enter_vector(s, interp816_getFlags(s), 0xFFEA);
    return s->cycles;
  }
  if (s->irqPending) {
    s->waiting = 0;
    if (!s->flagI) {
      s->irqPending = 0;
      s->cycles = 7;
      enter_vector(s, interp816_getFlags(s), 0xFFEE);
      return s->cycles;
    }
    return 0;  // masked: the request stays pending, execution goes on
  }
  if (s->waiting) return 1;
  return 0;
}

// Opcode histogram: one executed instruction in 64 is timed.
static bool hist_begin(uint64_t* t0) {
  if (s_oh_on == 0 || (s_oh_sample++ & 63) != 0) return false;
  *t0 = sneshalcyn_host_now_ns();
  return true;
}

static void hist_end(uint8_t op, uint64_t t0) {
  uint64_t dt = sneshalcyn_host_now_ns() - t0;
  s_oh_tot[op] += dt > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)dt;
  s_oh_count[op]++;
}

// irqPending, nmiPending, waiting and stopped are tested with one load.
static_assert(offsetof(Interp816State, stopped) - offsetof(Interp816State, irqPending) == 3,
              "the four run-state bytes are contiguous");

// One step. DIAG adds PC sampling and opcode timing; the plain step is a
// copy of its own so that it tests neither switch.
template <bool DIAG>
INLINE int step(S* s) {
  s_interp816_opcodes_run++;
  if (DIAG && s_phase_ms > 0) interp816_counters_pc_step((uint32_t)s->regPB << 16 | s->regPC);
  uint32_t run_state;
  memcpy(&run_state, &s->irqPending, sizeof run_state);
  if (UNLIKELY(run_state != 0)) {
    s->cycles = 0;  // what a wait or stop step leaves
    int c = serve_pending(s);
    if (c) return c;
  }
  uint16_t pc = s->regPC;
  uint32_t pc24 = (uint32_t)s->regPB << 16 | pc;
  g_interp816_cur_pc = pc24;
  uint8_t op = rd8(s, pc24);
  s->regPC = (uint16_t)(pc + 1);
  s->cycles = cyclesPerOpcode[op];
  uint64_t t0 = 0;
  bool timed = DIAG && hist_begin(&t0);
  execute(s, op, pc);
  if (DIAG && timed) hist_end(op, t0);
  uint8_t c = s->cycles;
  s_interp816_insns++;
  s_interp816_cycles += c;
  uint32_t page = pc24 >> 8;
  s_interp_page_insns[page]++;
  s_interp_page_cycles[page] += c;
  return c;
}

static __attribute__((noinline)) int step_with_diagnostics(S* s) { return step<true>(s); }

// The switches are read at the first step; afterwards this says whether
// either is on.
static __attribute__((noinline)) bool diagnostics_on() {
  if (s_phase_ms < 0 || s_oh_on < 0) interp816_counters_read_switches();
  return s_phase_ms > 0 || s_oh_on > 0;
}

int interp816_runOpcode(Interp816State* s) {
  if (UNLIKELY((s_phase_ms | s_oh_on) != 0) && diagnostics_on()) return step_with_diagnostics(s);
  return step<false>(s);
}
