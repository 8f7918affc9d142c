// MSU-1 set-up (see music.h): music path words, configuration for single
// player and versus, the legacy patch with its identity check and bounded
// IPS application, the nested save root, and the track source selection
// with the race-music track rule.
#include "game/features/music.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/catalog.h"
#include "content/course.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/music_internal.h"
#include "runtime/rtl_host.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "base/sha256.h"
#include "snes/apu.h"
#include "snes/audio_shadow.h"
#include "snes/msu1.h"
#include "snes/snes.h"
#include "sorvex_identity.h"
#include "platform/files.h"

// Static storage starts this zeroed; the first SorvexMsuConfigure sets the working defaults
// through reset_state, such as selected_supported at 1.
MsuMusic g_msu_music;

namespace {

// A buffer of this size holds at most 1023 characters and the terminator. legacy_pack and
// source_rom in the module record have the same size, so change them together.
constexpr size_t kMusicPathMax = 1024;  // characters, exclusive
constexpr size_t kPatchPathMax = 1200;
constexpr size_t kPatchSize = 709;
constexpr size_t kPatchEof = 706;
constexpr size_t kMiB = 1u << 20;
constexpr const char kUnsupported[] =
    "Unsupported MSU-1 patch or music path: the supported legacy patch (709-byte IPS) was expected. "
    "No ROM changes were applied.";

bool s_test_identity;
uint8_t s_identity[32];

void set_error(const char* text) { snprintf(g_msu_music.error, sizeof g_msu_music.error, "%s", text); }

// setenv copies the value, so callers may pass local buffers; the final 1 replaces an earlier
// value.
void set_music_env(const char* value) { setenv("SNESHALCYN_MSU1", value, 1); }

// Accepts null, which rom_word does not.
bool none_word(const char* p) { return !p || !*p || strcmp(p, "0") == 0 || strcasecmp(p, "off") == 0; }
bool rom_word(const char* p) { return strcmp(p, "1") == 0 || strcasecmp(p, "on") == 0 || strcasecmp(p, "auto") == 0; }

// Needs two characters, so a lone quote stays as it is. The ranges overlap, hence memmove: for
// "ab" in quotes n is 4, two characters move down and the terminator goes to index 2.
void trim_quotes(char* p) {
  const size_t n = strlen(p);
  if (n >= 2 && p[0] == '"' && p[n - 1] == '"') {
    memmove(p, p + 1, n - 2);
    p[n - 2] = 0;
  }
}

void trim_msu(char* p) {
  const size_t n = strlen(p);
  if (n >= 4 && strcasecmp(p + n - 4, ".msu") == 0) p[n - 4] = 0;
}

// The last "/" or "\" in p, or null.
const char* last_separator(const char* p) {
  // A path may mix both separators; the higher pointer is the later one, so a/b\c splits at the
  // backslash.
  const char* a = strrchr(p, '/');
  const char* b = strrchr(p, '\\');
  return a > b ? a : b;
}

// The ROM path (or "sorvex.sfc") without its extension; false when too long.
bool rom_base(const char* rom, char* out, size_t cap) {
  const int n = snprintf(out, cap, "%s", rom && *rom ? rom : "sorvex.sfc");
  if (n < 0 || static_cast<size_t>(n) >= cap) return false;
  char* dot = strrchr(out, '.');
  const char* sep = last_separator(out);
  // A dot counts as an extension only in the last path component: "roms.v2/game" stays whole,
  // while "roms.v2/game.sfc" loses ".sfc".
  if (dot && (!sep || dot > sep)) *dot = 0;
  return true;
}

// The base path of a music path; false with the error when it is too long.
bool music_base(const char* path, const char* rom, char* out, bool keywords) {
  if (strlen(path) >= kMusicPathMax) {
    set_error("Music path is too long");
    return false;
  }
  snprintf(out, kMusicPathMax, "%s", path);
  trim_quotes(out);
  // Without `keywords` a word such as "auto" passes through unchanged, so SorvexMsuConfigure can
  // store it and legacy_prepare can expand it later from the stored ROM path.
  if (keywords && rom_word(out) && !rom_base(rom, out, kMusicPathMax)) {
    set_error("Music path is too long");
    return false;
  }
  // Must follow the quote trimming: in a quoted "theme.msu" the suffix is last only once the
  // closing quote is gone.
  trim_msu(out);
  return true;
}

// The folder a legacy patch is looked for in: the path when it is a folder,
// else its parent, else ".".
void patch_folder(const char* path, char* out, size_t cap) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    snprintf(out, cap, "%s", path);
    return;
  }
  // "music/theme" gives "music". "/theme" gives an empty folder, which still works because the
  // callers append "/sorvex_msu1.ips" and so look in the root.
  const char* sep = last_separator(path);
  if (!sep) snprintf(out, cap, ".");
  else snprintf(out, cap, "%.*s", static_cast<int>(sep - path), path);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The supported patch's digest; false while the build names none.
