// The binding back end's routing and its SNES side: the layouts of
// players 1-4 in the game INI's GamepadMap, the per-pad "Controller.%s"
// profiles, the KeyMap hotkeys and the keyboard store keybinds.ini, plus the
// label refresh of every profile. The readers read the game INI again
// whenever it changes, so edits made outside the launcher show at once. The other
// consoles' pad profiles, camera and light gun live in
// launcher_binds_other.cpp.
#include "launcher/binds/launcher_binds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ini_keys.h"
#include "base/ini_lines.h"
#include "platform/ini_held.h"
#include "launcher/binds/bind_files.h"
#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/halcyn_launcher.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

// Bindings live in two places, the game INI and the in-memory keyboard store, and the model holds
// only display labels and not-saved flags derived from them. launcher_binds_load has to run first:
// it sets the two paths below and loads the store that the label refresh reads. A setter writes
// its change through to the file, then updates the label, and a failed write raises a flag that
// later refreshes lay over the label. Routed calls test for SNES first, then offer the call to the
// lb_other_ functions, and the refresh, key and reset calls end at the plain keyboard store.
// Public launcher_binds_ functions count players from 1, while the snes_gamepad_ helpers and the
// model arrays count from 0.
const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

namespace {

// SNES rows (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select): their
// position in the layout text and their index in the keyboard store.
// A binding label whose change could not be written.
const char kBindNotSaved[] = "Not saved";
// Indexed by screen row, giving the position in the layout text. Row 4 (A) is position 6, while
// rows 10 and 11 (Start, Select) swap to positions 5 and 4 because the text lists Select first.
constexpr int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by screen row, giving the button index in keybinds.ini order, where "a" is 0 and "up" is
// 8. Row 0 (Up) therefore reads store button 8 and row 10 (Start) button 6.
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Ten rows instead of twelve: store buttons 2 and 3 ("x" and "y") are left out, so row 6 is
// already "l" (4).
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// The layout in position order: Up, Down, Left, Right, Select, Start, A, B,
// X, Y, L, R; the face buttons by position (SNES A on the pad's east).
const char* const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Indexed by the zero-based player; the first player's key carries no suffix.
const char* const kLayoutKeys[4] = {"Controls", "ControlsP2", "ControlsP3", "ControlsP4"};

// `token` is the spelling written to the INI, `label` the text shown. They differ for the
// shoulders ("Lb" shows as "L1") and the D-pad.
struct PadToken {
  const char* token;
  const char* label;
};
// By SDL gamepad button 0..14, then the triggers (axes 4 and 5).
constexpr PadToken kPadTokens[17] = {
    {"A", "A"},         {"B", "B"},          {"X", "X"},          {"Y", "Y"},          {"Back", "Back"},
    {"Guide", "Guide"}, {"Start", "Start"},  {"L3", "L3"},        {"R3", "R3"},        {"Lb", "L1"},
    {"Rb", "R1"},       {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
    {"DpadRight", "D-Pad Right"}, {"L2", "L2"}, {"R2", "R2"}};

// This table, kHotkeyDef and the model's hotkey_labels and hotkey_unsaved share one index, so an
// entry has to be added or moved in all of them together.
const char* const kHotkeyKey[18] = {"Fullscreen",     "Reset",         "Pause",        "PauseDimmed",  "Turbo",
                                    "WindowBigger",   "WindowSmaller", "VolumeUp",     "VolumeDown",   "DisplayPerf",
                                    "ToggleRenderer", "SolarBrighter", "SolarDimmer",  "SolarLive",    "Rewind",
                                    "SaveStateMenu",  "OpenLauncher",  "TurboToggle"};
// An empty default gives a blank label, unlike a key that the file sets to nothing, which shows
// "(unbound)".
const char* const kHotkeyDef[18] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",       "Keypad +", "Keypad -",
                                    "F",          "",       "",        "",   "",    "R",  "F7",     "Ctrl+L",   "F9"};

// One less than the 768-byte buffers that read a profile's Controls value back, leaving room for
// the terminator.
constexpr size_t kLayoutValueMax = 767;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Compares whole strings, not prefixes. The unsigned char casts are needed because tolower is
// undefined for negative values, which bytes above 127 can be where char is signed.
bool eq_ci_len(const std::string& a, const char* b) {
  const size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

// A string of blanks only comes back empty: the first loop runs b up to e and the second then has
// nothing to do.
std::string trim_blanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) b++;
  while (e > b && blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// Calls `fn(key, value)` for the first copy of each key in sections named
// `section`, by the shared line reader, parser and value rule that the game
// reads config.ini with; `fn` returns false to stop.
template <class Fn>
void ini_scan(const char* section, Fn fn) {
  // Both sources of keys below go through this one lambda, so matching and early stopping are the
  // same for each. Its return leaves the lambda, not ini_scan.
  const auto scan = [&](const IniKeys& keys) {
    for (const IniKey& k : keys.keys)
      if (eq_ci_len(k.section, section) && !fn(k.key, k.value)) return;
  };
  // The program's held keys; else (or for a file that cannot be read, which
  // the bind files' reader names once) the bind files' own read of it,
  // which the window asks for every frame.
  if (ini_held_holds(lb_config_path()) && ini_held_use(lb_config_path(), scan)) return;
  std::string text;
  if (!bindfile_read_all(lb_config_path(), &text, false)) return;
  IniKeys keys;
  ini_keys_parse(&keys, text.data(), text.size());
  scan(keys);
}

// Cuts a trailing comment: "Ctrl+R # restart" gives "Ctrl+R", and a value that starts with '#'
// gives an empty string.
std::string value_to_hash(const std::string& rest) {
  const size_t hash = rest.find('#');
  return trim_blanks(hash == std::string::npos ? rest : rest.substr(0, hash));
}

// An empty token still gets its separator, so the positions after an unbound button do not shift.
// Twelve tokens of at most 47 characters and eleven two-character separators make 586, which stays
// under the limit.
std::string join_layout(char tokens[12][48]) {
  std::string v;
  for (int i = 0; i < 12; i++) {
    if (i) v += ", ";
    v += tokens[i];
  }
  if (v.size() > kLayoutValueMax) v.resize(kLayoutValueMax);
  return v;
}

// "Controller." takes 11 of the 95 usable characters, so a guid is cut after 84. Readers and
// writers both build the name here and so agree on the section even then.
std::string profile_section(const char* guid) {
  char s[96];
  snprintf(s, sizeof s, "Controller.%s", guid);
  return s;
}

// Takes the player counted from 1 and is false for a null model, since lb_is checks that. It
// guards the `player - 1` indexing in the functions that call it.
bool snes_player(const LauncherModel* m, int player) { return lb_is(m, "snes") && player >= 1 && player <= 4; }

// Returns a pointer into the model, so the text changes when the slot's pad does. The caller must
// have checked the player range; an empty string means no pad is known.
const char* player_guid(const LauncherModel* m, int player) { return m->settings.pad_guid[player - 1]; }

// ---- SNES labels, layout and hotkeys ---------------------------------------------------

// A label whose binding's last change failed to write keeps saying so.
void mark_unsaved(char* label, uint8_t unsaved) {
  // The labels in the model are 32 bytes each, the size used throughout this file.
  if (unsaved) snprintf(label, 32, "%s", kBindNotSaved);
}

// `p` counts from 0 here, but the keyboard store counts from 1, hence the p + 1. The layout is
// read once for all twelve rows, and the unsaved marks come last because they overwrite the label
// just made.
void refresh_snes_player(LauncherModel* m, int p) {
  char layout[12][48];
  snes_gamepad_read_config_order(p, layout);
  for (int row = 0; row < 12; row++) {
    bindfile_key_label(halcynui_keybinds_get_button(p + 1, kKbIndexSnes[row]), m->key_labels[p][row], 32);
    launcher_binds_token_label(layout[kSnesUiToGamepadConfig[row]], m->pad_labels[p][row], 32);
    mark_unsaved(m->key_labels[p][row], m->key_unsaved[p][row]);
    mark_unsaved(m->pad_labels[p][row], m->pad_unsaved[p][row]);
  }
}

// Touches the key labels only. `index` maps a screen row to a store button and must hold at least
// `rows` entries.
void refresh_keyboard_store_player(LauncherModel* m, int p, const int* index, int rows) {
  for (int row = 0; row < rows; row++) {
    bindfile_key_label(halcynui_keybinds_get_button(p + 1, index[row]), m->key_labels[p][row], 32);
    mark_unsaved(m->key_labels[p][row], m->key_unsaved[p][row]);
  }
}

bool write_layout(int p, char layout[12][48]) {
  return launcher_ini_kv_write(lb_config_path(), "GamepadMap", kLayoutKeys[p], join_layout(layout).c_str()) != 0;
}

// Turns a captured input into a token and replaces that one position in the layout. Button 9 on
// row 8 (L), for example, puts "Lb" at position 10. An input with no token returns before anything
// is written, so the old binding and label stay.
void snes_gamepad_set_button(LauncherModel* m, int p, int row, int kind, int number, int direction) {
  const char* token;
  // An empty token is how an unbound button is stored. The layout reader keeps the empty piece
  // instead of putting the default back.
  if (kind == 0) token = "";
  else if (kind == 1 && number >= 0 && number <= 14) token = kPadTokens[number].token;
  else if (kind == 2 && direction >= 0 && (number == 4 || number == 5)) token = kPadTokens[number + 11].token;
  else return;
  char layout[12][48];
  // The twelve buttons share one INI value, so the other eleven have to be read from the file
  // before the line is written again.
  snes_gamepad_read_config_order(p, layout);
  snprintf(layout[kSnesUiToGamepadConfig[row]], 48, "%s", token);
  m->pad_unsaved[p][row] = !write_layout(p, layout);
  launcher_binds_token_label(token, m->pad_labels[p][row], 32);
  mark_unsaved(m->pad_labels[p][row], m->pad_unsaved[p][row]);
}

// Writes the defaults out in full rather than removing the key; the labels are left for the caller
// to refresh.
bool snes_gamepad_reset_player(int p) {
  char layout[12][48];
  for (int i = 0; i < 12; i++) snprintf(layout[i], 48, "%s", kSnesGamepadDefaultControls[i]);
  return write_layout(p, layout);
}

// A reset is a change of every row: written, the marks go; not written,
// every row says so.
void mark_player(uint8_t (&rows)[24], bool saved) { memset(rows, saved ? 0 : 1, sizeof rows); }

// The defaults go in first, so a hotkey missing from the file keeps its default label. The
// callback returns true throughout because one pass has to collect all the hotkeys.
void load_hotkey_labels(LauncherModel* m) {
  for (int h = 0; h < 18; h++) snprintf(m->hotkey_labels[h], 32, "%s", kHotkeyDef[h]);
  ini_scan("KeyMap", [&](const std::string& key, const std::string& rest) {
    for (int h = 0; h < 18; h++) {
      if (!eq_ci_len(key, kHotkeyKey[h])) continue;
      const std::string v = value_to_hash(rest);
      // An empty value, "None" and "(unbound)" in any case all count as no key and show the same
      // label.
      const bool unbound = v.empty() || eq_ci_len(v, "None") || eq_ci_len(v, "(unbound)");
      snprintf(m->hotkey_labels[h], 32, "%s", unbound ? "(unbound)" : v.c_str());
    }
    return true;
  });
  for (int h = 0; h < 18; h++) mark_unsaved(m->hotkey_labels[h], m->hotkey_unsaved[h]);
}

}  // namespace

// ---- Shared helpers --------------------------------------------------------------------

const char* lb_config_path() {
  // Null and empty both fall back to config.ini in the current folder.
  return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
}

// Each caller passes its own default file name, used when no path was given to
// launcher_binds_load.
const char* lb_store_path(const char* default_name) {
  return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : default_name;
}

// A null model or a model without a profile matches no console, so callers may use this as their
// null check. The id is compared with case.
bool lb_is(const LauncherModel* m, const char* id) { return m && m->profile && strcmp(m->profile->id, id) == 0; }

// Matches tokens in any case, so "dpadup" shows as "D-Pad Up". A token not in the table is shown
// as it stands, which keeps a hand-edited value visible.
void launcher_binds_token_label(const char* token, char* out, size_t size) {
  if (!out || !size) return;
  if (!token || !token[0]) {
    snprintf(out, size, "(unbound)");
    return;
  }
  const std::string t = token;
  const char* label = token;
  // The single letters are shown as written, in the case written.
  for (const PadToken& p : kPadTokens)
    if (t.size() > 1 && eq_ci_len(t, p.token)) label = p.label;
  // "L1" and "R1" are labels rather than tokens in the table, so the loop above misses them; these
  // two lines only even out the case of a hand-written "l1" or "r1".
  if (eq_ci_len(t, "L1")) label = "L1";
  if (eq_ci_len(t, "R1")) label = "R1";
  snprintf(out, size < 32 ? size : 32, "%s", label);
}

// A guid of eight or more characters is shortened to an ellipsis (three UTF-8 bytes) and its last
// eight characters; a shorter one is shown whole. Null and empty give plain "Controller".
void launcher_binds_fallback_name(const char* guid, char* out, size_t size) {
  if (!out || !size) return;
  const size_t n = guid ? strlen(guid) : 0;
  if (n == 0) snprintf(out, size, "Controller");
  else if (n < 8) snprintf(out, size, "Controller %s", guid);
  else snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// `player` counts from 0. The defaults fill all twelve positions first, so a player out of range
// or without a layout line gets them, and a short line keeps them for its tail: "A, B" sets
// positions 0 and 1 only.
void snes_gamepad_read_config_order(int player, char out[12][48]) {
  for (int i = 0; i < 12; i++) snprintf(out[i], 48, "%s", kSnesGamepadDefaultControls[i]);
  if (player < 0 || player > 3) return;
  ini_scan("GamepadMap", [&](const std::string& key, const std::string& rest) {
    if (!eq_ci_len(key, kLayoutKeys[player])) return true;
    const size_t hash = rest.find('#');
    const std::string value = hash == std::string::npos ? rest : rest.substr(0, hash);
    size_t at = 0;
    for (int pos = 0; pos < 12; pos++) {
      // With a trailing comma `at` equals the length of the value, which substr accepts, giving an
      // empty last piece. Pieces past the twelfth are ignored.
      const size_t comma = value.find(',', at);
      const std::string piece = trim_blanks(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      snprintf(out[pos], 48, "%s", piece.c_str());
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // Stops at the player's own line; the true above passes over the other players' keys.
    return false;
  });
}

// An empty value counts as not found, which is what makes a deleted profile vanish. Unlike the
// layout reader this does not cut at '#', so a pad name may contain one. `out` is an empty string
// whenever the result is false, provided it has room.
bool snes_profile_get(const char* guid, const char* key, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!guid || !guid[0] || !out || !size) return false;
  bool found = false;
  ini_scan(profile_section(guid).substr(0, 95).c_str(), [&](const std::string& k, const std::string& rest) {
    if (!eq_ci_len(k, key)) return true;
    const std::string v = trim_blanks(rest);
    snprintf(out, size, "%s", v.c_str());
    found = !v.empty();
    return false;
  });
  return found;
}

// ---- Load, refresh and the routed setters --------------------------------------------------

void launcher_binds_refresh_player(LauncherModel* m, int player) {
  // Eight is the widest range any console gets; the branches below narrow it to four players for
  // SNES and two for the keyboard store.
  if (!m || player < 1 || player > 8) return;
  const int p = player - 1;
  if (lb_is(m, "snes")) {
    // The next branch is empty on purpose: a true result means the other consoles' code has
    // already refreshed this player, and the keyboard store must not overwrite those labels.
    if (player <= 4) refresh_snes_player(m, p);
  } else if (lb_other_refresh_player(m, player)) {
  } else if (lb_is(m, "gba")) {
    if (player <= 2) refresh_keyboard_store_player(m, p, kGbaKbIndex, 10);
  } else if (player <= 2) {
    refresh_keyboard_store_player(m, p, kKbIndexSnes, 12);
  }
}

void launcher_binds_refresh(LauncherModel* m) {
  for (int p = 1; p <= 8; p++) launcher_binds_refresh_player(m, p);
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
  if (!m) return;
  // Only the pointers are kept, so both strings have to outlive later calls. They are set before
  // anything else because the loaders and readers below find their files through them.
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = keybinds_path;
  // The shared keyboard store is loaded only if no other console claimed the load. The null path
  // puts keybinds.ini in the current folder.
  if (!lb_other_load(m)) halcynui_keybinds_init(nullptr);
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  // Hotkey labels are filled only here and in launcher_binds_set_hotkey; launcher_binds_refresh
  // does not touch them.
  load_hotkey_labels(m);
}

// Binds one key and writes the file; when the write fails the old key
// stays bound (the file still holds it, and the game reads the file) and
// the label says the change was not saved, the header line why.
static void set_key_saved(LauncherModel* m, int player, int row, int button, int code) {
  // Taken before the change, as the store keeps no earlier value to go back to.
  const int old = halcynui_keybinds_get_button(player, button);
  halcynui_keybinds_set_button(player, button, code);
  uint8_t& unsaved = m->key_unsaved[player - 1][row];
  unsaved = !halcynui_keybinds_save();
  if (!unsaved) {
    bindfile_key_label(code, m->key_labels[player - 1][row], 32);
    return;
  }
  // Without this the rejected key would stay in memory, and the next successful save would write
  // it too, since a save stores each button that differs from the file.
  halcynui_keybinds_set_button(player, button, old);
  snprintf(m->key_labels[player - 1][row], 32, "%s", kBindNotSaved);
}

// Takes the screen row, not the store button. The row is checked before it indexes a map, against
// 10 for GBA and 12 otherwise.
void launcher_binds_set_button(LauncherModel* m, int player, int row, int code) {
  if (!m) return;
  if (lb_is(m, "snes")) {
    if (player < 1 || player > 4 || row < 0 || row > 11) return;
    set_key_saved(m, player, row, kKbIndexSnes[row], code);
    return;
  }
  if (lb_other_set_button(m, player, row, code)) return;
  const bool gba = lb_is(m, "gba");
  if (player < 1 || player > 2 || row < 0 || row >= (gba ? 10 : 12)) return;
  set_key_saved(m, player, row, (gba ? kGbaKbIndex : kKbIndexSnes)[row], code);
}

// For SNES players a row out of range ends here and is not passed on to the other consoles' code.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int number, int direction) {
  if (!m) return;
  if (snes_player(m, player)) {
    if (row >= 0 && row <= 11) snes_gamepad_set_button(m, player - 1, row, kind, number, direction);
    return;
  }
  lb_other_set_pad_button(m, player, row, kind, number, direction);
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
  if (!m) return;
  if (lb_is(m, "snes")) {
    if (player < 1 || player > 4) return;
    halcynui_keybinds_reset_player(player);
    // Keys and pad layout are stored in different files, so each save sets its own marks and one
    // can fail without the other. The marks must be set before the refresh below, which draws
    // them.
    mark_player(m->key_unsaved[player - 1], halcynui_keybinds_save());
    mark_player(m->pad_unsaved[player - 1], snes_gamepad_reset_player(player - 1));
    launcher_binds_refresh_player(m, player);
    return;
  }
  if (lb_other_reset_player(m, player)) return;
  if (player < 1 || player > 2) return;
  halcynui_keybinds_reset_player(player);
  mark_player(m->key_unsaved[player - 1], halcynui_keybinds_save());
  launcher_binds_refresh_player(m, player);
}

// Builds text in the form the defaults use, with modifiers in the fixed order Ctrl, Alt, Shift and
// left and right treated alike: F with left Ctrl and right Shift gives "Ctrl+Shift+F". Key 0, or a
// key SDL has no name for, stores "None".
void launcher_binds_set_hotkey(LauncherModel* m, int index, int key, unsigned modifiers) {
  if (!m || index < 0 || index > 17) return;
  std::string text = "None";
  if (key != 0) {
    const char* name = SDL_GetKeyName((SDL_Keycode)key);
    if (name && name[0]) {
      text.clear();
      if (modifiers & (KMOD_LCTRL | KMOD_RCTRL)) text += "Ctrl+";
      if (modifiers & (KMOD_LALT | KMOD_RALT)) text += "Alt+";
      if (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) text += "Shift+";
      text += name;
      if (text.size() > 63) text.resize(63);
    }
  }
  m->hotkey_unsaved[index] = !launcher_ini_kv_write(lb_config_path(), "KeyMap", kHotkeyKey[index], text.c_str());
  // "None" is shown as "(unbound)", the same label load_hotkey_labels gives when it reads that
  // value back.
  snprintf(m->hotkey_labels[index], 32, "%s", text == "None" ? "(unbound)" : text.c_str());
  mark_unsaved(m->hotkey_labels[index], m->hotkey_unsaved[index]);
}

// ---- SNES pad profiles -----------------------------------------------------------------------

int launcher_binds_snes_profile_exists(LauncherModel* m, int player) {
  if (!m || !snes_player(m, player)) return 0;
  char v[768];
  const char* guid = player_guid(m, player);
  return snes_profile_get(guid, "Controls", v, sizeof v) || snes_profile_get(guid, "Name", v, sizeof v);
}

// Copies the player's layout as it stands in GamepadMap, not the labels in the model, into the
// section of that pad's guid. A player without a guid has no section to write to.
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
  if (!m || !snes_player(m, player) || !player_guid(m, player)[0]) return;
  const int p = player - 1;
  const std::string section = profile_section(player_guid(m, player));
  char layout[12][48];
  snes_gamepad_read_config_order(p, layout);
  launcher_ini_kv_write(lb_config_path(), section.c_str(), "Controls", join_layout(layout).c_str());
  // Keeps the stored value within 0..100, so 120 is saved as 100 and -5 as 0.
  const int dz = m->settings.deadzone[p] < 0 ? 0 : m->settings.deadzone[p] > 100 ? 100 : m->settings.deadzone[p];
  launcher_ini_kv_write(lb_config_path(), section.c_str(), "Deadzone", std::to_string(dz).c_str());
  // An empty display name is not written, so a name already in the profile survives.
  if (m->pad_display_name[p][0]) launcher_ini_kv_write(lb_config_path(), section.c_str(), "Name", m->pad_display_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
  if (!m || !snes_player(m, player) || !player_guid(m, player)[0] || !name || !name[0]) return;
  const std::string section = profile_section(player_guid(m, player));
  launcher_ini_kv_write(lb_config_path(), section.c_str(), "Name", name);
  launcher_ini_kv_write(lb_config_path(), section.c_str(), "NameCustom", "1");
  safe_copy(m->pad_display_name[player - 1], 64, name);
}

// Blanks the values instead of removing the section; snes_profile_get then reports them as
// missing. The player's own GamepadMap line, dead zone and displayed name stay as they are.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
  if (!m || !snes_player(m, player) || !player_guid(m, player)[0]) return;
  const std::string section = profile_section(player_guid(m, player));
  for (const char* key : {"Controls", "Name", "Deadzone"}) launcher_ini_kv_write(lb_config_path(), section.c_str(), key, "");
  launcher_ini_kv_write(lb_config_path(), section.c_str(), "NameCustom", "0");
}

// The reverse of launcher_binds_save_snes_gamepad. A profile without Controls leaves the player's
// layout alone, while one without Deadzone sets the dead zone to 10.
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
  if (!m || !snes_player(m, player) || !player_guid(m, player)[0]) return;
  const int p = player - 1;
  const char* guid = player_guid(m, player);
  char v[768];
  if (snes_profile_get(guid, "Controls", v, sizeof v))
    launcher_ini_kv_write(lb_config_path(), "GamepadMap", kLayoutKeys[p], v);
  int dz = 10;
  if (snes_profile_get(guid, "Deadzone", v, sizeof v)) {
    // Text that does not start with a number parses as 0. The clamp works on the long before
    // narrowing, so a huge value ends at 100 instead of wrapping.
    const long n = strtol(v, nullptr, 10);
    dz = n < 0 ? 0 : n > 100 ? 100 : (int)n;
  }
  m->settings.deadzone[p] = dz;
  if (snes_profile_get(guid, "Name", v, sizeof v)) safe_copy(m->pad_display_name[p], 64, v);
  // Comes after the GamepadMap write, because the pad labels are read back from the file.
  launcher_binds_refresh_player(m, player);
}

