// GPU HD renderer (see hd_gpu.h): the renderer record, its nine plane
// textures, the content-addressed picture and tilemap caches, staging,
// timers, GL state saving and the draw. Texture units:
//   0 native_plane     R32UI        width x lines       native (or replacement) rows
//   1 object_plane     RGBA16UI     width x lines       object value, object colour, visible mask, use-native
//   2 palette_plane    R16UI        256 x lines         line palettes
//   3 metadata         RGBA32I      6 x lines           line parameters (fill_metadata)
//   4 picture          R16UI array  256 x 128 x layers  cached pictures
//   5 tilemaps         R8UI array   1024 x 512 x 16     cached tilemaps
//   6 affine_plane     RGBA32UI     2 x output height   per output row: origin x, y, step x, y as doubles
//   7 overlay_plane    R32UI        width x lines       overlay (or replacement) rows
//   8 coordinate_plane RGBA32I      (width + 1) x out h output of the coordinate program
#include "render/hd_gpu.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/hd_gpu_fit.h"
#include "render/hd_gpu_programs.h"
#include "snes/hd_frame.h"

namespace {

constexpr int kUnits = 9;
// Each slot holds three timestamps: before the cache upload, after the plane uploads and after the
// draw. Successive frames take the slots in turn, so a frame does not restart the queries of the
// one just before it.
constexpr int kTimerSlots = 4;
// Sizes the record's picture slot array. Create takes the smaller of this and the driver's layer
// limit, so a driver offering 2048 layers gives 256 and one offering 64 gives 64.
constexpr uint32_t kMaxLayers = 256;
constexpr int kTilemapSlots = 16;
constexpr uint32_t kTilemapWidth = 1024, kTilemapHeight = 512;
// Indexed by texture unit, in the order of the enum below and of SnesHdGpu::textures. bind_units
// relies on the match, so a new plane needs the same index in all three and a larger kUnits.
const char* const kSamplers[kUnits] = {"native_plane", "object_plane",  "palette_plane", "metadata",        "picture",
                                       "tilemaps",     "affine_plane", "overlay_plane", "coordinate_plane"};
enum { kNative, kObject, kPalette, kMeta, kPicture, kTilemap, kAffine, kOverlay, kCoord };

// Test overrides. A zero version or limit means the driver is asked. Create reads those once,
// while inject_error is read at each error check and so also affects a renderer that already
// exists.
SnesHdGpuTestSeams s_seams{};

// Slot k describes layer k of the picture texture. The hash is a quick filter, and the owned bytes
// settle a match, so two pictures that share a hash are still told apart. Null bytes match
// nothing.
struct PictureSlot {
  uint64_t hash;
  uint64_t serial;  // frame serial that last used it
  uint8_t* bytes;   // owned copy, kHdPictureBytes
};

// Slot k describes layer k of the tilemap texture. The size belongs to the identity: a 64 x 32 and
// a 32 x 64 map have the same 2048 cells in memory but different rows in the texture.
struct TilemapSlot {
  uint64_t hash;
  uint32_t width, height;
  uint8_t* cells;  // owned copy, width x height
  uint64_t serial;
};

// Client-side images of the planes that upload_planes sends. The six buffers follow from the three
// sizes and are allocated and freed together, so a null native stands for an empty set.
struct Staging {
  uint32_t width, lines, output_height;
  uint32_t* native;
  uint32_t* overlay;
  uint16_t* object;
  uint16_t* palette;
  int32_t* metadata;
  uint32_t* affine;
};

// The caller's GL state that a draw disturbs, filled by hd_save and put back by hd_restore. A draw
// step that touches further state needs a field here and a line in both functions.
struct SavedState {
  GLint program, vertex_array, active, viewport[4], scissor[4], unpack_alignment, unpack_row_length, unpack_buffer,
      draw_framebuffer;
  GLboolean mask[4];
  GLboolean blend, depth, cull, scissor_test, srgb;
  GLint tex2d[kUnits], tex_array[kUnits];
};

}  // namespace

// Allocated with calloc and released with free, so members must be plain data for which zero bytes
// mean not created. SnesHdGpuDestroy depends on that when it tears down a half-built record, and a
// member's constructor or destructor would not run.
struct SnesHdGpu {
  GLuint plane_program, affine_program;
  GLuint vertex_array;
  GLuint textures[kUnits];
  GLuint queries[kTimerSlots * 3];
  GLuint coordinate_program, coordinate_framebuffer;
  GLuint target_framebuffer, target_texture;
  GLuint resolve_program, resolve_framebuffer, resolve_texture;
  uint32_t resolve_width, resolve_height;
  // The width and height record the allocated size of target_texture, through keep_target.
  // Together with last_scale and last_mode they also decide whether render prints its log line
  // again.
  uint32_t last_width, last_height, last_scale;
  int last_mode;  // -1 before the first render
  // Incremented before each frame places its pictures, so the first frame is 1 and the zero in an
  // empty slot does not look like use by the current frame.
  uint64_t serial;
  uint64_t slot_frames[kTimerSlots];
  Staging staging;
  uint32_t unit_width[kUnits], unit_height[kUnits];
  uint32_t coordinate_width, coordinate_height;
  uint32_t texture_limit;
  uint32_t layers;
  // Tracks just the newest timed frame: a later draw overwrites it even when the earlier result
  // was not collected yet, and those timings are dropped.
  int pending_slot;  // 0 none, else slot + 1
  // Set by fail_on_gl_error and not cleared afterwards, so further draws and renders with this
  // record return false. SnesHdGpuReset leaves it set; starting again takes a new record.
  uint8_t failed;
  PictureSlot pictures[kMaxLayers];
  TilemapSlot tilemaps[kTilemapSlots];
  bool timers;
  SnesHdGpuStats stats;
};

