/*
 * Parsing turns each key line into a record in a vector and maps its folded section and key to
 * that record's position. Lookup folds its arguments the same way and follows the position. The
 * value functions use neither container; they convert text the caller already holds.
 */
#include "base/ini_keys.h"

#include <climits>

#include "base/ini_lines.h"
#include "base/util.h"

namespace {

// Lines are split at LF, so no parsed name contains the separator: "a" with "bc" and "ab" with "c"
// stay distinct.
std::string lower_key(const char* section, const char* key) {
  std::string k = std::string(section) + '\n' + key;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return k;
}

}  // namespace

void ini_keys_parse(IniKeys* out, const char* text, size_t size) {
  out->keys.clear();
  out->index.clear();
  IniLineReader reader;
  ini_lines_begin_text(&reader, text, size);
  std::string section;
  static thread_local char line[kIniLineMax];
  while (ini_next_line(&reader, line, sizeof line)) {
    const IniLine l = ini_parse_line(line);
    if (l.kind == kIniSection) section = l.name;
    if (l.kind != kIniKeyValue) continue;
    const std::string k = lower_key(section.c_str(), l.name);
    if (out->index.count(k)) continue;
    out->index.emplace(k, out->keys.size());
    out->keys.push_back(IniKey{section, l.name, ini_value_text(l.value)});
  }
}

const char* ini_keys_find(const IniKeys* keys, const char* section, const char* key) {
  if (!keys || !section || !key) return nullptr;
  const auto it = keys->index.find(lower_key(section, key));
  // The pointer belongs to *keys and dies when that is parsed again or destroyed.
  return it == keys->index.end() ? nullptr : keys->keys[it->second].value.c_str();
}

bool ini_value_int(const char* text, int* out) {
  if (!text || !out) return false;
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    // Stops long before v could overflow. The extra 1 lets 2147483648 through for "-2147483648";
    // without the minus, the range check below refuses it.
    if (v > (long long)INT_MAX + 1) return false;
  }
  if (*p) return false;
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  *out = (int)v;
  return true;
}

bool ini_value_leading_int(const char* text, int* out) {
  if (!text || !out) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    // Held at 2147483648 however many digits follow, so "-9999999999" gives INT_MIN.
    if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  *out = (int)v;
  return true;
}

bool ini_value_flag(const char* text, int* out) {
  bool on = false;
  if (!text || !out || !ParseBool(text, &on)) return false;
  *out = on ? 1 : 0;
  return true;
}
