// SPC700 processor: registers, the 256-opcode instruction set executed one
// whole instruction at a time (all bus accesses at the instruction's start),
// the cycle table and the optional instruction trace printed at a halt.
#include "snes/spc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/saveload.h"
#include "snes/apu.h"
#include "snes/dsp.h"

// Cycles per opcode, rows $x0-$xF by high nibble. Taken conditional branches
// add 2. File-local: the 65816 interpreter has a table of the same name.
static const uint8_t cyclesPerOpcode[256] = {
    //0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9x
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // Bx
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // Fx
};

uint8_t spc_opcode_cycles(uint8_t opcode) { return cyclesPerOpcode[opcode]; }

// Process-wide trace of the last instructions, printed when the processor halts.
enum { SPC_TRACE_SIZE = 65536 };
// Ring of two parallel arrays: slot k of both describes one instruction. The head is the next slot
// to write, and the count stops growing at SPC_TRACE_SIZE, when new entries start to replace the
// oldest.
static uint16_t s_spc_trace_pc[SPC_TRACE_SIZE];
static uint8_t s_spc_trace_op[SPC_TRACE_SIZE];
static uint32_t s_spc_trace_head = 0;
static uint32_t s_spc_trace_count = 0;
// Three states: -1 not yet decided, 0 off, 1 on. spc_runOpcode tests for != 0, so the undecided
// state also reaches trace_record, where trace_on settles it.
static int s_spc_trace_on = -1;

// The record comes zeroed and holds a borrowed pointer to its Apu; spc_free releases the record
// alone. Answers null when memory runs out. pc stays 0 until spc_reset loads the vector.
Spc* spc_init(Apu* apu) {
  Spc* spc = static_cast<Spc*>(calloc(1, sizeof(Spc)));
  if (spc) spc->apu = apu;
  return spc;
}

void spc_free(Spc* spc) { free(spc); }

#define SPC_INLINE [[gnu::always_inline]] static inline

// Data and operand accesses of the instruction set go through these two, so a read may have side
// effects in the register page. That is why the order of reads and writes below matters.
SPC_INLINE uint8_t rd(Spc* s, uint16_t adr) { return apu_cpuRead(s->apu, adr); }
SPC_INLINE void wr(Spc* s, uint16_t adr, uint8_t v) { apu_cpuWrite(s->apu, adr, v); }

void spc_reset(Spc* spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  spc->stopped = 0;
  spc->cyclesUsed = 0;
  // The start address is a little-endian word at $FFFE, read over the bus, so the Apu must already
  // map there what the processor is to start from.
  spc->pc = static_cast<uint16_t>(rd(spc, 0xFFFE) | (rd(spc, 0xFFFF) << 8));
}

// Each flag is kept as a separate 0 or 1 and shifted into place; a larger value would spill into
// its neighbours. With only n and c set the result is 0x81.
uint8_t spc_psw(const Spc* s) {
  return static_cast<uint8_t>(s->n << 7 | s->v << 6 | s->p << 5 | s->b << 4 | s->h << 3 |
                              s->i << 2 | s->z << 1 | s->c);
}

// Replaces all eight flags, p included, so direct-page operands after this call may address the
// other page.
void spc_setPsw(Spc* s, uint8_t v) {
  s->n = v >> 7 & 1;
  s->v = v >> 6 & 1;
  s->p = v >> 5 & 1;
  s->b = v >> 4 & 1;
  s->h = v >> 3 & 1;
  s->i = v >> 2 & 1;
  s->z = v >> 1 & 1;
  s->c = v & 1;
}

void spc_saveload(Spc* spc, SaveLoadHandler* h) {
  // The order of these bytes is the stored layout, with pc low byte first at offsets 4 and 5.
  // cyclesUsed is not carried, and any room past the fifteen listed values is zero.
  uint8_t b[SPC_STATE_SIZE] = {spc->a, spc->x, spc->y, spc->sp,
                               static_cast<uint8_t>(spc->pc), static_cast<uint8_t>(spc->pc >> 8),
                               spc->c, spc->z, spc->v, spc->n, spc->i, spc->h, spc->p, spc->b,
                               spc->stopped};
  saveload_bytes(h, b, sizeof b);
  // A save leaves the copy unchanged; a load brings the stored values. Flags
  // keep only bit 0 so a damaged stream cannot produce out-of-range flags.
  spc->a = b[0];
  spc->x = b[1];
  spc->y = b[2];
  spc->sp = b[3];
  spc->pc = static_cast<uint16_t>(b[4] | b[5] << 8);
  spc->c = b[6] & 1;
  spc->z = b[7] & 1;
  spc->v = b[8] & 1;
  spc->n = b[9] & 1;
  spc->i = b[10] & 1;
  spc->h = b[11] & 1;
  spc->p = b[12] & 1;
  spc->b = b[13] & 1;
  // Any non-zero byte counts as halted, unlike the flags above, which look at bit 0 alone.
  spc->stopped = b[14] ? 1 : 0;
}

// ---- addressing -------------------------------------------------------------

