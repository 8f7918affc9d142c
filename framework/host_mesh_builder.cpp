// Mesh blob builder: growable arrays (16 entries, doubled as needed) of
// records already in their blob layout, a sticky error for failed growth,
// and the serialiser.
#include "framework/host_mesh_builder.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// A growable array of fixed-size entries.
struct Array {
  // Raw bytes in entries of `size` bytes; `count` and `cap` are in entries, not bytes. `size`
  // stays 0 until the builder's creator sets it, so nothing may be appended before that.
  uint8_t* data = nullptr;
  size_t count = 0, cap = 0, size = 0;
};

// Makes room without changing `count`. From empty, a request for 4096 entries starts at 16 and
// doubles eight times to 4096. A successful growth may move the block, so pointers into the array
// don't outlive the next append to it.
bool grow(Array& a, size_t more) {
  if (a.count + more <= a.cap) return true;
  size_t cap = a.cap ? a.cap : 16;
  while (cap < a.count + more) cap *= 2;
  uint8_t* d = (uint8_t*)realloc(a.data, cap * a.size);
  // `a.data` still points at the old block here, so a failed growth loses nothing and the
  // destructor can still free it.
  if (!d) return false;
  a.data = d;
  a.cap = cap;
  return true;
}

uint8_t* at(const Array& a, size_t i) { return a.data + i * a.size; }

// Writes the low byte first whatever the host's order: 0x58 becomes 58 00 00 00.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void putf(uint8_t* p, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  put32(p, u);
}
// The top byte is widened to unsigned before the shift, since 255 << 24 does not fit a signed int;
// the lower bytes do fit after promotion.
uint32_t get32(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

struct HostMeshBuilder {
  Array textures, materials, triangles, lists, limbs, poses, texels, pose_floats;
  // Index of the list that receives triangles, -1 until one has been begun.
  int current_list;
  float model_scale;
  bool error;
};

HostMeshBuilder* host_mesh_builder_create() {
  // The parentheses zero the whole builder, which is what makes `error` start out false.
  HostMeshBuilder* b = new (std::nothrow) HostMeshBuilder();
  if (!b) return nullptr;
  b->textures.size = 12;
  b->materials.size = 16;
  b->triangles.size = 4 + 3 * sizeof(HostMeshVertex);
  b->lists.size = 40;
  b->limbs.size = 32;
  // Name 32, offset 12, first float 4, rotation count 4. The count is kept for the check at the
  // end and is not part of the 48-byte blob record.
  b->poses.size = 52;
  b->texels.size = 4;
  b->pose_floats.size = 4;
  b->current_list = -1;
  b->model_scale = 1.0f;
  return b;
}

void host_mesh_builder_destroy(HostMeshBuilder* b) {
  if (!b) return;
  for (Array* a : {&b->textures, &b->materials, &b->triangles, &b->lists, &b->limbs, &b->poses, &b->texels,
                   &b->pose_floats})
    free(a->data);
  delete b;
}

// Appends one entry; a failed growth sets the sticky error.
static uint8_t* append(HostMeshBuilder* b, Array& a, size_t n = 1) {
  if (!grow(a, n)) {
    b->error = true;
    return nullptr;
  }
  uint8_t* p = at(a, a.count);
  // The zero fill also terminates names: they are copied with at most 31 characters into a 32-byte
  // field, leaving the last byte 0.
  memset(p, 0, n * a.size);
  a.count += n;
  return p;
}

int host_mesh_builder_add_texture(HostMeshBuilder* b, int width, int height, int s_mode, int t_mode, int s_mask,
                                  int t_mask, const uint32_t* texels) {
  if (!b || !texels) return -1;
  const uint16_t w = (uint16_t)width, h = (uint16_t)height;
  if (w < 1 || w > 1024 || h < 1 || h > 1024) return -1;
  const size_t n = (size_t)w * h;
  uint8_t rec[12] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8),
                     (uint8_t)s_mode, (uint8_t)t_mode, (uint8_t)s_mask, (uint8_t)t_mask};
  // A texture with the same size, modes, masks and texels gets the existing index back. The first
  // eight bytes are compared first, so the stored texels are known to number n before they are
  // read.
  for (size_t i = 0; i < b->textures.count; i++) {
    const uint8_t* r = at(b->textures, i);
    if (memcmp(r, rec, 8)) continue;
    if (!memcmp(at(b->texels, get32(r + 8)), texels, n * 4)) return (int)i;
  }
  // Counted in texels, not bytes: after a single 32 x 32 texture the next one starts at 1024.
  const size_t first = b->texels.count;
  uint8_t* words = append(b, b->texels, n);
  if (!words) return -1;
  memcpy(words, texels, n * 4);
  uint8_t* r = append(b, b->textures);
  if (!r) return -1;
  put32(rec + 8, (uint32_t)first);
  memcpy(r, rec, 12);
  return (int)b->textures.count - 1;
}

