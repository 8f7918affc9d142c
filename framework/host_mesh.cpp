// Mesh blob loading with every record checked before it is believed, the
// name and bounds queries, matrices, and limb placement (shared by drawing,
// the bounds and the limb origin). The rasterizer is host_mesh_draw.cpp.
#include "framework/host_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/host_mesh_internal.h"

namespace {

// Turns a binary mesh blob into arrays that the other functions index without checking again.
// Loading copies the blob, checks the header and section ranges, decodes each record, orders the
// limbs so that parents come first and finally computes the bounds of the unposed mesh. Placement
// walks that order and gives each limb a world matrix, which the bounds and limb origin queries
// then read. A mesh is released with host_mesh_free, which also cleans up after a load that fails
// partway.
constexpr size_t kMinBlob = 84;
constexpr size_t kMaxBlob = 64u << 20;
// Also keeps record offsets inside 32 bits: 1,048,576 records of 88 bytes, the largest size, come
// to about 92 million.
constexpr uint32_t kMaxCount = 1u << 20;
constexpr float kMaxCoordinate = 1000000.0f;

// Builds the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of p matters. The bytes 54 00 00 00 give 84.
uint32_t u32_at(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
float f32_at(const uint8_t* p) {
  uint32_t u = u32_at(p);
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// A section of count records of size bytes at offset: aligned and inside.
bool section_ok(uint32_t offset, uint64_t count, uint64_t size, size_t length) {
  // The sum is done in 64 bits. In 32 bits, offset 0xFFFFFFFC plus 12 would wrap to 8 and pass the
  // test.
  return offset % 4 == 0 && (uint64_t)offset + count * size <= length;
}

// With INFINITY as the limit, only NaN and infinite values are refused.
bool finite_all(const float* f, int n, float limit) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(f[i]) || std::fabs(f[i]) > limit) return false;
  return true;
}

}  // namespace

// Works on a half-built mesh, since calloc left the pointers not yet set at null. Texture texels
// and pose rotations point into the shared arrays and are not freed on their own.
void host_mesh_free(HostMesh* m) {
  if (!m) return;
  free(m->textures);
  free(m->materials);
  free(m->triangles);
  free(m->display_lists);
  free(m->limbs);
  free(m->poses);
  free(m->order);
  free(m->blob);
  free(m->texels);
  free(m->pose_floats);
  free(m);
}