// Null puts back the all-zero state, which overrides nothing. Version and limit overrides must be
// set before SnesHdGpuCreate to have an effect.
void SnesHdGpuSetTestSeams(const SnesHdGpuTestSeams* seams) { s_seams = seams ? *seams : SnesHdGpuTestSeams{}; }

// A nonzero seam wins over the driver. When the query writes nothing the result is 0, which the
// minimum checks in SnesHdGpuCreate then reject.
static uint32_t gl_limit(GLenum name, uint32_t seam) {
  if (seam) return seam;
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v > 0 ? static_cast<uint32_t>(v) : 0;
}

// GL state

static void hd_save(SavedState* s) {
  // Must run before unpack_from_memory and any binding, since it records whatever is current at
  // that moment.
  glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vertex_array);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s->active);
  glGetIntegerv(GL_VIEWPORT, s->viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s->scissor);
  glGetBooleanv(GL_COLOR_WRITEMASK, s->mask);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &s->unpack_alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s->unpack_row_length);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_framebuffer);
  s->blend = glIsEnabled(GL_BLEND);
  s->depth = glIsEnabled(GL_DEPTH_TEST);
  s->cull = glIsEnabled(GL_CULL_FACE);
  s->scissor_test = glIsEnabled(GL_SCISSOR_TEST);
  s->srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  // Texture bindings belong to a unit, so reading them means switching the active unit. The
  // caller's active unit was read above for that reason and is selected again after the loop.
  for (int i = 0; i < kUnits; i++) {
    glActiveTexture(GL_TEXTURE0 + i);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->tex2d[i]);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s->tex_array[i]);
  }
  glActiveTexture(static_cast<GLenum>(s->active));
}

static void set_enabled(GLenum cap, GLboolean on) {
  if (on) glEnable(cap);
  else glDisable(cap);
}

// Every upload reads client memory, byte-packed: no unpack buffer.
static void unpack_from_memory() {
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Undoes hd_save. The loop moves the active unit, so the saved one is selected after it. The draw
// functions return early with their own framebuffer or program still bound and count on their
// public wrapper reaching this call.
static void hd_restore(const SavedState* s) {
  for (int i = 0; i < kUnits; i++) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s->tex2d[i]));
    glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(s->tex_array[i]));
  }
  glActiveTexture(static_cast<GLenum>(s->active));
  glUseProgram(static_cast<GLuint>(s->program));
  glBindVertexArray(static_cast<GLuint>(s->vertex_array));
  glViewport(s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
  glScissor(s->scissor[0], s->scissor[1], s->scissor[2], s->scissor[3]);
  glColorMask(s->mask[0], s->mask[1], s->mask[2], s->mask[3]);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s->unpack_buffer));
  glPixelStorei(GL_UNPACK_ALIGNMENT, s->unpack_alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s->unpack_row_length);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s->draw_framebuffer));
  set_enabled(GL_BLEND, s->blend);
  set_enabled(GL_DEPTH_TEST, s->depth);
  set_enabled(GL_CULL_FACE, s->cull);
  set_enabled(GL_SCISSOR_TEST, s->scissor_test);
  set_enabled(GL_FRAMEBUFFER_SRGB, s->srgb);
}

// Record lifetime

static void free_staging(Staging* st) {
  free(st->native);
  free(st->overlay);
  free(st->object);
  free(st->palette);
  free(st->metadata);
  free(st->affine);
  *st = Staging{};
}

// Drops the CPU copies and leaves the textures allocated. With no bytes or cells a slot matches
// nothing, so the next frame uploads what it needs again. Since free accepts null, empty slots
// need no test.
static void forget_caches(SnesHdGpu* gpu) {
  for (PictureSlot& p : gpu->pictures) {
    free(p.bytes);
    p = PictureSlot{};
  }
  for (TilemapSlot& t : gpu->tilemaps) {
    free(t.cells);
    t = TilemapSlot{};
  }
}

static void delete_program(GLuint* p) {
  if (*p) glDeleteProgram(*p);
  *p = 0;
}

// Also the error path of SnesHdGpuCreate, so it must cope with a partly built record: GL ignores
// zero names when deleting textures and framebuffers. The GL context has to be current, and a null
// renderer is a no-op.
void SnesHdGpuDestroy(SnesHdGpu* gpu) {
  if (!gpu) return;
  forget_caches(gpu);
  free_staging(&gpu->staging);
  delete_program(&gpu->plane_program);
  delete_program(&gpu->affine_program);
  delete_program(&gpu->coordinate_program);
  delete_program(&gpu->resolve_program);
  glDeleteTextures(kUnits, gpu->textures);
  // Query names exist only when create_timers succeeded; without that, the context may lack the
  // timer query feature.
  if (gpu->timers) glDeleteQueries(kTimerSlots * 3, gpu->queries);
  const GLuint fbs[3] = {gpu->coordinate_framebuffer, gpu->target_framebuffer, gpu->resolve_framebuffer};
  glDeleteFramebuffers(3, fbs);
  const GLuint tex[2] = {gpu->target_texture, gpu->resolve_texture};
  glDeleteTextures(2, tex);
  if (gpu->vertex_array) glDeleteVertexArrays(1, &gpu->vertex_array);
  free(gpu);
}

void SnesHdGpuReset(SnesHdGpu* gpu) {
  if (gpu) forget_caches(gpu);
}

// False is possible on a working renderer. HdDrawSamples then refuses frames with double or camera
// lines and still draws the others.
bool SnesHdGpuSupportsAffine(const SnesHdGpu* gpu) { return gpu && gpu->affine_program != 0; }

