// The shared INI line reader: line splitting (BOM, CR, NUL, over-long and
// unterminated lines), line parsing and first-copy-wins key tracking.
#include "base/ini_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text, size_t cap) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  std::vector<std::string> out;
  if (!f) return out;
  IniLineReader r;
  ini_lines_begin(&r, f);
  std::vector<char> buf(cap);
  while (ini_next_line(&r, buf.data(), cap)) out.emplace_back(buf.data());
  fclose(f);
  return out;
}

}  // namespace

TEST(IniLines, SplitsByTheSharedRules) {
  using V = std::vector<std::string>;
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string text;
    V want;
  } cases[] = {
      {"LF and CRLF", "a=1\nb=2\r\nc=3\n", {"a=1", "b=2", "c=3"}},
      {"one CR only", "a=1\r\r\n", {"a=1\r"}},
      {"unterminated last line", "a=1\nb=2", {"a=1", "b=2"}},
      {"empty lines stay", "\n\na\n", {"", "", "a"}},
      {"BOM at the start only", "\xEF\xBB\xBF[s]\n\xEF\xBB\xBFk\n", {"[s]", "\xEF\xBB\xBFk"}},
      {"NUL ends its own line", "a=1" + nul + "junk\nb=2\n", {"a=1", "b=2"}},
      {"a line of 15 fits a 16 buffer", std::string(15, 'x') + "\nb\n", {std::string(15, 'x'), "b"}},
      {"a line of 16 is skipped whole", std::string(16, 'x') + "start = None\nb\n", {"b"}},
      {"an over-long last line", "a\n" + std::string(40, 'y'), {"a"}},
      {"a CR past the limit", std::string(15, 'x') + "\r\nb\n", {"b"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text, 16), c.want) << c.name;
}

TEST(IniLines, ParsesSectionsKeysAndComments) {
  struct Case {
    const char* line;
    IniLineKind kind;
    const char* name;
    const char* value;
  } cases[] = {
      {"  [Sound]  ", kIniSection, "Sound", nullptr},
      {"[ Video ] trailing", kIniSection, "Video", nullptr},
      {"[open", kIniOther, nullptr, nullptr},
      {" Volume =  40 ", kIniKeyValue, "Volume", "40"},
      {"a=b=c", kIniKeyValue, "a", "b=c"},
      {"key =", kIniKeyValue, "key", ""},
      {"# x = 1", kIniComment, nullptr, nullptr},
      {"; x = 1", kIniComment, nullptr, nullptr},
      {" \t ", kIniBlank, nullptr, nullptr},
      {"novalue", kIniOther, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string buf = c.line;
    const IniLine l = ini_parse_line(buf.data());
    EXPECT_EQ(l.kind, c.kind) << c.line;
    EXPECT_STREQ(l.name, c.name) << c.line;
    EXPECT_STREQ(l.value, c.value) << c.line;
  }
}

TEST(IniLines, OnlyTheFirstCopyOfAKeyInASectionIsNew) {
  IniSeen seen;
  ini_seen_reset(&seen);
  EXPECT_TRUE(ini_seen_first(&seen, "Sound", "Volume"));
  EXPECT_FALSE(ini_seen_first(&seen, "sound", "VOLUME")) << "ASCII case is ignored";
  EXPECT_TRUE(ini_seen_first(&seen, "Video", "Volume"));
  EXPECT_TRUE(ini_seen_first(&seen, "SoundV", "olume")) << "the section ends where the key begins";
  EXPECT_TRUE(ini_seen_first(&seen, "", "Volume"));
  ini_seen_reset(&seen);
  EXPECT_TRUE(ini_seen_first(&seen, "Sound", "Volume"));
}