SPC_INLINE uint8_t fetch(Spc* s) { return rd(s, s->pc++); }
SPC_INLINE uint16_t fetchw(Spc* s) {
  // The low byte gets its own statement because the operands of | have no fixed order in C++, and
  // both fetches advance pc.
  uint16_t lo = fetch(s);
  return static_cast<uint16_t>(lo | fetch(s) << 8);
}
// p picks the page: offset 0x34 becomes 0x0034 with p clear and 0x0134 with p set.
SPC_INLINE uint16_t dpa(Spc* s, uint8_t off) { return static_cast<uint16_t>(s->p << 8 | off); }
SPC_INLINE uint16_t adp(Spc* s) { return dpa(s, fetch(s)); }
// The index is added in eight bits, so the address stays in the direct page: operand 0xF0 with X =
// 0x20 gives offset 0x10.
SPC_INLINE uint16_t adpx(Spc* s) { return dpa(s, static_cast<uint8_t>(fetch(s) + s->x)); }
SPC_INLINE uint16_t adpy(Spc* s) { return dpa(s, static_cast<uint8_t>(fetch(s) + s->y)); }
SPC_INLINE uint16_t aabs(Spc* s) { return fetchw(s); }
// Here the index is added to the full word, so it carries into the high byte and wraps at 64 KiB.
SPC_INLINE uint16_t aabsx(Spc* s) { return static_cast<uint16_t>(fetchw(s) + s->x); }
SPC_INLINE uint16_t aabsy(Spc* s) { return static_cast<uint16_t>(fetchw(s) + s->y); }
SPC_INLINE uint16_t aix(Spc* s) { return dpa(s, s->x); }
SPC_INLINE uint16_t aiy(Spc* s) { return dpa(s, s->y); }
// 16-bit pointer in the direct page; its high byte wraps within the page.
SPC_INLINE uint16_t dpword(Spc* s, uint8_t off) {
  uint16_t lo = rd(s, dpa(s, off));
  return static_cast<uint16_t>(lo | rd(s, dpa(s, static_cast<uint8_t>(off + 1))) << 8);
}
// X is added to the pointer's location before the pointer is read, wrapping in the page. In aidy
// below, Y is added to the pointer's value afterwards and can carry into the high byte.
SPC_INLINE uint16_t aidx(Spc* s) { return dpword(s, static_cast<uint8_t>(fetch(s) + s->x)); }
SPC_INLINE uint16_t aidy(Spc* s) { return static_cast<uint16_t>(dpword(s, fetch(s)) + s->y); }

SPC_INLINE void setzn(Spc* s, uint8_t v) {
  s->z = v == 0;
  s->n = v >> 7;
}
SPC_INLINE void setzn16(Spc* s, uint16_t v) {
  s->z = v == 0;
  s->n = v >> 15;
}

// The stack lives in $0100-$01FF whatever p says. sp names the next free byte, so a push stores
// first and then moves down; from 0x00 it wraps to 0xFF. pop mirrors this by moving up before it
// reads.
SPC_INLINE void push(Spc* s, uint8_t v) {
  wr(s, static_cast<uint16_t>(0x100 | s->sp), v);
  s->sp--;
}
SPC_INLINE uint8_t pop(Spc* s) {
  s->sp++;
  return rd(s, static_cast<uint16_t>(0x100 | s->sp));
}
// High byte first, so that the return instructions pop the low byte first.
SPC_INLINE void pushpc(Spc* s) {
  push(s, static_cast<uint8_t>(s->pc >> 8));
  push(s, static_cast<uint8_t>(s->pc));
}

SPC_INLINE void branch(Spc* s, bool take) {
  // The offset is fetched even when the branch is not taken, because pc has to pass it. It counts
  // from the byte after the instruction: with pc at 0x0203 after the fetch, 0xFD (-3) leads to
  // 0x0200.
  int8_t rel = static_cast<int8_t>(fetch(s));
  if (take) {
    s->pc = static_cast<uint16_t>(s->pc + rel);
    // Adds to the count that spc_runOpcode took from the table before executing.
    s->cyclesUsed += 2;
  }
}

// ---- arithmetic -------------------------------------------------------------

static uint8_t adc8(Spc* s, uint8_t a, uint8_t b) {
  // The sum is kept in an int so that the carry out of bit 7 is still visible.
  int r = a + b + s->c;
  // Overflow means both inputs have the same sign and the result the other: 0x7F + 0x01 gives
  // 0x80, setting v, n and h but not c.
  s->v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
  s->h = ((a & 15) + (b & 15) + s->c) > 15;
  // Must follow the half-carry line, which still needs the incoming carry.
  s->c = r > 0xFF;
  setzn(s, static_cast<uint8_t>(r));
  return static_cast<uint8_t>(r);
}
// Subtraction adds the complement, so carry set means no borrow, both going in and coming out. 5 -
// 3 with c = 1 is 0x05 + 0xFC + 1 = 0x102: result 2, c = 1.
SPC_INLINE uint8_t sbc8(Spc* s, uint8_t a, uint8_t b) { return adc8(s, a, static_cast<uint8_t>(~b)); }
SPC_INLINE void cmp8(Spc* s, uint8_t a, uint8_t b) {
  // The incoming carry plays no part, and v and h keep their values. 0x10 against 0x20 gives
  // -0x10, stored as 0xF0: c and z clear, n set.
  int r = a - b;
  s->c = r >= 0;
  setzn(s, static_cast<uint8_t>(r));
}
SPC_INLINE uint8_t or8(Spc* s, uint8_t a, uint8_t b) { uint8_t r = a | b; setzn(s, r); return r; }
SPC_INLINE uint8_t and8(Spc* s, uint8_t a, uint8_t b) { uint8_t r = a & b; setzn(s, r); return r; }
SPC_INLINE uint8_t eor8(Spc* s, uint8_t a, uint8_t b) { uint8_t r = a ^ b; setzn(s, r); return r; }

SPC_INLINE uint8_t asl8(Spc* s, uint8_t v) {
  s->c = v >> 7;
  v = static_cast<uint8_t>(v << 1);
  setzn(s, v);
  return v;
}
SPC_INLINE uint8_t lsr8(Spc* s, uint8_t v) {
  s->c = v & 1;
  v >>= 1;
  setzn(s, v);
  return v;
}
SPC_INLINE uint8_t rol8(Spc* s, uint8_t v) {
  // The old carry is saved before bit 7 replaces it, then enters at bit 0: 0x80 with c = 1 becomes
  // 0x01 with c = 1.
  uint8_t c = s->c;
  s->c = v >> 7;
  v = static_cast<uint8_t>(v << 1 | c);
  setzn(s, v);
  return v;
}
SPC_INLINE uint8_t ror8(Spc* s, uint8_t v) {
  // Mirror of rol8: the old carry enters at bit 7 while bit 0 leaves into c, so 0x01 with c = 0
  // becomes 0x00 with c and z set.
  uint8_t c = s->c;
  s->c = v & 1;
  v = static_cast<uint8_t>(v >> 1 | c << 7);
  setzn(s, v);
  return v;
}
// inc8 and dec8 wrap (0xFF to 0x00 and back) and leave the carry alone.
SPC_INLINE uint8_t inc8(Spc* s, uint8_t v) { v++; setzn(s, v); return v; }
SPC_INLINE uint8_t dec8(Spc* s, uint8_t v) { v--; setzn(s, v); return v; }

