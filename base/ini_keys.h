// A settings file read once into its keys, so that every reader of one file
// (the launcher's settings, the game's controls, hotkeys and budgets, the
// player's name) takes each key from the same record by the same rules as
// the line reader: the first copy of a key in a section wins, sections and
// keys ignore ASCII case, and a value is what ini_value_text leaves.
// Nothing here opens a file (platform/ini_held.h does).
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

struct IniKey {
  std::string section, key, value;
};
struct IniKeys {
  std::vector<IniKey> keys;  // first copies, in file order
  std::unordered_map<std::string, size_t> index;  // lower-case "section\nkey" -> keys[i]
};

// Parses text (a whole file) into *out.
void ini_keys_parse(IniKeys* out, const char* text, size_t size);
// The value of section/key, or null when the file has no such key.
const char* ini_keys_find(const IniKeys* keys, const char* section, const char* key);

// The value rules of the numeric keys, so that every reader of a key takes
// it by the same rule. False leaves *out as it was.
// The launcher's rows: a decimal number (an optional sign, digits and
// nothing else, within int).
bool ini_value_int(const char* text, int* out);
// The game's own keys: a decimal number at the start (after blanks; the
// rest ignored), saturating beyond int.
bool ini_value_leading_int(const char* text, int* out);
// A switch: "1", "true", "yes", "on" or "0", "false", "no", "off", any case.
bool ini_value_flag(const char* text, int* out);
