// Save roots, slot file names and the save RAM file. Paths that do not fit
// their buffers fail instead of being cut short (a cut path names another
// file). The save RAM writer keeps the previous image at every step: it is
// untouched until the new one is on disk, then lives on as ".bak", which the
// reader falls back to when "save.srm" is missing.
#include "runtime/rtl_saves.h"

#include <cstdio>
#include <cstring>

#include "framework/host_report.h"
#include "platform/files.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_snapshot.h"

static char s_save_root[kRtlSaveRootCap] = "saves";
static char s_quick_save_root[kRtlSaveRootCap] = "";

static void copy_root(char* dst, const char* src) {
  snprintf(dst, kRtlSaveRootCap, "%s", src);
  size_t n = strlen(dst);
  while (n > 1 && (dst[n - 1] == '/' || dst[n - 1] == '\\')) dst[--n] = 0;
}

void RtlSetSaveRoot(const char* path) { copy_root(s_save_root, path && *path ? path : "saves"); }
const char* RtlSaveRoot() { return s_save_root; }
void RtlSetQuickSaveRoot(const char* path) { copy_root(s_quick_save_root, path ? path : ""); }
const char* RtlQuickSaveRoot() { return s_quick_save_root[0] ? s_quick_save_root : s_save_root; }

static void ensure_dir(const char* root) {
  if (strncmp(root, "saves", 5) == 0 && (root[5] == '/' || root[5] == '\\')) platform_make_dir("saves");
  platform_make_dir(root);
}

void RtlEnsureSaveDir() {
  ensure_dir(s_save_root);
  if (s_quick_save_root[0] && strcmp(s_quick_save_root, s_save_root) != 0) ensure_dir(s_quick_save_root);
}

static const char* game_text(const char* RtlGameInfo::*slot) {
  if (!g_rtl_game_info) return nullptr;
  const char* s = g_rtl_game_info->*slot;
  return s && *s ? s : nullptr;
}

int RtlSaveSlotPath(int slot, char* buffer, size_t size) {
  const char* prefix = game_text(&RtlGameInfo::save_prefix);
  const char* title = game_text(&RtlGameInfo::title);
  char scratch[1];
  if (!buffer || size == 0) {
    buffer = scratch;
    size = 1;
  }
  if (slot == kRtlQuickSlot) {
    const char* root = RtlQuickSaveRoot();
    if (prefix) return snprintf(buffer, size, "%s/%squick.sav", root, prefix);
    if (title) return snprintf(buffer, size, "%s/%s_quick.sav", root, title);
    return snprintf(buffer, size, "%s/quick.sav", root);
  }
  if (prefix) return snprintf(buffer, size, "%s/%s%d.sav", s_save_root, prefix, slot);
  if (title) return snprintf(buffer, size, "%s/%s_save%d.sav", s_save_root, title, slot);
  return snprintf(buffer, size, "%s/save%d.sav", s_save_root, slot);
}

int RtlSramFilePath(char* buffer, size_t size) {
  char scratch[1];
  if (!buffer || size == 0) {
    buffer = scratch;
    size = 1;
  }
  return snprintf(buffer, size, "%s/save.srm", s_save_root);
}

static bool fits(int n, size_t cap) { return n > 0 && static_cast<size_t>(n) < cap; }

int RtlSaveLoad(int command, int slot) {
  RtlEnsureSaveDir();
  char path[kRtlSlotPathCap];
  if (!fits(RtlSaveSlotPath(slot, path, sizeof path), sizeof path)) {
    printf("*** slot %d: save path longer than %zu characters, not used\n", slot, sizeof path - 1);
    return 0;
  }
  const bool save = command == 1;
  printf("*** %s slot %d: %s\n", save ? "Saving" : "Loading", slot, path);
  host_report_breadcrumb("savestate %s: %s", save ? "save" : "load", path);
  return save ? RtlSaveSnapshot(path) : RtlLoadSnapshot(path);
}

// ---- Save RAM ---------------------------------------------------------------

static bool has_sram() { return g_sram && g_sram_size > 0; }

static bool file_readable(const char* path) {
  FILE* f = platform_file_open_regular_note(path, "saves");
  if (!f) return false;
  fclose(f);
  return true;
}

static bool companion(char* dst, size_t cap, const char* path, const char* suffix) {
  return fits(snprintf(dst, cap, "%s%s", path, suffix), cap);
}

