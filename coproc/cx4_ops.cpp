// CX4 instruction set: the HG51B's 16-bit instruction words, decoded by
// their high byte, with the operand shift of bits 8-9, the register file
// (special registers, constants and R0-R15), jumps, calls and the stack.
#include "coproc/cx4_internal.h"

// Executes one instruction word per call: cx4_execute first handles the words with a form of their
// own in a switch on the high byte, then conditional jumps and calls by groups of four, then the
// arithmetic and logic forms by groups of eight. Operands come through reg_read, which can start a
// bus operation, so a register is read only by a form that uses it. Results go back to the shared
// register block, masked to 24 bits, and set_nz, add_flags and sub_flags leave the flags that
// later jumps, calls and skips test.
static const uint32_t kShifts[4] = {0, 1, 8, 16};

// Registers $50-$5F read these; reg_write has no case for them, so a write there is dropped.
static const uint32_t kConstants[16] = {
    0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
    0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF,
};

// Moves bit 23 up to the sign bit and shifts back arithmetically: 0xFFFFFE becomes -2.
static inline int32_t sx24(uint32_t v) { return (int32_t)(v << 8) >> 8; }

// R0-R15 answer at both $60-$6F and $70-$7F, because only the low four bits pick the register.
// Unlisted numbers read as 0.
static uint32_t reg_read(Cx4* c, uint32_t n) {
  Cx4Regs& r = c->st.reg;
  if (n >= 0x60 && n <= 0x7F) return r.r[n & 15];
  if (n >= 0x50 && n <= 0x5F) return kConstants[n & 15];
  switch (n) {
    case 0x01: return (uint32_t)(r.mul >> 24) & 0xFFFFFF;
    case 0x02: return (uint32_t)r.mul & 0xFFFFFF;
    case 0x03: return r.mbr;
    case 0x08: return r.romData;
    case 0x0C: return r.ramData;
    case 0x13: return r.mar;
    case 0x1C: return r.dpr;
    case 0x20: return r.pc;
    case 0x28: return r.p;
    // The read only starts the transfer, timed by the wait setting plus one, and gives 0 as its
    // value.
    case 0x2E: cx4_start_bus(c, true, (uint8_t)(c->st.io.romWait + 1)); return 0;
    case 0x2F: cx4_start_bus(c, true, (uint8_t)(c->st.io.ramWait + 1)); return 0;
    default: return 0;
  }
}

static void reg_write(Cx4* c, uint32_t n, uint32_t v) {
  Cx4Regs& r = c->st.reg;
  v &= 0xFFFFFF;
  if (n >= 0x60 && n <= 0x7F) {
    r.r[n & 15] = v;
    return;
  }
  switch (n) {
    // The product is 48 bits held as two 24-bit halves; writing one half keeps the other.
    case 0x01: r.mul = (r.mul & 0xFFFFFF) | ((uint64_t)v << 24); break;
    case 0x02: r.mul = (r.mul & 0xFFFFFF000000ull) | v; break;
    case 0x03: r.mbr = v; break;
    case 0x08: r.romData = v; break;
    case 0x0C: r.ramData = v; break;
    case 0x13: r.mar = v; break;
    case 0x1C: r.dpr = v; break;
    case 0x20: r.pc = (uint8_t)v; break;
    case 0x28: r.p = v & 0x7FFF; break;
    case 0x2E: cx4_start_bus(c, false, (uint8_t)(c->st.io.romWait + 1)); break;
    case 0x2F: cx4_start_bus(c, false, (uint8_t)(c->st.io.ramWait + 1)); break;
    default: break;
  }
}

// Takes an unmasked sum too: N is bit 23 and Z looks at the low 24 bits only, so 0x1000000 counts
// as zero.
static void set_nz(Cx4* c, uint32_t v) {
  c->st.reg.n = (v >> 23) & 1;
  c->st.reg.z = (v & 0xFFFFFF) == 0;
}

