// Mesh blob builder, loader and rasterizer: the builder's folding and
// checks, the blob size, every loader refusal at its boundary, poses and
// hooks, near clipping and supersampled edges over opaque and transparent
// targets, texture addressing and filtering, blending modes in drawing
// order, and a window large enough to be drawn in bands.
#include "framework/host_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/host_mesh_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Makes a vertex that is opaque red unless told otherwise. Fields not set here, such as the
// texture coordinates, are zero, so a test that needs them or another alpha must set them
// afterwards.
HostMeshVertex vtx(float x, float y, float z, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0) {
  HostMeshVertex v = {};
  v.x = x, v.y = y, v.z = z;
  v.normal[2] = -127;
  v.colour[0] = r, v.colour[1] = g, v.colour[2] = b, v.colour[3] = 255;
  return v;
}

const float kZero[3] = {0, 0, 0};

// The builder's blob (the builder is destroyed).
Bytes finish(HostMeshBuilder* b) {
  uint8_t* blob = nullptr;
  size_t size = 0;
  const char* msg = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 1) << (msg ? msg : "");
  // The blob comes from the builder as a malloc-style block that the caller must release with
  // free. Copying it first lets the tests patch and pass it around as an ordinary vector.
  Bytes out(blob, blob + size);
  free(blob);
  host_mesh_builder_destroy(b);
  return out;
}

// A quad from (x0, y0) to (x1, y1) at depth z in one display list, drawn by
// one root limb; the material multiplies by the vertex colour.
Bytes quad_blob(float x0, float y0, float x1, float y1, float z, uint32_t flags = HOST_MESH_VERTEX_COLOUR,
                bool second_limb = false) {
  HostMeshBuilder* b = host_mesh_builder_create();
  const int mat = host_mesh_builder_add_material(b, flags, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  // Both triangles share the diagonal from (x0, y0) to (x1, y1). Samples exactly on that line can
  // belong to both, which matters to the tests that blend.
  const HostMeshVertex a[3] = {vtx(x0, y0, z), vtx(x1, y0, z), vtx(x1, y1, z)};
  const HostMeshVertex c[3] = {vtx(x0, y0, z), vtx(x1, y1, z), vtx(x0, y1, z)};
  host_mesh_builder_add_triangle(b, (uint32_t)mat, a);
  host_mesh_builder_add_triangle(b, (uint32_t)mat, c);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  if (second_limb) {
    const float t[3] = {30, 0, 0};
    // The child hangs from limb 0, shifted 30 units along x, and draws the same display list, so
    // the quad shows up twice.
    host_mesh_builder_add_limb(b, 0, 0, t, kZero);
    // A pose carries three angles in degrees for each limb, in limb order: the root stays still
    // and the child turns 90 about z. The last argument of add_pose is the number of limbs, not of
    // floats.
    const float rot[6] = {0, 0, 0, 0, 0, 90};
    host_mesh_builder_add_pose(b, "turn", kZero, rot, 2);
  }
  return finish(b);
}

// Turns a load into a string that can be compared: the loader's message on refusal, otherwise an
// empty string. The message is read only when no mesh came back.
std::string load_error(const Bytes& blob) {
  const char* msg = nullptr;
  HostMesh* m = host_mesh_load(blob.data(), blob.size(), &msg);
  host_mesh_free(m);
  return m ? "" : msg;
}

// Reads a little-endian word. The top byte is cast before the shift because it would otherwise be
// promoted to int, and a value of 128 or more would be shifted into the sign bit.
uint32_t u32_at(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }
// Overwrites one little-endian word of a blob in place, to damage a single field. An ASSERT leaves
// only this function when it fails, so an offset past the end fails the test and writes nothing.
void set32(Bytes& b, size_t at, uint32_t v) {
  ASSERT_LE(at + 4, b.size());
  const uint8_t le[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  memcpy(b.data() + at, le, 4);
}

// Adding the same texture or material again returns the earlier index, while a repeated display
// list name is refused with -1. Limb and pose mistakes are accepted when added and come out only
// at finish, which sees the whole model.
TEST(HostMeshBuilder, FoldsDuplicatesAndChecksTheHierarchy) {
  HostMeshBuilder* b = host_mesh_builder_create();
  std::vector<uint32_t> texels(64, 0xFF112233);
  const int t0 = host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, texels.data());
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, texels.data()), t0);
  // One differing texel out of 64 is enough to make a new texture, so folding compares the pixels
  // and not just the size and modes.
  texels[5] = 0;
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, texels.data()), t0 + 1);
  EXPECT_EQ(host_mesh_builder_texture_count(b), 2);
  // The vector still holds just 64 texels, so the width has to be refused before any pixel is
  // read.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1025, 8, 0, 0, 0, 0, texels.data()), -1);
  const uint8_t grey[4] = {128, 128, 128, 255};
  const int m0 = host_mesh_builder_add_material(b, 0, 7, grey, nullptr);
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, 1, grey, nullptr), m0);  // both stored with texture -1
  // With the textured flag the index has to name an existing texture, and only 0 and 1 exist here.
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_TEXTURED, 5, grey, nullptr), -1);
  const HostMeshVertex tri[3] = {vtx(0, 0, 5), vtx(1, 0, 5), vtx(0, 1, 5)};
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, tri), 0);  // no display list yet
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "a"), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "a"), -1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, tri), 1);
  // Gets index 1, which shows that the refused second "a" did not use up a slot.
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "b"), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, tri), 1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, 0, 0, kZero, kZero), 0);  // its own parent
  uint8_t* blob = nullptr;
  size_t size = 0;
  const char* msg = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: limb parent out of range");
  host_mesh_builder_destroy(b);

  b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  host_mesh_builder_add_triangle(b, 0, tri);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  host_mesh_builder_add_limb(b, 0, -1, kZero, kZero);
  const float one[3] = {0, 0, 0};
  // The pose describes one limb while the model has two, which finish reports as a mismatch.
  host_mesh_builder_add_pose(b, "short", kZero, one, 1);
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: pose limb count mismatch");
  host_mesh_builder_destroy(b);
  // Even without a builder the message pointer is filled in, so a caller can print it after any of
  // these failures.
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &blob, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: bad arguments");
}

