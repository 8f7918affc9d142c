// Course record identity and structural check. The identity is a chain of
// SHA-256 digests over the raw record; the check walks the record in a fixed
// order so that the first failing rule decides the message. The course file
// is in course_file.cpp.
#include "content/course.h"

#include <cstdio>
#include <cstring>

#include "content/content_internal.h"
#include "base/sha256.h"

// Computes a course record's identity and checks its structure. The two are independent:
// validation neither computes nor compares the hash. Validation first settles sizes and counts,
// and the later checks use those as loop limits and read bounds, so their order must be kept. The
// helpers report through a bool or a message pointer, which SorvexCourseValidate turns into the
// caller's text.
static uint16_t course_le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The base digest covers the bytes before hash, unused ones included. Palette cycles and identity
// features lie after it, so each is chained on as a further digest, and only when present. Music,
// intro glyphs and the MSU fields also lie after it and are not chained, so changing them keeps
// the identity.
void SorvexCourseHash(SorvexCourse* course) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(course);
  uint8_t digest[32];
  sha256_compute(bytes, SORVEX_COURSE_HASHED_BYTES, digest);
  if (course->has_palette_cycles) {
    uint8_t m[48];
    memcpy(m, digest, 32);
    m[32] = 0x01;
    m[33] = course->palette_cycle_count;
    // Copies the full 14 entries whatever the count, so unused entries must be zero for equal
    // courses to hash equally.
    memcpy(m + 34, course->palette_cycles, 14);
    sha256_compute(m, sizeof m, digest);
  }
  // Horizon fog (0x08) is presentation only: it must not split records.
  const uint8_t identity_features = course->features & 0x17;
  // Features 0x09 chain as 0x01; 0x08 alone becomes 0 and skips the stage, giving the same hash as
  // no features.
  if (identity_features) {
    uint8_t m[34];
    memcpy(m, digest, 32);
    m[32] = 0xC1;
    m[33] = identity_features;
    sha256_compute(m, sizeof m, digest);
  }
  memcpy(course->hash, digest, 32);
}

static bool course_has_nul(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

static bool course_metadata_ok(const SorvexCourse* c) {
  const unsigned chunk_bytes = c->chunk_bytes, row_bytes = c->row_bytes;
  // 544 is the 512-byte map plus one chunk of 16 two-byte row pointers; 8704 is the map plus 256
  // such chunks.
  if (chunk_bytes < 544 || chunk_bytes > 8704 || chunk_bytes % 16) return false;
  if (row_bytes < 1 || row_bytes > SORVEX_COURSE_ROWS_BYTES || row_bytes % 18) return false;
  if (c->checkpoint_last > 253 || c->detached_start == 255) return false;
  if (c->has_flagged_checkpoint > 1) return false;
  if (c->has_flagged_checkpoint == 1 && c->flagged_checkpoint == 255) return false;
  if (c->features > 31) return false;
  if (c->has_palette_cycles > 1 || c->palette_cycle_count > SORVEX_COURSE_PALETTE_CYCLES) return false;
  // SorvexCourseHash ignores the count when the flag is clear, so a count without the flag is
  // refused.
  if (!c->has_palette_cycles && c->palette_cycle_count) return false;
  if (c->intro_glyph_count > SORVEX_COURSE_GLYPH_SLOTS) return false;
  if (c->has_music > 1) return false;
  if (c->has_music == 1 && (c->music > 81 || c->music % 9)) return false;
  if (!course_has_nul(c->name, sizeof c->name)) return false;
  if (!course_has_nul(c->msu_source, sizeof c->msu_source)) return false;
  return true;
}

static bool course_shortcuts_terminated(const SorvexCourse* c) {
  // 16 record slots plus the terminator slot; a slot leading with bit 15 ends the list.
  for (unsigned k = 0; k <= SORVEX_COURSE_SHORTCUTS; k++) {
    if (course_le16(c->shortcuts + k * SORVEX_COURSE_SHORTCUT_BYTES) & 0x8000) return true;
  }
  return false;
}

static bool course_glyph_code_ok(uint8_t code) {
  return (code >= 100 && code <= 111) || (code >= 138 && code <= 143) || (code >= 160 && code <= 169);
}

static const char* course_check_glyphs(const SorvexCourse* c) {
  for (unsigned i = 0; i < c->intro_glyph_count; i++) {
    const uint8_t code = c->intro_glyphs[i][0];
    if (!course_glyph_code_ok(code)) return "Unsupported intro glyph";
    for (unsigned j = 0; j < i; j++) {
      if (c->intro_glyphs[j][0] == code) return "Duplicate intro glyph";
    }
  }
  return nullptr;
}

// Up to 9212 the value is a byte offset into pool, whose last 4-byte entry starts there.
static bool course_tile_ok(uint16_t v) { return v <= 9212 || (v >= 0x3FF0 && v <= 0x3FFC); }

static const char* course_check_map(const SorvexCourse* c) {
  const unsigned chunk_bytes = c->chunk_bytes, row_bytes = c->row_bytes;
  for (unsigned cell = 0; cell < SORVEX_COURSE_MAP_CELLS; cell++) {
    const unsigned f = c->chunk_map[cell];
    // Chunk 0 needs 544 bytes and chunk 255 needs 8704, so a passing chunk number has its 16
    // pointers inside the used part.
    if (512 + 32 * (f + 1) > chunk_bytes) return "Chunk references missing row pointers";
    for (unsigned r = 0; r < 16; r++) {
      const unsigned p = c->row_pointers[f][r];
      // Testing p against the base first keeps the unsigned subtraction from wrapping. The 32 is
      // the 16 two-byte tiles read below.
      if (p < SORVEX_COURSE_ROWS_GUEST_BASE || (p - SORVEX_COURSE_ROWS_GUEST_BASE) + 32 > row_bytes)
        return "Row pointer leaves course layout";
      const uint8_t* row = c->rows + (p - SORVEX_COURSE_ROWS_GUEST_BASE);
      for (unsigned t = 0; t < 16; t++) {
        if (!course_tile_ok(course_le16(row + 2 * t))) return "Map tile leaves course tile pool";
      }
    }
  }
  return nullptr;
}

static bool course_palette_cycles_ok(const SorvexCourse* c) {
  for (unsigned i = 0; i < c->palette_cycle_count; i++) {
    const uint8_t v = c->palette_cycles[i];
    // An offset of 208 plus a 16-byte run ends at 224, the size of palettes. Steps of 16 keep
    // different runs from overlapping, and the duplicate test stops one run being rotated twice
    // per step.
    if (v > 208 || v % 16) return false;
    for (unsigned j = 0; j < i; j++) {
      if (c->palette_cycles[j] == v) return false;
    }
  }
  return true;
}

bool SorvexCourseValidate(const SorvexCourse* course, char* msg, size_t msg_size) {
  if (!course_metadata_ok(course)) return cp_fail(msg, msg_size, "Invalid course resource bounds or metadata");
  if (!course_shortcuts_terminated(course)) return cp_fail(msg, msg_size, "Unterminated shortcuts");
  if (const char* e = course_check_glyphs(course)) return cp_fail(msg, msg_size, e);
  if (const char* e = course_check_map(course)) return cp_fail(msg, msg_size, e);
  if (!course_palette_cycles_ok(course)) return cp_fail(msg, msg_size, "Invalid palette cycle");
  return true;
}