int host_mesh_builder_add_material(HostMeshBuilder* b, uint32_t flags, int texture, const uint8_t colour_a[4],
                                   const uint8_t colour_b[4]) {
  if (!b) return -1;
  if (flags & HOST_MESH_TEXTURED) {
    if (texture < 0 || (size_t)texture >= b->textures.count) return -1;
  } else {
    // Forced to -1 so that untextured materials differing just in the ignored argument still fold
    // together.
    texture = -1;
  }
  static const uint8_t kWhite[4] = {255, 255, 255, 255};
  uint8_t rec[16];
  put32(rec, flags);
  put32(rec + 4, (uint32_t)texture);
  memcpy(rec + 8, colour_a ? colour_a : kWhite, 4);
  memcpy(rec + 12, colour_b ? colour_b : kWhite, 4);
  for (size_t i = 0; i < b->materials.count; i++)
    if (!memcmp(at(b->materials, i), rec, 16)) return (int)i;
  uint8_t* r = append(b, b->materials);
  if (!r) return -1;
  memcpy(r, rec, 16);
  return (int)b->materials.count - 1;
}

// Serves lists and poses alike because both records begin with their 32-byte name. Each array is
// searched on its own, so a list and a pose may share a name.
static bool name_taken(const Array& a, const char* name) {
  for (size_t i = 0; i < a.count; i++)
    if (!strncmp((const char*)at(a, i), name, 32)) return true;
  return false;
}

int host_mesh_builder_begin_display_list(HostMeshBuilder* b, const char* name) {
  if (!b || !name || !*name || name_taken(b->lists, name)) return -1;
  uint8_t* r = append(b, b->lists);
  if (!r) return -1;
  strncpy((char*)r, name, 31);
  // A list is a run of consecutive triangles starting at the current total. Beginning another list
  // ends this run, and there is no way to reopen it.
  put32(r + 32, (uint32_t)b->triangles.count);
  put32(r + 36, 0);
  b->current_list = (int)b->lists.count - 1;
  return b->current_list;
}

int host_mesh_builder_add_triangle(HostMeshBuilder* b, uint32_t material, const HostMeshVertex v[3]) {
  // The material must already have been added, and a list must be open.
  if (!b || !v || b->current_list < 0 || material >= b->materials.count) return 0;
  uint8_t* r = append(b, b->triangles);
  if (!r) return 0;
  put32(r, material);
  memcpy(r + 4, v, 3 * sizeof(HostMeshVertex));
  uint8_t* list = at(b->lists, (size_t)b->current_list);
  put32(list + 36, get32(list + 36) + 1);
  return 1;
}

int host_mesh_builder_add_limb(HostMeshBuilder* b, int parent, int display_list, const float translation[3],
                               const float rotation[3]) {
  // The list must already exist, or be -1 for none; the signed cast keeps -1 from comparing as a
  // huge unsigned value. The parent is not checked until the blob is finished, so a child may be
  // added before its parent.
  if (!b || !translation || !rotation || display_list < -1 || display_list >= (int64_t)b->lists.count) return -1;
  uint8_t* r = append(b, b->limbs);
  if (!r) return -1;
  put32(r, (uint32_t)parent);
  put32(r + 4, (uint32_t)display_list);
  for (int i = 0; i < 3; i++) putf(r + 8 + 4 * i, translation[i]), putf(r + 20 + 4 * i, rotation[i]);
  return (int)b->limbs.count - 1;
}

// `count` is in limbs, with three floats for each. It is compared with the limb total at the end,
// so poses may be added before the limbs.
int host_mesh_builder_add_pose(HostMeshBuilder* b, const char* name, const float offset[3], const float* rotations,
                               int count) {
  if (!b || !name || !*name || !offset || !rotations || count <= 0 || name_taken(b->poses, name)) return -1;
  const size_t first = b->pose_floats.count;
  uint8_t* f = append(b, b->pose_floats, (size_t)count * 3);
  if (!f) return -1;
  for (int i = 0; i < count * 3; i++) putf(f + 4 * i, rotations[i]);
  uint8_t* r = append(b, b->poses);
  if (!r) return -1;
  strncpy((char*)r, name, 31);
  for (int i = 0; i < 3; i++) putf(r + 32 + 4 * i, offset[i]);
  // An index in floats: if the first pose covers 20 limbs, the second starts at 60.
  put32(r + 44, (uint32_t)first);
  put32(r + 48, (uint32_t)count);
  return (int)b->poses.count - 1;
}

void host_mesh_builder_set_model_scale(HostMeshBuilder* b, float scale) {
  // Zero, negative and NaN scales are ignored and the previous value stays.
  if (b && scale > 0) b->model_scale = scale;
}