// Builds a model with one record of each kind, checks the exact size of the blob, then loads it
// and looks at what came back.
TEST(HostMeshBuilder, BlobSizeAndRoundTrip) {
  HostMeshBuilder* b = host_mesh_builder_create();
  std::vector<uint32_t> texels(16 * 8, 0xFF00FF00);
  host_mesh_builder_add_texture(b, 16, 8, 0, 1, 0, 3, texels.data());
  host_mesh_builder_add_material(b, HOST_MESH_TEXTURED, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  const HostMeshVertex tri[3] = {vtx(0, 0, 5, 1, 2, 3), vtx(1, 0, 5), vtx(0, 1, 5)};
  host_mesh_builder_add_triangle(b, 0, tri);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  const float rot[3] = {0, 10, 0};
  host_mesh_builder_add_pose(b, "idle", kZero, rot, 1);
  uint8_t* blob = nullptr;
  size_t size = 0;
  ASSERT_EQ(host_mesh_builder_finish(b, &blob, &size, nullptr), 1);
  // The 84 bytes are the header and each "* 1" term is a single record. The last two are the 16 x
  // 8 = 128 texels and the 3 rotation floats, four bytes apiece. Together that is 84 + 236 + 512 +
  // 12 = 844. A change to any record layout in the format has to be matched here.
  EXPECT_EQ(size, 84u + 12 * 1 + 16 * 1 + 88 * 1 + 40 * 1 + 32 * 1 + 48 * 1 + 4 * 128 + 4 * 3);
  const char* msg = nullptr;
  HostMesh* m = host_mesh_load(blob, size, &msg);
  ASSERT_NE(m, nullptr) << msg;
  EXPECT_EQ(m->triangles[0].v[0].colour[0], 1);  // the colour follows the normal in memory
  EXPECT_EQ(m->triangles[0].v[0].colour[2], 3);
  EXPECT_EQ(host_mesh_find_display_list(m, "body"), 0);
  EXPECT_EQ(host_mesh_find_pose(m, "idle"), 0);
  EXPECT_EQ(host_mesh_find_pose(m, "run"), -1);
  // The bounds come from the triangle's own vertices: x runs from 0 to 1 and every z is 5, so the
  // lowest z is 5 and not 0.
  EXPECT_FLOAT_EQ(m->bounds_max[0], 1.0f);
  EXPECT_FLOAT_EQ(m->bounds_min[2], 5.0f);
  host_mesh_free(m);
  free(blob);
  host_mesh_builder_destroy(b);
}

// Each case copies a blob that loads and damages one spot, so the message can be pinned to a
// single check. The header has to be right before the sections are looked at, which is why a case
// must not break two things at once.
TEST(HostMeshLoad, RefusalsAtTheirBoundaries) {
  const Bytes good = quad_blob(0, 0, 10, 10, 5);
  ASSERT_EQ(load_error(good), "");
  // These header words hold the byte offsets at which the sections start. Reading them from the
  // blob keeps the patches below independent of how large the preceding sections are.
  const size_t materials = u32_at(good, 44), triangles = u32_at(good, 48), limbs = u32_at(good, 56);
  struct Case {
    const char* what;
    Bytes blob;
    const char* message;
  };
  std::vector<Case> cases;
  // One byte less than the 84-byte header.
  cases.push_back({"83 bytes", Bytes(good.begin(), good.begin() + 83), "host_mesh: blob missing or implausible size"});
  Bytes v2 = good;
  set32(v2, 8, 2);
  cases.push_back({"version 2", v2, "host_mesh: unsupported version"});
  Bytes magic = good;
  magic[0] = 'X';
  cases.push_back({"magic", magic, "host_mesh: bad magic"});
  Bytes total = good;
  // The header's last word repeats the blob's size, and a difference of one byte is enough for
  // refusal.
  set32(total, 80, (uint32_t)good.size() + 1);
  cases.push_back({"total", total, "host_mesh: total_size mismatch"});
  Bytes textured = good;
  // The material's flags are its first word. Its texture index is already -1, which was fine until
  // this flag asked for a texture.
  set32(textured, materials, HOST_MESH_TEXTURED);  // texture -1 with the textured flag
  cases.push_back({"texture -1 textured", textured, "host_mesh: invalid material texture"});
  Bytes far = good;
  const float big = 1000001.0f;
  // A triangle record begins with its material index, so the first vertex's x lies four bytes in.
  // The number is finite; the loader uses the same message for coordinates that are too large.
  memcpy(&far[triangles + 4], &big, 4);
  cases.push_back({"coordinate 1,000,001", far, "host_mesh: non-finite vertex"});
  Bytes self = good;
  // The parent is the first word of a limb record, so limb 0 now names itself.
  set32(self, limbs, 0);
  cases.push_back({"self parent", self, "host_mesh: invalid limb record"});
  Bytes section = good;
  // This is the offset of the triangle section. Starting it at the end of the blob leaves no room
  // for even one record.
  set32(section, 48, (uint32_t)good.size());
  cases.push_back({"section past the end", section, "host_mesh: section out of bounds"});
  for (const Case& c : cases) EXPECT_EQ(load_error(c.blob), c.message) << c.what;
  const char* msg = nullptr;
  // One byte over 64 MiB, claimed for a buffer that is far smaller: the size must be refused
  // before the data is touched.
  EXPECT_EQ(host_mesh_load(good.data(), (64u << 20) + 1, &msg), nullptr);
  EXPECT_STREQ(msg, "host_mesh: blob missing or implausible size");
  EXPECT_EQ(host_mesh_load(nullptr, 100, &msg), nullptr);
}

// These blobs all pass the builder, since finish() expects success, so the refusals tested here
// belong to the loader alone.
TEST(HostMeshLoad, TextureLimbAndPoseRefusals) {
  const HostMeshVertex tri[3] = {vtx(0, 0, 5), vtx(1, 0, 5), vtx(0, 1, 5)};
  std::vector<uint32_t> texels(4, 0xFFFFFFFF);
  // The rows sit on both sides of the limits: addressing mode 2 and mask 10 are the last accepted
  // values, 3 and 11 the first refused.
  struct TexCase {
    int s_mode, s_mask;
    bool ok;
  } tex_cases[] = {{2, 10, true}, {3, 0, false}, {0, 11, false}};
  for (const TexCase& c : tex_cases) {
    HostMeshBuilder* b = host_mesh_builder_create();
    host_mesh_builder_add_texture(b, 2, 2, c.s_mode, 0, c.s_mask, 0, texels.data());
    host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "a");
    host_mesh_builder_add_triangle(b, 0, tri);
    host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
    EXPECT_EQ(load_error(finish(b)), c.ok ? "" : "host_mesh: invalid texture record") << c.s_mode << " " << c.s_mask;
  }
  // Two limbs that are each other's parent (the builder leaves cycles to the loader).
  HostMeshBuilder* b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  host_mesh_builder_add_triangle(b, 0, tri);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  // Limb 2 does not exist yet at this point. Parents can be checked only once all limbs are in, so
  // a forward reference has to be accepted here.
  host_mesh_builder_add_limb(b, 2, 0, kZero, kZero);
  host_mesh_builder_add_limb(b, 1, 0, kZero, kZero);
  EXPECT_EQ(load_error(finish(b)), "host_mesh: limb parent cycle");
  // A pose whose first rotation index is not a multiple of 3.
  b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  host_mesh_builder_add_triangle(b, 0, tri);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  const float rots[6] = {0, 0, 0, 0, 0, 0};
  host_mesh_builder_add_pose(b, "p", kZero, rots, 1);
  Bytes blob = finish(b);
  // Header word 60 gives the start of the pose section, and the last word of the 48-byte pose
  // record, at offset 44, is its first rotation index. Each limb uses three angles, so an index of
  // 1 would begin in the middle of a triple.
  set32(blob, u32_at(blob, 60) + 44, 1);
  EXPECT_EQ(load_error(blob), "host_mesh: invalid pose record");
}

