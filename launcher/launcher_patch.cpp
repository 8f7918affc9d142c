// The two ways the launcher turns the verified ROM into a patched image:
// the ROM patch chosen on the Mods page, prepared at PLAY into a cache file
// named by the SHA-1 of ROM and patch and checked against the host's
// expectation; and the one-time MSU-1 patch offer, written beside the ROM.
// Both publish their file through a ".tmp" sibling and a rename, so a short
// write never leaves a broken image under the final name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_digests.h"
#include "launcher/ips_patch.h"
#include "launcher/launcher_model.h"
#include "platform/files.h"

namespace {

void set_status(LauncherModel* m, const char* text) { safe_copy(m->rom_patch_status, sizeof m->rom_patch_status, text); }

// Writes 40 hex digits and a terminator, hence the 41 characters. Patch and image both go through
// here: the patch's text ends up in the cache name, the image's is compared with the host's
// expected one.
void sha1_text(const uint8_t* data, size_t size, char out[41]) {
  uint8_t digest[20];
  halcynui_sha1_compute(data, size, digest);
  halcynui_sha1_hex(digest, out);
}

// True only when at least one check is declared and each declared one matched: with a CRC-32 and a
// SHA-1 list both set, a CRC match alone is not enough. Unlike launcher_model_rom_verified it also
// needs the SHA-1 text, because the cache name is built from it.
bool source_verified(const LauncherModel* m) {
  if (!m->rom_chosen) return false;
  if (!m->check_crc32 && !m->sha256_count && !m->sha1_count) return false;
  if ((m->check_crc32 && !m->crc32_matched) || (m->sha256_count && !m->sha256_matched) ||
      (m->sha1_count && !m->sha1_matched))
    return false;
  return m->rom_sha1_text[0] != 0;
}

}  // namespace

// On success the caller owns *out and must free it. On failure *out is null and *size is 0, so a
// caller may free the pointer either way.
int lm_read_whole_file(const char* path, uint8_t** out, size_t* size) {
  *out = nullptr;
  *size = 0;
  FILE* f = path && *path ? platform_file_open_regular(path) : nullptr;
  if (!f) return 0;
  long n = -1;
  if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
  // An empty file still gets a one-byte block, so null data means failure and nothing else; the
  // empty file is a success with size 0. A failed seek or ftell leaves n at -1 and skips the
  // allocation.
  uint8_t* data = n >= 0 && fseek(f, 0, SEEK_SET) == 0 ? static_cast<uint8_t*>(malloc(n > 0 ? (size_t)n : 1)) : nullptr;
  const bool ok = data && (n == 0 || fread(data, 1, (size_t)n, f) == (size_t)n);
  fclose(f);
  if (!ok) {
    free(data);
    return 0;
  }
  *out = data;
  *size = (size_t)n;
  return 1;
}

// Returns 1 with *why 0, or 0 with the stage that failed: -1 when no temporary file could be made,
// -2 when writing, syncing or closing failed, -3 when the rename failed. After -2 and -3 the
// temporary file is removed and the rename has not replaced path.
int lm_write_replace(const char* path, const uint8_t* data, size_t size, int* why) {
  char tmp[1100];
  int dummy;
  if (!why) why = &dummy;
  *why = 0;
  // The suffix and terminator take 5 of the 1100 bytes, so a path of up to 1095 characters fits; a
  // longer one is refused rather than cut, which would name another file.
  if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) return *why = -1, 0;
  FILE* f = platform_file_replaceable(path, nullptr, 0) ? platform_file_create_tmp(tmp, nullptr, 0) : nullptr;
  if (!f) return *why = -1, 0;
  const bool written = fwrite(data, 1, size, f) == size;
  // Sync and close run even after a short write, so the handle is released on each path. Their
  // results count too, since buffered data may fail only at this point, and the rename must not
  // publish an incomplete file.
  const bool synced = platform_file_sync(f) == 0;
  const bool closed = fclose(f) == 0;
  if (!written || !synced || !closed) {
    remove(tmp);
    return *why = -2, 0;
  }
  if (platform_file_rename_replace(tmp, path) != 0) {
    remove(tmp);
    return *why = -3, 0;
  }
  return 1;
}

