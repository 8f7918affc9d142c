// Course saves and records.bin (see course_saves.h).
#include "game/features/course_saves.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "content/catalog.h"
#include "content/loader_diag.h"
#include "game/features/zephane.h"
#include "platform/files.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_saves.h"
#include "base/saveload.h"

namespace {

// Swaps record sets through the guest's save RAM and its work RAM mirror. While a set is active or
// the records view is open, the base contents wait in a backup, so leaving either must restore
// them before another backup is made. SorvexTracksRecordsSelect drives the change: flush the old
// set, restore the base, back it up, enter the new folder, load its records.bin. The state lives
// in one struct that also travels in save states, while the base root stays outside it.
constexpr uint32_t kMirrorAddress = 0x14800;  // $7F:4800 in work RAM
constexpr uint32_t kSramMin = 512;
constexpr uint32_t kKeySize = 32;

// Saved and loaded as raw bytes, so a change to its layout also changes the save state format.
SorvexCourseSavesState s_saves;
char s_base_root[kRtlSaveRootCap];
int s_fail_write;

uint8_t* mirror() { return g_ram + kMirrorAddress; }
uint32_t sram_size() { return g_sram_size > 0 ? static_cast<uint32_t>(g_sram_size) : 0; }
// The lower bound makes sure the fields a caller reads exist; the upper one limits the copies made
// of save RAM.
bool sram_usable(uint32_t min) { return g_sram && sram_size() >= min && sram_size() <= kCourseSavesSramMax; }

// Needs save RAM that reaches the ghost area; with less, the unsigned subtraction would wrap to a
// huge length.
uint32_t ghost_bytes() { return sram_size() - kCourseSavesGhostStart; }
unsigned u16(const uint8_t* p) { return p[0] | p[1] << 8; }

void backup_base() {
  // Overwrites any earlier backup. If save RAM held a set or the view at this point, the base
  // records would be lost.
  memcpy(s_saves.sram_backup, g_sram, sram_size());
  memcpy(s_saves.mirror_backup, mirror(), kCourseSavesMirrorSize);
  s_saves.base_saved = 1;
}

void restore_base() {
  memcpy(g_sram, s_saves.sram_backup, sram_size());
  memcpy(mirror(), s_saves.mirror_backup, kCourseSavesMirrorSize);
}

// The blocks this save RAM holds: the last three only in the satellite
// edition with at least 1,024 bytes.
int present_blocks(bool satellite, uint32_t size) { return satellite && size >= 1024 ? 6 : 3; }

void key_hex(const uint8_t* key, char out[65]) { cp_hash_format(key, out); }

// "<base>/courses/<hex>" into out (96 characters); false when it does not fit.
bool set_folder(const uint8_t* key, char out[kRtlSaveRootCap]) {
  char hex[65];
  key_hex(key, hex);
  // The folder name uses 32 of the key's 64 hex digits. The file inside holds the whole key, so
  // two keys sharing a folder are still told apart on reading.
  const int n = snprintf(out, kRtlSaveRootCap, "%s/courses/%.32s", s_base_root, hex);
  return n >= 0 && n < static_cast<int>(kRtlSaveRootCap);
}

// Sets the save root to the base, its courses folder and the set's folder
// in turn, creating each; false (save root at the base) when too long.
bool enter_folder(const uint8_t* key) {
  char folder[kRtlSaveRootCap];
  if (!set_folder(key, folder)) {
    RtlSetSaveRoot(s_base_root);
    return false;
  }
  char courses[kRtlSaveRootCap + 16];
  snprintf(courses, sizeof courses, "%s/courses", s_base_root);
  // RtlEnsureSaveDir works on the current save root, so the root has to step down one level at a
  // time for each folder to be made.
  RtlSetSaveRoot(s_base_root);
  RtlEnsureSaveDir();
  RtlSetSaveRoot(courses);
  RtlEnsureSaveDir();
  RtlSetSaveRoot(folder);
  RtlEnsureSaveDir();
  return true;
}

// Reads a records.bin into buf (key + image + mirror) when it is exactly
// that long and carries the key: 1 valid, 0 missing, -1 invalid.
int read_records_file(const char* path, const uint8_t* key, uint8_t* buf, size_t expected) {
  FILE* f = platform_file_open_regular(path);
  // Something that exists but cannot be opened as a regular file counts as invalid, not missing,
  // which keeps it from being written over.
  if (!f) return platform_file_exists(path) ? -1 : 0;
  const size_t got = fread(buf, 1, expected, f);
  // One more read past the expected length detects a file that is too long.
  const bool trailing = fgetc(f) != EOF;
  fclose(f);
  if (got != expected || trailing || memcmp(buf, key, kKeySize) != 0) return -1;
  return 1;
}

size_t file_size_for(uint32_t sram) { return kKeySize + sram + kCourseSavesMirrorSize; }

// The set's records.bin under the base root into a fresh buffer (free it).
int read_set_file(const uint8_t* key, uint8_t** out) {
  char hex[65];
  key_hex(key, hex);
  char path[kRtlSaveRootCap + 64];
  snprintf(path, sizeof path, "%s/courses/%.32s/records.bin", s_base_root, hex);
  // The length depends on the save RAM size, so a file written with another size is invalid.
  const size_t expected = file_size_for(sram_size());
  *out = static_cast<uint8_t*>(malloc(expected));
  if (!*out) return -1;
  const int r = read_records_file(path, key, *out, expected);
  // The buffer is handed over only with a result of 1; for 0 and -1 it is already freed and null.
  if (r <= 0) {
    free(*out);
    *out = nullptr;
  }
  return r;
}

void reset_records() {
  const int blocks = present_blocks(SorvexZephaneActive(), sram_size());
  for (int i = 0; i < blocks; ++i) {
    // Times first, then the sum, since the sum is taken over the bytes just written. The mirror is
    // copied last so that it holds both.
    course_saves_fill_empty(g_sram, kCourseSavesBlocks[i]);
    course_saves_store_sum(g_sram, kCourseSavesBlocks[i]);
  }
  memcpy(mirror(), g_sram, kCourseSavesMirrorSize);
}

bool write_all(FILE* f, const void* data, size_t n) { return fwrite(data, 1, n, f) == n; }

}  // namespace

