// Course extraction: one source slot of a donor ROM followed through the
// manifest's tables into a course record. Every donor read names its length
// and is checked against the image before it happens; any bad pointer,
// size or checkpoint list refuses the whole course.
#include "content/course_extract.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "content/content_internal.h"

namespace {

// Builds a course record from one slot of a donor image. Reads go through Donor, whose ok flag
// stays false after the first failure, so callers can group several reads and test it once.
// extract_all resolves the slot's table entries, then fills the map, checkpoints, graphics and
// name before the optional parts. SorvexCourseExtract works on a private zeroed record, adds the
// features, hashes last and copies the result out only on success.
const char kBadResources[] = "Course resources contain invalid pointers, sizes or checkpoints";

// The donor image in LoROM layout.
struct Donor {
  const uint8_t* image;
  size_t len;
  bool ok = true;  // sticky: the first bad read spoils the extraction

  // Bit 15 must be set because LoROM maps image data in the upper half of a bank. Bit 23 is masked
  // off, so banks 0x80 and up mirror the lower ones; banks 0x7E and 0x7F, and their mirrors, are
  // refused.
  static bool valid(uint32_t a) { return (a >> 24) == 0 && (a & 0x8000) && ((a >> 16) & 0x7F) <= 0x7D; }
  // The image bytes of [a, a + n), or null (and the extraction fails).
  const uint8_t* at(uint32_t a, size_t n) {
    if (!ok || !valid(a)) return fail();
    // Address 0x018005 gives 1 * 0x8000 + 5 = offset 0x8005, and 0x818005 gives the same.
    const size_t off = (size_t)((a >> 16) & 0x7F) * 0x8000 + (a & 0x7FFF);
    // Comparing n with the remaining length avoids overflow in off + n. Only the image end is
    // tested here: a read may run on into the next bank, so code walking a list within one bank
    // checks that itself.
    if (off > len || n > len - off) return fail();
    return image + off;
  }
  const uint8_t* fail() {
    ok = false;
    return nullptr;
  }
  // A failed read returns 0, which can also be real data, so callers must test ok before acting on
  // a zero.
  uint32_t u8(uint32_t a) {
    const uint8_t* p = at(a, 1);
    return p ? p[0] : 0;
  }
  uint32_t u16(uint32_t a) {
    const uint8_t* p = at(a, 2);
    return p ? (uint32_t)(p[0] | (p[1] << 8)) : 0;
  }
  uint32_t u24(uint32_t a) {
    const uint8_t* p = at(a, 3);
    return p ? (uint32_t)(p[0] | (p[1] << 8) | (p[2] << 16)) : 0;
  }
  // Copies n bytes from the address the pointer at table + 3 slot names.
  void through(uint32_t table, uint32_t slot, void* dest, size_t n, uint32_t add = 0) {
    // If the pointer read fails, u24 returns 0; at() still refuses, because ok is already false,
    // even when add would make the address valid.
    const uint8_t* p = at(u24(table + 3 * slot) + add, n);
    if (p) memcpy(dest, p, n);
  }
  // Combines with the earlier state, so a true condition never clears a previous failure.
  bool check(bool condition) { return ok = ok && condition; }
};

// Same-bank address of a 16-bit pointer found in bank `bank_of`.
uint32_t in_bank(uint32_t bank_of, uint32_t addr16) { return (bank_of & 0xFF0000) | (addr16 & 0xFFFF); }

// Keeps only the low 16 bits, so checkpoint coordinates wrap modulo 65536. Writing bytes also
// works at odd offsets.
void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

void extract_map(Donor& d, uint32_t entry, SorvexCourse* c) {
  const uint32_t chunks = d.u24(entry), chunk_count = d.u16(entry + 3);
  const uint32_t rows = d.u24(entry + 5), row_count = d.u16(entry + 8);
  // The limits are the destination sizes: 544 * 16 = 8704 bytes for chunk_map plus row_pointers,
  // and 2048 * 18 = 36864 bytes for rows.
  if (!d.check(chunk_count >= 1 && chunk_count <= 544 && row_count >= 1 && row_count <= 2048)) return;
  const uint8_t* src = d.at(chunks, 16 * chunk_count);
  if (!src) return;
  memcpy(c->chunk_map, src, 16 * chunk_count);  // chunk_map and row_pointers are contiguous
  c->chunk_bytes = (uint16_t)(16 * chunk_count);
  const uint8_t* rsrc = d.at(rows, 16 * row_count);
  if (!rsrc) return;
  for (uint32_t r = 0; r < row_count; r++) {
    uint8_t* out = c->rows + 18 * r;
    // Each 16-byte source row becomes 18 bytes: eight words shifted right by 2, then one word
    // collecting the bits shifted out. A word 0x1236 at k = 1 is stored as 0x048D, and its low
    // bits 2 go into low_bits as 2 << 2 = 8.
    uint32_t low_bits = 0;
    for (unsigned k = 0; k < 8; k++) {
      const uint32_t w = (uint32_t)(rsrc[16 * r + 2 * k] | (rsrc[16 * r + 2 * k + 1] << 8));
      put16(out + 2 * k, w >> 2);
      low_bits |= (w & 3) << (2 * k);
    }
    put16(out + 16, low_bits);
  }
  c->row_bytes = (uint16_t)(18 * row_count);
}

// One path record's points from index i0 on.
void extract_path_points(Donor& d, uint32_t list, uint32_t table, uint32_t j0, uint32_t j1, uint32_t i0,
                         SorvexCourse* c) {
  uint32_t tables[6];
  for (unsigned k = 0; k < 6; k++) {
    const uint32_t a = d.u16(table + 2 * k);
    if (!d.check((a & 0x8000) != 0)) return;
    tables[k] = in_bank(list, a);
    // Proves each table readable up to index j1, so the single-byte reads in the loop below cannot
    // fail.
    if (!d.at(tables[k], j1 + 1)) return;
  }
  uint8_t* cp = c->checkpoints;
  static const uint32_t kAttr[4] = {SORVEX_CHECKPOINT_ATTR0, SORVEX_CHECKPOINT_ATTR1, SORVEX_CHECKPOINT_ATTR2,
                                    SORVEX_CHECKPOINT_ATTR3};
  for (uint32_t j = j0; j <= j1; j++) {
    const uint32_t i = i0 + (j - j0);
    for (unsigned k = 0; k < 4; k++) cp[kAttr[k] + i] = (uint8_t)d.u8(tables[2 + k] + j);
    // The first flagged point wins, also across path records, since the flag lives in the course
    // record.
    if ((cp[SORVEX_CHECKPOINT_ATTR0 + i] & 0x20) && !c->has_flagged_checkpoint) {
      c->has_flagged_checkpoint = 1;
      c->flagged_checkpoint = (uint8_t)i;
    }
    // The source holds signed steps in units of 8, and each point writes the position of the next:
    // x = 1000 with step byte 0xFD (-3) puts 976 at i + 1. The caller must therefore have stored
    // the position at i0. The last point writes one slot past the path, at most index 254 of the
    // 256 available.
    const int8_t sx = (int8_t)d.u8(tables[0] + j), sy = (int8_t)d.u8(tables[1] + j);
    const uint32_t x = (uint32_t)(cp[2 * i] | (cp[2 * i + 1] << 8));
    const uint32_t y = (uint32_t)(cp[512 + 2 * i] | (cp[512 + 2 * i + 1] << 8));
    put16(cp + 2 * (i + 1), x + 8 * sx);
    put16(cp + 512 + 2 * (i + 1), y + 8 * sy);
  }
}

void extract_checkpoints(Donor& d, uint32_t list, SorvexCourse* c) {
  uint32_t n = 0;
  for (uint32_t r = 0;; r++) {
    // Caps the walk at 256 records and keeps each 9-byte record inside the list's bank.
    if (!d.check(r < 256 && (list & 0xFFFF) + 9 * (r + 1) <= 0x10000)) return;
    const uint32_t rec = list + 9 * r;
    const uint32_t kind = d.u8(rec);
    // A failed read returns 0, the same as the end marker, so failure is tested first.
    if (!d.ok) return;
    if (kind == 0) break;
    const uint32_t table16 = d.u16(rec + 1), j0 = d.u8(rec + 3), j1 = d.u8(rec + 4);
    const uint32_t x = d.u16(rec + 5), y = d.u16(rec + 7);
    if (!d.check((table16 & 0x8000) && j1 >= j0)) return;
    const uint32_t points = j1 - j0 + 1;
    // A record of kind 255 is a detached path. It starts at n + 1 because slot n holds the
    // position written after the last counted point. With n = 40 and 10 points it fills 41 to 50,
    // and n stays 40, so these points are not counted in checkpoint_last.
    const uint32_t i0 = kind == 255 ? n + 1 : n;
    if (!d.check(kind == 255 ? n + points + 1 <= 254 : n + points <= 254)) return;
    if (kind == 255) c->detached_start = (uint8_t)(n + 1);
    put16(c->checkpoints + 2 * i0, x);
    put16(c->checkpoints + 512 + 2 * i0, y);
    extract_path_points(d, list, in_bank(list, table16), j0, j1, i0, c);
    if (!d.ok) return;
    if (kind != 255) n = i0 + points;
  }
  // Needs at least one counted point, so the subtraction cannot wrap; 254 points give 253, the
  // largest value SorvexCourseValidate accepts.
  if (d.check(n >= 1 && n <= 254)) c->checkpoint_last = (uint8_t)(n - 1);
}

void extract_graphics(Donor& d, uint32_t tiles, SorvexCourse* c) {
  const uint8_t* src = d.at(tiles, 256 * 33);
  if (!src) return;
  for (unsigned t = 0; t < 256; t++) {
    // A source tile is one palette byte and 32 bytes of two pixels each, high nibble first.
    // Palette 0x30 with byte 0xA5 gives 0x3A and 0x35; the palette's low nibble must be 0 or the
    // OR would change pixel values.
    const uint8_t pal = src[33 * t];
    if (!d.check((pal & 15) == 0)) return;
    for (unsigned k = 0; k < 32; k++) {
      const uint8_t b = src[33 * t + 1 + k];
      c->graphics[64 * t + 2 * k] = (uint8_t)((b >> 4) | pal);
      c->graphics[64 * t + 2 * k + 1] = (uint8_t)((b & 15) | pal);
    }
  }
}

void extract_shortcuts(Donor& d, uint32_t list, SorvexCourse* c) {
  for (uint32_t r = 0; r <= SORVEX_COURSE_SHORTCUTS; r++) {
    const uint32_t a = list + 17 * r;
    // Only the two lead bytes are required here, because a terminator may be the last word of the
    // bank. The full 17 bytes are checked once the lead proves to be a record.
    if (!d.check((list & 0xFFFF) + 17 * r + 2 <= 0x10000)) return;
    const uint32_t lead = d.u16(a);
    if (!d.ok) return;
    uint8_t* slot = c->shortcuts + 17 * r;
    if (lead & 0x8000) {
      put16(slot, lead);
      return;
    }
    // A 17th record would have no slot: the list must end by then.
    if (!d.check(r < SORVEX_COURSE_SHORTCUTS && (list & 0xFFFF) + 17 * (r + 1) <= 0x10000)) return;
    const uint8_t* p = d.at(a, 17);
    if (p) memcpy(slot, p, 17);
  }
}

void extract_palette_cycles(Donor& d, uint32_t table, uint32_t slot, SorvexCourse* c) {
  const uint32_t a16 = d.u16(table + 2 * slot);
  if (!d.check((a16 & 0x8000) != 0)) return;
  const uint32_t list = in_bank(table, a16);
  // Set even if the list turns out empty, and SorvexCourseHash chains on this flag, so an empty
  // list still gives a different identity from no list.
  c->has_palette_cycles = 1;
  for (uint32_t k = 0;; k++) {
    if (!d.check((list & 0xFFFF) + 2 * k + 2 <= 0x10000)) return;
    const uint32_t v = d.u16(list + 2 * k);
    if (!d.ok || (v & 0x8000)) return;
    // Tested after the terminator, so 14 entries followed by an end mark pass. Source offsets
    // count from colour 0 while palettes starts at colour 16, 32 bytes later: 32 is stored as 0
    // and 240 as 208.
    if (!d.check(k < SORVEX_COURSE_PALETTE_CYCLES && v >= 32 && v <= 240 && (v & 15) == 0)) return;
    for (uint32_t j = 0; j < k; j++)
      if (!d.check(c->palette_cycles[j] != v - 32)) return;
    c->palette_cycles[k] = (uint8_t)(v - 32);
    c->palette_cycle_count = (uint8_t)(k + 1);
  }
}

void extract_glyphs(Donor& d, const SorvexCourseLayout* l, SorvexCourse* c) {
  for (uint32_t g = 0; g < l->intro_glyph_count; g++) {
    const SorvexIntroGlyphSource& s = l->intro_glyphs[g];
    // Both halves are read before the name is searched, so a bad glyph address refuses the course
    // even when the name does not use that glyph.
    const uint8_t* upper = d.at(s.upper, 16);
    const uint8_t* lower = d.at(s.lower, 16);
    if (!upper || !lower) return;
    bool used = false;
    // The search skips the first six name bytes. The cast matters because char may be signed, and
    // codes of 128 and up would then never match.
    for (size_t i = 6; i < sizeof c->name && c->name[i]; i++) used = used || (uint8_t)c->name[i] == s.code;
    if (!used) continue;
    uint8_t* slot = c->intro_glyphs[c->intro_glyph_count++];
    slot[0] = (uint8_t)s.code;
    memcpy(slot + 1, upper, 16);
    memcpy(slot + 17, lower, 16);
  }
}

void extract_all(Donor& d, const SorvexCourseLayout* l, uint32_t s, SorvexCourse* c) {
  d.through(l->pools, s, c->pool, sizeof c->pool);
  d.through(l->palettes, s, c->palettes, sizeof c->palettes);
  d.through(l->sky_graphics, s, c->sky_graphics, sizeof c->sky_graphics);
  d.through(l->sky_back, s, c->sky_back, sizeof c->sky_back);
  d.through(l->sky_front, s, c->sky_front, sizeof c->sky_front);
  d.through(l->terrain, s, c->terrain, sizeof c->terrain);
  d.through(l->minimaps, s, c->minimap, sizeof c->minimap, 0x8000);
  const uint32_t map_entry = l->maps + 10 * s;
  // The result is dropped on purpose: the call proves the whole 10-byte map entry readable, and a
  // failure stays in d.ok.
  d.at(map_entry, 10);
  c->settings = (uint8_t)d.u8(l->settings + s);
  c->gradient = (uint8_t)d.u8(l->gradients + s);
  if (const uint8_t* p = d.at(l->map_positions + 4 * s, 4)) memcpy(c->map_position, p, 4);
  if (const uint8_t* p = d.at(l->opponents + 3 * s, 3)) memcpy(c->opponents, p, 3);
  const uint32_t tiles = d.u24(l->graphics + 3 * s), paths = d.u24(l->paths + 3 * s);
  const uint32_t name = d.u24(l->names + 3 * s);
  // One test covers the table reads above; after a failure the pointers may be 0 and must not be
  // followed.
  if (!d.ok) return;
  extract_map(d, map_entry, c);
  if (d.ok) extract_checkpoints(d, paths, c);
  if (d.ok) extract_graphics(d, tiles, c);
  const uint8_t* text = d.ok ? d.at(name, 128) : nullptr;
  if (!text || !d.check(memchr(text, 0, 128) != nullptr)) return;
  // Copies only the text before the NUL. The rest of name stays zero, which keeps stray donor
  // bytes after the name out of the identity.
  memcpy(c->name, text, strlen((const char*)text));
  extract_shortcuts(d, d.u24(l->shortcuts + 3 * s), c);
  if (d.ok && l->palette_cycles) extract_palette_cycles(d, l->palette_cycles, s, c);
  if (d.ok && l->music) {
    const uint32_t m = d.u8(l->music + s);
    if (d.check(m <= 81 && m % 9 == 0)) c->music = (uint8_t)m, c->has_music = 1;
  }
  // Runs after the music table and so overrides it. Values 1 to 10 map to 0 to 81 in steps of 9,
  // for example 3 to 18; 0 leaves the music as it was.
  if (d.ok && l->spc[s]) {
    if (d.check(l->spc[s] <= 10)) c->music = (uint8_t)(9 * (l->spc[s] - 1)), c->has_music = 1;
  }
  if (d.ok && l->msu[s]) {
    if (d.check(l->msu_source[0] != 0)) {
      c->msu_track = l->msu[s];
      snprintf(c->msu_source, sizeof c->msu_source, "%s", l->msu_source);
    }
  }
  // Must follow the name copy, since only glyphs whose code occurs in c->name are kept.
  if (d.ok) extract_glyphs(d, l, c);
}

}  // namespace