// Integer textures count as incomplete under linear filtering, and the default minifying filter
// expects mipmaps that are not created here. Without these settings the samplers would not return
// the stored values.
static void set_nearest(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Allocates storage for the two cache arrays, whose size stays fixed. The other names get storage
// on first use, in hd_image or run_coordinate_program. The active unit's array binding is put back
// at the end.
static bool create_textures(SnesHdGpu* gpu) {
  unpack_from_memory();
  glGenTextures(kUnits, gpu->textures);
  // The draws use no vertex attributes, yet a core profile context still requires a vertex array
  // object to be bound.
  glGenVertexArrays(1, &gpu->vertex_array);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[kPicture]);
  set_nearest(GL_TEXTURE_2D_ARRAY);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R16UI, 256, 128, static_cast<GLsizei>(gpu->layers), 0, GL_RED_INTEGER,
               GL_UNSIGNED_SHORT, nullptr);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[kTilemap]);
  set_nearest(GL_TEXTURE_2D_ARRAY);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R8UI, kTilemapWidth, kTilemapHeight, kTilemapSlots, 0, GL_RED_INTEGER,
               GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(bound));
  return glGetError() == GL_NO_ERROR;
}

// Timer queries are core since 3.3; the extension covers older contexts.
static void create_timers(SnesHdGpu* gpu) {
  if (epoxy_gl_version() < 33 && !epoxy_has_gl_extension("GL_ARB_timer_query")) return;
  glGenQueries(kTimerSlots * 3, gpu->queries);
  gpu->timers = true;
  gpu->stats.timers_available = 1;
}

SnesHdGpu* SnesHdGpuCreate() {
  const int version = s_seams.gl_version ? s_seams.gl_version : epoxy_gl_version();
  if (version < 33) return nullptr;
  // Clears errors left by earlier GL code; otherwise the check at the end of create_textures would
  // take them for its own and refuse the renderer.
  while (glGetError() != GL_NO_ERROR) {
  }
  const uint32_t limit = gl_limit(GL_MAX_TEXTURE_SIZE, s_seams.max_texture);
  const uint32_t layers = gl_limit(GL_MAX_ARRAY_TEXTURE_LAYERS, s_seams.array_layers);
  const uint32_t units = gl_limit(GL_MAX_TEXTURE_IMAGE_UNITS, s_seams.texture_units);
  // These are the least limits the renderer accepts: the tilemap array is 1024 wide and 16 layers
  // deep, and the shaders' planes are spread over nine units.
  if (limit < 1024 || layers < 16 || units < kUnits) return nullptr;
  auto* gpu = static_cast<SnesHdGpu*>(calloc(1, sizeof(SnesHdGpu)));
  if (!gpu) return nullptr;
  gpu->texture_limit = limit;
  // Everything that walks the picture slots stops at gpu->layers, because slots above it have no
  // layer in the texture.
  gpu->layers = layers < kMaxLayers ? layers : kMaxLayers;
  gpu->last_mode = -1;
  gpu->plane_program = hd_program_source(hd_plane_source(), 0);
  // Double precision in shaders is core from GL 4.0. Both programs here are optional: without the
  // affine program perspective frames are refused, and without the coordinate program the metadata
  // flag for it stays 0.
  if (gpu->plane_program && version >= 40 && !s_seams.no_affine) {
    gpu->affine_program = hd_program_source(hd_plane_source(), 1);
    if (gpu->affine_program) gpu->coordinate_program = hd_program_source(hd_coordinate_source(), 1);
  }
  if (!gpu->plane_program || !create_textures(gpu)) {
    SnesHdGpuDestroy(gpu);
    return nullptr;
  }
  if (gpu->coordinate_program) glGenFramebuffers(1, &gpu->coordinate_framebuffer);
  create_timers(gpu);
  // Storage of the two cache arrays. A picture layer is 256 x 128 x 2 = 65536 bytes, and the 16
  // tilemap layers of 1024 x 512 bytes equal 128 such layers. With 256 picture layers that makes
  // 384 x 65536 = 25165824 bytes.
  gpu->stats.source_bytes = (static_cast<uint64_t>(gpu->layers) + 128) * 65536;
  if (glGetError() != GL_NO_ERROR) {
    SnesHdGpuDestroy(gpu);
    return nullptr;
  }
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  fprintf(stderr, "SNES HD GPU available: %s, max texture%u, source layers%u\n", renderer ? renderer : "?",
          gpu->texture_limit, gpu->layers);
  return gpu;
}

// Checks a size against the budget and this renderer's texture limit without touching GL or the
// record. render repeats the same test, so calling this first is optional.
bool SnesHdGpuAdmit(SnesHdGpu* gpu, uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget,
                    uint32_t* target_width, uint32_t* target_height) {
  if (!gpu) return false;
  return hd_gpu_admit_size(width, lines, scale, budget, gpu->texture_limit, target_width, target_height);
}

// Timers

