// The mesh rasterizer: limbs placed, vertices shaded and clipped at the
// near depth, triangles rasterised per sample into a supersampled window
// of the model's screen bounds (depth, colour, coverage), then resolved
// onto the target with edge weights. Buffers live only for one draw.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "framework/host_mesh.h"
#include "framework/host_mesh_internal.h"

namespace {

struct Shaded {
  float x, y, z;
  float s, t;
  float r, g, b, a;
};

// A vertex on the sample grid: attributes divided by z for perspective.
struct Raster {
  float x, y, inv_z;
  float s, t, r, g, b, a;
};

struct Target {
  const HostMeshDrawParams* p;
  int left, top, width, height;  // the window, in target pixels
  int ss;                        // samples per axis
  int bw, bh;                    // the sample buffers' size
  float* depth;
  uint32_t* colour;
  uint8_t* covered;
  HostMeshDrawStats* stats;
};

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Clamped while still a float: a far-off vertex must not overflow the int.
int clamp_int(float v, int lo, int hi) { return v <= lo ? lo : v >= hi ? hi : (int)v; }
uint32_t channel(float v) { return (uint32_t)(clamp01(v) * 255.0f + 0.5f); }

int address(int c, int size, uint8_t mode, uint8_t mask) {
  if (mode == 2) {
    c = c < 0 ? 0 : c > size - 1 ? size - 1 : c;
  } else {
    const int period = mask ? 1 << mask : size;
    // Powers of two (every masked period, most sizes) wrap with a mask.
    const bool pow2 = (period & (period - 1)) == 0;
    if (mode == 0) {
      if (pow2) {
        c &= period - 1;
      } else {
        c %= period;
        if (c < 0) c += period;
      }
    } else {
      int m;
      if (pow2) {
        m = c & (2 * period - 1);
      } else {
        m = c % (2 * period);
        if (m < 0) m += 2 * period;
      }
      c = m >= period ? 2 * period - 1 - m : m;
    }
  }
  return c > size - 1 ? size - 1 : c < 0 ? 0 : c;
}

// floor() for texel coordinates without a library call (the baseline x86-64
// target has no rounding instruction); values beyond any texture saturate.
int texel_floor(float v) {
  if (!(v > -1e9f)) return -1000000000;
  if (!(v < 1e9f)) return 1000000000;
  const int i = (int)v;
  return i - (v < (float)i);
}

void unpack(uint32_t v, float out[4]) {
  out[0] = ((v >> 16) & 255) * (1.0f / 255);
  out[1] = ((v >> 8) & 255) * (1.0f / 255);
  out[2] = (v & 255) * (1.0f / 255);
  out[3] = (v >> 24) * (1.0f / 255);
}

void sample_texture(const HostMeshTexture& tx, float s, float t, bool bilinear, float out[4]) {
  if (!bilinear) {
    const int x = address(texel_floor(s), tx.width, tx.s_mode, tx.s_mask);
    const int y = address(texel_floor(t), tx.height, tx.t_mode, tx.t_mask);
    unpack(tx.texels[y * tx.width + x], out);
    return;
  }
  const float fs = s - 0.5f, ft = t - 0.5f;
  const int bx = texel_floor(fs), by = texel_floor(ft);
  const float ax = fs - bx, ay = ft - by;
  // Each axis addressed once for both of its neighbours.
  const int xa = address(bx, tx.width, tx.s_mode, tx.s_mask), xb = address(bx + 1, tx.width, tx.s_mode, tx.s_mask);
  const int ya = address(by, tx.height, tx.t_mode, tx.t_mask) * tx.width;
  const int yb = address(by + 1, tx.height, tx.t_mode, tx.t_mask) * tx.width;
  float c[4][4];
  unpack(tx.texels[ya + xa], c[0]);
  unpack(tx.texels[ya + xb], c[1]);
  unpack(tx.texels[yb + xa], c[2]);
  unpack(tx.texels[yb + xb], c[3]);
  for (int k = 0; k < 4; k++) {
    const float top = c[0][k] + (c[1][k] - c[0][k]) * ax;
    const float bottom = c[2][k] + (c[3][k] - c[2][k]) * ax;
    out[k] = top + (bottom - top) * ay;
  }
}

void rasterise(Target& tg, const HostMeshMaterial& mat, const HostMeshTexture* tex, float alpha_scale, Raster v0,
               Raster v1, Raster v2) {
  const HostMeshDrawParams& p = *tg.p;
  float area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0 || !std::isfinite(area)) return;
  const int facing = (area < 0) != (p.front != 0);
  if ((mat.flags & HOST_MESH_CULL_0) && facing == 0) return;
  if ((mat.flags & HOST_MESH_CULL_1) && facing == 1) return;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  const int x0 = clamp_int(floorf(fminf(v0.x, fminf(v1.x, v2.x))), 0, tg.bw);
  const int x1 = clamp_int(ceilf(fmaxf(v0.x, fmaxf(v1.x, v2.x))), 0, tg.bw);
  const int y0 = clamp_int(floorf(fminf(v0.y, fminf(v1.y, v2.y))), 0, tg.bh);
  const int y1 = clamp_int(ceilf(fmaxf(v0.y, fmaxf(v1.y, v2.y))), 0, tg.bh);
  if (x0 >= x1 || y0 >= y1) return;
  tg.stats->rasterised_triangles++;
  const uint32_t f = mat.flags;
  const bool blend = f & (HOST_MESH_BLEND | HOST_MESH_ADDITIVE);
  const float inv_area = 1.0f / area;
  const float ca[4] = {mat.colour_a[0] / 255.0f, mat.colour_a[1] / 255.0f, mat.colour_a[2] / 255.0f,
                       mat.colour_a[3] / 255.0f};
  const float cb[4] = {mat.colour_b[0] / 255.0f, mat.colour_b[1] / 255.0f, mat.colour_b[2] / 255.0f,
                       mat.colour_b[3] / 255.0f};
  // c' = (B + (A - B) c) or c * A * B per channel, then times the scale: one
  // multiply-add per channel and sample.
  float mul[4], add[4];
  for (int k = 0; k < 4; k++) {
    const float scale = p.colour_scale[k] * (k == 3 ? alpha_scale : 1.0f);
    float m = 1, a = 0;
    if (k < 3 && (f & HOST_MESH_LERP_AB)) {
      m = ca[k] - cb[k], a = cb[k];
    } else if (k < 3) {
      if (f & HOST_MESH_COLOUR_A) m *= ca[k];
      if (f & HOST_MESH_COLOUR_B) m *= cb[k];
    } else {
      if (f & HOST_MESH_ALPHA_A) m *= ca[3];
      if (f & HOST_MESH_ALPHA_B) m *= cb[3];
    }
    mul[k] = m * scale, add[k] = a * scale;
  }
  // Edge functions stepped along each row: one add per sample.
  const float d0 = -(v2.y - v1.y), d1 = -(v0.y - v2.y), d2 = -(v1.y - v0.y);
  for (int y = y0; y < y1; y++) {
    const float py = y + 0.5f, px0 = x0 + 0.5f;
    float e0 = (v2.x - v1.x) * (py - v1.y) - (v2.y - v1.y) * (px0 - v1.x);
    float e1 = (v0.x - v2.x) * (py - v2.y) - (v0.y - v2.y) * (px0 - v2.x);
    float e2 = (v1.x - v0.x) * (py - v0.y) - (v1.y - v0.y) * (px0 - v0.x);
    for (int x = x0; x < x1; x++, e0 += d0, e1 += d1, e2 += d2) {
      if (e0 < 0 || e1 < 0 || e2 < 0) continue;
      const float w0 = e0 * inv_area, w1 = e1 * inv_area, w2 = e2 * inv_area;
      const float w = w0 * v0.inv_z + w1 * v1.inv_z + w2 * v2.inv_z;
      if (!(w > 0)) continue;
      const float depth = 1.0f / w;
      const size_t at = (size_t)y * tg.bw + x;
      if (!(f & HOST_MESH_NO_DEPTH_TEST) && !(depth <= tg.depth[at])) continue;
      auto interp = [&](float a0, float a1, float a2) { return (w0 * a0 + w1 * a1 + w2 * a2) * depth; };
      float c[4] = {1, 1, 1, 1};
      if ((f & HOST_MESH_TEXTURED) && tex)
        sample_texture(*tex, interp(v0.s, v1.s, v2.s), interp(v0.t, v1.t, v2.t), f & HOST_MESH_BILINEAR, c);
      if (f & HOST_MESH_VERTEX_COLOUR) {
        c[0] *= interp(v0.r, v1.r, v2.r);
        c[1] *= interp(v0.g, v1.g, v2.g);
        c[2] *= interp(v0.b, v1.b, v2.b);
        c[3] *= interp(v0.a, v1.a, v2.a);
      }
      // The material's colour terms and the params' scale, folded per triangle.
      for (int k = 0; k < 4; k++) c[k] = clamp01(c[k] * mul[k] + add[k]);
      const bool keep = (f & HOST_MESH_ALPHA_TEST) ? c[3] >= 0.5f : (c[3] > 0 || blend);
      if (!keep) continue;
      uint32_t& out = tg.colour[at];
      const bool was = tg.covered[at];
      bool write = true;
      uint32_t value;
      if (blend && was) {
        float s[3] = {((out >> 16) & 255) / 255.0f, ((out >> 8) & 255) / 255.0f, (out & 255) / 255.0f};
        for (int k = 0; k < 3; k++)
          s[k] = (f & HOST_MESH_ADDITIVE) ? clamp01(s[k] + c[k] * c[3]) : s[k] + (c[k] - s[k]) * c[3];
        value = 0xFF000000u | channel(s[0]) << 16 | channel(s[1]) << 8 | channel(s[2]);
      } else if (blend) {
        const uint32_t a = channel(c[3]);
        value = a << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
        write = a != 0;
      } else {
        value = 0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
      }
      if (write) {
        out = value;
        tg.covered[at] = 1;
      }
      if (!(f & HOST_MESH_NO_DEPTH_WRITE)) tg.depth[at] = depth;
    }
  }
}