void spc_adcm(Spc* spc, uint16_t dst, uint16_t src) {
  // Source before destination, the same bus order as memop. The carry flag takes part, as in the
  // forms that work on A.
  uint8_t b = rd(spc, src);
  uint8_t a = rd(spc, dst);
  wr(spc, dst, adc8(spc, a, b));
}

void spc_sbcm(Spc* spc, uint16_t dst, uint16_t src) {
  uint8_t b = rd(spc, src);
  uint8_t a = rd(spc, dst);
  wr(spc, dst, sbc8(spc, a, b));
}

// Memory-to-memory logic and compare forms: source read first, then destination.
enum MemOp { M_OR, M_AND, M_EOR, M_CMP };
static void memop(Spc* s, MemOp kind, uint16_t dst, uint16_t src) {
  uint8_t b = rd(s, src);
  uint8_t a = rd(s, dst);
  switch (kind) {
    case M_OR: wr(s, dst, or8(s, a, b)); break;
    case M_AND: wr(s, dst, and8(s, a, b)); break;
    case M_EOR: wr(s, dst, eor8(s, a, b)); break;
    // The compare form sets flags and writes nothing to the destination.
    case M_CMP: cmp8(s, a, b); break;
  }
}

SPC_INLINE uint16_t ya(Spc* s) { return static_cast<uint16_t>(s->y << 8 | s->a); }
SPC_INLINE void setya(Spc* s, uint16_t v) {
  s->a = static_cast<uint8_t>(v);
  s->y = static_cast<uint8_t>(v >> 8);
}

// Adds m to YA, or subtracts it as complement plus one. Unlike adc8 it ignores the incoming carry.
// Half carry is taken out of bit 11: 0x1000 - 0x0001 is 0x1000 + 0xFFFE + 1 = 0x10FFF, leaving
// 0x0FFF with c = 1 and h = 0.
static void addw(Spc* s, uint16_t m, bool sub) {
  uint16_t a = ya(s);
  uint16_t b = sub ? static_cast<uint16_t>(~m) : m;
  uint8_t cin = sub ? 1 : 0;
  uint32_t r = static_cast<uint32_t>(a) + b + cin;
  s->v = (~(a ^ b) & (a ^ r) & 0x8000) != 0;
  s->h = ((a & 0xFFF) + (b & 0xFFF) + cin) > 0xFFF;
  s->c = r > 0xFFFF;
  setya(s, static_cast<uint16_t>(r));
  // z and n describe the whole word, not just A or Y.
  setzn16(s, static_cast<uint16_t>(r));
}

// Absolute bit operand: 13-bit address, bit number in the top three bits.
SPC_INLINE void membit(Spc* s, uint16_t* adr, uint8_t* bit) {
  // For example the word 0xA123 names bit 5 of address 0x0123.
  uint16_t w = fetchw(s);
  *adr = w & 0x1FFF;
  *bit = static_cast<uint8_t>(w >> 13);
}

// DIV YA,X as the chip computes it: a true quotient only while it fits in
// nine bits (Y < 2X); beyond that (X = 0 included) the divider's shift-and-
// subtract loop leaves A = 255 - (YA - 512X) / (256 - X) and
// Y = X + (YA - 512X) mod (256 - X).
static void div_ya(Spc* s) {
  // YA, X and the old Y are copied first, since both result registers overlap the dividend.
  const uint32_t yav = ya(s);
  const uint32_t x = s->x;
  const uint8_t oldY = s->y;
  // v says that the quotient does not fit in eight bits. It and h depend on the operands alone, so
  // they are set before the two cases part.
  s->v = oldY >= x;
  s->h = (oldY & 15) >= (x & 15);
  // This test also keeps X = 0 away from the division, as no Y is below 0. YA = 0x0300 with X = 2
  // passes (3 < 4): the quotient 384 leaves A = 0x80, Y = 0, and v set for the ninth bit.
  if (oldY < 2 * x) {
    s->a = static_cast<uint8_t>(yav / x);
    s->y = static_cast<uint8_t>(yav % x);
  } else {
    // Neither term can go wrong here: Y >= 2X makes YA at least 512X, and it limits X to 127, so
    // span is at least 129. YA = 0x1234 with X = 0 gives rest 4660 and span 256, hence A = 255 -
    // 18 = 0xED and Y = 0x34.
    const uint32_t rest = yav - x * 512, span = 256 - x;
    s->a = static_cast<uint8_t>(255 - rest / span);
    s->y = static_cast<uint8_t>(x + rest % span);
  }
  // Flags follow the quotient byte; the remainder in Y does not affect them.
  setzn(s, s->a);
}

// ---- instruction set --------------------------------------------------------

// Read-modify-write on memory through one of the shift/inc helpers.
#define RMW(addr_expr, fn)          \
  do {                              \
    uint16_t ad_ = (addr_expr);     \
    wr(s, ad_, fn(s, rd(s, ad_)));  \
  } while (0)

// Store with the console's dummy read of the destination first.
SPC_INLINE void store_rd(Spc* s, uint16_t adr, uint8_t v) {
  // The value is thrown away, but the read still goes over the bus, so a destination that reacts
  // to reads sees it before the write.
  rd(s, adr);
  wr(s, adr, v);
}

// CBNE dp,rel: also the port wait of upload protocols, which spin on it.
SPC_INLINE void cbne_dp(Spc* s) {
  // The operand byte is fetched and the memory read before branch() fetches the offset. No flag
  // changes, although this is a compare.
  uint8_t v = rd(s, adp(s));
  branch(s, v != s->a);
}

