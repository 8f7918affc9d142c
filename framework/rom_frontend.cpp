// ROM front-end: the common search over command line, rom.cfg and dialog,
// and the per-variant checks. A ROM given on the command line is never
// refused; the checks there only warn.
#include "framework/rom_frontend.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "framework/host_paths.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "base/crc32.h"
#include "base/sha256.h"

namespace {

// Both hooks may stay null: pick() then uses the platform file dialog and show_box() an SDL
// message box.
SnesRomPicker g_picker = nullptr;
SnesRomMessageBox g_box = nullptr;

void show_box(const char* title, const char* text) {
  if (g_box) g_box(title, text);
  else SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

// Decides what a failed check means: on the command line it is only a warning, interactively the
// path is refused and the search goes on.
enum class Mode { CommandLine, Interactive };

// One variant's check.
enum class CheckKind { Crc32, Identity, Multi };
// The kind selects which of the other fields are read. The pointers are borrowed, so what they
// point to must last through the whole search.
struct Check {
  CheckKind kind;
  uint32_t crc32;
  SnesRomIdentity identity;
  const uint8_t (*digests)[32];
  int count;
};

// The verifier shows the mismatch box itself, in both modes; this function only decides whether
// the search may go on with the file.
bool accept_crc32(const Check& c, const char* path, Mode mode) {
  if (sneshalcyn_rom_verify_crc32(path, c.crc32)) return true;
  if (mode == Mode::Interactive) return false;
  fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", path);
  return true;
}

bool accept_identity(const SnesRomIdentity& id, const char* path, Mode mode) {
  char message[1536];
  int status = snes_rom_identity_check_file(path, id.revisions, id.revision_count, id.sha256,
                                            id.name && *id.name ? id.name : "This game", id.advice, nullptr, message,
                                            sizeof message);
  if (status == 0) return true;
  static const char* const kTitles[5] = {"", "Wrong ROM", "ROM not recognized", "Archive, not a ROM",
                                         "ROM unreadable"};
  // Statuses 1 to 4 have their own title and any other nonzero value falls back to "Wrong ROM".
  // The empty first entry just keeps the indexes aligned, as status 0 has already returned.
  const char* title = status >= 1 && status <= 4 ? kTitles[status] : "Wrong ROM";
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", title, path, message);
  if (mode == Mode::CommandLine) {
    fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    return true;
  }
  // A file that has disappeared is refused silently: the dialog opens.
  if (status != 4 || sneshalcyn_rom_is_readable(path)) {
    // The message holds at most 1535 characters and the added sentence with its two line breaks is
    // 37, so 1572 fit without being cut.
    char text[1600];
    snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", message);
    show_box(title, text);
  }
  return false;
}

// The multi variant warns about an unknown digest and accepts every path.
bool accept_multi(const Check& c, const char* path) {
  // A negative result stands for an unknown digest and also for a file that could not be loaded,
  // so search() tests readability separately for this kind.
  if (c.count > 0 && c.digests && sneshalcyn_rom_match_sha256(path, c.digests, c.count) < 0)
    fprintf(stderr,
            "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
            "misbehave.\n",
            path);
  return true;
}

bool accept(const Check& c, const char* path, Mode mode) {
  switch (c.kind) {
    case CheckKind::Crc32: return accept_crc32(c, path, mode);
    case CheckKind::Identity: return accept_identity(c.identity, path, mode);
    case CheckKind::Multi: return accept_multi(c, path);
  }
  return false;
}

void copy_cut(char* out, size_t size, const char* text) { utf8_copy_text(out, size, text); }

int pick(char* out, size_t size) { return g_picker ? g_picker(out, size) : sneshalcyn_pick_rom_file(out, size); }

// Called once a path is settled. Storing it in the cache lets the next search offer it before
// opening the picker.
int accept_path(char* out) {
  sneshalcyn_rom_cache_write(out);
  printf("[Launcher] ROM: %s\n", out);
  return 1;
}

// Tries the command line, then the cached path, then the picker. It returns 1 with the path in
// out, or 0 with out empty if the user cancels; a null or zero-sized out gives 0 at once.
int search(int argc, char** argv, char* out, size_t size, const Check& check) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  for (int i = 1; argv && i < argc; i++) {
    const char* a = argv[i];
    // The first argument that is not empty and does not start with a dash is the ROM; later ones
    // are not looked at. In "game -v a.sfc b.sfc" that is a.sfc.
    if (!a || !*a || a[0] == '-') continue;
    // An absolute path keeps the cached entry independent of the current directory. If none can be
    // formed, the argument is used as typed.
    if (!sneshalcyn_abspath(a, out, size)) copy_cut(out, size, a);
    // The result is ignored on purpose: in this mode each check returns true and is run just for
    // its warnings.
    accept(check, out, Mode::CommandLine);
    return accept_path(out);
  }
  if (sneshalcyn_rom_cache_read(out, size) && out[0]) {
    // The multi check accepts whatever path it gets, so an unreadable file has to be caught here
    // or it would end the search.
    if (check.kind == CheckKind::Multi && !sneshalcyn_rom_is_readable(out)) {
      fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", out);
    } else if (accept(check, out, Mode::Interactive)) {
      return accept_path(out);
    }
  }
  out[0] = '\0';
  for (;;) {
    if (!pick(out, size)) {
      fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
      out[0] = '\0';
      return 0;
    }
    if (check.kind == CheckKind::Multi && !sneshalcyn_rom_is_readable(out)) {
      fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", out);
    } else if (accept(check, out, Mode::Interactive)) {
      return accept_path(out);
    }
    out[0] = '\0';
  }
}

void show_mismatch(const char* text) {
  fprintf(stderr, "[Launcher] %s\n", text);
  show_box("Wrong ROM", text);
}

}  // namespace

