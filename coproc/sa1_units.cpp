// SA-1 units driven by register writes, all finished inside the access that
// starts them: the normal DMA, character conversion 1 (a BW-RAM bitmap served
// to the main CPU as planar tiles) and 2 (the bitmap register file turned
// into tiles in I-RAM), the arithmetic unit and the variable-length bit
// reader. Their only timing effect is the DMA's wait cycles.
#include "coproc/sa1_internal.h"

// ---- Normal DMA -------------------------------------------------------------------

static uint8_t dma_source_byte(Sa1* c, uint32_t s) {
  switch (c->st.reg.dmaSource) {
    case 0: return sa1_rom_read(c, (uint8_t)(s >> 16), (uint16_t)s, c->st.openBus);
    case 1: return sa1_bw_read(c, s);
    case 2: return c->st.iram[s & 0x7FF];
    default: return c->st.openBus;
  }
}

// Runs the whole transfer at once on the address registers themselves. Afterwards they hold the
// addresses just past the last byte, wrapped at 24 bits, and the count is zero.
static void dma_normal(Sa1* c) {
  Sa1Regs& r = c->st.reg;
  const uint32_t n = r.dmaCount ? r.dmaCount : 0x10000;
  // ROM into I-RAM takes one cycle a byte; every other pairing two.
  const uint32_t cost = r.dmaSource == 0 && !r.dmaDestBw ? 1 : 2;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t v = dma_source_byte(c, r.dmaSrc);
    if (r.dmaDestBw) sa1_bw_write(c, r.dmaDst, v);
    else c->st.iram[r.dmaDst & 0x7FF] = v;
    c->st.wait += cost;
    r.dmaSrc = (r.dmaSrc + 1) & 0xFFFFFF;
    r.dmaDst = (r.dmaDst + 1) & 0xFFFFFF;
  }
  r.pendDma = 1;
  r.dmaCount = 0;
}

// ---- Character conversion -----------------------------------------------------------

// Bit 7 - k of plane p's byte is bit p of pixel k.
static uint8_t plane_byte(const uint8_t px[8], uint32_t p) {
  uint8_t out = 0;
  for (uint32_t k = 0; k < 8; k++) out = (uint8_t)(out | (((px[k] >> p) & 1) << (7 - k)));
  return out;
}

// Planes lie in pairs: the two of a pair take adjacent bytes and the next pair starts 16 bytes on,
// so plane 5 goes to at + 33. Masking each address wraps the tile inside the 2 KiB of I-RAM.
static void store_planes(Sa1* c, uint32_t at, const uint8_t px[8], uint32_t bpp) {
  for (uint32_t p = 0; p < bpp; p++) c->st.iram[(at + (p & 1) + (p >> 1) * 16) & 0x7FF] = plane_byte(px, p);
}

static void cc1_convert(Sa1* c, uint32_t a) {
  const Sa1Regs& r = c->st.reg;
  const uint32_t e = r.ccDepth, w = r.ccWidth;
  const uint32_t bpp = 8u >> e, rowBytes = 8u >> e;
  const uint32_t line = (8u << w) >> e;
  const uint32_t rel = c->bwSize ? sa1_mod(a - r.dmaSrc, c->bwSize) : 0;
  const uint32_t ch = rel >> (6 - e);
  // The character number splits into a tile row (ch >> w) and a tile column (its low w bits). With
  // e = 1 and w = 2 a line is 16 bytes; rel = 197 gives character 6, row 1, column 2, so its first
  // byte lies 128 + 8 = 136 past dmaSrc.
  const uint32_t first = r.dmaSrc + (ch >> w) * 8 * line + (ch & ((1u << w) - 1)) * rowBytes;
  for (uint32_t row = 0; row < 8; row++) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < rowBytes; i++) bits |= (uint64_t)sa1_bw_read(c, first + row * line + i) << (8 * i);
    uint8_t px[8];
    for (uint32_t k = 0; k < 8; k++) px[k] = (uint8_t)((bits >> (k * bpp)) & ((1u << bpp) - 1));
    store_planes(c, r.dmaDst + 2 * row, px, bpp);
  }
}

// Converts a whole character when its first byte is read and serves the other bytes from that
// I-RAM copy. A reader that enters a character past byte 0 gets what the buffer already holds.
uint8_t sa1_cc1_read(Sa1* c, uint32_t a) {
  const uint32_t f = a & ((64u >> c->st.reg.ccDepth) - 1);
  if (f == 0) cc1_convert(c, a);
  return c->st.iram[(c->st.reg.dmaDst + f) & 0x7FF];
}

