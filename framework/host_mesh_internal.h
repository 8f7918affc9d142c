// What the mesh loader and the rasterizer share: limb placement and the
// affine 3 x 4 matrix helpers.
#pragma once
#include "framework/host_mesh.h"

struct HostMeshPlacement {
  float world[12];
  int display_list;
  bool drawn;
};

// One placement per limb (indexed by limb), or null without memory; freed
// with free().
HostMeshPlacement* host_mesh_place(const HostMeshDrawParams* params);
void host_mesh_mat_mul(const float a[12], const float b[12], float out[12]);
void host_mesh_transform(const float m[12], float x, float y, float z, float out[3]);
// The placed model's vertex bounds (zeros when no limb draws); 0 without memory.
int host_mesh_compute_bounds(const HostMeshDrawParams* params, float min[3], float max[3]);