bool patch_identity(uint8_t out[32]) {
  if (s_test_identity) {
    memcpy(out, s_identity, 32);
    return true;
  }
  const char* hex = SORVEX_MSU1_PATCH_SHA256_HEX;
  if (strlen(hex) != 64) return false;
  for (int i = 0; i < 32; i++) {
    const int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Both digits were checked for -1 before the shift. The high digit comes first: "4a" gives 4
    // << 4 | 10, or 0x4A.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Reads the whole patch file when it is exactly the supported size.
enum PatchRead { kPatchOk, kPatchMissing, kPatchBad };
PatchRead read_patch(const char* file, uint8_t* out) {
  FILE* f = platform_file_open_regular_note(file, "music");
  if (!f) return kPatchMissing;
  const size_t got = fread(out, 1, kPatchSize, f);
  // fread stops at 709 bytes, so a longer file shows only by one more readable byte. A 710-byte
  // file is therefore bad even if its first 709 bytes match.
  const bool more = fgetc(f) != EOF;
  fclose(f);
  return got == kPatchSize && !more ? kPatchOk : kPatchBad;
}

// Applies the IPS records: "PATCH", records of a 3-byte offset, a 2-byte
// length (run-length records are not supported) and the bytes, each inside
// the file and the first MiB, and "EOF" exactly at byte 706.
bool apply_ips(const uint8_t* patch, uint8_t* image) {
  if (memcmp(patch, "PATCH", 5) != 0) return false;
  size_t at = 5;
  // Each turn starts on a record header, and the last record must end exactly at 706. A first
  // record of 4 bytes moves `at` from 5 to 14.
  while (at < kPatchEof) {
    // An early end marker is refused. No usable record is lost by this, since "EOF" read as an
    // offset is 0x454F46, far above the first MiB.
    if (memcmp(patch + at, "EOF", 3) == 0) return false;
    if (at + 5 > kPatchSize) return false;
    const uint32_t offset = static_cast<uint32_t>(patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2]);
    const uint32_t length = static_cast<uint32_t>(patch[at + 3] << 8 | patch[at + 4]);
    // Everything is checked before the copy, because the image buffer is only guaranteed to be 1
    // MiB. The sum cannot wrap: the offset has 24 bits and the length 16. Length zero is how IPS
    // marks a run-length record.
    if (!length || at + 5 + length > kPatchSize || offset + length > kMiB) return false;
    memcpy(image + offset, patch + at + 5, length);
    at += 5 + length;
  }
  return at == kPatchEof && memcmp(patch + kPatchEof, "EOF", 3) == 0;
}

// The legacy patch step; `commit` replaces the image, selects the
// interpreted program and marks the patch active (configuration validates
// on a scratch image without it).
bool legacy_prepare(uint8_t** image, size_t* size, const char* path, const char* rom, bool commit) {
  MsuMusic& m = g_msu_music;
  // Cleared before any check, so a failing call does not leave an earlier active flag or message
  // behind.
  m.active = 0;
  m.error[0] = 0;
  if (none_word(path)) {
    set_music_env("");
    return true;
  }
  char base[kMusicPathMax];
  char file[kPatchPathMax + 32];
  bool ok = music_base(path, rom, base, true);
  if (ok) {
    // The variable replaces only the place where the patch is looked for; the music base still
    // comes from `path`.
    if (const char* named = getenv("SORVEX_MSU1_PATCH"); named && *named) {
      ok = strlen(named) < kPatchPathMax;
      if (ok) snprintf(file, sizeof file, "%s", named);
      else set_error("SORVEX_MSU1_PATCH is too long; name the legacy MSU-1 patch with a shorter path.");
    } else {
      char folder[kMusicPathMax];
      patch_folder(base, folder, sizeof folder);
      snprintf(file, sizeof file, "%s/sorvex_msu1.ips", folder);
    }
  }
  if (!ok) {
    set_music_env("");
    return false;
  }
  uint8_t patch[kPatchSize];
  const PatchRead read = read_patch(file, patch);
  if (read == kPatchMissing) {
    set_error("Legacy MSU-1 patch not found: place \"sorvex_msu1.ips\" in the selected music folder "
              "or name it with SORVEX_MSU1_PATCH.");
    set_music_env("");
    return false;
  }
  uint8_t digest[32], expected[32];
  // `expected` is filled only when the read succeeded, and the digest is compared only when both
  // steps did.
  ok = read == kPatchOk && patch_identity(expected);
  if (ok) {
    sha256_compute(patch, kPatchSize, digest);
    ok = memcmp(digest, expected, 32) == 0;
  }
  ok = ok && image && *image && size && (*size == 512 * 1024 || *size == kMiB || *size == 4 * kMiB);
  uint8_t* grown = nullptr;
  size_t grown_size = 0;
  if (ok) {
    // The result is at least 1 MiB, the range apply_ips may write to: a 512 KiB ROM grows to 1 MiB
    // with its upper half 0xFF, and a 4 MiB ROM keeps its size.
    grown_size = *size > kMiB ? *size : kMiB;
    grown = static_cast<uint8_t*>(malloc(grown_size));
    ok = grown != nullptr;
  }
  if (ok) {
    memset(grown, 0xFF, grown_size);
    memcpy(grown, *image, *size);
    ok = apply_ips(patch, grown);
  }
  // Shared exit for a wrong size, digest, image or record. The work was done on a copy, so the
  // caller's image and size are unchanged, and `grown` is null if allocation was not reached.
  if (!ok) {
    free(grown);
    set_error(kUnsupported);
    set_music_env("");
    return false;
  }
  set_music_env(base);
  if (!commit) {
    free(grown);
    return true;
  }
  // Nothing after this point can fail. The old image is released with free, so it must come from
  // malloc or calloc; the caller then owns the new buffer and must use the new size.
  free(*image);
  *image = grown;
  *size = grown_size;
  cpu_select_program(nullptr, 0, nullptr, 0);
  interp_bridge_set_scheduler_aot_policy(0);
  m.active = 1;
  fprintf(stderr, "[sorvex-msu1] Legacy MSU-1 patch active; the patched cartridge runs through the interpreter.\n");
  return true;
}

// Run at the start of each configuration. Clearing directory_loaded makes the next race lookup
// read the soundtrack list again even if the folder is the same, and clearing legacy_pack turns
// SorvexMsuApplyConfigured into a no-op.
void reset_state() {
  MsuMusic& m = g_msu_music;
  msu_versus_reset();
  m.versus_music = false;
  m.restoring_route = nullptr;
  m.active = 0;
  m.legacy_pack[0] = 0;
  m.source_rom[0] = 0;
  m.error[0] = 0;
  m.selected_supported = 1;
  m.selected_race = 0;
  m.selected_source[0] = 0;
  m.directory_loaded = false;
  m.loaded_route = {};
  msu_refused_reset();
}

}  // namespace

