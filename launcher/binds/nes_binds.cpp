// The NES store: loaded once from the first path used; a missing file is
// created whole, an existing one gains the camera keys it lacks. A file
// that exists but cannot be read, or in which no section of this store is
// found, is left untouched.
#include "launcher/binds/nes_binds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/bind_files.h"
#include "launcher/halcyn_launcher.h"
#include "base/ini_lines.h"

namespace {

// Keeps player keys, light-gun switches and camera keys in file-wide state and writes each change
// through to the INI file. The getters go through ensure, which runs load once; load puts the
// defaults in place and lets parse lay the file's values over them. From then on the state serves
// whatever path is passed: a setter changes memory and writes to its own path without reading that
// file. hui_nes_binds_init reads a file again at any time. There is no locking, so calls from
// several threads need outside ordering.
const char* const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char* const kNesCameraKeyName[12] = {"look_up",  "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
                                           "zoom_in",  "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
// Both player tables follow the order of kNesKbKeyName, which is also the button index of the
// public calls: entry 4 is "a", so player 1's "a" defaults to 29. Reordering one of them alone
// would attach codes to the wrong names.
constexpr int kNesDefaultsP1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int kNesDefaultsP2[8] = {26, 22, 4, 7, 14, 15, 49, 229};
constexpr int kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// a, b, select, start, up, down, left, right
constexpr int kRunnerOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};

// Code 0 means no key. It is the default of the third and fourth player and also what the getter
// returns for an index out of range.
int s_keys[4][8];
int s_mouse = 1, s_crosshair = 1;
int s_camera[12];
// Records which camera keys the file mentioned, whatever their value was. A key the file leaves
// unbound is thus told apart from an absent one and does not get its default written back.
bool s_camera_named[12];
bool s_loaded = false;

const char* store(const char* path) { return path && path[0] ? path : "keybinds.ini"; }

void player_defaults(int p) {
  for (int b = 0; b < 8; b++) s_keys[p][b] = p == 0 ? kNesDefaultsP1[b] : p == 1 ? kNesDefaultsP2[b] : 0;
}

// Writes out the current state, so load must have set the defaults before calling this. Only the
// first two players get a section; the other two start without keys, and their sections appear
// once a setter or reset writes to them.
void create_file(const char* path) {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (int b : kRunnerOrder) t += std::string(kNesKbKeyName[b]) + " = " + bindfile_key_name(s_keys[p][b], false) + "\n";
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += std::string("mouse = ") + (s_mouse ? "true" : "false") + "\n";
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += std::string("crosshair = ") + (s_crosshair ? "true" : "false") + "\n\n";
  t += "[camera]\n# Optional Bralith/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int a = 0; a < 12; a++) t += std::string(kNesCameraKeyName[a]) + " = " + bindfile_key_name(s_camera[a], false) + "\n";
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
  // These sections are written for another reader of the file: parse knows no "gamepad" section
  // and skips their lines.
  for (int g = 1; g <= 2; g++)
    t += "[gamepad" + std::to_string(g) +
         "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  bindfile_write_atomic(path, t);
}

int index_of(const char* const* names, int n, const char* key) {
  for (int i = 0; i < n; i++)
    if (strcmp(key, names[i]) == 0) return i;
  return -1;
}

// Parses the file; true when at least one of this store's sections is in it.
bool parse(FILE* f) {
  char line[kIniLineMax];
  enum { kNone, kPlayer, kZapper, kCamera } sel = kNone;
  int player = 0;
  bool recognised = false;
  while (char* s = bindfile_next_entry(f, line, kIniLineMax - 1)) {
    if (const char* name = bindfile_section(s)) {
      // Cleared at every header, so lines under a section not known here are ignored. Without
      // this, "up = dpup" under [gamepad1] would be read as a key of the player section before it.
      sel = kNone;
      for (int p = 0; p < 4; p++)
        if (strcmp(name, ("player" + std::to_string(p + 1)).c_str()) == 0) sel = kPlayer, player = p;
      if (strcmp(name, "zapper") == 0) sel = kZapper;
      if (strcmp(name, "camera") == 0) sel = kCamera;
      recognised |= sel != kNone;
      continue;
    }
    char *key, *value;
    if (!bindfile_assignment(s, &key, &value) || sel == kNone) continue;
    bindfile_lower(key);
    if (sel == kPlayer) {
      const int b = index_of(kNesKbKeyName, 8, key);
      if (b >= 0) s_keys[player][b] = bindfile_key_from_name(value, 0);
    } else if (sel == kZapper) {
      char v[16];
      // The copy may cut a long value, which does no harm: the accepted words are far shorter than
      // the buffer, so a cut value matches none of them and counts as off.
      snprintf(v, sizeof v, "%s", value);
      bindfile_lower(v);
      const int on = strcmp(v, "true") == 0 || strcmp(v, "1") == 0 || strcmp(v, "yes") == 0;
      if (strcmp(key, "mouse") == 0) s_mouse = on;
      if (strcmp(key, "crosshair") == 0) s_crosshair = on;
    } else {
      const int a = index_of(kNesCameraKeyName, 12, key);
      if (a >= 0) {
        s_camera[a] = bindfile_key_from_name(value, 0);
        // Set even when the name gave no key, since the question is only whether the line exists.
        s_camera_named[a] = true;
      }
    }
  }
  return recognised;
}

void write_camera(const char* path, int a) {
  launcher_ini_kv_write(path, "camera", kNesCameraKeyName[a], bindfile_key_name(s_camera[a], false).c_str());
}

// Defaults come first because parse only overwrites what the file names. If the file cannot be
// opened, they stay in force in memory, and only a missing file is created.
void load(const char* path) {
  path = store(path);
  // Set before the outcome is known, so a failed read is not repeated by ensure on each later
  // call; only hui_nes_binds_init tries again.
  s_loaded = true;
  for (int p = 0; p < 4; p++) player_defaults(p);
  s_mouse = s_crosshair = 1;
  memcpy(s_camera, kNesCameraDefaults, sizeof s_camera);
  memset(s_camera_named, 0, sizeof s_camera_named);
  bool missing = false;
  FILE* f = bindfile_open(path, &missing);
  if (!f) {
    if (missing) create_file(path);
    return;
  }
  const bool recognised = parse(f);
  fclose(f);
  if (!recognised) return;
  // Writes only the absent camera keys. With "look_up" in the file and nothing else, the other
  // eleven are added and "look_up" keeps its value.
  for (int a = 0; a < 12; a++)
    if (!s_camera_named[a]) write_camera(path, a);
}

void ensure(const char* path) {
  if (!s_loaded) load(path);
}

std::string player_section(int p) { return "player" + std::to_string(p + 1); }

}  // namespace

