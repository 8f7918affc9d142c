// Dispatcher of server messages, fed directly: welcome, op cuts, the match
// signal ring, errors, and keys that stand anywhere but at the top level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/lobby_internal.h"

namespace {

class LobbyDispatch : public ::testing::Test {
 protected:
  void SetUp() override { hnet_lobby_disconnect(); }
  void TearDown() override { hnet_lobby_disconnect(); }
  static void feed(const std::string& json) { lobby_handle_server_json(json.c_str(), json.size()); }
};

TEST_F(LobbyDispatch, WelcomeWithoutPlayerIdStillSendsHelloListAndCredentials) {
  feed("{\"op\":\"welcome\"}");
  EXPECT_STREQ(hnet_lobby_player_id(), "");
  HNetLobbyState* s = lobby_state();
  ASSERT_EQ(s->pre_count, 2);  // not connected: no credentials request
  EXPECT_EQ(std::string(s->pre[0]).find("{\"op\":\"hello\""), 0u);
  EXPECT_EQ(std::string(s->pre[1]).find("{\"op\":\"list\""), 0u);
  // A nested player_id is not the message's own.
  hnet_lobby_disconnect();
  feed("{\"op\":\"welcome\",\"x\":{\"player_id\":\"spoof\"}}");
  EXPECT_STREQ(hnet_lobby_player_id(), "");
  feed("{\"op\":\"welcome\",\"player_id\":\"0123456789012345678901234567890123456789XYZ\"}");
  EXPECT_STREQ(hnet_lobby_player_id(), "012345678901234567890123456789012345678");  // 39 kept
}

TEST_F(LobbyDispatch, OpIsCutToThirtyOneCharacters) {
  std::string op40 = "welcome" + std::string(33, 'x');
  feed("{\"op\":\"" + op40 + "\"}");
  feed("{\"op\":\"welcomexxxxxxxxxxxxxxxxxxxxxxxx\"}");  // 31 characters, still not "welcome"
  EXPECT_EQ(lobby_state()->pre_count, 0);
}

TEST_F(LobbyDispatch, SignalRingKeepsTheNewestThirtyTwo) {
  for (int i = 0; i < 33; i++)
    feed("{\"op\":\"signal\",\"type\":5,\"flag\":" + std::to_string(i) + ",\"text\":\"c" + std::to_string(i) + "\"}");
  int type = 0, flag = -1;
  char text[64];
  ASSERT_EQ(hnet_lobby_poll_signal(&type, &flag, text, sizeof text), 1);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(flag, 1);  // the oldest went
  EXPECT_STREQ(text, "c1");
  int n = 1;
  while (hnet_lobby_poll_signal(&type, &flag, text, sizeof text)) n++;
  EXPECT_EQ(n, 32);
}

TEST_F(LobbyDispatch, ErrorCodes) {
  struct {
    std::string json;
    const char* code_after;
  } cases[] = {
      {"{\"op\":\"error\",\"code\":\"bad_thing\"}", "bad_thing"},
      {"{\"op\":\"error\",\"detail\":\"probe_signal\",\"code\":\"other\"}", "bad_thing"},  // left untouched
      {"{\"op\":\"error\",\"code\":\"cooldown\",\"retry_secs\":30}", "cooldown"},
  };
  for (auto& c : cases) {
    feed(c.json);
    EXPECT_STREQ(hnet_lobby_last_error(), c.code_after) << c.json;
  }
  hnet_lobby_clear_last_error();
  EXPECT_STREQ(hnet_lobby_last_error(), "");
}

TEST_F(LobbyDispatch, BrokenMessagesAreIgnored) {
  const char* cases[] = {"", "{", "[]", "\"op\"", "{\"op\":5}", "{\"op\":\"welcome\"", "{\"op\":\"signal\",\"type\":\"x\"}"};
  for (const char* c : cases) feed(c);
  EXPECT_EQ(lobby_state()->pre_count, 0);
  int type = -1;
  // A type that is not a number reads as 0 and still queues.
  ASSERT_EQ(hnet_lobby_poll_signal(&type, nullptr, nullptr, 0), 1);
  EXPECT_EQ(type, 0);
}

}  // namespace
