// Content preparation before the console exists: title artwork, the
// imported packs' course records, vehicle packs, the satellite edition and
// the rule patches, then the catalog identity that tells two runs with the
// same content apart from others; after the console exists, the nested save
// root (satellite edition, rule set, course records) and the course saves.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "content/catalog.h"
#include "content/course.h"
#include "content/loader_diag.h"
#include "content/pack_loader.h"
#include "content/packs.h"
#include "content/title_art.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/rules.h"
#include "game/features/vehicles.h"
#include "game/features/zephane.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "base/sha256.h"

namespace {

// Builds the content of a run in two stages. SorvexTracksPrepare loads and patches title, imported
// courses, vehicles and satellite edition in a fixed order, then digests what is in effect into
// the catalog identity and selects a cup. SorvexTracksSelectSaveRoot later nests the save root by
// that content and starts the course saves from the result. A faulty title or imported pack is
// reported and left out, while a failure in the vehicles, the satellite edition or the requested
// cup ends the preparation with false.
constexpr size_t kErrorSize = 256;
// Nine bytes of settings followed by the 32-byte gameplay signature.
constexpr size_t kIdentityHeader = 41;
// Cup and course entries are hashed as raw struct bytes, so a change to either struct's layout
// changes the identity.
constexpr size_t kPackBlockCup = sizeof(CpCup);
constexpr size_t kPackBlockCourse = sizeof(CpCourse) + 32 + 1;
constexpr uint8_t kIdentityFeatureMask = 0xE8;  // the other bits are part of the course hash

bool s_missed_manifest;

// Reports a failure that stops the preparation and keeps it for the shell.
bool fail(const char* text) {
  SorvexTracksReport(text);
  SorvexTracksSetError(text);
  return false;
}

// A vehicle pack's failure: kept for the shell, whose one line names it and
// what the run does instead.
bool fail_vehicles(const char* text) {
  SorvexTracksSetError(text);
  return false;
}

// Loads every course record of the pack; null with the error.
SorvexCourse* load_pack(const CpPack* pack, char* err) {
  // At least one element is requested, because calloc of zero elements may return null and would
  // pass for lack of memory.
  auto* courses = static_cast<SorvexCourse*>(calloc(pack->course_count ? pack->course_count : 1, sizeof(SorvexCourse)));
  if (!courses) {
    snprintf(err, kErrorSize, "Out of memory");
    return nullptr;
  }
  bool ok = true;
  // Cup sizes are checked before any course is loaded. The limit of 5 matches the room for courses
  // in the record key.
  for (uint32_t c = 0; ok && c < pack->cup_count; ++c) {
    const uint32_t n = tracks_cup_size(pack, &pack->cups[c]);
    if (n < 1 || n > 5) {
      snprintf(err, kErrorSize, "This GP adapter supports 1 to 5 courses per cup");
      ok = false;
    }
  }
  // The first course that fails ends the loop with its message in err, and the pack is then
  // dropped as a whole.
  for (uint32_t i = 0; ok && i < pack->course_count; ++i)
    ok = SorvexPacksLoadCourse(pack->id, i, &courses[i], err, kErrorSize) != 0;
  if (ok) return courses;
  free(courses);
  return nullptr;
}

void load_imported() {
  const CpCatalog* catalog = SorvexTracksCatalog();
  for (uint32_t p = 0; catalog && p < catalog->count; ++p) {
    const CpPack* pack = catalog->packs[p];
    if (strcmp(pack->adapter, "sorvex-course-v1") != 0 || !SorvexTracksAvailable(pack)) continue;
    char err[kErrorSize] = {};
    SorvexCourse* courses = load_pack(pack, err);
    // A full table does not take the array, so it is freed here and the pack goes down the same
    // path as a failed load.
    if (courses && !tracks_append(pack, courses)) {
      free(courses);
      courses = nullptr;
      snprintf(err, sizeof err, "Too many imported packs");
    }
    if (!courses) {
      char text[kErrorSize];
      snprintf(text, sizeof text, "%.*s: %.*s", utf8_fit(pack->name, 80), pack->name, utf8_fit(err, 160), err);
      // One bad pack costs only itself; the loop goes on with the next.
      SorvexTracksReport(text);
      continue;
    }
    fprintf(stderr, "[track-library] loaded %s: %u standalone courses\n", pack->id, pack->course_count);
  }
}

const SorvexTitleScreen* prepare_title(const uint8_t* image, size_t size) {
  const SorvexTitleScreen* title = SorvexTitleFind(SorvexTracksTitleStyle());
  if (!title || !SorvexTracksTitleEnabled() || !title->path[0]) return nullptr;
  char err[kErrorSize] = {};
  // A failure here is reported but does not stop the run. The returned entry serves only for the
  // log line at the end of the preparation.
  if (SorvexTitlePrepare(image, size, title->path, err, sizeof err)) return title;
  char text[kErrorSize];
  snprintf(text, sizeof text, "Title screen: %.*s; using Original", utf8_fit(err, 160), err);
  SorvexTracksReport(text);
  return nullptr;
}

// The digest of one imported pack's block: id, cups, and per course its
// entry, record hash and the features the hash leaves out.
bool pack_digest(uint32_t row, uint8_t out[32]) {
  const CpPack* pack = tracks_imported_pack(row);
  const SorvexCourse* courses = tracks_imported_courses(row);
  // The size must match the copies below exactly, since p moves through the block by the same
  // constants.
  const size_t size = sizeof pack->id + kPackBlockCup * pack->cup_count + kPackBlockCourse * pack->course_count;
  auto* block = static_cast<uint8_t*>(calloc(size, 1));
  if (!block) return false;
  uint8_t* p = block;
  memcpy(p, pack->id, sizeof pack->id);
  p += sizeof pack->id;
  memcpy(p, pack->cups, kPackBlockCup * pack->cup_count);
  p += kPackBlockCup * pack->cup_count;
  for (uint32_t i = 0; i < pack->course_count; ++i) {
    memcpy(p, &pack->courses[i], sizeof(CpCourse));
    memcpy(p + sizeof(CpCourse), courses[i].hash, 32);
    // Keeps the feature bits of the mask only: features of 0x2F are stored as 0x28.
    p[sizeof(CpCourse) + 32] = courses[i].features & kIdentityFeatureMask;
    p += kPackBlockCourse;
  }
  sha256_compute(block, size, out);
  free(block);
  return true;
}

bool build_identity(uint8_t out[32]) {
  // Large enough for the header, 64 pack digests and the title hash: 41 + 2048 + 32 = 2121 bytes.
  uint8_t header[kIdentityHeader + 32 * kTracksImportedMax + 32] = {};
  const SorvexRuleProfile* profile = SorvexGameplaySettingsCurrent();
  const bool vehicles = SorvexVehiclesActive();
  header[0] = static_cast<uint8_t>((SorvexZephaneActive() ? 1 : 0) | (vehicles ? 0x0A : 0) |
                                   (profile->vehicle_packs ? 4 : 0));
  // Written low byte first, so the digest does not depend on the machine's byte order: rules of
  // 0x102 become 02 01 00 00.
  for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<uint8_t>(profile->rules >> (8 * i));
  // A setting counts only while its rule is on. Changing the value of a rule that is off leaves
  // the identity as it was.
  header[5] = SorvexRuleEnabled(0) ? static_cast<uint8_t>(profile->tuning) : 0;
  header[6] = SorvexRuleEnabled(1) ? static_cast<uint8_t>(profile->boost) : 0;
  header[7] = SorvexRuleEnabled(2) ? static_cast<uint8_t>(profile->exhaust) : 0;
  header[8] = static_cast<uint8_t>((SorvexBsCars() ? 1 : 0) | (SorvexBsTracks() ? 2 : 0));
  memcpy(header + 9, SorvexGameplaySignature(), 32);
  size_t n = kIdentityHeader;
  // Digests follow the table's order, so the same packs in another order give another identity.
  for (uint32_t i = 0; i < SorvexTracksImportedCount(); ++i, n += 32)
    if (!pack_digest(i, header + n)) return false;
  if (const uint8_t* title = SorvexTitleHash()) {
    memcpy(header + n, title, 32);
    n += 32;
  }
  // Only the n bytes in use are hashed: two packs and a title give 41 + 64 + 32 = 137.
  sha256_compute(header, n, out);
  return true;
}

// Selects the first runtime cup whose "<pack>/<cup>" equals the variable.
bool select_requested_cup(const char* wanted) {
  for (uint32_t r = 0; r < SorvexTracksRuntimeCount(); ++r) {
    const CpPack* pack = nullptr;
    const CpCup* cup = SorvexTracksRuntimeCup(r, &pack);
    // A number below the count can still have no cup, and pack would then be null.
    if (!cup) continue;
    char name[96];
    snprintf(name, sizeof name, "%s/%s", pack->id, cup->id);
    if (strcmp(name, wanted) == 0) return SorvexTracksRuntimeSelect(r);
  }
  return false;
}

}  // namespace