// Reads the builder without changing it, and sets `*blob` and `*size` on success alone. Textures
// and poses may be absent; triangles, lists, limbs and materials may not.
int host_mesh_builder_finish(HostMeshBuilder* b, uint8_t** blob, size_t* size, const char** message) {
  const char* dummy;
  if (!message) message = &dummy;
  *message = nullptr;
  auto fail = [&](const char* text) {
    *message = text;
    return 0;
  };
  if (!blob || !size || !b) return fail("builder: bad arguments");
  if (b->error) return fail("builder: out of memory during construction");
  if (!b->triangles.count || !b->lists.count || !b->limbs.count || !b->materials.count)
    return fail("builder: empty mesh");
  for (size_t i = 0; i < b->limbs.count; i++) {
    const int32_t parent = (int32_t)get32(at(b->limbs, i));
    if (parent < -1 || parent >= (int64_t)b->limbs.count || parent == (int32_t)i)
      return fail("builder: limb parent out of range");
  }
  for (size_t i = 0; i < b->poses.count; i++)
    if (get32(at(b->poses, i) + 48) != b->limbs.count) return fail("builder: pose limb count mismatch");
  const Array* sections[6] = {&b->textures, &b->materials, &b->triangles, &b->lists, &b->limbs, &b->poses};
  static const size_t kBlobRecord[6] = {12, 16, 88, 40, 32, 48};
  // The header takes 84 bytes. With one texture, one material and two triangles, textures start at
  // 84, materials at 96, triangles at 112 and lists at 288.
  size_t offsets[8], off = 84;
  for (int i = 0; i < 6; i++) offsets[i] = off, off += kBlobRecord[i] * sections[i]->count;
  offsets[6] = off, off += 4 * b->texels.count;
  offsets[7] = off, off += 4 * b->pose_floats.count;
  const size_t total = off;
  size_t cap = 4096;
  while (cap < total) cap *= 2;
  uint8_t* out = (uint8_t*)calloc(cap, 1);
  if (!out) return fail("builder: out of memory");
  memcpy(out, "N64MESHB", 8);
  put32(out + 8, 1);
  for (int i = 0; i < 6; i++) put32(out + 12 + 4 * i, (uint32_t)sections[i]->count);
  putf(out + 36, b->model_scale);
  for (int i = 0; i < 6; i++) put32(out + 40 + 4 * i, (uint32_t)offsets[i]);
  put32(out + 64, (uint32_t)offsets[6]);
  // The texel and float sections store their length in bytes, unlike the six record sections,
  // which store counts.
  put32(out + 68, (uint32_t)(4 * b->texels.count));
  put32(out + 72, (uint32_t)offsets[7]);
  put32(out + 76, (uint32_t)(4 * b->pose_floats.count));
  put32(out + 80, (uint32_t)total);
  size_t w = 84;
  auto copy_section = [&](const Array& a, size_t record) {
    // Reads in steps of the in-memory entry size but writes `record` bytes, which is how a pose
    // loses its last four bytes.
    for (size_t i = 0; i < a.count; i++, w += record) memcpy(out + w, at(a, i), record);
  };
  copy_section(b->textures, 12);
  copy_section(b->materials, 16);
  // Triangles can't be copied whole, because the blob's vertex differs from the struct: the zero
  // byte sits at 23, between normal and colour, so red moves from 23 to 24 and alpha to 27.
  for (size_t i = 0; i < b->triangles.count; i++) {
    const uint8_t* r = at(b->triangles, i);
    memcpy(out + w, r, 4);
    for (int k = 0; k < 3; k++) {
      HostMeshVertex v;
      memcpy(&v, r + 4 + 28 * k, sizeof v);
      uint8_t* d = out + w + 4 + 28 * k;
      const float f[5] = {v.x, v.y, v.z, v.s, v.t};
      for (int j = 0; j < 5; j++) putf(d + 4 * j, f[j]);
      memcpy(d + 20, v.normal, 3);
      d[23] = 0;
      memcpy(d + 24, v.colour, 4);
    }
    w += 88;
  }
  // The sections must be written in the order in which their offsets were computed.
  copy_section(b->lists, 40);
  copy_section(b->limbs, 32);
  copy_section(b->poses, 48);  // without the rotation count
  copy_section(b->texels, 4);
  copy_section(b->pose_floats, 4);
  if (w != total) {
    free(out);
    return fail("builder: size");
  }
  *blob = out;
  *size = total;
  return 1;
}

// Folded duplicates don't raise the texture and material counts.
int host_mesh_builder_texture_count(const HostMeshBuilder* b) { return b ? (int)b->textures.count : 0; }
int host_mesh_builder_material_count(const HostMeshBuilder* b) { return b ? (int)b->materials.count : 0; }
int host_mesh_builder_triangle_count(const HostMeshBuilder* b) { return b ? (int)b->triangles.count : 0; }
int host_mesh_builder_display_list_count(const HostMeshBuilder* b) { return b ? (int)b->lists.count : 0; }
int host_mesh_builder_limb_count(const HostMeshBuilder* b) { return b ? (int)b->limbs.count : 0; }
