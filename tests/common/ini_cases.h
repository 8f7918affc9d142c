// Files that exercise the shared INI line rules through one reader: in each,
// the key read by those rules has the value `want`, never `other`. Every
// reader of a settings file runs them, and the writer's tests write into
// each and read back.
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
  // The section name between blanks, and the header without its "]".
  const bool named = header.size() > 2 && header[0] == '[';
  const std::string name = named ? header.substr(1, header.find(']') - 1) : "";
  const std::string spaced = named ? "[ " + name + " ]\n" : header;
  const std::string unclosed = named ? "[" + name + "\n" + bad + "\n" + header : header + "[" + key + "\n";
  // 600 characters: longer than the old 512-byte readers took, the value
  // followed by a comment.
  std::string long_value = good + "   ; ";
  long_value += std::string(600 - long_value.size(), 'x');
  std::vector<IniRuleCase> cases = {
      {"the first copy wins", header + good + "\n" + bad + "\n"},
      {"a NUL ends its own line", header + good + std::string(1, '\0') + other + "\n"},
      {"a NUL never ends the next line", header + "note = x" + std::string(1, '\0') + "y\n" + good + "\n" + bad + "\n"},
      {"a long line is skipped whole", header + long_comment + "\n" + good + "\n"},
      {"CRLF line ends", crlf + good + "\r\n" + bad + "\r\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" + header + good + "\n"},
      {"an unterminated last line", header + good},
      {"a header without \"]\" is no header", unclosed + good + "\n"},
      {"a 600-character line is read whole", header + long_value + "\n" + bad + "\n"},
      {"a second copy after a long line loses", header + good + "\n" + long_comment + "\n" + bad + "\n"},
  };
  if (named) cases.push_back({"blanks around the section name", spaced + good + "\n" + bad + "\n"});
  return cases;
}

// The value of section/key in the file at path as the game reads it: the
// shared line rules (the first copy wins, names compared without case), the
// value ending at a ';' or '#' with blanks trimmed; "" when absent.
inline std::string ini_file_value(const char* path, const char* section, const char* key) {
  FILE* f = fopen(path, "rb");
  if (!f) return "";
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  static char buf[kIniLineMax];
  std::string current, value;
  bool found = false;
  while (!found && ini_next_line(&reader, buf, sizeof buf)) {
    IniLine line = ini_parse_line(buf);
    if (line.kind == kIniSection) current = line.name;
    else if (line.kind == kIniKeyValue && strcasecmp(current.c_str(), section) == 0 && strcasecmp(line.name, key) == 0)
      value = ini_value_text(line.value), found = true;
  }
  fclose(f);
  return value;
}