// Both inputs must already be 24-bit, or the carry test on bit 24 fails. 0x7FFFFF + 1 gives
// 0x800000 with N and V set and C clear.
static uint32_t add_flags(Cx4* c, uint32_t x, uint32_t y) {
  const uint32_t sum = x + y;
  c->st.reg.c = sum > 0xFFFFFF;
  c->st.reg.v = ((~(x ^ y) & (x ^ sum)) >> 23) & 1;
  set_nz(c, sum);
  return sum & 0xFFFFFF;
}

static uint32_t sub_flags(Cx4* c, uint32_t x, uint32_t y) {
  const uint32_t d = (x - y) & 0xFFFFFF;
  // C means "no borrow": 5 - 5 sets it, while 3 - 5 clears it and gives 0xFFFFFE.
  c->st.reg.c = x >= y;
  c->st.reg.v = ((~(x ^ y) & (x ^ d)) >> 23) & 1;
  set_nz(c, d);
  return d;
}

static void jump(Cx4* c, uint16_t w) {
  c->st.reg.pc = (uint8_t)w;
  // Bit 9 makes the jump a far one that takes its page from P: 0x0A34 goes to PC $34 of page P,
  // 0x0834 to PC $34 of the current page.
  if (w & 0x200) c->st.reg.pb = c->st.reg.p;
  cx4_charge(c, 2);
}

// The stack is a shift register of eight entries, so a ninth nested call silently drops the oldest
// return address. The PC pushed is where execution resumes, so it must already point past the call
// word. The push has to come before jump(), which overwrites PC and perhaps PB.
static void call(Cx4* c, uint16_t w) {
  uint32_t* st = c->st.stack;
  for (int i = 7; i > 0; i--) st[i] = st[i - 1];
  st[0] = ((uint32_t)c->st.reg.pb << 8) + c->st.reg.pc;
  jump(c, w);
}

static void ret(Cx4* c) {
  uint32_t* st = c->st.stack;
  const uint32_t entry = st[0];
  for (int i = 0; i < 7; i++) st[i] = st[i + 1];
  // Zeros move in from the bottom, so a return with no call outstanding goes to page 0, PC 0.
  st[7] = 0;
  c->st.reg.pc = (uint8_t)entry;
  c->st.reg.pb = (entry >> 8) & 0x7FFF;
  cx4_charge(c, 2);
}

// Condition of a conditional jump or call group: 0 Z, 1 C, 2 N, 3 V.
static bool condition(const Cx4* c, int which) {
  const Cx4Regs& r = c->st.reg;
  switch (which) {
    case 0: return r.z;
    case 1: return r.c;
    case 2: return r.n;
    default: return r.v;
  }
}

// Counts arrive masked to 0-31. Exactly 24 empties the register, but 25-31 leave it unchanged.
static uint32_t shift_right(uint32_t a, uint32_t n) { return n > 24 ? a : (n == 24 ? 0 : a >> n); }

// The same count rules as shift_right, except that 24 fills with the sign: 0x800000 by 4 gives
// 0xF80000, by 24 gives 0xFFFFFF.
static uint32_t shift_arith(uint32_t a, uint32_t n) {
  if (n > 24) return a;
  const int32_t s = sx24(a);
  return (uint32_t)(n == 24 ? (s < 0 ? -1 : 0) : s >> n) & 0xFFFFFF;
}

// Rotates within 24 bits, so 0x000001 by 1 becomes 0x800000. Counts of 24 and up change nothing.
static uint32_t rotate_right(uint32_t a, uint32_t n) {
  if (n == 0 || n >= 24) return a;
  return ((a >> n) | (a << (24 - n))) & 0xFFFFFF;
}

static uint32_t shift_left(uint32_t a, uint32_t n) { return n > 24 ? a : (n == 24 ? 0 : (a << n) & 0xFFFFFF); }

static void set_ram_data_byte(Cx4* c, uint32_t k, uint8_t b) {
  uint32_t& d = c->st.reg.ramData;
  d = (d & ~(0xFFu << (8 * k))) | ((uint32_t)b << (8 * k));
}