// The instruction set, inlined into both entry points below.
SPC_INLINE void execute(Spc* spc, uint8_t op) {
  // Expects pc just past the opcode byte. Operands are fetched from there, and cyclesUsed is only
  // added to, never set.
  Spc* s = spc;
  uint16_t adr, adr2;
  uint8_t v, bit;
  switch (op) {
    // Column-structured groups: TCALL (x1), SET1/CLR1 (x2), BBS/BBC (x3).
#define SPC_COLUMN(c)                                                                                  \
  case 0x00 + c: case 0x10 + c: case 0x20 + c: case 0x30 + c: case 0x40 + c: case 0x50 + c: case 0x60 + c: \
  case 0x70 + c: case 0x80 + c: case 0x90 + c: case 0xA0 + c: case 0xB0 + c: case 0xC0 + c: case 0xD0 + c: \
  case 0xE0 + c: case 0xF0 + c
    // The opcode's high nibble n picks a vector counting down from $FFDE: 0x01 uses $FFDE and 0xF1
    // uses $FFC0. With no operand bytes, pc already is the return address when it is pushed.
    SPC_COLUMN(0x01): {
      uint8_t n = op >> 4;
      pushpc(s);
      uint16_t vec = static_cast<uint16_t>(0xFFDE - 2 * n);
      s->pc = static_cast<uint16_t>(rd(s, vec) | rd(s, static_cast<uint16_t>(vec + 1)) << 8);
      break;
    }
    // The top three opcode bits are the bit number, and bit 4 chooses clear over set. 0x52 thus
    // has number 2 and clears mask 0x04. Flags are left alone.
    SPC_COLUMN(0x02): {
      adr = adp(s);
      v = rd(s, adr);
      uint8_t m = static_cast<uint8_t>(1u << (op >> 5));
      wr(s, adr, (op & 0x10) ? static_cast<uint8_t>(v & ~m) : static_cast<uint8_t>(v | m));
      break;
    }
    // Same decoding as SET1/CLR1, with bit 4 inverting the test: 0x73 branches when bit 3 is
    // clear.
    SPC_COLUMN(0x03): {
      v = rd(s, adp(s));
      bool set = (v >> (op >> 5)) & 1;
      branch(s, (op & 0x10) ? !set : set);
      break;
    }
#undef SPC_COLUMN

    // OR / AND / EOR / CMP / ADC / SBC with A: the eight addressing forms per group.
#define ALU_GROUP(base, fn)                                                  \
  case base + 0x04: s->a = fn(s, s->a, rd(s, adp(s))); break;               \
  case base + 0x05: s->a = fn(s, s->a, rd(s, aabs(s))); break;              \
  case base + 0x06: s->a = fn(s, s->a, rd(s, aix(s))); break;               \
  case base + 0x07: s->a = fn(s, s->a, rd(s, aidx(s))); break;              \
  case base + 0x08: s->a = fn(s, s->a, fetch(s)); break;                    \
  case base + 0x14: s->a = fn(s, s->a, rd(s, adpx(s))); break;              \
  case base + 0x15: s->a = fn(s, s->a, rd(s, aabsx(s))); break;             \
  case base + 0x16: s->a = fn(s, s->a, rd(s, aabsy(s))); break;             \
  case base + 0x17: s->a = fn(s, s->a, rd(s, aidy(s))); break;
    // The helper sets the flags and returns the new A. CMP cannot use this macro, because cmp8
    // returns nothing and A must survive, so its forms are spelled out below.
    ALU_GROUP(0x00, or8)
    ALU_GROUP(0x20, and8)
    ALU_GROUP(0x40, eor8)
    ALU_GROUP(0x80, adc8)
    ALU_GROUP(0xA0, sbc8)
#undef ALU_GROUP
    case 0x64: cmp8(s, s->a, rd(s, adp(s))); break;
    case 0x65: cmp8(s, s->a, rd(s, aabs(s))); break;
    case 0x66: cmp8(s, s->a, rd(s, aix(s))); break;
    case 0x67: cmp8(s, s->a, rd(s, aidx(s))); break;
    case 0x68: cmp8(s, s->a, fetch(s)); break;
    case 0x74: cmp8(s, s->a, rd(s, adpx(s))); break;
    case 0x75: cmp8(s, s->a, rd(s, aabsx(s))); break;
    case 0x76: cmp8(s, s->a, rd(s, aabsy(s))); break;
    case 0x77: cmp8(s, s->a, rd(s, aidy(s))); break;

    // Memory-to-memory: dp,dp (source operand first), (X),(Y), dp,#imm.
    case 0x09: adr2 = adp(s); adr = adp(s); memop(s, M_OR, adr, adr2); break;
    case 0x29: adr2 = adp(s); adr = adp(s); memop(s, M_AND, adr, adr2); break;
    case 0x49: adr2 = adp(s); adr = adp(s); memop(s, M_EOR, adr, adr2); break;
    case 0x69: adr2 = adp(s); adr = adp(s); memop(s, M_CMP, adr, adr2); break;
    case 0x89: adr2 = adp(s); adr = adp(s); spc_adcm(s, adr, adr2); break;
    case 0xA9: adr2 = adp(s); adr = adp(s); spc_sbcm(s, adr, adr2); break;
    case 0x19: memop(s, M_OR, aix(s), aiy(s)); break;
    case 0x39: memop(s, M_AND, aix(s), aiy(s)); break;
    case 0x59: memop(s, M_EOR, aix(s), aiy(s)); break;
    case 0x79: memop(s, M_CMP, aix(s), aiy(s)); break;
    case 0x99: spc_adcm(s, aix(s), aiy(s)); break;
    case 0xB9: spc_sbcm(s, aix(s), aiy(s)); break;
    case 0x18: case 0x38: case 0x58: case 0x78: case 0x98: case 0xB8: {
      // The immediate byte comes before the direct-page byte in the code stream, so it has to be
      // fetched first. The compare, 0x78, is the one form here that writes nothing back.
      uint8_t im = fetch(s);
      adr = adp(s);
      uint8_t a = rd(s, adr);
      switch (op) {
        case 0x18: wr(s, adr, or8(s, a, im)); break;
        case 0x38: wr(s, adr, and8(s, a, im)); break;
        case 0x58: wr(s, adr, eor8(s, a, im)); break;
        case 0x78: cmp8(s, a, im); break;
        case 0x98: wr(s, adr, adc8(s, a, im)); break;
        default: wr(s, adr, sbc8(s, a, im)); break;
      }
      break;
    }

    // Compares with X and Y.
    case 0xC8: cmp8(s, s->x, fetch(s)); break;
    case 0x3E: cmp8(s, s->x, rd(s, adp(s))); break;
    case 0x1E: cmp8(s, s->x, rd(s, aabs(s))); break;
    case 0xAD: cmp8(s, s->y, fetch(s)); break;
    case 0x7E: cmp8(s, s->y, rd(s, adp(s))); break;
    case 0x5E: cmp8(s, s->y, rd(s, aabs(s))); break;

    // Shifts and rotates.
    case 0x0B: RMW(adp(s), asl8); break;
    // RMW keeps the address in a local because the address expression fetches operand bytes;
    // evaluating it once for the read and again for the write would move pc twice.
    case 0x0C: RMW(aabs(s), asl8); break;
    case 0x1B: RMW(adpx(s), asl8); break;
    case 0x1C: s->a = asl8(s, s->a); break;
    case 0x2B: RMW(adp(s), rol8); break;
    case 0x2C: RMW(aabs(s), rol8); break;
    case 0x3B: RMW(adpx(s), rol8); break;
    case 0x3C: s->a = rol8(s, s->a); break;
    case 0x4B: RMW(adp(s), lsr8); break;
    case 0x4C: RMW(aabs(s), lsr8); break;
    case 0x5B: RMW(adpx(s), lsr8); break;
    case 0x5C: s->a = lsr8(s, s->a); break;
    case 0x6B: RMW(adp(s), ror8); break;
    case 0x6C: RMW(aabs(s), ror8); break;
    case 0x7B: RMW(adpx(s), ror8); break;
    case 0x7C: s->a = ror8(s, s->a); break;

    // Increments and decrements.
    case 0x8B: RMW(adp(s), dec8); break;
    case 0x8C: RMW(aabs(s), dec8); break;
    case 0x9B: RMW(adpx(s), dec8); break;
    case 0x9C: s->a = dec8(s, s->a); break;
    case 0x1D: s->x = dec8(s, s->x); break;
    case 0xDC: s->y = dec8(s, s->y); break;
    case 0xAB: RMW(adp(s), inc8); break;
    case 0xAC: RMW(aabs(s), inc8); break;
    case 0xBB: RMW(adpx(s), inc8); break;
    case 0xBC: s->a = inc8(s, s->a); break;
    case 0x3D: s->x = inc8(s, s->x); break;
    case 0xFC: s->y = inc8(s, s->y); break;

    // 16-bit operations on a direct-page word.
    case 0x1A: case 0x3A: {
      // The offset is kept because the word is read and then written back at the same two places,
      // the second wrapping within the page. The value wraps too: 0xFFFF + 1 stores 0 and sets z;
      // c is untouched.
      uint8_t off = fetch(s);
      uint16_t w = dpword(s, off);
      w = static_cast<uint16_t>(op == 0x3A ? w + 1 : w - 1);
      wr(s, dpa(s, off), static_cast<uint8_t>(w));
      wr(s, dpa(s, static_cast<uint8_t>(off + 1)), static_cast<uint8_t>(w >> 8));
      setzn16(s, w);
      break;
    }
    case 0x5A: {
      uint16_t w = dpword(s, fetch(s));
      // The difference is an int, so a borrow shows as a negative value. YA is not changed, and
      // neither are v and h.
      int r = ya(s) - w;
      s->c = r >= 0;
      setzn16(s, static_cast<uint16_t>(r));
      break;
    }
    case 0x7A: addw(s, dpword(s, fetch(s)), false); break;
    case 0x9A: addw(s, dpword(s, fetch(s)), true); break;
    case 0xBA: {
      uint16_t w = dpword(s, fetch(s));
      setya(s, w);
      setzn16(s, w);
      break;
    }
    case 0xDA: {
      uint8_t off = fetch(s);
      // The dummy read covers the low byte only; the high byte is written without one.
      rd(s, dpa(s, off));
      wr(s, dpa(s, off), s->a);
      wr(s, dpa(s, static_cast<uint8_t>(off + 1)), s->y);
      break;
    }

    // Multiply, divide, decimal adjust, nibble exchange.
    case 0xCF: {
      // The largest product, 255 * 255 = 65,025, fits in the word.
      uint16_t r = static_cast<uint16_t>(s->y * s->a);
      setya(s, r);
      // Flags look at the high byte alone: 2 * 3 leaves Y = 0 and so sets z, although the product
      // is 6.
      setzn(s, s->y);
      break;
    }
    case 0x9E: div_ya(s); break;
    case 0xDF:
      // The high digit is tested first, on the unadjusted A; adding 0x60 leaves the low digit as
      // it was for the second test. 0x9A becomes 0xFA with c set, then 0x00. 0x7D, from 0x45 +
      // 0x38, needs only the low step and gives 0x83.
      if (s->c || s->a > 0x99) {
        s->a = static_cast<uint8_t>(s->a + 0x60);
        s->c = 1;
      }
      if (s->h || (s->a & 15) > 9) s->a = static_cast<uint8_t>(s->a + 6);
      setzn(s, s->a);
      break;
    case 0xBE:
      // Clear carry and half carry mean a borrow, so the tests are inverted. 0x42 - 0x15 leaves
      // 0x2D with c = 1 and h = 0, and taking off 6 gives 0x27.
      if (!s->c || s->a > 0x99) {
        s->a = static_cast<uint8_t>(s->a - 0x60);
        s->c = 0;
      }
      if (!s->h || (s->a & 15) > 9) s->a = static_cast<uint8_t>(s->a - 6);
      setzn(s, s->a);
      break;
    case 0x9F:
      s->a = static_cast<uint8_t>(s->a >> 4 | s->a << 4);
      setzn(s, s->a);
      break;

    // Loads.
    case 0xE8: s->a = fetch(s); setzn(s, s->a); break;
    case 0xE4: s->a = rd(s, adp(s)); setzn(s, s->a); break;
    case 0xE5: s->a = rd(s, aabs(s)); setzn(s, s->a); break;
    case 0xE6: s->a = rd(s, aix(s)); setzn(s, s->a); break;
    case 0xE7: s->a = rd(s, aidx(s)); setzn(s, s->a); break;
    case 0xF4: s->a = rd(s, adpx(s)); setzn(s, s->a); break;
    case 0xF5: s->a = rd(s, aabsx(s)); setzn(s, s->a); break;
    case 0xF6: s->a = rd(s, aabsy(s)); setzn(s, s->a); break;
    case 0xF7: s->a = rd(s, aidy(s)); setzn(s, s->a); break;
    // X moves on after the read, wrapping within the page, and the flags describe the loaded A,
    // not X.
    case 0xBF: s->a = rd(s, aix(s)); s->x++; setzn(s, s->a); break;
    case 0xCD: s->x = fetch(s); setzn(s, s->x); break;
    case 0xF8: s->x = rd(s, adp(s)); setzn(s, s->x); break;
    case 0xF9: s->x = rd(s, adpy(s)); setzn(s, s->x); break;
    case 0xE9: s->x = rd(s, aabs(s)); setzn(s, s->x); break;
    case 0x8D: s->y = fetch(s); setzn(s, s->y); break;
    case 0xEB: s->y = rd(s, adp(s)); setzn(s, s->y); break;
    case 0xFB: s->y = rd(s, adpx(s)); setzn(s, s->y); break;
    case 0xEC: s->y = rd(s, aabs(s)); setzn(s, s->y); break;

    // Stores (with the dummy read of the destination, except $FA and $AF).
    case 0xC4: store_rd(s, adp(s), s->a); break;
    case 0xC5: store_rd(s, aabs(s), s->a); break;
    case 0xC6: store_rd(s, aix(s), s->a); break;
    case 0xC7: store_rd(s, aidx(s), s->a); break;
    case 0xD4: store_rd(s, adpx(s), s->a); break;
    case 0xD5: store_rd(s, aabsx(s), s->a); break;
    case 0xD6: store_rd(s, aabsy(s), s->a); break;
    case 0xD7: store_rd(s, aidy(s), s->a); break;
    case 0xD8: store_rd(s, adp(s), s->x); break;
    case 0xD9: store_rd(s, adpy(s), s->x); break;
    case 0xC9: store_rd(s, aabs(s), s->x); break;
    case 0xCB: store_rd(s, adp(s), s->y); break;
    case 0xDB: store_rd(s, adpx(s), s->y); break;
    case 0xCC: store_rd(s, aabs(s), s->y); break;
    case 0x8F: v = fetch(s); store_rd(s, adp(s), v); break;
    // The source is read before the destination's operand byte is fetched, as the source comes
    // first in the code stream.
    case 0xFA: v = rd(s, adp(s)); wr(s, adp(s), v); break;
    case 0xAF: wr(s, aix(s), s->a); s->x++; break;

    // Register transfers.
    case 0x5D: s->x = s->a; setzn(s, s->x); break;
    case 0x7D: s->a = s->x; setzn(s, s->a); break;
    case 0x9D: s->x = s->sp; setzn(s, s->x); break;
    // The one transfer in this group that sets no flags.
    case 0xBD: s->sp = s->x; break;
    case 0xDD: s->a = s->y; setzn(s, s->a); break;
    case 0xFD: s->y = s->a; setzn(s, s->y); break;

    // Stack.
    case 0x0D: push(s, spc_psw(s)); break;
    case 0x2D: push(s, s->a); break;
    case 0x4D: push(s, s->x); break;
    case 0x6D: push(s, s->y); break;
    case 0x8E: spc_setPsw(s, pop(s)); break;
    // Unlike loads, pulling A, X or Y leaves the flags alone.
    case 0xAE: s->a = pop(s); break;
    case 0xCE: s->x = pop(s); break;
    case 0xEE: s->y = pop(s); break;

    // Branches and loops.
    case 0x10: branch(s, !s->n); break;
    case 0x30: branch(s, s->n); break;
    case 0x50: branch(s, !s->v); break;
    case 0x70: branch(s, s->v); break;
    case 0x90: branch(s, !s->c); break;
    case 0xB0: branch(s, s->c); break;
    case 0xD0: branch(s, !s->z); break;
    case 0xF0: branch(s, s->z); break;
    case 0x2F: {
      // Does not go through branch(): the table's 4 cycles for this opcode already include the
      // jump, and branch() would add 2 more.
      int8_t rel = static_cast<int8_t>(fetch(s));
      s->pc = static_cast<uint16_t>(s->pc + rel);
      break;
    }
    case 0x2E: cbne_dp(s); break;
    case 0xDE: v = rd(s, adpx(s)); branch(s, v != s->a); break;
    case 0x6E: {
      adr = adp(s);
      // The decrement comes before the test, so a counter that starts at 0 wraps to 0xFF and
      // branches, giving 256 rounds. Flags are not touched; DBNZ Y below counts the same way.
      v = static_cast<uint8_t>(rd(s, adr) - 1);
      wr(s, adr, v);
      branch(s, v != 0);
      break;
    }
    case 0xFE: s->y--; branch(s, s->y != 0); break;

    // Jumps, calls and returns.
    case 0x5F: s->pc = aabs(s); break;
    case 0x1F: {
      adr = aabsx(s);
      s->pc = static_cast<uint16_t>(rd(s, adr) | rd(s, static_cast<uint16_t>(adr + 1)) << 8);
      break;
    }
    // The target is fetched before pc is pushed, so the return address lies past both operand
    // bytes.
    case 0x3F: adr = aabs(s); pushpc(s); s->pc = adr; break;
    case 0x4F: v = fetch(s); pushpc(s); s->pc = static_cast<uint16_t>(0xFF00 | v); break;
    case 0x0F:
      // The status is pushed before i and b change, so RETI (0x7F), which pops the status and then
      // pc, restores them as they were. The vector is the one TCALL 0 uses.
      pushpc(s);
      push(s, spc_psw(s));
      s->i = 0;
      s->b = 1;
      s->pc = static_cast<uint16_t>(rd(s, 0xFFDE) | rd(s, 0xFFDF) << 8);
      break;
    case 0x6F: {
      // The first pop is a statement of its own, so the low byte is sure to come off the stack
      // first.
      uint16_t lo = pop(s);
      s->pc = static_cast<uint16_t>(lo | pop(s) << 8);
      break;
    }
    case 0x7F: {
      spc_setPsw(s, pop(s));
      uint16_t lo = pop(s);
      s->pc = static_cast<uint16_t>(lo | pop(s) << 8);
      break;
    }

    // Bit operations on memory.
    case 0x0E: case 0x4E: {
      adr = aabs(s);
      v = rd(s, adr);
      // z and n come from A minus the old memory value, before the bits are set or cleared; c is
      // left alone. A = 0x0F on 0x03 compares as 0x0C, then stores 0x0F (set) or 0x00 (clear).
      int r = s->a - v;
      setzn(s, static_cast<uint8_t>(r));
      wr(s, adr, op == 0x0E ? static_cast<uint8_t>(v | s->a) : static_cast<uint8_t>(v & ~s->a));
      break;
    }
    case 0x0A: membit(s, &adr, &bit); s->c |= (rd(s, adr) >> bit) & 1; break;
    // The logical ! gives exactly 0 or 1; a bitwise ~ would put other bits into the flag and from
    // there into spc_psw.
    case 0x2A: membit(s, &adr, &bit); s->c |= !((rd(s, adr) >> bit) & 1); break;
    case 0x4A: membit(s, &adr, &bit); s->c &= (rd(s, adr) >> bit) & 1; break;
    case 0x6A: membit(s, &adr, &bit); s->c &= !((rd(s, adr) >> bit) & 1); break;
    case 0x8A: membit(s, &adr, &bit); s->c ^= (rd(s, adr) >> bit) & 1; break;
    case 0xAA: membit(s, &adr, &bit); s->c = (rd(s, adr) >> bit) & 1; break;
    case 0xCA: {
      membit(s, &adr, &bit);
      v = rd(s, adr);
      v = s->c ? static_cast<uint8_t>(v | 1u << bit) : static_cast<uint8_t>(v & ~(1u << bit));
      wr(s, adr, v);
      break;
    }
    case 0xEA:
      membit(s, &adr, &bit);
      wr(s, adr, static_cast<uint8_t>(rd(s, adr) ^ (1u << bit)));
      break;

    // Flags and processor control.
    case 0x20: s->p = 0; break;
    case 0x40: s->p = 1; break;
    case 0x60: s->c = 0; break;
    case 0x80: s->c = 1; break;
    case 0xA0: s->i = 1; break;
    case 0xC0: s->i = 0; break;
    // Clearing v clears the half carry along with it.
    case 0xE0: s->v = 0; s->h = 0; break;
    case 0xED: s->c ^= 1; break;
    // SLEEP and STOP are treated alike: spc_runOpcode executes nothing more while stopped is set.
    // spc_reset clears it.
    case 0xEF: case 0xFF: s->stopped = 1; break;
    case 0x00: break;
    default: break;  // every opcode is covered above
  }
}

