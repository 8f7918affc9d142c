// The scripted lobby drive against the fake lobby: the argument refusals,
// every stage code it can end with (the deadlines on the clock fake, not by
// waiting; the sends that fail after a good connection through a clock
// that trips the connection), and a host that reaches a launch record
// through the table beside a stand-in guest.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/nethost/host/netplay_host_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::lobby_wait;

class AutoLaunch : public HostFixture {
 protected:
  void TearDown() override {
    if (helper.joinable()) helper.join();
    platform_clock_fake_end();
    platform_clock_set_source(nullptr);
    hnet_lobby_set_before_request_hook(nullptr);
    HostFixture::TearDown();
  }
  const HalcynLauncherCNetplayCallbacks* init() {
    halcyn_netplay_host_config c = game_config();
    room_file = (dir / "sorvex-netplay-lan.txt").string();  // a refused "lan:" join looks for it
    c.room_file = room_file.c_str();
    if (halcyn_netplay_host_init(&c) != 0) return nullptr;
    const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
    t->set_url(t->context, url.c_str());
    return t;
  }
  // Runs the drive with standard error captured.
  int run(const char* role, int timeout_ms, std::string* err) {
    ::testing::internal::CaptureStderr();
    const int rc = halcyn_netplay_host_auto_launch(role, nullptr, "Night", timeout_ms, &record);
    *err = ::testing::internal::GetCapturedStderr();
    return rc;
  }
  // The session id the fake server drew for its room, as it sends it.
  std::string room_session() {
    std::lock_guard<std::mutex> lock(lobby.mu);
    return std::to_string(lobby.room_session);
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  }
  HalcynLauncherCNetplayLaunch record;
  std::string room_file;
  std::thread helper;
};