bool SorvexTracksPrepareMissedManifest() { return s_missed_manifest; }

bool SorvexTracksPrepare(uint8_t** image, size_t* size, const char* satellite_data_path) {
  s_missed_manifest = false;
  SorvexTracksSetError("");
  // The table and the active cup hold catalog pointers, so they are dropped before the catalog is
  // read again.
  tracks_clear();
  tracks_set_identity(nullptr);
  SorvexTitleReset();
  SorvexTracksDiscover();

  const SorvexTitleScreen* title = prepare_title(*image, *size);
  load_imported();

  char err[kErrorSize] = {};
  if (!SorvexVehiclesLoad(*image, *size, err, sizeof err)) {
    // Noted before returning, so the shell can tell a missing manifest from other vehicle
    // failures.
    s_missed_manifest = SorvexVehiclesManifestMissing();
    return fail_vehicles(err);
  }
  // Read after the vehicle packs are loaded, because active vehicles also call for the satellite
  // edition.
  const bool wanted = SorvexBsCars() || SorvexBsTracks() || SorvexVehiclesActive();
  if (!SorvexZephanePrepare(image, size, wanted, satellite_data_path)) {
    SorvexTracksSetError(SorvexZephaneError());
    return false;
  }
  // Comes after the satellite step, which may replace the image; the vehicles then work on the one
  // that will run.
  if (!SorvexVehiclesPrepare(image, size, err, sizeof err)) return fail_vehicles(err);

  // With none of these in effect the identity stays cleared.
  if (SorvexTracksImportedCount() > 0 || SorvexGameplayActive() || SorvexTitleHash() ||
      SorvexGameplaySettingsCurrent()->always_records) {
    interp_bridge_set_scheduler_aot_policy(0);
    uint8_t identity[32];
    if (!build_identity(identity)) return false;
    tracks_set_identity(identity);
    if (title && SorvexTitleHash()) fprintf(stderr, "[track-library] %s title artwork enabled\n", title->name);
  }
  // The first cup is the default, and a requested cup below replaces it.
  SorvexTracksRuntimeSelect(0);

  const char* wanted_cup = getenv("SORVEX_CUP");
  // An empty variable counts as unset. An unknown name stops the preparation instead of falling
  // back to the default.
  if (wanted_cup && *wanted_cup && !select_requested_cup(wanted_cup))
    return fail("Requested SORVEX_CUP is unavailable in this library");
  return true;
}