// ---- entry points -----------------------------------------------------------

static const char* halt_name(uint8_t op) { return op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other"; }

static bool trace_on() {
  // The environment is asked once, and the variable's presence is enough, whatever its value.
  // Setting it after the first call has no effect.
  if (s_spc_trace_on < 0) s_spc_trace_on = getenv("SNESHALCYN_SPC_TRACE") ? 1 : 0;
  return s_spc_trace_on != 0;
}

// Off the per-instruction path: the switch is undecided only until the first
// instruction, and on only while debugging.
[[gnu::noinline]] static void trace_record(uint16_t opPc, uint8_t op) {
  if (!trace_on()) return;
  s_spc_trace_pc[s_spc_trace_head] = opPc;
  s_spc_trace_op[s_spc_trace_head] = op;
  s_spc_trace_head = (s_spc_trace_head + 1) % SPC_TRACE_SIZE;
  if (s_spc_trace_count < SPC_TRACE_SIZE) s_spc_trace_count++;
}

[[gnu::noinline]] static void trace_halt(uint16_t opPc, uint8_t op) {
  // An undecided switch counts as off here. In a normal step trace_record has already decided it,
  // as it runs before the instruction does.
  if (s_spc_trace_on <= 0) return;
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", opPc, op, halt_name(op),
          s_spc_trace_count);
  // Finds the oldest entry. SPC_TRACE_SIZE is added first so that the unsigned difference cannot
  // go below zero: head 1 with 3 entries gives slot 65534, and the loop then prints 65534, 65535
  // and 0.
  uint32_t first = (s_spc_trace_head + SPC_TRACE_SIZE - s_spc_trace_count) % SPC_TRACE_SIZE;
  for (uint32_t k = 0; k < s_spc_trace_count; k++) {
    uint32_t slot = (first + k) % SPC_TRACE_SIZE;
    fprintf(stderr, "[spc] %04x: %02x\n", s_spc_trace_pc[slot], s_spc_trace_op[slot]);
  }
  // Emptied so that a later halt prints only what ran after this one.
  s_spc_trace_count = 0;
}

