// Keyboard bindings file: defaults, the lenient line reader and the writer.
// The file is replaced through a ".tmp" sibling, so a failed write keeps the
// old bindings. Key names are SDL2's; the media keys that newer SDL names
// differently are written in the newer spelling and read in both.
#include "framework/keybinds.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/ini_lines.h"
#include "platform/files.h"
#include "base/util.h"

static KeybindsPlayer s_binds[kKeybindsPlayers];
static char s_ini_path[512];
static unsigned s_extra_named;  // bit n-3: the file had a section for player n (3..8)

static const char* const kButtonNames[kKeybindsButtons] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                           "start", "select", "up", "down", "left", "right"};
static const uint32_t kDefaultKeys[kKeybindsButtons] = {27, 29, 22, 4, 7, 6, 40, 229, 82, 81, 80, 79};
// Player 2's own layout, so that two players share one keyboard: M, N, U,
// Y, 7, 9, B, V, I, K, J, L.
static const uint32_t kDefaultKeysP2[kKeybindsButtons] = {16, 17, 24, 28, 36, 38, 5, 25, 12, 14, 13, 15};

static const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Players 1 and 2 default to layouts of their own, so both can play\n"
    "# on one keyboard. Only a player whose Input source is Keyboard (or\n"
    "# who presses that layout's Start in VS MODE) reads them.\n"
    "\n";

// Media keys whose names changed in newer SDL: (scancode here, newer name).
static const struct {
  int scancode;
  const char* name;
} kNewerNames[] = {
    {SDL_SCANCODE_AUDIONEXT, "MediaTrackNext"},
    {SDL_SCANCODE_AUDIOPREV, "MediaTrackPrevious"},
    {SDL_SCANCODE_AUDIOSTOP, "MediaStop"},
    {SDL_SCANCODE_AUDIOPLAY, "MediaPlayPause"},  // the play/pause key; "MediaPlay" read too
    {SDL_SCANCODE_AUDIOREWIND, "MediaRewind"},
    {SDL_SCANCODE_AUDIOFASTFORWARD, "MediaFastForward"},
};

static const struct {
  const char* name;
  int scancode;
} kSpellings[] = {
    {"enter", 40},  {"return", 40},    {"tab", 43},    {"space", 44},   {"lshift", 225},
    {"rshift", 229}, {"lctrl", 224},   {"rctrl", 228}, {"backslash", 49}, {"escape", 41},
    {"esc", 41},    {"backspace", 42},
};

static int player_index(int player) { return (player >= 2 && player <= 8) ? player - 1 : 0; }

int keybinds_scancode_from_name(const char* name) {
  if (!name || !*name) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN) return (int)sc;
  for (const auto& n : kNewerNames)
    if (StringEqualsNoCase(name, n.name)) return n.scancode;
  if (StringEqualsNoCase(name, "MediaPlay")) return SDL_SCANCODE_AUDIOPLAY;
  char lower[32];
  size_t len = strlen(name);
  if (len > 31) len = 31;
  for (size_t i = 0; i < len; i++) lower[i] = (name[i] >= 'A' && name[i] <= 'Z') ? (char)(name[i] + 32) : name[i];
  lower[len] = 0;
  for (const auto& s : kSpellings)
    if (strcmp(lower, s.name) == 0) return s.scancode;
  return 0;
}

const char* keybinds_scancode_name(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "None";
  for (const auto& n : kNewerNames)
    if (n.scancode == scancode) return n.name;
  const char* name = SDL_GetScancodeName((SDL_Scancode)scancode);
  return (name && *name) ? name : "None";
}

static void set_defaults() {
  memset(s_binds, 0, sizeof(s_binds));
  memcpy(s_binds[0].scancode, kDefaultKeys, sizeof(kDefaultKeys));
  memcpy(s_binds[1].scancode, kDefaultKeysP2, sizeof(kDefaultKeysP2));
  s_extra_named = 0;
}

static bool player_has_binding(int index) {
  for (uint32_t sc : s_binds[index].scancode)
    if (sc) return true;
  return false;
}

static void write_file() {
  const char* path = s_ini_path[0] ? s_ini_path : "keybinds.ini";
  PlatformAtomicFile af;
  char why[4400];
  if (platform_atomic_begin(&af, path, why, sizeof why) != 0) {
    fprintf(stderr, "[Keybinds] %s\n", why);  // a FIFO or device there stays as it is
    return;
  }
  bool ok = fputs(kHeader, af.file) >= 0;
  for (int i = 0; i < kKeybindsPlayers && ok; i++) {
    if (i >= 2 && !(s_extra_named & (1u << (i - 2))) && !player_has_binding(i)) continue;
    ok = fprintf(af.file, "[player%d]\n", i + 1) > 0;
    for (int b = 0; b < kKeybindsButtons && ok; b++)
      ok = fprintf(af.file, "%-7s = %s\n", kButtonNames[b], keybinds_scancode_name((int)s_binds[i].scancode[b])) > 0;
    ok = ok && fputs("\n", af.file) >= 0;
  }
  if (!ok) {
    platform_atomic_abort(&af);
    return;
  }
  if (platform_atomic_commit(&af, why, sizeof why) != 0) {
    fprintf(stderr, "[Keybinds] %s\n", why);
    return;
  }
  printf("[Keybinds] Wrote %s\n", path);
  fflush(stdout);
}