// Returns a new mesh that the caller owns, or null with a fixed text in message. The bytes are
// copied, so the caller may release them afterwards.
HostMesh* host_mesh_load(const void* bytes, size_t length, const char** message) {
  const char* dummy;
  if (!message) message = &dummy;
  *message = nullptr;
  // The last header field read below sits at offset 80 and takes 4 bytes, hence the minimum of 84.
  // This check must come before any header read.
  if (!bytes || length < kMinBlob || length > kMaxBlob) {
    *message = "host_mesh: blob missing or implausible size";
    return nullptr;
  }
  HostMesh* m = (HostMesh*)calloc(1, sizeof(HostMesh));
  uint8_t* blob = m ? (uint8_t*)malloc(length) : nullptr;
  if (!blob) {
    free(m);
    *message = "host_mesh: out of memory";
    return nullptr;
  }
  memcpy(blob, bytes, length);
  m->blob = blob;
  m->blob_length = length;
  auto fail = [&](const char* text) -> HostMesh* {
    *message = text;
    host_mesh_free(m);
    return nullptr;
  };
  const uint8_t* h = blob;
  if (memcmp(h, "N64MESHB", 8)) return fail("host_mesh: bad magic");
  if (u32_at(h + 8) != 1) return fail("host_mesh: unsupported version");
  uint32_t counts[6];
  for (int i = 0; i < 6; i++) {
    counts[i] = u32_at(h + 12 + 4 * i);
    if (counts[i] > kMaxCount) return fail("host_mesh: count out of range");
  }
  if (u32_at(h + 80) != length) return fail("host_mesh: total_size mismatch");
  m->model_scale = f32_at(h + 36);
  // Written as a negated comparison, which refuses zero and negative scales alike.
  if (!std::isfinite(m->model_scale) || !(m->model_scale > 0)) return fail("host_mesh: bad model_scale");
  static const uint32_t kRecordSize[6] = {12, 16, 88, 40, 32, 48};
  uint32_t offsets[6];
  for (int i = 0; i < 6; i++) {
    offsets[i] = u32_at(h + 40 + 4 * i);
    if (!section_ok(offsets[i], counts[i], kRecordSize[i], length)) return fail("host_mesh: section out of bounds");
  }
  const uint32_t texel_off = u32_at(h + 64), texel_size = u32_at(h + 68);
  const uint32_t pose_off = u32_at(h + 72), pose_size = u32_at(h + 76);
  // Texel and pose sizes are in bytes, so they are passed as counts of one-byte records. Both must
  // be whole 4-byte values.
  if (texel_size % 4 || !section_ok(texel_off, texel_size, 1, length) || pose_size % 4 ||
      !section_ok(pose_off, pose_size, 1, length))
    return fail("host_mesh: section out of bounds");
  m->texture_count = counts[0];
  m->material_count = counts[1];
  m->triangle_count = counts[2];
  m->display_list_count = counts[3];
  m->limb_count = counts[4];
  m->pose_count = counts[5];
  // Textures and poses are optional, but the other four sections need at least one record.
  if (!m->material_count || !m->triangle_count || !m->display_list_count || !m->limb_count)
    return fail("host_mesh: empty mesh");

  // One spare record, because calloc may return null for a count of zero and that would look like
  // a failed allocation. The poses do the same, and the two malloc calls below ask for at least 4
  // bytes.
  m->textures = (HostMeshTexture*)calloc(m->texture_count + 1, sizeof(HostMeshTexture));
  m->materials = (HostMeshMaterial*)calloc(m->material_count, sizeof(HostMeshMaterial));
  m->triangles = (HostMeshTriangle*)calloc(m->triangle_count, sizeof(HostMeshTriangle));
  m->display_lists = (HostMeshDisplayList*)calloc(m->display_list_count, sizeof(HostMeshDisplayList));
  m->limbs = (HostMeshLimb*)calloc(m->limb_count, sizeof(HostMeshLimb));
  m->poses = (HostMeshPose*)calloc(m->pose_count + 1, sizeof(HostMeshPose));
  m->order = (uint32_t*)calloc(m->limb_count, sizeof(uint32_t));
  m->texel_count = texel_size / 4;
  m->texels = (uint32_t*)malloc(texel_size ? texel_size : 4);
  // A pose section of 40 bytes holds 10 floats, of which 9 are kept.
  m->pose_float_count = pose_size / 4 / 3 * 3;  // whole triples only
  m->pose_floats = (float*)malloc(pose_size ? pose_size : 4);
  if (!m->textures || !m->materials || !m->triangles || !m->display_lists || !m->limbs || !m->poses || !m->order ||
      !m->texels || !m->pose_floats)
    return fail("host_mesh: out of memory");
  for (size_t i = 0; i < m->texel_count; i++) m->texels[i] = u32_at(blob + texel_off + 4 * i);
  for (size_t i = 0; i < m->pose_float_count; i++) m->pose_floats[i] = f32_at(blob + pose_off + 4 * i);

  for (uint32_t i = 0; i < m->texture_count; i++) {
    const uint8_t* r = blob + offsets[0] + 12 * i;
    HostMeshTexture& t = m->textures[i];
    t.width = (uint16_t)(r[0] | r[1] << 8);
    t.height = (uint16_t)(r[2] | r[3] << 8);
    t.s_mode = r[4], t.t_mode = r[5], t.s_mask = r[6], t.t_mask = r[7];
    // Counted in texels, not bytes. A 32 by 32 texture starting at 100 needs at least 1124 texels
    // in the mesh.
    const uint32_t first = u32_at(r + 8);
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.s_mode > 2 || t.t_mode > 2 ||
        t.s_mask > 10 || t.t_mask > 10 || (uint64_t)first + (uint64_t)t.width * t.height > m->texel_count)
      return fail("host_mesh: invalid texture record");
    t.texels = m->texels + first;
  }
  for (uint32_t i = 0; i < m->material_count; i++) {
    const uint8_t* r = blob + offsets[1] + 16 * i;
    HostMeshMaterial& mat = m->materials[i];
    mat.flags = u32_at(r);
    mat.texture = (int32_t)u32_at(r + 4);
    memcpy(mat.colour_a, r + 8, 4);
    memcpy(mat.colour_b, r + 12, 4);
    const bool textured = mat.flags & HOST_MESH_TEXTURED;
    // -1 means no texture and is accepted only without the textured flag. The count is widened to
    // a signed type so that -1 is not compared as a huge unsigned number.
    if (mat.texture < -1 || mat.texture >= (int64_t)m->texture_count || (mat.texture == -1 && textured))
      return fail("host_mesh: invalid material texture");
  }
  for (uint32_t i = 0; i < m->triangle_count; i++) {
    const uint8_t* r = blob + offsets[2] + 88 * i;
    HostMeshTriangle& tri = m->triangles[i];
    tri.material = u32_at(r);
    if (tri.material >= m->material_count) return fail("host_mesh: triangle material out of range");
    for (int k = 0; k < 3; k++) {
      // A vertex takes 28 bytes: five floats, the normal at 20 and the colour at 24. Three of them
      // after the 4-byte material index make up the 88-byte record.
      const uint8_t* v = r + 4 + 28 * k;
      HostMeshVertex& out = tri.v[k];
      float f[5];
      for (int j = 0; j < 5; j++) f[j] = f32_at(v + 4 * j);
      if (!finite_all(f, 5, kMaxCoordinate)) return fail("host_mesh: non-finite vertex");
      out.x = f[0], out.y = f[1], out.z = f[2], out.s = f[3], out.t = f[4];
      memcpy(out.normal, v + 20, 3);
      memcpy(out.colour, v + 24, 4);  // in memory the colour follows the normal
      out.pad = 0;
    }
  }
  for (uint32_t i = 0; i < m->display_list_count; i++) {
    const uint8_t* r = blob + offsets[3] + 40 * i;
    HostMeshDisplayList& d = m->display_lists[i];
    memcpy(d.name, r, 32);
    // The name field may be full, so its last byte is given up for the terminator and at most 31
    // characters count.
    d.name[31] = '\0';
    d.first = u32_at(r + 32);
    d.count = u32_at(r + 36);
    // Added in 64 bits so that a large first cannot wrap around. The bounds loops rely on this
    // range when they index the triangles.
    if ((uint64_t)d.first + d.count > m->triangle_count) return fail("host_mesh: display list range out of bounds");
  }
  for (uint32_t i = 0; i < m->limb_count; i++) {
    const uint8_t* r = blob + offsets[4] + 32 * i;
    HostMeshLimb& l = m->limbs[i];
    l.parent = (int32_t)u32_at(r);
    l.display_list = (int32_t)u32_at(r + 4);
    float f[6];
    for (int j = 0; j < 6; j++) f[j] = f32_at(r + 8 + 4 * j);
    memcpy(l.translation, f, 12);
    memcpy(l.rotation, f + 3, 12);
    // A limb that names itself as parent is refused here; longer loops show up in the ordering
    // below.
    const bool parent_ok = l.parent == -1 || (l.parent >= 0 && (uint32_t)l.parent < m->limb_count && l.parent != (int32_t)i);
    const bool list_ok = l.display_list >= -1 && l.display_list < (int64_t)m->display_list_count;
    if (!parent_ok || !list_ok || !finite_all(f, 6, INFINITY)) return fail("host_mesh: invalid limb record");
  }
  // Placement order: passes in index order until a pass adds nothing.
  uint32_t placed = 0;
  bool have_root = false;
  uint8_t* done = (uint8_t*)calloc(m->limb_count, 1);
  if (!done) return fail("host_mesh: out of memory");
  // A limb is added once its parent is in the list. If limb 0 hangs from limb 1 and limb 1 is a
  // root, the first pass adds 1, the second adds 0, and the order is 1, 0.
  for (bool added = true; added;) {
    added = false;
    for (uint32_t i = 0; i < m->limb_count; i++) {
      const int32_t p = m->limbs[i].parent;
      if (done[i] || (p != -1 && !done[p])) continue;
      have_root |= p == -1;
      done[i] = 1;
      m->order[placed++] = i;
      added = true;
    }
  }
  free(done);
  // Limbs left over belong to a parent loop or hang below one. If no root was seen, nothing could
  // be placed at all.
  if (placed < m->limb_count) return fail(have_root ? "host_mesh: limb parent cycle" : "host_mesh: no root limb");
  for (uint32_t i = 0; i < m->pose_count; i++) {
    const uint8_t* r = blob + offsets[5] + 48 * i;
    HostMeshPose& p = m->poses[i];
    memcpy(p.name, r, 32);
    p.name[31] = '\0';
    float off[3] = {f32_at(r + 32), f32_at(r + 36), f32_at(r + 40)};
    memcpy(p.offset, off, 12);
    p.first = u32_at(r + 44);
    // first counts floats, and a pose holds three angles for each limb. With 2 limbs and first 6,
    // the mesh needs at least 12 pose floats.
    if (!finite_all(off, 3, INFINITY) || p.first % 3 || (uint64_t)p.first + 3ull * m->limb_count > m->pose_float_count)
      return fail("host_mesh: invalid pose record");
    p.rotations = m->pose_floats + p.first;
    if (!finite_all(p.rotations, (int)(3 * m->limb_count), INFINITY)) return fail("host_mesh: non-finite pose rotation");
  }
  // The default parameters mean no pose, no hook and an identity model matrix, so the stored
  // bounds describe the limbs' own rotations. This comes last because placement needs the finished
  // limbs, order and display lists.
  HostMeshDrawParams params;
  host_mesh_draw_params_init(&params);
  params.mesh = m;
  if (!host_mesh_compute_bounds(&params, m->bounds_min, m->bounds_max)) return fail("host_mesh: out of memory");
  return m;
}