Shaded lerp(const Shaded& a, const Shaded& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.s + (b.s - a.s) * t,
          a.t + (b.t - a.t) * t, a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Sutherland-Hodgman against z >= near: 0 to 4 vertices.
int clip_near(const Shaded in[3], float near_z, Shaded out[4]) {
  int n = 0;
  for (int i = 0; i < 3; i++) {
    const Shaded& a = in[i];
    const Shaded& b = in[(i + 1) % 3];
    const bool ain = a.z >= near_z, bin = b.z >= near_z;
    if (ain) out[n++] = a;
    if (ain != bin && n < 4) out[n++] = lerp(a, b, (near_z - a.z) / (b.z - a.z));
  }
  return n;
}

void draw_triangle(Target& tg, const float world[12], const HostMeshTriangle& tri, float alpha_scale) {
  const HostMeshDrawParams& p = *tg.p;
  const HostMesh& m = *p.mesh;
  const HostMeshMaterial& mat = m.materials[tri.material];
  const HostMeshTexture* tex = mat.texture >= 0 ? &m.textures[mat.texture] : nullptr;
  Shaded sv[3];
  for (int k = 0; k < 3; k++) {
    const HostMeshVertex& v = tri.v[k];
    float pos[3];
    host_mesh_transform(world, v.x, v.y, v.z, pos);
    Shaded& s = sv[k];
    s.x = pos[0], s.y = pos[1], s.z = pos[2], s.s = v.s, s.t = v.t;
    s.a = v.colour[3] / 255.0f;
    if (mat.flags & HOST_MESH_LIT) {
      const float nx = v.normal[0] / 127.0f, ny = v.normal[1] / 127.0f, nz = v.normal[2] / 127.0f;
      float n[3] = {world[0] * nx + world[1] * ny + world[2] * nz, world[4] * nx + world[5] * ny + world[6] * nz,
                    world[8] * nx + world[9] * ny + world[10] * nz};
      const float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      float intensity = 0;
      if (len > 0.000001f)
        intensity = fmaxf(0.0f, (n[0] * p.light[0] + n[1] * p.light[1] + n[2] * p.light[2]) / len);
      s.r = s.g = s.b = clamp01(intensity * p.diffuse + p.ambient);
    } else {
      s.r = v.colour[0] / 255.0f, s.g = v.colour[1] / 255.0f, s.b = v.colour[2] / 255.0f;
    }
  }
  Shaded clipped[4];
  const int n = clip_near(sv, p.near_z < 0.001f ? 0.001f : p.near_z, clipped);
  if (n < 3) return;
  Raster rv[4];
  for (int k = 0; k < n; k++) {
    const Shaded& s = clipped[k];
    float sx = 0, sy = 0;
    p.project(p.project_user, s.x, s.y, s.z, &sx, &sy);
    const float iz = 1.0f / s.z;
    rv[k] = {(sx - tg.left) * tg.ss, (sy - tg.top) * tg.ss, iz, s.s * iz, s.t * iz, s.r * iz, s.g * iz, s.b * iz,
             s.a * iz};
  }
  rasterise(tg, mat, tex, alpha_scale, rv[0], rv[1], rv[2]);
  if (n == 4) rasterise(tg, mat, tex, alpha_scale, rv[0], rv[2], rv[3]);
}

void widen(const HostMeshDrawParams& p, const float world[12], const HostMeshDisplayList& d, float box[4],
           uint32_t* submitted) {
  const HostMesh& m = *p.mesh;
  *submitted += d.count;
  for (uint32_t t = d.first; t < d.first + d.count; t++)
    for (const HostMeshVertex& v : m.triangles[t].v) {
      float w[3], sx = NAN, sy = NAN;
      host_mesh_transform(world, v.x, v.y, v.z, w);
      p.project(p.project_user, w[0], w[1], w[2], &sx, &sy);
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      box[0] = fminf(box[0], sx), box[1] = fminf(box[1], sy);
      box[2] = fmaxf(box[2], sx), box[3] = fmaxf(box[3], sy);
    }
}

void resolve(Target& tg) {
  const HostMeshDrawParams& p = *tg.p;
  const int S = tg.ss;
  for (int y = 0; y < tg.height; y++)
    for (int x = 0; x < tg.width; x++) {
      float sum_a = 0, sum[3] = {0, 0, 0};
      for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
          const size_t at = (size_t)(y * S + j) * tg.bw + (x * S + i);
          if (!tg.covered[at]) continue;
          const uint32_t c = tg.colour[at];
          const float a = (c >> 24) / 255.0f;
          sum_a += a;
          sum[0] += a * ((c >> 16) & 255), sum[1] += a * ((c >> 8) & 255), sum[2] += a * (c & 255);
        }
      if (!(sum_a > 0)) continue;
      const float weight = sum_a / (float)(S * S);
      uint32_t* px = (uint32_t*)((uint8_t*)p.pixels + (size_t)(tg.top + y) * p.stride) + tg.left + x;
      const uint32_t target = *px;
      uint32_t out[3];
      for (int k = 0; k < 3; k++) {
        const float avg = sum[k] / sum_a;
        const float t = (float)((target >> (16 - 8 * k)) & 255);
        out[k] = target != 0 || !p.transparent_target ? (uint32_t)(t + (avg - t) * weight + 0.5f) : (uint32_t)(avg + 0.5f);
        if (out[k] > 255) out[k] = 255;
      }
      if (target == 0 && p.transparent_target && weight < 0.5f) continue;
      *px = 0xFF000000u | out[0] << 16 | out[1] << 8 | out[2];
      HostMeshDrawStats& st = *tg.stats;
      st.written_pixels++;
      const int gx = tg.left + x, gy = tg.top + y;
      st.min_x = gx < st.min_x ? gx : st.min_x, st.min_y = gy < st.min_y ? gy : st.min_y;
      st.max_x = gx > st.max_x ? gx : st.max_x, st.max_y = gy > st.max_y ? gy : st.max_y;
    }
}

}  // namespace