void msu_trim_suffix(char* path) {
  trim_quotes(path);
  trim_msu(path);
}

bool msu_route_voices(uint8_t mask) {
  Dsp* dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (!dsp) return false;
  RtlApuLock();
  const bool ok = dsp_set_output_voices(dsp, mask);
  RtlApuUnlock();
  return ok;
}

bool SorvexMsuConfigure(const char* path, bool installed, const char* rom_path) {
  MsuMusic& m = g_msu_music;
  // All voices come back before the checks, so a failed configuration does not keep the voice
  // routing of an earlier one.
  msu_route_voices(0xFF);
  reset_state();
  if (!path) path = "";
  char base[kMusicPathMax];
  if (installed) {
    // With installed music the resolver chooses the files and the legacy patch is not consulted.
    // The base path is only trimmed here, and an empty one is accepted.
    msu1_set_track_resolver(msu_resolve_track, nullptr);
    if (!music_base(path, rom_path, base, false)) return false;
    set_music_env(base);
    return true;
  }
  msu1_set_track_resolver(nullptr, nullptr);
  if (none_word(path)) {
    // An "off" or "0" left in the variable would switch the chip on.
    set_music_env("");
    return true;
  }
  if (!music_base(path, rom_path, base, false)) return false;
  // A blank image stands in for the ROM: 512 KiB passes the size check, and the patch checks do
  // not depend on the image's contents. A bad patch is thus reported at configuration time.
  size_t size = 512 * 1024;
  auto* scratch = static_cast<uint8_t*>(calloc(1, size));
  if (!scratch) {
    set_error("Cannot validate music adapter");
    return false;
  }
  const bool ok = legacy_prepare(&scratch, &size, base, rom_path, false);
  free(scratch);
  if (!ok) return false;
  // Stored only after validation. A non-empty legacy_pack is what makes SorvexMsuApplyConfigured
  // patch the real ROM.
  snprintf(m.legacy_pack, sizeof m.legacy_pack, "%s", base);
  snprintf(m.source_rom, sizeof m.source_rom, "%s", rom_path ? rom_path : "");
  return true;
}

