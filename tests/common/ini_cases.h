// Files that exercise the shared INI line rules through one reader: in each,
// the key read by those rules has the value `want`, never `other`.
#pragma once

#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/ini_lines.h"

struct IniRuleCase {
  const char* name;
  std::string text;
};

// `header` is the section line with its LF ("" for a file without sections).
inline std::vector<IniRuleCase> ini_rule_cases(const std::string& header, const std::string& key,
                                               const std::string& want, const std::string& other) {
  const std::string good = key + " = " + want, bad = key + " = " + other;
  // Longer than any reader's line buffer; blanks so that a tail read as a
  // line of its own would be the bad assignment.
  const std::string long_comment = "#" + std::string(5000, ' ') + bad;
  std::string crlf = header;
  if (!crlf.empty()) crlf.insert(crlf.size() - 1, "\r");
  return {
      {"the first copy wins", header + good + "\n" + bad + "\n"},
      {"a NUL ends its own line", header + good + std::string(1, '\0') + other + "\n"},
      {"a NUL never ends the next line", header + "note = x" + std::string(1, '\0') + "y\n" + good + "\n" + bad + "\n"},
      {"a long line is skipped whole", header + long_comment + "\n" + good + "\n"},
      {"CRLF line ends", crlf + good + "\r\n" + bad + "\r\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" + header + good + "\n"},
      {"an unterminated last line", header + good},
  };
}

// The value of section/key in the file at path as the game reads it: the
// shared line rules (the first copy wins, names compared without case), the
// value ending at a ';' or '#' with blanks trimmed; "" when absent.
inline std::string ini_file_value(const char* path, const char* section, const char* key) {
  FILE* f = fopen(path, "rb");
  if (!f) return "";
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  char buf[4096];
  std::string current, value;
  bool found = false;
  while (!found && ini_next_line(&reader, buf, sizeof buf)) {
    IniLine line = ini_parse_line(buf);
    if (line.kind == kIniSection) current = line.name;
    else if (line.kind == kIniKeyValue && strcasecmp(current.c_str(), section) == 0 && strcasecmp(line.name, key) == 0)
      value = line.value, found = true;
  }
  fclose(f);
  value = value.substr(0, value.find_first_of(";#"));
  value.erase(value.find_last_not_of(" \t") + 1);
  return value;
}
