// One triangle of the mesh rasterizer on the supersampled grid: its set-up
// (facing, culling, box, edges, attribute planes, colour terms) and the
// per-sample work over a band of rows. Shared by the draw's bands, which
// split the rows, so a triangle is set up once and drawn by several threads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/host_mesh.h"

// The attributes that vary linearly over the grid once divided by z; the
// colour four sit in texel byte order (blue, green, red, alpha).
enum { HOST_MESH_ATTR_INV_Z, HOST_MESH_ATTR_S, HOST_MESH_ATTR_T, HOST_MESH_ATTR_PAD,
       HOST_MESH_ATTR_B, HOST_MESH_ATTR_G, HOST_MESH_ATTR_R, HOST_MESH_ATTR_A, HOST_MESH_ATTRS };

// Clamped while still a float: a far-off vertex must not overflow the int.
inline int host_mesh_clamp_int(float v, int lo, int hi) { return v <= lo ? lo : v >= hi ? hi : (int)v; }

struct HostMeshRasterVertex {
  float x, y;  // sample coordinates
  float attr[HOST_MESH_ATTRS];
};

// A colour sample with alpha byte 0 is uncovered: every write stores a
// non-zero alpha byte.
struct HostMeshSamples {
  int width, height;
  float* depth;
  uint32_t* colour;
};

struct HostMeshRasterAxis {
  int size, period;
  uint8_t mode;
  bool pow2;
  bool masked;  // wrapping by a power of two no larger than the size: c & (period - 1)
};

struct HostMeshRasterTri {
  uint32_t flags;
  int texture;  // 0 none, 1 nearest, 2 bilinear
  bool blend;
  float mul[4], add[4];  // colour terms and scale, texel byte order
  const uint32_t* texels;
  int texture_width;
  HostMeshRasterAxis s, t;
  int x0, x1, y0, y1;  // the sample box
  float ax[3], ay[3], dx[3], dy[3];  // edge i runs from (ax, ay) by (dx, dy)
  float ox, oy;                      // where `base` holds
  float base[HOST_MESH_ATTRS], gx[HOST_MESH_ATTRS], gy[HOST_MESH_ATTRS];
};

// Sets `t` up; false when the triangle is degenerate, culled or off the
// grid (nothing of it can be drawn).
bool host_mesh_raster_setup(HostMeshRasterTri* t, const HostMeshDrawParams& p, const HostMeshMaterial& mat,
                            const HostMeshTexture* tex, float alpha_scale, int grid_width, int grid_height,
                            HostMeshRasterVertex v0, HostMeshRasterVertex v1, HostMeshRasterVertex v2);
// Draws the triangle's samples in rows [row0, row1).
void host_mesh_raster_rows(const HostMeshRasterTri& t, const HostMeshSamples& s, int row0, int row1);