static void collect_timers(SnesHdGpu* gpu, bool wait) {
  if (!gpu->timers || !gpu->pending_slot) return;
  const int slot = gpu->pending_slot - 1;
  GLuint* q = gpu->queries + slot * 3;
  if (!wait) {
    GLuint available = 0;
    glGetQueryObjectuiv(q[2], GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return;
  }
  GLuint64 t[3] = {};
  for (int i = 0; i < 3; i++) glGetQueryObjectui64v(q[i], GL_QUERY_RESULT, &t[i]);
  gpu->stats.upload_ns = t[1] - t[0];
  gpu->stats.draw_ns = t[2] - t[1];
  // Durations can arrive some frames late, so this tells which frame they belong to, counted from
  // 1 for the first successful draw.
  gpu->stats.timed_frame = gpu->slot_frames[slot];
  gpu->pending_slot = 0;
}

static void timestamp(SnesHdGpu* gpu, int slot, int which) {
  if (gpu->timers) glQueryCounter(gpu->queries[slot * 3 + which], GL_TIMESTAMP);
}

// A nonzero wait blocks for the pending timings. With zero the durations may still be those of an
// older frame, which timed_frame reveals, while the other numbers describe the latest successful
// draw.
bool SnesHdGpuReadStats(SnesHdGpu* gpu, int wait, SnesHdGpuStats* stats) {
  if (!gpu || !stats) return false;
  collect_timers(gpu, wait != 0);
  *stats = gpu->stats;
  return true;
}

// Staging and caches

static bool size_staging(SnesHdGpu* gpu, uint32_t width, uint32_t lines, uint32_t output_height) {
  Staging& cur = gpu->staging;
  if (cur.native && cur.width == width && cur.lines == lines && cur.output_height == output_height) return true;
  const size_t px = static_cast<size_t>(width) * lines;
  Staging n{};
  n.width = width;
  n.lines = lines;
  n.output_height = output_height;
  // Bytes per pixel or row follow the texel formats: 4 for a packed pixel, 8 for four 16-bit
  // object values, 512 for 256 palette entries, 96 for 24 metadata integers and 32 for the four
  // doubles of an output row.
  n.native = static_cast<uint32_t*>(malloc(px * 4));
  n.overlay = static_cast<uint32_t*>(malloc(px * 4));
  n.object = static_cast<uint16_t*>(malloc(px * 8));
  n.palette = static_cast<uint16_t*>(malloc(static_cast<size_t>(lines) * 512));
  n.metadata = static_cast<int32_t*>(malloc(static_cast<size_t>(lines) * 96));
  n.affine = static_cast<uint32_t*>(malloc(static_cast<size_t>(output_height) * 32));
  if (!n.native || !n.overlay || !n.object || !n.palette || !n.metadata || !n.affine) {
    free_staging(&n);
    return false;
  }
  free_staging(&cur);
  cur = n;
  return true;
}

// Plans the layer of every frame picture: a cached identical one, else the
// lowest layer this frame does not use. upload[i] is set for a new one.
static bool place_pictures(SnesHdGpu* gpu, const SnesHdView& v, uint16_t* layer_of, bool* upload) {
  // All cache hits are marked before any new picture gets a layer. Suppose layers 0 and 1 hold A
  // and B and the frame uses C, then A: in a single pass C would take layer 0 and overwrite A.
  // Here A claims layer 0 first and C goes to layer 1.
  for (uint32_t i = 0; i < v.pictureCount; i++) {
    const SnesHdPicture* p = v.pictures[i];
    upload[i] = true;
    for (uint32_t k = 0; k < gpu->layers; k++) {
      const PictureSlot& s = gpu->pictures[k];
      if (s.bytes && s.hash == p->hash && memcmp(s.bytes, p->bytes, kHdPictureBytes) == 0) {
        gpu->pictures[k].serial = gpu->serial;
        layer_of[i] = static_cast<uint16_t>(k);
        upload[i] = false;
        break;
      }
    }
  }
  for (uint32_t i = 0; i < v.pictureCount; i++) {
    if (!upload[i]) continue;
    // A layer is free when its serial is not this frame's, whatever it holds, so pictures from
    // earlier frames are replaced from the lowest layer up. Only the plan changes here; the slot
    // keeps its old bytes until upload_cached.
    uint32_t k = 0;
    while (k < gpu->layers && gpu->pictures[k].serial == gpu->serial) k++;
    if (k == gpu->layers) return false;
    gpu->pictures[k].serial = gpu->serial;
    layer_of[i] = static_cast<uint16_t>(k);
  }
  return true;
}

static bool same_tilemap(const TilemapSlot& s, const SnesHdTilemap* t) {
  // The sizes are compared before the cells, so memcmp reads the same length from both blocks.
  return s.cells && s.hash == t->hash && s.width == t->width && s.height == t->height &&
         memcmp(s.cells, SnesHdTilemapCells(t), static_cast<size_t>(t->width) * t->height) == 0;
}

// Same two passes as place_pictures, over 16 slots. It returns false when the frame needs more
// distinct slots than that, and the frame is then not drawn.
static bool place_tilemaps(SnesHdGpu* gpu, const SnesHdView& v, uint8_t* slot_of, bool* upload) {
  for (uint32_t i = 0; i < v.tilemapCount; i++) {
    upload[i] = true;
    for (int k = 0; k < kTilemapSlots; k++)
      if (same_tilemap(gpu->tilemaps[k], v.tilemaps[i])) {
        gpu->tilemaps[k].serial = gpu->serial;
        slot_of[i] = static_cast<uint8_t>(k);
        upload[i] = false;
        break;
      }
  }
  for (uint32_t i = 0; i < v.tilemapCount; i++) {
    if (!upload[i]) continue;
    int k = 0;
    while (k < kTilemapSlots && gpu->tilemaps[k].serial == gpu->serial) k++;
    if (k == kTilemapSlots) return false;
    gpu->tilemaps[k].serial = gpu->serial;
    slot_of[i] = static_cast<uint8_t>(k);
  }
  return true;
}

// Copies the new pictures and tilemaps into the caches and their layers;
// the bytes sent, or -1 when a copy cannot be allocated.
static int64_t upload_cached(SnesHdGpu* gpu, const SnesHdView& v, const uint16_t* layer_of, const bool* pic_new,
                             const uint8_t* slot_of, const bool* tm_new) {
  int64_t bytes = 0;
  glActiveTexture(GL_TEXTURE0 + kPicture);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[kPicture]);
  for (uint32_t i = 0; i < v.pictureCount; i++) {
    if (!pic_new[i]) continue;
    PictureSlot& s = gpu->pictures[layer_of[i]];
    // A slot allocates its copy once and reuses it for later pictures. The allocation comes before
    // any write, so a failure cannot leave a new hash beside old bytes.
    if (!s.bytes && !(s.bytes = static_cast<uint8_t*>(malloc(kHdPictureBytes)))) return -1;
    memcpy(s.bytes, v.pictures[i]->bytes, kHdPictureBytes);
    s.hash = v.pictures[i]->hash;
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer_of[i], 256, 128, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    s.bytes);
    bytes += kHdPictureBytes;
  }
  glActiveTexture(GL_TEXTURE0 + kTilemap);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[kTilemap]);
  for (uint32_t i = 0; i < v.tilemapCount; i++) {
    if (!tm_new[i]) continue;
    const SnesHdTilemap* t = v.tilemaps[i];
    TilemapSlot& s = gpu->tilemaps[slot_of[i]];
    const size_t n = static_cast<size_t>(t->width) * t->height;
    // The result goes into a local because a failed realloc leaves the old block valid; assigning
    // null to s.cells would leak it and break the slot.
    uint8_t* cells = static_cast<uint8_t*>(realloc(s.cells, n));
    if (!cells) return -1;
    memcpy(cells, SnesHdTilemapCells(t), n);
    // The serial is carried over, since place_tilemaps already set it to claim the slot for this
    // frame.
    s = TilemapSlot{t->hash, t->width, t->height, cells, s.serial};
    // Fills just the top left corner of the layer. A 128 x 64 map sends 8192 bytes and the
    // remaining cells keep older contents, which is why the metadata carries the map's width and
    // height.
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, slot_of[i], static_cast<GLsizei>(t->width),
                    static_cast<GLsizei>(t->height), 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE, cells);
    bytes += static_cast<int64_t>(n);
  }
  return bytes;
}