TEST_F(AutoLaunch, RefusesBadArgumentsWithoutConnecting) {
  HalcynLauncherCNetplayLaunch r;
  EXPECT_EQ(halcyn_netplay_host_auto_launch("host", nullptr, "Night", 5000, &r), -1);  // not initialised
  ASSERT_NE(init(), nullptr);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("spectator", nullptr, "Night", 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch(nullptr, nullptr, "Night", 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("host", nullptr, "", 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("guest", nullptr, nullptr, 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("host", nullptr, "Night", 5000, nullptr), -1);
  EXPECT_EQ(lobby.connections.load(), 0);
}

TEST_F(AutoLaunch, NoServerEndsWithOneStageLine) {
  const HalcynLauncherCNetplayCallbacks* t = init();
  ASSERT_NE(t, nullptr);
  fake_lobby_stop(&lobby);  // nothing listens on its port any more
  std::string err;
  const int rc = run("host", 5000, &err);
  EXPECT_TRUE(rc == -2 || rc == -3) << rc;
  EXPECT_EQ(count(err, "[netplay selftest]"), 1) << err;
  EXPECT_NE(err.find("[netplay selftest] role=host stage=connect_failed members=0 ready=0 in_lobby=0 error="),
            std::string::npos)
      << err;
}

TEST_F(AutoLaunch, TheConnectionDroppingBeforeWelcomeIsMinusThree) {
  ASSERT_NE(init(), nullptr);
  lobby.send_welcome = 0;
  helper = std::thread([this] {
    lobby_wait([&] { return lobby.handshakes.load() > 0; });
    lobby.close_now = 1;
  });
  std::string err;
  EXPECT_EQ(run("guest", 5000, &err), -3);
  EXPECT_NE(err.find("role=guest stage=handshake_disconnected"), std::string::npos) << err;
}

TEST_F(AutoLaunch, AShortTimeoutWaitsSixtySecondsForTheWelcome) {
  ASSERT_NE(init(), nullptr);
  lobby.send_welcome = 0;
  platform_clock_fake_begin(1'000'000'000ull);
  const uint64_t t0 = platform_tick_count_ms();
  std::string err;
  EXPECT_EQ(run("host", 500, &err), -4);
  const uint64_t waited = platform_tick_count_ms() - t0;
  EXPECT_GE(waited, 60000u);
  EXPECT_LT(waited, 61000u);
  EXPECT_NE(err.find("role=host stage=welcome_timeout"), std::string::npos) << err;
}

// Time running 50 times faster than the real clock: the deadline comes soon
// while the sockets still get real time between rounds.
std::chrono::steady_clock::time_point g_fast_origin;
uint64_t fast_clock() {
  const auto real = std::chrono::steady_clock::now() - g_fast_origin;
  return 1'000'000'000ull + 50ull * (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(real).count();
}

TEST_F(AutoLaunch, AHostAloneTimesOutWaitingForTheLaunch) {
  ASSERT_NE(init(), nullptr);
  g_fast_origin = std::chrono::steady_clock::now();
  platform_clock_set_source(fast_clock);
  const uint64_t t0 = platform_tick_count_ms();
  std::string err;
  EXPECT_EQ(run("host", 500, &err), -10);
  platform_clock_set_source(nullptr);
  EXPECT_GE(platform_tick_count_ms() - t0, 60000u);  // 500 ms counts as 60 s
  EXPECT_NE(err.find("role=host stage=connected"), std::string::npos) << err;
  EXPECT_NE(err.find("role=host stage=launch_timeout members=1 ready=0 in_lobby=1"), std::string::npos) << err;
  auto m = fake_lobby_messages(&lobby, "create");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("\"name\":\"Night\""), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("\"host_bind\":\"0.0.0.0:7777\""), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("\"display_name\":\"HostTest\""), std::string::npos) << m[0];
}

TEST_F(AutoLaunch, TheLobbyClosingWhileWaitingIsMinusSix) {
  ASSERT_NE(init(), nullptr);
  helper = std::thread([this] {
    lobby_wait([&] {
      std::lock_guard<std::mutex> lock(lobby.mu);
      return !lobby.room_id.empty();
    });
    lobby.close_now = 1;
  });
  std::string err;
  EXPECT_EQ(run("host", 5000, &err), -6);
  EXPECT_NE(err.find("role=host stage=lobby_disconnected"), std::string::npos) << err;
}

// A stand-in guest sits down, ready or not, once the room exists.
void seat_member(FakeLobby* f, int ready) {
  lobby_wait([&] {
    std::lock_guard<std::mutex> lock(f->mu);
    return !f->room_id.empty();
  });
  fake_lobby_add_member(f, "p-kai", "Kai", 1, ready);
}
void seat_guest(FakeLobby* f) { seat_member(f, 1); }

TEST_F(AutoLaunch, AHostReadiesStartsAndFillsTheLaunch) {
  ASSERT_NE(init(), nullptr);
  helper = std::thread(seat_guest, &lobby);
  std::string err;
  ASSERT_EQ(run("host", 5000, &err), 0) << err;
  EXPECT_NE(err.find("role=host stage=ready_sent"), std::string::npos) << err;
  EXPECT_NE(err.find("role=host stage=start_sent"), std::string::npos) << err;
  EXPECT_NE(err.find("[netplay selftest] role=host stage=launch slot=0 session=" + room_session() +
                     " bind=0.0.0.0:7777 peer=\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(record.launched, 1);
  EXPECT_EQ(record.players, 2);
  EXPECT_EQ(fake_lobby_count_op(&lobby, "start"), 1);
}

TEST_F(AutoLaunch, ARefusedLaunchIsMinusEleven) {
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.script.launch_caps = "{\"v\":1,\"session_variant\":7}";
  }
  ASSERT_NE(init(), nullptr);
  helper = std::thread(seat_guest, &lobby);
  std::string err;
  EXPECT_EQ(run("host", 5000, &err), -11);
  EXPECT_NE(err.find("role=host stage=invalid_launch members=2 ready=1 in_lobby=1 error=unsupported_session_variant"),
            std::string::npos)
      << err;
}

// The server lists a room by this name and game; the guest finds and joins it.
void list_room(FakeLobby* f, const std::string& id) {
  std::lock_guard<std::mutex> lock(f->mu);
  f->replies["list"] = {"{\"op\":\"lobby_list\",\"players\":[],\"lobbies\":[{\"lobby_id\":\"" + id +
                        "\",\"name\":\"Night\",\"game_name\":\"Sorvex Veloria\",\"game_version\":\"sorvex-vs12-test\","
                        "\"player_count\":1,\"max_slots\":2,\"has_password\":true}]}"};
}

// A listed row the adapter cannot join: a "lan:" row that no LAN room
// answers (its 2.5 s join wait passes on the fast clock).
TEST_F(AutoLaunch, AListedRowThatCannotBeJoinedIsMinusSeven) {
  list_room(&lobby, "lan:127.0.0.1:9");
  ASSERT_NE(init(), nullptr);
  g_fast_origin = std::chrono::steady_clock::now();
  platform_clock_set_source(fast_clock);
  std::string err;
  EXPECT_EQ(run("guest", 600000, &err), -7);
  platform_clock_set_source(nullptr);
  EXPECT_NE(err.find("role=guest stage=join_failed members=0 ready=0 in_lobby=0"), std::string::npos) << err;
  EXPECT_EQ(fake_lobby_count_op(&lobby, "join"), 0);
}

TEST_F(AutoLaunch, AGuestFindsTheListedRoomJoinsAndFillsTheLaunch) {
  fake_lobby_open_room(&lobby, "p-host", "Hana");
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.room_caps = "{\"v\":1,\"session_variant\":1}";
  }
  list_room(&lobby, "lobby-p-host");
  ASSERT_NE(init(), nullptr);
  // The stand-in host starts once the guest sits in the room.
  helper = std::thread([this] {
    lobby_wait([&] {
      std::lock_guard<std::mutex> lock(lobby.mu);
      for (const FakeLobbyClient& c : lobby.clients)
        if (!c.offline && c.in_room) return true;
      return false;
    });
    fake_lobby_launch(&lobby);
  });
  std::string err;
  ASSERT_EQ(run("guest", 5000, &err), 0) << err;
  EXPECT_NE(err.find("role=guest stage=join_sent"), std::string::npos) << err;
  EXPECT_NE(err.find("[netplay selftest] role=guest stage=launch slot=1 session=" + room_session() + " bind=0.0.0.0:"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" peer=127.0.0.1:9\n"), std::string::npos) << err;
  EXPECT_EQ(record.local_seat, 1);
  EXPECT_EQ(record.players, 2);
  EXPECT_EQ(record.session_variant, 1);
  EXPECT_NE(fake_lobby_messages(&lobby, "join")[0].find("\"lobby_id\":\"lobby-p-host\""), std::string::npos);
}

// A send that fails right after a good connection. At the first clock
// reading on the drive's thread where the case's moment has come, the fake
// resets the connection, and the reading returns once this client's socket
// has taken the reset; the drive's next call then sends into a dead socket
// before a pump can notice the drop. The lobby client reads the clock after
// it has read the socket dry, and while reading only for a few messages: of
// those the fake would send a pong here, so it answers no ping.
struct Trip {
  FakeLobby* lobby = nullptr;
  bool (*when)() = nullptr;
  std::thread::id thread;
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  bool fired = false;
};
Trip g_trip;

uint64_t trip_clock() {
  if (std::this_thread::get_id() == g_trip.thread && !g_trip.fired && g_trip.when()) {
    g_trip.fired = true;
    fake_lobby_reset(g_trip.lobby);
    pollfd p = {(int)g_trip.sock, 0, 0};  // POLLHUP and POLLERR come without asking
    poll(&p, 1, 3000);
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

// The host's own ready (sent by the lobby client after "created") is in;
// a stand-in sits down unready and turns ready once the drive's set_ready
// has arrived, so readiness and the start come in different rounds.
void seat_guest_ready_later(FakeLobby* f) {
  lobby_wait([&] {
    std::lock_guard<std::mutex> lock(f->mu);
    for (const FakeLobbyClient& c : f->clients)
      if (!c.offline && c.in_room && c.ready) return true;
    return false;
  });
  const int before = fake_lobby_count_op(f, "set_ready");
  fake_lobby_add_member(f, "p-kai", "Kai", 1, 0);
  lobby_wait([&] { return fake_lobby_count_op(f, "set_ready") > before; });
  fake_lobby_set_member_ready(f, "p-kai", 1);
}

struct TripCase {
  const char* name;
  bool (*when)();
  void (*guest)(FakeLobby*);  // the stand-in guest's part, or null
  int code;
  const char* line;    // the failing stage line, from "role="
  int lines;           // stage lines in all: the stages passed and the failure
  const char* unsent;  // the op the failed call would have sent
};

const TripCase kTrips[] = {
    {"Create", [] { return hnet_lobby_player_id()[0] != 0; }, nullptr, -5,
     "role=host stage=create_failed members=0 ready=0 in_lobby=0", 2, "create"},
    {"Ready", [] { return hnet_lobby_member_count() > 1; }, [](FakeLobby* f) { seat_member(f, 0); }, -8,
     "role=host stage=ready_failed members=2 ready=0 in_lobby=1", 2, nullptr},
    {"Start", [] { return hnet_lobby_all_ready() != 0; }, seat_guest_ready_later, -9,
     "role=host stage=start_failed members=2 ready=1 in_lobby=1", 3, "start"},
};

void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }

class AutoLaunchTrip : public AutoLaunch, public ::testing::WithParamInterface<TripCase> {};

TEST_P(AutoLaunchTrip, ASendFailingAfterAGoodConnectionEndsTheRun) {
  const TripCase& c = GetParam();
  ASSERT_NE(init(), nullptr);
  lobby.answer_ping = 0;
  g_trip = {};
  g_trip.lobby = &lobby;
  g_trip.when = c.when;
  g_trip.thread = std::this_thread::get_id();
  hnet_lobby_set_before_request_hook([](hnet_socket_t sock) { g_trip.sock = sock; });
  platform_clock_set_source(trip_clock);
  if (c.guest) helper = std::thread(c.guest, &lobby);
  std::string err;
  EXPECT_EQ(run("host", 5000, &err), c.code) << err;
  platform_clock_set_source(nullptr);
  EXPECT_TRUE(g_trip.fired);
  EXPECT_NE(err.find("role=host stage=connected"), std::string::npos) << err;
  EXPECT_NE(err.find(std::string("[netplay selftest] ") + c.line + " error="), std::string::npos) << err;
  EXPECT_EQ(count(err, "[netplay selftest]"), c.lines) << err;
  if (c.unsent) {
    EXPECT_EQ(fake_lobby_count_op(&lobby, c.unsent), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(, AutoLaunchTrip, ::testing::ValuesIn(kTrips),
                         [](const ::testing::TestParamInfo<TripCase>& i) { return std::string(i.param.name); });

}  // namespace
