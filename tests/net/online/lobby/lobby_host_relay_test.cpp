// The lobby client runs the host relay from its pump: a host in a room
// whose caps ask for relay host advertises the endpoint the fake router
// gives and deletes the mapping when it leaves; a guest probes the room's
// host endpoint and reports the path.
#include <string>

#include "net/online/host_relay.h"
#include "tests/fakes/fake_router.h"
#include "tests/net/online/lobby/lobby_room_fixture.h"

class HostRelayLobby : public LobbyRoomTest {
 protected:
  FakeRouter router;
  std::string ssdp, gateway;
  void SetUp() override {
    LobbyRoomTest::SetUp();
    platform_socket_set_nonblocking(s->stream.sock);  // the pump reads the server side
    ASSERT_EQ(fake_router_start(&router), 0);
    router.description = fake_router_description({{"urn:schemas-upnp-org:service:WANIPConnection:1", "/ctl"}}, "");
    ssdp = fake_router_ssdp_target(&router);
    gateway = fake_router_gateway(&router);
    HNetHostPortSeams seams = {ssdp.c_str(), nullptr, gateway.c_str()};
    hnet_host_port_set_seams(&seams);
    s->in_room = 1;
    s->caps.valid = 1;
    s->caps.relay_host = 1;
    s->caps.relay_via_ice = 0;
  }
  void TearDown() override {
    LobbyRoomTest::TearDown();
    hnet_host_port_set_seams(nullptr);
    fake_router_stop(&router);
  }
  // Pumps until a sent message holds needle; all that was sent meanwhile.
  bool PumpUntilSent(const std::string& needle, std::string* found) {
    return lobby_pump_until([&] {
      for (const std::string& m : sent())
        if (m.find(needle) != std::string::npos) {
          *found = m;
          return true;
        }
      return false;
    });
  }
};

TEST_F(HostRelayLobby, HostAdvertisesThroughTheLobbyAndLeaveDeletesTheMapping) {
  int port = hnet_udp_find_free_port(40000, 2000);
  ASSERT_GT(port, 0);
  s->is_host = 1;
  snprintf(s->local_bind, sizeof s->local_bind, "0.0.0.0:%d", port);
  std::string message;
  ASSERT_TRUE(PumpUntilSent("set_host_endpoint", &message));
  EXPECT_EQ(message, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"203.0.113.7:" + std::to_string(port) + "\"}");
  HNetHostRelayStatus st;
  EXPECT_EQ(hnet_lobby_host_relay_status(&st), 1);
  EXPECT_EQ(st.mode, 1);
  EXPECT_STREQ(st.port.method, "upnp");
  hnet_lobby_leave();
  EXPECT_EQ(fake_router_count(&router, "DeletePortMapping"), 1);
  EXPECT_EQ(hnet_lobby_host_relay_status(&st), 0);
}

TEST_F(HostRelayLobby, HostWithoutABindPortOrWithIceRelayStaysOff) {
  s->is_host = 1;
  s->local_bind[0] = 0;
  hnet_lobby_pump();
  HNetHostRelayStatus st;
  EXPECT_EQ(hnet_lobby_host_relay_status(&st), 0);
  snprintf(s->local_bind, sizeof s->local_bind, "0.0.0.0:7777");
  s->caps.relay_via_ice = 1;
  hnet_lobby_pump();
  EXPECT_EQ(hnet_lobby_host_relay_status(&st), 0);
  EXPECT_TRUE(fake_router_calls(&router).empty());
}

TEST_F(HostRelayLobby, GuestProbesTheHostEndpointAndReportsTheDirectPath) {
  HNetHostPort* host = nullptr;  // the host's opener answers the probes
  ASSERT_EQ(hnet_host_port_open(&host, 0, "127.0.0.1:9", 0), 0);
  HNetHostPortStatus hs;
  hnet_host_port_status(host, &hs);
  s->is_host = 0;
  snprintf(s->info.host_endpoint, sizeof s->info.host_endpoint, "127.0.0.1:%u", (unsigned)hs.game_port);
  std::string message;
  bool reported = lobby_pump_until([&] {
    hnet_host_port_pump(host);
    for (const std::string& m : sent())
      if (m.find("path_report") != std::string::npos) message = m;
    return !message.empty();
  });
  hnet_host_port_release(&host);
  ASSERT_TRUE(reported);
  EXPECT_EQ(message, "{\"op\":\"path_report\",\"path\":\"direct\"}");
  HNetHostRelayStatus st;
  EXPECT_EQ(hnet_lobby_host_relay_status(&st), 1);
  EXPECT_STREQ(st.last_path, "direct");
}