// Runs one instruction and returns its cycles. A halted processor leaves pc alone and reports 1
// cycle, so a caller that counts time still moves forward.
int spc_runOpcode(Spc* spc) {
  if (spc->stopped) [[unlikely]] {
    spc->cyclesUsed = 0;
    return 1;
  }
  const uint16_t opPc = spc->pc;
  const uint8_t op = rd(spc, spc->pc++);
  if (s_spc_trace_on != 0) [[unlikely]] trace_record(opPc, op);
  // Has to precede execution, because taken branches add their 2 cycles to this value.
  spc->cyclesUsed = cyclesPerOpcode[op];
  if (op == 0x2E)
    cbne_dp(spc);  // a waiting processor runs little else: skip the dispatch
  else
    execute(spc, op);
  // Reached only in the step that halts; later calls leave at the top, so the trace is printed
  // once per halt.
  if (spc->stopped) [[unlikely]] trace_halt(opPc, op);
  return spc->cyclesUsed;
}

// Runs an opcode the caller has already fetched, with pc past it. It does not check for a halt,
// record a trace or load the base cycles, so cyclesUsed merely grows by 2 on a taken branch.
void spc_doOpcode(Spc* spc, uint8_t op) { execute(spc, op); }

// A code byte as the processor would fetch it, or -1 in the register page
// (reading a port there is not free of effects).
static int code_byte(const Apu* apu, uint16_t adr) {
  // One unsigned compare covers $F0-$FF: 0xFF gives 15, while 0xEF wraps to 0xFFFF and is let
  // through.
  if (static_cast<uint16_t>(adr - 0xF0) < 0x10) return -1;
  // While the boot program is readable it hides the RAM beneath it.
  if (adr >= 0xFFC0 && apu->romReadable) return bootRom[adr - 0xFFC0];
  return apu->ram[adr];
}

