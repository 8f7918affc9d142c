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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  uint16_t column[kHdMaxWidth];  // per source column: kHdCol* flags | memo key base
  uint64_t cache_key;  // texel (x, y) of cache_idx, packed
  unsigned cache_idx;
  bool cache_ok;
  HdMemo* memo;
};

// What a source column of a plane line shows, taken once per line; the low
// bits hold the column's memo key base (window byte bits, times 256).
enum : uint16_t { kHdColNative = 0x8000, kHdColBlack = 0x4000, kHdColMemo = 0x2000, kHdColKeyBase = 0x1F00 };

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

// Texel coordinates of consecutive samples along one row. Every form computes
// exactly what the per-sample formula gives; they differ only in how.
//  - Fixed (kind 2): the integer axis floor(N / (256 a)) with N stepped by the
//    pixel step per sample, quotient and remainder carried, so no division runs
//    per sample.
//  - Small: the double transform with the short snap, both axes at once in SSE2.
//  - Big: the double transform with the full snap, one sample at a time.
enum HdCoordForm { kHdCoordFixed, kHdCoordSmall, kHdCoordBig };

// One integer axis: value floor(n / d) as quotient q and remainder r in [0, d).
struct HdAxisStep {
  int64_t q, r, dq, dr, d;
};

inline void hd_axis_start(HdAxisStep* s, int64_t n, int64_t step, int64_t d) {
  s->d = d;
  s->q = hd_floor_div(n, d);
  s->r = n - s->q * d;
  s->dq = hd_floor_div(step, d);
  s->dr = step - s->dq * d;
}

inline void hd_axis_next(HdAxisStep* s) {
  s->q += s->dq;
  s->r += s->dr;
  if (s->r >= s->d) {
    s->r -= s->d;
    s->q++;
  }
}

struct HdRowCoords {
  const double* T;
  const double* uq;  // k / a for the sub-columns
  // kind 2: the axes' state for sample `fixedNext`
  const int32_t* af;
  int64_t a, p;
  int64_t fixedNext;
  HdAxisStep ax, ay;
};

inline uint64_t hd_pack(int32_t tx, int32_t ty) { return (uint32_t)tx | ((uint64_t)(uint32_t)ty << 32); }

// Kind 2 at sample s = a e + q of row p: floor((s pstep + a origin + p lstep) / 256 a),
// the same integer as the per-column form t0 + floor((q pstep + a (base - 256 t0)
// + p lstep) / 256 a) with base = e pstep + origin and t0 = floor(base / 256).
inline void hd_fixed_seek(HdRowCoords* g, int64_t s) {
  const int32_t* af = g->af;
  const int64_t d = 256 * g->a;
  hd_axis_start(&g->ax, s * af[2] + g->a * af[0] + g->p * af[4], af[2], d);
  hd_axis_start(&g->ay, s * af[3] + g->a * af[1] + g->p * af[5], af[3], d);
  g->fixedNext = s;
}

// Kind 2: n samples of source column e from sub-column q, packed (tx, ty) into key[].
inline void hd_fixed_keys(HdRowCoords* g, int e, int q, int n, uint64_t* key) {
  const int64_t s = (int64_t)e * g->a + q;
  if (s != g->fixedNext) hd_fixed_seek(g, s);
  for (int k = 0; k < n; k++) {
    key[k] = hd_pack((int32_t)g->ax.q, (int32_t)g->ay.q);
    hd_axis_next(&g->ax);
    hd_axis_next(&g->ay);
  }
  g->fixedNext = s + n;
}

// Kinds 3 and 4: the packed texel of the sample at plane column u.
template <int Form>
inline uint64_t hd_key(const HdRowCoords* g, double u) {
  const double* T = g->T;
#if defined(__SSE2__)
  if constexpr (Form == kHdCoordSmall) {
    const __m128d origin = _mm_set_pd(T[1], T[0]), step = _mm_set_pd(T[3], T[2]);
    const __m128d one = _mm_set1_pd(1.0);
    // (u step + origin) / 256: the multiply by 2^-8 rounds exactly as the division does
    const __m128d v = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(u), step), origin), _mm_set1_pd(1.0 / 256.0));
    __m128d f = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
    f = _mm_sub_pd(f, _mm_and_pd(_mm_cmplt_pd(v, f), one));
    f = _mm_add_pd(f, _mm_and_pd(_mm_cmple_pd(_mm_sub_pd(one, _mm_sub_pd(v, f)), _mm_set1_pd(0x1p-29)), one));
    return (uint64_t)_mm_cvtsi128_si64(_mm_cvttpd_epi32(f));
  }
#endif
  const double X = (u * T[2] + T[0]) / 256.0, Y = (u * T[3] + T[1]) / 256.0;
  if constexpr (Form == kHdCoordSmall) return hd_pack(hd_snap_floor_small(X), hd_snap_floor_small(Y));
  return hd_pack(hd_snap_floor(X), hd_snap_floor(Y));
}

