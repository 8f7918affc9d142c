// CPU rendering of a rectangle of a sealed HD frame at an integer scale with
// the frame's supersampling: native-only lines are enlarged by repetition,
// plane lines are resampled from their picture at the output resolution and
// composited again (priority against the competing layer, windows, colour
// math, brightness, overlay). The frame is only read, so several threads may
// render one sealed frame at once; each call keeps its own memo and texel cache.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "snes/hd_frame.h"

namespace {

// Colours of one source line per (window byte & 0x73, texel index), with validity bits.
struct HdMemo {
  uint64_t valid[8192 / 64];
  uint32_t color[8192];
};

struct HdLineCtx {
  const SnesHdLine* l;
  const uint8_t* pic;
  const SnesHdTilemap* tm;
  const uint8_t* cells;
  int a;  // scale x sampling of the samples
  uint8_t out8[32];  // 5-bit channel -> 8-bit after brightness
  int32_t cache_tx, cache_ty;
  unsigned cache_idx;
  bool cache_ok;
  HdMemo* memo;
};

inline uint16_t hd_direct_color(unsigned idx) {
  return (uint16_t)(((idx & 7) << 2) | (((idx >> 3) & 7) << 7) | (((idx >> 6) & 3) << 13));
}

// Colour of a layer record: direct colour for sprite ids 4 and 6, the index as
// a colour for the plane in direct-colour mode, else the palette.
inline uint16_t hd_record_color(const SnesHdLine* l, uint16_t rec, int col) {
  const int id = (rec >> 8) & 0xF;
  if (id == 4 || id == 6) return l->directColor[col] & 0x7FFF;
  if (id == 0 && (l->modeFlags & 1)) return hd_direct_color(rec & 0xFF);
  return l->palette[rec & 0xFF] & 0x7FFF;
}

inline uint32_t hd_expand(const HdLineCtx& c, unsigned r, unsigned g, unsigned b) {
  return ((uint32_t)c.out8[r] << 16) | ((uint32_t)c.out8[g] << 8) | c.out8[b];
}

uint32_t hd_plane_color(const HdLineCtx& c, int col, uint8_t wb, unsigned idx) {
  const SnesHdLine* l = c.l;
  const uint16_t m = idx ? (uint16_t)(0x5000 | idx) : (uint16_t)0x0500;
  const uint16_t o = (uint16_t)((idx & 0x7F) | ((idx & 0x80) ? 0x9100 : 0x1100));
  uint16_t sub = (wb & kHdWinSub) ? m : 0x0500, main = (wb & kHdWinMain) ? m : 0x0500;
  if ((l->modeFlags & 2) && (idx & 0x7F)) {
    if ((wb & kHdWinExtSub) && o > sub) sub = o;
    if ((wb & kHdWinExtMain) && o > main) main = o;
  }
  const uint16_t lp = l->layerPixel[col];
  if ((wb & kHdWinCmpMain) && lp > main) main = lp;
  if ((wb & kHdWinCmpSub) && lp > sub) sub = lp;

  const int id = (main >> 8) & 0xF;
  const bool inwin = (wb & kHdWinColor) != 0;
  const int cm = (l->colorWindowSelect >> 6) & 3, pm = (l->colorWindowSelect >> 4) & 3;
  const bool clip = cm == 3 || (cm == 1 && !inwin) || (cm == 2 && inwin);
  uint16_t c1;
  bool math = false;
  if (id <= 5) {
    c1 = hd_record_color(l, main, col);
    const bool allowed = pm == 0 || (pm == 1 && inwin) || (pm == 2 && !inwin);
    math = ((l->colorMath >> id) & 1) && allowed;
  } else if (id == 6) {
    c1 = l->directColor[col] & 0x7FFF;
  } else {
    c1 = l->palette[main & 0xFF] & 0x7FFF;
  }
  if (!math) return clip ? 0 : hd_expand(c, c1 & 31, (c1 >> 5) & 31, (c1 >> 10) & 31);

  bool half = (l->colorMath & 0x40) != 0;
  uint16_t c2 = l->fixedColor & 0x7FFF;
  if (l->colorWindowSelect & 2) {
    if (sub & 0xFF)
      c2 = hd_record_color(l, sub, col);
    else
      half = false;  // the fixed colour only stands in for a transparent sub screen
  }
  if (clip) {
    c1 = 0;
    half = false;
  }
  const bool subtract = (l->colorMath & 0x80) != 0;
  unsigned ch[3];
  for (int i = 0; i < 3; i++) {
    const int x = (c1 >> (5 * i)) & 31, y = (c2 >> (5 * i)) & 31;
    int v = subtract ? (x > y ? x - y : 0) : x + y;
    if (half) v >>= 1;
    ch[i] = (unsigned)(v > 31 ? 31 : v);
  }
  return hd_expand(c, ch[0], ch[1], ch[2]);
}

// Plane texel index at (tx, ty): outside the 1024 x 1024 plane either tile 0,
// transparent, or wrapped; the tile from the line's tile map or the picture's own.
inline unsigned hd_texel(const HdLineCtx& c, int32_t tx, int32_t ty) {
  const SnesHdLine* l = c.l;
  const bool inside = ((uint32_t)tx | (uint32_t)ty) < 1024u;
  unsigned tile;
  if (!inside && (l->planeFlags & 0x80)) {
    if (!(l->planeFlags & 0x40)) return 0;
    tile = 0;
  } else if (c.tm) {
    const int64_t r = ((int64_t)ty + l->tilemapScrollY) >> 3, q = ((int64_t)tx + l->tilemapScrollX) >> 3;
    tile = c.cells[(size_t)(r & (c.tm->height - 1)) * c.tm->width + (size_t)(q & (c.tm->width - 1))];
  } else {
    tile = c.pic[2 * ((((uint32_t)ty & 1023) >> 3) * 128 + (((uint32_t)tx & 1023) >> 3))];
  }
  return c.pic[2 * (tile * 64 + ((uint32_t)ty & 7) * 8 + ((uint32_t)tx & 7)) + 1];
}

// Floor of a texel coordinate, snapped to the nearest integer when within
// rounding noise of it so that exact grid positions do not fall a texel short.
// Done in integers: the C library's floor and nearbyint are calls on baseline x86-64.
inline int32_t hd_snap_floor(double v) {
  if (!(v > -1073741824.0)) v = -1073741824.0;  // also catches NaN
  if (v > 1073741824.0) v = 1073741824.0;
  int64_t f = (int64_t)v;
  if ((double)f > v) f--;
  const double frac = v - (double)f;
  const double mag = v < 0 ? -v : v;
  if (1.0 - frac <= (mag > 1048576.0 ? mag : 1048576.0) * 0x1p-49) f++;
  return (int32_t)f;
}

// The same for |v| up to 2^20, where the snapping tolerance is the constant 2^-29.
// Branch-free: the sign of v and the snap vary from sample to sample.
inline int32_t hd_snap_floor_small(double v) {
  int32_t f = (int32_t)v;
  f -= (int32_t)((double)f > v);
  f += (int32_t)(1.0 - (v - (double)f) <= 0x1p-29);
  return f;
}

inline int64_t hd_floor_div(int64_t n, int64_t d) {
  int64_t q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) q--;
  return q;
}