// Gives folder/romsha1-patchsha1.ext, so another ROM or another patch gets its own file and the
// same pair lands on the same name. Returns 0 when the name does not fit size or is longer than
// 511 characters.
int lm_patch_cache_name(const char* folder, const char* rom_path, const char* rom_sha1, const char* patch_sha1,
                        char* out, size_t size) {
  const size_t n = strlen(folder);
  const char* slash = n && (folder[n - 1] == '/' || folder[n - 1] == '\\') ? "" : "/";
  const char* dot = strrchr(lm_file_part(rom_path), '.');
  // The ROM's extension is kept only up to 12 characters, dot included: game.sfc gives .sfc, while
  // a name without a dot or with a very long tail gives .rom.
  const char* ext = dot && strlen(dot) <= 12 ? dot : ".rom";
  const int w = snprintf(out, size, "%s%s%s-%s%s", folder, slash, rom_sha1, patch_sha1, ext);
  return w > 0 && w <= 511 && (size_t)w < size;
}

// Puts .msu1 before the last extension and keeps the folder: /roms/a.b.sfc has folder length 6 and
// stem a.b, which gives /roms/a.b.msu1.sfc. Without a dot the suffix simply ends the name. The
// folder length is a pointer difference, so lm_file_part must return a pointer into rom_path.
int lm_msu1_patched_name(const char* rom_path, char* out, size_t size) {
  const char* name = lm_file_part(rom_path);
  const char* dot = strrchr(name, '.');
  const int folder = (int)(name - rom_path);
  const int stem = dot ? (int)(dot - name) : (int)strlen(name);
  const int w = snprintf(out, size, "%.*s%.*s.msu1%s", folder, rom_path, stem, name, dot ? dot : "");
  return w > 0 && w <= 599 && (size_t)w < size;
}

// An empty path switches the patch off, any other switches it on. The earlier image's path and
// hash are dropped, since they belong to the previous patch, and launcher_model_effective_rom_path
// falls back to the plain ROM.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->offers_rom_patch) return;
  HalcynLauncherCSettings& s = m->settings;
  safe_copy(s.rom_patch_path, sizeof s.rom_patch_path, path);
  s.rom_patch_enabled = s.rom_patch_path[0] ? 1 : 0;
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_patch_status[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  if (!m) return;
  HalcynLauncherCSettings& s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.rom_patch_source_path[0] = s.rom_patch_result_sha1[0] = s.rom_patch_result_crc32[0] = 0;
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->offers_rom_patch) return;
  HalcynLauncherCSettings& s = m->settings;
  if (!s.rom_patch_path[0]) {
    set_status(m, "Select a patch file first.");
    s.rom_patch_enabled = 0;
    return;
  }
  s.rom_patch_enabled = !s.rom_patch_enabled;
  // Either direction of the switch forgets the prepared image, so launcher_model_prepare_rom_patch
  // has to run again before a patched path is in use.
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
}