// Decides whether a line takes its coordinates from the coordinate program. Here a is the scale
// times the sampling factor, so scale 32 with sampling 4 gives 128 and is refused.
static bool uses_coordinate_plane(const SnesHdGpu* gpu, const SnesHdLine& l, uint32_t a) {
  if (!gpu->coordinate_program || a > 64 || (l.kind != kHdKindDouble && l.kind != kHdKindCamera)) return false;
  if (l.kind == kHdKindCamera) return true;
  // The sum bounds the size of start + t * delta for t from 0 to 1. A start of 65000 with a delta
  // of 500 passes at 65500; a delta of 600 gives 65600 and fails.
  return std::fabs(l.planeStart[2]) + std::fabs(l.planeDelta[2]) < 65536.0 &&
         std::fabs(l.planeStart[3]) + std::fabs(l.planeDelta[3]) < 65536.0;
}

// Packs one line into 24 integers, read as six texels of four. Position is the contract with the
// shaders: entry 19, the coordinate plane flag, lands in the w component of texel 4, so entries
// cannot be reordered here alone.
static void fill_metadata(const SnesHdGpu* gpu, const SnesHdView& v, uint32_t y, uint32_t a,
                          const uint16_t* layer_of, const uint8_t* slot_of, int32_t* m) {
  const SnesHdLine& l = v.lines[y];
  // tilemapIndex counts from 1, with 0 for none. The slot is written with the same offset further
  // down, so slot 0 becomes 1 and a zero in the texture means no tilemap.
  const SnesHdTilemap* tm = l.tilemapIndex ? v.tilemaps[l.tilemapIndex - 1] : nullptr;
  const int32_t values[24] = {
      l.kind, l.kind == kHdKindNative ? 0 : layer_of[l.pictureIndex], l.planeFlags, l.brightness,
      l.affineFixed[0], l.affineFixed[1], l.affineFixed[2], l.affineFixed[3],
      l.affineFixed[4], l.affineFixed[5], l.firstColumn, l.visibleStart,
      l.visibleEnd, l.fixedColor, l.colorWindowSelect, l.colorMath,
      tm ? slot_of[l.tilemapIndex - 1] + 1 : 0, tm ? static_cast<int32_t>(tm->width) : 0,
      tm ? static_cast<int32_t>(tm->height) : 0, uses_coordinate_plane(gpu, l, a) ? 1 : 0,
      l.tilemapScrollX, l.tilemapScrollY, l.modeFlags, 0};
  memcpy(m, values, sizeof values);
}

// Packs rows tightly into dst, from the caller's image when rows is given and otherwise from each
// line's own array. pitch is in bytes and may exceed width x 4; it is not used when rows is null.
static void copy_rows(uint32_t* dst, uint32_t width, uint32_t lines, const void* rows, int pitch,
                      const SnesHdLine* own, bool overlay) {
  for (uint32_t y = 0; y < lines; y++) {
    const uint32_t* src = rows ? reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rows) +
                                                                   static_cast<size_t>(pitch) * y)
                               : (overlay ? own[y].overlay : own[y].native);
    memcpy(dst + static_cast<size_t>(y) * width, src, static_cast<size_t>(width) * 4);
  }
}

static void fill_staging(SnesHdGpu* gpu, const SnesHdView& v, uint32_t a, uint32_t out_h, uint32_t f,
                         const void* native_rows, int native_pitch, const void* overlay_rows, int overlay_pitch,
                         const SnesHdFrame* frame, const uint16_t* layer_of, const uint8_t* slot_of) {
  Staging& st = gpu->staging;
  const uint32_t w = v.width;
  copy_rows(st.native, w, v.lineCount, native_rows, native_pitch, v.lines, false);
  copy_rows(st.overlay, w, v.lineCount, overlay_rows, overlay_pitch, v.lines, true);
  for (uint32_t y = 0; y < v.lineCount; y++) {
    const SnesHdLine& l = v.lines[y];
    memcpy(st.palette + static_cast<size_t>(y) * 256, l.palette, 512);
    uint16_t* o = st.object + static_cast<size_t>(y) * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      o[4 * x] = l.layerPixel[x];
      o[4 * x + 1] = l.directColor[x];
      o[4 * x + 2] = l.windowFlags[x];
      o[4 * x + 3] = l.nativeWins[x];
    }
    fill_metadata(gpu, v, y, a, layer_of, slot_of, st.metadata + static_cast<size_t>(y) * 24);
  }
  // Per output row the plane transform at its requested sub-row.
  for (uint32_t i = 0; i < out_h; i++) {
    const uint32_t r = hd_gpu_requested_coord(i, a * v.lineCount, out_h, f);
    double t[4] = {};
    SnesHdFrameTransform(frame, static_cast<int>(r / a), static_cast<double>(r % a) / a, t);
    // The doubles are copied bit for bit into the integer texels, two 32-bit words each, so no
    // precision is lost on the way to the shader.
    memcpy(st.affine + static_cast<size_t>(i) * 8, t, sizeof t);
  }
}