uint32_t course_saves_time_value(const uint8_t* t) {
  // The digits are packed decimal, so comparing the numbers compares the times: 01 23 45 gives
  // 0x012345. The upper half of the first byte is ignored.
  return static_cast<uint32_t>(t[0] & 0x0F) << 16 | static_cast<uint32_t>(t[1]) << 8 | t[2];
}
// A first digit of 9 marks an empty place. The filler 09 59 99 is greater than any time whose
// first digit is 8 or less, so empty places sort last.
bool course_saves_time_empty(const uint8_t* t) { return (t[0] & 0x0F) > 8; }

void course_saves_fill_empty(uint8_t* image, const CourseSavesBlock& b) {
  for (uint32_t i = 0; i + 3 <= b.length; i += 3) {
    image[b.start + i] = 0x09;
    image[b.start + i + 1] = 0x59;
    image[b.start + i + 2] = 0x99;
  }
}

void course_saves_store_sum(uint8_t* image, const CourseSavesBlock& b) {
  uint16_t sum = 0;
  // The sum wraps at 16 bits and is stored low byte first. Ten empty times add up to 10 * 251 =
  // 2510, 0x09CE, stored as CE 09.
  for (uint32_t i = 0; i < b.length; ++i) sum = static_cast<uint16_t>(sum + image[b.start + i]);
  image[b.sum] = static_cast<uint8_t>(sum);
  image[b.sum + 1] = static_cast<uint8_t>(sum >> 8);
}

void SorvexTracksSavesInit() {
  memset(&s_saves, 0, sizeof s_saves);
  snprintf(s_base_root, sizeof s_base_root, "%s", RtlSaveRoot());
  // Quick saves keep to the base root while the save root moves between set folders.
  RtlSetQuickSaveRoot(s_base_root);
}

bool SorvexTracksSavesRebase() {
  // With a set active the save root is that set's folder, which must not become the base.
  if (s_saves.active) return false;
  snprintf(s_base_root, sizeof s_base_root, "%s", RtlSaveRoot());
  RtlSetQuickSaveRoot(s_base_root);
  return true;
}