void RtlReadSram() {
  if (!has_sram()) return;
  if (const char* title = game_text(&RtlGameInfo::title)) RtlMigrateLegacySram(title);
  char path[kRtlSlotPathCap], bak[kRtlSlotPathCap + 8];
  if (!fits(RtlSramFilePath(path, sizeof path), sizeof path) || !companion(bak, sizeof bak, path, ".bak")) return;
  const char* from = path;
  FILE* f = platform_file_open_regular_note(path, "saves");
  if (!f) {
    // A write that stopped between rotating the old file and publishing the
    // new one leaves the previous image only in the backup.
    f = platform_file_open_regular_note(bak, "saves");
    if (!f) return;
    from = bak;
    fprintf(stderr, "[saves] %s missing, reading %s\n", path, bak);
  }
  const size_t want = static_cast<size_t>(g_sram_size);
  if (fread(g_sram, 1, want, f) != want) fprintf(stderr, "Error reading %s\n", from);
  fclose(f);
}

void RtlMigrateLegacySram(const char* title) {
  if (!title || !*title || strcmp(s_save_root, "saves") != 0) return;
  char path[kRtlSlotPathCap], bak[kRtlSlotPathCap + 8], legacy[kRtlLegacyPathCap];
  if (!fits(RtlSramFilePath(path, sizeof path), sizeof path) || !companion(bak, sizeof bak, path, ".bak")) return;
  // A backup alone is the newest save after an interrupted write: keep it.
  if (file_readable(path) || file_readable(bak)) return;
  if (!fits(snprintf(legacy, sizeof legacy, "saves/%s.srm", title), sizeof legacy)) {
    fprintf(stderr, "[saves] legacy save RAM name for \"%s\" is too long, not migrated\n", title);
    return;
  }
  if (strcmp(legacy, path) == 0) return;
  FILE* in = platform_file_open_regular_note(legacy, "saves");
  if (!in) return;
  RtlEnsureSaveDir();
  PlatformAtomicFile out;
  char err[256];
  if (platform_atomic_begin(&out, path, err, sizeof err) != 0) {
    fclose(in);
    return;
  }
  uint8_t chunk[4096];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(chunk, 1, sizeof chunk, in)) > 0) ok = fwrite(chunk, 1, n, out.file) == n;
  if (ferror(in)) ok = false;
  fclose(in);
  if (!ok) {
    platform_atomic_abort(&out);
    fprintf(stderr, "Unable to write %s\n", path);
    return;
  }
  if (platform_atomic_commit(&out, err, sizeof err) != 0) {
    fprintf(stderr, "Unable to write %s\n", path);
    return;
  }
  fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
}

static int write_image(const char* path, const uint8_t* data, size_t length) {
  RtlEnsureSaveDir();
  if (!path || !*path || (!data && length)) return 0;
  char bak[1040], tmp[1040];
  if (!companion(bak, sizeof bak, path, ".bak") || !companion(tmp, sizeof tmp, path, ".tmp")) return 0;
  char why[2200];
  FILE* f = platform_file_replaceable(path, why, sizeof why) ? platform_file_create_tmp(tmp, why, sizeof why) : nullptr;
  if (!f) {
    fprintf(stderr, "Unable to write %s: %s\n", path, why);  // a FIFO or device there stays as it is
    return 0;
  }
  bool ok = length == 0 || fwrite(data, 1, length, f) == length;
  ok = ok && platform_file_sync(f) == 0;
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "Unable to write %s\n", tmp);
    platform_file_remove(tmp);
    return 0;
  }
  // rename(2) replaces an older backup atomically, so it is never deleted on
  // its own; while the main file is missing the backup is the only copy and
  // stays as it is.
  bool rotated = false;
  if (file_readable(path)) {
    if (platform_file_rename_replace(path, bak) != 0) {
      fprintf(stderr, "Unable to rotate %s to %s\n", path, bak);
      platform_file_remove(tmp);
      return 0;
    }
    rotated = true;
  }
  if (platform_file_rename_replace(tmp, path) == 0) return 1;
  fprintf(stderr, "Unable to publish %s\n", path);
  if (rotated) platform_file_rename_replace(bak, path);
  platform_file_remove(tmp);
  return 0;
}

int RtlWriteSram() {
  if (!has_sram()) return 1;
  char path[kRtlSlotPathCap];
  if (!fits(RtlSramFilePath(path, sizeof path), sizeof path)) return 0;
  return write_image(path, g_sram, static_cast<size_t>(g_sram_size));
}

int RtlTryWriteSram() { return RtlWriteSram(); }

int RtlWriteSramImage(const char* path, const uint8_t* data, size_t length) { return write_image(path, data, length); }
