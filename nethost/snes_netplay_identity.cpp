// The player's netplay name in config.ini: read from the "[Netplay]"
// section, and stored by rewriting the file with every other line as it was.
// The new text replaces the file through a ".tmp" sibling, so a crash while
// writing never loses the settings file.
#include "nethost/snes_netplay_identity.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/ini_keys.h"
#include "base/ini_lines.h"
#include "base/utf8.h"
#include "framework/host_paths.h"
#include "platform/files.h"
#include "platform/ini_held.h"

static const char kKey[] = "PlayerName";

static const char* config_path(char* buf, size_t size) {
  return sneshalcyn_exe_dir_path("config.ini", buf, size) ? buf : "config.ini";
}

int snes_netplay_identity_load_file(const char* path, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  // The held keys of config.ini, by the reader every config.ini reader shares.
  ini_held_use(path, [&](const IniKeys& keys) {
    if (const char* value = ini_keys_find(&keys, "Netplay", kKey)) utf8_copy_text(out, size, value);  // cut on a character
  });
  return out[0] != 0;
}

static std::string read_all(const char* path) {
  std::string text;
  FILE* f = platform_file_open_regular(path);
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

int snes_netplay_identity_store_file(const char* path, const char* name) {
  // Control bytes (a CR or LF above all) would add lines to the file, and a
  // name with them could not be read back as stored.
  // ';' and '#' would end the value when read, so they are left out too.
  std::string clean;
  for (const char* p = name ? name : ""; *p; p++)
    if ((unsigned char)*p >= 0x20 && *p != ';' && *p != '#') clean += *p;
  try {
    const std::string old = read_all(path);
    size_t size = 0;
    // The one INI key writer, as the launcher writes config.ini.
    char* text = ini_text_set_key_line(old.data(), old.size(), "Netplay", kKey, clean.c_str(), &size);
    if (!text) return 0;
    char err[4400];
    const int rc = platform_file_write_atomic(path, text, size, err, sizeof err);
    free(text);
    if (rc != 0) fprintf(stderr, "[netplay] %s\n", err);
    return rc == 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int snes_netplay_identity_load(char* out, size_t size) {
  char path[1024];
  return snes_netplay_identity_load_file(config_path(path, sizeof path), out, size);
}

int snes_netplay_identity_store(const char* name) {
  char path[1024];
  return snes_netplay_identity_store_file(config_path(path, sizeof path), name);
}
