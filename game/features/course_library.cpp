// Course library runtime: runtime cups, the imported table, the active cup
// and course, and the record keys (see course_library.h).
#include "game/features/course_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/catalog.h"
#include "content/course.h"
#include "content/pack_loader.h"
#include "content/packs.h"
#include "content/title_art.h"
#include "game/features/course_saves.h"
#include "game/features/rules.h"
#include "game/features/zephane.h"
#include "runtime/common_cpu_infra.h"
#include "base/sha256.h"

namespace {

// Keeps one static table of imported packs and numbers the stock cups and the imported cups as one
// sequence of runtime cups. A lookup takes a runtime number r, sorts it with is_stock, walks the
// table with locate_imported for the rest, and finds the courses by scanning the pack for the
// cup's id. The preparation clears the table, appends packs, stores the identity and then selects
// a cup; the active cup and course are pointers into the same data, so they live no longer than
// the rows. Record keys are SHA-256 digests built from ids and, for imported cups, course hashes.
constexpr uint32_t kPracticeAddress = 0x58;  // non-zero: the guest is in practice mode
// Ids are compared and hashed over at most 48 bytes. A different width would change the record
// keys, and records already filed would no longer be found.
constexpr size_t kIdField = 48;

// The courses array runs parallel to pack->courses: index i is the same course in both. The row
// owns the array, which tracks_clear frees; the pack stays with the catalog.
struct ImportedRow {
  const CpPack* pack;
  SorvexCourse* courses;
};

// The course is null or, for the music lookups to find it, an entry of one of the rows' arrays.
struct Library {
  ImportedRow imported[kTracksImportedMax];
  uint32_t imported_count;
  uint32_t menu_index;
  const CpPack* active_pack;
  const CpCup* active_cup;
  const SorvexCourse* course;
  uint8_t catalog_identity[32];
  char save_namespace[96];
  bool test_active;
  const char* test_salt;
};
Library s_lib;

// This count fixes where imported numbers begin. It does not come from the base pack's cup_count,
// so SorvexTracksRuntimeCup still checks that bound.
uint32_t base_cups() { return SorvexBsTracks() ? 5 : 3; }

// Appends a text zero padded to 48 bytes.
uint8_t* put_id(uint8_t* p, const char* text) {
  memset(p, 0, kIdField);
  if (text) memcpy(p, text, strnlen(text, kIdField));
  return p + kIdField;
}

// Walks the imported table for runtime cup r: the pack row and its cup
// index, or false past the end.
bool locate_imported(uint32_t r, uint32_t* row, uint32_t* cup) {
  // With three stock cups and imported packs of 2 and 4 cups, r = 6 gives j = 3; the first pack
  // takes off 2, and the result is row 1, cup 1. The subtraction would wrap for a stock number, so
  // callers rule those out with is_stock first.
  uint32_t j = tracks_base_pack() ? r - base_cups() : r;
  for (uint32_t i = 0; i < s_lib.imported_count; ++i) {
    const uint32_t n = s_lib.imported[i].pack->cup_count;
    if (j < n) {
      *row = i;
      *cup = j;
      return true;
    }
    j -= n;
  }
  return false;
}

// Without a base pack no number is stock, and imported cups start at 0, as in locate_imported.
bool is_stock(uint32_t r) { return tracks_base_pack() && r < base_cups(); }

// Pack index of course n of the cup, or -1.
int course_index(const CpPack* pack, const CpCup* cup, uint32_t n) {
  // n counts down only on courses that match the cup, because the second test is skipped for the
  // others. For n = 1 the first match lowers it to 0 and the second match is returned.
  for (uint32_t i = 0; i < pack->course_count; ++i)
    if (strncmp(pack->courses[i].cup, cup->id, kIdField) == 0 && n-- == 0) return static_cast<int>(i);
  return -1;
}

// The 176-byte vehicle block over a cup key (or zeros) and its digest.
void vehicle_key(const uint8_t* cup_key, const char* pack_id, const char* cup_id, const char* vehicle,
                 uint8_t out[32]) {
  uint8_t block[32 + 3 * kIdField] = {};
  // The key is copied into the block before out is written, so cup_key and out may be the same
  // buffer, as they are in SorvexTracksRecordKey.
  if (cup_key) memcpy(block, cup_key, 32);
  put_id(put_id(put_id(block + 32, pack_id), cup_id), vehicle);
  sha256_compute(block, sizeof block, out);
}

void cup_key(uint32_t row, const CpCup* cup, uint8_t out[32]) {
  const CpPack* pack = s_lib.imported[row].pack;
  const uint32_t n = tracks_cup_size(pack, cup);
  // Room for two ids and five courses, 496 bytes. The buffer is not cleared, but put_id pads each
  // id with zeros and the digest stops at p, so no stray byte is hashed: three courses give 96 + 3
  // * 80 = 336 bytes.
  uint8_t buf[2 * kIdField + 5 * (kIdField + 32)];
  uint8_t* p = put_id(put_id(buf, pack->id), cup->id);
  for (uint32_t k = 0; k < n && k < 5; ++k) {
    const int i = course_index(pack, cup, k);
    if (i < 0) break;
    p = put_id(p, pack->courses[i].id);
    // The course's content hash is part of the key, so an edited course, or another order of
    // courses, files its records under a new key.
    memcpy(p, s_lib.imported[row].courses[i].hash, 32);
    p += 32;
  }
  sha256_compute(buf, static_cast<size_t>(p - buf), out);
}

// The imported row holding the current course and its index there.
bool current_course_row(uint32_t* row, uint32_t* index) {
  if (!s_lib.course) return false;
  // The course pointer is matched against the address range of each row's array. A pointer from
  // elsewhere belongs to no row and gives false.
  for (uint32_t i = 0; i < s_lib.imported_count; ++i) {
    const SorvexCourse* first = s_lib.imported[i].courses;
    if (s_lib.course >= first && s_lib.course < first + s_lib.imported[i].pack->course_count) {
      *row = i;
      *index = static_cast<uint32_t>(s_lib.course - first);
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t tracks_cup_size(const CpPack* pack, const CpCup* cup) {
  // Uses the same id comparison as course_index, so each n below this count has a course there.
  uint32_t count = 0;
  for (uint32_t i = 0; i < pack->course_count; ++i)
    if (strncmp(pack->courses[i].cup, cup->id, kIdField) == 0) ++count;
  return count;
}

const CpPack* tracks_base_pack() {
  return cp_catalog_find(SorvexTracksCatalog(), SorvexZephaneActive() ? "bs-zephane" : "retail");
}

const CpPack* tracks_imported_pack(uint32_t i) { return i < s_lib.imported_count ? s_lib.imported[i].pack : nullptr; }
const SorvexCourse* tracks_imported_courses(uint32_t i) {
  return i < s_lib.imported_count ? s_lib.imported[i].courses : nullptr;
}

void tracks_clear() {
  // The arrays are freed while the count still covers them. The course pointer is cleared below
  // because it would otherwise point into freed memory.
  for (uint32_t i = 0; i < s_lib.imported_count; ++i) free(s_lib.imported[i].courses);
  memset(s_lib.imported, 0, sizeof s_lib.imported);
  s_lib.imported_count = s_lib.menu_index = 0;
  s_lib.active_pack = nullptr;
  s_lib.active_cup = nullptr;
  s_lib.course = nullptr;
}

bool tracks_append(const CpPack* pack, SorvexCourse* courses) {
  // On false the table has taken nothing, and the caller still has to free the array.
  if (s_lib.imported_count == kTracksImportedMax) return false;
  s_lib.imported[s_lib.imported_count++] = {pack, courses};
  return true;
}

void tracks_set_identity(const uint8_t identity[32]) {
  if (identity) memcpy(s_lib.catalog_identity, identity, 32);
  else memset(s_lib.catalog_identity, 0, 32);
}

void tracks_set_namespace(const char* text) {
  snprintf(s_lib.save_namespace, sizeof s_lib.save_namespace, "%s", text ? text : "");
}

uint32_t SorvexTracksRuntimeCount() {
  uint32_t count = base_cups();
  for (uint32_t i = 0; i < s_lib.imported_count; ++i) count += s_lib.imported[i].pack->cup_count;
  return count;
}

const CpCup* SorvexTracksRuntimeCup(uint32_t r, const CpPack** pack_out) {
  const CpPack* pack = nullptr;
  const CpCup* cup = nullptr;
  uint32_t row = 0, j = 0;
  if (is_stock(r)) {
    pack = tracks_base_pack();
    // A stock number can lie past the base pack's own cups; cup then stays null.
    if (r < pack->cup_count) cup = &pack->cups[r];
  } else if (locate_imported(r, &row, &j)) {
    pack = s_lib.imported[row].pack;
    cup = &pack->cups[j];
  }
  // Pack and cup are handed out together or both null, so callers need to test only the cup.
  if (pack_out) *pack_out = cup ? pack : nullptr;
  return cup;
}

const CpCourse* SorvexTracksRuntimeTrack(uint32_t r, uint32_t n) {
  const CpPack* pack = nullptr;
  const CpCup* cup = SorvexTracksRuntimeCup(r, &pack);
  const int i = cup ? course_index(pack, cup, n) : -1;
  return i < 0 ? nullptr : &pack->courses[i];
}

const SorvexCourse* SorvexTracksCourseAt(uint32_t r, uint32_t n) {
  uint32_t row = 0, j = 0;
  // Course records exist for imported cups only, so a null result also stands for a stock course.
  if (is_stock(r) || !locate_imported(r, &row, &j)) return nullptr;
  const CpPack* pack = s_lib.imported[row].pack;
  const int i = course_index(pack, &pack->cups[j], n);
  return i < 0 ? nullptr : &s_lib.imported[row].courses[i];
}

bool SorvexTracksRuntimeSelect(uint32_t r) {
  const CpPack* pack = nullptr;
  const CpCup* cup = SorvexTracksRuntimeCup(r, &pack);
  // A number without a cup leaves the former selection in place.
  if (!cup) return false;
  s_lib.menu_index = r;
  s_lib.active_pack = pack;
  s_lib.active_cup = cup;
  // The course belonged to the former cup, so it stays null until tracks_set_course names one of
  // the new cup.
  s_lib.course = nullptr;
  return true;
}

uint32_t SorvexTracksCurrentCupSize() {
  if (!s_lib.active_cup || !s_lib.imported_count || g_ram[kPracticeAddress] != 0) return 0;
  if (s_lib.active_pack == tracks_base_pack()) return 0;
  return tracks_cup_size(s_lib.active_pack, s_lib.active_cup);
}

const SorvexCourse* SorvexTracksCurrentCourse() { return s_lib.course; }
uint32_t SorvexTracksMenuIndex() { return s_lib.menu_index; }

const CpCup* tracks_active_cup(const CpPack** pack) {
  if (pack) *pack = s_lib.active_pack;
  return s_lib.active_cup;
}
uint32_t SorvexTracksImportedCount() { return s_lib.imported_count; }

bool SorvexTracksActive() { return s_lib.test_active || s_lib.imported_count > 0 || SorvexGameplayActive(); }

// Wider than SorvexTracksActive: title artwork and the always_records setting count too. Apart
// from the test switch, these are the conditions under which SorvexTracksPrepare builds an
// identity.
bool SorvexTracksStateActive() {
  return s_lib.test_active || s_lib.imported_count > 0 || SorvexGameplayActive() || SorvexTitleHash() ||
         SorvexGameplaySettingsCurrent()->always_records;
}

const char* SorvexTracksActiveId() { return "sorvex_library"; }

void SorvexTracksActiveHash(uint8_t out[32]) {
  if (!s_lib.test_salt) {
    memcpy(out, s_lib.catalog_identity, 32);
    return;
  }
  // The salt is padded with zeros to 64 bytes and cut there, so the digest runs over 96 bytes
  // whatever its length.
  uint8_t text[32 + 64] = {};
  memcpy(text, s_lib.catalog_identity, 32);
  memcpy(text + 32, s_lib.test_salt, strnlen(s_lib.test_salt, 64));
  sha256_compute(text, sizeof text, out);
}

const char* SorvexTracksSaveNamespace() { return s_lib.save_namespace; }

bool SorvexTracksRecordKey(uint32_t r, const char* vehicle, uint8_t key[32]) {
  const CpPack* pack = nullptr;
  const CpCup* cup = SorvexTracksRuntimeCup(r, &pack);
  if (!cup) return false;
  memset(key, 0, 32);
  if (is_stock(r)) {
    // A stock cup without a vehicle has no key. SorvexTracksReadRecords then passes null, which
    // reads the base save RAM instead.
    if (!vehicle) return false;
    vehicle_key(nullptr, pack->id, cup->id, vehicle, key);
    return true;
  }
  uint32_t row = 0, j = 0;
  // The result needs no test: the cup was found above and is not stock, so the same walk succeeds
  // again.
  locate_imported(r, &row, &j);
  cup_key(row, cup, key);
  if (vehicle) vehicle_key(key, pack->id, cup->id, vehicle, key);
  return true;
}

bool tracks_read_practice(uint32_t r, const char* vehicle, uint8_t practice[1024]) {
  if (!is_stock(r)) return false;
  const CpPack* base = tracks_base_pack();
  if (!base || r >= base->cup_count) return false;
  uint8_t practice_key[32];
  // The word "practice" takes the place of a cup id, so the stock cups share one practice set per
  // vehicle. The caller picks the cup's part of it.
  vehicle_key(nullptr, base->id, "practice", vehicle ? vehicle : "", practice_key);
  return SorvexRecordsRead(practice_key, practice);
}

void SorvexTracksReadRecords(uint32_t r, const char* vehicle, uint8_t image[1024]) {
  uint8_t key[32];
  const bool keyed = SorvexTracksRecordKey(r, vehicle, key);
  // The image's record blocks are filled with empty times even when the read fails, so the result
  // can be ignored.
  SorvexRecordsRead(keyed ? key : nullptr, image);
  uint8_t practice[1024];
  // The cup's order selects the block into which the practice times are merged.
  if (tracks_read_practice(r, vehicle, practice))
    SorvexRecordsMergeCup(image, practice, static_cast<unsigned>(tracks_base_pack()->cups[r].order));
}

uint8_t SorvexTracksRequiredFeatures() {
  uint8_t bits = 0;
  // Covers every imported course, not just the active cup's, so the bits do not change with the
  // selection.
  for (uint32_t i = 0; i < s_lib.imported_count; ++i)
    for (uint32_t c = 0; c < s_lib.imported[i].pack->course_count; ++c) bits |= s_lib.imported[i].courses[c].features;
  return bits;
}

bool SorvexTracksCurrentMusicKey(char* buf, size_t cap, uint32_t* index) {
  uint32_t row = 0, i = 0;
  if (!buf || !cap || !current_course_row(&row, &i)) return false;
  const int n = snprintf(buf, cap, "%s", s_lib.imported[row].pack->id);
  // A cut id could name another pack, so an id that does not fit counts as failure.
  if (n < 0 || static_cast<size_t>(n) >= cap) return false;
  // The index counts within the pack's whole course list, not within the cup.
  if (index) *index = i;
  return true;
}

bool SorvexTracksCurrentMusic(char* path, size_t cap) {
  char id[96];
  uint32_t index = 0;
  if (!SorvexTracksCurrentMusicKey(id, sizeof id, &index)) return false;
  return SorvexPacksCourseMusic(id, index, path, cap) != 0;
}

void SorvexTracksSetActiveForTest(bool on) { s_lib.test_active = on; }
void SorvexTracksSetIdentitySaltForTest(const char* salt) { s_lib.test_salt = salt; }

void tracks_set_course(const SorvexCourse* course) { s_lib.course = course; }
