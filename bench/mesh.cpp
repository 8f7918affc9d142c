// Mesh rasterizer cost. Prints mesh_draw_ms: the median time of drawing a
// 5,000-triangle textured, lit model (a 50 x 50 grid of quads, bilinear
// texture) that fills about half of a 512 x 448 target, at supersample 4.
// The draw shares its window's rows out over up to eight threads, so the
// figure depends on the free cores.
// Usage: bench_mesh [draws]   (default 40, at most 100,000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_args.h"
#include "framework/host_mesh.h"
#include "framework/host_mesh_builder.h"

static int project(void*, float x, float y, float z, float* sx, float* sy) {
  *sx = 256 + 300 * x / z;
  *sy = 224 + 300 * y / z;
  return 1;
}

int main(int argc, char** argv) {
  const unsigned long long draws = bench_arg_count(argc, argv, "bench_mesh [draws]", 40, 100000);
  HostMeshBuilder* b = host_mesh_builder_create();
  std::vector<uint32_t> texels(64 * 64);
  for (int i = 0; i < 64 * 64; i++) texels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u & 0xFFFFFF);
  const int tex = host_mesh_builder_add_texture(b, 64, 64, 0, 0, 0, 0, texels.data());
  const int mat = host_mesh_builder_add_material(b, HOST_MESH_TEXTURED | HOST_MESH_VERTEX_COLOUR | HOST_MESH_LIT | HOST_MESH_BILINEAR,
                                                 tex,
                                                 nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "grid");
  const int n = 50;
  auto vertex = [&](int i, int j) {
    HostMeshVertex v = {};
    v.x = -0.55f + 1.1f * i / n;
    v.y = -0.48f + 0.96f * j / n;
    v.z = 1.0f + 0.05f * i / n;  // a gently sloped sheet: no triangle folds over another
    v.s = 64.0f * i / n, v.t = 64.0f * j / n;
    v.normal[2] = -127;
    v.colour[3] = 255;
    return v;
  };
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      const HostMeshVertex a[3] = {vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)};
      const HostMeshVertex c[3] = {vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)};
      host_mesh_builder_add_triangle(b, (uint32_t)mat, a);
      host_mesh_builder_add_triangle(b, (uint32_t)mat, c);
    }
  const float zero[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);
  uint8_t* blob = nullptr;
  size_t size = 0;
  const char* msg = nullptr;
  if (!host_mesh_builder_finish(b, &blob, &size, &msg)) {
    fprintf(stderr, "bench_mesh: %s\n", msg);
    return 1;
  }
  host_mesh_builder_destroy(b);
  HostMesh* m = host_mesh_load(blob, size, &msg);
  free(blob);
  if (!m) {
    fprintf(stderr, "bench_mesh: %s\n", msg);
    return 1;
  }
  std::vector<uint32_t> target(512 * 448, 0xFF202020);
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = m;
  p.project = project;
  p.pixels = target.data();
  p.stride = 512 * 4;
  p.width = 512, p.height = 448;
  p.supersample = 4;
  p.ambient = 0.3f, p.diffuse = 0.7f;
  HostMeshDrawStats st;
  p.stats = &st;
  std::vector<double> ms;
  for (unsigned long long k = 0; k < draws; k++) {
    auto t0 = std::chrono::steady_clock::now();
    host_mesh_draw(&p);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  printf("mesh_draw_ms: %.2f ms\n", ms[ms.size() / 2]);
  printf("mesh_draw_coverage_pct: %.1f %%\n", 100.0 * st.written_pixels / (512.0 * 448.0));
  printf("mesh_draw_triangles: %u triangles\n", st.rasterised_triangles);
  host_mesh_free(m);
  return 0;
}