bool SorvexCourseExtract(const uint8_t* image, size_t image_len, const SorvexCourseLayout* layout, uint32_t slot,
                         SorvexCourse* out, char* msg, size_t msg_size) {
  if (!image || !layout || slot >= layout->count || slot >= 128)
    return cp_fail(msg, msg_size, "Course index outside extraction manifest");
  std::unique_ptr<SorvexCourse> c(new (std::nothrow) SorvexCourse());  // zeroed
  if (!c) return cp_fail(msg, msg_size, "Out of memory");
  Donor d{image, image_len};
  extract_all(d, layout, slot, c.get());
  if (!d.ok) return cp_fail(msg, msg_size, kBadResources);
  const uint32_t features = (uint32_t)layout->require_all | layout->require[slot];
  if (features > 31) return cp_fail(msg, msg_size, "Unsupported required course feature");
  c->features = (uint8_t)features;
  // Must follow the features assignment, because the identity chains them in.
  SorvexCourseHash(c.get());
  // A null out is allowed: the call then only tells whether the slot can be extracted.
  if (out) memcpy(out, c.get(), sizeof *out);
  return true;
}

// Rotates each listed run of 8 colours by one place per call, the last colour moving to the front.
// Offsets are in bytes, so 48 selects entries 24 to 31. Entry 0 of palette must correspond to
// entry 0 of the record's palettes.
void SorvexCourseCyclePalette(const SorvexCourse* course, uint16_t* palette) {
  if (!course || !palette) return;
  for (unsigned i = 0; i < course->palette_cycle_count && i < SORVEX_COURSE_PALETTE_CYCLES; i++) {
    uint16_t* run = palette + course->palette_cycles[i] / 2;
    const uint16_t last = run[7];
    memmove(run + 1, run, 7 * sizeof *run);
    run[0] = last;
  }
}

bool SorvexCourseApplyHorizonFog(const SorvexCourse* course, uint8_t* image, size_t image_len) {
  static const uint8_t kNative[6] = {0x6A, 0x6C, 0x6E, 0xE6, 0xE7, 0xE8};
  static const uint8_t kAuthored[6] = {0x61, 0x63, 0x68, 0xE1, 0xE4, 0xE8};
  // 290767 is 0x46FCC + 3, the end of the second write below.
  if (!image || image_len < 290767) return false;
  // Without the feature, or with a null course, the native bytes are written back, so calling this
  // for the next course undoes an earlier change.
  const uint8_t* set = course && (course->features & SORVEX_FEATURE_SOFT_HORIZON_FOG) ? kAuthored : kNative;
  memcpy(image + 0x46F9F, set, 3);
  memcpy(image + 0x46FCC, set + 3, 3);
  return true;
}
