// The shared INI line reader: line splitting (BOM, CR, NUL, over-long and
// unterminated lines), line parsing and first-copy-wins key tracking.
#include "base/ini_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the reader over text in a memory stream and collects lines until ini_next_line returns
// false. The stream is opened read-only, so the const_cast does not lead to a write. If it cannot
// be opened the list is empty, which is also what the empty file case expects.
std::vector<std::string> lines_of(const std::string& text, size_t cap) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  std::vector<std::string> out;
  if (!f) return out;
  IniLineReader r;
  ini_lines_begin(&r, f);
  // cap counts the terminating NUL, so 16 leaves room for 15 characters. Each line is copied out
  // as a C string before the next call reuses the buffer.
  std::vector<char> buf(cap);
  while (ini_next_line(&r, buf.data(), cap)) out.emplace_back(buf.data());
  fclose(f);
  return out;
}

}  // namespace

TEST(IniLines, SplitsByTheSharedRules) {
  using V = std::vector<std::string>;
  // A NUL written inside a literal would end the text there when it becomes a std::string, so it
  // is joined in as a string of length one.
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
  // The limit applies before the CR is stripped: 15 x's and a CR make 16 characters, so that line
  // is skipped although 15 would remain.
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
    // ini_parse_line takes a writable buffer, so each case gets its own copy, which lives until
    // the name and value have been compared.
    std::string buf = c.line;
    const IniLine l = ini_parse_line(buf.data());
    EXPECT_EQ(l.kind, c.kind) << c.line;
    EXPECT_STREQ(l.name, c.name) << c.line;
    // EXPECT_STREQ matches null only with null, so this tells a key with an empty value ("key ="
    // gives "") from a line with no value at all.
    EXPECT_STREQ(l.value, c.value) << c.line;
  }
}

TEST(IniLines, OnlyTheFirstCopyOfAKeyInASectionIsNew) {
  IniSeen seen;
  ini_seen_reset(&seen);
  EXPECT_TRUE(ini_seen_first(&seen, "Sound", "Volume"));
  EXPECT_FALSE(ini_seen_first(&seen, "sound", "VOLUME")) << "ASCII case is ignored";
  EXPECT_TRUE(ini_seen_first(&seen, "Video", "Volume"));
  // Both pairs spell SoundVolume when joined, so a tracker that ran section and key together would
  // take this for a repeat.
  EXPECT_TRUE(ini_seen_first(&seen, "SoundV", "olume")) << "the section ends where the key begins";
  EXPECT_TRUE(ini_seen_first(&seen, "", "Volume"));
  // A reset forgets the pairs seen so far, so Sound/Volume counts as new again.
  ini_seen_reset(&seen);
  EXPECT_TRUE(ini_seen_first(&seen, "Sound", "Volume"));
}

namespace {

// Calls the writer picked by anywhere and turns its heap result into a string, so callers have
// nothing to free. A null result becomes "(null)", which matches no expected text and shows up as
// a failed case.
std::string set_key(const std::string& text, const char* section, const char* key, const char* value, bool anywhere) {
  size_t n = 0;
  char* out = anywhere ? ini_text_set_key_anywhere(text.data(), text.size(), section, key, value, &n)
                       : ini_text_set_key(text.data(), text.size(), section, key, value, &n);
  if (!out) return "(null)";
  // Built from n, not up to a terminator, so text after an embedded NUL is compared too.
  std::string s(out, n);
  free(out);
  return s;
}

}  // namespace

