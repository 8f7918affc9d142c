// config.ini reading for input: the INI reader, hotkey texts and gamepad
// mapping texts. The only SDL call here is the key-name lookup of a hotkey.
#include "game/input_config.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/util.h"
#include "base/ini_keys.h"
#include "platform/ini_held.h"

// Reads hotkeys and gamepad mappings from the INI settings and turns their texts into key codes
// and button masks. Reads leave the caller's value alone when a key is absent, and the rest builds
// on that: a default is put in first and each more specific source overwrites it. Hotkeys are
// parsed into a name and modifiers, then resolved through SDL once and matched against key events.
// Mapping texts become one button mask per slot, in the bit order that the pad reader tests.
char g_config_path[1024] = "config.ini";
ResolvedHotkey g_hotkey_menu;
ResolvedHotkey g_hotkey_rewind;

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Needs a cap of at least 1, since cap - 1 would wrap at 0. Longer text is cut and the result is
// always terminated.
static void copy_cut(char* dst, size_t cap, const char* src, size_t len) {
  if (len >= cap) len = cap - 1;
  memcpy(dst, src, len);
  dst[len] = 0;
}

// ---- INI reader ---------------------------------------------------------

// Through the held keys of config.ini (read once a run, as the launcher
// reads it): section names trimmed, a header without "]" changes nothing,
// the first copy of a key wins and a value ends at ';' or '#'.
int SorvexIniReadString(const char* path, const char* section, const char* key, char* out, int out_size) {
  // On a 0 result the output buffer is unchanged, which lets callers keep a default in it.
  if (!path || !*path || !section || !key || !*key || !out || out_size <= 0) return 0;
  int found = 0;
  ini_held_use(path, [&](const IniKeys& keys) {
    const char* value = ini_keys_find(&keys, section, key);
    if (!value) return;
    copy_cut(out, (size_t)out_size, value, strlen(value));
    found = 1;
  });
  return found;
}

int SorvexIniReadInt(const char* path, const char* section, const char* key, int* out) {
  char text[64];
  if (!out || !SorvexIniReadString(path, section, key, text, sizeof(text))) return 0;
  return ini_value_leading_int(text, out) ? 1 : 0;
}

// ---- Hotkeys ------------------------------------------------------------

void SorvexHotkeyParse(const char* text, SorvexHotkey* out) {
  if (!out) return;
  memset(out, 0, sizeof(*out));
  if (!text) return;
  static const struct {
    const char* prefix;
    int bit;
  } kMods[] = {{"Shift+", kSorvexModShift}, {"Ctrl+", kSorvexModCtrl}, {"Alt+", kSorvexModAlt}};
  const char* p = text;
  while (is_blank(*p)) p++;
  int mods = 0;
  // Goes round until a pass finds no prefix, so modifiers may come in any order: "Ctrl+ Shift+F5"
  // takes Ctrl in the first pass and Shift in the second, leaving "F5". Blanks may follow a plus
  // sign but not come before it.
  for (bool more = true; more;) {
    more = false;
    for (const auto& m : kMods) {
      if (const char* rest = StringStartsWithNoCase(p, m.prefix)) {
        mods |= m.bit;
        p = rest;
        while (is_blank(*p)) p++;
        more = true;
      }
    }
  }
  size_t len = strlen(p);
  while (len && (is_blank(p[len - 1]) || p[len - 1] == '\r' || p[len - 1] == '\n')) len--;
  // A name too long for the buffer is refused, not cut, since a shortened name could be that of
  // another key.
  if (len == 0 || len > 47) return;
  char name[48];
  copy_cut(name, sizeof(name), p, len);
  if (StringEqualsNoCase(name, "none") || StringEqualsNoCase(name, "unbound") || StringEqualsNoCase(name, "(unbound)"))
    return;
  // The result is filled only here, so each earlier return leaves it all zero and not valid.
  memcpy(out->key, name, len + 1);
  out->mods = mods;
  out->valid = 1;
}

int SorvexHotkeyFromIni(const char* path, const char* name, SorvexHotkey* out) {
  if (!out) return 0;
  memset(out, 0, sizeof(*out));
  char text[128];
  if (!SorvexIniReadString(path, "KeyMap", name, text, sizeof(text))) return 0;
  SorvexHotkeyParse(text, out);
  // Tells that the key was present, not that its text was usable.
  return 1;
}

void resolve_hotkey(ResolvedHotkey* out, const char* name, const char* default_text) {
  memset(out, 0, sizeof(*out));
  SorvexHotkey hk;
  // The default applies only when the key is absent. A present "none" gives an invalid hotkey and
  // so switches the action off.
  if (!SorvexHotkeyFromIni(g_config_path, name, &hk)) SorvexHotkeyParse(default_text, &hk);
  if (!hk.valid) return;
  SDL_Keycode key = SDL_GetKeyFromName(hk.key);
  if (key == SDLK_UNKNOWN) {
    fprintf(stderr, "[sorvex] [KeyMap] %s: unknown key \"%s\"\n", name, hk.key);
    return;
  }
  out->bound = 1;
  out->key = (int)key;
  out->mods = hk.mods;
}

// Folds left and right modifiers into one bit each and ignores the rest, so Caps Lock or Num Lock
// does not stop a hotkey from matching.
int SorvexHotkeyModMask(unsigned sdl_mod) {
  int mask = 0;
  if (sdl_mod & KMOD_SHIFT) mask |= kSorvexModShift;
  if (sdl_mod & KMOD_CTRL) mask |= kSorvexModCtrl;
  if (sdl_mod & KMOD_ALT) mask |= kSorvexModAlt;
  return mask;
}

