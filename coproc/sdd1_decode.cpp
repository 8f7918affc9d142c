// S-DD1 decoder: one output stream from one compressed stream. A context
// model over bitplanes picks one of 32 contexts from the bits already
// decoded in the current bitplane; each context's probability state (the
// 33-state evolution table) picks one of eight Golomb-coded bit generators;
// the output stage packs the bits as planar pairs or as whole bytes.
#include <cstdio>

#include "coproc/sdd1_internal.h"

namespace {

// Golomb order, next state after an MPS run end, next state after an LPS.
struct Evolution {
  uint8_t order, nextMps, nextLps;
};
// States 25-32 are a quick climb from the start state 0, one order more for each finished MPS run,
// up to order 7; an LPS there drops the context into the slower ladder of states 1-24. No entry
// leads back to state 0.
const Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// MPS run length before the LPS for a codeword whose top bit is set: 2^k - 1
// less the k bits below the leading one read in reverse.
struct RunCounts {
  uint8_t v[256];
  constexpr RunCounts() : v() {
    for (int i = 1; i < 256; i++) {
      int k = 0;
      while ((i >> (k + 1)) != 0) k++;
      int rev = 0;
      for (int b = 0; b < k; b++) rev |= ((i >> b) & 1) << (k - 1 - b);
      // For i = 6 (binary 110) k is 2, the bits below the leading one are 10, reversed 01, and the
      // run is 3 - 1 = 2.
      v[i] = (uint8_t)((1 << k) - 1 - rev);
    }
  }
};
constexpr RunCounts kRunCount;

struct Decoder {
  const Sdd1Source* src;
  uint32_t pos;
  uint8_t offset;
  // Kept per generator, not per context, so contexts whose states share an order draw from the
  // same run.
  uint8_t runCount[8], lps[8];
  uint8_t state[32], mps[32];
  uint8_t planes, contextBits, bitplane;
  // Bits already decoded in each plane, the newest in bit 0.
  uint16_t prev[8];
  uint32_t bits;
};

uint8_t byte_at(const Decoder& d, uint32_t at) {
  const Sdd1Source& s = *d.src;
  if (s.chip) return sdd1_mmc_read(s.chip, at & 0xFFFFFF);
  return at < s.size ? s.buf[at] : 0;
}

uint32_t next_pos(const Decoder& d, uint32_t p) { return d.src->chip ? (p + 1) & 0xFFFFFF : p + 1; }

void prepare(Decoder& d, const Sdd1Source& src, uint32_t start) {
  d = Decoder{};
  d.src = &src;
  d.pos = start;
  const uint8_t first = byte_at(d, start);
  d.planes = first & 0xC0;
  d.contextBits = first & 0x30;
  // The two mode fields take the top four bits of the first byte; codewords begin in its low four.
  d.offset = 4;
  // model_bit steps the plane before it decodes, so these values make the first step land on plane
  // 0: 7 ^ 1 is 6, and (6 + 2) & 7 is 0.
  d.bitplane = d.planes == 0x00 ? 1 : d.planes == 0x40 ? 7 : d.planes == 0x80 ? 3 : 0;
}

template <bool DEBUG>
uint8_t generator_bit(Decoder& d, uint8_t g, bool* runEnd) {
  if (DEBUG) fprintf(stderr, "[SDD1_BG_PRE] order=%u run=%u lps=%u\n", g, d.runCount[g], d.lps[g]);
  if (!d.runCount[g] && !d.lps[g]) {
    uint8_t code = (uint8_t)(byte_at(d, d.pos) << d.offset);
    if (DEBUG)
      fprintf(stderr, "[SDD1_GCR_DEBUG] pos=%06X offset=%u byte=%02X next=%02X\n", d.pos, d.offset, byte_at(d, d.pos),
              byte_at(d, next_pos(d, d.pos)));
    d.offset++;
    // A clear top bit is a one-bit codeword for 2^g MPS and no LPS. A set one is followed by g
    // bits that give the shorter run before an LPS: with g = 2, 110 means two MPS, then the LPS.
    if (code & 0x80) {
      code = (uint8_t)(code | (byte_at(d, next_pos(d, d.pos)) >> (9 - d.offset)));
      d.offset = (uint8_t)(d.offset + g);
      d.lps[g] = 1;
      d.runCount[g] = kRunCount.v[code >> (g ^ 7)];
      if (DEBUG) fprintf(stderr, "[SDD1_GRC] index=%u run=%u\n", code >> (g ^ 7), d.runCount[g]);
    } else {
      d.runCount[g] = (uint8_t)(1u << g);
      d.lps[g] = 0;
    }
    // The offset is at most 8 + 7 = 15 here, so one byte step is enough.
    if (d.offset >= 8) {
      d.offset &= 7;
      d.pos = next_pos(d, d.pos);
    }
    if (DEBUG)
      fprintf(stderr, "[SDD1_GCR] order=%u codeword=%02X run=%u lps=%u pos=%06X offset=%u\n", g, code,
              d.runCount[g], d.lps[g], d.pos, d.offset);
  }
  if (DEBUG) fprintf(stderr, "[SDD1_BG_MID] order=%u run=%u lps=%u\n", g, d.runCount[g], d.lps[g]);
  uint8_t bit;
  if (d.runCount[g]) {
    bit = 0;
    d.runCount[g]--;
  } else {
    bit = 1;
    d.lps[g] = 0;
  }
  *runEnd = !d.runCount[g] && !d.lps[g];
  if (DEBUG) {
    fprintf(stderr, "[SDD1_BG_POST] order=%u run=%u lps=%u\n", g, d.runCount[g], d.lps[g]);
    fprintf(stderr, "[SDD1_BG] order=%u bit=%u run_end=%u\n", g, bit, *runEnd);
  }
  return bit;
}

template <bool DEBUG>
uint8_t model_bit(Decoder& d) {
  switch (d.planes) {
    case 0x00: d.bitplane ^= 1; break;
    // The two planes of a pair alternate bit by bit; after 128 bits, eight rows of a tile, the
    // next pair begins.
    case 0x40:
      d.bitplane ^= 1;
      if (!(d.bits & 0x7F)) d.bitplane = (uint8_t)((d.bitplane + 2) & 7);
      break;
    case 0x80:
      d.bitplane ^= 1;
      if (!(d.bits & 0x7F)) d.bitplane ^= 2;
      break;
    default: d.bitplane = (uint8_t)(d.bits & 7); break;
  }
  // In the planar modes bit 7 of r is the pixel above, bits 6 and 8 are that pixel's neighbours
  // and bit 0 is the pixel to the left. With the plane's parity in bit 4, the context stays below
  // 32.
  const uint16_t r = d.prev[d.bitplane];
  uint8_t ctx = (uint8_t)((d.bitplane & 1) << 4);
  switch (d.contextBits) {
    case 0x00: ctx |= (uint8_t)(((r & 0x1C0) >> 5) | (r & 1)); break;
    case 0x10: ctx |= (uint8_t)(((r & 0x180) >> 5) | (r & 1)); break;
    case 0x20: ctx |= (uint8_t)(((r & 0xC0) >> 5) | (r & 1)); break;
    default: ctx |= (uint8_t)(((r & 0x180) >> 5) | (r & 3)); break;
  }
  const uint8_t s = d.state[ctx], mps = d.mps[ctx];
  bool runEnd = false;
  const uint8_t g = generator_bit<DEBUG>(d, kEvolution[s].order, &runEnd);
  // The state adapts when a run ends, not at each bit; here g is the decoded bit, 1 for an LPS.
  if (runEnd) {
    if (g) {
      if (s < 2) d.mps[ctx] ^= 1;
      d.state[ctx] = kEvolution[s].nextLps;
    } else {
      d.state[ctx] = kEvolution[s].nextMps;
    }
  }
  // This needs the mps read before the run-end step, which may just have flipped the stored one.
  const uint8_t bit = g ^ mps;
  if (DEBUG) {
    fprintf(stderr, "[SDD1_PEM] context=%u state=%u->%u mps=%u->%u\n", ctx, s, d.state[ctx], mps, d.mps[ctx]);
    fprintf(stderr, "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
            d.planes, d.contextBits, d.bits, d.bitplane, ctx, bit);
  }
  d.prev[d.bitplane] = (uint16_t)((r << 1) | bit);
  d.bits++;
  return bit;
}

template <bool DEBUG>
uint32_t decode(const Sdd1Source& src, uint32_t start, uint32_t length, uint8_t* out) {
  Decoder d;
  prepare(d, src, start);
  const uint32_t n = length ? length : 0x10000;
  if (d.planes == 0xC0) {
    for (uint32_t i = 0; i < n; i++) {
      uint8_t v = 0;
      for (uint32_t b = 0; b < 8; b++) v = (uint8_t)(v | model_bit<DEBUG>(d) << b);
      out[i] = v;
    }
    return d.pos;
  }
  for (uint32_t i = 0; i < n; i += 2) {
    uint8_t a = 0, b = 0;
    for (int bit = 7; bit >= 0; bit--) {
      a = (uint8_t)(a | model_bit<DEBUG>(d) << bit);
      b = (uint8_t)(b | model_bit<DEBUG>(d) << bit);
    }
    out[i] = a;
    // An odd length still decodes the pair's second byte and drops it, so the returned position
    // covers that byte too.
    if (i + 1 < n) out[i + 1] = b;
  }
  return d.pos;
}

}  // namespace

uint32_t sdd1_decode(const Sdd1Source& src, uint32_t start, uint32_t length, uint8_t* out) {
  // The template is chosen once per stream, which keeps the print tests out of the per-bit work.
  return sdd1_debug_on() ? decode<true>(src, start, length, out) : decode<false>(src, start, length, out);
}

void sdd1_decompress(uint8_t* out, const uint8_t* in, uint32_t inSize, uint32_t length) {
  if (!out || !in) return;
  const Sdd1Source src = {nullptr, in, inSize};
  sdd1_decode(src, 0, length, out);
}
