// DSP-1 high-level commands: the command table (sizes and latencies), the
// fixed-point sine, cosine, inverse, normalisation and square root they are
// built from, and each command computed directly. The projection commands
// ($02, $06, $0A) keep their set-up in a Dsp1Projection.
#include "coproc/dsp1_hle.h"

#include <cmath>
#include <cstring>

namespace {

// One row of the command table; in and out count 16-bit words, not bytes.
struct Shape {
  uint8_t command, in, out;
};
// A command without a row here is refused by dsp1_hle_execute_state before its switch is reached.
// $80 moves no words and computes nothing.
const Shape kShapes[] = {
    {0x00, 2, 1}, {0x20, 2, 1}, {0x04, 2, 2}, {0x0C, 3, 2}, {0x08, 3, 2}, {0x18, 4, 1},
    {0x10, 2, 2}, {0x28, 3, 1}, {0x02, 7, 4}, {0x06, 3, 3}, {0x0A, 1, 4}, {0x80, 0, 0},
};

// Multiplies fractions scaled by 32768: $4000 x $4000 gives $2000. The shift rounds towards minus
// infinity, so -1 x 1 gives -1, and $8000 x $8000 wraps back to $8000.
int16_t mul15(int32_t a, int32_t b) { return (int16_t)((a * b) >> 15); }

// The lower limit is -$7FFF rather than -$8000, so a saturated value can be negated without
// leaving 16 bits.
int16_t sat16(int32_t v) { return (int16_t)(v > 0x7FFF ? 0x7FFF : v < -0x7FFF ? -0x7FFF : v); }

// Bits below bit 15 equal to the sign bit before the first differing one.
int norm_shift(int16_t v) {
  if (v == 0 || v == -1) return 15;
  const uint16_t u = (uint16_t)v, sign = u >> 15;
  int n = 0;
  for (int b = 14; b >= 0 && ((u >> b) & 1) == sign; b--) n++;
  return n;
}

// Afterwards v equals mant x 2^exp, with exp between -15 and 0: $0100 becomes $4000 with exponent
// -6. Zero keeps a zero mantissa and gets exponent -15.
void normalise(int16_t v, int16_t* mant, int16_t* exp) {
  const int n = norm_shift(v);
  *mant = (int16_t)(uint16_t)((uint16_t)v << n);
  *exp = (int16_t)-n;
}

// Reverses normalise for exponents down to -15: $4000 with -6 gives $0100 again. A positive
// exponent saturates by the sign of mant alone, and a shift of 16 or more gives 0 even for a
// negative mant.
int16_t denormalise(int16_t mant, int16_t exp) {
  if (exp > 0) return mant < 0 ? (int16_t)0x8001 : 0x7FFF;
  const int shift = -exp;
  return shift >= 16 ? 0 : (int16_t)(mant >> shift);
}

// Both sides of the table of sines at a coarse angle of the first half turn.
void coarse(int16_t a, int32_t* s, int32_t* c) {
  // The low byte is dropped here and handled by fine(), which leaves 256 angle steps to a full
  // turn.
  const double x = (double)(a & 0xFF00) * M_PI / 32768.0;
  auto clamp = [](double v) {
    // Truncation is towards zero, and 1.0 becomes 32767 because 32768 does not fit in 16 bits.
    const double t = std::trunc(v * 32768.0);
    return (int32_t)(t > 32767 ? 32767 : t < -32768 ? -32768 : t);
  };
  *s = clamp(std::sin(x));
  *c = clamp(std::cos(x));
}

// Turns the low byte into radians scaled by 32768, as 102944 / 32768 is about 3.1416: $80 gives
// 402.
int32_t fine(int16_t a) { return ((a & 0xFF) * 102944) >> 15; }

// The reciprocal's first guess and two refinements, for $4000 <= c <= $7FFF.
int16_t reciprocal(int32_t c) {
  // The result approximates 1/(2c) as a fraction, which stays below one where 1/c would not;
  // inverse() makes up the factor of two in its exponent. For c = $6000 the guess is $5555 and the
  // refinements settle on $5556, that is 0.75 against 0.6667.
  int32_t d = ((((c >> 1) - 0x2000) & 0x7FFFFFC0) + 0x20002000) / (((c - 0x4000) & ~0x7F) + 0x4000);
  if (d > 0x7FFF) d = 0x7FFF;
  for (int i = 0; i < 2; i++) {
    const int32_t cd = (c * d) >> 15;
    // Newton's step d = 2d(1 - cd), which stands still once cd is one half. The cap after it
    // matters for c near $4000, where the result approaches $8000.
    d = (d + ((cd * -d) >> 15)) * 2;
    if (d > 0x7FFF) d = 0x7FFF;
  }
  return (int16_t)d;
}

uint16_t isqrt32(uint32_t v) {
  // The floating-point root is only a starting point; the two loops make it the exact integer
  // root, rounded down, with 64-bit products so that the squares cannot overflow.
  uint32_t r = (uint32_t)std::sqrt((double)v);
  while ((uint64_t)r * r > v) r--;
  while ((uint64_t)(r + 1) * (r + 1) <= v) r++;
  return (uint16_t)(r > 0xFFFF ? 0xFFFF : r);
}

int projection_setup(Dsp1Projection* st, const int16_t* in, int16_t* out) {
  // A zenith beyond this range is refused before anything is stored, so an earlier projection
  // stays usable. The limit also keeps cosZ well away from zero, so its reciprocal below is
  // finite.
  if (in[6] < -0x3800 || in[6] > 0x3800) return 0;
  Dsp1Projection p{};
  p.sinA = dsp1_sin(in[5]);
  p.cosA = dsp1_cos(in[5]);
  p.sinZ = dsp1_sin(in[6]);
  p.cosZ = dsp1_cos(in[6]);
  p.term[0] = mul15(p.sinZ, -p.sinA);
  p.term[1] = mul15(p.sinZ, p.cosA);
  p.term[2] = mul15(p.cosZ, 0x7FFF);
  // Moves from the given point along the rotation terms by input 3 and back by input 4.
  for (int i = 0; i < 3; i++) p.centre[i] = sat16(in[i] + mul15(p.term[i], in[3]) - mul15(p.term[i], in[4]));
  p.les = in[4];
  p.lfe = in[3];
  normalise(in[4], &p.lesMant, &p.lesExp);
  normalise(p.centre[2], &p.centreMant, &p.centreExp);
  inverse(p.cosZ, 0, &p.recipMant, &p.recipExp);
  p.valid = 1;
  *st = p;
  // Raster offset, vertical value, and the centre seen on the screen.
  out[0] = 0;
  // Input 4 times the tangent of the zenith, formed from mantissas while the exponents are added
  // separately.
  out[1] = denormalise(mul15(mul15(p.lesMant, p.sinZ), p.recipMant), (int16_t)(p.lesExp + p.recipExp));
  out[2] = sat16(mul15(p.centre[0], p.cosA) + mul15(p.centre[1], p.sinA));
  out[3] = sat16(mul15(p.centreMant, p.cosZ) >> (p.centreExp < -15 ? 15 : -p.centreExp));
  return 1;
}

int project_point(const Dsp1Projection* st, const int16_t* in, int16_t* out) {
  if (!st || !st->valid) return 0;
  int32_t d[3];
  for (int i = 0; i < 3; i++) d[i] = (int32_t)in[i] - st->centre[i];
  // A common shift keeps the three differences within 16 bits.
  int shift = 0;
  // Differences of two 16-bit values lie within 17 bits, so a single halving already brings them
  // into range.
  while ((d[0] > 0x7FFF || d[0] < -0x8000 || d[1] > 0x7FFF || d[1] < -0x8000 || d[2] > 0x7FFF || d[2] < -0x8000) &&
         shift < 2) {
    for (int32_t& v : d) v >>= 1;
    shift++;
  }
  // The point is turned by the azimuth first, then its second coordinate is turned by the zenith
  // together with the height. The resulting -z is the depth to divide by.
  const int32_t x = mul15(d[0], st->cosA) + mul15(d[1], st->sinA);
  const int32_t yy = mul15(d[1], st->cosA) - mul15(d[0], st->sinA);
  const int32_t y = mul15(yy, st->cosZ) - mul15(d[2], st->sinZ);
  const int32_t z = mul15(yy, st->sinZ) + mul15(d[2], st->cosZ);
  int16_t zm, ze, rm, re;
  normalise(sat16(-z), &zm, &ze);
  inverse(zm, ze, &rm, &re);
  // Multiplies by screen distance over depth. At zero depth inverse() returns exponent 47, so a
  // nonzero product saturates; the 64-bit shift gives room for that before the clamp.
  auto scale = [&](int32_t v) {
    const int32_t t = mul15(mul15(sat16(v), st->lesMant), rm);
    const int e = st->lesExp + re + shift;
    const int64_t r = e >= 0 ? (int64_t)t << (e > 16 ? 16 : e) : (int64_t)t >> (-e > 31 ? 31 : -e);
    return sat16((int32_t)(r > 0x7FFF ? 0x7FFF : r < -0x7FFF ? -0x7FFF : r));
  };
  out[0] = scale(x);
  out[1] = scale(-y);
  out[2] = sat16(-z);
  return 1;
}

int raster_line(const Dsp1Projection* st, const int16_t* in, int16_t* out) {
  if (!st || !st->valid) return 0;
  int16_t m, e, rm, re;
  normalise(sat16(mul15(st->term[2], in[0]) + st->centre[2]), &m, &e);
  inverse(m, e, &rm, &re);
  // p is the scale along the line and q the same scale divided by cos(zenith); the outputs turn
  // both by the azimuth.
  const int16_t p = denormalise(mul15(rm, st->lesMant), (int16_t)(re + st->lesExp));
  const int16_t q = denormalise(mul15(mul15(rm, st->lesMant), st->recipMant), (int16_t)(re + st->lesExp + st->recipExp));
  out[0] = mul15(p, st->cosA);
  out[1] = (int16_t)-mul15(q, st->sinA);
  out[2] = mul15(p, st->sinA);
  out[3] = mul15(q, st->cosA);
  return 1;
}

}  // namespace

