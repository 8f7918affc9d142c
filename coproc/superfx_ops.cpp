// SuperFX instruction set: one opcode with the ALT prefix state, the RAM
// buffer as the load and store instructions see it, and PLOT/RPIX with the
// two pixel caches (and their capture form in a widescreen re-render).
#include "coproc/superfx_internal.h"

// ---- Small helpers ----------------------------------------------------------------

static inline uint16_t src(const SuperFx* c) { return c->s.r[c->s.sreg].v; }

// The written mark is set even when the value is unchanged. Code that assigns r[n].v directly, as
// fetch_operand does when it advances R15, leaves the mark alone.
static inline void set_r(SuperFx* c, int n, uint16_t v) {
  c->s.r[n].v = v;
  c->s.r[n].written = 1;
}

static inline void set_d(SuperFx* c, uint16_t v) { set_r(c, c->s.dreg, v); }

static inline void flag(SuperFx* c, uint16_t bit, bool on) {
  c->s.sfr = on ? (uint16_t)(c->s.sfr | bit) : (uint16_t)(c->s.sfr & ~bit);
}

// S copies bit 15, so byte results that need bit 7 as the sign (LOB, HIB) set their flags by hand.
static inline void flags_sz(SuperFx* c, uint16_t v) {
  flag(c, SFR_S, v & 0x8000);
  flag(c, SFR_Z, v == 0);
}

// An immediate or displacement byte: taken from the pipeline, which is
// refilled from the next address.
static uint8_t fetch_operand(SuperFx* c) {
  SuperFxState& s = c->s;
  const uint8_t v = s.pipe;
  // R15 is advanced directly rather than through set_r, so stepping over an operand does not count
  // as a register write. Afterwards the pipeline holds the byte at R15.
  s.r[15].v++;
  c->hookAddr = ((uint32_t)s.pbr << 16) | s.r[15].v;
  s.pipe = sfx_read_opcode(c, s.r[15].v);
  return v;
}

// Spends whatever clocks are still outstanding on the ROM buffer. A count of zero costs nothing.
static void wait_rom_buffer(SuperFx* c) {
  if (c->s.romCount) sfx_step_clocks(c, c->s.romCount);
}

static void wait_ram_buffer(SuperFx* c) {
  if (c->s.ramCount) sfx_step_clocks(c, c->s.ramCount);
}

// RAMB keeps only bit 0 of its source, so the bank it selects is 0x70 or 0x71.
static inline uint32_t ram_bank(const SuperFx* c) { return (uint32_t)(0x70 + c->s.rambr) << 16; }

static uint8_t ram_read(SuperFx* c, uint16_t addr) {
  // A store may still be waiting in the RAM buffer. Its time has to run out before the bus is
  // read, or the load could miss it.
  wait_ram_buffer(c);
  return sfx_bus_read(c, ram_bank(c) | addr);
}

static uint16_t ram_read_word(SuperFx* c, uint16_t addr) {
  const uint8_t lo = ram_read(c, addr);
  // The high byte comes from the other half of the aligned pair, not from the next address: a word
  // at 0x1001 takes its low byte from 0x1001 and its high byte from 0x1000.
  return (uint16_t)(lo | (ram_read(c, addr ^ 1) << 8));
}

// The store is parked in the buffer with a countdown of one bus time, and nothing goes to the bus
// here. The buffer holds a single byte, so an earlier store must finish before it is overwritten.
static void ram_write_byte(SuperFx* c, uint16_t addr, uint8_t v) {
  wait_ram_buffer(c);
  c->s.ramBufAddr = addr;
  c->s.ramBufByte = v;
  c->s.ramCount = sfx_bus_time(c);
}

static void ram_write_word(SuperFx* c, uint16_t addr, uint16_t v) {
  ram_write_byte(c, addr, (uint8_t)v);
  // Gives the low byte its bus time before the high byte takes the buffer. The high byte is still
  // pending on return, so the instruction does not wait for it.
  sfx_step_clocks(c, sfx_bus_time(c));
  ram_write_byte(c, addr ^ 1, (uint8_t)(v >> 8));
}

