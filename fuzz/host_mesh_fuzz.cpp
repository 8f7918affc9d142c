// Fuzzes the mesh blob loader: any bytes load or are refused with a
// message, never read past the blob; a mesh that loads is then drawn once
// into a small target, so every index the loader let through is used.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/host_mesh.h"

static int project(void*, float x, float y, float, float* sx, float* sy) {
  *sx = x * 8 + 32;
  *sy = y * 8 + 32;
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so reads past it are caught.
  uint8_t* d = (uint8_t*)malloc(size ? size : 1);
  if (size) memcpy(d, data, size);
  const char* msg = nullptr;
  HostMesh* m = host_mesh_load(d, size, &msg);
  if (!m && !msg) abort();
  if (m) {
    static uint32_t pixels[64 * 64];
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = m;
    p.project = project;
    p.pixels = pixels;
    p.stride = 64 * 4;
    p.width = p.height = 64;
    p.supersample = 2;
    p.pose = m->pose_count ? 0 : -1;
    host_mesh_draw(&p);
    host_mesh_free(m);
  }
  free(d);
  return 0;
}
