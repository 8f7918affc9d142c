// The shell's reading of config.ini for input: the small INI reader every
// shell unit uses, hotkey texts of section KeyMap and their resolution into
// key codes, and gamepad mapping texts with their dead zones.
#pragma once

#include <cstdint>

// Path of config.ini (beside the executable once the start-up has set it).
extern char g_config_path[1024];

// ---- INI reader ---------------------------------------------------------
// 1 with the value in out (cut to out_size - 1 characters, then at the first
// ';', '#', CR or LF) when the key is found in the section; else 0 and out
// untouched. Sections and keys are compared without regard to case.
int SorvexIniReadString(const char* path, const char* section, const char* key, char* out, int out_size);
// 1 with *out set when the value starts (after blanks) with a decimal
// integer; else 0 and *out untouched. Values beyond int saturate.
int SorvexIniReadInt(const char* path, const char* section, const char* key, int* out);

// ---- Hotkeys ------------------------------------------------------------
enum { kSorvexModShift = 1, kSorvexModCtrl = 2, kSorvexModAlt = 4 };

struct SorvexHotkey {
  int valid;
  int mods;      // kSorvexMod* bits
  char key[48];  // key name, at most 47 characters
};

struct ResolvedHotkey {
  int bound;
  int key;   // SDL key code
  int mods;  // kSorvexMod* bits
};

extern ResolvedHotkey g_hotkey_menu;    // "SaveStateMenu", default "F7"
extern ResolvedHotkey g_hotkey_rewind;  // "Rewind", default "R"

void SorvexHotkeyParse(const char* text, SorvexHotkey* out);
// 1 when section KeyMap holds the name (even when its text unbinds it).
int SorvexHotkeyFromIni(const char* path, const char* name, SorvexHotkey* out);
// Reads the name from KeyMap of g_config_path, or parses the default text
// when the key is absent; an unknown key name is logged and left unbound.
void resolve_hotkey(ResolvedHotkey* out, const char* name, const char* default_text);
// The hotkey modifier bits of an SDL modifier state (either side alike,
// other modifiers ignored).
int SorvexHotkeyModMask(unsigned sdl_mod);
// A key press fires a bound hotkey when the key code matches and the held
// modifiers equal its mask exactly.
bool SorvexHotkeyMatches(const ResolvedHotkey* hotkey, int sdl_key, unsigned sdl_mod);

// ---- Gamepad mapping ----------------------------------------------------
// Bits of the gamepad input word: SDL gamepad buttons 0-14, then the two
// triggers beyond the dead zone.
enum { kSorvexPadBitL2 = 15, kSorvexPadBitR2 = 16 };
constexpr int kSorvexPadSlots = 12;
constexpr char kSorvexDefaultPadMapping[] = "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb";

// One mask over the gamepad input word per pad slot, in the slot order Up,
// Down, Left, Right, Select, Start, A, B, X, Y, L, R. A slot is pressed when
// its mask is non-zero and all of its bits are set.
struct SorvexPadMap {
  uint32_t slot[kSorvexPadSlots];
};

// Bit of a gamepad input name (case ignored), or -1.
int SorvexPadInputBit(const char* name);
// Fills the map from a mapping text: comma-separated entries of names
// joined by '+'; an entry with an unknown name is left unbound.
void SorvexPadMapParse(const char* text, SorvexPadMap* out);
// Percent 0..100 to a threshold on SDL's axis scale.
int SorvexDeadzoneThreshold(int percent);
// The mapping and dead-zone percent of the gamepad with this GUID text from
// a settings file, by the precedence of sections; player is 0..3 for a
// versus player's profile, -1 for the shared gamepad.
void SorvexPadConfigLoad(const char* config, const char* guid, int player, int default_deadzone, SorvexPadMap* map,
                         int* deadzone_percent);