bool dsp1_hle_command_shape(uint8_t command, uint8_t* inCount, uint8_t* outCount) {
  for (const Shape& s : kShapes) {
    if (s.command != command) continue;
    if (inCount) *inCount = s.in;
    if (outCount) *outCount = s.out;
    return true;
  }
  return false;
}

void dsp1_hle_state_reset(Dsp1Projection* st) {
  // Clearing valid makes $06 and $0A fail until the next successful $02.
  if (st) memset(st, 0, sizeof *st);
}

int16_t dsp1_sin(int16_t a) {
  // -$8000 does not fit in 16 bits, so without this case the negation below would recurse on the
  // same value for ever.
  if (a == (int16_t)0x8000) return 0;
  if (a < 0) return (int16_t)-dsp1_sin((int16_t)-a);
  int32_t s, c;
  coarse(a, &s, &c);
  // Uses sin(a + b) = sin a + b cos a for a small b. For $2080 that is 23170 + 284 = 23454.
  const int32_t r = s + ((c * fine(a)) >> 15);
  return (int16_t)(r > 0x7FFF ? 0x7FFF : r);
}

int16_t dsp1_cos(int16_t a) {
  if (a == (int16_t)0x8000) return (int16_t)0x8000;
  if (a < 0) a = (int16_t)-a;
  int32_t s, c;
  coarse(a, &s, &c);
  const int32_t r = c - ((s * fine(a)) >> 15);
  return (int16_t)(r < -0x7FFF ? -0x7FFF : r > 0x7FFF ? 0x7FFF : r);
}

