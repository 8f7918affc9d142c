// The mesh rasterizer's draw: limbs placed, vertices shaded and clipped at
// the near depth and every triangle set up on the calling thread (the
// projection callback runs there), then the supersampled window of the
// model's screen bounds is rasterised and resolved onto the target in chunks
// of rows taken in turn by up to eight threads. Each sample belongs to one
// chunk and sees the triangles in submission order, so the picture does not
// depend on the number of threads. Buffers live only for one draw.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "framework/host_mesh.h"
#include "framework/host_mesh_internal.h"
#include "framework/host_mesh_raster.h"

namespace {

struct Shaded {
  float x, y, z;
  float s, t;
  float r, g, b, a;
};

struct Target {
  const HostMeshDrawParams* p;
  int left, top, width, height;  // the window, in target pixels
  int ss;                        // samples per axis
  HostMeshSamples samples;
  HostMeshRasterTri* tris;       // set up, in drawing order
  size_t count, capacity;
  bool out_of_memory;
};

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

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

void add_triangle(Target& tg, const HostMeshMaterial& mat, const HostMeshTexture* tex, float alpha_scale,
                  const HostMeshRasterVertex& v0, const HostMeshRasterVertex& v1, const HostMeshRasterVertex& v2) {
  if (tg.out_of_memory) return;
  if (tg.count == tg.capacity) {
    const size_t grown = tg.capacity ? tg.capacity * 2 : 256;
    void* more = realloc(tg.tris, grown * sizeof(HostMeshRasterTri));
    if (!more) {
      tg.out_of_memory = true;
      return;
    }
    tg.tris = (HostMeshRasterTri*)more, tg.capacity = grown;
  }
  HostMeshRasterTri& t = tg.tris[tg.count];
  if (!host_mesh_raster_setup(&t, *tg.p, mat, tex, alpha_scale, tg.samples.width, tg.samples.height, v0, v1, v2))
    return;
  tg.count++;
}

void prepare_triangle(Target& tg, const float world[12], const HostMeshTriangle& tri, float alpha_scale) {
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
  HostMeshRasterVertex rv[4];
  for (int k = 0; k < n; k++) {
    const Shaded& s = clipped[k];
    float sx = 0, sy = 0;
    p.project(p.project_user, s.x, s.y, s.z, &sx, &sy);
    const float iz = 1.0f / s.z;
    rv[k] = {(sx - tg.left) * tg.ss, (sy - tg.top) * tg.ss, {iz, s.s * iz, s.t * iz, 0, s.b * iz, s.g * iz, s.r * iz, s.a * iz}};
  }
  add_triangle(tg, mat, tex, alpha_scale, rv[0], rv[1], rv[2]);
  if (n == 4) add_triangle(tg, mat, tex, alpha_scale, rv[0], rv[2], rv[3]);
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

void resolve(const Target& tg, int row0, int row1, HostMeshDrawStats* stats) {
  const HostMeshDrawParams& p = *tg.p;
  const int S = tg.ss;
  // Counted in a local record and stored once: the bands' records sit side
  // by side, and a store per pixel would bounce their cache lines.
  HostMeshDrawStats st = *stats;
  for (int y = row0; y < row1; y++)
    for (int x = 0; x < tg.width; x++) {
      // Integer sums of alpha and alpha x channel: exact, so the average
      // below is the weighted mean of the covered samples.
      uint32_t sum_a = 0, sum[3] = {0, 0, 0};
      for (int j = 0; j < S; j++) {
        const uint32_t* row = tg.samples.colour + (size_t)(y * S + j) * tg.samples.width + x * S;
        for (int i = 0; i < S; i++) {
          const uint32_t c = row[i];
          const uint32_t a = c >> 24;
          sum_a += a;
          sum[0] += a * ((c >> 16) & 255), sum[1] += a * ((c >> 8) & 255), sum[2] += a * (c & 255);
        }
      }
      if (!sum_a) continue;
      const float weight = (float)sum_a / (255.0f * (float)(S * S));
      uint32_t* px = (uint32_t*)((uint8_t*)p.pixels + (size_t)(tg.top + y) * p.stride) + tg.left + x;
      const uint32_t target = *px;
      uint32_t out[3];
      for (int k = 0; k < 3; k++) {
        const float avg = (float)sum[k] / (float)sum_a;
        const float t = (float)((target >> (16 - 8 * k)) & 255);
        out[k] = target != 0 || !p.transparent_target ? (uint32_t)(t + (avg - t) * weight + 0.5f) : (uint32_t)(avg + 0.5f);
        if (out[k] > 255) out[k] = 255;
      }
      if (target == 0 && p.transparent_target && weight < 0.5f) continue;
      *px = 0xFF000000u | out[0] << 16 | out[1] << 8 | out[2];
      st.written_pixels++;
      const int gx = tg.left + x, gy = tg.top + y;
      st.min_x = gx < st.min_x ? gx : st.min_x, st.min_y = gy < st.min_y ? gy : st.min_y;
      st.max_x = gx > st.max_x ? gx : st.max_x, st.max_y = gy > st.max_y ? gy : st.max_y;
    }
  *stats = st;
}

bool valid_extra(const HostMeshDrawParams& p, int i) {
  return p.extra[i].display_list >= 0 && (uint32_t)p.extra[i].display_list < p.mesh->display_list_count;
}

// Rasterises and resolves target rows [row0, row1) of the window.
void draw_band(const Target& tg, int row0, int row1, HostMeshDrawStats* stats) {
  const int s0 = row0 * tg.ss, s1 = row1 * tg.ss;
  // Each band clears its own rows, so the buffers' first touch is spread
  // over the bands too.
  const size_t first = (size_t)s0 * tg.samples.width, end = (size_t)s1 * tg.samples.width;
  for (size_t i = first; i < end; i++) tg.samples.depth[i] = INFINITY;
  memset(tg.samples.colour + first, 0, (end - first) * sizeof(uint32_t));
  for (size_t i = 0; i < tg.count; i++)
    if (tg.tris[i].y0 < s1 && tg.tris[i].y1 > s0) host_mesh_raster_rows(tg.tris[i], tg.samples, s0, s1);
  resolve(tg, row0, row1, stats);
}

// Threads only where the window is big enough to repay starting them.
int band_count(const Target& tg) {
  const size_t samples = (size_t)tg.samples.width * tg.samples.height;
  if (samples < 65536 || tg.height < 16) return 1;
  const unsigned hw = std::thread::hardware_concurrency();
  int n = hw < 1 ? 1 : hw > 8 ? 8 : (int)hw;
  return n > tg.height / 8 ? tg.height / 8 : n;
}

// Rows go out in chunks of eight pixel rows, taken in turn by whichever
// thread is free, so uneven rows do not leave threads idle.
constexpr int kChunkRows = 8;

void draw_chunks(const Target& tg, std::atomic<int>* next, HostMeshDrawStats* stats) {
  *stats = {0, 0, 0, 0, 2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
  for (int c; (c = next->fetch_add(1)) * kChunkRows < tg.height;) {
    const int row1 = (c + 1) * kChunkRows;
    draw_band(tg, c * kChunkRows, row1 < tg.height ? row1 : tg.height, stats);
  }
}

void draw_bands(const Target& tg, HostMeshDrawStats* stats) {
  const int n = band_count(tg);
  HostMeshDrawStats band[8];
  std::thread workers[8];
  std::atomic<int> next{0};
  for (int i = 1; i < n; i++) {
    try {
      workers[i] = std::thread(draw_chunks, std::cref(tg), &next, &band[i]);
    } catch (const std::system_error&) {
      band[i] = {0, 0, 0, 0, 2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
      // No thread to be had: the others take its rows.
    }
  }
  draw_chunks(tg, &next, &band[0]);
  for (int i = 0; i < n; i++) {
    if (workers[i].joinable()) workers[i].join();
    const HostMeshDrawStats& b = band[i];
    stats->written_pixels += b.written_pixels;
    stats->min_x = b.min_x < stats->min_x ? b.min_x : stats->min_x;
    stats->min_y = b.min_y < stats->min_y ? b.min_y : stats->min_y;
    stats->max_x = b.max_x > stats->max_x ? b.max_x : stats->max_x;
    stats->max_y = b.max_y > stats->max_y ? b.max_y : stats->max_y;
  }
}

// Shades, sets up and draws every triangle into the window's samples;
// the written-pixel count, or 0 (target untouched) without memory.
uint32_t draw_window(const HostMeshDrawParams& p, const HostMeshPlacement* pl, int left, int top, int right,
                     int bottom, HostMeshDrawStats* stats) {
  const HostMesh& m = *p.mesh;
  Target tg = {};
  tg.p = &p;
  tg.left = left, tg.top = top, tg.width = right - left, tg.height = bottom - top;
  tg.ss = p.supersample < 1 ? 1 : p.supersample > 4 ? 4 : p.supersample;
  tg.samples.width = tg.width * tg.ss, tg.samples.height = tg.height * tg.ss;
  const size_t samples = (size_t)tg.samples.width * tg.samples.height;
  tg.samples.depth = (float*)malloc(samples * sizeof(float));
  tg.samples.colour = (uint32_t*)malloc(samples * sizeof(uint32_t));
  uint32_t written = 0;
  if (tg.samples.depth && tg.samples.colour) {
    for (uint32_t i = 0; i < m.limb_count; i++) {
      if (!pl[i].drawn) continue;
      stats->drawn_limbs++;
      const HostMeshDisplayList& d = m.display_lists[pl[i].display_list];
      for (uint32_t t = d.first; t < d.first + d.count; t++) prepare_triangle(tg, pl[i].world, m.triangles[t], 1.0f);
    }
    const int extras = p.extra ? (p.extra_count < 8 ? p.extra_count : 8) : 0;
    for (int i = 0; i < extras; i++) {
      if (!valid_extra(p, i)) continue;
      const HostMeshDisplayList& d = m.display_lists[p.extra[i].display_list];
      for (uint32_t t = d.first; t < d.first + d.count; t++)
        prepare_triangle(tg, p.extra[i].transform, m.triangles[t], p.extra[i].alpha);
    }
    stats->rasterised_triangles = (uint32_t)tg.count;
    if (!tg.out_of_memory) {
      draw_bands(tg, stats);
      written = stats->written_pixels;
    }
  }
  free(tg.tris);
  free(tg.samples.depth);
  free(tg.samples.colour);
  return written;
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
  float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (uint32_t i = 0; i < m.limb_count; i++)
    if (pl[i].drawn) widen(p, pl[i].world, m.display_lists[pl[i].display_list], box, &stats->submitted_triangles);
  for (int i = 0; i < extras; i++)
    if (valid_extra(p, i)) widen(p, p.extra[i].transform, m.display_lists[p.extra[i].display_list], box, &stats->submitted_triangles);
  uint32_t written = 0;
  if (stats->submitted_triangles && std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
      std::isfinite(box[3])) {
    const int wx0 = host_mesh_clamp_int(floorf(box[0]) - 1, cx0, cx1), wy0 = host_mesh_clamp_int(floorf(box[1]) - 1, cy0, cy1);
    const int wx1 = host_mesh_clamp_int(ceilf(box[2]) + 2, cx0, cx1), wy1 = host_mesh_clamp_int(ceilf(box[3]) + 2, cy0, cy1);
    if (wx0 < wx1 && wy0 < wy1) written = draw_window(p, pl, wx0, wy0, wx1, wy1, stats);
  }
  free(pl);
  return written;
}