// Uploads one plane texture, in place while its size stays the same.
static void hd_image(SnesHdGpu* gpu, int unit, GLint internal, uint32_t w, uint32_t h, GLenum format, GLenum type,
                     const void* data) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, gpu->textures[unit]);
  // The recorded size starts at 0 x 0, so the first call for a unit allocates storage. Later calls
  // of the same size overwrite it, and any other size allocates again.
  if (gpu->unit_width[unit] == w && gpu->unit_height[unit] == h) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), format, type, data);
    return;
  }
  set_nearest(GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, format, type, data);
  gpu->unit_width[unit] = w;
  gpu->unit_height[unit] = h;
}

static void upload_planes(SnesHdGpu* gpu, uint32_t w, uint32_t lines, uint32_t out_h) {
  const Staging& st = gpu->staging;
  hd_image(gpu, kNative, GL_R32UI, w, lines, GL_RED_INTEGER, GL_UNSIGNED_INT, st.native);
  hd_image(gpu, kObject, GL_RGBA16UI, w, lines, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, st.object);
  hd_image(gpu, kPalette, GL_R16UI, 256, lines, GL_RED_INTEGER, GL_UNSIGNED_SHORT, st.palette);
  hd_image(gpu, kMeta, GL_RGBA32I, 6, lines, GL_RGBA_INTEGER, GL_INT, st.metadata);
  hd_image(gpu, kAffine, GL_RGBA32UI, 2, out_h, GL_RGBA_INTEGER, GL_UNSIGNED_INT, st.affine);
  hd_image(gpu, kOverlay, GL_R32UI, w, lines, GL_RED_INTEGER, GL_UNSIGNED_INT, st.overlay);
}

// Requires program to be current already, because glUniform1i acts on the program in use. A
// sampler the program does not use has location -1 and is skipped. The active unit is left at the
// last one.
static void bind_units(SnesHdGpu* gpu, GLuint program) {
  for (int i = 0; i < kUnits; i++) {
    glActiveTexture(GL_TEXTURE0 + i);
    const bool array = i == kPicture || i == kTilemap;
    glBindTexture(array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, gpu->textures[i]);
    const GLint loc = glGetUniformLocation(program, kSamplers[i]);
    if (loc >= 0) glUniform1i(loc, i);
  }
}

static void set_uniform_u(GLuint program, const char* name, uint32_t v) {
  const GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform1ui(loc, v);
}