// Steps from name to name by the size of the whole record and returns the first match. Stored
// names end by byte 31, so a longer search text cannot match.
static int find_name(const char* names, size_t stride, uint32_t count, const char* name) {
  if (!names || !name) return -1;
  for (uint32_t i = 0; i < count; i++)
    if (!strncmp(names + stride * i, name, 32)) return (int)i;
  return -1;
}

int host_mesh_find_display_list(const HostMesh* m, const char* name) {
  return m ? find_name(m->display_lists ? m->display_lists[0].name : nullptr, sizeof(HostMeshDisplayList),
                       m->display_list_count, name)
           : -1;
}

int host_mesh_find_pose(const HostMesh* m, const char* name) {
  return m && m->pose_count ? find_name(m->poses[0].name, sizeof(HostMeshPose), m->pose_count, name) : -1;
}

// Measures the vertices as stored, without any limb's placement. Returns 0 for an empty list or a
// bad index and leaves min and max alone; either of them may be null.
int host_mesh_display_list_bounds(const HostMesh* m, int index, float min[3], float max[3]) {
  if (!m || index < 0 || (uint32_t)index >= m->display_list_count || m->display_lists[index].count == 0) return 0;
  const HostMeshDisplayList& d = m->display_lists[index];
  // Starting from inverted infinities lets the first vertex set both corners.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (uint32_t t = d.first; t < d.first + d.count; t++)
    for (const HostMeshVertex& v : m->triangles[t].v) {
      const float p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; k++) lo[k] = fminf(lo[k], p[k]), hi[k] = fmaxf(hi[k], p[k]);
    }
  if (min) memcpy(min, lo, 12);
  if (max) memcpy(max, hi, 12);
  return 1;
}

