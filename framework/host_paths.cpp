// Executable-relative paths and rom.cfg. The executable's path comes from
// the platform (/proc/self/exe); tests may substitute it.
#include "framework/host_paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/ini_lines.h"
#include "platform/files.h"

static const char* s_test_exe_path = nullptr;

void sneshalcyn_set_exe_path_for_test(const char* path) { s_test_exe_path = path; }

// The executable path into a 1024-byte buffer: its length, or 0 on failure.
static size_t read_exe_path(char* buf) {
  if (s_test_exe_path) {
    const size_t n = strlen(s_test_exe_path);
    if (n == 0 || n >= 1024) return 0;
    memcpy(buf, s_test_exe_path, n + 1);
    return n;
  }
  const int n = platform_exe_path(buf, 1024);
  return n > 0 && n < 1024 ? static_cast<size_t>(n) : 0;
}

static const char* last_separator(const char* s) {
  const char* a = strrchr(s, '/');
  const char* b = strrchr(s, '\\');
  return a > b ? a : b;
}

// The folder with its trailing separator, or "./" when it cannot be known.
static void exe_dir(char* dir) {
  char exe[1024];
  const size_t n = read_exe_path(exe);
  const char* sep = n ? last_separator(exe) : nullptr;
  if (!sep) {
    strcpy(dir, "./");
    return;
  }
  const size_t len = static_cast<size_t>(sep - exe) + 1;
  memcpy(dir, exe, len);
  dir[len] = 0;
}

static bool dir_determined(const char* dir) {
  return !(dir[0] == '.' && (dir[1] == 0 || dir[1] == '/' || dir[1] == '\\'));
}

int sneshalcyn_abspath(const char* path, char* out, size_t size) {
  if (!path || !path[0] || !out || size == 0) return 0;
  char full[1024];
  // realpath needs the file to exist; a path that does not is joined to the
  // current directory as it stands, which is what the caller then checks.
  if (path[0] == '/') {
    if (strlen(path) >= sizeof full) return 0;
    strcpy(full, path);
  } else {
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    const int n = snprintf(full, sizeof full, "%s/%s", cwd, path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof full) return 0;
  }
  // Lexical clean-up as a full-path routine does: "." and empty parts go,
  // ".." drops the part before it (never above the root).
  char clean[1024];
  size_t len = 0;
  for (const char* p = full; *p;) {
    while (*p == '/') p++;
    const char* end = strchr(p, '/');
    const size_t part = end ? static_cast<size_t>(end - p) : strlen(p);
    if (part == 0) break;
    if (part == 2 && p[0] == '.' && p[1] == '.') {
      while (len > 0 && clean[len - 1] != '/') len--;
      if (len > 0) len--;
    } else if (!(part == 1 && p[0] == '.')) {
      clean[len++] = '/';
      memcpy(clean + len, p, part);
      len += part;
    }
    p += part;
  }
  if (len == 0) clean[len++] = '/';
  clean[len] = 0;
  if (len >= size) return 0;
  memcpy(out, clean, len + 1);
  return 1;
}

int sneshalcyn_exe_path(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char exe[1024];
  const size_t n = read_exe_path(exe);
  if (n == 0 || n >= size) return 0;
  memcpy(out, exe, n + 1);
  return 1;
}

int sneshalcyn_exe_basename(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char exe[1024];
  if (!read_exe_path(exe)) return 0;
  const char* sep = last_separator(exe);
  const char* name = sep ? sep + 1 : exe;
  size_t len = strlen(name);
  if (len > 4 && strcasecmp(name + len - 4, ".exe") == 0) len -= 4;
  if (len == 0 || len >= size) return 0;
  memcpy(out, name, len);
  out[len] = 0;
  return 1;
}

int sneshalcyn_exe_dir_path(const char* name, char* out, size_t size) {
  if (!name || !out || size == 0) return 0;
  char dir[1024];
  exe_dir(dir);
  if (!dir_determined(dir)) return 0;
  const int n = snprintf(out, size, "%s%s", dir, name);
  return n >= 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

int sneshalcyn_anchor_to_exe_dir() {
  char dir[1024];
  exe_dir(dir);
  if (!dir_determined(dir)) return 0;
  char probe[1024];
  const int n = snprintf(probe, sizeof probe, "%s.sneshalcyn_write_probe", dir);
  FILE* f = (n > 0 && static_cast<size_t>(n) < sizeof probe) ? platform_file_open_write(probe, "wb") : nullptr;
  if (!f) {
    fprintf(stderr, "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current directory.\n",
            dir);
    return 0;
  }
  fclose(f);
  remove(probe);
  if (chdir(dir) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

static void rom_cfg_path(char* path) {
  if (!sneshalcyn_exe_dir_path("rom.cfg", path, 512)) strcpy(path, "rom.cfg");
}

int sneshalcyn_rom_cache_read(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char path[512];
  rom_cfg_path(path);
  // rom.cfg as a FIFO must not hang start-up; what is there instead of a
  // file is named once.
  FILE* f = platform_file_open_regular_note(path, "sorvex");
  if (!f) return 0;
  const bool got = fgets(out, static_cast<int>(size < INT_MAX ? size : INT_MAX), f) != nullptr;
  fclose(f);
  if (!got) {
    out[0] = 0;
    return 0;
  }
  size_t len = strlen(out);
  while (len && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = 0;
  return len ? 1 : 0;
}

int sneshalcyn_rom_cache_write(const char* rom) {
  if (!rom || !rom[0]) return 0;
  char path[512];
  rom_cfg_path(path);
  if (strlen(rom) >= 4096 || strpbrk(rom, "\r\n")) return 0;
  // Only the first line is the ROM's: whatever else the user keeps in the
  // file stays, and a file that already names it is not written at all.
  char why[4400];
  size_t old_size = 0;
  uint8_t* old = ReadWholeFile(path, &old_size, why, sizeof why);
  if (!old && errno != ENOENT) {
    // A FIFO or device at rom.cfg stays as it is.
    fprintf(stderr, "[sorvex] not saved: %s\n", why);
    return 0;
  }
  size_t size = 0;
  char* text = ini_text_set_first_line(old ? reinterpret_cast<const char*>(old) : "", old_size, rom, &size);
  const bool same = text && old && size == old_size && memcmp(text, old, size) == 0;
  int ok = text != nullptr;
  if (text && !same && platform_file_write_atomic(path, text, size, why, sizeof why) != 0) {
    fprintf(stderr, "[sorvex] %s\n", why);
    ok = 0;
  }
  free(text);
  free(old);
  return ok;
}