// The buffer holds two characters: rows 0-7 go to the first and 8-15 to the second, since 8 * bpp
// is one character's size. Even rows take the first half of brf, odd rows the second. The base is
// rounded down to a two-character boundary, 64 bytes at 4 bits a pixel.
static void cc2_row(Sa1* c, uint8_t row) {
  const Sa1Regs& r = c->st.reg;
  const uint32_t bpp = 8u >> r.ccDepth, charSize = 64u >> r.ccDepth;
  const uint32_t base = r.dmaDst & 0x7FF & ~(2 * charSize - 1);
  store_planes(c, base + (row & 7) * 2 + (row & 8) * bpp, &r.brf[(row & 1) * 8], bpp);
  c->st.brfRow = (uint8_t)((row + 1) & 15);
}

// ---- Arithmetic ------------------------------------------------------------------------

static void math_run(Sa1Regs& r) {
  if (r.mathCumulative) {
    const uint64_t sum = r.mathResult + (uint64_t)(int64_t)((int32_t)r.mathA * r.mathB);
    // The sum is unsigned, so a negative total also counts as past 40 bits: from 0, adding -1 * 1
    // sets overflow and leaves 0xFFFFFFFFFF.
    r.mathOverflow = sum >= (1ull << 40);
    r.mathResult = sum & ((1ull << 40) - 1);
    r.mathB = 0;
  } else if (r.mathDivide) {
    if (r.mathB == 0) {
      r.mathResult = 0;
    } else {
      const int32_t b = (uint16_t)r.mathB, a = r.mathA;
      // mathA is signed and the divisor unsigned, and the remainder is made non-negative before
      // the quotient is taken. -7 / 2 gives remainder 1 and quotient -4, stored as 0x0001FFFC.
      const int32_t rem = ((a % b) + b) % b;
      const int32_t q = (a - rem) / b;
      r.mathResult = ((uint64_t)(uint32_t)rem << 16) | ((uint32_t)q & 0xFFFF);
    }
    r.mathA = 0;
    r.mathB = 0;
  } else {
    r.mathResult = (uint32_t)((int32_t)r.mathA * r.mathB);
    r.mathB = 0;
  }
}

// ---- Variable-length bit reader -----------------------------------------------------------

// The SA-1's map without side effects or wait cycles.
static uint8_t variable_read(Sa1* c, uint32_t a) {
  a &= 0xFFFFFF;
  const uint8_t bank = (uint8_t)(a >> 16);
  const uint16_t off = (uint16_t)a;
  const bool low = !(bank & 0x40);
  if ((low && off >= 0x8000) || bank >= 0xC0) {
    const int64_t rom = sa1_rom_offset(c, bank, off);
    return rom < 0 ? c->st.openBus : c->rom[rom];
  }
  if (low && off >= 0x6000) return sa1_bw_read(c, ((uint32_t)c->st.reg.mainWindowBank << 13) | (off & 0x1FFF));
  if (bank >= 0x40 && bank <= 0x4F) return sa1_bw_read(c, a - 0x400000);
  if (low && (off < 0x0800 || (off >= 0x3000 && off < 0x3800))) return c->st.iram[off & 0x7FF];
  return 0xFF;
}

static uint32_t variable_bits(Sa1* c) {
  const uint32_t a = c->st.reg.vlAddress;
  // Sixteen output bits that start at bit offset 7 reach across 23 bits, hence three bytes.
  return variable_read(c, a) | variable_read(c, a + 1) << 8 | variable_read(c, a + 2) << 16;
}

static void variable_advance(Sa1Regs& r) {
  // Offset 5 plus 6 bits is 11: the address moves one byte and the offset becomes 3.
  const uint32_t offset = r.vlOffset + r.vlBits;
  r.vlAddress = (r.vlAddress + (offset >> 3)) & 0xFFFFFF;
  r.vlOffset = (uint8_t)(offset & 7);
}

// ---- Registers --------------------------------------------------------------------------

static void set_byte(uint32_t& v, uint32_t k, uint8_t b) { v = (v & ~(0xFFu << (8 * k))) | ((uint32_t)b << (8 * k)); }

static void set_half(int16_t& v, bool high, uint8_t b) {
  const uint16_t u = (uint16_t)v;
  v = (int16_t)(high ? (u & 0x00FF) | (b << 8) : (u & 0xFF00) | b);
}

