// One lobby client in a room of the fake lobby server, beside stand-in
// members: readiness and "all_ready", seat moves, swap asks forwarded both
// ways, a kick, signals forwarded with their sender, and a launch whose
// member rows come ahead of its keys.
#include <gtest/gtest.h>

#include <string>

#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_seats.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/net/online/lobby/lobby_wait.h"

namespace {

class LobbyRoomFake : public ::testing::Test {
 protected:
  void SetUp() override {
    hnet_lobby_disconnect();
    lobby_test_configure();
    ASSERT_EQ(fake_lobby_start(&fake), 0);
    std::string url = "ws://127.0.0.1:" + std::to_string(fake.port) + "/";
    ASSERT_EQ(hnet_lobby_connect(url.c_str()), 0);
    ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_ready() != 0; }));
    ASSERT_EQ(hnet_lobby_create("Room", nullptr, nullptr, nullptr, "0.0.0.0:7801", nullptr, 4), 0);
    ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_in_lobby() != 0; }));
  }
  void TearDown() override {
    hnet_lobby_disconnect();
    fake_lobby_stop(&fake);
  }
  static bool has(const std::vector<std::string>& v, const std::string& part) {
    for (auto& m : v)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  FakeLobby fake;
};

TEST_F(LobbyRoomFake, SeatsSwapsKickAndSignals) {
  EXPECT_TRUE(lobby_pump_until([] { return hnet_lobby_local_ready() != 0; }));  // automatic readiness
  fake_lobby_add_member(&fake, "p-kai", "Kai", 1, 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_member_count() == 2; }));
  EXPECT_EQ(hnet_lobby_all_ready(), 0);
  // A seat move comes back as a room update.
  ASSERT_EQ(hnet_lobby_seat_move_self(2), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_join_info()->local_slot == 2; }));
  // A swap request reaches the member in that seat; its answer comes back.
  ASSERT_EQ(hnet_lobby_seat_swap_request(1), 0);
  ASSERT_TRUE(lobby_wait_until([&] { return has(fake_lobby_sent_to(&fake, "p-kai"), "\"op\":\"seat_swap_ask\""); }));
  EXPECT_TRUE(has(fake_lobby_sent_to(&fake, "p-kai"), "\"asker_name\":\"Rin\",\"from_slot\":2"));
  fake_lobby_send_text(&fake, "{\"op\":\"seat_swap_result\",\"accept\":false}");
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_seat_swap_outgoing() == HNET_SWAP_REFUSED; }));
  // A signal to the member goes out with this player as its sender.
  ASSERT_EQ(hnet_lobby_send_signal_to("p-kai", 3, 1, "cand"), 0);
  ASSERT_TRUE(lobby_wait_until([&] {
    return has(fake_lobby_sent_to(&fake, "p-kai"), "\"type\":3,\"flag\":1,\"text\":\"cand\",\"from_player_id\":\"player-1\"");
  }));
  ASSERT_EQ(hnet_lobby_kick(1), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_member_count() == 1; }));
  EXPECT_TRUE(has(fake_lobby_sent_to(&fake, "p-kai"), "{\"op\":\"kicked\"}"));
  EXPECT_EQ(fake_lobby_count_op(&fake, "kick"), 1);
}

TEST_F(LobbyRoomFake, LaunchWithAMemberNamedLikeAKey) {
  {
    std::lock_guard<std::mutex> lock(fake.mu);
    fake.script.transport = "ice";
  }
  fake_lobby_add_member(&fake, "p-x", "relay_endpoint", 1, 1);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_all_ready() != 0; }));
  ASSERT_EQ(hnet_lobby_request_start(nullptr), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_launch_pending() != 0; })) << hnet_lobby_last_error();
  const HNetLobbyJoinInfo* info = hnet_lobby_join_info();
  EXPECT_STREQ(info->host_endpoint, "127.0.0.1:7801");
  EXPECT_EQ(info->server_input_relay, 0);
  EXPECT_STREQ(info->match_bind, "0.0.0.0:7801");
  EXPECT_STREQ(info->match_peer, "127.0.0.1:9");  // the member's own endpoint
  HNetLobbyLaunch out;
  EXPECT_EQ(hnet_lobby_try_fill_launch(&out), 1);
}

}  // namespace
