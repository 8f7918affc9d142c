// The launcher's keybinds.ini: four players of sixteen buttons. A missing
// file is written whole with the defaults; after that a change edits only
// the lines of the buttons whose binding differs from what the file gives
// (the user's comments, other keys and sections, line ends stay), through a
// ".tmp" sibling. A file that exists but cannot be read is left alone and
// the defaults stay in memory.
#include "launcher/binds/keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/ini_lines.h"
#include "launcher/binds/bind_files.h"
#include "launcher/halcyn_launcher.h"

namespace {

const char* const kButtonNames[kHuiKeybindButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                     "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// X, Z, S, A, D, C, Return, Right Shift, arrows, Q, E.
constexpr int32_t kDefaultRow[kHuiKeybindButtons] = {27, 29, 22, 4, 7, 6, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// Player 2's own layout, as the game's bindings give it: M, N, U, Y, 7, 9,
// B, V, I, K, J, L.
constexpr int32_t kDefaultRowP2[kHuiKeybindButtons] = {16, 17, 24, 28, 36, 38, 5, 25, 12, 14, 13, 15, 0, 0, 0, 0};
const int32_t* default_row(int index) { return index == 1 ? kDefaultRowP2 : kDefaultRow; }

// Mask bit of each button in joypad register order (-1: not in the mask).
constexpr int kMaskBit[kHuiKeybindButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

constexpr char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Player 2 defaults to a layout of its own; players 3 and 4 share\n"
    "# player 1's keys. Only a player whose Input source is Keyboard reads\n"
    "# them -- rebind players 3 and 4 before putting them on the keyboard.\n"
    "\n";

int32_t s_binds[kHuiKeybindPlayers][kHuiKeybindButtons];
char s_ini_path[512];

void set_defaults() {
  for (int i = 0; i < static_cast<int>(sizeof s_binds / sizeof s_binds[0]); i++)
    memcpy(s_binds[i], default_row(i), sizeof s_binds[i]);
}

void set_path(const char* path) {
  snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
  if (!path) return;
  const char* sep = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  if (back && (!sep || back > sep)) sep = back;
  if (!sep) return;
  const size_t dir = (size_t)(sep - path) + 1;
  if (dir > 498) return;
  snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", (int)dir, path);
}

int button_index(const char* key) {
  for (int b = 0; b < kHuiKeybindButtons; b++)
    if (strcmp(key, kButtonNames[b]) == 0) return b;
  return -1;
}

void read_file(FILE* f, int32_t (*binds)[kHuiKeybindButtons]) {
  char line[kIniLineMax];
  int player = -1;
  IniSeen seen;  // the first copy of a key in a section wins, as in every settings reader
  ini_seen_reset(&seen);
  while (char* s = bindfile_next_entry(f, line, kIniLineMax - 1)) {
    if (const char* name = bindfile_section(s)) {
      player = -1;
      for (int p = 0; p < kHuiKeybindPlayers; p++)
        if (strcmp(name, ("player" + std::to_string(p + 1)).c_str()) == 0) player = p;
      continue;
    }
    char *key, *value;
    if (!bindfile_assignment(s, &key, &value)) continue;
    bindfile_lower(key);
    const int b = button_index(key);
    if (b < 0 || player < 0 || !ini_seen_first(&seen, std::to_string(player).c_str(), key)) continue;
    binds[player][b] = bindfile_key_from_name(value, 0);
  }
}

// What the reader makes of the text: the defaults, then the file's keys.
void read_text(const std::string& text, int32_t (*binds)[kHuiKeybindButtons]) {
  for (int p = 0; p < kHuiKeybindPlayers; p++) memcpy(binds[p], default_row(p), sizeof binds[p]);
  if (text.empty()) return;
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!f) return;
  read_file(f, binds);
  fclose(f);
}

std::string whole_text() {
  std::string text = kHeader;
  char line[96];
  for (int p = 0; p < kHuiKeybindPlayers; p++) {
    text += "[player" + std::to_string(p + 1) + "]\n";
    for (int b = 0; b < kHuiKeybindButtons; b++) {
      snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[b], bindfile_key_name(s_binds[p][b], false).c_str());
      text += line;
    }
    text += "\n";
  }
  return text;
}

bool write_file() {
  const char* path = s_ini_path[0] ? s_ini_path : "keybinds.ini";
  std::string before;
  bool missing = false;
  if (!bindfile_edit_read(path, &before, &missing)) return false;
  std::string text = missing ? whole_text() : before;
  if (!missing) {
    int32_t held[kHuiKeybindPlayers][kHuiKeybindButtons];
    read_text(before, held);
    for (int p = 0; p < kHuiKeybindPlayers; p++)
      for (int b = 0; b < kHuiKeybindButtons; b++) {
        if (held[p][b] == s_binds[p][b]) continue;
        const std::string name = bindfile_key_name(s_binds[p][b], false);
        if (bindfile_edit_set(&text, ("player" + std::to_string(p + 1)).c_str(), kButtonNames[b], name)) continue;
        launcher_ini_note_write_failure(path, ("not saved: the key name \"" + name + "\" cannot be stored in " + path).c_str());
        return false;
      }
    // The edit lands where the editor finds the key; a file whose lines the
    // reader takes otherwise (a header in other capitals) would lose the
    // change on the next start, so the file is left as it was and said so.
    read_text(text, held);
    if (memcmp(held, s_binds, sizeof held) != 0) {
      launcher_ini_note_write_failure(path, (std::string("not saved: the bindings would not read back from ") + path).c_str());
      return false;
    }
  }
  if (text == before) return true;
  if (!bindfile_edit_write(path, before, text)) return false;
  printf("[Keybinds] Wrote %s\n", path);
  fflush(stdout);
  return true;
}

bool player_ok(int player) { return player >= 1 && player <= kHuiKeybindPlayers; }
bool button_ok(int button) { return button >= 0 && button < kHuiKeybindButtons; }

}  // namespace

void halcynui_keybinds_init(const char* path) {
  set_defaults();
  set_path(path);
  bool missing = false;
  FILE* f = bindfile_open(s_ini_path, &missing);
  if (!f) {
    if (missing) write_file();
    return;
  }
  read_file(f, s_binds);
  fclose(f);
  printf("[Keybinds] Loaded %s\n", s_ini_path);
  fflush(stdout);
}

int32_t (*halcynui_keybinds_get())[kHuiKeybindButtons] { return s_binds; }

int halcynui_keybinds_button_count() { return kHuiKeybindButtons; }

const char* halcynui_keybinds_button_name(int index) { return button_ok(index) ? kButtonNames[index] : "?"; }

int halcynui_keybinds_get_button(int player, int button) {
  return player_ok(player) && button_ok(button) ? s_binds[player - 1][button] : 0;
}

void halcynui_keybinds_set_button(int player, int button, int scancode) {
  if (player_ok(player) && button_ok(button)) s_binds[player - 1][button] = scancode;
}

void halcynui_keybinds_reset_player(int player) {
  if (player_ok(player)) memcpy(s_binds[player - 1], default_row(player - 1), sizeof kDefaultRow);
}

int halcynui_keybinds_save() { return write_file() ? 1 : 0; }

int halcynui_keybinds_read_player(const uint8_t* state, int player) {
  if (!state || !player_ok(player)) return 0;
  int mask = 0;
  for (int b = 0; b < kHuiKeybindButtons; b++) {
    const int code = s_binds[player - 1][b];
    // Mouse codes (513..517) lie past the keyboard state array.
    if (kMaskBit[b] < 0 || code <= 0 || code >= 512) continue;
    if (state[code]) mask |= 1 << kMaskBit[b];
  }
  return mask;
}

const char* halcynui_keybinds_path() { return s_ini_path[0] ? s_ini_path : "keybinds.ini"; }