const char* SorvexTracksSaveBaseRoot() { return *s_base_root ? s_base_root : RtlSaveRoot(); }

const uint8_t* SorvexTracksRecordsKey() { return s_saves.active ? s_saves.key : nullptr; }

void SorvexTracksFlush() {
  // A set whose file failed validation is marked preserve, so the file is left as it is.
  if (!s_saves.active || s_saves.preserve) return;
  char target[160];
  snprintf(target, sizeof target, "%s/records.bin", RtlSaveRoot());
  PlatformAtomicFile af;
  char err[256];
  if (s_fail_write == 1 || platform_atomic_begin(&af, target, err, sizeof err) != 0) {
    SorvexTracksReport("Cannot save imported cup records");
    return;
  }
  // Key, save RAM and mirror are written in the order in which the reader expects them.
  bool ok = write_all(af.file, s_saves.key, kKeySize);
  // A ghost borrowed from another set is in save RAM only for play; the set's own ghost is written
  // in its place.
  if (s_saves.ghost_replaced && sram_size() > kCourseSavesGhostStart) {
    ok = ok && write_all(af.file, g_sram, kCourseSavesGhostStart) && write_all(af.file, s_saves.own_ghost, ghost_bytes());
  } else {
    ok = ok && write_all(af.file, g_sram, sram_size());
  }
  ok = ok && write_all(af.file, mirror(), kCourseSavesMirrorSize);
  if (!ok || s_fail_write == 2) {
    // The new contents replace the old file only at the commit, so aborting keeps the former
    // records.
    platform_atomic_abort(&af);
    SorvexTracksReport("Could not finish saving imported cup records");
    return;
  }
  if (platform_atomic_commit(&af, err, sizeof err) != 0)
    SorvexTracksReport("Could not finish saving imported cup records");
}

bool SorvexTracksRecordsSelect(const uint8_t* key) {
  // The view is closed first, because save RAM holds the browser's contents and not the base.
  if (s_saves.view_open) {
    restore_base();
    s_saves.view_open = 0;
  }
  // Asking for the set already in place changes nothing, so unsaved records in save RAM are not
  // reloaded over.
  if (key ? s_saves.active && memcmp(s_saves.key, key, kKeySize) == 0 : !s_saves.active) return true;
  if (!sram_usable(kSramMin)) return false;
  // Must come before the restore below, which overwrites the active set in save RAM.
  SorvexTracksFlush();
  s_saves.ghost_replaced = 0;
  if (s_saves.active && s_saves.base_saved) restore_base();
  s_saves.active = s_saves.preserve = 0;
  if (!key) {
    RtlSetSaveRoot(s_base_root);
    return true;
  }
  backup_base();
  // On failure the base is already back in save RAM, no set is active and the save root is the
  // base.
  if (!enter_folder(key)) {
    SorvexTracksReport("Save root too long for imported cup records");
    return false;
  }
  memcpy(s_saves.key, key, kKeySize);
  s_saves.active = 1;
  // Done before reading, so a missing file simply starts the set with empty records.
  reset_records();

  char path[160];
  snprintf(path, sizeof path, "%s/records.bin", RtlSaveRoot());
  const size_t expected = file_size_for(sram_size());
  uint8_t* buf = static_cast<uint8_t*>(malloc(expected));
  // Lack of memory is treated like an invalid file: the records stay empty and the file is
  // preserved.
  const int r = buf ? read_records_file(path, key, buf, expected) : -1;
  if (r > 0) {
    memcpy(g_sram, buf + kKeySize, sram_size());
    memcpy(mirror(), buf + kKeySize + sram_size(), kCourseSavesMirrorSize);
  } else if (r < 0) {
    s_saves.preserve = 1;
    SorvexTracksReport("Imported cup records failed validation; this session will preserve that file");
  }
  free(buf);
  return true;
}

void SorvexTracksSavesFinish() { SorvexTracksRecordsSelect(nullptr); }