// n samples of source column e from sub-column q, packed (tx, ty) into key[];
// true when all n are one texel. Both axes are monotonic along a row (every
// step of the transform and of the short snap is), so equal first and last
// samples of a column mean the ones between are equal too and need no work.
template <int Form>
inline bool hd_column_keys(HdRowCoords* g, int e, int q, int n, uint64_t* key) {
  if constexpr (Form == kHdCoordFixed) {
    hd_fixed_keys(g, e, q, n, key);
    return false;
  } else {
    const double ed = e;
    const double* uq = g->uq + q;
    key[0] = hd_key<Form>(g, uq[0] + ed);
    if (n == 1) return true;
    key[n - 1] = hd_key<Form>(g, uq[n - 1] + ed);
    if (Form == kHdCoordSmall && key[0] == key[n - 1]) return true;
    for (int k = 1; k < n - 1; k++) key[k] = hd_key<Form>(g, uq[k] + ed);
    return false;
  }
}

// Colour of texel index idx in source column sc: from the line's memo where
// the column allows it, else composited (and overlaid) afresh.
inline uint32_t hd_column_color(HdLineCtx& c, int sc, uint8_t wb, uint32_t ov, bool memo, unsigned key_base,
                                unsigned idx) {
  if (!memo) {
    const uint32_t px = hd_plane_color(c, sc, wb, idx);
    return ov ? hd_overlay_blend(px, ov) : px;
  }
  const unsigned key = key_base | idx;
  uint64_t& bits = c.memo->valid[key >> 6];
  const uint64_t bit = 1ull << (key & 63);
  if (bits & bit) return c.memo->color[key];
  const uint32_t px = hd_plane_color(c, sc, wb, idx);
  c.memo->color[key] = px;
  bits |= bit;
  return px;
}

inline unsigned hd_cached_texel(HdLineCtx& c, uint64_t key) {
  if (!c.cache_ok || key != c.cache_key) {
    c.cache_idx = hd_texel(c, (int32_t)(uint32_t)key, (int32_t)(uint32_t)(key >> 32));
    c.cache_key = key;
    c.cache_ok = true;
  }
  return c.cache_idx;
}

// One row of plane samples, source column by source column: the column's
// window byte, overlay and memo use are taken once, and a sample whose texel
// is the one before it in the same column repeats that sample's colour.
// In the short form the texel at the first sample of every column is taken
// first, in one pass without branches (the transforms of neighbouring columns
// then overlap instead of each waiting on a comparison): as both axes are
// monotonic along a row, a column whose first texel is the next column's
// first texel is that one texel, and only the others take their other samples.
template <int Form>
void hd_plane_row_form(HdLineCtx& c, HdRowCoords* g, int x0, int w, uint32_t* out) {
  const SnesHdLine* l = c.l;
  const int a = c.a;
  uint64_t keys[256];  // scale 64 x sampling 4
  uint64_t starts[Form == kHdCoordSmall ? kHdMaxWidth + 1 : 1];
  const int sc0 = x0 / a;
  int sc = sc0, q = x0 % a;
  if constexpr (Form == kHdCoordSmall) {
    const int sc1 = (x0 + w - 1) / a + 1;
    for (int s = sc0; s <= sc1; s++) starts[s - sc0] = hd_key<Form>(g, g->uq[0] + (double)(s + l->firstColumn));
  }
  for (int j = 0; j < w; sc++, q = 0) {
    const int n = std::min(a - q, w - j);
    const int e = sc + l->firstColumn;
    const uint16_t cd = c.column[sc];
    if (cd & kHdColNative) {
      std::fill(out + j, out + j + n, l->native[sc]);
    } else if (cd & kHdColBlack) {
      std::fill(out + j, out + j + n, 0u);
    } else {
      const uint8_t wb = l->windowFlags[sc];
      const uint32_t ov = l->overlay[sc];
      const bool memo = (cd & kHdColMemo) != 0;
      const unsigned key_base = cd & kHdColKeyBase;
      bool one;
      if (Form == kHdCoordSmall && q == 0) {
        keys[0] = starts[sc - sc0];
        one = n == 1 || keys[0] == starts[sc - sc0 + 1];
        if (!one)
          for (int k = 1; k < n; k++) keys[k] = hd_key<Form>(g, g->uq[k] + (double)e);
      } else {
        one = hd_column_keys<Form>(g, e, q, n, keys);
      }
      if (one) {
        const unsigned idx = hd_cached_texel(c, keys[0]);
        std::fill(out + j, out + j + n, hd_column_color(c, sc, wb, ov, memo, key_base, idx));
      } else {
        uint64_t last = 0;
        uint32_t px = 0;
        for (int k = 0; k < n; k++) {
          if (k == 0 || keys[k] != last) {
            last = keys[k];
            px = hd_column_color(c, sc, wb, ov, memo, key_base, hd_cached_texel(c, last));
          }
          out[j + k] = px;
        }
      }
    }
    j += n;
  }
}

