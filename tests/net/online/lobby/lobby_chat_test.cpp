// Lobby chat: the rings and their sequence numbers, filtering of player
// lines only, the block list, chat reports and their escaping; and the
// room chat through the fake lobby server.
#include <gtest/gtest.h>

#include <string>

#include "net/online/lobby/lobby_chat.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/net/online/lobby/lobby_room_fixture.h"

namespace {

class LobbyChat : public LobbyRoomTest {};

std::string chat(const std::string& text, const char* from = "p2", const char* extra = "") {
  return "{\"op\":\"chat\",\"text\":\"" + text + "\",\"from_player_id\":\"" + from +
         "\",\"from_account\":\"acc\",\"from\":\"Ann\",\"mid\":\"m-" + text + "\"" + extra + "}";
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
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_chat_count(), 0);
  EXPECT_EQ(hnet_lobby_server_chat_count(), 0);
  fake_lobby_stop(&f);
}

}  // namespace
