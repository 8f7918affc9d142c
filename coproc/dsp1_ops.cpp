// DSP-1 instruction set: the four classes (OP, RT, JP, LD), the bus sources
// and destinations, the ALU with its two flag sets, the data pointer and
// ROM pointer modifiers, and the branch conditions.
#include "coproc/dsp1_internal.h"

// ---- Status register --------------------------------------------------------------

uint16_t dsp1_status_pack(const Dsp1* c) {
  // Each flag must hold exactly 0 or 1, because the fields are shifted into place without masking.
  const Dsp1Regs& r = c->st.reg;
  return (uint16_t)(r.p0 | r.p1 << 1 | r.ei << 7 | r.sic << 8 | r.soc << 9 | r.drc << 10 | r.dma << 11 |
                    (r.drc ? 0 : r.drs << 12) | r.usf0 << 13 | r.usf1 << 14 | r.rqm << 15);
}

// Bits $6F83 come from the value; RQM, DRS and bits 2-6 stay.
static void status_store(Dsp1* c, uint16_t v) {
  Dsp1Regs& r = c->st.reg;
  r.p0 = v & 1;
  r.p1 = (v >> 1) & 1;
  r.ei = (v >> 7) & 1;
  r.sic = (v >> 8) & 1;
  r.soc = (v >> 9) & 1;
  r.drc = (v >> 10) & 1;
  r.dma = (v >> 11) & 1;
  r.usf0 = (v >> 13) & 1;
  r.usf1 = (v >> 14) & 1;
}

// ---- Bus ----------------------------------------------------------------------------

static uint16_t source(Dsp1* c, uint32_t src) {
  Dsp1Regs& r = c->st.reg;
  switch (src) {
    case 0: return r.trb;
    case 1: return r.a;
    case 2: return r.b;
    case 3: return r.tr;
    case 4: return r.dp;
    case 5: return r.rp;
    case 6: return c->dataRom[r.rp & 0x3FF];
    // Gives the saturated value after an overflow in A. S1 then holds the wrapped sign, the
    // opposite of the true one: $7FFF + 1 leaves S1 set, so $7FFF is returned.
    case 7: return c->st.fa.s1 ? 0x7FFF : 0x8000;
    // Reading DR this way raises RQM; source 9 reads the same register without that effect.
    case 8: r.rqm = 1; return r.dr;
    case 9: return r.dr;
    case 10: return dsp1_status_pack(c);
    case 11: case 12: return r.si;
    case 13: return r.k;
    case 14: return r.l;
    default: return c->st.ram[r.dp & 0xFF];
  }
}

static void destination(Dsp1* c, uint32_t dst, uint16_t v) {
  Dsp1Regs& r = c->st.reg;
  switch (dst) {
    case 1: r.a = v; break;
    case 2: r.b = v; break;
    case 3: r.tr = v; break;
    case 4: r.dp = v & 0xFF; break;
    case 5: r.rp = v & 0x3FF; break;
    case 6: r.dr = v; r.rqm = 1; break;
    case 7: status_store(c, v); break;
    case 8: case 9: r.so = v; break;
    case 10: r.k = v; break;
    // Loads both multiplier inputs at once, K from the bus and L from the data ROM.
    case 11: r.k = v; r.l = c->dataRom[r.rp & 0x3FF]; break;
    // The second operand comes from the RAM word with address bit 6 forced on: dp = $05 reads word
    // $45.
    case 12: r.l = v; r.k = c->st.ram[(r.dp | 0x40) & 0xFF]; break;
    case 13: r.l = v; break;
    case 14: r.trb = v; break;
    case 15: c->st.ram[r.dp & 0xFF] = v; break;
    default: break;
  }
}

// ---- ALU ------------------------------------------------------------------------------

static void logic_flags(Dsp1Flags& f, uint16_t r) {
  f.z = r == 0;
  f.s0 = r >> 15;
  // Must run before the next line clears OV1, since S1 is kept while an overflow is pending.
  if (!f.ov1) f.s1 = f.s0;
  f.ov0 = f.ov1 = 0;
  f.c = 0;
}