bool SorvexRecordsRead(const uint8_t* key, uint8_t out[kCourseSavesDisplaySize]) {
  // Filled first, so a false result still leaves empty times to show.
  for (const CourseSavesBlock& b : kCourseSavesBlocks) course_saves_fill_empty(out, b);
  const uint32_t n = sram_size() < kCourseSavesDisplaySize ? sram_size() : kCourseSavesDisplaySize;
  if (!key) {
    if (!g_sram) return true;
    // While the view or a set occupies save RAM, the base records are in the backup.
    memcpy(out, s_saves.view_open || s_saves.active ? s_saves.sram_backup : g_sram, n);
    return true;
  }
  uint8_t* buf = nullptr;
  // Reads the file on disk even for the active set, so records not yet flushed do not appear.
  const int r = read_set_file(key, &buf);
  if (r == 0) return false;
  if (r < 0) {
    SorvexTracksReport("Records file failed validation; displaying empty records without modifying it");
    return false;
  }
  memcpy(out, buf + kKeySize, n);
  free(buf);
  return true;
}

void course_saves_merge_row(uint8_t* row, uint8_t* vehicles, const uint8_t* src, uint8_t vehicle) {
  for (int i = 0; i < 10; ++i) {
    const uint8_t* t = src + i * 3;
    if (course_saves_time_empty(t)) continue;
    // A time already in the row is not entered twice; with a vehicle list, the same time by
    // another vehicle is a separate entry.
    bool present = false;
    for (int j = 0; j < 10 && !present; ++j)
      present = (!vehicles || vehicles[j] == vehicle) && memcmp(row + j * 3, t, 3) == 0;
    if (present) continue;
    const uint32_t v = course_saves_time_value(t);
    int at = 0;
    while (at < 10 && course_saves_time_value(row + at * 3) <= v) ++at;
    // Equal times are passed over, so the older entry stays ahead, and a time slower than all ten
    // is dropped.
    if (at == 10) continue;
    // Entering at place 3 moves six times down by one and lets the tenth fall off; at place 9
    // nothing moves.
    memmove(row + (at + 1) * 3, row + at * 3, static_cast<size_t>(9 - at) * 3);
    memcpy(row + at * 3, t, 3);
    if (vehicles) {
      memmove(vehicles + at + 1, vehicles + at, static_cast<size_t>(9 - at));
      vehicles[at] = vehicle;
    }
  }
  // The eleventh time, at byte 30, is a single best that is replaced only by a faster one. An
  // empty source cannot win.
  if (course_saves_time_value(src + 30) < course_saves_time_value(row + 30)) {
    memcpy(row + 30, src + 30, 3);
    if (vehicles) vehicles[10] = vehicle;
  }
}

void SorvexRecordsMergeCup(uint8_t* image, const uint8_t* source, unsigned cup) {
  if (cup > 4) return;
  const CourseSavesBlock& b = kCourseSavesBlocks[cup];
  // Five courses of 33 bytes each: ten times and the single best.
  for (int course = 0; course < 5; ++course)
    course_saves_merge_row(image + b.start + course * 33, nullptr, source + b.start + course * 33, 0);
  course_saves_store_sum(image, b);
}

bool SorvexRecordsImportGhost(const uint8_t* key, unsigned course) {
  if (!key || !s_saves.active || !sram_usable(1024) || course >= 256) return false;
  uint8_t* buf = nullptr;
  if (read_set_file(key, &buf) <= 0) return false;
  const uint8_t* image = buf + kKeySize;
  const unsigned offset = u16(image + 930), length = u16(image + 932);
  // The ghost must belong to the course asked for and end within save RAM. Both 16-bit values are
  // added as unsigned int, so the sum cannot wrap.
  bool ok = image[928] == course && offset >= 1024 && length != 0 && offset + length <= sram_size();
  if (ok) {
    uint16_t sum = 0;
    for (unsigned i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + image[offset + i]);
    // The sum is checked before save RAM is touched, so a damaged ghost changes nothing.
    ok = sum == u16(image + 934);
  }
  if (ok) {
    // Put aside only on the first replacement. A second import would otherwise store the borrowed
    // ghost as the set's own.
    if (!s_saves.ghost_replaced) memcpy(s_saves.own_ghost, g_sram + kCourseSavesGhostStart, ghost_bytes());
    s_saves.ghost_replaced = 1;
    memcpy(g_sram + kCourseSavesGhostStart, image + kCourseSavesGhostStart, ghost_bytes());
    fprintf(stderr, "[records-ghost] imported course=%u vehicle=%u\n", course, image[938]);
  }
  free(buf);
  return ok;
}