// Screen = view x and y, so a quad's pixels are its own coordinates.
int flat(void*, float x, float y, float, float* sx, float* sy) {
  *sx = x;
  *sy = y;
  return 1;
}

// A small target of 32-bit pixels, alpha in the top byte, then red, green and blue, that starts
// out opaque black. The pixel vector is sized for 64 x 32 and does not follow w and h, so whoever
// changes those must assign px again.
struct Canvas {
  int w = 64, h = 32;
  std::vector<uint32_t> px = std::vector<uint32_t>((size_t)64 * 32, 0xFF000000);
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Starts from the default parameters and overrides what the tests vary, so fields not named here,
// such as the near depth, keep their defaults. The result is the number of pixels drawn, and a
// pixel covered by several triangles counts once.
uint32_t draw(const HostMesh* m, Canvas& c, HostMeshDrawStats* stats = nullptr, int ss = 1, int transparent = 0,
              int pose = -1, HostMeshLimbHook hook = nullptr) {
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = m;
  p.project = flat;
  p.pixels = c.px.data();
  // The stride is in bytes, not pixels: 64 pixels make 256.
  p.stride = (uint64_t)c.w * 4;
  p.width = c.w, p.height = c.h;
  p.supersample = ss;
  p.transparent_target = transparent;
  p.pose = pose;
  p.limb_hook = hook;
  p.stats = stats;
  return host_mesh_draw(&p);
}

// Uses EXPECT because an ASSERT cannot return from a function with a result. After a failed load
// the caller therefore goes on with a null mesh.
HostMesh* load(const Bytes& b) {
  const char* msg = nullptr;
  HostMesh* m = host_mesh_load(b.data(), b.size(), &msg);
  EXPECT_NE(m, nullptr) << (msg ? msg : "");
  return m;
}

TEST(HostMeshDraw, QuadPosesHooksAndStats) {
  HostMesh* m = load(quad_blob(2, 2, 10, 6, 5));
  Canvas c;
  HostMeshDrawStats st;
  // Columns 2 to 9 and rows 2 to 5: 8 x 4 = 32 pixels, although two triangles meet along the
  // diagonal.
  EXPECT_EQ(draw(m, c, &st), 8u * 4);
  EXPECT_EQ(c.at(2, 2), 0xFFFF0000u);
  EXPECT_EQ(c.at(9, 5), 0xFFFF0000u);
  // The right edge is at x = 10, and pixel 10 has its centre at 10.5, so it stays black.
  EXPECT_EQ(c.at(10, 5), 0xFF000000u);
  EXPECT_EQ(st.drawn_limbs, 1u);
  EXPECT_EQ(st.submitted_triangles, 2u);
  EXPECT_EQ(st.rasterised_triangles, 2u);
  EXPECT_EQ(st.min_x, 2);
  // The reported bounds name the last pixel drawn, so the lower edge at 6 gives 5.
  EXPECT_EQ(st.max_y, 5);
  Canvas hidden;
  // A limb hook that returns 0 hides its limb, and this mesh has no other.
  EXPECT_EQ(draw(m, hidden, nullptr, 1, 0, -1, [](void*, int, int*, float*, float*) { return 0; }), 0u);
  host_mesh_free(m);
  // A child limb 30 units to the right; the pose turns it by 90 degrees
  // about z, so its quad swings from x 32..40 to x 24..28.
  m = load(quad_blob(2, 2, 10, 6, 5, HOST_MESH_VERTEX_COLOUR, true));
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = m;
  float origin[3];
  // Only the mesh is set: finding a limb's position needs neither a target nor a projection.
  ASSERT_EQ(host_mesh_limb_origin(&p, 1, origin), 1);
  EXPECT_FLOAT_EQ(origin[0], 30.0f);
  Canvas rest, turned;
  // Two separate quads of 32 pixels each, the child's at x 32 to 40.
  EXPECT_EQ(draw(m, rest, &st), 64u);
  EXPECT_EQ(st.drawn_limbs, 2u);
  EXPECT_EQ(rest.at(35, 3), 0xFFFF0000u);
  EXPECT_EQ(rest.at(26, 8), 0xFF000000u);
  EXPECT_EQ(draw(m, turned, &st, 1, 0, host_mesh_find_pose(m, "turn")), 64u);
  EXPECT_EQ(turned.at(35, 3), 0xFF000000u);
  // Turning by 90 degrees sends a point (x, y) of the child to (30 - y, x). The quad with x 2..10
  // and y 2..6 therefore lands on x 24..28 and y 2..10, which contains (26, 8) and leaves (35, 3)
  // empty.
  EXPECT_EQ(turned.at(26, 8), 0xFFFF0000u);
  host_mesh_free(m);
}

TEST(HostMeshDraw, NearClipping) {
  HostMeshDrawStats st;
  Canvas c;
  HostMesh* front = load(quad_blob(2, 2, 10, 6, 0.5f));  // wholly in front of near 1.0
  EXPECT_EQ(draw(front, c, &st), 0u);
  EXPECT_EQ(st.rasterised_triangles, 0u);
  host_mesh_free(front);
  // One triangle crossing the near depth: cut into one or two.
  HostMeshBuilder* b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, HOST_MESH_VERTEX_COLOUR, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  // With near at 1.0 only the vertex at z = 5 survives, and cutting off the other two leaves one
  // smaller triangle. The edge from (2, 2, 0.5) to (20, 2, 5) is cut after 0.5 / 4.5 of its
  // length, at x = 4.
  const HostMeshVertex one_in[3] = {vtx(2, 2, 0.5f), vtx(20, 2, 5), vtx(2, 20, 0.5f)};
  // Here two vertices survive. Cutting off the third leaves a shape with four corners, which has
  // to be drawn as two triangles.
  const HostMeshVertex two_in[3] = {vtx(2, 2, 5), vtx(20, 2, 5), vtx(2, 20, 0.5f)};
  host_mesh_builder_add_triangle(b, 0, one_in);
  host_mesh_builder_begin_display_list(b, "b");
  host_mesh_builder_add_triangle(b, 0, two_in);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  HostMesh* m = load(finish(b));
  EXPECT_GT(draw(m, c, &st), 0u);
  EXPECT_EQ(st.rasterised_triangles, 1u);
  // Points the loaded limb at the other display list, so the same mesh can serve the second case.
  m->limbs[0].display_list = 1;
  EXPECT_GT(draw(m, c, &st), 0u);
  EXPECT_EQ(st.rasterised_triangles, 2u);
  host_mesh_free(m);
}

TEST(HostMeshDraw, FarVerticesAreClampedToTheTarget) {
  // The projection throws the right edge a trillion pixels away.
  HostMesh* m = load(quad_blob(2, 2, 20, 6, 5));
  Canvas c;
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = m;
  // Only the vertices at x = 20 are thrown out, to 2e12, far beyond what a 32-bit integer can
  // hold. The left edge keeps its place.
  p.project = [](void*, float x, float y, float, float* sx, float* sy) {
    *sx = x > 10 ? x * 1e11f : x;
    *sy = y;
    return 1;
  };
  p.pixels = c.px.data();
  p.stride = (uint64_t)c.w * 4;
  p.width = c.w, p.height = c.h;
  p.supersample = 4;
  // The quad now reaches the right border: columns 2 to 63 over four rows, or 62 x 4 = 248 pixels.
  EXPECT_EQ(host_mesh_draw(&p), (64u - 2) * 4);
  EXPECT_EQ(c.at(63, 5), 0xFFFF0000u);
  host_mesh_free(m);
}

TEST(HostMeshDraw, SupersampledEdges) {
  // A quad whose right edge at x = 10.5 covers half of pixel column 10.
  HostMesh* m = load(quad_blob(2, 2, 10.5f, 6, 5));
  Canvas opaque;
  for (uint32_t& p : opaque.px) p = 0xFF0000FF;
  draw(m, opaque, nullptr, 4);
  const uint32_t edge = opaque.at(10, 3);
  // Half the samples in this pixel are red and half keep the blue background, so both channels
  // come to about 255 / 2 = 127.5. The tolerance allows for rounding.
  EXPECT_NEAR((int)((edge >> 16) & 255), 128, 2);  // halfway from blue to red
  EXPECT_NEAR((int)(edge & 255), 128, 2);
  EXPECT_EQ(opaque.at(9, 3), 0xFFFF0000u);
  host_mesh_free(m);
  // Over an all-zero target with the transparent flag: written only when at
  // least half its samples are covered.
  struct Case {
    float right;
    bool written;
  } cases[] = {{10.5f, true}, {10.25f, false}, {10.75f, true}};
  for (const Case& k : cases) {
    HostMesh* q = load(quad_blob(2, 2, k.right, 6, 5));
    Canvas zero;
    for (uint32_t& p : zero.px) p = 0;
    draw(q, zero, nullptr, 4, 1);
    EXPECT_EQ(zero.at(10, 3) != 0, k.written) << k.right;
    if (k.written) {
      // On a transparent target a pixel that is written gets the full colour and not a mix with
      // the empty background, so the edge has no dark fringe.
      EXPECT_EQ(zero.at(10, 3), 0xFFFF0000u) << k.right;
    }
    host_mesh_free(q);
  }
}

// Quads drawn in order by one limb, each with its own material; texture
// coordinates run from (0, 0) at (x0, y0) to (s1, t1) at (x1, y1).
struct Layer {
  float x0, y0, x1, y1, z;
  uint32_t flags;
  uint8_t rgba[4];
  // The far texture coordinates are counted in texels, not as a fraction of the texture. Layers
  // without a texture can leave them out.
  float s1 = 0, t1 = 0;
};

// Only addressing along s can be chosen; layers_blob() fixes t to mode 2 with no mask. The texels
// must number width times height.
struct Texture {
  int width, height, s_mode, s_mask;
  std::vector<uint32_t> texels;
};

// Triangles go into one display list in the order of the layers, and that order is what the
// blending tests rely on. Layers with equal flags may end up sharing a material, which does no
// harm because their colours are stored in the vertices.
Bytes layers_blob(const std::vector<Layer>& layers, const Texture* tex = nullptr) {
  HostMeshBuilder* b = host_mesh_builder_create();
  const int t = tex ? host_mesh_builder_add_texture(b, tex->width, tex->height, tex->s_mode, 2, tex->s_mask, 0,
                                                    tex->texels.data())
                    : -1;
  host_mesh_builder_begin_display_list(b, "layers");
  for (const Layer& l : layers) {
    const int mat = host_mesh_builder_add_material(b, l.flags, (l.flags & HOST_MESH_TEXTURED) ? t : -1, nullptr, nullptr);
    auto v = [&](float x, float y, float s, float u) {
      HostMeshVertex out = vtx(x, y, l.z, l.rgba[0], l.rgba[1], l.rgba[2]);
      // vtx() always makes opaque vertices; the layer's own alpha has to replace that for blending
      // and the alpha test.
      out.colour[3] = l.rgba[3];
      out.s = s, out.t = u;
      return out;
    };
    const HostMeshVertex a[3] = {v(l.x0, l.y0, 0, 0), v(l.x1, l.y0, l.s1, 0), v(l.x1, l.y1, l.s1, l.t1)};
    const HostMeshVertex c[3] = {v(l.x0, l.y0, 0, 0), v(l.x1, l.y1, l.s1, l.t1), v(l.x0, l.y1, 0, l.t1)};
    host_mesh_builder_add_triangle(b, (uint32_t)mat, a);
    host_mesh_builder_add_triangle(b, (uint32_t)mat, c);
  }
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  return finish(b);
}

int red(uint32_t c) { return (c >> 16) & 255; }
int green(uint32_t c) { return (c >> 8) & 255; }
int blue(uint32_t c) { return c & 255; }

TEST(HostMeshDraw, TextureAddressingModes) {
  // Four texels across; texture s runs 0..8 over 16 pixels, so pixel x
  // samples s = (x + 0.5) / 2.
  const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  struct Case {
    const char* name;
    int mode, mask;
    // The index of the texel expected at each pixel. Pixel 9 samples s = 4.75, one step past the
    // last texel: wrapping gives 0, mirroring 3 and clamping 3. A mask of 1 repeats after 2
    // texels, although the texture has 4.
    int texel[16];
  } cases[] = {
      {"wrap", 0, 0, {0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3}},
      {"mirror", 1, 0, {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0}},
      {"clamp", 2, 0, {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
      {"wrap by a mask of 1", 0, 1, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}},
  };
  for (const Case& k : cases) {
    const Texture tex = {4, 1, k.mode, k.mask, texels};
    HostMesh* m = load(layers_blob({{0, 0, 16, 2, 5, HOST_MESH_TEXTURED, {255, 255, 255, 255}, 8, 1}}, &tex));
    Canvas c;
    draw(m, c);
    for (int x = 0; x < 16; x++) EXPECT_EQ(c.at(x, 1), texels[k.texel[x]]) << k.name << " x " << x;
    host_mesh_free(m);
  }
}

TEST(HostMeshDraw, BilinearFilteringAndVertexColour) {
  // Black then white, clamped: s = (x + 0.5) / 4 blends them from s = 0.5
  // to 1.5; the vertex colour (half green) then scales the result.
  const Texture tex = {2, 1, 2, 0, {0xFF000000, 0xFFFFFFFF}};
  HostMesh* m = load(layers_blob(
      {{0, 0, 8, 2, 5, HOST_MESH_TEXTURED | HOST_MESH_BILINEAR | HOST_MESH_VERTEX_COLOUR, {255, 128, 255, 255}, 2, 1}},
      &tex));
  Canvas c;
  draw(m, c);
  for (int x = 0; x < 8; x++) {
    // Texel centres lie at half positions, so the blend is 0 up to s = 0.5 and 1 from s = 1.5 on.
    // For x = 3, s is 0.875 and f is 0.375, which gives red about 96 and green 48.
    const float f = std::fmin(1.0f, std::fmax(0.0f, (x + 0.5f) / 4 - 0.5f));
    EXPECT_NEAR(red(c.at(x, 1)), 255 * f, 1) << x;
    EXPECT_NEAR(green(c.at(x, 1)), 128 * f, 1) << x;
  }
  host_mesh_free(m);
}

TEST(HostMeshDraw, BlendingModesInDrawingOrder) {
  const uint32_t V = HOST_MESH_VERTEX_COLOUR;
  // The first layer is the background and the second tests one flag against it. A smaller z is
  // nearer, so a second layer at 4 passes the depth test over 5. Half white gives 255 * 128 / 255
  // = 128 in the channels that red leaves at zero. The two alpha rows place the threshold above
  // 100 and no higher than 200.
  struct Case {
    const char* name;
    std::vector<Layer> layers;
    int r, g, b;
  } cases[] = {
      {"half white over red", {{0, 0, 8, 8, 5, V, {255, 0, 0, 255}}, {0, 0, 8, 8, 4, V | HOST_MESH_BLEND, {255, 255, 255, 128}}}, 255, 128, 128},
      {"green added to red", {{0, 0, 8, 8, 5, V, {255, 0, 0, 255}}, {0, 0, 8, 8, 4, V | HOST_MESH_ADDITIVE, {0, 255, 0, 255}}}, 255, 255, 0},
      {"alpha test refuses 100", {{0, 0, 8, 8, 5, V, {255, 0, 0, 255}}, {0, 0, 8, 8, 4, V | HOST_MESH_ALPHA_TEST, {0, 0, 255, 100}}}, 255, 0, 0},
      {"alpha test keeps 200", {{0, 0, 8, 8, 5, V, {255, 0, 0, 255}}, {0, 0, 8, 8, 4, V | HOST_MESH_ALPHA_TEST, {0, 0, 255, 200}}}, 0, 0, 255},
      {"the nearer layer wins", {{0, 0, 8, 8, 4, V, {255, 0, 0, 255}}, {0, 0, 8, 8, 5, V, {0, 0, 255, 255}}}, 255, 0, 0},
      {"unless depth is not tested", {{0, 0, 8, 8, 4, V, {255, 0, 0, 255}}, {0, 0, 8, 8, 5, V | HOST_MESH_NO_DEPTH_TEST, {0, 0, 255, 255}}}, 0, 0, 255},
  };
  for (const Case& k : cases) {
    HostMesh* m = load(layers_blob(k.layers));
    Canvas c;
    draw(m, c, nullptr, 2);
    // Off the quads' diagonal, whose samples both triangles cover.
    const uint32_t px = c.at(6, 2);
    EXPECT_NEAR(red(px), k.r, 1) << k.name;
    EXPECT_NEAR(green(px), k.g, 1) << k.name;
    EXPECT_NEAR(blue(px), k.b, 1) << k.name;
    host_mesh_free(m);
  }
}

TEST(HostMeshDraw, LargeWindowIsSeamlessAcrossBands) {
  // Big enough at supersample 4 to be split into bands of rows: every
  // pixel of the quad shows the blend over the opaque layer beneath it,
  // and none outside it is touched.
  const uint32_t V = HOST_MESH_VERTEX_COLOUR;
  HostMesh* m = load(layers_blob({{8, 8, 500, 250, 5, V, {0, 0, 255, 255}},
                                  {8, 8, 500, 250, 4, V | HOST_MESH_BLEND, {255, 255, 255, 128}}}));
  Canvas c;
  c.w = 512, c.h = 256;
  // Canvas allocates for its default size only, so the pixels must be made anew after w and h
  // change.
  c.px.assign((size_t)c.w * c.h, 0xFF000000);
  HostMeshDrawStats st;
  // 500 - 8 = 492 columns by 250 - 8 = 242 rows. Both layers cover every one of these pixels, yet
  // each counts once.
  EXPECT_EQ(draw(m, c, &st, 4), 492u * 242u);
  EXPECT_EQ(st.min_x, 8);
  EXPECT_EQ(st.max_x, 499);
  EXPECT_EQ(st.min_y, 8);
  EXPECT_EQ(st.max_y, 249);
  // Mismatches are counted so that a broken picture gives one failure and not up to 131,072 of
  // them.
  int wrong = 0;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      const bool inside = x >= 8 && x < 500 && y >= 8 && y < 250;
      const uint32_t px = c.at(x, y);
      // White at alpha 128 over blue gives red 128 and leaves blue at 255. A pixel blended twice,
      // at a band border or on the quad's diagonal, would have red near 192, and one missed would
      // have 0, so either is counted.
      if (inside ? std::abs(red(px) - 128) > 1 || blue(px) != 255 : px != 0xFF000000) wrong++;
    }
  EXPECT_EQ(wrong, 0);
  host_mesh_free(m);
}

}  // namespace