static void arith_flags(Dsp1Flags& f, uint16_t q, uint16_t p, uint16_t r, bool add) {
  // An addition overflows when both operands share a sign that the result lacks; a subtraction
  // when the operands differ in sign and the result's sign differs from q's.
  const uint16_t v = add ? (uint16_t)((q ^ r) & (p ^ r)) : (uint16_t)((q ^ r) & (q ^ p));
  const uint8_t ov = v >> 15;
  f.z = r == 0;
  // The exclusive or of the operands and result exposes the carry into bit 15, and ov turns it
  // into the carry or borrow out. $FFFF + 1 gives 1 with ov 0, so C is set. A carry-in needs no
  // extra care, being already part of r.
  f.c = ov ^ ((q ^ p ^ r) >> 15);
  f.s0 = r >> 15;
  if (!f.ov1) {
    f.s1 = f.s0;
    f.ov1 = ov;
    f.ov0 = ov;
  } else if (ov) {
    f.ov0 = 1;
    // A second overflow in the opposite direction cancels the first: $7FFF + 1 sets OV1 and S1,
    // then adding $8000 gives 0 with S0 clear, so OV1 drops.
    f.ov1 = f.s1 == f.s0;
  } else {
    f.ov0 = 0;
  }
}

static void alu(Dsp1* c, uint32_t fn, bool useB, uint32_t pSelect, uint16_t bus) {
  Dsp1Saved& s = c->st;
  uint16_t& q = useB ? s.reg.b : s.reg.a;
  Dsp1Flags& f = useB ? s.fb : s.fa;
  // Carry-in comes from the other accumulator's flags, so a 32-bit sum can add low words in one
  // and high words in the other.
  const uint8_t otherC = useB ? s.fa.c : s.fb.c;
  uint16_t p;
  switch (pSelect) {
    case 0: p = s.ram[s.reg.dp & 0xFF]; break;
    case 1: p = bus; break;
    case 2: p = s.reg.m; break;
    default: p = s.reg.n; break;
  }
  uint16_t r;
  switch (fn) {
    case 1: r = p | q; logic_flags(f, r); break;
    case 2: r = p & q; logic_flags(f, r); break;
    case 3: r = p ^ q; logic_flags(f, r); break;
    case 4: r = (uint16_t)(q - p); arith_flags(f, q, p, r, false); break;
    case 5: r = (uint16_t)(q + p); arith_flags(f, q, p, r, true); break;
    case 6: r = (uint16_t)(q - p - otherC); arith_flags(f, q, p, r, false); break;
    case 7: r = (uint16_t)(q + p + otherC); arith_flags(f, q, p, r, true); break;
    case 8: r = (uint16_t)(q - 1); arith_flags(f, q, 1, r, false); break;
    case 9: r = (uint16_t)(q + 1); arith_flags(f, q, 1, r, true); break;
    case 10: r = (uint16_t)~q; logic_flags(f, r); break;
    case 11:
      r = (uint16_t)((q >> 1) | (q & 0x8000));
      logic_flags(f, r);
      // Has to follow logic_flags, which clears C.
      f.c = q & 1;
      break;
    case 12:
      r = (uint16_t)((q << 1) | otherC);
      logic_flags(f, r);
      f.c = q >> 15;
      break;
    case 13: r = (uint16_t)((q << 2) | 3); logic_flags(f, r); f.z = 0; break;
    case 14: r = (uint16_t)((q << 4) | 15); logic_flags(f, r); f.z = 0; break;
    default: r = (uint16_t)((q >> 8) | (q << 8)); logic_flags(f, r); break;
  }
  // Written last, because the flag and carry calculations above need the old q.
  q = r;
}