// Kind 2: one axis in integers, sub-column q and sub-row p of a samples per pixel.
inline int32_t hd_fixed_axis(int64_t e, int64_t origin, int64_t pstep, int64_t lstep, int q, int p, int a) {
  const int64_t base = e * pstep + origin;
  const int64_t t0 = hd_floor_div(base, 256);
  return (int32_t)(t0 + hd_floor_div(q * pstep + a * (base - 256 * t0) + p * lstep, 256 * (int64_t)a));
}

inline uint32_t hd_overlay_blend(uint32_t px, uint32_t ov) {
  const uint32_t A = ov >> 24;
  if (!A) return px;
  uint32_t r = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    const uint32_t v = (((px >> sh) & 0xFF) * (255 - A) + ((ov >> sh) & 0xFF) * 255 + 127) / 255;
    r |= (v > 255 ? 255 : v) << sh;
  }
  return r;
}

// One row of plane samples, source column by source column: the
// column's window byte, overlay and memo use are taken once, the texel cache
// lives in registers.
void hd_plane_row(HdLineCtx& c, int x0, int w, int p, const double* T, uint32_t* out) {
  const SnesHdLine* l = c.l;
  const int a = c.a;
  double uq[256];  // scale 64 x sampling 4
  for (int k = 0; k < a; k++) uq[k] = (double)k / a;
  const bool fixed = l->kind == kHdKindFixed;
  // Texel coordinates are linear along the row: when both ends stay well inside
  // 2^20 every sample does, and the short snap gives the same result.
  bool small = false;
  if (!fixed) {
    const double u0 = (double)(x0 / a + l->firstColumn), u1 = (double)((x0 + w - 1) / a + l->firstColumn) + 1.0;
    small = true;
    for (double u : {u0, u1})
      small = small && std::fabs((u * T[2] + T[0]) / 256.0) < 524288.0 && std::fabs((u * T[3] + T[1]) / 256.0) < 524288.0;
  }
  int32_t ctx = c.cache_tx, cty = c.cache_ty;
  unsigned cidx = c.cache_idx;
  bool cok = c.cache_ok;
  int sc = x0 / a, q = x0 % a;
  for (int j = 0; j < w; sc++, q = 0) {
    const int n = std::min(a - q, w - j);
    const int e = sc + l->firstColumn;
    if (l->nativeWins[sc]) {
      std::fill(out + j, out + j + n, l->native[sc]);
    } else if (e < l->visibleStart || e >= l->visibleEnd) {
      std::fill(out + j, out + j + n, 0u);
    } else {
      const uint8_t wb = l->windowFlags[sc];
      const uint32_t ov = l->overlay[sc];
      const bool memo = ov == 0 && !((wb & (kHdWinCmpMain | kHdWinCmpSub)) && (l->layerPixel[sc] & 0xFF));
      const unsigned key_base = ((unsigned)(wb & 3) | ((unsigned)(wb >> 2) & 0x1C)) << 8;
      const double ed = e;
      for (int k = 0; k < n; k++) {
        int32_t tx, ty;
        if (fixed) {
          const int32_t* af = l->affineFixed;
          tx = hd_fixed_axis(e, af[0], af[2], af[4], q + k, p, a);
          ty = hd_fixed_axis(e, af[1], af[3], af[5], q + k, p, a);
        } else {
          const double u = uq[q + k] + ed;
          const double X = (u * T[2] + T[0]) / 256.0, Y = (u * T[3] + T[1]) / 256.0;
          tx = small ? hd_snap_floor_small(X) : hd_snap_floor(X);
          ty = small ? hd_snap_floor_small(Y) : hd_snap_floor(Y);
        }
        if (!cok || tx != ctx || ty != cty) {
          cidx = hd_texel(c, tx, ty);
          ctx = tx;
          cty = ty;
          cok = true;
        }
        uint32_t px;
        if (memo) {
          const unsigned key = key_base | cidx;
          uint64_t& bits = c.memo->valid[key >> 6];
          const uint64_t bit = 1ull << (key & 63);
          if (bits & bit) {
            px = c.memo->color[key];
          } else {
            px = hd_plane_color(c, sc, wb, cidx);
            c.memo->color[key] = px;
            bits |= bit;
          }
        } else {
          px = hd_overlay_blend(hd_plane_color(c, sc, wb, cidx), ov);
        }
        out[j + k] = px;
      }
    }
    j += n;
  }
  c.cache_tx = ctx;
  c.cache_ty = cty;
  c.cache_idx = cidx;
  c.cache_ok = cok;
}