static bool dma_armed_normal(const Sa1Regs& r) { return r.dmaEnable && !r.dmaCc; }

void sa1_unit_write(Sa1* c, uint16_t a, uint8_t v) {
  Sa1Regs& r = c->st.reg;
  if (a >= 0x2240 && a <= 0x224F) {
    r.brf[a - 0x2240] = v;
    // Writing the last register of either half completes a row of eight pixels. The half converted
    // follows brfRow, not the register just written.
    if ((a == 0x2247 || a == 0x224F) && r.dmaEnable && r.dmaCc && !r.dmaCcType1) cc2_row(c, c->st.brfRow);
    return;
  }
  switch (a) {
    case 0x2230:
      r.dmaSource = v & 3;
      r.dmaDestBw = (v >> 2) & 1;
      r.dmaCcType1 = (v >> 4) & 1;
      r.dmaCc = (v >> 5) & 1;
      r.dmaPriority = (v >> 6) & 1;
      r.dmaEnable = v >> 7;
      if (!r.dmaEnable) c->st.brfRow = 0;
      break;
    case 0x2231: {
      const uint8_t depth = v & 3, width = (v >> 2) & 7;
      r.ccDepth = depth == 3 ? 2 : depth;
      r.ccWidth = width > 5 ? 5 : width;
      r.ccEnd = v >> 7;
      if (r.ccEnd) c->st.cc1 = 0;
      break;
    }
    case 0x2232: case 0x2233: case 0x2234: set_byte(r.dmaSrc, a - 0x2232u, v); break;
    case 0x2235: set_byte(r.dmaDst, 0, v); break;
    case 0x2236:
      set_byte(r.dmaDst, 1, v);
      // Conversion 1 is only armed here; the tiles are made later by sa1_cc1_read. Transfers into
      // I-RAM also start at this byte, because an I-RAM address needs no third one.
      if (r.dmaEnable && r.dmaCc && r.dmaCcType1) {
        c->st.cc1 = 1;
        r.pendCcIrq = 1;
      } else if (dma_armed_normal(r) && !r.dmaDestBw) {
        dma_normal(c);
      }
      break;
    case 0x2237:
      set_byte(r.dmaDst, 2, v);
      if (dma_armed_normal(r) && r.dmaDestBw) dma_normal(c);
      break;
    case 0x2238: r.dmaCount = (uint16_t)((r.dmaCount & 0xFF00) | v); break;
    case 0x2239: r.dmaCount = (uint16_t)((r.dmaCount & 0x00FF) | (v << 8)); break;
    case 0x223F: r.bitmap2bpp = v >> 7; break;
    case 0x2250:
      r.mathDivide = v & 1;
      r.mathCumulative = (v >> 1) & 1;
      if (r.mathCumulative) r.mathResult = 0;
      break;
    case 0x2251: set_half(r.mathA, false, v); break;
    case 0x2252: set_half(r.mathA, true, v); break;
    case 0x2253: set_half(r.mathB, false, v); break;
    case 0x2254:
      // The high byte of B starts the operation, so A and the low byte of B have to be written
      // before it.
      set_half(r.mathB, true, v);
      math_run(r);
      break;
    case 0x2258:
      r.vlBits = (v & 15) ? (v & 15) : 16;
      r.vlAuto = v >> 7;
      // With auto off this write itself skips the bits; with auto on the skip waits for the
      // high-byte read in sa1_unit_read.
      if (!r.vlAuto) variable_advance(r);
      break;
    case 0x2259: case 0x225A: set_byte(r.vlAddress, a - 0x2259u, v); break;
    case 0x225B:
      set_byte(r.vlAddress, 2, v);
      r.vlOffset = 0;
      break;
    default: break;
  }
}

uint8_t sa1_unit_read(Sa1* c, uint16_t a) {
  Sa1Regs& r = c->st.reg;
  if (a >= 0x2306 && a <= 0x230A) return (uint8_t)(r.mathResult >> (8 * (a - 0x2306)));
  if (a == 0x230B) return (uint8_t)(r.mathOverflow << 7);
  if (a == 0x230C) return (uint8_t)(variable_bits(c) >> r.vlOffset);
  // Any address not handled above ends here. The value is taken before the advance, so in auto
  // mode the low byte at 0x230C has to be read first.
  const uint8_t v = (uint8_t)(variable_bits(c) >> r.vlOffset >> 8);
  if (r.vlAuto) variable_advance(r);
  return v;
}
