// The writer side of the mesh blob: collects textures, materials, display
// lists with their triangles, limbs and poses, folds duplicate textures and
// materials together, checks the hierarchy and writes one "N64MESHB"
// version 1 blob that host_mesh_load accepts. Part of the framework's
// toolkit (a converter links it).
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/host_mesh.h"

struct HostMeshBuilder;

HostMeshBuilder* host_mesh_builder_create();
void host_mesh_builder_destroy(HostMeshBuilder* b);
int host_mesh_builder_add_texture(HostMeshBuilder* b, int width, int height, int s_mode, int t_mode, int s_mask,
                                  int t_mask, const uint32_t* texels);
int host_mesh_builder_add_material(HostMeshBuilder* b, uint32_t flags, int texture, const uint8_t colour_a[4],
                                   const uint8_t colour_b[4]);
int host_mesh_builder_begin_display_list(HostMeshBuilder* b, const char* name);
int host_mesh_builder_add_triangle(HostMeshBuilder* b, uint32_t material, const HostMeshVertex v[3]);
int host_mesh_builder_add_limb(HostMeshBuilder* b, int parent, int display_list, const float translation[3],
                               const float rotation[3]);
int host_mesh_builder_add_pose(HostMeshBuilder* b, const char* name, const float offset[3], const float* rotations,
                               int count);
void host_mesh_builder_set_model_scale(HostMeshBuilder* b, float scale);
// 1 with a malloc'd blob (the caller frees it) and its size, or 0 with the
// message (when the pointer is given; null on success).
int host_mesh_builder_finish(HostMeshBuilder* b, uint8_t** blob, size_t* size, const char** message);
int host_mesh_builder_texture_count(const HostMeshBuilder* b);
int host_mesh_builder_material_count(const HostMeshBuilder* b);
int host_mesh_builder_triangle_count(const HostMeshBuilder* b);
int host_mesh_builder_display_list_count(const HostMeshBuilder* b);
int host_mesh_builder_limb_count(const HostMeshBuilder* b);
