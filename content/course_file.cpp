// Course file (".svc"): header "SVCOURSE" + version 1, then 18 chunks of
// (u16 id, u16 length, payload). Chunks 1..16 are fixed byte ranges of the
// course record, 17 packs the metadata bytes, 18 the intro glyphs. The
// identity and the two filler bytes are not stored; the reader recomputes.
//
// The writer replaces the target through a ".tmp" sibling so that a failed
// write never destroys the course that was there before.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/course.h"
#include "content/content_internal.h"
#include "platform/files.h"

namespace {

// One row of the table that both the writer and the reader walk, so changing a row changes the
// file format in both directions at once.
struct CourseChunkRange {
  uint16_t id;
  // Offsets count bytes of SorvexCourse as it lies in memory, so moving or resizing a member of
  // the record breaks the match with this table.
  uint32_t offset;  // into the record
  uint16_t length;
};

// Chunks copied byte for byte from the record.
const CourseChunkRange kCourseRanges[16] = {
    {1, 0, 9216},      {2, 9216, 8704},   {3, 17920, 36864}, {4, 54784, 16384},
    {5, 71168, 224},   {6, 71392, 8192},  {7, 79584, 1792},  {8, 81376, 1344},
    {9, 82720, 512},   {10, 83232, 1024}, {11, 84256, 128},  {12, 84384, 2560},
    {13, 86954, 3},    {14, 86957, 274},  {15, 87270, 14},   {16, 88212, 96},
};

// The length counts the indices 0 to 19 used by cf_meta_pack and cf_meta_spread; a new byte has to
// be added in both and counted here.
constexpr uint16_t kMetaId = 17, kMetaLength = 20;
constexpr uint16_t kGlyphId = 18, kGlyphLength = 1 + 28 * 33;  // 925
constexpr char kMagic[8] = {'S', 'V', 'C', 'O', 'U', 'R', 'S', 'E'};
constexpr uint8_t kVersion = 1;

}  // namespace

// The row is found as id - 1, which holds only while the table stays sorted by id without gaps. An
// unknown id yields 0.
static uint16_t cf_chunk_length(uint16_t id) {
  if (id >= 1 && id <= 16) return kCourseRanges[id - 1].length;
  if (id == kMetaId) return kMetaLength;
  if (id == kGlyphId) return kGlyphLength;
  return 0;
}

static void cf_meta_pack(const SorvexCourse* c, uint8_t m[kMetaLength]) {
  m[0] = c->settings;
  m[1] = c->gradient;
  memcpy(m + 2, c->map_position, 4);
  m[6] = c->checkpoint_last;
  m[7] = c->detached_start;
  m[8] = c->flagged_checkpoint;
  m[9] = c->has_flagged_checkpoint;
  // The 16-bit sizes are split low byte first whatever the host's byte order: 0x1234 is stored as
  // 0x34, 0x12, and cf_meta_spread joins them again.
  m[10] = (uint8_t)(c->chunk_bytes & 0xFF);
  m[11] = (uint8_t)(c->chunk_bytes >> 8);
  m[12] = (uint8_t)(c->row_bytes & 0xFF);
  m[13] = (uint8_t)(c->row_bytes >> 8);
  m[14] = c->has_palette_cycles;
  m[15] = c->palette_cycle_count;
  m[16] = c->features;
  m[17] = c->has_music;
  m[18] = c->music;
  m[19] = c->msu_track;
}

static void cf_meta_spread(const uint8_t m[kMetaLength], SorvexCourse* c) {
  c->settings = m[0];
  c->gradient = m[1];
  memcpy(c->map_position, m + 2, 4);
  c->checkpoint_last = m[6];
  c->detached_start = m[7];
  c->flagged_checkpoint = m[8];
  c->has_flagged_checkpoint = m[9];
  c->chunk_bytes = (uint16_t)(m[10] | (m[11] << 8));
  c->row_bytes = (uint16_t)(m[12] | (m[13] << 8));
  c->has_palette_cycles = m[14];
  c->palette_cycle_count = m[15];
  c->features = m[16];
  c->has_music = m[17];
  c->music = m[18];
  c->msu_track = m[19];
}

// Ids and lengths go out low byte first. Chunk 3 with its 36864 (0x9000) bytes therefore starts
// with 03 00 00 90.
static bool cf_put_chunk(FILE* f, uint16_t id, const void* payload, uint16_t length) {
  const uint8_t head[4] = {(uint8_t)(id & 0xFF), (uint8_t)(id >> 8), (uint8_t)(length & 0xFF),
                           (uint8_t)(length >> 8)};
  return fwrite(head, 1, 4, f) == 4 && fwrite(payload, 1, length, f) == length;
}