bool SorvexTracksSelectSaveRoot() {
  SorvexTracksSetError("");
  // Measured before anything is nested, so the part added later can be cut out as the namespace.
  const size_t prefix = strlen(RtlSaveRoot());
  if (!SorvexZephaneSelectSaveRoot()) {
    SorvexTracksSetError(SorvexZephaneError());
    return false;
  }
  if (SorvexGameplaySettingsCurrent()->rules || SorvexVehiclesActive()) {
    char hex[65];
    cp_hash_format(SorvexGameplaySignature(), hex);
    char root[kRtlSaveRootCap];
    const int n = snprintf(root, sizeof root, "%s/rules-%.16s", RtlSaveRoot(), hex);
    if (n < 0 || n >= static_cast<int>(sizeof root)) return false;
    // The parent folder is made before the root moves into it, then the nested folder itself.
    RtlEnsureSaveDir();
    RtlSetSaveRoot(root);
    RtlEnsureSaveDir();
  }
  // The 41 characters are "/courses/" (9) and 32 hex digits. The comparison is >= because the
  // terminating zero needs a place too.
  if ((SorvexTracksImportedCount() > 0 || SorvexGameplayActive()) && strlen(RtlSaveRoot()) + 41 >= kRtlSaveRootCap)
    return fail("Save root is too long for course records; use a shorter SNESHALCYN_SAVE_ROOT");
  // Takes the current save root as its base, so it must follow the nesting above.
  SorvexTracksSavesInit();
  // A root of "saves" that became "saves/rules-0123456789abcdef" gives "rules-0123456789abcdef".
  // If the root is now shorter than it was, the whole of it is used.
  const char* rest = RtlSaveRoot() + (strlen(RtlSaveRoot()) >= prefix ? prefix : 0);
  if (*rest == '/' || *rest == '\\') ++rest;
  tracks_set_namespace(rest);
  return true;
}
