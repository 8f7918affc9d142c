// Per-triangle work of the mesh rasterizer: set-up once per triangle, then
// rows of samples clipped to the triangle's edges, each sample shaded with
// perspective-correct attributes stepped along the row.
#include "framework/host_mesh_raster.h"

#include <cmath>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Four colour channels in texel byte order (blue, green, red, alpha): the
// per-sample colour work is one vector operation per step where SSE2 is
// there. Clamping sends NaN to 0.
#if defined(__SSE2__)
struct Quad {
  __m128 v;
};
inline Quad quad_set(float b, float g, float r, float a) { return {_mm_setr_ps(b, g, r, a)}; }
inline Quad quad_load(const float* p) { return {_mm_loadu_ps(p)}; }
inline Quad quad_splat(float s) { return {_mm_set1_ps(s)}; }
inline Quad operator+(Quad a, Quad b) { return {_mm_add_ps(a.v, b.v)}; }
inline Quad operator-(Quad a, Quad b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Quad operator*(Quad a, Quad b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Quad quad_clamp01(Quad a) { return {_mm_min_ps(_mm_max_ps(a.v, _mm_setzero_ps()), _mm_set1_ps(1.0f))}; }
inline float quad_alpha(Quad a) { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 3, 3))); }
// Channels of a texel as 0..1.
inline Quad quad_from_texel(uint32_t t) {
  const __m128i z = _mm_setzero_si128();
  const __m128i w = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)t), z), z);
  return {_mm_mul_ps(_mm_cvtepi32_ps(w), _mm_set1_ps(1.0f / 255))};
}
// Clamped channels rounded as value x 255 + 0.5, back into a texel.
inline uint32_t quad_to_texel(Quad a) {
  const __m128 s = _mm_add_ps(_mm_mul_ps(quad_clamp01(a).v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  const __m128i i = _mm_cvttps_epi32(s);
  const __m128i w = _mm_packs_epi32(i, i);
  return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(w, w));
}
#else
struct Quad {
  float v[4];
};
inline Quad quad_set(float b, float g, float r, float a) { return {{b, g, r, a}}; }
inline Quad quad_load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline Quad quad_splat(float s) { return {{s, s, s, s}}; }
inline Quad operator+(Quad a, Quad b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline Quad operator-(Quad a, Quad b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline Quad operator*(Quad a, Quad b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
inline Quad quad_clamp01(Quad a) {
  for (float& c : a.v) c = c > 0 ? (c < 1 ? c : 1) : 0;
  return a;
}
inline float quad_alpha(Quad a) { return a.v[3]; }
inline Quad quad_from_texel(uint32_t t) {
  Quad q;
  for (int k = 0; k < 4; k++) q.v[k] = (float)((t >> (8 * k)) & 255) * (1.0f / 255);
  return q;
}
inline uint32_t quad_to_texel(Quad a) {
  a = quad_clamp01(a);
  uint32_t t = 0;
  for (int k = 0; k < 4; k++) t |= (uint32_t)(a.v[k] * 255.0f + 0.5f) << (8 * k);
  return t;
}
#endif

HostMeshRasterAxis axis_make(int size, uint8_t mode, uint8_t mask) {
  HostMeshRasterAxis a;
  a.size = size, a.mode = mode;
  a.period = mask ? 1 << mask : size;
  a.pow2 = (a.period & (a.period - 1)) == 0;
  a.masked = mode == 0 && a.pow2 && a.period <= size;
  return a;
}

// Clamp, wrap (modulo the period, never negative) or mirror (modulo twice
// the period, reflected in the upper half), then limited to the size.
inline int axis_address(const HostMeshRasterAxis& a, int c) {
  if (a.masked) return c & (a.period - 1);
  if (a.mode == 2) {
    c = c < 0 ? 0 : c > a.size - 1 ? a.size - 1 : c;
  } else if (a.mode == 0) {
    if (a.pow2) {
      c &= a.period - 1;
    } else {
      c %= a.period;
      if (c < 0) c += a.period;
    }
  } else {
    const int twice = 2 * a.period;
    int m;
    if (a.pow2) {
      m = c & (twice - 1);
    } else {
      m = c % twice;
      if (m < 0) m += twice;
    }
    c = m >= a.period ? twice - 1 - m : m;
  }
  return c > a.size - 1 ? a.size - 1 : c < 0 ? 0 : c;
}

// floor() of both texel coordinates; values beyond any texture (and NaN)
// saturate at -1e9 or 1e9 first, so the integers never overflow.
#if defined(__SSE2__)
inline void texel_floor2(float s, float u, int* fs, int* fu) {
  const __m128 v = _mm_min_ps(_mm_max_ps(_mm_setr_ps(s, u, 0, 0), _mm_set1_ps(-1e9f)), _mm_set1_ps(1e9f));
  const __m128i i = _mm_cvttps_epi32(v);
  // Truncation rounded up for negative fractions: subtract one there.
  const __m128i below = _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i)));
  const __m128i f = _mm_add_epi32(i, below);
  *fs = _mm_cvtsi128_si32(f);
  *fu = _mm_cvtsi128_si32(_mm_shuffle_epi32(f, _MM_SHUFFLE(1, 1, 1, 1)));
}
#else
inline int texel_floor(float v) {
  if (!(v > -1e9f)) return -1000000000;
  if (!(v < 1e9f)) return 1000000000;
  const int i = (int)v;
  return i - (v < (float)i);
}
inline void texel_floor2(float s, float u, int* fs, int* fu) { *fs = texel_floor(s), *fu = texel_floor(u); }
#endif

inline Quad sample_nearest(const HostMeshRasterTri& t, float s, float u) {
  int fs, fu;
  texel_floor2(s, u, &fs, &fu);
  const int x = axis_address(t.s, fs), y = axis_address(t.t, fu);
  return quad_from_texel(t.texels[y * t.texture_width + x]);
}

inline Quad sample_bilinear(const HostMeshRasterTri& t, float s, float u) {
  const float fs = s - 0.5f, fu = u - 0.5f;
  int bx, by;
  texel_floor2(fs, fu, &bx, &by);
  const Quad wx = quad_splat(fs - (float)bx), wy = quad_splat(fu - (float)by);
  // Each axis addressed once for both of its neighbours.
  const int xa = axis_address(t.s, bx), xb = axis_address(t.s, bx + 1);
  const uint32_t* ra = t.texels + axis_address(t.t, by) * t.texture_width;
  const uint32_t* rb = t.texels + axis_address(t.t, by + 1) * t.texture_width;
  const Quad c00 = quad_from_texel(ra[xa]), c01 = quad_from_texel(ra[xb]);
  const Quad c10 = quad_from_texel(rb[xa]), c11 = quad_from_texel(rb[xb]);
  const Quad top = c00 + (c01 - c00) * wx, bottom = c10 + (c11 - c10) * wx;
  return top + (bottom - top) * wy;
}

// Shades and writes one sample inside the triangle, `at` indexing the
// sample buffers; `inv_z`, `s`, `u` and `vc` are the attributes there.
template <int kTexture, bool kVertexColour>
inline void shade_sample(const HostMeshRasterTri& t, const HostMeshSamples& sb, size_t at, float inv_z, float s,
                         float u, Quad vc, Quad mul, Quad add) {
  const uint32_t f = t.flags;
  if (!(inv_z > 0)) return;
  const float depth = 1.0f / inv_z;
  if (!(f & HOST_MESH_NO_DEPTH_TEST) && !(depth <= sb.depth[at])) return;
  Quad c = quad_splat(1.0f);
  if (kTexture == 1) c = sample_nearest(t, s * depth, u * depth);
  if (kTexture == 2) c = sample_bilinear(t, s * depth, u * depth);
  if (kVertexColour) c = c * (vc * quad_splat(depth));
  c = quad_clamp01(c * mul + add);
  const float alpha = quad_alpha(c);
  const bool keep = (f & HOST_MESH_ALPHA_TEST) ? alpha >= 0.5f : (alpha > 0 || t.blend);
  if (!keep) return;
  uint32_t& out = sb.colour[at];
  if (t.blend && (out >> 24)) {
    const Quad stored = quad_from_texel(out), a = quad_splat(alpha);
    const Quad mixed = (f & HOST_MESH_ADDITIVE) ? stored + c * a : stored + (c - stored) * a;
    out = 0xFF000000u | (quad_to_texel(mixed) & 0xFFFFFFu);
  } else if (t.blend) {
    const uint32_t v = quad_to_texel(c);
    if (v >> 24) out = v;
  } else {
    out = 0xFF000000u | (quad_to_texel(c) & 0xFFFFFFu);
  }
  if (!(f & HOST_MESH_NO_DEPTH_WRITE)) sb.depth[at] = depth;
}

// Narrows [from, to) to the columns where an edge stepping by d from e can
// be non-negative, a column wide on the safe side: the per-sample test
// still decides.
void edge_span(float e, float d, int width, int* from, int* to) {
  if (d > 0) {
    const int k = host_mesh_clamp_int(-e / d - 1, 0, width);
    if (k > *from) *from = k;
  } else if (d < 0) {
    const int k = host_mesh_clamp_int(e / -d + 2, 0, width);
    if (k < *to) *to = k;
  } else if (e < 0) {
    *to = 0;
  }
}

template <int kTexture, bool kVertexColour>
void raster_rows(const HostMeshRasterTri& t, const HostMeshSamples& sb, int row0, int row1) {
  const int y0 = row0 > t.y0 ? row0 : t.y0, y1 = row1 < t.y1 ? row1 : t.y1;
  const int width = t.x1 - t.x0;
  const Quad mul = quad_load(t.mul), add = quad_load(t.add);
  const Quad vc_step = quad_load(t.gx + HOST_MESH_ATTR_B);
  // Steps kept in locals: the sample stores could otherwise alias them.
  const float de0 = -t.dy[0], de1 = -t.dy[1], de2 = -t.dy[2];
  const float dz = t.gx[HOST_MESH_ATTR_INV_Z], ds = t.gx[HOST_MESH_ATTR_S], du = t.gx[HOST_MESH_ATTR_T];
  for (int y = y0; y < y1; y++) {
    const float py = y + 0.5f, px0 = t.x0 + 0.5f;
    float e[3];
    int from = 0, to = width;
    for (int i = 0; i < 3; i++) {
      e[i] = t.dx[i] * (py - t.ay[i]) - t.dy[i] * (px0 - t.ax[i]);
      edge_span(e[i], -t.dy[i], width, &from, &to);
    }
    if (from >= to) continue;
    float e0 = e[0] + de0 * from, e1 = e[1] + de1 * from, e2 = e[2] + de2 * from;
    const float rx = px0 + from - t.ox, ry = py - t.oy;
    float a[HOST_MESH_ATTRS];
    for (int k = 0; k < HOST_MESH_ATTRS; k++) a[k] = t.base[k] + t.gx[k] * rx + t.gy[k] * ry;
    float inv_z = a[HOST_MESH_ATTR_INV_Z], s = a[HOST_MESH_ATTR_S], u = a[HOST_MESH_ATTR_T];
    Quad vc = quad_load(a + HOST_MESH_ATTR_B);
    const size_t row = (size_t)y * sb.width + t.x0;
    for (int x = from; x < to; x++) {
      if (e0 >= 0 && e1 >= 0 && e2 >= 0) shade_sample<kTexture, kVertexColour>(t, sb, row + x, inv_z, s, u, vc, mul, add);
      e0 += de0, e1 += de1, e2 += de2;
      inv_z += dz, s += ds, u += du;
      if (kVertexColour) vc = vc + vc_step;
    }
  }
}

}  // namespace