// Returns 1 when the launch may go on, which includes having no patch to apply, and 0 with a
// status text when the chosen patch could not be prepared. The image is built afresh on each call;
// an existing cache file is replaced, not reused.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return 1;
  HalcynLauncherCSettings& s = m->settings;
  if (!m->offers_rom_patch || !s.rom_patch_enabled) {
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
    safe_copy(s.rom_patch_source_path, sizeof s.rom_patch_source_path, m->rom_path);
    s.rom_patch_result_sha1[0] = s.rom_patch_result_crc32[0] = 0;
    return 1;
  }
  if (!source_verified(m)) return set_status(m, "The source ROM must verify before applying a patch."), 0;
  if (!s.rom_patch_path[0] || !m->rom_patch_cache_dir || !*m->rom_patch_cache_dir)
    return set_status(m, "Patch file or cache directory is unavailable."), 0;

  uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
  size_t rom_size = 0, patch_size = 0, image_size = 0;
  if (!lm_read_whole_file(m->rom_path, &rom, &rom_size) || !lm_read_whole_file(s.rom_patch_path, &patch, &patch_size)) {
    // Only the ROM can be held here: if its own read failed rom is null, and if the patch read
    // failed patch is null.
    free(rom);
    return set_status(m, "Could not read the source ROM or patch file."), 0;
  }
  const int applied = rom_patch_apply(rom, rom_size, patch, patch_size, &image, &image_size, kLauncherPatchMaxOutput);
  free(rom);
  if (!applied) {
    free(patch);
    return set_status(m, "Patch rejected: wrong source, invalid data, or checksum failure."), 0;
  }
  char patch_sha1[41], image_sha1[41], cache[600];
  sha1_text(patch, patch_size, patch_sha1);
  sha1_text(image, image_size, image_sha1);
  free(patch);

  int result = 0;
  // A null or empty expectation accepts any result. The comparison is exact, so the host's text
  // must use the same letter case as halcynui_sha1_hex.
  if (m->rom_patch_expected_sha1 && *m->rom_patch_expected_sha1 && strcmp(m->rom_patch_expected_sha1, image_sha1) != 0) {
    set_status(m, "This executable was built for a different patch release.");
  } else {
    snprintf(s.rom_patch_result_crc32, sizeof s.rom_patch_result_crc32, "%08x",
             halcynui_crc32_compute(image, image_size));
    int why = 0;
    if (!lm_patch_cache_name(m->rom_patch_cache_dir, m->rom_path, m->rom_sha1_text, patch_sha1, cache, sizeof cache)) {
      set_status(m, "The patched-ROM cache path is too long.");
    } else if (!lm_write_replace(cache, image, image_size, &why)) {
      set_status(m, why == -3 ? "Could not publish the patched-ROM cache." : "Could not write the patched-ROM cache.");
    } else {
      // The model learns of the image only after the rename succeeded, so a path set here names a
      // completely written file.
      safe_copy(m->patched_rom_path, sizeof m->patched_rom_path, cache);
      safe_copy(m->patched_rom_sha1, sizeof m->patched_rom_sha1, image_sha1);
      safe_copy(s.rom_patch_result_sha1, sizeof s.rom_patch_result_sha1, image_sha1);
      safe_copy(s.rom_patch_source_path, sizeof s.rom_patch_source_path, m->rom_path);
      set_status(m, "Patch prepared and checksum-verified.");
      result = 1;
    }
  }
  free(image);
  return result;
}

// Failures return with the offer still open, so the user can try again or skip it. Success marks
// it handled before selecting the new ROM, so launcher_model_set_rom already runs with that flag
// set.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_offer || !m->rom_chosen || !m->msu1_patch || !*m->msu1_patch) return;
  uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
  size_t rom_size = 0, patch_size = 0, image_size = 0;
  if (!lm_read_whole_file(m->rom_path, &rom, &rom_size) || !lm_read_whole_file(m->msu1_patch, &patch, &patch_size)) {
    free(rom);
    return;
  }
  const int applied = ips_apply(rom, rom_size, patch, patch_size, &image, &image_size, kLauncherPatchMaxOutput);
  free(rom);
  free(patch);
  if (!applied) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch);
    return;
  }
  char out[600] = {0};
  // Starts at -1 so that a name that is too long, where lm_write_replace never runs, is reported
  // as "cannot write".
  int why = -1;
  const bool named = lm_msu1_patched_name(m->rom_path, out, sizeof out);
  const bool written = named && lm_write_replace(out, image, image_size, &why);
  free(image);
  if (!written) {
    fprintf(stderr, why == -2 ? "launcher: short write to %s\n" : "launcher: cannot write %s\n", out);
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out);
  m->msu1_patch_handled = 1;
  launcher_model_set_rom(m, out);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_offer) return;
  m->msu1_patch_offer = 0;
  m->msu1_patch_handled = 1;
}