void sneshalcyn_rom_frontend_set_picker(SnesRomPicker picker) { g_picker = picker; }
void sneshalcyn_rom_frontend_set_message_box(SnesRomMessageBox box) { g_box = box; }

int rom_image_load(const char* path, SnesRomImage* out) {
  if (!out) return 0;
  // Cleared before anything can fail, so a failed load leaves an image that rom_image_free can
  // take.
  memset(out, 0, sizeof *out);
  char why[600];
  FILE* f = platform_file_open_regular_err(path, why, sizeof why);  // never a FIFO or device: it would block
  if (!f) {
    // A missing file keeps the plain line; anything else says why.
    if (errno == ENOENT || !path || !path[0]) fprintf(stderr, "[Launcher] Cannot open '%s'\n", path ? path : "");
    else fprintf(stderr, "[Launcher] Cannot open '%s': %s\n", path, why);
    return 0;
  }
  // A user-picked file of any size would be read whole: larger than a ROM
  // with its copier header is refused unread.
  const int64_t size = platform_file_size(path);
  // The size is bounded before it is cast and allocated. An empty, oversized or unmeasurable file
  // leaves buf null, and the common failure path below handles it.
  uint8_t* buf = size > 0 && size <= SNES_ROM_FILE_MAX ? (uint8_t*)malloc((size_t)size) : nullptr;
  const bool ok = buf && fread(buf, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  if (!ok) {
    free(buf);
    return 0;
  }
  // file owns the allocation, while data points inside it and may be 512 bytes further on, so file
  // is the pointer to free.
  out->file = buf;
  out->file_length = (size_t)size;
  // A copier header adds 512 bytes to an image made of whole 1024-byte units. A file of 524,800
  // bytes leaves remainder 512, so 524,288 bytes of ROM follow the header.
  const size_t skip = size % 1024 == 512 ? 512 : 0;
  out->data = buf + skip;
  out->length = (size_t)size - skip;
  return 1;
}

void rom_image_free(SnesRomImage* image) {
  if (!image) return;
  free(image->file);
  // Clearing the struct makes a second call harmless, since free(nullptr) does nothing, and leaves
  // no stale data pointer.
  memset(image, 0, sizeof *image);
}

int sneshalcyn_rom_is_readable(const char* path) {
  FILE* f = platform_file_open_regular(path);
  if (!f) return 0;
  fclose(f);
  return 1;
}

int sneshalcyn_rom_verify_crc32(const char* path, uint32_t expected) {
  // Zero means no check is wanted: the call succeeds without opening the file.
  if (expected == 0) return 1;
  SnesRomImage img;
  if (!rom_image_load(path, &img)) return 0;
  // Computed over the data after any copier header, so copies with and without the header give the
  // same value.
  const uint32_t got = crc32_compute(img.data, img.length);
  rom_image_free(&img);
  if (got == expected) return 1;
  char text[256];
  snprintf(text, sizeof text, "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.",
           expected, got);
  show_mismatch(text);
  return 0;
}

int sneshalcyn_rom_verify_sha256(const char* path, const uint8_t* expected) {
  if (!expected) return 1;
  SnesRomImage img;
  if (!rom_image_load(path, &img)) return 0;
  uint8_t got[32];
  sha256_compute(img.data, img.length, got);
  rom_image_free(&img);
  if (!memcmp(got, expected, 32)) return 1;
  // 32 digest bytes make 64 hex digits, plus one byte for the terminator.
  char want_hex[65], got_hex[65], text[400];
  digest_hex(expected, 32, want_hex);
  digest_hex(got, 32, got_hex);
  snprintf(text, sizeof text, "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.",
           want_hex, got_hex);
  show_mismatch(text);
  return 0;
}

// Returns the index of the first equal digest, or -1 both when nothing matches and when the file
// cannot be loaded. The computed hash is printed only in the first of those cases.
int sneshalcyn_rom_match_sha256(const char* path, const uint8_t (*digests)[32], int count) {
  SnesRomImage img;
  if (!rom_image_load(path, &img)) return -1;
  uint8_t got[32];
  sha256_compute(img.data, img.length, got);
  rom_image_free(&img);
  for (int i = 0; digests && i < count; i++)
    if (!memcmp(digests[i], got, 32)) return i;
  char got_hex[65];
  digest_hex(got, 32, got_hex);
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", got_hex);
  return -1;
}

int sneshalcyn_pick_rom_file(char* out, size_t size) {
  static const PlatformFileFilter kFilters[2] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
                                                 {"All Files (*.*)", "*.*"}};
  return platform_dialog_open_file("Select SNES ROM", kFilters, 2, out, size);
}