void hd_line_setup(HdLineCtx& c, const SnesHdFrame* f, const SnesHdLine* l) {
  c.l = l;
  c.pic = l->kind != kHdKindNative ? f->pictures[l->pictureIndex]->bytes : nullptr;
  c.tm = l->tilemapIndex ? f->tilemaps[l->tilemapIndex - 1] : nullptr;
  c.cells = c.tm ? SnesHdTilemapCells(c.tm) : nullptr;
  for (unsigned v = 0; v < 32; v++) c.out8[v] = (uint8_t)((((v << 3) | (v >> 2)) * l->brightness) / 15);
  c.cache_ok = false;
  memset(c.memo->valid, 0, sizeof c.memo->valid);
}

void hd_replicate(const uint32_t* src, int scale, int x0, int w, uint32_t* out) {
  int sc = x0 / scale, q = x0 % scale;
  for (int j = 0; j < w; j++) {
    out[j] = src[sc];
    if (++q == scale) {
      q = 0;
      sc++;
    }
  }
}

}  // namespace

bool SnesHdFrameRenderRegion(const SnesHdFrame* f, int scale, int x0, int y0, int w, int h, uint32_t* pixels,
                             size_t stride) {
  if (!f || !f->sealed || f->failed || !pixels || scale < 1 || scale > 64 || w <= 0 || h <= 0 || x0 < 0 || y0 < 0)
    return false;
  if ((int64_t)x0 + w > (int64_t)f->width * scale || (int64_t)y0 + h > (int64_t)f->lineCount * scale) return false;
  size_t total;
  if (stride < 4u * (size_t)w || __builtin_mul_overflow((size_t)h, stride, &total)) return false;

  HdMemo memo;
  HdLineCtx c{};
  c.memo = &memo;
  int last = -1;
  double T[4][4] = {};
  std::vector<uint32_t> samples;  // supersampled rows of the current output row
  for (int r = 0; r < h; r++) {
    const int row = y0 + r, L = row / scale, sub = row % scale;
    const SnesHdLine* l = &f->lines[L];
    uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + (size_t)r * stride);
    if (L != last) {
      hd_line_setup(c, f, l);
      last = L;
    }
    const int s = l->kind == kHdKindNative ? 1 : (int)f->sampling;
    c.a = scale * s;
    if (c.a == 1 || l->kind == kHdKindNative) {
      hd_replicate(l->native, scale, x0, w, out);
      continue;
    }
    if (l->kind != kHdKindFixed)
      for (int i = 0; i < s; i++) SnesHdFrameTransform(f, L, (double)(sub * s + i) / (scale * s), T[i]);
    if (s == 1) {
      hd_plane_row(c, x0, w, sub, T[0], out);
      continue;
    }
    // s rows of s samples per pixel at scale x s, then the rounded mean per channel.
    const size_t n = (size_t)w * s;
    if (samples.size() < n * s) samples.resize(n * s);
    for (int i = 0; i < s; i++) hd_plane_row(c, s * x0, (int)n, sub * s + i, T[i], samples.data() + i * n);
    const uint32_t count = (uint32_t)(s * s);
    for (int j = 0; j < w; j++) {
      uint32_t sr = 0, sg = 0, sb = 0;
      for (int i = 0; i < s; i++)
        for (int k = 0; k < s; k++) {
          const uint32_t px = samples[i * n + (size_t)j * s + k];
          sr += (px >> 16) & 0xFF;
          sg += (px >> 8) & 0xFF;
          sb += px & 0xFF;
        }
      out[j] = (((sr + count / 2) / count) << 16) | (((sg + count / 2) / count) << 8) | ((sb + count / 2) / count);
    }
  }
  return true;
}
