// The adapter's two-seat LAN room through the table: create, join by direct
// IP and by the room file, the member slots, the guest's upkeep in the pump,
// kick and leave. The other side is d-14a's direct-IP host or the room file
// itself; the room file lives in the test's scratch folder.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "net/lobby.h"
#include "net/os.h"
#include "nethost/lan_direct.h"
#include "nethost/lan_room_file.h"
#include "tests/nethost/netplay_host_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::pump_until;

// A direct-IP host of d-14a's, answered from a second thread while the
// adapter's join blocks.
struct PumpedHost {
  HNetDirectHost* host = nullptr;
  HNetLanLobbyRoom room;
  std::atomic<bool> stop{false};
  std::thread pumper;
  void start() {
    pumper = std::thread([this] {
      while (!stop) {
        int32_t rtt;
        hnet_lan_direct_host_pump(host, &room, &rtt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void halt() {
    stop = true;
    if (pumper.joinable()) pumper.join();
  }
  ~PumpedHost() {
    halt();
    hnet_lan_direct_host_close(&host);
  }
};

// Pumps a direct-IP guest until it reports code (1 start, 2 kicked), for
// at most about a second.
bool guest_hears(HNetDirectGuest* guest, HNetLanLobbyRoom* room, int code) {
  for (int i = 0; i < 300; i++) {
    int32_t rtt;
    if (hnet_lan_direct_guest_pump(guest, room, &rtt) == code) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A guest seated over direct IP by a second thread while the table pumps.
struct SeatedGuest {
  HNetDirectGuest* guest = nullptr;
  HNetLanLobbyRoom room = {};
  ~SeatedGuest() { hnet_lan_direct_guest_close(&guest); }
};

bool seat_guest(const HalcynLauncherCNetplayCallbacks* t, const std::string& ep, SeatedGuest* g) {
  std::atomic<int> rc{1};
  std::thread joiner([&] {
    rc = hnet_lan_direct_guest_join(ep.c_str(), "Sorvex Veloria", "sorvex-vs12-test", "", "Rin", nullptr, 2500,
                                    &g->room, &g->guest);
  });
  const bool seated = pump_until(t, [&] { return t->all_ready(t->context) == 1; });
  joiner.join();
  return seated && rc == 0;
}

class LanModeTwoSeat : public HostFixture {
 protected:
  const HalcynLauncherCNetplayCallbacks* init() {
    path = (dir / "lan-room.txt").string();
    halcyn_netplay_host_config c = game_config();
    c.room_file = path.c_str();
    if (halcyn_netplay_host_init(&c) != 0) return nullptr;
    return halcyn_netplay_host_callbacks();
  }
  static std::string free_endpoint() {
    const int port = hnet_udp_find_free_port(20000 + (int)(getpid() * 37 % 20000), 20000);
    return "127.0.0.1:" + std::to_string(port);
  }
  // A room as another copy of the game writes it.
  HNetLanLobbyRoom file_room(const char* password) {
    HNetLanLobbyRoom r = {};
    strcpy(r.room_name, "Other");
    strcpy(r.game, "Sorvex Veloria");
    strcpy(r.version, "sorvex-vs12-test");
    strcpy(r.endpoint, "127.0.0.1:1");
    strcpy(r.host_name, "Aoi");
    strcpy(r.password, password);
    r.input_delay = 4;
    r.prediction = 2;
    return r;
  }
  // Creates a two-seat room on a free endpoint of 127.0.0.1.
  bool host_room(const HalcynLauncherCNetplayCallbacks* t, std::string* ep) {
    *ep = free_endpoint();
    char endpoint[64];
    snprintf(endpoint, sizeof endpoint, "%s", ep->c_str());
    return t->create(t->context, "Den", endpoint, "", nullptr, 1, 2) == 0;
  }
  std::string path;
};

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
  // No host and no room file.
  EXPECT_EQ(t->join(t->context, dead.c_str(), "", nullptr), -3);
  // The room file refuses the password.
  HNetLanLobbyRoom r = file_room("pw");
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  EXPECT_EQ(t->join(t->context, dead.c_str(), "nope", nullptr), -2);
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
  EXPECT_EQ(t->join(t->context, id.c_str(), "", nullptr), 0);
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

  hnh_lan_set_last_session_for_test(0);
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
  const uint32_t first = l.session_id;
  // The guest hears the start.
  EXPECT_TRUE(guest_hears(g.guest, &g.room, 1));
  // A second start uses the next id; the last id 0xFFFFFFFF wraps to 1.
  ASSERT_EQ(t->request_start(t->context, nullptr), 0);
  ASSERT_EQ(t->fill_launch(t->context, &l), 1);
  EXPECT_EQ(l.session_id, first + 1);
  hnh_lan_set_last_session_for_test(0xFFFFFFFFu);
  ASSERT_EQ(t->request_start(t->context, nullptr), 0);
  ASSERT_EQ(t->fill_launch(t->context, &l), 1);
  EXPECT_EQ(l.session_id, 1u);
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
