// ROM selection and verification in the launcher model: choosing a path,
// labelling and hashing it against the host's expectations (CRC-32,
// SHA-256 and SHA-1, after the copier- and iNES-header rules), the verdict
// and the PLAY rule, and the remembered-ROM sidecar (rom.cfg) read at start
// and written at commit.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_digests.h"
#include "launcher/launcher_model.h"
#include "platform/files.h"

namespace {

const char* s_exe_path_for_test = nullptr;

bool ends_with_ci(const char* s, const char* tail) {
  const size_t n = strlen(s), t = strlen(tail);
  return n >= t && lps_streq_ci(s + n - t, tail);
}

}  // namespace

// The executable's folder (module path up to its last separator).
bool lm_exe_folder(char* out, size_t size) {
  char exe[1024];
  if (s_exe_path_for_test) safe_copy(exe, sizeof exe, s_exe_path_for_test);
  else if (platform_exe_path(exe, sizeof exe) < 0) return false;
  const size_t n = strlen(exe);
  if (!n || n >= 260) return false;
  const char* name = lm_file_part(exe);
  if (name == exe) return false;
  const size_t folder = (size_t)(name - exe - 1);
  if (folder >= size) return false;
  memcpy(out, exe, folder);
  out[folder] = 0;
  return true;
}

namespace {

// The first line of a sidecar when it names a file that opens.
bool read_sidecar(const char* path, char* out) {
  // rom.cfg as a FIFO must not hang the launcher; what is there instead of
  // a file is named once.
  FILE* f = platform_file_open_regular_note(path, "launcher");
  if (!f) return false;
  char line[1024];
  const bool got = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!got) return false;
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
  if (!n || !lm_file_opens(line)) return false;
  memcpy(out, line, n + 1);
  return true;
}

// An entry of the host's SHA-1 list: 40 digits equal to `hex` in any case.
bool sha1_entry_matches(const char* entry, const char* hex) {
  for (int i = 0; i < 40; i++)
    if (tolower((unsigned char)entry[i]) != hex[i]) return false;  // stops at a short entry's NUL
  return entry[40] == 0;
}

// Hashes the chosen bytes and sets the three match flags.
void rom_identify(LauncherModel* m, const uint8_t* data, size_t size) {
  size_t skip = 0;
  if (size % 1024 == 512) skip = 512;
  if (size > 16 && memcmp(data, "NES\x1A", 4) == 0) skip = 16;  // an iNES header wins
  const uint8_t* bytes = data + skip;
  const size_t length = size - skip;

  const uint32_t crc = halcynui_crc32_compute(bytes, length);
  m->crc32_matched = m->check_crc32 && crc == m->expected_crc32;
  uint8_t sha256[32];
  halcynui_sha256_compute(bytes, length, sha256);
  for (uint64_t i = 0; i < m->sha256_count && m->sha256_digests && !m->sha256_matched; i++)
    m->sha256_matched = memcmp(m->sha256_digests[i], sha256, 32) == 0;
  if (m->sha1_count && m->sha1_digests) {
    uint8_t sha1[20];
    halcynui_sha1_compute(bytes, length, sha1);
    halcynui_sha1_hex(sha1, m->rom_sha1_text);
    for (uint64_t i = 0; i < m->sha1_count && !m->sha1_matched; i++)
      m->sha1_matched = m->sha1_digests[i] && sha1_entry_matches(m->sha1_digests[i], m->rom_sha1_text);
  }
}

bool expectations_met(const LauncherModel* m) {
  return (!m->check_crc32 || m->crc32_matched) && (!m->sha256_count || m->sha256_matched) &&
         (!m->sha1_count || m->sha1_matched);
}

// 524288 -> "524,288".
void grouped(uint64_t n, char* out, size_t size) {
  char digits[24];
  const int len = snprintf(digits, sizeof digits, "%" PRIu64, n);
  size_t o = 0;
  for (int i = 0; i < len && o + 1 < size; i++) {
    if (i && (len - i) % 3 == 0 && o + 2 < size) out[o++] = ',';
    out[o++] = digits[i];
  }
  out[o] = 0;
}

// The one size rule: the host's expected size, bare or with a copier
// header; without one every size may be the image.
bool size_accepted(const LauncherModel* m, long size) {
  const uint64_t expected = m->host ? m->host->rom_expected_size : 0;
  return !expected || (size >= 0 && ((uint64_t)size == expected || (uint64_t)size == expected + 512));
}

