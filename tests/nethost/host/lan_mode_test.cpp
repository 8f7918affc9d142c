// The adapter's two-seat LAN room through the table: create, join by direct
// IP and by the room file, the member slots, the guest's upkeep in the pump,
// kick and leave. The other side is d-14a's direct-IP host or the room file
// itself; the room file lives in the test's scratch folder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/online/lobby/lobby.h"
#include "net/os.h"
#include "nethost/lan/lan_direct.h"
#include "nethost/lan/lan_room_file.h"
#include "tests/nethost/host/lan_mode_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::pump_until;

using LanModeTwoSeat = hnh_test::LanModeFixture;
using hnh_test::guest_hears;
using hnh_test::PumpedHost;
using hnh_test::seat_guest;
using hnh_test::SeatedGuest;

TEST_F(LanModeTwoSeat, CreateRewritesTheEndpointAndWritesTheRoomFile) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  char endpoint[64] = "";
  EXPECT_EQ(t->create(t->context, "Den", endpoint, "", nullptr, 1, 2), 0);
  EXPECT_STREQ(endpoint, "127.0.0.1:7777");
  EXPECT_EQ(t->in_lobby(t->context), 1);
  EXPECT_EQ(t->is_host(t->context), 1);
  EXPECT_EQ(t->member_count(t->context), 2);
  EXPECT_EQ(t->all_ready(t->context), 0);
  EXPECT_STREQ(halcyn_netplay_host_resume_endpoint(), "127.0.0.1:7777");
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_STREQ(r.room_name, "Den");
  EXPECT_STREQ(r.host_name, "Host");
  EXPECT_STREQ(r.endpoint, "127.0.0.1:7777");

  hnet_ipv4_row rows[1];
  const int n = hnet_ipv4_enumerate(rows, 1);
  const std::string port = free_endpoint().substr(10);  // after "127.0.0.1:"
  char any[64];
  snprintf(any, sizeof any, "0.0.0.0:%s", port.c_str());
  EXPECT_EQ(t->create(t->context, "", any, "", nullptr, 1, 2), 0);
  if (n > 0) {
    EXPECT_EQ(std::string(any), std::string(rows[0].address) + ":" + port);
  }
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_STREQ(r.room_name, "Sorvex Veloria VS");  // the config title

  t->leave(t->context);
  EXPECT_FALSE(std::filesystem::exists(path));  // the host deletes it
  EXPECT_EQ(t->in_lobby(t->context), 0);
}

TEST_F(LanModeTwoSeat, FourPlayersGiveATwoSeatRoom) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  char endpoint[64] = "";
  EXPECT_EQ(t->create(t->context, "Den", endpoint, "", nullptr, 1, 4), 0);
  EXPECT_EQ(t->lobby_max_slots(t->context), 2);
  EXPECT_STREQ(t->last_error(t->context), "lan_two_seats_only");
}

TEST_F(LanModeTwoSeat, JoinAnswersFromEitherSource) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  const std::string dead = "lan:" + free_endpoint();
  {
    hnh_test::FastClock fast;
    // No host and no room file.
    EXPECT_EQ(t->join(t->context, dead.c_str(), "", nullptr), -3);
    // The room file refuses the password.
    HNetLanLobbyRoom r = file_room("pw");
    ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
    EXPECT_EQ(t->join(t->context, dead.c_str(), "nope", nullptr), -2);
  }
  // The direct-IP host refuses the password.
  const std::string ep = free_endpoint();
  PumpedHost ph;
  ASSERT_EQ(hnet_lan_direct_host_open(&ph.host, ep.c_str()), 0);
  ph.room = file_room("pw");
  ph.start();
  const std::string id = "lan:" + ep;
  EXPECT_EQ(t->join(t->context, id.c_str(), "nope", nullptr), -2);
  // A good password seats the guest over direct IP.
  hnet_lobby_set_display_name("Rin");
  EXPECT_EQ(t->join(t->context, id.c_str(), "pw", nullptr), 0);
  ph.halt();
  EXPECT_EQ(t->in_lobby(t->context), 1);
  EXPECT_EQ(t->is_host(t->context), 0);
  EXPECT_STREQ(halcyn_netplay_host_resume_endpoint(), ep.c_str());
  HalcynLauncherCNetplayMember m;
  ASSERT_EQ(t->member_get(t->context, 1, &m), 1);
  EXPECT_EQ(m.local, 1);
  EXPECT_EQ(m.seat, 1);
  EXPECT_STREQ(m.name, "Rin");
  // The host kicks the guest: it leaves at the next pump.
  EXPECT_EQ(hnet_lan_direct_host_notify_kick(ph.host), 0);
  EXPECT_TRUE(pump_until(t, [&] { return t->in_lobby(t->context) == 0; }));
}