static void set_colour(SuperFx* c, uint8_t value) {
  SuperFxState& s = c->s;
  // Bit 0x04 wins over 0x08 when both are set. With colr 0x5A and value 0xC3, bit 0x04 gives 0x5C,
  // bit 0x08 gives 0x53, and neither gives 0xC3.
  if (s.por & 0x04)
    s.colr = (uint8_t)((s.colr & 0xF0) | (value >> 4));
  else if (s.por & 0x08)
    s.colr = (uint8_t)((s.colr & 0xF0) | (value & 0x0F));
  else
    s.colr = value;
}

static bool branch_taken(const SuperFx* c, uint8_t op) {
  const uint16_t f = c->s.sfr;
  const bool z = f & SFR_Z, cy = f & SFR_CY, sg = f & SFR_S, ov = f & SFR_OV;
  switch (op) {
    case 0x05: return true;
    // Equal S and OV after a subtraction mean signed greater or equal. 0x8000 - 1 gives 0x7FFF
    // with S clear and OV set, so the two differ and the result counts as less.
    case 0x06: return sg == ov;
    case 0x07: return sg != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !sg;
    case 0x0B: return sg;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;  // $0F
  }
}

static void branch(SuperFx* c, uint8_t op) {
  // The operand is consumed whether or not the branch is taken. The displacement is signed and
  // counts from R15 after the fetch: with R15 at 0x8002, 0xFE leads to 0x8000.
  const int8_t disp = (int8_t)fetch_operand(c);  // the delay slot is now in the pipeline
  if (branch_taken(c, op)) set_r(c, 15, (uint16_t)(c->s.r[15].v + disp));
}

// ---- Pixels ----------------------------------------------------------------------

static const uint8_t kPlanes[4] = {2, 4, 4, 8};

uint32_t sfx_pixel_address(const SuperFx* c, uint8_t x, uint8_t y) {
  const SuperFxState& s = c->s;
  const uint32_t planes = kPlanes[s.scmr & 3];
  // Bit 5 of scmr becomes bit 1 of the height code and bit 2 becomes bit 0, giving 0 to 3.
  const unsigned height = ((s.scmr >> 4) & 2) | ((s.scmr >> 2) & 1);
  uint32_t n;
  if ((s.por & 0x10) || height == 3) {
    // Four blocks of 128x128 pixels, each 16 characters wide: bit 7 of y and of x pick the block,
    // the next four bits of each pick the character. x = 0x88, y = 0x10 gives 0x100 + 0x20 + 1 =
    // 0x121.
    n = ((y & 0x80u) << 2) | ((x & 0x80u) << 1) | ((y & 0x78u) << 1) | ((x & 0x78u) >> 3);
  } else {
    static const uint32_t kColumn[3] = {16, 20, 24};
    // Characters run down each column, 16, 20 or 24 to a column. With height code 1, x = 17 and y
    // = 9 give 1 + 2 * 20 = 41.
    n = ((y >> 3) & 31u) + (uint32_t)(x >> 3) * kColumn[height];
  }
  // A character takes 8 bytes per plane, and each pixel row starts 2 bytes after the one before.
  // Character 41 with 4 planes, row 1, lies 41 * 32 + 2 = 1314 bytes past the screen base.
  return 0x700000u + (uint32_t)s.scbr * 1024 + n * 8 * planes + (y & 7u) * 2;
}

// Planes are stored in interleaved pairs, 16 bytes per pair within a character: planes 0 to 7 lie
// at 0, 1, 16, 17, 32, 33, 48 and 49.
static inline uint32_t plane_offset(uint32_t i) { return (i & 1) + (i >> 1) * 16; }

void sfx_flush_pixel(SuperFx* c, SfxPixelCache* p) {
  // An empty mask marks an unused cache. Nothing is written and no clocks pass, so callers can
  // flush without checking.
  if (!p->mask) return;
  const uint32_t planes = kPlanes[c->s.scmr & 3];
  // Undoes the tag packing from plot: the low 5 bits are x / 8 and the rest is y. Address and
  // plane count use the screen registers as they stand now, not as they were when the pixels were
  // plotted.
  const uint32_t row = sfx_pixel_address(c, (uint8_t)((p->tag & 31) * 8), (uint8_t)(p->tag >> 5));
  for (uint32_t i = 0; i < planes; i++) {
    const uint32_t a = row + plane_offset(i);
    uint8_t byte = 0;
    // Colours are indexed by bit position, so entry 7 is the leftmost pixel and no reversal is
    // needed.
    for (int k = 0; k < 8; k++) byte |= (uint8_t)(((p->colour[k] >> i) & 1) << k);
    // A partly filled row must keep the pixels it did not plot, so each plane byte is read and
    // merged, at the cost of a second bus access. A full row skips the read.
    if (p->mask != 0xFF) {
      sfx_step_clocks(c, sfx_bus_time(c));
      byte = (uint8_t)((byte & p->mask) | (sfx_bus_read(c, a) & ~p->mask));
    }
    sfx_step_clocks(c, sfx_bus_time(c));
    sfx_bus_write(c, a, byte);
  }
  p->mask = 0;
}