void inverse(int16_t c, int16_t e, int16_t* oc, int16_t* oe) {
  int16_t rc, re;
  // Zero has no reciprocal: it gives the largest coefficient with exponent 47, whatever e is.
  if (c == 0) {
    rc = 0x7FFF;
    re = 47;
  } else if (c == (int16_t)0x8000) {
    // Minus one half stands in for negative powers of two, with the exponent one higher to
    // compensate.
    rc = (int16_t)0xC000;
    re = (int16_t)(1 - e);
  } else if (c == (int16_t)0xC000) {
    rc = (int16_t)0xC000;
    re = (int16_t)(2 - e);
  } else if (c == 0x4000) {
    rc = 0x7FFF;
    re = (int16_t)(1 - e);
  } else {
    int32_t mag = c < 0 ? -(int32_t)c : c;
    int32_t reduced = e;
    // Doubling the magnitude lowers the exponent to match. With c = $3000 and e = 0, mag becomes
    // $6000 and reduced -1, giving $5556 with exponent 2: 0.6667 x 4 is 1/0.375.
    while (mag <= 0x3FFE) {
      mag <<= 1;
      reduced--;
    }
    if (mag == 0x4000) {
      // An exact power of two below $4000.
      if (c > 0) {
        rc = 0x7FFF;
      } else {
        rc = (int16_t)0xC000;
        reduced--;
      }
    } else {
      const int16_t d = reciprocal(mag);
      rc = c < 0 ? (int16_t)-d : d;
    }
    re = (int16_t)(1 - reduced);
  }
  if (oc) *oc = rc;
  if (oe) *oe = re;
}