// Section index 0..7 of a header name, or -1.
static int section_player(const char* name) {
  for (int i = 0; i < kKeybindsPlayers; i++) {
    char want[16];
    snprintf(want, sizeof(want), "player%d", i + 1);
    if (strcmp(name, want) == 0) return i;
  }
  return -1;
}

static void read_file(FILE* f) {
  int current = -1;
  static char buf[kIniLineMax];
  char section[64] = "";
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  IniSeen seen;  // the first copy of a key in a section wins, as in every settings reader
  ini_seen_reset(&seen);
  while (ini_next_line(&reader, buf, sizeof buf)) {
    // A header without "]" is no header, as in every settings reader.
    IniLine l = ini_parse_line(buf);
    if (l.kind == kIniSection) {
      snprintf(section, sizeof section, "%s", l.name);
      current = section_player(l.name);
      if (current >= 2) s_extra_named |= 1u << (current - 2);
      continue;
    }
    if (l.kind != kIniKeyValue || current < 0 || !ini_seen_first(&seen, section, l.name)) continue;
    for (int b = 0; b < kKeybindsButtons; b++)
      if (StringEqualsNoCase(l.name, kButtonNames[b]))
        s_binds[current].scancode[b] = (uint32_t)keybinds_scancode_from_name(ini_value_text(l.value));
  }
}

void keybinds_init(const char* path) {
  snprintf(s_ini_path, sizeof(s_ini_path), "keybinds.ini");
  if (path) {
    const char* sep = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    if (back && (!sep || back > sep)) sep = back;
    if (sep) {
      size_t dir = (size_t)(sep - path) + 1;
      if (dir + strlen("keybinds.ini") < sizeof(s_ini_path)) {
        memcpy(s_ini_path, path, dir);
        memcpy(s_ini_path + dir, "keybinds.ini", strlen("keybinds.ini") + 1);
      }
    }
  }
  set_defaults();
  char why[600];
  FILE* f = platform_file_open_regular_err(s_ini_path, why, sizeof why);  // a FIFO would block start-up
  if (!f) {
    // Only a missing file gets the defaults; one that exists but cannot be
    // read keeps the user's bindings on disk.
    if (errno == ENOENT)
      write_file();
    else
      fprintf(stderr, "[Keybinds] Cannot read %s: %s; using the default keys\n", s_ini_path,
              errno == EACCES ? strerror(errno) : why);
    return;
  }
  read_file(f);
  fclose(f);
  printf("[Keybinds] Loaded %s\n", s_ini_path);
  fflush(stdout);
}

static bool held(const uint8_t* state, uint32_t scancode) {
  return scancode >= 1 && scancode < SDL_NUM_SCANCODES && state[scancode];
}

int keybinds_read_player(const uint8_t* state, int player) {
  if (!state) return 0;
  const KeybindsPlayer* p = &s_binds[player_index(player)];
  // Result bit of each button (a, b, x, y, l, r, start, select, up, down, left, right).
  static const int kRegisterBit[kKeybindsButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
  int mask = 0;
  for (int b = 0; b < kKeybindsButtons; b++)
    if (held(state, p->scancode[b])) mask |= 1 << kRegisterBit[b];
  return mask;
}

int keybinds_register_to_pad(int bits) {
  int mask = 0;
  for (int k = 0; k < 12; k++)
    if (bits & (1 << k)) mask |= 1 << (11 - k);
  return mask;
}

int keybinds_read_player_runner(const uint8_t* state, int player) {
  return keybinds_register_to_pad(keybinds_read_player(state, player));
}

int keybinds_get_button(int player, int button) {
  if (button < 0 || button >= kKeybindsButtons) return 0;
  return (int)s_binds[player_index(player)].scancode[button];
}

void keybinds_set_button(int player, int button, int scancode) {
  if (button < 0 || button >= kKeybindsButtons) return;
  s_binds[player_index(player)].scancode[button] = (uint32_t)scancode;
}

void keybinds_reset_player(int player) {
  int i = player_index(player);
  if (i < 2)
    memcpy(s_binds[i].scancode, i == 0 ? kDefaultKeys : kDefaultKeysP2, sizeof(kDefaultKeys));
  else
    memset(s_binds[i].scancode, 0, sizeof(s_binds[i].scancode));
}

KeybindsPlayer* keybinds_get() { return s_binds; }

int keybinds_button_count() { return kKeybindsButtons; }

const char* keybinds_button_name(int index) {
  return (index >= 0 && index < kKeybindsButtons) ? kButtonNames[index] : "?";
}

void keybinds_save() { write_file(); }