// Sets what the draws need whatever state the caller had: blending, sRGB conversion or a partial
// colour mask would alter the values written, and a scissor box could cut them off.
static void set_fixed_pipeline() {
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Draws the coordinate plane, which the main draw then samples, so it must run first and after
// upload_planes has filled its inputs. It changes the viewport and program; the caller sets both
// again.
static bool run_coordinate_program(SnesHdGpu* gpu, uint32_t a, uint32_t w, uint32_t lines, uint32_t out_h,
                                   uint32_t f, GLint draw_fb) {
  glActiveTexture(GL_TEXTURE0 + kCoord);
  glBindTexture(GL_TEXTURE_2D, gpu->textures[kCoord]);
  if (gpu->coordinate_width != w + 1 || gpu->coordinate_height != out_h) {
    set_nearest(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, static_cast<GLsizei>(w + 1), static_cast<GLsizei>(out_h), 0,
                 GL_RGBA_INTEGER, GL_INT, nullptr);
    gpu->coordinate_width = w + 1;
    gpu->coordinate_height = out_h;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu->coordinate_framebuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->textures[kCoord], 0);
  const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    const GLuint p = gpu->coordinate_program;
    glUseProgram(p);
    bind_units(gpu, p);
    set_uniform_u(p, "requested_height", a * lines);
    set_uniform_u(p, "output_height", out_h);
    set_uniform_u(p, "scale", a);
    set_uniform_u(p, "sampling", f);
    glViewport(0, 0, static_cast<GLsizei>(w + 1), static_cast<GLsizei>(out_h));
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  // Done on the incomplete path too, so the caller's framebuffer is the draw target again whatever
  // the result.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
  return complete;
}

// One such line is enough to switch the whole frame to the affine program, since a frame is drawn
// with a single program.
static bool any_perspective(const SnesHdView& v) {
  for (uint32_t y = 0; y < v.lineCount; y++)
    if (v.lines[y].kind == kHdKindDouble || v.lines[y].kind == kHdKindCamera) return true;
  return false;
}

// Reads the GL error state once the draw has been issued. Any error disables the renderer through
// failed, and the loop empties the remaining error flags so they do not reach the caller's own
// checks.
static bool fail_on_gl_error(SnesHdGpu* gpu) {
  if (s_seams.inject_error) glEnable(0xFFFF);  // an invalid capability: GL_INVALID_ENUM
  const GLenum e = glGetError();
  if (e == GL_NO_ERROR) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  gpu->failed = 1;
  fprintf(stderr, "SNES HD GPU error0x%x; native fallback\n", e);
  return true;
}

// One draw of the frame at scale a into the current draw framebuffer.
static bool HdDrawSamples(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t a, uint32_t out_w, uint32_t out_h,
                          const void* native_rows, int native_pitch, const void* overlay_rows, int overlay_pitch,
                          uint32_t f) {
  SnesHdView v;
  if (gpu->failed || !SnesHdFrameView(frame, &v) || out_w == 0 || out_h == 0 || out_w > gpu->texture_limit ||
      out_h > gpu->texture_limit || v.pictureCount > gpu->layers)
    return false;
  // A row must hold its pixels at 4 bytes each: for a width of 256 the pitch has to be at least
  // 1024. The test also turns away negative pitches.
  if ((native_rows && native_pitch < static_cast<int>(v.width * 4)) ||
      (overlay_rows && overlay_pitch < static_cast<int>(v.width * 4)))
    return false;
  const bool perspective = any_perspective(v);
  if (perspective && !gpu->affine_program) return false;
  if (!size_staging(gpu, v.width, v.lineCount, out_h)) return false;
  collect_timers(gpu, false);

  gpu->serial++;
  uint16_t layer_of[kHdMaxPictures] = {};
  bool pic_new[kHdMaxPictures] = {};
  uint8_t slot_of[kHdMaxTilemaps] = {};
  bool tm_new[kHdMaxTilemaps] = {};
  // Planning comes before the first upload, so a frame that does not fit the caches is refused
  // with their contents unchanged.
  if (!place_pictures(gpu, v, layer_of, pic_new) || !place_tilemaps(gpu, v, slot_of, tm_new)) return false;
  fill_staging(gpu, v, a, out_h, f, native_rows, native_pitch, overlay_rows, overlay_pitch, frame, layer_of,
               slot_of);

  GLint draw_fb = 0;
  // Read here because run_coordinate_program binds its own framebuffer and has to return to this
  // one.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
  // frames counts successful draws, so a failed one does not use up its slot.
  const int slot = static_cast<int>(gpu->stats.frames % kTimerSlots);
  timestamp(gpu, slot, 0);
  const int64_t cached = upload_cached(gpu, v, layer_of, pic_new, slot_of, tm_new);
  // A copy that could not be made left its slot as it was (no bytes, or the
  // old ones with their old hash): the caches still describe the textures.
  if (cached < 0) return false;
  upload_planes(gpu, v.width, v.lineCount, out_h);
  timestamp(gpu, slot, 1);

  set_fixed_pipeline();
  glBindVertexArray(gpu->vertex_array);
  if (perspective && gpu->coordinate_program &&
      !run_coordinate_program(gpu, a, v.width, v.lineCount, out_h, f, draw_fb))
    return false;
  const GLuint program = perspective ? gpu->affine_program : gpu->plane_program;
  glUseProgram(program);
  bind_units(gpu, program);
  const GLint req = glGetUniformLocation(program, "requested"), size = glGetUniformLocation(program, "output_size");
  glUniform2ui(req, a * v.width, a * v.lineCount);
  glUniform2ui(size, out_w, out_h);
  set_uniform_u(program, "scale", a);
  set_uniform_u(program, "sampling", f);
  glViewport(0, 0, static_cast<GLsizei>(out_w), static_cast<GLsizei>(out_h));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  timestamp(gpu, slot, 2);
  if (fail_on_gl_error(gpu)) return false;

  SnesHdGpuStats& st = gpu->stats;
  st.frames++;
  // The planes are sent in full for every frame, while cached counts just the pictures and
  // tilemaps that were new to it.
  st.upload_bytes = hd_gpu_plane_upload_bytes(v.width, v.lineCount, out_h) + static_cast<uint64_t>(cached);
  st.requested_width = a * v.width;
  st.requested_height = a * v.lineCount;
  st.width = out_w;
  st.height = out_h;
  st.target_bytes = static_cast<uint64_t>(out_w) * out_h * 4;
  if (gpu->timers) {
    gpu->slot_frames[slot] = st.frames;
    gpu->pending_slot = slot + 1;
  }
  return true;
}

// Draws the oversized picture from resolve_texture at the final size into the caller's
// framebuffer. It does not check for errors itself; draw_layers does so right afterwards.
static bool resolve(SnesHdGpu* gpu, uint32_t w, uint32_t h, uint32_t s, GLint draw_fb) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
  glUseProgram(gpu->resolve_program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gpu->resolve_texture);
  glUniform1i(glGetUniformLocation(gpu->resolve_program, "plane"), 0);
  glUniform1i(glGetUniformLocation(gpu->resolve_program, "samples"), static_cast<GLint>(s));
  set_fixed_pipeline();
  glBindVertexArray(gpu->vertex_array);
  glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  return true;
}