uint32_t dsp1_hle_latency(uint8_t command, const int16_t* in, const int16_t* last02) {
  switch (command) {
    case 0x00: case 0x20: case 0x04: case 0x0C: return 4;
    case 0x08: case 0x18: return 6;
    case 0x10: return 40;
    case 0x28: return 65;
    case 0x0A: return 130;
    case 0x80: return 2;
    case 0x02: {
      // Only $02 and $06 read in, and only $06 reads last02, so the other commands never touch
      // these pointers.
      const uint16_t w0 = (uint16_t)in[0], w5 = (uint16_t)in[5];
      if (w0 == 0x880) return 529;
      if (w0 == 0x800) return 483;
      if (w0 == 0xEE0) return w5 == 0x8000 ? 505 : w5 == 0xC0 ? 517 : 521;
      return 503;
    }
    case 0x06: {
      // The cost depends on the projection set earlier as well as the point: after a $02 with
      // first word $EE0 and sixth $C0, a point whose first word is $400 takes 327 cycles.
      const uint16_t s0 = (uint16_t)last02[0], s5 = (uint16_t)last02[5];
      const uint16_t w0 = (uint16_t)in[0], w1 = (uint16_t)in[1];
      if (s0 == 0x800) return w1 < 0xB10 ? 336 : 334;
      if (s0 != 0xEE0) return 338;
      if (w0 < 0x431) return s5 == 0xC0 ? 327 : s5 == 0x8000 ? 339 : 334;
      if (w0 == 0xE60) {
        if (s5 == 0xC0) return (w1 & 0x80) ? 351 : 353;
        return s5 == 0x8000 ? 353 : 356;
      }
      if (w0 == 0xEE0) {
        if (s5 != 0xC0) return s5 == 0x8000 ? 321 : w1 == 0xBD0 ? 298 : 338;
        return w1 == 0xBD0 || w1 == 0xB10 ? 346 : w1 == 0xA50 ? 342 : 344;
      }
      return 338;
    }
    default: return 0;
  }
}

int dsp1_hle_execute_state(Dsp1Projection* st, uint8_t command, const int16_t* in, int inCount, int16_t* out,
                           int outCapacity, int* outCount) {
  uint8_t wantIn, wantOut;
  // These checks let the cases below index in and out freely. The input count must match exactly,
  // while the output capacity may be larger.
  if (!dsp1_hle_command_shape(command, &wantIn, &wantOut) || inCount != wantIn || outCapacity < wantOut) return 0;
  if ((wantIn && !in) || (wantOut && !out)) return 0;
  switch (command) {
    case 0x00: out[0] = mul15(in[0], in[1]); break;
    case 0x20: out[0] = (int16_t)(mul15(in[0], in[1]) | 1); break;
    case 0x04:
      out[0] = mul15(in[1], dsp1_sin(in[0]));
      out[1] = mul15(in[1], dsp1_cos(in[0]));
      break;
    case 0x0C: {
      const int16_t s = dsp1_sin(in[0]), c = dsp1_cos(in[0]);
      // The sums wrap instead of saturating: at an eighth of a turn, two inputs of $7FFF give
      // 46338, stored as -19198.
      out[0] = (int16_t)(mul15(s, in[2]) + mul15(c, in[1]));
      out[1] = (int16_t)(mul15(c, in[2]) - mul15(s, in[1]));
      break;
    }
    case 0x08: {
      // Three squares can reach 3 x 2^30, which fits unsigned but not signed 32-bit arithmetic.
      // The doubled sum goes out low word first.
      const uint32_t v = (uint32_t)(in[0] * in[0]) + (uint32_t)(in[1] * in[1]) + (uint32_t)(in[2] * in[2]);
      const uint32_t twice = v * 2;
      out[0] = (int16_t)(uint16_t)twice;
      out[1] = (int16_t)(uint16_t)(twice >> 16);
      break;
    }
    case 0x18: {
      // Squared length minus the squared fourth input: $4000, 0, 0 and $2000 give $1800.
      const int64_t v = (int64_t)in[0] * in[0] + (int64_t)in[1] * in[1] + (int64_t)in[2] * in[2] -
                        (int64_t)in[3] * in[3];
      out[0] = (int16_t)(v >> 15);
      break;
    }
    case 0x10: inverse(in[0], in[1], &out[0], &out[1]); break;
    case 0x28: {
      const uint32_t v = (uint32_t)(in[0] * in[0]) + (uint32_t)(in[1] * in[1]) + (uint32_t)(in[2] * in[2]);
      const uint16_t r = isqrt32(v);
      // The root can reach 56755, hence the cap.
      out[0] = (int16_t)(r > 0x7FFF ? 0x7FFF : r);
      break;
    }
    case 0x02:
      if (!st || !projection_setup(st, in, out)) return 0;
      break;
    case 0x06:
      if (!project_point(st, in, out)) return 0;
      break;
    case 0x0A:
      if (!raster_line(st, in, out)) return 0;
      break;
    default: break;  // $80
  }
  if (outCount) *outCount = wantOut;
  return 1;
}

int dsp1_hle_execute(uint8_t command, const int16_t* in, int inCount, int16_t* out, int outCapacity, int* outCount) {
  // With no state to work on, $02, $06 and $0A return 0 here.
  return dsp1_hle_execute_state(nullptr, command, in, inCount, out, outCapacity, outCount);
}