bool SorvexMsuConfigureVersus(const char* path, bool installed, const char* rom_path) {
  MsuMusic& m = g_msu_music;
  // Passing true skips the legacy patch in every case; without installed music the resolver set by
  // that call is taken out again.
  if (!SorvexMsuConfigure(path, true, rom_path)) return false;
  if (!installed) msu1_set_track_resolver(nullptr, nullptr);
  char value[kMusicPathMax] = "";
  const char* env = getenv("SNESHALCYN_MSU1");
  // The trimmed base is read back from the variable and its words are settled here: "off" becomes
  // empty and "auto" the ROM path without extension. An empty result leaves versus music off.
  if (env && strlen(env) < kMusicPathMax) snprintf(value, sizeof value, "%s", env);
  if (none_word(value)) value[0] = 0;
  else if (rom_word(value) && !rom_base(rom_path, value, sizeof value)) value[0] = 0;
  set_music_env(value);
  m.versus_music = value[0] != 0;
  return true;
}

// Only paths were kept, so the patch file is read and checked again here. This can fail after a
// successful configuration if the file has changed since.
bool SorvexMsuApplyConfigured(uint8_t** image, size_t* size) {
  const MsuMusic& m = g_msu_music;
  if (!m.legacy_pack[0]) return true;
  return SorvexMsuPrepare(image, size, m.legacy_pack, m.source_rom);
}

bool SorvexMsuPrepare(uint8_t** image, size_t* size, const char* path, const char* rom_path) {
  return legacy_prepare(image, size, path, rom_path, true);
}