void hui_nes_binds_init(const char* path) { load(path); }

int hui_nes_binds_get(const char* path, int player, int button) {
  ensure(path);
  return player >= 0 && player < 4 && button >= 0 && button < 8 ? s_keys[player][button] : 0;
}

void hui_nes_binds_set(const char* path, int player, int button, int code) {
  // Loading has to come before the assignment: a first load running later would put defaults and
  // file values over the new code.
  ensure(path);
  if (player < 0 || player >= 4 || button < 0 || button >= 8) return;
  s_keys[player][button] = code;
  launcher_ini_kv_write(store(path), player_section(player).c_str(), kNesKbKeyName[button],
                        bindfile_key_name(code, false).c_str());
}

void hui_nes_binds_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player >= 4) return;
  // For the third and fourth player this clears all eight keys, as they have no default table.
  player_defaults(player);
  for (int b = 0; b < 8; b++)
    launcher_ini_kv_write(store(path), player_section(player).c_str(), kNesKbKeyName[b],
                          bindfile_key_name(s_keys[player][b], false).c_str());
}

void hui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
  ensure(path);
  // Either pointer may be null when the caller wants only one of the two values.
  if (mouse) *mouse = s_mouse;
  if (crosshair) *crosshair = s_crosshair;
}

void hui_nes_zapper_set(const char* path, int mouse, int crosshair) {
  s_mouse = mouse ? 1 : 0;
  s_crosshair = crosshair ? 1 : 0;
  launcher_ini_kv_write(store(path), "zapper", "mouse", s_mouse ? "true" : "false");
  launcher_ini_kv_write(store(path), "zapper", "crosshair", s_crosshair ? "true" : "false");
}

int hui_nes_camera_bind_get(const char* path, int action) {
  ensure(path);
  return action >= 0 && action < 12 ? s_camera[action] : 0;
}

void hui_nes_camera_bind_set(const char* path, int action, int code) {
  ensure(path);
  if (action < 0 || action >= 12) return;
  s_camera[action] = code;
  write_camera(store(path), action);
}

void hui_nes_camera_bind_reset(const char* path) {
  // The load must happen here even though all codes are replaced next; otherwise the next getter
  // would load and could undo the reset in memory.
  ensure(path);
  memcpy(s_camera, kNesCameraDefaults, sizeof s_camera);
  for (int a = 0; a < 12; a++) write_camera(store(path), a);
}
