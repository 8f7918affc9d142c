// Lobby chat: the rings and their sequence numbers, filtering of player
// lines only, the block list, chat reports and their escaping; and the
// room chat through the fake lobby server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/utf8.h"
#include "net/online/chat_filter.h"
#include "net/online/lobby/lobby_chat.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/net/online/chat_clean_lines.h"
#include "tests/net/online/chat_evasions.h"
#include "tests/net/online/lobby/lobby_room_fixture.h"

namespace {

class LobbyChat : public LobbyRoomTest {};

std::string chat(const std::string& text, const char* from = "p2", const char* extra = "") {
  return "{\"op\":\"chat\",\"text\":\"" + text + "\",\"from_player_id\":\"" + from +
         "\",\"from_account\":\"acc\",\"from\":\"Ann\",\"mid\":\"m-" + text + "\"" + extra + "}";
}

// A JSON string body for any bytes: quotes, backslashes and controls escaped.
std::string json_text(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// The newest line of a channel, or a line with sequence 0 when it is empty.
HNetLobbyChatLine newest(int server) {
  HNetLobbyChatLine line = {};
  const int n = server ? hnet_lobby_server_chat_count() : hnet_lobby_chat_count();
  if (n > 0) (server ? hnet_lobby_server_chat_get : hnet_lobby_chat_get)(n - 1, &line);
  return line;
}

// Every evasion of the shared table, from a player in the room chat and in
// the server chat: one line each, the word masked, the rest of the line
// kept, valid UTF-8. A message carrying bytes that are not UTF-8 is not a
// lobby message: it is refused with one log line and the next one arrives.
TEST_F(LobbyChat, EvasionsAreMaskedInRoomAndServerChat) {
  if (!hnet_chat_filter_enabled()) GTEST_SKIP() << "the filter is switched off in this process";
  for (const ChatEvasion& c : k_chat_evasions) {
    const std::string text = std::string("hi ") + c.in + " ok\u00E9";
    for (int server = 0; server < 2; server++) {
      const int before = newest(server).seq;
      const std::string json = std::string("{\"op\":\"") + (server ? "server_chat" : "chat") + "\",\"text\":\"" +
                               json_text(text) + "\",\"from_player_id\":\"p2\",\"from\":\"Ann\",\"mid\":\"m1\"}";
      testing::internal::CaptureStderr();
      feed(json);
      const std::string err = testing::internal::GetCapturedStderr();
      const HNetLobbyChatLine line = newest(server);
      if (c.invalid) {
        EXPECT_EQ(line.seq, before) << c.why;
        EXPECT_EQ(err.rfind("hnet_lobby: a server message that is not one JSON object", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one log line: " << err;
        feed(std::string("{\"op\":\"") + (server ? "server_chat" : "chat") + "\",\"text\":\"next\"}");
        EXPECT_STREQ(newest(server).text, "next") << c.why;
        continue;
      }
      EXPECT_EQ(err, "") << c.why;
      ASSERT_EQ(line.seq, before + 1) << c.why;
      EXPECT_EQ(std::string(line.text), std::string("hi ") + c.out + " ok\u00E9") << c.why;
      EXPECT_TRUE(utf8_valid(line.text, strlen(line.text))) << c.why;
    }
  }
}

// The reader cuts every text to its field before a character that does
// not fit whole: two-, three- and four-byte characters across the limit.
TEST_F(LobbyChat, TextsAreCutOnACharacterBoundary) {
  const std::string name = std::string(62, 'n') + "\u00E9";          // 64 bytes for 63
  const std::string text = std::string(254, 't') + "\u00E9";         // 256 bytes for 255
  const std::string player = std::string(37, 'p') + "\u20AC";        // 40 bytes for 39
  const std::string mid = std::string(36, 'm') + "\U0001F600";       // 40 bytes for 39
  const std::string account = std::string(38, 'a') + "\U0001F600";   // 42 bytes for 39
  feed("{\"op\":\"chat\",\"text\":\"" + text + "\",\"from_player_id\":\"" + player + "\",\"from_account\":\"" +
       account + "\",\"from\":\"" + name + "\",\"mid\":\"" + mid + "\"}");
  HNetLobbyChatLine line = newest(0);
  ASSERT_GT(line.seq, 0);
  EXPECT_EQ(std::string(line.from), std::string(62, 'n'));
  EXPECT_EQ(std::string(line.text), std::string(254, 't'));
  EXPECT_EQ(std::string(line.from_player_id), std::string(37, 'p'));
  EXPECT_EQ(std::string(line.mid), std::string(36, 'm'));
  EXPECT_EQ(std::string(line.from_account), std::string(38, 'a'));
  // A member's name in the room record, and one that fits exactly.
  enter(false, row(0, "h", false, "Host") + "," + row(1, "me", false, name.c_str()));
  HNetLobbyMember m;
  ASSERT_EQ(hnet_lobby_member_get(1, &m), 1);
  EXPECT_EQ(std::string(m.display_name), std::string(62, 'n'));
  const std::string fits = std::string(61, 'n') + "\u00E9";
  enter(false, row(0, "h", false, "Host") + "," + row(1, "me", false, fits.c_str()));
  ASSERT_EQ(hnet_lobby_member_get(1, &m), 1);
  EXPECT_EQ(std::string(m.display_name), fits);
  // The own name, which goes to the server in the greeting, is cut alike.
  hnet_lobby_set_display_name(name.c_str());
  EXPECT_EQ(std::string(hnet_lobby_display_name()), std::string(62, 'n'));
  hnet_lobby_set_display_name("Rin");
}

TEST_F(LobbyChat, TheSixtyFifthLineReplacesTheFirst) {
  for (int i = 1; i <= 65; i++) feed(chat("line" + std::to_string(i)));
  feed(chat(""));  // no text: dropped
  ASSERT_EQ(hnet_lobby_chat_count(), 64);
  HNetLobbyChatLine line;
  ASSERT_EQ(hnet_lobby_chat_get(0, &line), 1);
  EXPECT_STREQ(line.text, "line2");
  EXPECT_EQ(line.seq, 2);
  ASSERT_EQ(hnet_lobby_chat_get(63, &line), 1);
  EXPECT_EQ(line.seq, 65);
  EXPECT_EQ(hnet_lobby_chat_get(64, &line), 0);
  EXPECT_EQ(hnet_lobby_chat_get(0, nullptr), 0);
  // Entering a room empties the ring; the sequence runs on.
  feed("{\"op\":\"joined\",\"lobby_id\":\"L\",\"slots\":[]}");
  EXPECT_EQ(hnet_lobby_chat_count(), 0);
  feed(chat("after"));
  ASSERT_EQ(hnet_lobby_chat_get(0, &line), 1);
  EXPECT_EQ(line.seq, 66);
}

TEST_F(LobbyChat, SystemLinesAreKeptAsTheyCamePlayerLinesAreFiltered) {
  feed(chat("you bitch", "server", ",\"system\":true"));
  feed(chat("you bitch", "p2"));
  feed(chat("mine", "me"));
  feed("{\"op\":\"server_chat\",\"text\":\"you bitch\",\"from_player_id\":\"p3\",\"from\":\"Bo\",\"mid\":\"s1\","
       "\"system\":true}");
  HNetLobbyChatLine a, b, c, d;
  ASSERT_TRUE(hnet_lobby_chat_get(0, &a) && hnet_lobby_chat_get(1, &b) && hnet_lobby_chat_get(2, &c));
  EXPECT_STREQ(a.text, "you bitch");
  EXPECT_EQ(a.system, 1);
  EXPECT_STREQ(a.mid, "");
  EXPECT_STREQ(b.text, "you *****");
  EXPECT_EQ(b.system, 0);
  EXPECT_STREQ(b.mid, "m-you bitch");
  EXPECT_STREQ(b.from, "Ann");
  EXPECT_EQ(b.own, 0);
  EXPECT_EQ(c.own, 1);
  ASSERT_EQ(hnet_lobby_server_chat_get(0, &d), 1);
  EXPECT_STREQ(d.text, "you *****");  // server chat knows no system lines
  EXPECT_EQ(d.system, 0);
  EXPECT_EQ(d.seq, 1);
}

TEST_F(LobbyChat, SendersNeedTheirConnectionAndText) {
  EXPECT_EQ(hnet_lobby_send_chat("hi"), -1);  // not in a room
  EXPECT_EQ(hnet_lobby_send_server_chat(""), -1);
  EXPECT_EQ(hnet_lobby_send_server_chat("hi \"all\""), 0);
  EXPECT_EQ(last(), "{\"op\":\"server_chat\",\"game_name\":\"Veloria\",\"text\":\"hi \\\"all\\\"\"}");
  s->in_room = 1;
  EXPECT_EQ(hnet_lobby_send_chat(std::string(600, 'x').c_str()), 0);
  EXPECT_EQ(last(), "{\"op\":\"chat\",\"text\":\"" + std::string(518, 'x') + "\"}");
}

TEST_F(LobbyChat, BlockListSkipsEmptyAndLongIds) {
  std::string forty(40, 'a');
  EXPECT_EQ(hnet_lobby_set_blocks(("one;;" + forty + ";two\"q").c_str()), 0);
  EXPECT_EQ(last(), "{\"op\":\"set_blocks\",\"accounts\":[\"one\",\"two\\\"q\"]}");
  EXPECT_EQ(hnet_lobby_set_blocks(nullptr), 0);
  EXPECT_EQ(last(), "{\"op\":\"set_blocks\",\"accounts\":[]}");
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_set_blocks("one"), -1);
}

TEST_F(LobbyChat, ReportListsTheNonEmptyIdsWithItsContext) {
  const char* mids[5] = {"a", "", "b", nullptr, "c"};
  ASSERT_EQ(hnet_lobby_report_chat(mids, 5, "", std::string(600, 'n').c_str()), 0);
  std::string m = last();
  EXPECT_EQ(m.find("{\"op\":\"chat_report\",\"v\":1,\"reason\":\"other\",\"note\":\"" + std::string(500, 'n') +
                   "\",\"game\":\"Veloria\",\"game_version\":\"1.0\",\"platform\":\"snes\",\"server\":\""),
            0u)
      << m;
  EXPECT_NE(m.find("\"lobby\":\"\",\"scope\":\"server\",\"mids\":[\"a\",\"b\",\"c\"]}"), std::string::npos) << m;
  const char* none[3] = {"", nullptr, ""};
  EXPECT_EQ(hnet_lobby_report_chat(none, 3, "spam", "x"), -1);
}

TEST(LobbyChatReport, EscapingAndLimits) {
  const char* mids[1] = {"m1"};
  HNetChatReportContext ctx = {"G", nullptr, "p", "s", "L", "lobby"};
  char out[2048];
  size_t n = hnet_chat_report_build(out, sizeof out, mids, 1, "abuse", "a\x01" "b\"\\\n", &ctx);
  ASSERT_GT(n, 0u);
  EXPECT_STREQ(out,
               "{\"op\":\"chat_report\",\"v\":1,\"reason\":\"abuse\",\"note\":\"a\\u0001b\\\"\\\\\\n\",\"game\":\"G\","
               "\"game_version\":\"\",\"platform\":\"p\",\"server\":\"s\",\"lobby\":\"L\",\"scope\":\"lobby\","
               "\"mids\":[\"m1\"]}");
  EXPECT_EQ(strlen(out), n);
  EXPECT_EQ(hnet_chat_report_build(out, 63, mids, 1, "r", "n", &ctx), 0u);   // buffer below 64
  EXPECT_EQ(hnet_chat_report_build(out, 100, mids, 1, "r", "n", &ctx), 0u);  // does not fit
  EXPECT_EQ(hnet_chat_report_build(out, sizeof out, mids, 0, "r", "n", &ctx), 0u);
  EXPECT_GT(hnet_chat_report_build(out, sizeof out, mids, 1, nullptr, nullptr, nullptr), 0u);
  // The note keeps 500 bytes cut on a character, of two, three or four bytes.
  const struct {
    const char* character;
    int repeat, kept;
  } notes[] = {{"\u00E9", 300, 249}, {"\u8DEF", 200, 166}, {"\U0001F3C1", 150, 124}};
  for (const auto& c : notes) {
    std::string note = "a", kept = "a";
    for (int i = 0; i < c.repeat; i++) note += c.character;
    for (int i = 0; i < c.kept; i++) kept += c.character;
    ASSERT_GT(hnet_chat_report_build(out, sizeof out, mids, 1, "other", note.c_str(), &ctx), 0u) << c.character;
    EXPECT_NE(std::string(out).find("\"note\":\"" + kept + "\","), std::string::npos) << out;
    EXPECT_TRUE(utf8_valid(out, strlen(out))) << c.character;
  }
}

TEST(LobbyChatServer, RoomLinesComeBackThroughTheServer) {
  FakeLobby f;
  ASSERT_EQ(fake_lobby_start(&f), 0);
  hnet_lobby_disconnect();
  lobby_test_configure();
  std::string url = "ws://127.0.0.1:" + std::to_string(f.port) + "/lobby";
  ASSERT_EQ(hnet_lobby_connect(url.c_str()), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_ready() != 0; }));
  ASSERT_EQ(hnet_lobby_create("R", nullptr, nullptr, nullptr, "127.0.0.1:7801", nullptr, 2), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_in_lobby() != 0; }));
  ASSERT_EQ(hnet_lobby_send_chat("hello you bitch"), 0);
  ASSERT_EQ(hnet_lobby_send_server_chat("to all"), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_chat_count() == 1 && hnet_lobby_server_chat_count() == 1; }));
  HNetLobbyChatLine line;
  ASSERT_EQ(hnet_lobby_chat_get(0, &line), 1);
  EXPECT_STREQ(line.text, "hello you *****");
  EXPECT_EQ(line.own, 1);
  EXPECT_STREQ(line.from, "Rin");
  ASSERT_EQ(hnet_lobby_set_blocks("acc-1;acc-2"), 0);
  ASSERT_TRUE(lobby_wait_until([&] { return fake_lobby_count_op(&f, "set_blocks") == 1; }));
  EXPECT_EQ(fake_lobby_messages(&f, "set_blocks")[0], "{\"op\":\"set_blocks\",\"accounts\":[\"acc-1\",\"acc-2\"]}");
  const char* mids[1] = {line.mid};
  ASSERT_EQ(hnet_lobby_report_chat(mids, 1, "abuse", ""), 0);
  ASSERT_TRUE(lobby_wait_until([&] { return fake_lobby_count_op(&f, "chat_report") == 1; }));
  std::string report = fake_lobby_messages(&f, "chat_report")[0];
  EXPECT_NE(report.find("\"server\":\"" + url + "\",\"lobby\":\"lobby-"), std::string::npos) << report;
  EXPECT_NE(report.find("\"scope\":\"lobby\""), std::string::npos);
  // Ordinary lines make the same round trip and come back as they went.
  for (const ChatCleanLine& c : k_chat_clean_lines) {
    const int before = hnet_lobby_chat_count();
    ASSERT_EQ(hnet_lobby_send_chat(c.text), 0) << c.text;
    ASSERT_TRUE(lobby_pump_until([&] { return hnet_lobby_chat_count() == before + 1; })) << c.text;
    HNetLobbyChatLine back;
    ASSERT_EQ(hnet_lobby_chat_get(before, &back), 1);
    EXPECT_STREQ(back.text, c.text) << c.why;
  }
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_chat_count(), 0);
  EXPECT_EQ(hnet_lobby_server_chat_count(), 0);
  fake_lobby_stop(&f);
}

}  // namespace