uint32_t host_mesh_draw(const HostMeshDrawParams* params) {
  if (!params || !params->mesh || !params->pixels || !params->project || params->width <= 0 || params->height <= 0 ||
      params->stride < (uint64_t)params->width * 4)
    return 0;
  HostMeshDrawStats own;
  HostMeshDrawStats* stats = params->stats ? params->stats : &own;
  *stats = {0, 0, 0, 0, 2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
  HostMeshDrawParams p = *params;
  const float len = sqrtf(p.light[0] * p.light[0] + p.light[1] * p.light[1] + p.light[2] * p.light[2]);
  if (len > 0.000001f)
    for (float& c : p.light) c /= len;
  int cx0 = 0, cy0 = 0, cx1 = p.width, cy1 = p.height;
  if (p.clip_width >= 1 && p.clip_height >= 1) {
    cx0 = p.clip_x > 0 ? p.clip_x : 0, cy0 = p.clip_y > 0 ? p.clip_y : 0;
    cx1 = p.clip_x + p.clip_width < p.width ? p.clip_x + p.clip_width : p.width;
    cy1 = p.clip_y + p.clip_height < p.height ? p.clip_y + p.clip_height : p.height;
  }
  if (cx0 >= cx1 || cy0 >= cy1) return 0;
  HostMeshPlacement* pl = host_mesh_place(&p);
  if (!pl) return 0;
  const HostMesh& m = *p.mesh;
  const int extras = p.extra ? (p.extra_count < 8 ? p.extra_count : 8) : 0;
  auto valid_extra = [&](int i) {
    return p.extra[i].display_list >= 0 && (uint32_t)p.extra[i].display_list < m.display_list_count;
  };
  float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (uint32_t i = 0; i < m.limb_count; i++)
    if (pl[i].drawn) widen(p, pl[i].world, m.display_lists[pl[i].display_list], box, &stats->submitted_triangles);
  for (int i = 0; i < extras; i++)
    if (valid_extra(i)) widen(p, p.extra[i].transform, m.display_lists[p.extra[i].display_list], box, &stats->submitted_triangles);
  uint32_t written = 0;
  if (stats->submitted_triangles && std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
      std::isfinite(box[3])) {
    const int wx0 = clamp_int(floorf(box[0]) - 1, cx0, cx1), wy0 = clamp_int(floorf(box[1]) - 1, cy0, cy1);
    const int wx1 = clamp_int(ceilf(box[2]) + 2, cx0, cx1), wy1 = clamp_int(ceilf(box[3]) + 2, cy0, cy1);
    if (wx0 < wx1 && wy0 < wy1) {
      Target tg;
      tg.p = &p;
      tg.left = wx0, tg.top = wy0, tg.width = wx1 - wx0, tg.height = wy1 - wy0;
      tg.ss = p.supersample < 1 ? 1 : p.supersample > 4 ? 4 : p.supersample;
      tg.bw = tg.width * tg.ss, tg.bh = tg.height * tg.ss;
      tg.stats = stats;
      const size_t samples = (size_t)tg.bw * tg.bh;
      tg.depth = (float*)malloc(samples * sizeof(float));
      tg.colour = (uint32_t*)calloc(samples, sizeof(uint32_t));
      tg.covered = (uint8_t*)calloc(samples, 1);
      if (tg.depth && tg.colour && tg.covered) {
        for (size_t i = 0; i < samples; i++) tg.depth[i] = INFINITY;
        for (uint32_t i = 0; i < m.limb_count; i++) {
          if (!pl[i].drawn) continue;
          stats->drawn_limbs++;
          const HostMeshDisplayList& d = m.display_lists[pl[i].display_list];
          for (uint32_t t = d.first; t < d.first + d.count; t++) draw_triangle(tg, pl[i].world, m.triangles[t], 1.0f);
        }
        for (int i = 0; i < extras; i++) {
          if (!valid_extra(i)) continue;
          const HostMeshDisplayList& d = m.display_lists[p.extra[i].display_list];
          for (uint32_t t = d.first; t < d.first + d.count; t++)
            draw_triangle(tg, p.extra[i].transform, m.triangles[t], p.extra[i].alpha);
        }
        resolve(tg);
        written = stats->written_pixels;
      }
      free(tg.depth);
      free(tg.colour);
      free(tg.covered);
    }
  }
  free(pl);
  return written;
}