void hd_plane_row(HdLineCtx& c, int x0, int w, int p, const double* T, uint32_t* out) {
  const SnesHdLine* l = c.l;
  const int a = c.a;
  double uq[256];
  for (int k = 0; k < a; k++) uq[k] = (double)k / a;
  HdRowCoords g{};
  g.T = T;
  g.uq = uq;
  if (l->kind == kHdKindFixed) {
    g.af = l->affineFixed;
    g.a = a;
    g.p = p;
    g.fixedNext = INT64_MIN;
    hd_plane_row_form<kHdCoordFixed>(c, &g, x0, w, out);
    return;
  }
  // Texel coordinates are linear along the row: when both ends stay well inside
  // 2^20 every sample does, and the short snap gives the same result.
  const double u0 = (double)(x0 / a + l->firstColumn), u1 = (double)((x0 + w - 1) / a + l->firstColumn) + 1.0;
  bool small = true;
  for (double u : {u0, u1})
    small = small && std::fabs((u * T[2] + T[0]) / 256.0) < 524288.0 && std::fabs((u * T[3] + T[1]) / 256.0) < 524288.0;
  if (small)
    hd_plane_row_form<kHdCoordSmall>(c, &g, x0, w, out);
  else
    hd_plane_row_form<kHdCoordBig>(c, &g, x0, w, out);
}

void hd_line_setup(HdLineCtx& c, const SnesHdFrame* f, const SnesHdLine* l) {
  c.l = l;
  c.pic = l->kind != kHdKindNative ? f->pictures[l->pictureIndex]->bytes : nullptr;
  c.tm = l->tilemapIndex ? f->tilemaps[l->tilemapIndex - 1] : nullptr;
  c.cells = c.tm ? SnesHdTilemapCells(c.tm) : nullptr;
  for (unsigned v = 0; v < 32; v++) c.out8[v] = (uint8_t)((((v << 3) | (v >> 2)) * l->brightness) / 15);
  c.cache_ok = false;
  memset(c.memo->valid, 0, sizeof c.memo->valid);
  if (l->kind == kHdKindNative) return;
  for (uint32_t sc = 0; sc < f->width; sc++) {
    const int e = (int)sc + l->firstColumn;
    const uint8_t wb = l->windowFlags[sc];
    uint16_t cd = (uint16_t)(((unsigned)(wb & 3) | ((unsigned)(wb >> 2) & 0x1C)) << 8);
    if (l->nativeWins[sc])
      cd = kHdColNative;
    else if (e < l->visibleStart || e >= l->visibleEnd)
      cd = kHdColBlack;
    else if (l->overlay[sc] == 0 && !((wb & (kHdWinCmpMain | kHdWinCmpSub)) && (l->layerPixel[sc] & 0xFF)))
      cd |= kHdColMemo;
    c.column[sc] = cd;
  }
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

// Rounded mean per channel of S x S samples (S rows of n samples) into w
// pixels, alpha 0; the divisor is a constant of each form.
template <int S>
void hd_mean_scalar(const uint32_t* samples, size_t n, int j0, int w, uint32_t* out) {
  constexpr uint32_t count = S * S;
  for (int j = j0; j < w; j++) {
    uint32_t sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < S; i++)
      for (int k = 0; k < S; k++) {
        const uint32_t px = samples[i * n + (size_t)j * S + k];
        sr += (px >> 16) & 0xFF;
        sg += (px >> 8) & 0xFF;
        sb += px & 0xFF;
      }
    out[j] = (((sr + count / 2) / count) << 16) | (((sg + count / 2) / count) << 8) | ((sb + count / 2) / count);
  }
}

#if defined(__SSE2__)
// Sampling 2, two pixels at a time: channels widened to 16 bits, the two rows
// and then the two columns of each pixel summed, (sum + 2) >> 2.
int hd_mean2_sse2(const uint32_t* samples, size_t n, int w, uint32_t* out) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(2);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  int j = 0;
  for (; j + 2 <= w; j += 2) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * j));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n + 2 * j));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero));  // pixel j
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero));  // pixel j + 1
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(sum, round), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_and_si128(_mm_packus_epi16(mean, zero), rgb));
  }
  return j;
}
#endif

void hd_mean(const uint32_t* samples, size_t n, int s, int w, uint32_t* out) {
  switch (s) {
    case 2: {
      int j = 0;
#if defined(__SSE2__)
      j = hd_mean2_sse2(samples, n, w, out);
#endif
      hd_mean_scalar<2>(samples, n, j, w, out);
      return;
    }
    case 3:
      hd_mean_scalar<3>(samples, n, 0, w, out);
      return;
    default:
      hd_mean_scalar<4>(samples, n, 0, w, out);
      return;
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
    hd_mean(samples.data(), n, s, w, out);
  }
  return true;
}