// Keeps a colour texture of w x h on its framebuffer; false when incomplete.
static bool keep_target(GLuint* framebuffer, GLuint* texture, uint32_t* tw, uint32_t* th, uint32_t w, uint32_t h,
                        bool* reallocated) {
  if (!*texture) glGenTextures(1, texture);
  if (!*framebuffer) glGenFramebuffers(1, framebuffer);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, *texture);
  *reallocated = *tw != w || *th != h;
  if (*reallocated) {
    set_nearest(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    *tw = w;
    *th = h;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, *framebuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
  return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Chooses between a direct draw and supersampling. With sampling s above 1 the frame is drawn s
// times larger in both directions into a private texture, then resolved to w x h in the
// framebuffer that was bound on entry.
static bool draw_layers(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t w, uint32_t h,
                        int native_pitch, int overlay_pitch, const void* native_rows, const void* overlay_rows) {
  SnesHdView v;
  if (gpu->failed || scale < 1 || scale > 64 || !SnesHdFrameView(frame, &v)) return false;
  const uint32_t s = v.sampling < 1 ? 1 : v.sampling;
  if (s == 1)
    return HdDrawSamples(gpu, frame, scale, w, h, native_rows, native_pitch, overlay_rows, overlay_pitch, 1);
  // Dividing the limit instead of multiplying the size avoids overflow in w * s. With a limit of
  // 16384 and s = 4, either side may be at most 4096.
  if (w == 0 || h == 0 || gpu->texture_limit / s < w || gpu->texture_limit / s < h) return false;
  // Built when a frame first asks for supersampling, then kept in the record until it is
  // destroyed.
  if (!gpu->resolve_program && !(gpu->resolve_program = hd_program_source(hd_resolve_source(), 0))) return false;
  GLint draw_fb = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
  bool reallocated = false;
  if (!keep_target(&gpu->resolve_framebuffer, &gpu->resolve_texture, &gpu->resolve_width, &gpu->resolve_height,
                   w * s, h * s, &reallocated)) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
    return false;
  }
  if (!HdDrawSamples(gpu, frame, scale * s, w * s, h * s, native_rows, native_pitch, overlay_rows, overlay_pitch, s))
    return false;
  resolve(gpu, w, h, s, draw_fb);
  // HdDrawSamples has already counted the frame, so frames - 1 finds its slot again. Stamping the
  // third query anew makes the draw time include the resolve.
  timestamp(gpu, static_cast<int>((gpu->stats.frames - 1) % kTimerSlots), 2);
  if (fail_on_gl_error(gpu)) return false;
  SnesHdGpuStats& st = gpu->stats;
  // HdDrawSamples recorded its enlarged sizes, so they are brought back to the requested ones:
  // width 256 at scale 4 with s = 2 was noted as 2048 and becomes 1024. The target bytes keep the
  // large texture and add the final picture.
  st.requested_width /= s;
  st.requested_height /= s;
  st.width = w;
  st.height = h;
  st.target_bytes += static_cast<uint64_t>(w) * h * 4;
  return true;
}

// Draws into the caller's draw framebuffer from its lower left corner. All GL work sits between
// hd_save and hd_restore, so a false result also gives the caller its saved state back.
bool SnesHdGpuDrawLayers(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height,
                         int native_pitch, int overlay_pitch, const void* native_rows, const void* overlay_rows) {
  if (!gpu) return false;
  SavedState saved;
  hd_save(&saved);
  unpack_from_memory();
  const bool ok =
      draw_layers(gpu, frame, scale, width, height, native_pitch, overlay_pitch, native_rows, overlay_rows);
  hd_restore(&saved);
  return ok;
}

bool SnesHdGpuDraw(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height) {
  // Null rows make copy_rows take each line's own native and overlay pixels, so the zero pitches
  // are not used.
  return SnesHdGpuDrawLayers(gpu, frame, scale, width, height, 0, 0, nullptr, nullptr);
}

static bool render(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height,
                   bool visible, uint64_t budget, int native_pitch, int overlay_pitch, const void* native_rows,
                   const void* overlay_rows, SnesHdGpuResult* result) {
  SnesHdView v;
  uint32_t w = 0, h = 0;
  // The full scaled size has to be admitted in both modes, even though a visible draw then
  // replaces it with the window size.
  if (gpu->failed || !SnesHdFrameView(frame, &v) ||
      !hd_gpu_admit_size(v.width, v.lineCount, scale, budget, gpu->texture_limit, &w, &h))
    return false;
  if (visible) {
    const uint32_t big = width > height ? width : height;
    // The budget counts 4 bytes per target pixel plus the coordinate plane, whose 16-byte texels
    // equal four pixels each. For width 256 and a 1920 x 1080 window that is (1920 + 4 x 257) x
    // 1080 x 4 = 12735360 bytes.
    if (width == 0 || height == 0 || big > gpu->texture_limit ||
        budget < (static_cast<uint64_t>(width) + 4ull * (v.width + 1)) * height * 4)
      return false;
    w = width;
    h = height;
  }
  // w and h are passed by address, so the target, the draw and the result below use the values
  // this call leaves in them.
  if (!hd_gpu_fit_target(v.width, v.sampling, gpu->texture_limit, budget, &w, &h)) return false;
  bool reallocated = false;
  // Binds the target for drawing, and draw_layers picks it up as the current framebuffer. An error
  // found here refuses this frame without setting failed, so a later frame can try again.
  if (!keep_target(&gpu->target_framebuffer, &gpu->target_texture, &gpu->last_width, &gpu->last_height, w, h,
                   &reallocated) ||
      glGetError() != GL_NO_ERROR)
    return false;
  if (!draw_layers(gpu, frame, scale, w, h, native_pitch, overlay_pitch, native_rows, overlay_rows)) return false;
  const int mode = visible ? 1 : 0;
  // Logs when the target size, scale or mode changes, instead of once per frame.
  if (reallocated || gpu->last_scale != scale || gpu->last_mode != mode)
    fprintf(stderr, "[snes-hd] mode=%s requested=%ux raster=%ux%u target=%ux%u bytes=%llu\n",
            visible ? "visible-samples" : "full-target", scale, scale * v.width, scale * v.lineCount, w, h,
            static_cast<unsigned long long>(w) * h * 4);
  gpu->last_scale = scale;
  gpu->last_mode = mode;
  *result = SnesHdGpuResult{gpu->target_texture, w, h, visible};
  return true;
}

// Renders into the renderer's own texture and restores the caller's state, including its draw
// framebuffer. result is written on success only, so after false the caller must not read it.
bool SnesHdGpuRender(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height,
                     bool visible_samples, uint64_t budget, int native_pitch, int overlay_pitch,
                     const void* native_rows, const void* overlay_rows, SnesHdGpuResult* result) {
  if (!gpu || !result) return false;
  SavedState saved;
  hd_save(&saved);
  unpack_from_memory();
  const bool ok = render(gpu, frame, scale, width, height, visible_samples, budget, native_pitch, overlay_pitch,
                         native_rows, overlay_rows, result);
  hd_restore(&saved);
  return ok;
}