// The key writer changes only the value it sets: every other byte of the
// file (comments, blanks, unknown keys, other sections, line ends, a BOM,
// NUL junk, an over-long line) stays as it was.
TEST(IniLines, TheKeyWriterKeepsEveryByteItDoesNotSet) {
  const std::string nul(1, '\0');
  // Ten characters past kIniLineMax, so the writer has to carry over a line longer than that
  // limit.
  const std::string long_line(kIniLineMax + 10, 'z');
  struct Case {
    const char* name;
    std::string before;
    const char* section;  // null: section-blind
    const char* key;
    const char* value;
    bool anywhere;
    std::string after;
  } cases[] = {
      {"comments, blanks and unknown keys", "# mine\n[S]\n; note\n\nodd = 1\nk = 1 ; why\n[T]\nk = 1\n", "S", "k", "2",
       false, "# mine\n[S]\n; note\n\nodd = 1\nk = 2 ; why\n[T]\nk = 1\n"},
      {"the value already held", "[S]\r\nK=5  # c\r\n", "S", "k", "5", false, "[S]\r\nK=5  # c\r\n"},
      {"CRLF ends, a new line takes them", "[S]\r\na=1\r\n", "S", "b", "2", false, "[S]\r\na=1\r\nb = 2\r\n"},
      {"a line end as the file's first", "[S]\r\na=1\n", "S", "b", "2", false, "[S]\r\na=1\nb = 2\r\n"},
      {"no last line end", "[S]\na=1", "S", "a", "2", false, "[S]\na=2"},
      {"a line added after the last", "[S]\na=1", "S", "b", "2", false, "[S]\na=1\nb = 2\n"},
      {"a new section after CRLF", "x=1\r\n", "T", "k", "v", false, "x=1\r\n\r\n[T]\r\nk = v\r\n"},
      {"BOM kept", "\xEF\xBB\xBF[S]\na=1\n", "S", "a", "2", false, "\xEF\xBB\xBF[S]\na=2\n"},
      {"NUL junk after the value", "[S]\na=1" + nul + "junk\n", "S", "a", "2", false, "[S]\na=2" + nul + "junk\n"},
      {"an over-long line kept whole", "[S]\n" + long_line + "\na=1\n", "S", "a", "2", false,
       "[S]\n" + long_line + "\na=2\n"},
      {"empty value", "[S]\na=\n", "S", "a", "7", false, "[S]\na=7\n"},
      // A commented-out key is the user's note: the key is added below it.
      {"commented-out key", "[S]\r\n# a = 1\r\n", "S", "a", "2", false, "[S]\r\n# a = 1\r\na = 2\r\n"},
      {"commented-out key before a live one", "[S]\n#a = 1 old\na = 3\n", "S", "a", "2", false,
       "[S]\n#a = 1 old\na = 2\n"},
      {"a doubled key: the first copy", "[S]\na = 1\na = 5\n", "S", "a", "2", false, "[S]\na = 2\na = 5\n"},
      {"a doubled section: the copy the readers take", "[S]\nb=1\n[T]\n[S]\na = 5\na = 6\n", "S", "a", "2", false,
       "[S]\nb=1\n[T]\n[S]\na = 2\na = 6\n"},
      {"a doubled section without the key: the first header", "[S]\nb=1\n\n[S]\nc=1\n", "S", "a", "2", false,
       "[S]\nb=1\na = 2\n\n[S]\nc=1\n"},
      {"anywhere: a commented-out key is not taken", "# h = 1\n[x]\n", nullptr, "h", "3", true,
       "# h = 1\nh = 3\n[x]\n"},
      {"anywhere: the first copy in any section", "# w\nw=1\n[x]\nh=2\n", nullptr, "h", "3", true, "# w\nw=1\n[x]\nh=3\n"},
      {"anywhere: a missing key before the first header", "# w\nw=1\n\n[x]\n", nullptr, "h", "3", true,
       "# w\nw=1\nh = 3\n\n[x]\n"},
      {"anywhere: a missing key into its section", "[V]\na=1\n", "V", "b", "2", true, "[V]\na=1\nb = 2\n"},
  };
  // A new line takes the line end of the file's first line: after "[S]\r\na=1\n" the added b gets
  // CRLF although the line above it ends in LF. It goes below the section's last non-blank line,
  // as in the doubled section without the key, where a = 2 lands before the blank line.
  for (const Case& c : cases) EXPECT_EQ(set_key(c.before, c.section, c.key, c.value, c.anywhere), c.after) << c.name;
}

TEST(IniLines, TheFirstLineWriterKeepsTheRest) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", "/new\n"},
      {"/old\n", "/new\n"},
      {"/old\r\n# mine\r\n", "/new\r\n# mine\r\n"},
      {"/old", "/new"},
  };
  // The new line takes over the old one's ending: CRLF stays CRLF, and "/old" without an end stays
  // without one. An empty text gains an LF.
  for (const Case& c : cases) {
    size_t n = 0;
    char* out = ini_text_set_first_line(c.before.data(), c.before.size(), "/new", &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, n), c.after) << c.before;
    free(out);
  }
}

// The line editors for stores with rules of their own: each changes the
// lines it names and keeps every other byte, line ends included.
TEST(IniLines, TheLineEditorsKeepEveryOtherByte) {
  struct Case {
    const char* name;
    std::string before;
    // The lambdas capture nothing, so they convert to this plain function pointer; each case
    // carries its own editor and arguments.
    char* (*edit)(const std::string& text, size_t* n);
    std::string after;
  } cases[] = {
      {"the last line of a prefix (the reader takes it)", "# c\r\nenabled=1 ; mine\r\nx=2\r\nenabled=0\r\n",
       [](const std::string& t, size_t* n) { return ini_text_set_prefixed_line(t.data(), t.size(), "enabled=", "enabled=1", n); },
       "# c\r\nenabled=1 ; mine\r\nx=2\r\nenabled=1\r\n"},
      {"a prefix not there is added", "x=2",
       [](const std::string& t, size_t* n) { return ini_text_set_prefixed_line(t.data(), t.size(), "title=", "title=a", n); },
       "x=2\ntitle=a\n"},
      {"a line by its index", "[V]\r\nA=1 x\r\n", [](const std::string& t, size_t* n) { return ini_text_put_line(t.data(), t.size(), 1, "A=2", n); },
       "[V]\r\nA=2\r\n"},
      {"a section removed with its lines", "; top\n[keep]\na=1\n[Gone]\n; mine\nb=2\n[keep2]\nc=3\n",
       [](const std::string& t, size_t* n) { return ini_text_remove_section(t.data(), t.size(), "gone", n); },
       "; top\n[keep]\na=1\n[keep2]\nc=3\n"},
      {"a key removed from its section only", "[s]\r\nk=1\r\n# k=2\r\n[t]\r\nk=3\r\n",
       [](const std::string& t, size_t* n) { return ini_text_remove_key(t.data(), t.size(), "s", "K", n); },
       "[s]\r\n# k=2\r\n[t]\r\nk=3\r\n"},
  };
  for (const Case& c : cases) {
    size_t n = 0;
    // Line indexes count from 0, so index 1 is the line after [V]. Section and key names match
    // without regard to ASCII case: "gone" removes [Gone] and "K" removes k=1. A removed section
    // runs up to the next header, its comments included.
    char* out = c.edit(c.before, &n);
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_EQ(std::string(out, n), c.after) << c.name;
    free(out);
  }
}
