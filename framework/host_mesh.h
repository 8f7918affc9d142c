// Mesh blob ("N64MESHB") and a software rasterizer for small skinned
// models: textures, materials, triangles in named display lists, a limb
// hierarchy and named poses, drawn posed with perspective-correct texturing,
// per-vertex lighting, depth, blending and supersampled edges over an
// existing 32-bit image. The caller supplies the projection. No global
// state; part of the framework's toolkit (blobs come from the builder).
#pragma once
#include <cstddef>
#include <cstdint>

struct HostMeshVertex {
  float x, y, z;
  float s, t;  // texels
  int8_t normal[3];
  uint8_t colour[4];  // red, green, blue, alpha
  uint8_t pad;
};
static_assert(sizeof(HostMeshVertex) == 28, "a vertex is 28 bytes");

struct HostMeshTexture {
  uint16_t width, height;
  uint8_t s_mode, t_mode;  // 0 wrap, 1 mirror, 2 clamp
  uint8_t s_mask, t_mask;  // 0 = the size is the period, n = 2^n texels
  const uint32_t* texels;  // 0xAARRGGBB, row-major
};

struct HostMeshMaterial {
  uint32_t flags;
  int32_t texture;  // -1 none
  uint8_t colour_a[4];
  uint8_t colour_b[4];
};

struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};
static_assert(sizeof(HostMeshTriangle) == 88, "a triangle is 88 bytes");

struct HostMeshDisplayList {
  char name[32];
  uint32_t first;
  uint32_t count;
};

struct HostMeshLimb {
  int32_t parent;        // -1 root
  int32_t display_list;  // -1 none
  float translation[3];
  float rotation[3];  // degrees
};

struct HostMeshPose {
  char name[32];
  float offset[3];
  uint32_t first;
  const float* rotations;  // three per limb
};

struct HostMesh {
  uint32_t texture_count, material_count, triangle_count, display_list_count;
  uint32_t limb_count, pose_count;
  HostMeshTexture* textures;
  HostMeshMaterial* materials;
  HostMeshTriangle* triangles;
  HostMeshDisplayList* display_lists;
  HostMeshLimb* limbs;
  HostMeshPose* poses;
  uint32_t* order;  // limb indices, parents before children
  float model_scale;
  float bounds_min[3], bounds_max[3];
  uint8_t* blob;
  size_t blob_length;
  uint32_t* texels;
  size_t texel_count;
  float* pose_floats;
  size_t pose_float_count;
};

enum : uint32_t {
  HOST_MESH_TEXTURED = 0x0001,
  HOST_MESH_VERTEX_COLOUR = 0x0002,
  HOST_MESH_LIT = 0x0004,
  HOST_MESH_COLOUR_A = 0x0008,
  HOST_MESH_ALPHA_A = 0x0010,
  HOST_MESH_COLOUR_B = 0x0020,
  HOST_MESH_ALPHA_B = 0x0040,
  HOST_MESH_BLEND = 0x0080,
  HOST_MESH_ALPHA_TEST = 0x0100,
  HOST_MESH_CULL_0 = 0x0200,
  HOST_MESH_CULL_1 = 0x0400,
  HOST_MESH_BILINEAR = 0x0800,
  HOST_MESH_NO_DEPTH_WRITE = 0x1000,
  HOST_MESH_NO_DEPTH_TEST = 0x2000,
  HOST_MESH_ADDITIVE = 0x4000,
  HOST_MESH_LERP_AB = 0x8000,
};

struct HostMeshInstance {
  int32_t display_list;
  float transform[12];  // 3 x 4, row-major
  float alpha;
};
static_assert(sizeof(HostMeshInstance) == 56, "an instance is 56 bytes");

struct HostMeshDrawStats {
  uint32_t drawn_limbs;
  uint32_t submitted_triangles;
  uint32_t rasterised_triangles;
  uint32_t written_pixels;
  int32_t min_x, min_y, max_x, max_y;
};

typedef int (*HostMeshProject)(void* user, float x, float y, float z, float* sx, float* sy);
typedef int (*HostMeshLimbHook)(void* user, int limb, int* display_list, float translation[3], float rotation[3]);

struct HostMeshDrawParams {
  const HostMesh* mesh;
  int32_t pose;
  float model[12];
  HostMeshProject project;
  void* project_user;
  float near_z;
  HostMeshLimbHook limb_hook;
  void* limb_hook_user;
  uint32_t* pixels;
  uint64_t stride;
  int32_t width, height;
  int32_t clip_x, clip_y, clip_width, clip_height;
  int32_t supersample;
  int32_t front;
  float light[3];
  float ambient;
  float diffuse;
  float colour_scale[4];
  int32_t transparent_target;
  const HostMeshInstance* extra;
  int32_t extra_count;
  HostMeshDrawStats* stats;
};

// Null with the message on the first fault; the bytes are copied.
HostMesh* host_mesh_load(const void* bytes, size_t length, const char** message);
void host_mesh_free(HostMesh* mesh);
int host_mesh_find_display_list(const HostMesh* mesh, const char* name);
int host_mesh_find_pose(const HostMesh* mesh, const char* name);
int host_mesh_display_list_bounds(const HostMesh* mesh, int index, float min[3], float max[3]);
float* host_mesh_matrix_compose(float out[12], const float basis[9], float scale, const float translation[3]);
void host_mesh_draw_params_init(HostMeshDrawParams* params);
int host_mesh_limb_origin(const HostMeshDrawParams* params, int limb, float out[3]);
// The number of target pixels written.
uint32_t host_mesh_draw(const HostMeshDrawParams* params);