// Reads memory without stepping the clocks or flushing, so pixels still held in the two caches are
// not seen.
uint8_t sfx_read_pixel_untimed(const SuperFx* c, uint8_t x, uint8_t y) {
  const uint32_t planes = kPlanes[c->s.scmr & 3];
  const uint32_t a = sfx_pixel_address(c, x, y);
  uint8_t colour = 0;
  for (uint32_t i = 0; i < planes; i++)
    colour |= (uint8_t)(((sfx_bus_read(c, a + plane_offset(i)) >> (7 - (x & 7))) & 1) << i);
  return colour;
}

// Colour zero is transparent unless por bit 0 is set. With 8 planes the whole byte is tested, or
// just the low nibble when por bit 0x08 is set; other depths test the low nibble. The test uses
// colr as it is before dithering.
static bool plot_visible(const SuperFxState& s) {
  if (s.por & 0x01) return true;
  if ((s.scmr & 3) == 3) return (s.por & 0x08) ? (s.colr & 0x0F) != 0 : s.colr != 0;
  return (s.colr & 0x0F) != 0;
}

// Alternates the two nibbles of colr in a checkerboard: colr 0x52 plots 2 where x ^ y is even and
// 5 where it is odd. With 8 planes the setting has no effect.
static uint8_t dithered(const SuperFxState& s, int parity) {
  if ((s.por & 0x02) && (s.scmr & 3) != 3) return (parity & 1) ? (uint8_t)(s.colr >> 4) : (uint8_t)(s.colr & 0x0F);
  return s.colr;
}

// In a widescreen re-render, pixels go straight into the wide planes.
static void plot_capture(SuperFx* c) {
  SuperFxState& s = c->s;
  const SuperFxWide& w = c->wide;
  const uint32_t x = s.r[1].v, y = s.r[2].v & 0xFF;
  // x is the full 16-bit R1 here, without the 8-bit wrap of the normal screen, so the bounds test
  // is what keeps the write inside the wide planes.
  if (plot_visible(s) && x < w.width && y < w.height) {
    // Parity is taken relative to the extra left margin, so the dither pattern stays aligned with
    // the normal picture even when extra is odd.
    const uint8_t colour = dithered(s, (int)(((int)x - (int)w.extra) ^ (int)y));
    w.colour[y * w.width + x] = colour;
    // Plotting colour 0 clears the coverage left by an earlier pixel at the same place.
    w.coverage[y * w.width + x] = colour != 0;
  }
}

static void plot(SuperFx* c) {
  SuperFxState& s = c->s;
  if (c->wide.capture) {
    plot_capture(c);
  } else if (plot_visible(s)) {
    const uint16_t x = s.r[1].v;
    const uint8_t y = (uint8_t)s.r[2].v;
    const uint8_t colour = dithered(s, x ^ y);
    // The tag names one row of eight pixels. x = 13, y = 2 gives tag 2 * 32 + 1 = 65 and bit 7 - 5
    // = 2.
    const int16_t tag = (int16_t)((y << 5) | ((x >> 3) & 31));
    const int bit = 7 - (x & 7);
    SfxPixelCache& primary = s.pix[0];
    SfxPixelCache& secondary = s.pix[1];
    if (tag == primary.tag) {
      primary.colour[bit] = colour;
      primary.mask |= (uint8_t)(1 << bit);
      // A completed row moves to the secondary cache, whose old content must reach memory first or
      // be lost. The primary keeps its tag with an empty mask, so more plots to the same row start
      // collecting afresh.
      if (primary.mask == 0xFF) {
        sfx_flush_pixel(c, &secondary);
        secondary = primary;
        primary.mask = 0;
      }
    } else {
      // Moving to another row pushes the primary down even when it is partly filled; the flush
      // merges it later through its mask.
      sfx_flush_pixel(c, &secondary);
      secondary = primary;
      primary.tag = tag;
      primary.colour[bit] = colour;
      primary.mask = (uint8_t)(1 << bit);
    }
  }
  // R1 advances even when the pixel was transparent or out of bounds, so a run of plots keeps its
  // place.
  set_r(c, 1, (uint16_t)(s.r[1].v + 1));
}