// Whether a wait's bytes at pc..pc+len-1 stay as they are while it repeats:
// the processor writes nothing in a wait, and the echo buffer is the only
// audio RAM the S-DSP writes. Its writes reach no further from its start than
// the longer of the current pass and a whole buffer. Also rules out a halted
// processor, direct page 1 and the trace (which records every instruction).
static bool wait_bytes_hold(const Spc* spc, int len) {
  // With p set, an operand such as 0xF4 would name $01F4 instead of a port, so the wait would not
  // be on a register.
  if (spc->stopped || spc->p || trace_on()) return false;
  const Apu* apu = spc->apu;
  // A wait wholly inside the readable boot program cannot be overwritten by echo. The upper limit
  // keeps its last byte at or below $FFFF: for 3 bytes, pc may be at most $FFFD.
  if (apu->romReadable && spc->pc >= 0xFFC0 && spc->pc <= 0x10000 - len) return true;
  const Dsp* d = apu->dsp;
  if (!d->echo_writes) return true;
  // Position plus remainder is the length of the pass under way, which can differ from
  // echo_length. Both count steps of four bytes, hence the factor below.
  const uint32_t pass = static_cast<uint32_t>(d->echo_pos) + d->echo_left;
  const uint32_t reach = 4u * (pass > d->echo_length ? pass : d->echo_length);
  // The distance from the buffer's start is taken in 16 bits, so a buffer that wraps past $FFFF is
  // covered: from start 0xFF00, address 0x0010 is 0x0110 bytes in.
  for (int k = 0; k < len; k++)
    if (static_cast<uint16_t>(spc->pc + k - d->echo_start) < reach) return false;
  return true;
}