// A quick hint, not validation: a named patch or a word such as "auto" gives true without looking
// at a file. legacy_prepare makes the full check.
bool SorvexMsuHasLegacyPatch(const char* path) {
  if (!path || !*path) return false;
  if (const char* named = getenv("SORVEX_MSU1_PATCH"); named && *named) return true;
  if (strlen(path) >= kMusicPathMax) return false;
  char base[kMusicPathMax];
  snprintf(base, sizeof base, "%s", path);
  msu_trim_suffix(base);
  if (rom_word(base)) return true;
  char folder[kMusicPathMax];
  patch_folder(base, folder, sizeof folder);
  char file[kMusicPathMax + 32];
  snprintf(file, sizeof file, "%s/sorvex_msu1.ips", folder);
  struct stat st;
  return stat(file, &st) == 0 && S_ISREG(st.st_mode);
}

bool SorvexMsuHasInstalledMusic() { return SorvexPacksHasMusic() != 0; }
bool SorvexMsuActive() { return g_msu_music.active != 0; }
const char* SorvexMsuError() { return g_msu_music.error; }

bool SorvexMsuSelectSaveRoot() {
  if (!g_msu_music.active) return true;
  char root[kRtlSaveRootCap];
  const int n = snprintf(root, sizeof root, "%s/msu1", RtlSaveRoot());
  if (n < 0 || static_cast<size_t>(n) >= sizeof root) {
    set_error("MSU-1 save directory is too long; choose a shorter save root.");
    return false;
  }
  // The current root is created before the nested one, and the nested one after the switch, so the
  // parent exists first.
  RtlEnsureSaveDir();
  RtlSetSaveRoot(root);
  RtlEnsureSaveDir();
  // The course saves keep their base and quick-save roots inside it.
  SorvexTracksSavesRebase();
  return true;
}

// Null and "" differ: null clears selected_supported, which stops the soundtrack lookup in
// resolve_route, while "" leaves it on with an empty source name.
void SorvexMsuSelectTrackSource(const char* source, bool race) {
  MsuMusic& m = g_msu_music;
  snprintf(m.selected_source, sizeof m.selected_source, "%s", source ? source : "");
  m.selected_supported = source != nullptr;
  m.selected_race = race;
}

// Besides returning a track it records the source for the resolver, so it must run before that
// track is requested. Commands other than 6 pass through as menu music; a course with its own
// msu_track goes before the cup numbering.
uint32_t SorvexGameplayMusicTrack(uint32_t command) {
  if (command != 6) {
    SorvexMsuSelectTrackSource(nullptr, false);
    return command;
  }
  if (const SorvexCourse* course = SorvexTracksCurrentCourse(); course && course->msu_track) {
    SorvexMsuSelectTrackSource(course->msu_source, true);
    return course->msu_track;
  }
  const CpPack* pack = nullptr;
  const CpCup* cup = SorvexTracksRuntimeCup(SorvexTracksMenuIndex(), &pack);
  uint32_t track = 10;
  if (cup) {
    const bool built_in = pack && (strcmp(pack->id, "retail") == 0 || strcmp(pack->id, "bs-zephane") == 0);
    // Built-in cups count five tracks each from 10: order 2 with 3 in g_ram[0x53] gives 2 * 5 + 3
    // + 10 = 23. Other cups share track 210, and without a cup the track stays 10.
    const int32_t v = cup->order * 5 + g_ram[0x53];
    track = !built_in || v == 200 ? 210 : static_cast<uint32_t>(v + 10);
  }
  // Track 210 gets no source, so apart from the current course's own music the resolver finds
  // nothing for it.
  SorvexMsuSelectTrackSource(track == 210 ? nullptr : "", true);
  return track;
}

// The digest is copied, so the caller's 32 bytes need not outlive the call.
void SorvexMsuSetPatchIdentityForTest(const uint8_t* sha256) {
  s_test_identity = sha256 != nullptr;
  if (sha256) memcpy(s_identity, sha256, 32);
}

void SorvexMsuSetActiveForTest(bool on) { g_msu_music.active = on; }
