// The Game Boy store: entries loaded once, duplicates resolved in favour of
// an explicit choice over a default, and the sixteen entries written back
// in place (a line whose value changed, or one appended), every other byte
// of the file kept. A file that exists but cannot be read
// is not written.
#include "launcher/binds/gb_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ini_lines.h"
#include "launcher/binds/bind_files.h"

namespace {

const char* const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr int kGbDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int s_keys[8][2];
bool s_loaded = false;

std::string entry_name(int b, int s) { return std::string("keyboard.") + kGbActionName[b] + "." + std::to_string(s); }

void load_entries(const char* path) {
  FILE* f = bindfile_open(path, nullptr);
  if (!f) return;
  char line[kIniLineMax];
  IniSeen seen;  // the first copy wins: it is the one the writer replaces
  ini_seen_reset(&seen);
  while (bindfile_next_line(f, line, kIniLineMax - 1)) {
    char* s = line;
    while (*s == ' ' || *s == '\t') s++;
    char* eq = strchr(s, '=');
    if (s[0] == '#' || s[0] == ';' || !eq) continue;
    *eq = 0;
    const std::string name = bindfile_trim(s);
    const char* value = bindfile_trim(eq + 1);
    if (!ini_seen_first(&seen, "", name.c_str())) continue;
    for (int b = 0; b < 8; b++)
      for (int slot = 0; slot < 2; slot++) {
        if (name != entry_name(b, slot)) continue;
        if (strncmp(value, "key:", 4) == 0) {
          const int code = atoi(value + 4);
          if (code >= 0 && code < 512) s_keys[b][slot] = code;
        } else if (strcmp(value, "none") == 0) {
          s_keys[b][slot] = 0;
        }
      }
  }
  fclose(f);
}

// One slot keeps each key: the first that holds it as an explicit choice
// (not its own default), else the first that holds it.
void resolve_duplicates() {
  for (int i = 0; i < 16; i++) {
    const int key = s_keys[i / 2][i % 2];
    if (!key) continue;
    int keeper = -1, first = -1;
    for (int j = 0; j < 16; j++) {
      if (s_keys[j / 2][j % 2] != key) continue;
      if (first < 0) first = j;
      if (keeper < 0 && kGbDefaults[j / 2][j % 2] != key) keeper = j;
    }
    if (keeper < 0) keeper = first;
    for (int j = 0; j < 16; j++)
      if (j != keeper && s_keys[j / 2][j % 2] == key) s_keys[j / 2][j % 2] = 0;
  }
}

void load(const char* path) {
  memcpy(s_keys, kGbDefaults, sizeof s_keys);
  if (path) load_entries(path);
  resolve_duplicates();
  s_loaded = true;
}

void rewrite(const char* path) {
  if (!path || !path[0]) return;
  std::string before;
  bool missing = false;
  if (!bindfile_edit_read(path, &before, &missing)) return;
  std::string text = before;
  for (int b = 0; b < 8; b++)
    for (int slot = 0; slot < 2; slot++) {
      const std::string value = s_keys[b][slot] ? "key:" + std::to_string(s_keys[b][slot]) : "none";
      if (!bindfile_edit_set(&text, nullptr, entry_name(b, slot).c_str(), value)) return;
    }
  bindfile_edit_write(path, before, text);
}

bool ok(const char* path, int button, int slot) {
  if (!s_loaded) load(path);
  return button >= 0 && button < 8 && slot >= 0 && slot < 2;
}

}  // namespace

void hui_gb_binds_init(const char* path) { load(path); }

int hui_gb_binds_get(const char* path, int button) { return hui_gb_binds_get_slot(path, button, 0); }

int hui_gb_binds_get_slot(const char* path, int button, int slot) {
  return ok(path, button, slot) ? s_keys[button][slot] : 0;
}

void hui_gb_binds_set_slot(const char* path, int button, int slot, int code) {
  if (!ok(path, button, slot) || code < 0 || code >= 512) return;
  if (code)
    for (auto& b : s_keys)
      for (int& k : b)
        if (k == code) k = 0;
  s_keys[button][slot] = code;
  rewrite(path);
}

void hui_gb_binds_set(const char* path, int button, int code) { hui_gb_binds_set_slot(path, button, 0, code); }

void hui_gb_binds_reset(const char* path) {
  if (!s_loaded) load(path);
  memcpy(s_keys, kGbDefaults, sizeof s_keys);
  rewrite(path);
}