// The opcodes a wait starts with: CBNE dp (port waits); MOV A / X / Y, dp
// (timer waits).
constexpr int kPortWaitOp = 0x2E;
static constexpr bool timer_wait_op(int op) { return op == 0xE4 || op == 0xF8 || op == 0xEB; }
struct WaitOpcodes {
  bool op[256];
};
// Built at compile time, so that spc_mayWait costs one lookup.
static constexpr WaitOpcodes wait_opcodes() {
  WaitOpcodes w{};
  for (int op = 0; op < 256; op++) w.op[op] = op == kPortWaitOp || timer_wait_op(op);
  return w;
}
static constexpr WaitOpcodes kWaitOpcodes = wait_opcodes();

// A cheap filter ahead of spc_portSpin and spc_timerWait. False rules a wait out; true only means
// that the full checks are worth making, as it looks at the first opcode alone.
bool spc_mayWait(const Apu* apu, uint16_t pc) {
  if (pc >= 0xFFC0) return true;  // the boot program may be mapped: the full checks read it
  return kWaitOpcodes.op[apu->ram[pc]];
}

// Recognises a CBNE on ports $F4-$F7 that branches to itself, and returns the port number 0-3, or
// -1. It reads the port latch directly and changes nothing, so it can be asked at any instruction
// boundary.
int spc_portSpin(const Spc* spc) {
  const Apu* apu = spc->apu;
  const uint16_t pc = spc->pc;
  if (code_byte(apu, pc) != kPortWaitOp) return -1;
  const int dp = code_byte(apu, static_cast<uint16_t>(pc + 1));
  // Offset 0xFD is -3, the length of the instruction, so the branch lands on its own opcode. An
  // unreadable byte (-1) fails these tests as well.
  if (dp < 0xF4 || dp > 0xF7 || code_byte(apu, static_cast<uint16_t>(pc + 2)) != 0xFD) return -1;
  if (apu->inPorts[dp - 0xF4] == spc->a) return -1;  // falls through
  return wait_bytes_hold(spc, 3) ? dp - 0xF4 : -1;
}

// Recognises a load from $FD-$FF followed by BEQ back to it, and returns the timer number 0-2. On
// -1 the two outputs are not written.
int spc_timerWait(const Spc* spc, uint32_t* readCycles, uint32_t* lapCycles) {
  const Apu* apu = spc->apu;
  const uint16_t pc = spc->pc;
  const int op = code_byte(apu, pc);
  if (!timer_wait_op(op)) return -1;
  const int dp = code_byte(apu, static_cast<uint16_t>(pc + 1));
  // 0xF0 is BEQ, and 0xFC is -4, the length of load plus branch. The lower bound on dp also turns
  // away the -1 of an unreadable byte.
  if (dp < 0xFD || code_byte(apu, static_cast<uint16_t>(pc + 2)) != 0xF0 ||
      code_byte(apu, static_cast<uint16_t>(pc + 3)) != 0xFC)
    return -1;
  if (!wait_bytes_hold(spc, 4)) return -1;
  *readCycles = cyclesPerOpcode[op];
  *lapCycles = cyclesPerOpcode[op] + cyclesPerOpcode[0xF0] + 2u;  // the branch taken
  return dp - 0xFD;
}

// Leaves the processor as if it had run the wait itself with the timer reading 0. pc must still be
// at the load, whose opcode tells which register received the value.
void spc_timerWaitRan(Spc* spc, bool branched) {
  const int op = code_byte(spc->apu, spc->pc);
  uint8_t* reg = op == 0xE4 ? &spc->a : op == 0xF8 ? &spc->x : &spc->y;
  *reg = 0;
  // A zero read sets z and clears n, which is what keeps BEQ looping.
  setzn(spc, 0);
  if (branched) {
    // The last instruction was the taken BEQ: pc is back at the load, and the count is its 2 base
    // cycles plus 2.
    spc->cyclesUsed = static_cast<uint8_t>(cyclesPerOpcode[0xF0] + 2);
  } else {
    // Only the load has run, so pc moves past its two bytes and stands on the BEQ.
    spc->cyclesUsed = cyclesPerOpcode[op];
    spc->pc = static_cast<uint16_t>(spc->pc + 2);
  }
}