// OP and RT share this body.
static void op(Dsp1* c, uint32_t w) {
  Dsp1Regs& r = c->st.reg;
  const uint32_t dst = w & 15, src = (w >> 4) & 15;
  // The bus value is taken before the ALU runs, so moving A while also changing A transfers the
  // old A. The destination is written after the ALU, so a move into the same accumulator replaces
  // its result.
  const uint16_t bus = source(c, src);
  const uint32_t fn = (w >> 16) & 15;
  if (fn) alu(c, fn, (w >> 15) & 1, (w >> 20) & 3, bus);
  destination(c, dst, bus);
  // A value just loaded into dp is not modified. Otherwise the low four bits step and wrap on
  // their own while the upper four are toggled: $3F with increment and a toggle of 1 becomes $20.
  if (dst != 4) {
    uint16_t low = r.dp & 15;
    switch ((w >> 13) & 3) {
      case 1: low = (low + 1) & 15; break;
      case 2: low = (low - 1) & 15; break;
      case 3: low = 0; break;
      default: break;
    }
    r.dp = (uint16_t)(((r.dp & 0xF0) | low) ^ (((w >> 9) & 15) << 4));
  }
  // Wraps from 0 to $3FF, and is skipped when this instruction loaded rp.
  if (dst != 5 && ((w >> 8) & 1)) r.rp = (r.rp - 1) & 0x3FF;
}

// ---- Branches ---------------------------------------------------------------------------

static bool condition(const Dsp1* c, uint32_t code, bool* known) {
  const Dsp1Saved& s = c->st;
  *known = true;
  if (code >= 0x80 && code <= 0xAE && !(code & 1)) {
    // Pairs of (flag = 0, flag = 1) for A then B, flag by row.
    const uint32_t i = (code - 0x80) >> 1;  // 0..23
    // Code $86 gives i = 3: row 0, accumulator B, wanted value 1, so it branches when B's carry is
    // set.
    const Dsp1Flags& f = (i & 2) ? s.fb : s.fa;
    const uint8_t want = i & 1;
    uint8_t flag;
    switch (i >> 2) {
      case 0: flag = f.c; break;
      case 1: flag = f.z; break;
      case 2: flag = f.ov0; break;
      case 3: flag = f.ov1; break;
      case 4: flag = f.s0; break;
      default: flag = f.s1; break;
    }
    return flag == want;
  }
  const uint32_t dpLow = s.reg.dp & 15;
  switch (code) {
    case 0xB0: return dpLow == 0;
    case 0xB1: return dpLow != 0;
    case 0xB2: return dpLow == 15;
    case 0xB3: return dpLow != 15;
    case 0xB4: return s.reg.siack == 0;
    case 0xB6: return s.reg.siack == 1;
    case 0xB8: return s.reg.soack == 0;
    case 0xBA: return s.reg.soack == 1;
    case 0xBC: return s.reg.rqm == 0;
    case 0xBE: return s.reg.rqm == 1;
    // An unlisted code reports itself unknown, and jump() then falls through without branching.
    default: *known = false; return false;
  }
}

static void jump(Dsp1* c, uint32_t w) {
  Dsp1Regs& r = c->st.reg;
  const uint32_t code = (w >> 13) & 0x1FF;
  const uint16_t target = (uint16_t)((w >> 2) & 0x7FF);
  if (code == 0) {
    r.pc = r.so & 0x7FF;
  } else if (code == 0x100 || code == 0x101) {
    r.pc = target;
  } else if (code == 0x140 || code == 0x141) {
    // Saves pc as it stands, so pc must already be past the call when this runs, or the return
    // would land on the call again. The stack index wraps at 16, so a seventeenth nested call
    // overwrites the oldest entry.
    r.stack[r.sp] = r.pc;
    r.sp = (r.sp + 1) & 15;
    r.pc = target;
  } else {
    bool known;
    if (condition(c, code, &known) && known) r.pc = target;
  }
}

void dsp1_execute(Dsp1* c, uint32_t w) {
  Dsp1Regs& r = c->st.reg;
  // The top two bits of the 24-bit word select the class.
  switch (w >> 22) {
    case 0: op(c, w); break;
    case 1:
      op(c, w);
      // Calls store first and then advance sp, so a return steps back before reading. The
      // operation part has finished by then.
      r.sp = (r.sp - 1) & 15;
      r.pc = r.stack[r.sp] & 0x7FF;
      break;
    case 2: jump(c, w); break;
    // The immediate value sits in bits 6 to 21 and passes through the same register masks and side
    // effects as a bus move.
    default: destination(c, w & 15, (uint16_t)((w >> 6) & 0xFFFF)); break;
  }
}