// Fills a matrix of three rows of four, with the translation at 3, 7 and 11. The scale applies to
// the basis only, not to the translation.
float* host_mesh_matrix_compose(float out[12], const float basis[9], float scale, const float translation[3]) {
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) out[4 * r + c] = basis[3 * r + c] * scale;
    out[4 * r + 3] = translation ? translation[r] : 0.0f;
  }
  return out;
}

void host_mesh_draw_params_init(HostMeshDrawParams* p) {
  if (!p) return;
  memset(p, 0, sizeof *p);
  // -1 selects the rotations stored in the limbs. The mesh pointer is left null and must be set
  // before the parameters are used.
  p->pose = -1;
  p->model[0] = p->model[5] = p->model[10] = 1.0f;
  p->near_z = 1.0f;
  p->supersample = 1;
  p->light[2] = -1.0f;
  p->ambient = 1.0f;
  for (float& c : p->colour_scale) c = 1.0f;
}

// Treats both matrices as having a fourth row of 0 0 0 1, which is why a's translation is added
// only in the last column. The product is built in r, so out may be a or b.
void host_mesh_mat_mul(const float a[12], const float b[12], float out[12]) {
  float r[12];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 4; j++)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + (j == 3 ? a[4 * i + 3] : 0);
  }
  memcpy(out, r, sizeof r);
}