static uint8_t rpix(SuperFx* c) {
  SuperFxState& s = c->s;
  const uint32_t x = s.r[1].v, y = s.r[2].v & 0xFF;
  if (c->wide.capture) {
    const SuperFxWide& w = c->wide;
    return x < w.width && y < w.height ? w.colour[y * w.width + x] : 0;
  }
  // The secondary cache is the older one. If both hold the same row, flushing the primary last
  // lets the newer pixels win.
  sfx_flush_pixel(c, &s.pix[1]);
  sfx_flush_pixel(c, &s.pix[0]);
  const uint32_t planes = kPlanes[s.scmr & 3];
  const uint32_t a = sfx_pixel_address(c, (uint8_t)x, (uint8_t)y);
  uint8_t colour = 0;
  for (uint32_t i = 0; i < planes; i++) {
    sfx_step_clocks(c, sfx_bus_time(c));
    colour |= (uint8_t)(((sfx_bus_read(c, a + plane_offset(i)) >> (7 - (x & 7))) & 1) << i);
  }
  return colour;
}

// ---- Arithmetic ------------------------------------------------------------------

static void add(SuperFx* c, unsigned alt, int n) {
  const uint32_t a = src(c), b = (alt & 2) ? (uint32_t)n : c->s.r[n].v;
  // Bit 1 of alt selects the literal n and bit 0 adds the carry. The sum is formed before the
  // flags change, since the old carry is an input.
  const uint32_t r = a + b + ((alt & 1) && (c->s.sfr & SFR_CY) ? 1 : 0);
  flag(c, SFR_CY, r > 0xFFFF);
  // Overflow means both operands share a sign that the result lacks: 0x7FFF + 1 = 0x8000 sets OV
  // and S and leaves CY clear.
  flag(c, SFR_OV, (~(a ^ b) & (b ^ r)) & 0x8000);
  flags_sz(c, (uint16_t)r);
  set_d(c, (uint16_t)r);
}

static void sub(SuperFx* c, unsigned alt, int n) {
  // Unlike in add, alt 3 is a compare with register n, not a literal: it sets the flags and stores
  // no result. Alt 1 subtracts with borrow.
  const int32_t a = src(c), b = alt == 2 ? n : c->s.r[n].v;
  const int32_t r = a - b - (alt == 1 && !(c->s.sfr & SFR_CY) ? 1 : 0);
  // CY set means no borrow. 3 - 5 gives -2, so CY is clear and the result is 0xFFFE.
  flag(c, SFR_CY, r >= 0);
  flag(c, SFR_OV, ((a ^ b) & (a ^ r)) & 0x8000);
  flags_sz(c, (uint16_t)r);
  if (alt != 3) set_d(c, (uint16_t)r);
}

static void fmult(SuperFx* c, unsigned alt) {
  const int32_t p = (int32_t)(int16_t)src(c) * (int16_t)c->s.r[6].v;
  const uint16_t hi = (uint16_t)((uint32_t)p >> 16);
  // The low half goes to R4 before the high half goes to the destination, so if the destination is
  // R4 the high half remains.
  if (alt & 1) set_r(c, 4, (uint16_t)p);
  set_d(c, hi);
  // CY receives bit 15, the top bit of the low half, and Z looks at the high half alone. 0x4000 *
  // 2 = 0x8000 therefore gives a high half of 0 with both CY and Z set.
  flag(c, SFR_CY, (p >> 15) & 1);
  flag(c, SFR_S, p < 0);
  flag(c, SFR_Z, hi == 0);
  const bool fast = c->s.cfgr & 0x20;
  sfx_step_clocks(c, c->s.clsr ? (fast ? 3 : 7) : (fast ? 6 : 14));
}

// ---- One instruction ----------------------------------------------------------------

