// The Genesis store: read once from the settings file, and each change
// sets the 24 keys of the player's section in place by the shared key
// writer (a line whose value changed, a missing one after the section's
// last non-empty line, or the section appended), every other byte of the
// file kept as it was. A file
// that exists but cannot be read is not written.
#include "launcher/binds/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binds/bind_files.h"
#include "base/ini_lines.h"

namespace {

// The position in this list is the input number used by the default tables and both binding
// arrays; the spelling is matched case-sensitively after "key." and "pad.".
const char* const kGenKeyName[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
constexpr int kGenDefaultKeyP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int kGenDefaultKeyP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int kGenDefaultPad[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};  // gamepad buttons

// Kind 0 is unbound, 1 a button and 2 an axis; direction is -1 or 1 for an axis and 0 otherwise.
struct Pad {
  int kind, index, direction;
};

int s_keys[4][12];
Pad s_pad[4][12];
bool s_loaded = false;

const char* store(const char* path) { return path && path[0] ? path : "settings.ini"; }

// Players 3 and 4 (p 2 and 3) start with no keys, yet all four players get the same pad defaults.
void player_defaults(int p) {
  for (int i = 0; i < 12; i++) {
    s_keys[p][i] = p == 0 ? kGenDefaultKeyP1[i] : p == 1 ? kGenDefaultKeyP2[i] : 0;
    s_pad[p][i] = Pad{1, kGenDefaultPad[i], 0};
  }
}

int input_index(const char* name) {
  for (int i = 0; i < 12; i++)
    if (strcmp(name, kGenKeyName[i]) == 0) return i;
  return -1;
}

// An unknown input name changes nothing. A known pad entry is cleared first, so any value other
// than "button:" or "axis:" leaves it unbound instead of at its default.
void parse_value(int p, const char* name, const char* value) {
  if (strncmp(name, "key.", 4) == 0) {
    const int i = input_index(name + 4);
    if (i >= 0) s_keys[p][i] = atoi(value);
  } else if (strncmp(name, "pad.", 4) == 0) {
    const int i = input_index(name + 4);
    if (i < 0) return;
    s_pad[p][i] = Pad{0, 0, 0};
    if (strncmp(value, "button:", 7) == 0) {
      s_pad[p][i] = Pad{1, atoi(value + 7), 0};
    } else if (strncmp(value, "axis:", 5) == 0) {
      // The "axis:" prefix guarantees a colon, so the search cannot return null. "axis:3:-" gives
      // index 3 and direction -1; "axis:3" finds the prefix's own colon, sees '3' and gives 1.
      const char* last = strrchr(value, ':');
      s_pad[p][i] = Pad{2, atoi(value + 5), last[1] == '-' ? -1 : 1};
    }
  }
}

void load(const char* path) {
  // Set before the file is opened, so a missing or unreadable file still counts as loaded and the
  // defaults stand.
  s_loaded = true;
  for (int p = 0; p < 4; p++) player_defaults(p);
  FILE* f = bindfile_open(store(path), nullptr);
  if (!f) return;
  char line[kIniLineMax];
  int player = -1;
  while (char* s = bindfile_next_entry(f, line, kIniLineMax - 1)) {
    if (const char* name = bindfile_section(s)) {
      // Every header ends the previous player's section, so entries under an unrelated section are
      // ignored.
      player = -1;
      for (int p = 0; p < 4; p++)
        if (strcmp(name, ("input.p" + std::to_string(p + 1)).c_str()) == 0) player = p;
      continue;
    }
    char *key, *value;
    if (bindfile_assignment(s, &key, &value) && player >= 0) parse_value(player, key, value);
  }
  fclose(f);
}

// Writes the forms parse_value reads back: kind 2, index 3, direction -1 becomes "axis:3:-".
std::string pad_text(const Pad& pad) {
  char v[32];
  if (pad.kind == 1) snprintf(v, sizeof v, "button:%d", pad.index);
  else if (pad.kind == 2) snprintf(v, sizeof v, "axis:%d:%c", pad.index, pad.direction < 0 ? '-' : '+');
  else snprintf(v, sizeof v, "none");
  return v;
}

// All 24 edits go into a copy in memory, and one that fails returns before anything is written. A
// missing file reads as empty text, so the section is then created in a new file.
void rewrite_section(const char* path, int p) {
  path = store(path);
  std::string before;
  bool missing = false;
  if (!bindfile_edit_read(path, &before, &missing)) return;
  std::string text = before;
  const std::string section = "input.p" + std::to_string(p + 1);
  for (int i = 0; i < 12; i++)
    if (!bindfile_edit_set(&text, section.c_str(), (std::string("key.") + kGenKeyName[i]).c_str(), std::to_string(s_keys[p][i])))
      return;
  for (int i = 0; i < 12; i++)
    if (!bindfile_edit_set(&text, section.c_str(), (std::string("pad.") + kGenKeyName[i]).c_str(), pad_text(s_pad[p][i])))
      return;
  bindfile_edit_write(path, before, text);
}

// Loads before checking the range, so a setter changes one entry of the stored bindings, not of
// zeroed arrays.
bool ok(const char* path, int player, int input) {
  if (!s_loaded) load(path);
  return player >= 0 && player < 4 && input >= 0 && input < 12;
}

}  // namespace

void hui_genesis_binds_init(const char* path) { load(path); }

int hui_genesis_binds_get_key(const char* path, int player, int input) {
  return ok(path, player, input) ? s_keys[player][input] : 0;
}

int hui_genesis_binds_get_pad(const char* path, int player, int input, int* kind, int* index, int* direction) {
  const Pad pad = ok(path, player, input) ? s_pad[player][input] : Pad{0, 0, 0};
  if (kind) *kind = pad.kind;
  if (index) *index = pad.index;
  if (direction) *direction = pad.direction;
  return pad.direction;
}

// The same code may serve several inputs; no other slot is cleared.
void hui_genesis_binds_set_key(const char* path, int player, int input, int code) {
  if (!ok(path, player, input)) return;
  s_keys[player][input] = code;
  rewrite_section(path, player);
}

void hui_genesis_binds_set_pad(const char* path, int player, int input, int kind, int index, int direction) {
  if (!ok(path, player, input)) return;
  // Direction is normalised as parse_value does it: 0 on an axis becomes 1, and a non-axis kind
  // stores 0.
  s_pad[player][input] = Pad{kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  rewrite_section(path, player);
}

void hui_genesis_binds_reset(const char* path, int player) {
  // Input 0 only satisfies the range check; the reset covers the player's keys and pad entries
  // alike.
  if (!ok(path, player, 0)) return;
  player_defaults(player);
  rewrite_section(path, player);
}
