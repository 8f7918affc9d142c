// Mode 7 math (see mode7_math.h).
#include "render/mode7_math.h"

#include <cmath>

// Turns a scanline's registers into a start point and a step per column, then samples, blends or
// searches along that line. SorvexMode7Transform works in integers, and the row it fills holds
// doubles so that the other functions can take fractional columns and weights. SorvexMode7Blend
// reports the weight that SorvexMode7Interpolate applies for the same inputs, so their conditions
// must stay alike.
int32_t SorvexMode7Clip(int32_t n) { return (n & 0x2000) ? (n | ~0x3FF) : (n & 0x3FF); }

SorvexMode7Row* SorvexMode7Transform(SorvexMode7Row* out, const uint16_t regs[8], uint8_t m7sel, int line) {
  const int32_t a = static_cast<int16_t>(regs[0]), b = static_cast<int16_t>(regs[1]);
  const int32_t c = static_cast<int16_t>(regs[2]), d = static_cast<int16_t>(regs[3]);
  const int32_t x = SorvexMode7Signed13(regs[4]), y = SorvexMode7Signed13(regs[5]);
  const int32_t h = SorvexMode7Signed13(regs[6]), v = SorvexMode7Signed13(regs[7]);
  const int32_t dh = SorvexMode7Clip(h - x), dv = SorvexMode7Clip(v - y);
  const int32_t yy = (m7sel & 2) ? 255 - line : line;
  // Each product drops its low 6 bits on its own: two products of 100 give 64 + 64 = 128, while
  // masking their sum would give 192.
  int32_t u0 = ((a * dh) & ~63) + ((b * yy) & ~63) + ((b * dv) & ~63) + x * 256;
  int32_t v0 = ((c * dh) & ~63) + ((d * yy) & ~63) + ((d * dv) & ~63) + y * 256;
  int32_t su = a, sv = c;
  // A horizontal flip starts at column 255 and steps backwards.
  if (m7sel & 1) {
    u0 += 255 * a;
    v0 += 255 * c;
    su = -su;
    sv = -sv;
  }
  out->u0 = u0;
  out->v0 = v0;
  out->step_u = su;
  out->step_v = sv;
  out->flags = m7sel;
  return out;
}

static int32_t m7_wrap(double c) {
  // Values too large for the cast are first reduced by whole planes, which leaves the wrapped
  // result unchanged.
  if (c < -2147483648.0 || c > 2147483647.0) c = std::fmod(c, 1024.0);
  return static_cast<int32_t>(c) & 1023;
}

uint8_t SorvexMode7Sample(const SorvexMode7Row* row, const uint8_t* vram, double x) {
  const double fu = std::floor((row->step_u * x + row->u0) / 256.0);
  const double fv = std::floor((row->step_v * x + row->v0) / 256.0);
  if (!std::isfinite(fu) || !std::isfinite(fv)) return 0;
  int32_t u, v;
  if (fu >= 0 && fu < 1024 && fv >= 0 && fv < 1024) {
    u = static_cast<int32_t>(fu);
    v = static_cast<int32_t>(fv);
  } else if (row->flags & 0x80) {
    if (!(row->flags & 0x40)) return 0;
    return SorvexMode7TilePixel(vram, 0, m7_wrap(fu), m7_wrap(fv));
  } else {
    u = m7_wrap(fu);
    v = m7_wrap(fv);
  }
  // The 128 by 128 tilemap lies in the even bytes: u = 20, v = 9 reads entry 130, byte 260.
  const uint8_t tile = vram[2 * (((v >> 3) & 127) * 128 + ((u >> 3) & 127))];
  return SorvexMode7TilePixel(vram, tile, u, v);
}

double SorvexMode7Blend(const SorvexMode7Row* prev, const SorvexMode7Row* cur, double alpha) {
  if (!std::isfinite(alpha) || alpha >= 1 || prev->flags != cur->flags) return 1;
  if (alpha <= 0) return 0;
  return alpha;
}

SorvexMode7Row* SorvexMode7Interpolate(SorvexMode7Row* out, const SorvexMode7Row* p, const SorvexMode7Row* c,
                                       double alpha) {
  if (!std::isfinite(alpha) || alpha >= 1 || p->flags != c->flags) {
    *out = *c;
    return out;
  }
  if (alpha <= 0) {
    *out = *p;
    return out;
  }
  double du = c->u0 - p->u0, dv = c->v0 - p->v0;
  // A repeating plane is 262144 units wide, so the move takes the shorter way round: from pixel
  // 1020 to 4 is +8, not -1016.
  if (!(c->flags & 0x80)) {
    du = std::remainder(du, 262144.0);
    dv = std::remainder(dv, 262144.0);
  }
  // Built in a local row so that out may be the same row as p or c.
  SorvexMode7Row r;
  r.step_u = p->step_u + alpha * (c->step_u - p->step_u);
  r.step_v = p->step_v + alpha * (c->step_v - p->step_v);
  r.u0 = p->u0 + alpha * du;
  r.v0 = p->v0 + alpha * dv;
  r.flags = c->flags;
  *out = r;
  return out;
}

bool SorvexMode7Project(const SorvexMode7Row* row, double px, double py, double* column, double* distance) {
  const double e = row->step_u * row->step_u + row->step_v * row->step_v;
  if (!std::isfinite(e) || e < 1e-12 || !std::isfinite(px) || !std::isfinite(py)) return false;
  const double a = px * 256 - row->u0, b = py * 256 - row->v0;
  // Projects the point onto the line; the column may be fractional or off screen. With step (256,
  // 0) from the origin, point (10, 3) gives column 10 and distance 3.
  const double col = (row->step_u * a + row->step_v * b) / e;
  const double dist = std::fabs(a * row->step_v - b * row->step_u) / std::sqrt(e) / 256;
  if (!std::isfinite(col)) return false;
  if (column) *column = col;
  if (distance) *distance = dist;
  return std::isfinite(dist);
}