bool host_mesh_raster_setup(HostMeshRasterTri* t, const HostMeshDrawParams& p, const HostMeshMaterial& mat,
                            const HostMeshTexture* tex, float alpha_scale, int grid_width, int grid_height,
                            HostMeshRasterVertex v0, HostMeshRasterVertex v1, HostMeshRasterVertex v2) {
  float area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0 || !std::isfinite(area)) return false;
  const int facing = (area < 0) != (p.front != 0);
  if ((mat.flags & HOST_MESH_CULL_0) && facing == 0) return false;
  if ((mat.flags & HOST_MESH_CULL_1) && facing == 1) return false;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  t->x0 = host_mesh_clamp_int(floorf(fminf(v0.x, fminf(v1.x, v2.x))), 0, grid_width);
  t->x1 = host_mesh_clamp_int(ceilf(fmaxf(v0.x, fmaxf(v1.x, v2.x))), 0, grid_width);
  t->y0 = host_mesh_clamp_int(floorf(fminf(v0.y, fminf(v1.y, v2.y))), 0, grid_height);
  t->y1 = host_mesh_clamp_int(ceilf(fmaxf(v0.y, fmaxf(v1.y, v2.y))), 0, grid_height);
  if (t->x0 >= t->x1 || t->y0 >= t->y1) return false;
  const uint32_t f = t->flags = mat.flags;
  t->blend = f & (HOST_MESH_BLEND | HOST_MESH_ADDITIVE);
  t->texture = !((f & HOST_MESH_TEXTURED) && tex) ? 0 : (f & HOST_MESH_BILINEAR) ? 2 : 1;
  t->texels = tex ? tex->texels : nullptr;
  t->texture_width = tex ? tex->width : 0;
  if (tex) {
    t->s = axis_make(tex->width, tex->s_mode, tex->s_mask);
    t->t = axis_make(tex->height, tex->t_mode, tex->t_mask);
  }
  // c' = (B + (A - B) c) or c * A * B per channel, then times the scale: one
  // multiply-add per channel and sample. Index k is red, green, blue, alpha;
  // the quads hold them in texel byte order.
  static constexpr int kLane[4] = {2, 1, 0, 3};
  for (int k = 0; k < 4; k++) {
    const float ca = mat.colour_a[k] / 255.0f, cb = mat.colour_b[k] / 255.0f;
    const float scale = p.colour_scale[k] * (k == 3 ? alpha_scale : 1.0f);
    float m = 1, a = 0;
    if (k < 3 && (f & HOST_MESH_LERP_AB)) {
      m = ca - cb, a = cb;
    } else if (k < 3) {
      if (f & HOST_MESH_COLOUR_A) m *= ca;
      if (f & HOST_MESH_COLOUR_B) m *= cb;
    } else {
      if (f & HOST_MESH_ALPHA_A) m *= ca;
      if (f & HOST_MESH_ALPHA_B) m *= cb;
    }
    t->mul[kLane[k]] = m * scale, t->add[kLane[k]] = a * scale;
  }
  // Edges (v1, v2), (v2, v0), (v0, v1): a sample is inside where all three
  // edge functions are >= 0.
  const HostMeshRasterVertex* from[3] = {&v1, &v2, &v0};
  const HostMeshRasterVertex* to[3] = {&v2, &v0, &v1};
  for (int i = 0; i < 3; i++) {
    t->ax[i] = from[i]->x, t->ay[i] = from[i]->y;
    t->dx[i] = to[i]->x - from[i]->x, t->dy[i] = to[i]->y - from[i]->y;
  }
  // Attribute planes: the barycentric sum written as value at v0 plus
  // gradients across and down the grid.
  const float inv_area = 1.0f / area;
  const float ex1 = v1.x - v0.x, ey1 = v1.y - v0.y, ex2 = v2.x - v0.x, ey2 = v2.y - v0.y;
  t->ox = v0.x, t->oy = v0.y;
  for (int k = 0; k < HOST_MESH_ATTRS; k++) {
    const float a1 = v1.attr[k] - v0.attr[k], a2 = v2.attr[k] - v0.attr[k];
    t->base[k] = v0.attr[k];
    t->gx[k] = (a1 * ey2 - a2 * ey1) * inv_area;
    t->gy[k] = (a2 * ex1 - a1 * ex2) * inv_area;
  }
  return true;
}

void host_mesh_raster_rows(const HostMeshRasterTri& t, const HostMeshSamples& s, int row0, int row1) {
  // One loop per texture mode and vertex colour, so the sample path carries
  // no tests for them.
  using Rows = void (*)(const HostMeshRasterTri&, const HostMeshSamples&, int, int);
  static constexpr Rows kRows[3][2] = {{raster_rows<0, false>, raster_rows<0, true>},
                                       {raster_rows<1, false>, raster_rows<1, true>},
                                       {raster_rows<2, false>, raster_rows<2, true>}};
  kRows[t.texture][(t.flags & HOST_MESH_VERTEX_COLOUR) != 0](t, s, row0, row1);
}