// Every length is fixed, so a complete file has one size: 9 header bytes, 18 chunk heads of 4, and
// 88276 payload bytes, 88357 in total.
static bool cf_put_all(FILE* f, const SorvexCourse* course) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(course);
  if (fwrite(kMagic, 1, 8, f) != 8 || fputc(kVersion, f) == EOF) return false;
  for (const CourseChunkRange& r : kCourseRanges) {
    if (!cf_put_chunk(f, r.id, bytes + r.offset, r.length)) return false;
  }
  uint8_t meta[kMetaLength];
  cf_meta_pack(course, meta);
  if (!cf_put_chunk(f, kMetaId, meta, kMetaLength)) return false;
  // Zeroed first, so that unused glyph slots are written as zeros rather than stack leftovers.
  uint8_t glyphs[kGlyphLength] = {};
  glyphs[0] = course->intro_glyph_count;
  // A valid record has at most 28 glyphs; only the counted slots are stored.
  memcpy(glyphs + 1, course->intro_glyphs, (size_t)course->intro_glyph_count * SORVEX_COURSE_GLYPH_BYTES);
  return cf_put_chunk(f, kGlyphId, glyphs, kGlyphLength);
}

bool SorvexCourseFileWrite(const char* path, const SorvexCourse* course, char* msg, size_t msg_size) {
  // Validation has to come first, because cf_put_all copies the counted glyphs into a fixed buffer
  // without checking the count itself.
  if (!SorvexCourseValidate(course, msg, msg_size)) return false;
  PlatformAtomicFile af;
  if (!path || platform_atomic_begin(&af, path, nullptr, 0) != 0)
    return cp_fail(msg, msg_size, "Cannot create course resource");
  // Commit is reached only after every chunk was written in full; a short write aborts the pending
  // file instead.
  if (!cf_put_all(af.file, course)) {
    platform_atomic_abort(&af);
    return cp_fail(msg, msg_size, "Cannot write course resource");
  }
  if (platform_atomic_commit(&af, nullptr, 0) != 0) return cp_fail(msg, msg_size, "Cannot write course resource");
  return true;
}

// Reads the chunks of an open course file into a zeroed scratch record.
static bool cf_read_chunks(FILE* f, SorvexCourse* scratch) {
  uint8_t head[9];
  if (fread(head, 1, 9, f) != 9 || memcmp(head, kMagic, 8) != 0 || head[8] != kVersion) return false;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(scratch);
  uint8_t meta[kMetaLength];
  uint8_t glyphs[kGlyphLength];
  // Indexed directly by chunk id, so entry 0 stays unused.
  bool seen[19] = {};
  for (;;) {
    uint8_t ch[4];
    const size_t got = fread(ch, 1, 4, f);
    // The file may end only between chunks. One to three leftover bytes are a cut-off head and are
    // refused by the next test.
    if (got == 0 && feof(f)) break;
    if (got != 4) return false;
    const uint16_t id = (uint16_t)(ch[0] | (ch[1] << 8));
    const uint16_t length = (uint16_t)(ch[2] | (ch[3] << 8));
    // The id range is tested before id is used as an index, and the length before fread trusts it,
    // since the destinations have fixed sizes.
    if (id < 1 || id > 18 || seen[id] || length != cf_chunk_length(id)) return false;
    seen[id] = true;
    // Chunks may come in any order. Ids 17 and 18 wait in local buffers and are unpacked after the
    // loop.
    uint8_t* dst = id == kMetaId ? meta : id == kGlyphId ? glyphs : bytes + kCourseRanges[id - 1].offset;
    if (fread(dst, 1, length, f) != length) return false;
  }
  if (ferror(f)) return false;
  // Requiring all 18 also guarantees that meta and glyphs were filled before they are read below.
  for (unsigned id = 1; id <= 18; id++) {
    if (!seen[id]) return false;
  }
  cf_meta_spread(meta, scratch);
  // This bounds the copy that follows.
  if (glyphs[0] > SORVEX_COURSE_GLYPH_SLOTS) return false;
  scratch->intro_glyph_count = glyphs[0];
  memcpy(scratch->intro_glyphs, glyphs + 1, (size_t)glyphs[0] * SORVEX_COURSE_GLYPH_BYTES);
  return SorvexCourseValidate(scratch, nullptr, 0);
}

bool SorvexCourseFileRead(const char* path, SorvexCourse* dest, char* msg, size_t msg_size) {
  FILE* f = platform_file_open_regular(path);  // a FIFO or device would never end
  if (!f) return cp_fail(msg, msg_size, "Cannot open course resource");
  // Reading into a scratch record leaves dest untouched when the file turns out to be bad; zeroing
  // gives bytes that no chunk covers a defined value.
  SorvexCourse* scratch = static_cast<SorvexCourse*>(calloc(1, sizeof(SorvexCourse)));
  if (!scratch) {
    fclose(f);
    return cp_fail(msg, msg_size, "Out of memory");
  }
  const bool ok = cf_read_chunks(f, scratch);
  fclose(f);
  if (ok) {
    // The identity is not in the file, so it has to be computed before the record is handed over.
    SorvexCourseHash(scratch);
    memcpy(dest, scratch, sizeof(SorvexCourse));
  }
  free(scratch);
  return ok ? true : cp_fail(msg, msg_size, "Invalid or unsupported course resource");
}