void sfx_execute(SuperFx* c, uint8_t op) {
  SuperFxState& s = c->s;
  // ALT1 is bit 0 of alt and ALT2 is bit 1. Cases that break go on to the reset at the end; prefix
  // cases return so that their state reaches the next opcode.
  const unsigned alt = (s.sfr >> 8) & 3;
  const int n = op & 15;
  switch (op) {
    case 0x00:  // STOP
      s.sfr &= ~SFR_GO;
      if (!(s.cfgr & 0x80)) {
        s.sfr |= SFR_IRQ;
        s.irqLine = 1;
      }
      // Replaces the prefetched byte with a NOP, so it is not executed when the chip runs again.
      s.pipe = 0x01;
      c->hookAddr = kSfxHookNone;
      sfx_host_on_stop(c);
      break;
    case 0x01:  // NOP
      break;
    case 0x02: {  // CACHE
      const uint16_t base = s.r[15].v & 0xFFF0;
      // Repeating CACHE within the same 16-byte block keeps the cached code; a new base discards
      // it.
      if (base != s.cbr) {
        s.cbr = base;
        sfx_invalidate_cache(c);
      }
      break;
    }
    case 0x03: {  // LSR
      const uint16_t v = src(c);
      const uint16_t r = v >> 1;
      flag(c, SFR_CY, v & 1);
      flags_sz(c, r);
      set_d(c, r);
      break;
    }
    case 0x04: {  // ROL
      const uint16_t v = src(c);
      const uint16_t r = (uint16_t)((v << 1) | ((s.sfr & SFR_CY) ? 1 : 0));
      flag(c, SFR_CY, v & 0x8000);
      flags_sz(c, r);
      set_d(c, r);
      break;
    }
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A:
    case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
      branch(c, op);
      return;  // branches keep the prefix state
    case 0x3C: {  // LOOP
      const uint16_t r12 = (uint16_t)(s.r[12].v - 1);
      set_r(c, 12, r12);
      flags_sz(c, r12);
      // The count is tested after the decrement, so starting with R12 = 0 wraps to 0xFFFF and
      // loops.
      if (r12) set_r(c, 15, s.r[13].v);
      break;
    }
    case 0x3D:  // ALT1
      // The bits are ORed in, so ALT1 followed by ALT2 acts as ALT3. Clearing B makes a following
      // TO or FROM a plain prefix again.
      s.sfr = (uint16_t)((s.sfr | SFR_ALT1) & ~SFR_B);
      return;
    case 0x3E:  // ALT2
      s.sfr = (uint16_t)((s.sfr | SFR_ALT2) & ~SFR_B);
      return;
    case 0x3F:  // ALT3
      s.sfr = (uint16_t)((s.sfr | SFR_ALT1 | SFR_ALT2) & ~SFR_B);
      return;
    case 0x4C:  // PLOT / RPIX
      if (alt & 1) {
        const uint8_t colour = rpix(c);
        set_d(c, colour);
        flag(c, SFR_S, false);
        flag(c, SFR_Z, colour == 0);
      } else {
        plot(c);
      }
      break;
    case 0x4D: {  // SWAP
      const uint16_t v = src(c);
      const uint16_t r = (uint16_t)((v >> 8) | (v << 8));
      flags_sz(c, r);
      set_d(c, r);
      break;
    }
    case 0x4E:  // COLOR / CMODE
      if (alt & 1)
        s.por = src(c) & 0x1F;
      else
        set_colour(c, (uint8_t)src(c));
      break;
    case 0x4F: {  // NOT
      const uint16_t r = (uint16_t)~src(c);
      flags_sz(c, r);
      set_d(c, r);
      break;
    }
    case 0x70: {  // MERGE
      // Joins the high bytes of R7 and R8: 0x1234 and 0xABCD give 0x12AB. Each flag is set when
      // any bit under its mask is set, so Z here means nonzero bits, the reverse of flags_sz.
      const uint16_t r = (uint16_t)((s.r[7].v & 0xFF00) + (s.r[8].v >> 8));
      flag(c, SFR_OV, r & 0xC0C0);
      flag(c, SFR_S, r & 0x8080);
      flag(c, SFR_CY, r & 0xE0E0);
      flag(c, SFR_Z, r & 0xF0F0);
      set_d(c, r);
      break;
    }
    case 0x90:  // SBK
      // Stores back to the address left by the last load or store that set ramAddr.
      ram_write_word(c, s.ramAddr, src(c));
      break;
    case 0x91: case 0x92: case 0x93: case 0x94:  // LINK #n
      set_r(c, 11, (uint16_t)(s.r[15].v + (op - 0x90)));
      break;
    case 0x95: {  // SEX
      const uint16_t r = (uint16_t)(int16_t)(int8_t)src(c);
      flags_sz(c, r);
      set_d(c, r);
      break;
    }
    case 0x96: {  // ASR / DIV2
      const uint16_t v = src(c);
      // DIV2 turns -1 into 0, where a plain arithmetic shift would leave -1. CY still receives the
      // bit shifted out.
      const uint16_t r = ((alt & 1) && v == 0xFFFF) ? 0 : (uint16_t)((int16_t)v >> 1);
      flag(c, SFR_CY, v & 1);
      flags_sz(c, r);
      set_d(c, r);
      break;
    }
    case 0x97: {  // ROR
      const uint16_t v = src(c);
      const uint16_t r = (uint16_t)(((s.sfr & SFR_CY) ? 0x8000 : 0) | (v >> 1));
      flag(c, SFR_CY, v & 1);
      flags_sz(c, r);
      set_d(c, r);
      break;
    }
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D:  // JMP / LJMP
      if (alt & 1) {
        // For LJMP the source register holds the address and the numbered register holds the bank,
        // whereas JMP takes its address from the numbered register. The cache is dropped because
        // its lines belong to the old bank.
        const uint16_t target = src(c);
        s.pbr = s.r[8 + (op - 0x98)].v & 0x7F;
        s.cbr = target & 0xFFF0;
        sfx_invalidate_cache(c);
        set_r(c, 15, target);
      } else {
        set_r(c, 15, s.r[8 + (op - 0x98)].v);
      }
      break;
    case 0x9E: {  // LOB
      const uint16_t r = src(c) & 0xFF;
      flag(c, SFR_S, r & 0x80);
      flag(c, SFR_Z, r == 0);
      set_d(c, r);
      break;
    }
    case 0x9F:  // FMULT / LMULT
      fmult(c, alt);
      break;
    case 0xC0: {  // HIB
      const uint16_t r = src(c) >> 8;
      flag(c, SFR_S, r & 0x80);
      flag(c, SFR_Z, r == 0);
      set_d(c, r);
      break;
    }
    case 0xDF:  // GETC / RAMB / ROMB
      if (alt == 2) {
        // The buffered store keeps a 16-bit address without a bank, so it has to finish before
        // rambr changes.
        wait_ram_buffer(c);
        s.rambr = src(c) & 1;
      } else if (alt == 3) {
        wait_rom_buffer(c);
        s.rombr = src(c) & 0x7F;
      } else {
        wait_rom_buffer(c);
        set_colour(c, s.romByte);
      }
      break;
    case 0xEF: {  // GETB / GETBH / GETBL / GETBS
      wait_rom_buffer(c);
      const uint8_t b = s.romByte;
      const uint16_t v = src(c);
      uint16_t r;
      // With ROM byte 0x9C and source 0x1234, the four forms give 0x009C, 0x9C34, 0x129C and
      // 0xFF9C. None of them touches the flags.
      switch (alt) {
        case 0: r = b; break;
        case 1: r = (uint16_t)((b << 8) | (v & 0xFF)); break;
        case 2: r = (uint16_t)((v & 0xFF00) | b); break;
        default: r = (uint16_t)(int16_t)(int8_t)b; break;
      }
      set_d(c, r);
      break;
    }
    default:
      switch (op >> 4) {
        case 0x1:  // TO / MOVE
          // After WITH the opcode becomes a register copy that leaves the flags alone; otherwise
          // it just names the destination for the next instruction.
          if (s.sfr & SFR_B) {
            set_r(c, n, src(c));
            break;
          }
          s.dreg = (uint8_t)n;
          return;
        case 0x2:  // WITH
          s.sfr |= SFR_B;
          s.sreg = s.dreg = (uint8_t)n;
          return;
        case 0x3:  // STW / STB ($30-$3B)
          // Remembered so that a later SBK can write back to the same place.
          s.ramAddr = s.r[n].v;
          if (alt & 1)
            ram_write_byte(c, s.r[n].v, (uint8_t)src(c));
          else
            ram_write_word(c, s.r[n].v, src(c));
          break;
        case 0x4:  // LDW / LDB ($40-$4B)
          s.ramAddr = s.r[n].v;
          set_d(c, (alt & 1) ? ram_read(c, s.r[n].v) : ram_read_word(c, s.r[n].v));
          break;
        case 0x5:
          add(c, alt, n);
          break;
        case 0x6:
          sub(c, alt, n);
          break;
        case 0x7: {  // AND / BIC
          const uint16_t b = (alt & 2) ? (uint16_t)n : s.r[n].v;
          const uint16_t r = (alt & 1) ? (uint16_t)(src(c) & ~b) : (uint16_t)(src(c) & b);
          flags_sz(c, r);
          set_d(c, r);
          break;
        }
        case 0x8: {  // MULT / UMULT
          const uint16_t b = (alt & 2) ? (uint16_t)n : s.r[n].v;
          // Just the low bytes are multiplied, but the full 16-bit product is kept: 0xFF by 0xFF
          // gives 1 signed and 0xFE01 unsigned.
          const uint16_t r = (alt & 1) ? (uint16_t)((src(c) & 0xFF) * (b & 0xFF))
                                       : (uint16_t)((int8_t)src(c) * (int8_t)b);
          flags_sz(c, r);
          set_d(c, r);
          if (!(s.cfgr & 0x20)) sfx_step_clocks(c, sfx_cache_time(c));
          break;
        }
        case 0xA: {  // IBT / LMS / SMS
          const uint8_t imm = fetch_operand(c);
          if (alt == 0) {
            set_r(c, n, (uint16_t)(int16_t)(int8_t)imm);
          } else if (alt == 2) {
            // The byte counts words, so the short forms reach even addresses 0 to 510: 0x81 means
            // 0x102.
            s.ramAddr = (uint16_t)(imm << 1);
            ram_write_word(c, s.ramAddr, s.r[n].v);
          } else {
            s.ramAddr = (uint16_t)(imm << 1);
            set_r(c, n, ram_read_word(c, s.ramAddr));
          }
          break;
        }
        case 0xB:  // FROM / MOVES
          if (s.sfr & SFR_B) {
            const uint16_t v = s.r[n].v;
            set_d(c, v);
            flag(c, SFR_S, v & 0x8000);
            // OV takes bit 7, so one MOVES shows the sign of the word in S and of its low byte in
            // OV.
            flag(c, SFR_OV, v & 0x80);
            flag(c, SFR_Z, v == 0);
            break;
          }
          s.sreg = (uint8_t)n;
          return;
        case 0xC: {  // OR / XOR
          const uint16_t b = (alt & 2) ? (uint16_t)n : s.r[n].v;
          const uint16_t r = (alt & 1) ? (uint16_t)(src(c) ^ b) : (uint16_t)(src(c) | b);
          flags_sz(c, r);
          set_d(c, r);
          break;
        }
        case 0xD: {  // INC
          // Works on register n itself, whatever source and destination are selected. $DF is
          // decoded earlier, so R15 is out of reach here.
          const uint16_t r = (uint16_t)(s.r[n].v + 1);
          set_r(c, n, r);
          flags_sz(c, r);
          break;
        }
        case 0xE: {  // DEC
          const uint16_t r = (uint16_t)(s.r[n].v - 1);
          set_r(c, n, r);
          flags_sz(c, r);
          break;
        }
        case 0xF: {  // IWT / LM / SM
          const uint8_t lo = fetch_operand(c);
          // The low byte is fetched in its own statement because C++ does not fix the order of two
          // calls inside one | expression.
          const uint16_t word = (uint16_t)(lo | (fetch_operand(c) << 8));
          if (alt == 0) {
            set_r(c, n, word);
          } else if (alt == 2) {
            s.ramAddr = word;
            ram_write_word(c, word, s.r[n].v);
          } else {
            s.ramAddr = word;
            set_r(c, n, ram_read_word(c, word));
          }
          break;
        }
        default:
          break;
      }
      break;
  }
  // An ordinary instruction uses up its prefixes: the next one starts with no ALT mode and R0 as
  // both source and destination.
  s.sfr &= ~(SFR_ALT1 | SFR_ALT2 | SFR_B);
  s.sreg = s.dreg = 0;
}