void SorvexRecordsGhostUnavailable() {
  if (!s_saves.active || !sram_usable(1024)) return;
  // The set's own ghost is kept here too, so the next flush writes it and not the marker below.
  if (!s_saves.ghost_replaced) memcpy(s_saves.own_ghost, g_sram + kCourseSavesGhostStart, ghost_bytes());
  s_saves.ghost_replaced = 1;
  g_sram[kCourseSavesGhostStart] = 255;
}

// From here on the ghost in save RAM is the set's own, and a flush writes it.
void SorvexRecordsGhostWritten() { s_saves.ghost_replaced = 0; }

bool SorvexRecordsViewBegin() {
  if (s_saves.view_open) return true;
  // Leaves the active set first: the view keeps its browser state in the key field, and the backup
  // must be taken from the base.
  if (!SorvexTracksRecordsSelect(nullptr)) return false;
  backup_base();
  s_saves.view_open = 1;
  memset(s_saves.key, 0, kKeySize);
  return true;
}

void SorvexRecordsViewEnd() {
  if (!s_saves.view_open) return;
  // Whatever the browser put into save RAM and the mirror is discarded.
  restore_base();
  s_saves.view_open = 0;
}

uint8_t* SorvexRecordsViewState() { return s_saves.view_open ? s_saves.key : nullptr; }

uint8_t* SorvexRecordsRowVehicles(unsigned row) {
  // Each row has 11 entries, one per place and one for the single best, as course_saves_merge_row
  // fills them.
  return s_saves.view_open && row < 15 ? s_saves.row_vehicles + row * 11 : nullptr;
}

uint32_t SorvexTracksSaveStateSize() { return sizeof(SorvexCourseSavesState); }

namespace {

// Browser fields of the key while the view is open.
constexpr int kViewSelected = 10, kViewPreviousSelected = 11, kViewDetail = 14;

// The flags are 0 or 1 and, with the view open, the browser's slots and
// detail mode index its 15-row tables in range.
bool state_valid(const SorvexCourseSavesState& s) {
  for (uint8_t flag : {s.active, s.base_saved, s.preserve, s.view_open, s.ghost_replaced})
    if (flag > 1) return false;
  // With the view closed the key holds a digest, where each byte value is possible.
  if (!s.view_open) return true;
  return s.key[kViewSelected] <= 15 && s.key[kViewPreviousSelected] <= 15 && s.key[kViewDetail] <= 1;
}

}  // namespace

bool SorvexTracksSaveState(SaveLoadHandler* h, int load) {
  if (!load) {
    saveload_bytes(h, &s_saves, sizeof s_saves);
    return true;
  }
  // Loaded into a copy, so a state that is cut short or out of range leaves the current one
  // untouched.
  auto* copy = static_cast<SorvexCourseSavesState*>(malloc(sizeof s_saves));
  if (!copy) return false;
  saveload_bytes(h, copy, sizeof *copy);
  const bool ok = !saveload_failed(h) && state_valid(*copy);
  if (ok) {
    memcpy(&s_saves, copy, sizeof s_saves);
    // The save root is not part of the state, so it is set again to match: the set's folder if one
    // is active, else the base.
    if (!s_saves.active || !enter_folder(s_saves.key)) RtlSetSaveRoot(s_base_root);
  }
  free(copy);
  return ok;
}

const SorvexCourseSavesState* SorvexTracksSavesStateForTest() { return &s_saves; }
// Stage 1 fails before the file is begun, stage 2 after the writes but before the commit.
void SorvexTracksSavesFailWriteForTest(int stage) { s_fail_write = stage; }
void SorvexTracksSavesResetForTest() {
  memset(&s_saves, 0, sizeof s_saves);
  s_base_root[0] = 0;
}