TEST_F(LanModeTwoSeat, ADirectJoinThatFailsFallsBackToTheRoomFile) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  hnet_lobby_set_display_name("Rin");
  HNetLanLobbyRoom r = file_room("");
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  const std::string id = "lan:" + free_endpoint();
  {
    hnh_test::FastClock fast;
    EXPECT_EQ(t->join(t->context, id.c_str(), "", nullptr), 0);
  }
  EXPECT_EQ(t->member_count(t->context), 2);
  EXPECT_EQ(t->all_ready(t->context), 1);
  HalcynLauncherCNetplayMember m;
  ASSERT_EQ(t->member_get(t->context, 0, &m), 1);
  EXPECT_STREQ(m.name, "Aoi");
  EXPECT_EQ(m.host, 1);
  EXPECT_EQ(m.local, 0);
  EXPECT_EQ(t->kick_member(t->context, 1), -1);  // a guest cannot kick
  EXPECT_STREQ(halcyn_netplay_host_resume_endpoint(), "127.0.0.1:1");
  // Another copy takes the seat: this guest leaves at the next pump.
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  strcpy(r.guest_name, "Someone");
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  t->pump(t->context);
  EXPECT_EQ(t->in_lobby(t->context), 0);
}

TEST_F(LanModeTwoSeat, ADirectGuestIsSeatedAndOnlyItsSeatIsKicked) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_TRUE(host_room(t, &ep));
  EXPECT_EQ(t->kick_member(t->context, 1), -1);  // nobody seated
  SeatedGuest g;
  ASSERT_TRUE(seat_guest(t, ep, &g));
  HalcynLauncherCNetplayMember m;
  ASSERT_EQ(t->member_get(t->context, 1, &m), 1);
  EXPECT_STREQ(m.name, "Rin");
  EXPECT_EQ(m.local, 0);
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_STREQ(r.guest_name, "Rin");  // the file shows the seat taken
  EXPECT_EQ(t->kick_member(t->context, 0), -1);  // the host's own seat
  EXPECT_EQ(t->kick_member(t->context, 5), -1);
  EXPECT_EQ(t->kick_member(t->context, 1), 0);
  EXPECT_EQ(t->all_ready(t->context), 0);
  EXPECT_TRUE(guest_hears(g.guest, &g.room, 2));
}

