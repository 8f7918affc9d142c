// The scripted lobby drive against the fake lobby: the argument refusals,
// the stage codes it can reach with one program (the deadlines on the clock
// fake, not by waiting), and a host that reaches a launch record through
// the table beside a stand-in guest.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/nethost/netplay_host_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::lobby_wait;

// Each test calls init() first and then run(), which blocks the test thread until the drive ends.
// Whatever the other side must do in the middle of a drive therefore runs on helper. Tests read
// record only after run() has returned 0.
class AutoLaunch : public HostFixture {
 protected:
  void TearDown() override {
    // Joined before anything else is undone: helper works on the fixture's lobby, and destroying a
    // std::thread that is still joinable ends the process. Doing it here also covers a test that a
    // failed ASSERT left early.
    if (helper.joinable()) helper.join();
    // Both clock overrides are undone whichever one the test used, so a changed clock cannot leak
    // into the next test.
    platform_clock_fake_end();
    platform_clock_set_source(nullptr);
    HostFixture::TearDown();
  }
  // Returns null when the host refuses to initialise, so callers assert on the result. The URL is
  // set here because the drive itself takes none; nothing connects until the drive runs.
  const HalcynLauncherCNetplayCallbacks* init() {
    halcyn_netplay_host_config c = game_config();
    // Held in a member because the config only gets a c_str() pointer, which would dangle after
    // this function if the string were a local.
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
    // No assertion stands between starting and ending the capture: googletest allows one stderr
    // capture at a time, so an early exit here would break the next one.
    const int rc = halcyn_netplay_host_auto_launch(role, nullptr, "Night", timeout_ms, &record);
    *err = ::testing::internal::GetCapturedStderr();
    return rc;
  }
  // Overlapping matches count, since the search resumes one character after the last hit: "aa" is
  // found twice in "aaa".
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
  // The arguments are valid here, so the -1 can only come from the missing init. After init(),
  // each call spoils exactly one argument.
  EXPECT_EQ(halcyn_netplay_host_auto_launch("host", nullptr, "Night", 5000, &r), -1);  // not initialised
  ASSERT_NE(init(), nullptr);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("spectator", nullptr, "Night", 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch(nullptr, nullptr, "Night", 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("host", nullptr, "", 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("guest", nullptr, nullptr, 5000, &r), -1);
  EXPECT_EQ(halcyn_netplay_host_auto_launch("host", nullptr, "Night", 5000, nullptr), -1);
  // Zero connections shows that the refusals came before any network work.
  EXPECT_EQ(lobby.connections.load(), 0);
}

TEST_F(AutoLaunch, NoServerEndsWithOneStageLine) {
  const HalcynLauncherCNetplayCallbacks* t = init();
  ASSERT_NE(t, nullptr);
  // Stopped after init(), so the host holds a well-formed URL whose port no longer answers.
  fake_lobby_stop(&lobby);  // nothing listens on its port any more
  std::string err;
  const int rc = run("host", 5000, &err);
  // A dead port may show up as either code, so both pass; the stage line must be the same in both
  // cases.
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
    // Closing only after the handshake puts the drop between handshake and welcome. An earlier
    // close would exercise a failed connect instead.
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
  // Read after the fake clock begins, so that both readings come from the same clock.
  const uint64_t t0 = platform_tick_count_ms();
  std::string err;
  EXPECT_EQ(run("host", 500, &err), -4);
  const uint64_t waited = platform_tick_count_ms() - t0;
  // The 500 ms request is raised to a 60 s minimum. The upper bound leaves under a second for the
  // last polling step.
  EXPECT_GE(waited, 60000u);
  EXPECT_LT(waited, 61000u);
  EXPECT_NE(err.find("role=host stage=welcome_timeout"), std::string::npos) << err;
}

// Time running 50 times faster than the real clock: the deadline comes soon
// while the sockets still get real time between rounds.
std::chrono::steady_clock::time_point g_fast_origin;
// Returns nanoseconds starting at one second. After 1.2 s of real time it reads 61 s, so 60 s have
// passed for the host. g_fast_origin must be set before this is installed as the source.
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
  // The one member is the host itself, which has not readied because no guest came.
  EXPECT_NE(err.find("role=host stage=launch_timeout members=1 ready=0 in_lobby=1"), std::string::npos) << err;
  auto m = fake_lobby_messages(&lobby, "create");
  // Exactly one create: the drive does not repeat it while it waits. The ASSERT also guards the
  // m[0] reads below.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("\"name\":\"Night\""), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("\"host_bind\":\"0.0.0.0:7777\""), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("\"display_name\":\"HostTest\""), std::string::npos) << m[0];
}

TEST_F(AutoLaunch, TheLobbyClosingWhileWaitingIsMinusSix) {
  ASSERT_NE(init(), nullptr);
  helper = std::thread([this] {
    // Waiting for the room id places the drop after the room was created, which is what separates
    // -6 from the -3 of a drop before the welcome.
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

// A stand-in guest sits down ready once the room exists.
void seat_guest(FakeLobby* f) {
  lobby_wait([&] {
    std::lock_guard<std::mutex> lock(f->mu);
    return !f->room_id.empty();
  });
  // The lock belongs to the predicate above and is already released when the member is added.
  fake_lobby_add_member(f, "p-kai", "Kai", 1, 1);
}

TEST_F(AutoLaunch, AHostReadiesStartsAndFillsTheLaunch) {
  ASSERT_NE(init(), nullptr);
  helper = std::thread(seat_guest, &lobby);
  std::string err;
  ASSERT_EQ(run("host", 5000, &err), 0) << err;
  EXPECT_NE(err.find("role=host stage=ready_sent"), std::string::npos) << err;
  EXPECT_NE(err.find("role=host stage=start_sent"), std::string::npos) << err;
  // The newline right after "peer=" pins an empty peer for the host; without it, any address would
  // match too.
  EXPECT_NE(err.find("[netplay selftest] role=host stage=launch slot=0 session=1 bind=0.0.0.0:7777 peer=\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(record.launched, 1);
  EXPECT_EQ(record.players, 2);
  EXPECT_EQ(fake_lobby_count_op(&lobby, "start"), 1);
}

TEST_F(AutoLaunch, ARefusedLaunchIsMinusEleven) {
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    // Scripted before the drive starts. The room fills and the host readies as usual, so the
    // refusal comes from the variant 7 in the launch itself.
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
  // The id is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  std::lock_guard<std::mutex> lock(f->mu);
  f->replies["list"] = {"{\"op\":\"lobby_list\",\"players\":[],\"lobbies\":[{\"lobby_id\":\"" + id +
                        "\",\"name\":\"Night\",\"game_name\":\"Sorvex Veloria\",\"game_version\":\"sorvex-vs12-test\","
                        "\"player_count\":1,\"max_slots\":2,\"has_password\":true}]}"};
}

// A listed row the adapter cannot join: a "lan:" row that no LAN room answers.
TEST_F(AutoLaunch, AListedRowThatCannotBeJoinedIsMinusSeven) {
  list_room(&lobby, "lan:127.0.0.1:9");
  ASSERT_NE(init(), nullptr);
  std::string err;
  EXPECT_EQ(run("guest", 5000, &err), -7);
  EXPECT_NE(err.find("role=guest stage=join_failed members=0 ready=0 in_lobby=0"), std::string::npos) << err;
  // The row was found in the list, yet no join reached the server: the failure arose on the
  // guest's own side.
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
    // Launching before a connected client is in the room would leave the guest out, so the helper
    // polls the client list under the lobby's lock.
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
  // The match stops after the colon because the guest's port is not fixed; the peer is checked
  // separately below.
  EXPECT_NE(err.find("[netplay selftest] role=guest stage=launch slot=1 session=1 bind=0.0.0.0:"), std::string::npos)
      << err;
  EXPECT_NE(err.find(" peer=127.0.0.1:9\n"), std::string::npos) << err;
  EXPECT_EQ(record.local_seat, 1);
  EXPECT_EQ(record.players, 2);
  EXPECT_EQ(record.session_variant, 1);
  EXPECT_NE(fake_lobby_messages(&lobby, "join")[0].find("\"lobby_id\":\"lobby-p-host\""), std::string::npos);
}

}  // namespace