void cx4_execute(Cx4* c, uint16_t w) {
  Cx4Regs& r = c->st.reg;
  const uint32_t hi = w >> 8;
  const uint32_t imm = w & 0xFF;
  const uint32_t k = hi & 3;
  const uint32_t as = (r.a << kShifts[k]) & 0xFFFFFF;  // A'
  // The register operand, read only by the forms that name one: reading
  // $2E or $2F starts a bus operation.
  auto reg = [&]() { return reg_read(c, w & 0x7F) & 0xFFFFFF; };
  switch (hi) {
    case 0x08: case 0x09: case 0x0A: case 0x0B:
      jump(c, w);
      return;
    case 0x1C: case 0x1D: case 0x1E: case 0x1F:  // WAIT
      // Charges the cycles left on a running transfer; with the bus idle, the wait costs nothing.
      if (c->st.io.busBusy) cx4_charge(c, c->st.io.busCount);
      return;
    case 0x24: case 0x25: case 0x26: case 0x27: {  // skip
      static const int kFlag[4] = {3, 1, 0, 2};  // V, C, Z, N
      // Skips when the flag equals bit 0 of the word: 0x2601 skips if Z is set, 0x2600 if it is
      // clear.
      if (condition(c, kFlag[hi - 0x24]) == (bool)(w & 1)) {
        cx4_advance_pc(c);
        cx4_charge(c, 1);
      }
      return;
    }
    case 0x28: case 0x29: case 0x2A: case 0x2B:
      call(c, w);
      return;
    case 0x3C: case 0x3D: case 0x3E: case 0x3F:
      ret(c);
      return;
    case 0x40: case 0x41: case 0x42: case 0x43:
      r.mar = (r.mar + 1) & 0xFFFFFF;
      return;
    case 0x59:
      r.a = (uint32_t)(int32_t)(int8_t)r.a & 0xFFFFFF;
      set_nz(c, r.a);
      return;
    case 0x5A:
      r.a = (uint32_t)(int32_t)(int16_t)r.a & 0xFFFFFF;
      set_nz(c, r.a);
      return;
    case 0x60: r.a = reg(); return;
    case 0x61: r.mbr = reg(); return;
    case 0x62: r.mar = reg(); return;
    case 0x63: r.p = r.r[w & 15] & 0x7FFF; return;
    case 0x64: r.a = imm; return;
    case 0x65: r.mbr = imm; return;
    case 0x66: r.mar = imm; return;
    case 0x67: r.p = imm; return;
    case 0x68: case 0x69: case 0x6A:
      // The low two opcode bits pick which byte of the RAM data register is replaced, 0 being the
      // lowest; the other two bytes stay. $6B has no case and does nothing.
      set_ram_data_byte(c, k, c->st.ram[cx4_ram_index(r.a)]);
      return;
    case 0x6C: case 0x6D: case 0x6E:
      set_ram_data_byte(c, k, c->st.ram[cx4_ram_index(r.dpr + imm)]);
      return;
    case 0x70: case 0x71: case 0x72: case 0x73:
      r.romData = cx4_rdrom(c, r.a);
      return;
    case 0x74: case 0x75: case 0x76: case 0x77:
      // The whole word is passed on purpose: cx4_rdrom keeps ten bits, so opcode bits 0-1 become
      // the top of the index. 0x7612 reads entry 0x212.
      r.romData = cx4_rdrom(c, w);
      return;
    case 0x7C: r.p = (uint16_t)((r.p & 0x7F00) | imm); return;
    // P holds 15 bits, so bit 7 of the immediate is dropped.
    case 0x7D: r.p = (uint16_t)((r.p & 0x00FF) | ((imm & 0x7F) << 8)); return;
    case 0x98: case 0x99: case 0x9A: case 0x9B:
      // Signed 24 by 24 bits, kept to 48: -1 times 2 is stored as 0xFFFFFFFFFFFE, which reads back
      // as 0xFFFFFF high and 0xFFFFFE low.
      r.mul = (uint64_t)((int64_t)sx24(r.a) * sx24(reg())) & 0xFFFFFFFFFFFFull;
      return;
    case 0x9C: case 0x9D: case 0x9E: case 0x9F:
      r.mul = (uint64_t)((int64_t)sx24(r.a) * (int64_t)imm) & 0xFFFFFFFFFFFFull;
      return;
    case 0xE0: reg_write(c, w & 0x7F, r.a); return;
    case 0xE1: reg_write(c, w & 0x7F, r.mbr); return;
    case 0xE8: case 0xE9: case 0xEA:
      c->st.ram[cx4_ram_index(r.a)] = (uint8_t)(r.ramData >> (8 * k));
      return;
    case 0xEC: case 0xED: case 0xEE:
      c->st.ram[cx4_ram_index(r.dpr + imm)] = (uint8_t)(r.ramData >> (8 * k));
      return;
    case 0xF0: case 0xF1: case 0xF2: case 0xF3: {
      const uint32_t t = r.r[w & 15];
      r.r[w & 15] = r.a;
      r.a = t;
      return;
    }
    case 0xF8: case 0xF9: case 0xFA: case 0xFB:
      r.a = r.p = 0;
      r.ramData = r.dpr = 0;
      return;
    case 0xFC: case 0xFD: case 0xFE: case 0xFF:
      cx4_halt_irq(c);
      return;
    default:
      break;
  }
  // Groups of four by the operand form.
  const uint32_t group = hi & ~3u;
  const bool immForm = hi & 4;
  switch (group) {
    case 0x0C: case 0x10: case 0x14: case 0x18:  // conditional jumps: Z, C, N, V
      // The group offset over 4 is the condition number: 0x14 - 0x0C = 8 gives 2, which is N. A
      // jump not taken adds no charge here.
      if (condition(c, (int)(group - 0x0C) / 4)) jump(c, w);
      return;
    case 0x2C: case 0x30: case 0x34: case 0x38:  // conditional calls
      if (condition(c, (int)(group - 0x2C) / 4)) call(c, w);
      return;
    default:
      break;
  }
  // What is left uses bit 2 for immediate or register and bits 0-1 for the shift of A, so 0x81
  // adds a register to A shifted left by 1.
  switch (hi & ~7u) {
    case 0x48: sub_flags(c, immForm ? imm : reg(), as); return;  // compare reg/imm - A'
    case 0x50: sub_flags(c, as, immForm ? imm : reg()); return;  // compare A' - reg/imm
    case 0x80: r.a = add_flags(c, as, immForm ? imm : reg()); return;
    case 0x88: r.a = sub_flags(c, immForm ? imm : reg(), as); return;
    case 0x90: r.a = sub_flags(c, as, immForm ? imm : reg()); return;
    case 0xA0: r.a = ~(as ^ (immForm ? imm : reg())) & 0xFFFFFF; set_nz(c, r.a); return;
    case 0xA8: r.a = (as ^ (immForm ? imm : reg())) & 0xFFFFFF; set_nz(c, r.a); return;
    case 0xB0:
      r.a = as & (immForm ? imm : reg());
      set_nz(c, r.a);
      if (immForm) r.n = 0;
      return;
    case 0xB8: r.a = (as | (immForm ? imm : reg())) & 0xFFFFFF; set_nz(c, r.a); return;
    // The four shift forms work on A itself, not on the pre-shifted A', and use only the low five
    // bits of the operand.
    case 0xC0: r.a = shift_right(r.a, (immForm ? imm : reg()) & 31); set_nz(c, r.a); return;
    case 0xC8: r.a = shift_arith(r.a, (immForm ? imm : reg()) & 31); set_nz(c, r.a); return;
    case 0xD0: r.a = rotate_right(r.a, (immForm ? imm : reg()) & 31); set_nz(c, r.a); return;
    case 0xD8: r.a = shift_left(r.a, (immForm ? imm : reg()) & 31); set_nz(c, r.a); return;
    default: return;  // the other high bytes do nothing
  }
}
