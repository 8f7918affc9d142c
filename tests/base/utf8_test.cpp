// Cutting user text into a fixed field: the cut falls on a character
// boundary for characters of two, three and four bytes, wherever the limit
// lands inside one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/utf8.h"

namespace {

TEST(Utf8Cut, FixedFieldsKeepWholeCharactersAcrossEveryLimit) {
  const struct {
    const char* character;
    size_t bytes;
  } kinds[] = {{"\u00E9", 2}, {"\u8DEF", 3}, {"\U0001F3C1", 4}};
  for (const auto& k : kinds) {
    std::string text = "a";
    for (int i = 0; i < 12; i++) text += k.character;
    // Every limit from just before a character to just past the next one.
    for (size_t max = 1; max < text.size() + 2; max++) {
      SCOPED_TRACE(std::to_string(k.bytes) + "-byte characters, limit " + std::to_string(max));
      const size_t whole = max >= text.size() ? text.size() : 1 + (max - 1) / k.bytes * k.bytes;
      EXPECT_EQ((size_t)utf8_fit(text.c_str(), max), whole);
      EXPECT_EQ((size_t)utf8_fit(std::string_view(text), max), whole);
      char field[64];
      utf8_copy_text(field, max + 1, text);
      EXPECT_EQ(std::string(field), text.substr(0, whole));
      // As "%.*s" uses it.
      snprintf(field, sizeof field, "%.*s", utf8_fit(text.c_str(), max), text.c_str());
      EXPECT_TRUE(utf8_valid(field, strlen(field)));
    }
  }
  EXPECT_EQ(utf8_fit(static_cast<const char*>(nullptr), 4), 0);
}

}  // namespace