bool SorvexHotkeyMatches(const ResolvedHotkey* hotkey, int sdl_key, unsigned sdl_mod) {
  // Modifiers must match exactly: a hotkey on F5 alone does not fire while Shift is held.
  return hotkey->bound && hotkey->key == sdl_key && hotkey->mods == SorvexHotkeyModMask(sdl_mod);
}

// ---- Gamepad mapping ----------------------------------------------------

int SorvexPadInputBit(const char* name) {
  static const struct {
    const char* name;
    int bit;
  } kNames[] = {
      {"A", 0},       {"B", 1},         {"X", 2},         {"Y", 3},          {"Back", 4},   {"Guide", 5},
      {"Start", 6},   {"L3", 7},        {"R3", 8},        {"Lb", 9},         {"Rb", 10},    {"DpadUp", 11},
      {"DpadDown", 12}, {"DpadLeft", 13}, {"DpadRight", 14}, {"L2", kSorvexPadBitL2}, {"R2", kSorvexPadBitR2},
      {"L1", 9},      {"R1", 10},
  };
  for (const auto& n : kNames)
    if (StringEqualsNoCase(name, n.name)) return n.bit;
  return -1;
}

// One entry: names joined by '+'; any unknown (or empty) name unbinds it.
static uint32_t parse_entry(char* entry) {
  uint32_t mask = 0;
  char* cursor = entry;
  while (cursor) {
    char* name = cursor;
    char* plus = strchr(cursor, '+');
    if (plus) {
      *plus = 0;
      cursor = plus + 1;
    } else {
      cursor = nullptr;
    }
    while (*name == ' ' || *name == '\t' || *name == '\r') name++;
    size_t n = strlen(name);
    while (n && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == '\r')) name[--n] = 0;
    int bit = SorvexPadInputBit(name);
    // One bad name drops the whole entry, so a chord never shrinks to fewer buttons: "A+" ends in
    // an empty name and gives 0, while "Back+DpadUp" gives bits 4 and 11, or 0x810.
    if (bit < 0) return 0;
    mask |= 1u << bit;
  }
  return mask;
}

void SorvexPadMapParse(const char* text, SorvexPadMap* out) {
  memset(out, 0, sizeof(*out));
  if (!text) return;
  // Works on a copy because splitting writes terminators into the text.
  char buf[1024];
  copy_cut(buf, sizeof(buf), text, strlen(text));
  buf[strcspn(buf, "#;")] = 0;
  char* cursor = buf;
  // Position decides the slot, so an empty entry still takes its place: "A,,B" binds slots 0 and 2
  // and leaves 1 unbound. Slots past the end of the text stay unbound and surplus entries are
  // ignored.
  for (int slot = 0; slot < kSorvexPadSlots && cursor; slot++) {
    char* entry = cursor;
    char* comma = strchr(cursor, ',');
    if (comma) {
      *comma = 0;
      cursor = comma + 1;
    } else {
      cursor = nullptr;
    }
    out->slot[slot] = parse_entry(entry);
  }
}

// Scales a percentage to SDL's axis range, rounded to nearest: 25 gives (819175 + 50) / 100 =
// 8192. Callers keep the value within 0 to 100, which also keeps the product from overflowing.
int SorvexDeadzoneThreshold(int percent) { return (percent * 32767 + 50) / 100; }

void SorvexPadConfigLoad(const char* config, const char* guid, int player, int default_deadzone, SorvexPadMap* map,
                         int* deadzone_percent) {
  char section[80];
  snprintf(section, sizeof(section), "Controller.%s", guid ? guid : "");
  char text[1024];
  snprintf(text, sizeof(text), "%s", kSorvexDefaultPadMapping);
  // Each later source that is present replaces what was read so far.
  SorvexIniReadString(config, "GamepadMap", "Controls", text, sizeof(text));
  // A source replaces the whole mapping text; slots are not merged between sources.
  SorvexIniReadString(config, section, "Controls", text, sizeof(text));
  char key[32], player_section[32];
  if (player >= 0) {
    // Player 0 reads the general key again here, so for that player it wins over the controller's
    // own section; player 1 reads ControlsP2 instead.
    if (player == 0)
      snprintf(key, sizeof(key), "Controls");
    else
      snprintf(key, sizeof(key), "ControlsP%d", player + 1);
    SorvexIniReadString(config, "GamepadMap", key, text, sizeof(text));
    snprintf(player_section, sizeof(player_section), "Local2P.P%d", player + 1);
    SorvexIniReadString(config, player_section, "Controls", text, sizeof(text));
  }
  SorvexPadMapParse(text, map);

  int percent = default_deadzone;
  SorvexIniReadInt(config, section, "Deadzone", &percent);
  if (player >= 0) {
    snprintf(key, sizeof(key), "DeadzoneP%d", player + 1);
    SorvexIniReadInt(config, "Controller", key, &percent);
    SorvexIniReadInt(config, player_section, "Deadzone", &percent);
  }
  // Only the final value is checked, so an out-of-range one falls back to the default and not to a
  // valid value read from an earlier source.
  if (percent < 0 || percent > 100) percent = default_deadzone;
  *deadzone_percent = percent;
}