static void local_matrix(const float t[3], const float rot[3], float out[12]) {
  // Pi / 180, so the angles are in degrees.
  const float k = 0.017453292f;
  const float cx = cosf(rot[0] * k), sx = sinf(rot[0] * k);
  const float cy = cosf(rot[1] * k), sy = sinf(rot[1] * k);
  const float cz = cosf(rot[2] * k), sz = sinf(rot[2] * k);
  // Rz * Ry * Rx, then the translation column.
  const float m[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
                      sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                      -sy,     cy * sx,                cy * cx};
  host_mesh_matrix_compose(out, m, 1.0f, t);
}

// Returns one placement per limb, indexed by limb number and not by order; the caller frees it.
// Null means out of memory. The parameters and their mesh must not be null.
HostMeshPlacement* host_mesh_place(const HostMeshDrawParams* p) {
  const HostMesh* m = p->mesh;
  HostMeshPlacement* pl = (HostMeshPlacement*)calloc(m->limb_count, sizeof(HostMeshPlacement));
  if (!pl) return nullptr;
  // A pose index out of range falls back to the limbs' own rotations.
  const bool posed = p->pose >= 0 && (uint32_t)p->pose < m->pose_count;
  for (uint32_t n = 0; n < m->limb_count; n++) {
    const uint32_t i = m->order[n];
    const HostMeshLimb& l = m->limbs[i];
    float t[3], r[3];
    memcpy(t, l.translation, 12);
    memcpy(r, posed ? m->poses[p->pose].rotations + 3 * i : l.rotation, 12);
    int list = l.display_list;
    bool drawn;
    if (p->limb_hook) {
      // The hook works on copies, so it can move a limb, turn it or swap its list for this call
      // without changing the mesh. A return of 0 hides the limb.
      drawn = p->limb_hook(p->limb_hook_user, (int)i, &list, t, r) != 0;
      // A list number from the hook is not yet checked. Turning a bad one into -1 keeps it from
      // being used as an index.
      if (list < -1 || list >= (int64_t)m->display_list_count) list = -1;
      drawn = drawn && list != -1;
    } else {
      drawn = list >= 0;
    }
    float local[12];
    local_matrix(t, r, local);
    // The parent's matrix is ready because order puts parents first. Hidden limbs get one too,
    // since their children build on it.
    host_mesh_mat_mul(l.parent < 0 ? p->model : pl[l.parent].world, local, pl[i].world);
    pl[i].display_list = list;
    pl[i].drawn = drawn;
  }
  return pl;
}

void host_mesh_transform(const float m[12], float x, float y, float z, float out[3]) {
  out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
  out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
  out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
}

// Covers the drawn limbs in the space the model matrix leads to. With nothing to measure, both
// corners are zero and the result is still 1; 0 means only that placement failed. Unlike the
// display list query, min and max must not be null.
int host_mesh_compute_bounds(const HostMeshDrawParams* p, float min[3], float max[3]) {
  HostMeshPlacement* pl = host_mesh_place(p);
  if (!pl) return 0;
  const HostMesh* m = p->mesh;
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (uint32_t i = 0; i < m->limb_count; i++) {
    if (!pl[i].drawn) continue;
    const HostMeshDisplayList& d = m->display_lists[pl[i].display_list];
    for (uint32_t t = d.first; t < d.first + d.count; t++)
      for (const HostMeshVertex& v : m->triangles[t].v) {
        float w[3];
        host_mesh_transform(pl[i].world, v.x, v.y, v.z, w);
        for (int k = 0; k < 3; k++) lo[k] = fminf(lo[k], w[k]), hi[k] = fmaxf(hi[k], w[k]);
        any = true;
      }
  }
  free(pl);
  for (int k = 0; k < 3; k++) {
    min[k] = any ? lo[k] : 0.0f;
    max[k] = any ? hi[k] : 0.0f;
  }
  return 1;
}

int host_mesh_limb_origin(const HostMeshDrawParams* p, int limb, float out[3]) {
  if (!p || !p->mesh || !out || limb < 0 || (uint32_t)limb >= p->mesh->limb_count) return 0;
  HostMeshPlacement* pl = host_mesh_place(p);
  if (!pl) return 0;
  // The limb's own origin is (0, 0, 0), so its transformed position is just the translation
  // column.
  out[0] = pl[limb].world[3];
  out[1] = pl[limb].world[7];
  out[2] = pl[limb].world[11];
  free(pl);
  return 1;
}