int sneshalcyn_launcher_resolve_rom(int argc, char** argv, char* out, size_t size, uint32_t expected_crc32) {
  Check check = {CheckKind::Crc32, expected_crc32, {}, nullptr, 0};
  return search(argc, argv, out, size, check);
}

int sneshalcyn_launcher_resolve_rom_sha256(int argc, char** argv, char* out, size_t size, const uint8_t* expected) {
  // The check keeps a pointer to this local text, which works because search() finishes before the
  // function returns.
  char digest[65] = "";
  if (expected) digest_hex(expected, 32, digest);
  Check check = {CheckKind::Identity, 0, {expected ? digest : nullptr, nullptr, 0, nullptr, nullptr}, nullptr, 0};
  return search(argc, argv, out, size, check);
}

int sneshalcyn_launcher_resolve_rom_identity(int argc, char** argv, char* out, size_t size,
                                             const SnesRomIdentity* identity) {
  // A null identity becomes one with all fields empty; the identity check is still called with it.
  Check check = {CheckKind::Identity, 0, identity ? *identity : SnesRomIdentity{}, nullptr, 0};
  return search(argc, argv, out, size, check);
}

int sneshalcyn_launcher_resolve_rom_sha256_multi(int argc, char** argv, char* out, size_t size,
                                                 const uint8_t (*digests)[32], int count) {
  Check check = {CheckKind::Multi, 0, {}, digests, count};
  return search(argc, argv, out, size, check);
}
