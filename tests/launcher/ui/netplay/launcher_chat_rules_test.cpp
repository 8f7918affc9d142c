// The chat panel's and report modal's rules: what a typed line sends, which
// lines show with the moderation list, when the log follows, the report
// reasons and when a report can be sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "launcher/social/halcyn_moderation.h"
#include "launcher/ui/netplay/launcher_chat_rules.h"
#include "tests/common/temp_dir.h"
#include "tests/fakes/fake_netplay_table.h"

namespace {

// The call trims the buffer in place and returns a pointer into it. For "  hi  " the trailing
// spaces are cut, leaving "  hi", and the result starts two characters in, at "hi". Blank or empty
// input gives null and leaves the buffer as typed.
TEST(ChatRules, TextToSend) {
  const struct { const char* typed; const char* sent; const char* left; } cases[] = {
      {"   ", nullptr, "   "},
      {"", nullptr, ""},
      {"  hi  ", "hi", "  hi"},
      {"a b ", "a b", "a b"},
      {"word", "word", "word"},
  };
  for (const auto& c : cases) {
    // Each case needs its own writable copy, since trimming writes into the text and the table
    // holds string literals.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", c.typed);
    const char* sent = chat_text_to_send(buffer);
    if (c.sent)
      EXPECT_STREQ(sent, c.sent) << '"' << c.typed << '"';
    else
      EXPECT_EQ(sent, nullptr) << '"' << c.typed << '"';
    EXPECT_STREQ(buffer, c.left) << '"' << c.typed << '"';
  }
}

TEST(ChatRules, IgnoredSendersHiddenOwnAndSystemShown) {
  TempDir dir;
  halcyn_moderation_load(dir.path.c_str());
  halcyn_moderation_set("acct-ign", "Troll", 1);
  halcyn_moderation_set("acct-blk", "Worse", 2);
  // Levels 1 and 2 both hide a sender, but a line marked own or system shows even when its account
  // is listed. An empty account matches no entry, so it shows too.
  const struct { const char* account; int own, system; bool shown; } cases[] = {
      {"acct-ign", 0, 0, false}, {"acct-blk", 0, 0, false}, {"acct-ok", 0, 0, true},
      {"acct-ign", 1, 0, true},  {"acct-blk", 0, 1, true},  {"", 0, 0, true},
  };
  for (const auto& c : cases) {
    HalcynLauncherCNetplayChatMessage line{};
    std::snprintf(line.account, sizeof line.account, "%s", c.account);
    line.own = c.own;
    line.system = c.system;
    EXPECT_EQ(chat_line_shown(line), c.shown) << c.account << " own " << c.own << " system " << c.system;
  }
  // The moderation calls take no list handle, so entries could outlast this test; both accounts go
  // back to 0 while the TempDir still exists.
  halcyn_moderation_set("acct-ign", "Troll", 0);
  halcyn_moderation_set("acct-blk", "Worse", 0);
  halcyn_moderation_load(dir.path.c_str());
}

TEST(ChatRules, LineFillingItsFieldsIsCut) {
  HalcynLauncherCNetplayChatMessage line;
  // Filling the whole struct leaves no terminator in any text field, so strlen would run past the
  // field unless chat_end_line_texts ends each one at its last byte.
  std::memset(&line, 'x', sizeof line);
  chat_end_line_texts(&line);
  EXPECT_EQ(std::strlen(line.text), sizeof line.text - 1);
  EXPECT_EQ(std::strlen(line.name), sizeof line.name - 1);
  EXPECT_EQ(std::strlen(line.account), sizeof line.account - 1);
  EXPECT_EQ(std::strlen(line.message_id), sizeof line.message_id - 1);
}

TEST(ChatRules, LogFollowsOnlyANewLastSequence) {
  // The call both reads and updates seen: 5 against 0 follows and stores 5, so a second 5 does not
  // follow.
  uint32_t seen = 0;
  EXPECT_FALSE(chat_log_follows(0, &seen));
  EXPECT_TRUE(chat_log_follows(5, &seen));
  EXPECT_EQ(seen, 5u);
  EXPECT_FALSE(chat_log_follows(5, &seen));  // more lines kept, same last one
  EXPECT_TRUE(chat_log_follows(6, &seen));
}

TEST(ChatRules, ReportReasonsAndSending) {
  // Out-of-range indexes on either side fall back to 0, so the result can index kChatReasons
  // directly.
  EXPECT_EQ(chat_report_reason_index(9), 0);
  EXPECT_EQ(chat_report_reason_index(-1), 0);
  EXPECT_EQ(chat_report_reason_index(6), 6);
  EXPECT_STREQ(kChatReasons[chat_report_reason_index(9)].label, "Harassment");
  EXPECT_STREQ(kChatReasons[chat_report_reason_index(9)].key, "harassment");
  EXPECT_STREQ(kChatReasons[6].label, "Something else");
  FakeNetplayTable np;
  // This is the passing baseline; each check below changes one input from it.
  EXPECT_TRUE(chat_report_can_send(true, &np.table, "m-1"));
  EXPECT_FALSE(chat_report_can_send(true, &np.table, ""));
  EXPECT_FALSE(chat_report_can_send(true, &np.table, nullptr));
  EXPECT_FALSE(chat_report_can_send(false, &np.table, "m-1"));
  // This comes last because it alters the table the earlier checks share.
  np.clear("chat_report");
  EXPECT_FALSE(chat_report_can_send(true, &np.table, "m-1"));
}

}  // namespace