// Sizes, labels and (on cartridge profiles) hashes the chosen file, then
// notes why it is not the expected image. A size the host's image never has
// is refused before any byte is read, with the verdict's one reason.
void rom_examine(LauncherModel* m) {
  const bool disc = m->profile && m->profile->disc_based;
  LmRomOpenResult r;
  char why[600] = "";
  FILE* f = lm_rom_open(m->rom_path, &r, why, sizeof why);
  // A cartridge's verdict already says why, in one line; a disc has no
  // verdict, so the open's line is its reason.
  if (!f && disc && !r.stat_errno && errno != ENOENT) safe_copy(m->media_status, sizeof m->media_status, why);
  if (f) {
    const long size = (long)r.size;
    if (size > 0)
      snprintf(m->rom_size_label, sizeof m->rom_size_label, "%.2f MB (%ld Mbit)", (double)size / 1048576.0,
               size >> 17);
    // A size the image never has is not read: the verdict says why.
    if (size > 0 && !disc && size_accepted(m, size)) {
      uint8_t* data = nullptr;
      if (fseek(f, 0, SEEK_SET) == 0) data = static_cast<uint8_t*>(malloc((size_t)size));
      if (data) {
        errno = 0;
        if (fread(data, 1, (size_t)size, f) == (size_t)size) rom_identify(m, data, (size_t)size);
        else r.read_errno = errno ? errno : EIO;
      }
      free(data);
    }
    fclose(f);
  }
  if (disc) return;
  r.hashes_matched = expectations_met(m);
  const HalcynLauncherCHost* h = m->host;
  lm_rom_verdict_reason(&r, h ? h->rom_expected_size : 0, h ? h->rom_expected_name : nullptr, m->rom_reason,
                        sizeof m->rom_reason);
  // A file that cannot be used never reads as a size.
  if (r.stat_errno || !r.regular || r.open_errno || r.read_errno)
    safe_copy(m->rom_size_label, sizeof m->rom_size_label, "--");
}

}  // namespace

FILE* lm_rom_open(const char* path, LmRomOpenResult* r, char* why, size_t why_size) {
  *r = LmRomOpenResult{};
  r->size = -1;
  struct stat st;
  if (stat(path, &st) != 0) {
    r->stat_errno = errno ? errno : ENOENT;
    return nullptr;
  }
  r->regular = S_ISREG(st.st_mode);
  FILE* f = platform_file_open_regular_err(path, why, why_size);
  if (!f) {
    const int e = errno ? errno : EIO;
    if (r->regular) r->open_errno = e;
    errno = e;
    return nullptr;
  }
  if (fseek(f, 0, SEEK_END) == 0) r->size = ftell(f);
  return f;
}

void lm_rom_verdict_reason(const LmRomOpenResult* r, uint64_t expected_size, const char* name, char* out,
                           size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  if (!r) return;
  if (r->stat_errno == ENOENT || r->stat_errno == ENOTDIR) {
    snprintf(out, size, "%s", "file not found");
  } else if (r->stat_errno) {
    snprintf(out, size, "cannot be read: %s", strerror(r->stat_errno));
  } else if (!r->regular) {
    snprintf(out, size, "%s", "not a regular file");
  } else if (r->open_errno || r->read_errno) {
    snprintf(out, size, "cannot be read: %s", strerror(r->open_errno ? r->open_errno : r->read_errno));
  } else if (expected_size && r->size >= 0 && (uint64_t)r->size != expected_size &&
             (uint64_t)r->size != expected_size + 512) {
    char got[32], want[32], headered[32];
    grouped((uint64_t)r->size, got, sizeof got);
    grouped(expected_size, want, sizeof want);
    grouped(expected_size + 512, headered, sizeof headered);
    snprintf(out, size, "wrong size: %s bytes (the %s ROM has %s, or %s with a copier header)", got,
             name && *name ? name : "expected", want, headered);
  } else if (!r->hashes_matched) {
    snprintf(out, size, "%s", "a different ROM (its SHA-256 does not match)");
  }
}

void launcher_set_exe_path_for_test(const char* path) { s_exe_path_for_test = path; }

void launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (path && ends_with_ci(path, ".sbi")) {
    // A subchannel file belongs to the chosen disc image; it is never an image.
    m->media_status[0] = 0;
    auto resolve = m->host ? m->host->sbi_resolve : nullptr;
    if (!m->rom_chosen || !resolve) {
      safe_copy(m->media_status, sizeof m->media_status,
                "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    char image[512] = {0};
    if (resolve(m->rom_path, path, image, sizeof image, m->media_status, sizeof m->media_status))
      launcher_model_set_rom(m, image);
    return;
  }
  m->media_status[0] = m->rom_reason[0] = 0;
  m->rom_chosen = path && *path;
  safe_copy(m->rom_path, sizeof m->rom_path, m->rom_chosen ? path : "");
  m->rom_sha1_text[0] = m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_size_label[0] = 0;
  m->crc32_matched = m->sha256_matched = m->sha1_matched = 0;
  safe_copy(m->rom_display_name, sizeof m->rom_display_name, m->rom_chosen ? lm_file_part(m->rom_path) : "(none)");
  if (m->rom_chosen) rom_examine(m);
  if (!m->rom_size_label[0]) safe_copy(m->rom_size_label, sizeof m->rom_size_label, "--");
  lm_match_disc_slot(m);
  if (m->profile && m->profile->disc_based) lm_refresh_disc_identity(m);
  m->msu1_patch_offer = m->offers_msu1 && m->msu1_patch && *m->msu1_patch && m->rom_chosen && m->crc32_matched &&
                        !m->msu1_patch_handled;
  if (m->uses_bios && m->host && (m->host->bios_verify || m->host->bios_check)) launcher_model_refresh_bios_status(m);
}

int launcher_model_can_launch(const LauncherModel* m) {
  if (!m) return 0;
  if (m->content_provider &&
      (m->content_status.state == kContentImporting || m->content_status.state == kContentReview))
    return 0;
  if (!m->rom_chosen || strcmp(m->rom_size_label, "--") == 0) return 0;
  if (m->offers_rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
  if (m->profile && m->profile->disc_based) {
    if (m->disc_identity.status == 0 || m->disc_identity.status == 3) return 0;
  } else if (!expectations_met(m)) {
    return 0;
  }
  if (m->uses_bios && !m->bios_ready) return 0;
  return !m->job_running;
}

int lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  if (!name || !*name) return 0;
  const bool is_path = strchr(name, '/') || strchr(name, '\\') || (strlen(name) > 2 && name[1] == ':');
  const int n = is_path || !folder || !*folder ? snprintf(out, size, "%s", name)
                                               : snprintf(out, size, "%s/%s", folder, name);
  if (n <= 0 || (size_t)n >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int lm_try_cached_rom_name(const char* sidecar_name, char* out) {
  if (!sidecar_name || !*sidecar_name || strlen(sidecar_name) >= 1024) return 0;
  if (read_sidecar(sidecar_name, out)) return 1;
  char folder[1024], candidate[1024];
  if (!lm_exe_folder(folder, sizeof folder) || !lm_cache_candidate_path(folder, sidecar_name, candidate, sizeof candidate))
    return 0;
  return read_sidecar(candidate, out);
}

void lm_pick_initial_rom(const char* default_rom, const char* sidecar_name, char* out, size_t size) {
  const char* name = sidecar_name && *sidecar_name ? sidecar_name : "rom.cfg";
  char found[1024];
  if (default_rom && *default_rom && lm_file_opens(default_rom)) {
    safe_copy(out, size, default_rom);
  } else if (lm_try_cached_rom_name(name, found) ||
             (!lps_streq_ci(lm_file_part(name), "rom.cfg") && lm_try_cached_rom_name("rom.cfg", found)) ||
             (!lps_streq_ci(lm_file_part(name), "disc.cfg") && lm_try_cached_rom_name("disc.cfg", found))) {
    safe_copy(out, size, found);
  } else {
    safe_copy(out, size, default_rom ? default_rom : "");
  }
}

int lm_same_cache_name(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return 0;
  return lps_streq_ci(lm_file_part(a), lm_file_part(b));
}

int lm_path_stem(const char* path, char out[128]) {
  const char* name = lm_file_part(path ? path : "");
  const char* dot = strrchr(name, '.');
  size_t n = dot && dot != name ? (size_t)(dot - name) : strlen(name);
  if (n > 127) n = 127;
  for (size_t i = 0; i < n; i++) out[i] = (char)tolower((unsigned char)name[i]);
  out[n] = 0;
  return (int)n;
}

void lm_persist_cart_rom(const LauncherModel* m) {
  if (!m || m->offers_setup_wizard || m->disc_count > 1 || (m->profile && m->profile->disc_based)) return;
  if (!m->rom_chosen || !lm_file_opens(m->rom_path) || !expectations_met(m)) return;
  char full[4096];
  if (!realpath(m->rom_path, full) || strlen(full) > 1023) return;
  const char* name = m->rom_sidecar_name && *m->rom_sidecar_name ? m->rom_sidecar_name : "rom.cfg";
  char path[1024], folder[1024];
  // Both copies: beside the current folder and beside the executable; a
  // sidecar that cannot be written is skipped. Only the first line is the
  // ROM's: whatever else the user keeps there stays.
  char why[4400];
  if (lm_cache_candidate_path(nullptr, name, path, sizeof path) && !launcher_file_set_first_line(path, full, why, sizeof why))
    fprintf(stderr, "[launcher] %s\n", why);
  if (lm_exe_folder(folder, sizeof folder) && lm_cache_candidate_path(folder, name, path, sizeof path) &&
      !launcher_file_set_first_line(path, full, why, sizeof why))
    fprintf(stderr, "[launcher] %s\n", why);
}
