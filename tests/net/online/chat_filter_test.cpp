// Chat word filter: whole words and fragments, the folds that defeat
// look-alikes, edges judged on the text's own characters, and the texts it
// leaves alone. The switch variants run as their own ctest processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/online/chat_filter.h"

namespace {

std::string filtered(const std::string& text, int* matches = nullptr) {
  char buf[4200];
  snprintf(buf, sizeof buf, "%s", text.c_str());
  int n = hnet_chat_filter_apply(buf, sizeof buf);
  if (matches) *matches = n;
  return buf;
}

TEST(ChatFilter, MasksWordsAndFragmentsAfterFolding) {
  struct {
    const char* in;
    const char* out;
    int matches;
  } cases[] = {
      {"you bitch", "you *****", 1},
      {"a bitchy day", "a bitchy day", 0},             // a whole word inside a longer word stays
      {"unfuckingbelievable", "un****ingbelievable", 1},  // a fragment matches anywhere
      {"B1TCH", "*****", 1},                             // capitals and a digit look-alike
      {"biiiitchhh now", "********** now", 1},           // repeats are absorbed
      {"b.i.t.c.h!", "*********!", 1},                   // dots inside a long word are masked too
      {"a.s.s", "a.s.s", 0},                             // three letters: no separators skipped
      {"ass and arse", "*** and ****", 2},
      {"class", "class", 0},
      {"YOUBITCHNOW", "YOU*****NOW", 1},                 // capitals around count as edges
      {"\xef\xbd\x82itch", "*****", 1},                  // fullwidth b
      {"$hit", "****", 1},
  };
  for (const auto& c : cases) {
    int n = -1;
    EXPECT_EQ(filtered(c.in, &n), c.out) << c.in;
    EXPECT_EQ(n, c.matches) << c.in;
  }
}

TEST(ChatFilter, AnAccentedLetterOfTwoBytesBecomesOneAsterisk) {
  std::string in = "b\xc3\xaftch";  // bïtch
  std::string out = filtered(in);
  EXPECT_EQ(out, "*****");
  EXPECT_LT(out.size(), in.size());
}

TEST(ChatFilter, LeavesInvalidOrOverlongTextsAlone) {
  // A text whose last byte starts a cut sequence.
  char cut[16] = "bitch \xc3";
  EXPECT_EQ(hnet_chat_filter_apply(cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "bitch \xc3");
  // A sequence cut by the buffer end (no terminator inside the size).
  char raw[8] = {'b', 'i', 't', 'c', 'h', ' ', (char)0xe2, (char)0x82};
  EXPECT_EQ(hnet_chat_filter_apply(raw, sizeof raw), 0);
  // 1,025 code points are returned unchanged; 1,024 are filtered.
  std::string long_text = "bitch" + std::string(1019, ' ');
  EXPECT_EQ(filtered(long_text), std::string("*****") + std::string(1019, ' '));
  long_text += " ";
  EXPECT_EQ(filtered(long_text), long_text);
  EXPECT_EQ(hnet_chat_filter_apply(nullptr, 10), 0);
  char empty[4] = "";
  EXPECT_EQ(hnet_chat_filter_apply(empty, sizeof empty), 0);
}

TEST(ChatFilter, CopyCutsAndFiltersTheCopy) {
  char out[8];
  EXPECT_EQ(hnet_chat_filter_copy("bitch and more", out, sizeof out), 1);
  EXPECT_STREQ(out, "***** a");
  EXPECT_EQ(hnet_chat_filter_copy(nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(hnet_chat_filter_copy("x", nullptr, 4), 0);
}

TEST(ChatFilter, TheBuiltInListLoads) {
  EXPECT_GT(hnet_chat_filter_word_count(), 10);
  EXPECT_LE(hnet_chat_filter_word_count(), 1024);
}

// Run by ctest with HNET_CHAT_FILTER unset, "1" and "false".
TEST(ChatFilterEnv, TheSwitchDecidesAtLoading) {
  const char* env = getenv("HNET_CHAT_FILTER");
  bool off = env && env[0] && strchr("0fFnN", env[0]);
  char text[32] = "you bitch";
  EXPECT_EQ(hnet_chat_filter_apply(text, sizeof text), off ? 0 : 1);
  EXPECT_STREQ(text, off ? "you bitch" : "you *****");
  EXPECT_EQ(hnet_chat_filter_enabled(), off ? 0 : 1);
}

}  // namespace
