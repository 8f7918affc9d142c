// The player's netplay name in config.ini: read from the "[Netplay]"
// section, and stored by rewriting the file with every other line as it was.
// The new text replaces the file through a ".tmp" sibling, so a crash while
// writing never loses the settings file.
#include "nethost/snes_netplay_identity.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/ini_lines.h"
#include "framework/host_paths.h"
#include "platform/files.h"

static const char kKey[] = "PlayerName";

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && is_blank(s[a])) a++;
  while (b > a && is_blank(s[b - 1])) b--;
  return s.substr(a, b - a);
}

static bool is_netplay_header(const std::string& trimmed) {
  return trimmed.size() == 9 && strncasecmp(trimmed.c_str(), "[Netplay]", 9) == 0;
}

// The trimmed key of a "key = value" line; false when there is no '='.
static bool split(const std::string& trimmed, std::string* key, std::string* value) {
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return false;
  *key = trim(trimmed.substr(0, eq));
  if (value) *value = trim(trimmed.substr(eq + 1));
  return true;
}

static const char* config_path(char* buf, size_t size) {
  return sneshalcyn_exe_dir_path("config.ini", buf, size) ? buf : "config.ini";
}

int snes_netplay_identity_load_file(const char* path, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  FILE* f = platform_file_open_regular(path);  // config.ini as a FIFO must not hang start-up
  if (!f) return 0;
  char line[512];
  bool in_section = false;
  IniLineReader reader;  // the shared line rules of every config.ini reader
  ini_lines_begin(&reader, f);
  while (ini_next_line(&reader, line, sizeof line)) {
    const std::string t = trim(line);
    if (!t.empty() && t[0] == '[') {
      in_section = is_netplay_header(t);
      continue;
    }
    if (!in_section || t.empty() || t[0] == '#' || t[0] == ';') continue;
    std::string key, value;
    if (split(t, &key, &value) && strcasecmp(key.c_str(), kKey) == 0) {
      snprintf(out, size, "%s", value.c_str());
      break;
    }
  }
  fclose(f);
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
  std::string clean;
  for (const char* p = name ? name : ""; *p; p++)
    if ((unsigned char)*p >= 0x20) clean += *p;
  try {
    const std::string key_line = std::string(kKey) + " = " + clean + "\n";
    const std::string old = read_all(path);
    std::string text;
    bool in_section = false, seen = false, written = false;
    size_t pos = 0;
    while (pos < old.size()) {
      size_t end = old.find('\n', pos);
      end = end == std::string::npos ? old.size() : end + 1;
      const std::string line = old.substr(pos, end - pos);
      pos = end;
      const std::string t = trim(line);
      if (!t.empty() && t[0] == '[') {
        if (in_section && !written) {
          text += key_line;
          written = true;
        }
        in_section = is_netplay_header(t);
        seen = seen || in_section;
      } else if (in_section && !written) {
        std::string key;
        if (split(t, &key, nullptr) && strcasecmp(key.c_str(), kKey) == 0) {
          text += key_line;
          written = true;
          continue;
        }
      }
      text += line;
    }
    if (!written) {
      if (!text.empty() && text.back() != '\n') text += '\n';
      if (!seen) text += "[Netplay]";
      text += '\n';
      text += key_line;
    }
    char err[256];
    return platform_file_write_atomic(path, text.data(), text.size(), err, sizeof err) == 0;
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