// Works in two passes: the first finds a pad for visible players set to a gamepad (source 2) that
// have no guid yet, the second fills in names. The order matters, as the second skips players
// without a guid.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
  if (!lb_is(m, "snes")) return;
  const int n = launcher_model_visible_player_count(m);
  // Pads are told apart by guid, so one already held by another gamepad player is passed over and
  // the next in the list is tried.
  auto held_by_other = [&](int i, const char* guid) {
    for (int j = 0; j < n; j++)
      if (j != i && m->settings.source[j] == 2 && strcmp(m->settings.pad_guid[j], guid) == 0) return true;
    return false;
  };
  if (pads && count >= 1) {
    for (int i = 0; i < n; i++) {
      if (m->settings.source[i] != 2 || m->settings.pad_guid[i][0]) continue;
      for (int k = 0; k < count; k++) {
        if (!pads[k].guid[0] || held_by_other(i, pads[k].guid)) continue;
        launcher_model_set_source(m, i, 2, (int)pads[k].instance_id, pads[k].name, pads[k].guid);
        // Has to follow the source change: the call returns at once while the player's guid is
        // empty. It counts players from 1, hence i + 1.
        launcher_binds_apply_snes_pad_profile(m, i + 1);
        break;
      }
    }
  }
  for (int i = 0; i < n; i++) {
    if (m->settings.source[i] != 2 || !m->settings.pad_guid[i][0]) continue;
    char name[64];
    // The name stored in the profile wins; the name the device reports is used only when there is
    // none.
    if (snes_profile_get(m->settings.pad_guid[i], "Name", name, sizeof name)) {
      safe_copy(m->pad_display_name[i], 64, name);
      continue;
    }
    // `pads` may be null here, since only the first pass is guarded; the player then keeps the
    // name already in the model.
    for (int k = 0; pads && k < count; k++)
      if (strcmp(pads[k].guid, m->settings.pad_guid[i]) == 0) {
        safe_copy(m->pad_display_name[i], 64, pads[k].name);
        m->pad_device_index[i] = (int)pads[k].instance_id;
        break;
      }
  }
}