TEST_F(LanModeTwoSeat, AfterASwapTheHostPlaysTheOtherPlayerButStaysSeatZero) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_TRUE(host_room(t, &ep));
  EXPECT_EQ(t->request_start(t->context, nullptr), -1);  // nobody seated
  SeatedGuest g;
  ASSERT_TRUE(seat_guest(t, ep, &g));
  EXPECT_EQ(t->seat_swap_request(t->context, 0), -1);  // the host's own seat
  EXPECT_EQ(t->seat_swap_request(t->context, 1), 0);
  EXPECT_EQ(t->seat_swap_outgoing(t->context), 2);
  EXPECT_EQ(t->seat_swap_clear(t->context), 1);
  EXPECT_EQ(t->seat_swap_outgoing(t->context), 0);
  HalcynLauncherCNetplayMember m;
  ASSERT_EQ(t->member_get(t->context, 0, &m), 1);
  EXPECT_EQ(m.seat, 1);  // the host now plays player 2

  ASSERT_EQ(t->request_start(t->context, nullptr), 0);
  EXPECT_EQ(t->launch_pending(t->context), 1);
  HalcynLauncherCNetplayLaunch l;
  ASSERT_EQ(t->fill_launch(t->context, &l), 1);
  EXPECT_EQ(l.local_seat, 0);
  EXPECT_EQ(l.seat_map[0], 1);
  EXPECT_EQ(l.seat_map[1], 0);
  EXPECT_EQ(l.players, 2);
  EXPECT_EQ(l.seat_capacity, 2);
  EXPECT_EQ(l.bind_endpoint, "0.0.0.0:" + ep.substr(10));
  EXPECT_NE(l.session_id, 0u);
  // The guest hears the start, with the same id.
  EXPECT_TRUE(guest_hears(g.guest, &g.room, 1));
  EXPECT_EQ(g.room.session_id, l.session_id);
  // Each start draws a fresh id: never 0, never the one before (a count
  // would come back as the last id + 1).
  std::vector<uint32_t> ids = {l.session_id};
  for (int i = 0; i < 8; i++) {
    ASSERT_EQ(t->request_start(t->context, nullptr), 0);
    ASSERT_EQ(t->fill_launch(t->context, &l), 1);
    EXPECT_NE(l.session_id, 0u);
    EXPECT_NE(l.session_id, ids.back());
    EXPECT_NE(l.session_id, ids.back() + 1);
    ids.push_back(l.session_id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "random 32-bit ids repeat once in 10^8 pairs";
}

TEST_F(LanModeTwoSeat, SwapClearKeepsAWaitingRequest) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  // This program joins a direct-IP host and asks for the host's seat.
  const std::string ep = free_endpoint();
  PumpedHost ph;
  ASSERT_EQ(hnet_lan_direct_host_open(&ph.host, ep.c_str()), 0);
  ph.room = file_room("");
  ph.start();
  const std::string id = "lan:" + ep;
  const int rc = t->join(t->context, id.c_str(), "", nullptr);
  ph.halt();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(t->seat_swap_request(t->context, 1), -1);  // its own seat
  EXPECT_EQ(t->seat_swap_request(t->context, 0), 0);
  EXPECT_EQ(t->seat_swap_outgoing(t->context), 1);
  EXPECT_EQ(t->seat_swap_request(t->context, 0), -1);  // already waiting
  EXPECT_EQ(t->seat_swap_clear(t->context), 1);
  EXPECT_EQ(t->seat_swap_outgoing(t->context), 1);  // kept
  EXPECT_EQ(t->request_start(t->context, nullptr), -1);  // only the host starts
}

}  // namespace

namespace {

TEST_F(LanModeTwoSeat, AFailedListenOnlyLogsAndTheRoomFileStillWorks) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  const std::string ep = free_endpoint();
  hnet_sockaddr_in any = hnet_sockaddr_make(0, (uint16_t)std::stoi(ep.substr(10)));
  hnet_socket_t holder = hnet_lan_udp_open(&any, 0, 0);
  ASSERT_TRUE(hnet_os_socket_valid(holder));
  char endpoint[64];
  snprintf(endpoint, sizeof endpoint, "%s", ep.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(t->create(t->context, "Den", endpoint, "", nullptr, 1, 2), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  hnet_os_socket_destroy(&holder);
  EXPECT_NE(err.find("Direct IP listen failed on 0.0.0.0:" + ep.substr(10)), std::string::npos) << err;
  EXPECT_EQ(t->in_lobby(t->context), 1);
  // Another copy on this machine joins through the file.
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_join(path.c_str(), "Sorvex Veloria", "sorvex-vs12-test", "", "Rin", &r), 0);
  EXPECT_EQ(std::string(r.endpoint), ep);
}

}  // namespace
