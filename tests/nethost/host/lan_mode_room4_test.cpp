// The four-seat LAN room mode through the four-seat copy of the table: the
// adapter hosts (or joins) on 127.0.0.1 and d-14a's room handles play the
// other seats, pumped inline. Create's seat counts and endpoints, the room
// file's record (written through the room file's writer), members and
// settings, the fixed answers of the swap slots, the error texts, the
// start that waits for readiness, the launch record, chat and the re-open
// after a match, stepped on the clock seam.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/online/chat_filter.h"
#include "net/online/lobby/lobby.h"
#include "nethost/host/halcyn_netplay_room4_internal.h"
#include "tests/nethost/fake_mod_ops.h"
#include "tests/nethost/host/lan_mode_fixture.h"

namespace {

class LanModeRoom4 : public hnh_test::LanModeFixture {
 protected:
  void TearDown() override {
    for (HNetLanRoom*& g : guests) hnet_lan_room_close(&g);
    platform_clock_fake_end();
    hnh_test::LanModeFixture::TearDown();
    hnh_test::g_fake_mods = nullptr;
  }
  const HalcynLauncherCNetplayCallbacks* init4(const HalcynNetplayModOps* mod_ops = nullptr) {
    path = (dir / "lan-room.txt").string();
    halcyn_netplay_host_config c = hnh_test::game_config();
    c.room_file = path.c_str();
    c.lan_room_seats = 4;
    c.mod_ops = mod_ops;
    if (halcyn_netplay_host_init(&c) != 0) return nullptr;
    return halcyn_netplay_host_callbacks();
  }
  // Hosts a room of up to `players` seats on a free endpoint.
  int host(const HalcynLauncherCNetplayCallbacks* t, int players, std::string* ep, const char* password = "") {
    *ep = free_endpoint();
    char endpoint[64];
    snprintf(endpoint, sizeof endpoint, "%s", ep->c_str());
    hnet_lobby_set_display_name("Aoi");
    return t->create(t->context, "Den", endpoint, password, nullptr, 1, players);
  }
  HNetLanRoom* guest(const std::string& ep, const char* name, const char* password = "") {
    HNetLanRoom* g = nullptr;
    EXPECT_EQ(hnet_lan_room_guest_open(&g, "127.0.0.1:0", ep.c_str(), "Sorvex Veloria", "sorvex-vs12-test",
                                       password, name, 4),
              0);
    guests.push_back(g);
    return g;
  }
  void pump_all(const HalcynLauncherCNetplayCallbacks* t, int rounds = 6) {
    for (int i = 0; i < rounds; i++) {
      for (HNetLanRoom* g : guests)
        if (g) hnet_lan_room_pump(g);
      t->pump(t->context);
    }
  }
  int gate_ready_in_room_with(const HalcynLauncherCNetplayCallbacks* t, const char* plan);
  HNetLanRoom* raw_host(int seats, const char* password, const char* plan = "");
  int join_pumped(const HalcynLauncherCNetplayCallbacks* t, const std::string& id, const char* password);
  std::vector<HNetLanRoom*> guests;
  hnh_test::FakeMods mods;  // a mod runtime for the tests that install one
  HalcynNetplayModOps ops = hnh_test::fake_mod_ops();
};

TEST_F(LanModeRoom4, CreateTakesItsSeatsAndItsBindFromTheEndpoint) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->create_max_slots(t->context, 1), 4);
  std::string ep;
  ASSERT_EQ(host(t, 3, &ep), 0);
  EXPECT_EQ(t->in_lobby(t->context), 1);
  EXPECT_EQ(t->is_host(t->context), 1);
  EXPECT_EQ(t->lobby_max_slots(t->context), 3);
  EXPECT_EQ(std::string(halcyn_netplay_host_resume_endpoint()), ep);
  EXPECT_EQ(std::string(g_r4.bind), "0.0.0.0:" + ep.substr(10));
  EXPECT_EQ(t->member_count(t->context), 1);
  HalcynLauncherCNetplayMember m;
  ASSERT_EQ(t->member_get(t->context, 0, &m), 1);
  EXPECT_STREQ(m.name, "Aoi");
  EXPECT_EQ(m.host, 1);
  EXPECT_EQ(m.local, 1);
  EXPECT_EQ(t->member_get(t->context, 1, &m), 0);
  // The record goes through the room file's writer: whole, owner-only, no
  // sibling left behind.
  HNetLanRoom4Record rec;
  ASSERT_EQ(hnet_lan_room4_read(path.c_str(), "Sorvex Veloria", "sorvex-vs12-test", &rec), 0);
  EXPECT_EQ(std::string(rec.key), "lr4:" + ep);
  EXPECT_EQ(rec.taken, 1);
  EXPECT_EQ(rec.seats, 3);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  ASSERT_EQ(host(t, 1, &ep), 0);
  EXPECT_EQ(t->lobby_max_slots(t->context), 2);
  t->leave(t->context);
  EXPECT_EQ(t->in_lobby(t->context), 0);
  EXPECT_FALSE(std::filesystem::exists(path)) << "leaving removes the host's own record";

  char no_port[64] = "127.0.0.1";
  EXPECT_EQ(t->create(t->context, "Den", no_port, "", nullptr, 1, 4), -1);
  EXPECT_EQ(t->in_lobby(t->context), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // A port that cannot be bound: -4 with the open's error.
  ep = free_endpoint();
  hnet_sockaddr_in any = hnet_sockaddr_make(0, (uint16_t)std::stoi(ep.substr(10)));
  hnet_socket_t holder = hnet_lan_udp_open(&any, 0, 0);
  ASSERT_TRUE(hnet_os_socket_valid(holder));
  char held[64];
  snprintf(held, sizeof held, "%s", ep.c_str());
  EXPECT_EQ(t->create(t->context, "Den", held, "", nullptr, 1, 4), -4);
  EXPECT_STREQ(t->last_error(t->context), "lan_room_failed");
  EXPECT_EQ(t->in_lobby(t->context), 0);
  hnet_os_socket_destroy(&holder);
}

TEST_F(LanModeRoom4, GuestsAreMembersAndTheHostsSettingsReachThem) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_EQ(host(t, 4, &ep), 0);
  HNetLanRoom* a = guest(ep, "Rin");
  HNetLanRoom* b = guest(ep, "Kai");
  pump_all(t);
  ASSERT_EQ(t->member_count(t->context), 3);
  HalcynLauncherCNetplayMember m;
  ASSERT_EQ(t->member_get(t->context, 2, &m), 1);
  EXPECT_STREQ(m.name, "Kai");
  EXPECT_EQ(m.seat, 2);
  EXPECT_EQ(m.local, 0);
  EXPECT_EQ(t->all_ready(t->context), 0);
  EXPECT_EQ(t->input_delay_set(t->context, 40), 0);
  EXPECT_EQ(t->input_prediction_set(t->context, 1), 0);
  EXPECT_EQ(t->rollback_set(t->context, 0), 0);
  EXPECT_EQ(t->session_variant_set(t->context, 9), -1) << "not listed";
  EXPECT_EQ(t->session_variant_set(t->context, 2), 0);
  pump_all(t);
  EXPECT_EQ(t->input_delay_get(t->context), 20);
  EXPECT_EQ(t->input_prediction_get(t->context), 2);
  EXPECT_EQ(t->rollback_get(t->context), 0);
  EXPECT_EQ(t->session_variant_get(t->context), 2);
  EXPECT_EQ(hnet_lan_room_state(a)->input_delay, 20u);
  EXPECT_EQ(hnet_lan_room_state(b)->variant, 2);
  HNetLanRoom4Record rec;
  ASSERT_EQ(hnet_lan_room4_read(path.c_str(), "Sorvex Veloria", "sorvex-vs12-test", &rec), 0);
  EXPECT_EQ(rec.taken, 3) << "the record follows the room";
  // Seat swaps do not exist here.
  char name[64];
  int seat;
  EXPECT_EQ(t->seat_swap_request(t->context, 1), -1);
  EXPECT_EQ(t->seat_swap_incoming(t->context, name, sizeof name, &seat), 0);
  EXPECT_EQ(t->seat_swap_respond(t->context, 1), -1);
  EXPECT_EQ(t->seat_swap_outgoing(t->context), 0);
  EXPECT_EQ(t->seat_swap_clear(t->context), 1);
  EXPECT_EQ(halcyn_netplay_host_callbacks()->seat_swap_request, nullptr) << "a copy made while a room is active";
  EXPECT_EQ(t->lobby_allow_spectators(t->context), 0);
  EXPECT_EQ(t->host_may_spectate(t->context), 0);
  // Kick and move reach the room.
  EXPECT_EQ(t->kick_member(t->context, 2), 0);
  pump_all(t);
  EXPECT_EQ(t->member_count(t->context), 2);
  EXPECT_EQ(t->move_member(t->context, 1, 3), 0);
  pump_all(t);
  EXPECT_EQ(hnet_lan_room_local_slot(a), 3);
}

TEST_F(LanModeRoom4, ChatReachesTheRingThroughTheFilter) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_EQ(host(t, 4, &ep), 0);
  HNetLanRoom* a = guest(ep, "Rin");
  pump_all(t);
  ASSERT_EQ(hnet_lan_room_send_chat(a, "you bitch"), 0);
  EXPECT_EQ(t->chat_send(t->context, "hello"), 0);
  pump_all(t);
  ASSERT_EQ(t->chat_count(t->context), 2);
  HalcynLauncherCNetplayChatMessage m[2];
  ASSERT_EQ(t->chat_get(t->context, 0, &m[0]), 1);
  ASSERT_EQ(t->chat_get(t->context, 1, &m[1]), 1);
  HalcynLauncherCNetplayChatMessage past;
  EXPECT_EQ(t->chat_get(t->context, 2, &past), 0);
  const HalcynLauncherCNetplayChatMessage& mine = m[0].own ? m[0] : m[1];
  const HalcynLauncherCNetplayChatMessage& theirs = m[0].own ? m[1] : m[0];
  EXPECT_STREQ(mine.text, "hello");
  EXPECT_EQ(mine.own, 1);
  EXPECT_STREQ(theirs.name, "Rin");
  EXPECT_EQ(theirs.own, 0);
  if (hnet_chat_filter_enabled()) {
    EXPECT_STREQ(theirs.text, "you *****");
  }
  // A peer's name is filtered as well.
  HNetLanRoom* b = guest(ep, "B1TCH");
  pump_all(t);
  ASSERT_EQ(hnet_lan_room_send_chat(b, "hi"), 0);
  pump_all(t);
  ASSERT_EQ(t->chat_count(t->context), 3);
  ASSERT_EQ(t->chat_get(t->context, 2, &past), 1);
  EXPECT_STREQ(past.text, "hi");
  if (hnet_chat_filter_enabled()) {
    EXPECT_STREQ(past.name, "*****");
  }
}

// A guest that leaves (its program ends, or Leave Lobby) is gone from the
// seats at the host's next pump, with one line of the room saying so. A
// room opened again after a match does not count the last match's guests
// as leaving.
TEST_F(LanModeRoom4, AGuestThatLeavesIsGoneAtOnceWithALine) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_EQ(host(t, 4, &ep), 0);
  HNetLanRoom* rin = guest(ep, "Rin");
  guest(ep, "Kai");
  pump_all(t);
  ASSERT_EQ(t->member_count(t->context), 3);
  EXPECT_EQ(t->chat_count(t->context), 0);
  hnet_lan_room_close(&guests[1]);
  t->pump(t->context);
  EXPECT_EQ(t->member_count(t->context), 2) << "gone at the next pump";
  ASSERT_EQ(t->chat_count(t->context), 1);
  HalcynLauncherCNetplayChatMessage line;
  ASSERT_EQ(t->chat_get(t->context, 0, &line), 1);
  EXPECT_STREQ(line.text, "Kai left the room.");
  EXPECT_EQ(line.system, 1);
  pump_all(t);
  EXPECT_EQ(t->chat_count(t->context), 1) << "said once";
  EXPECT_EQ(hnet_lan_room_state(rin)->members[2].member_id, 0u) << "the staying guest's seats follow";

  hnet_lan_room_close(&g_r4.room);  // as the launch leaves it
  halcyn_netplay_host_prepare_rematch();
  t->pump(t->context);
  ASSERT_NE(g_r4.room, nullptr);
  pump_all(t);
  EXPECT_EQ(t->chat_count(t->context), 0) << "a reopened room names no one as gone";
}

// A room handle of our own at 127.0.0.1 with the given seats, password and plan
// text, its host "Aoi" in seat 0; kept with the guests, so every pump
// reaches it.
HNetLanRoom* LanModeRoom4::raw_host(int seats, const char* password, const char* plan) {
  HNetLanRoomState s = {};
  strcpy(s.room_name, "Den");
  strcpy(s.game, "Sorvex Veloria");
  strcpy(s.version, "sorvex-vs12-test");
  strcpy(s.endpoint, "127.0.0.1:1");
  snprintf(s.caps, sizeof s.caps, "%s", plan);
  strcpy(s.members[0].name, "Aoi");
  s.seats = seats;
  s.input_delay = 3;
  s.prediction = 4;
  HNetLanRoom* h = nullptr;
  EXPECT_EQ(hnet_lan_room_host_open(&h, "127.0.0.1:0", &s, password), 0);
  guests.push_back(h);
  return h;
}

// The adapter's join as the join window calls it, while a second thread
// pumps the other rooms: it answers once the host has seated this program
// or refused it.
int LanModeRoom4::join_pumped(const HalcynLauncherCNetplayCallbacks* t, const std::string& id, const char* password) {
  std::atomic<bool> stop{false};
  std::thread pumper([&] {
    while (!stop) {
      for (HNetLanRoom* g : guests)
        if (g) hnet_lan_room_pump(g);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  hnet_lobby_set_display_name("Rin");
  const int rc = t->join(t->context, id.c_str(), password, nullptr);
  stop = true;
  pumper.join();
  return rc;
}

static std::string id_of(HNetLanRoom* h, const char* prefix = "lan:") {
  return prefix + std::string("127.0.0.1:") + std::to_string(hnet_lan_room_local_port(h));
}

TEST_F(LanModeRoom4, AJoinAnswersWithTheHostsRefusalAndLeavesNoRoom) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  HNetLanRoom* locked = raw_host(4, "pw");
  HNetLanRoom* full = raw_host(2, "");
  HNetLanRoom* seated = guest(id_of(full).substr(4), "Kai");
  for (int i = 0; i < 200 && hnet_lan_room_local_slot(seated) < 0; i++) {
    pump_all(t, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(hnet_lan_room_local_slot(seated), 0) << "the two-seat room is full";
  const struct {
    const char* what;
    std::string id;
    const char* password;
    int result;
  } cases[] = {{"a wrong password", id_of(locked), "nope", -2}, {"a full room", id_of(full), "", -4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(join_pumped(t, c.id, c.password), c.result);
    EXPECT_EQ(g_hnh.r4_active, 0) << "no empty room is left behind";
    EXPECT_EQ(t->in_lobby(t->context), 0);
    EXPECT_STREQ(t->last_error(t->context), "") << "the join window says it, not the status line";
  }
  {
    // Nobody at that port: no answer within the join's time.
    hnh_test::FastClock fast;
    const std::string nobody = "lan:" + free_endpoint();
    EXPECT_EQ(t->join(t->context, nobody.c_str(), "", nullptr), -3);
    EXPECT_EQ(g_hnh.r4_active, 0);
  }
  // Not a place anyone can be sent to.
  EXPECT_EQ(t->join(t->context, "lan:127.0.0.1:99999", "", nullptr), -5);
  // The right password seats this program before the join answers;
  // "lr4:" ids join the same way.
  ASSERT_EQ(join_pumped(t, id_of(locked, "lr4:"), "pw"), 0);
  EXPECT_EQ(t->in_lobby(t->context), 1);
  EXPECT_EQ(t->is_host(t->context), 0);
  EXPECT_EQ(t->member_count(t->context), 2) << "the room as the host sent it";
  EXPECT_LT(t->rollback_set(t->context, 0), 0) << "the room refuses a guest's settings";
}

// A room that ends under a seated guest (the host removes it, or closes the
// room) ends the mode: the guest is out of the room and is told why once.
TEST_F(LanModeRoom4, ARoomThatEndsUnderTheGuestEndsTheModeAndSaysWhyOnce) {
  const struct {
    bool close;
    const char* said;
  } cases[] = {{false, "kicked"}, {true, "host_left"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    auto t = init4();
    ASSERT_NE(t, nullptr);
    HNetLanRoom* h = raw_host(4, "");
    ASSERT_EQ(join_pumped(t, id_of(h), ""), 0);
    ASSERT_EQ(t->member_count(t->context), 2);
    if (c.close) hnet_lan_room_close(&guests.back());
    else ASSERT_EQ(hnet_lan_room_kick(h, 1), 0);
    std::string shown;
    for (int i = 0; i < 500 && shown.empty(); i++) {
      pump_all(t, 1);
      shown = t->last_error(t->context);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(shown, c.said);
    EXPECT_EQ(t->in_lobby(t->context), 0) << "the guest is out of the dead room";
    EXPECT_EQ(t->member_count(t->context), 0);
    EXPECT_EQ(g_r4.room, nullptr);
    t->clear_last_error(t->context);
    pump_all(t, 2);
    EXPECT_STREQ(t->last_error(t->context), "") << "said once";
    for (HNetLanRoom*& g : guests) hnet_lan_room_close(&g);
    guests.clear();
    halcyn_netplay_host_shutdown();
  }
}

TEST_F(LanModeRoom4, ErrorTextsByCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{-11, "host_left"},     {-10, "kicked"},       {-6, "lan_room_timeout"}, {-4, "version_mismatch"},
               {-3, "bad_password"},   {-2, "lobby_full"},    {-1, "lan_room_failed"},  {-12, "lan_room_failed"}};
  auto t = init4();
  ASSERT_NE(t, nullptr);
  for (const auto& k : cases) {
    hnh_room4_report(k.code);
    EXPECT_STREQ(t->last_error(t->context), k.text) << k.code;
  }
}

TEST_F(LanModeRoom4, AStartWaitsForReadinessAndLaunchesOnTheLanHub) {
  platform_clock_fake_begin(1000000000ull);
  auto t = init4();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_EQ(host(t, 4, &ep), 0);
  t->local_launch_gate_set(t->context, 1);  // ready for the room's first epoch
  EXPECT_EQ(t->local_ready(t->context), 1);
  const uint32_t revision = hnh_room4_state()->revision;
  t->local_launch_gate_set(t->context, 1);
  EXPECT_EQ(hnh_room4_state()->revision, revision) << "the same value for the same round sends nothing";
  HNetLanRoom* a = guest(ep, "Rin");
  pump_all(t);
  ASSERT_EQ(t->member_count(t->context), 2);
  EXPECT_EQ(t->local_ready(t->context), 0) << "a new member asks for a fresh ready round";
  // Pressed before the guest is ready: the start waits.
  EXPECT_EQ(t->request_start(t->context, nullptr), 0);
  ASSERT_EQ(hnet_lan_room_set_ready(a, 1), 0);
  pump_all(t);
  t->local_launch_gate_set(t->context, 1);
  pump_all(t);
  EXPECT_EQ(hnh_room4_state()->started, 1u);
  for (int i = 0; i < 20 && !t->launch_pending(t->context); i++) {
    platform_clock_fake_advance_ns(100000000ull);
    pump_all(t);
  }
  ASSERT_EQ(t->launch_pending(t->context), 1);
  HalcynLauncherCNetplayLaunch l;
  ASSERT_EQ(t->fill_launch(t->context, &l), 1);
  EXPECT_EQ(l.lan_hub, 1);
  EXPECT_EQ(l.ice_hub, 0);
  EXPECT_EQ(l.seat_capacity, 4);
  EXPECT_EQ(l.players, 2);
  EXPECT_EQ(l.local_seat, 0);
  EXPECT_NE(l.session_id, 0u);
  EXPECT_EQ(l.session_id, g_r4.last.start_token);
  EXPECT_EQ(std::string(l.bind_endpoint), "0.0.0.0:" + ep.substr(10));
  EXPECT_FALSE(std::filesystem::exists(path)) << "the host's record goes when the match launches";
  EXPECT_EQ(t->clear_launch_pending(t->context), 1);
  HalcynLauncherCNetplayLaunch again;
  ASSERT_EQ(t->fill_launch(t->context, &again), 1) << "the armed record is kept";
  EXPECT_EQ(memcmp(&l, &again, sizeof l), 0);
}

TEST_F(LanModeRoom4, AStartThatNobodyReadiesForGivesUpAfter10s) {
  platform_clock_fake_begin(1000000000ull);
  auto t = init4();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_EQ(host(t, 4, &ep), 0);
  t->local_launch_gate_set(t->context, 1);
  guest(ep, "Rin");
  pump_all(t);
  EXPECT_EQ(t->request_start(t->context, nullptr), 0);
  platform_clock_fake_advance_ns(9000000000ull);
  pump_all(t);
  EXPECT_STREQ(t->last_error(t->context), "");
  platform_clock_fake_advance_ns(1000000000ull);
  pump_all(t);
  EXPECT_STREQ(t->last_error(t->context), "peer_not_ready");
  EXPECT_EQ(hnh_room4_state()->started, 0u);
  // Once the host's gate is sent for the current round, a start while the
  // guest is not ready is refused at once.
  t->local_launch_gate_set(t->context, 1);
  pump_all(t);
  EXPECT_EQ(t->request_start(t->context, nullptr), -9);
}

TEST_F(LanModeRoom4, AfterAMatchTheHostReopensEvery250msForUpTo30s) {
  platform_clock_fake_begin(1000000000ull);
  auto t = init4();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_EQ(host(t, 4, &ep), 0);
  hnet_lan_room_close(&g_r4.room);  // as the launch leaves it
  hnet_sockaddr_in any = hnet_sockaddr_make(0, (uint16_t)std::stoi(ep.substr(10)));
  hnet_socket_t holder = hnet_lan_udp_open(&any, 0, 0);
  ASSERT_TRUE(hnet_os_socket_valid(holder));
  halcyn_netplay_host_prepare_rematch();
  t->pump(t->context);  // the first try fails: the port is held
  EXPECT_EQ(g_r4.reopen, 1);
  const uint64_t next = g_r4.reopen_next_ms;
  platform_clock_fake_advance_ns(100000000ull);
  t->pump(t->context);
  EXPECT_EQ(g_r4.reopen_next_ms, next) << "no try before 250 ms";
  platform_clock_fake_advance_ns(150000000ull);
  t->pump(t->context);
  EXPECT_EQ(g_r4.reopen_next_ms, next + 250);
  platform_clock_fake_advance_ns(30000000000ull);
  t->pump(t->context);
  EXPECT_STREQ(t->last_error(t->context), "lan_room_timeout");
  EXPECT_EQ(g_r4.reopen, 0);
  EXPECT_EQ(t->in_lobby(t->context), 0) << "no room to go back to: the mode ends";
  hnet_os_socket_destroy(&holder);

  // With the port free a rematch reopens the room at once.
  t->clear_last_error(t->context);
  ASSERT_EQ(host(t, 4, &ep), 0);
  hnet_lan_room_close(&g_r4.room);
  halcyn_netplay_host_prepare_rematch();
  t->pump(t->context);
  EXPECT_NE(g_r4.room, nullptr);
  EXPECT_STREQ(t->last_error(t->context), "");
  HNetLanRoom4Record rec;
  EXPECT_EQ(hnet_lan_room4_read(path.c_str(), "Sorvex Veloria", "sorvex-vs12-test", &rec), 0) << "published again";
}

// A match that ended on a guest's goodbye: the host's reopened room says
// who left it, and a guest whose program ended is named as gone from the
// room too; a match that ran to its end names nobody.
TEST_F(LanModeRoom4, AfterAMatchTheHostsRoomNamesTheGuestWhoSaidGoodbye) {
  const struct {
    uint32_t gone, leaving;
    const char* said;
    const char* chat;
  } cases[] = {{0, 0, "", nullptr},
               {1u << 1, 0, "Rin left the match.", nullptr},
               {1u << 1, 1u << 1, "Rin left the match.", "Rin left the room."},
               {1u << 1 | 1u << 2, 1u << 2, "Rin and Kai left the match.", "Kai left the room."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    auto t = init4();
    ASSERT_NE(t, nullptr);
    std::string ep;
    ASSERT_EQ(host(t, 4, &ep), 0);
    t->local_launch_gate_set(t->context, 1);
    for (const char* name : {"Rin", "Kai"}) {
      guest(ep, name);
      pump_all(t);
    }
    ASSERT_EQ(t->member_count(t->context), 3);
    for (HNetLanRoom* g : guests) ASSERT_EQ(hnet_lan_room_set_ready(g, 1), 0);
    pump_all(t);
    t->local_launch_gate_set(t->context, 1);
    pump_all(t);
    ASSERT_EQ(t->request_start(t->context, nullptr), 0);
    HalcynLauncherCNetplayLaunch l;
    ASSERT_TRUE(hnh_test::pump_until(t, [&] {
      pump_all(t, 1);
      return t->fill_launch(t->context, &l) == 1;
    }));
    t->clear_last_error(t->context);
    halcyn_netplay_host_note_match_gone(c.gone, c.leaving);
    halcyn_netplay_host_prepare_rematch();
    EXPECT_STREQ(t->last_error(t->context), c.said);
    EXPECT_EQ(t->in_lobby(t->context), 1) << "the host's room is reopened";
    ASSERT_EQ(t->chat_count(t->context), c.chat ? 1 : 0);
    if (c.chat) {
      HalcynLauncherCNetplayChatMessage m;
      ASSERT_EQ(t->chat_get(t->context, 0, &m), 1);
      EXPECT_STREQ(m.text, c.chat);
      EXPECT_EQ(m.system, 1);
    }
    for (HNetLanRoom*& g : guests) hnet_lan_room_close(&g);
    guests.clear();
    t->leave(t->context);
  }
}

TEST_F(LanModeRoom4, WithoutARoomTheSlotsFallBack) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->in_lobby(t->context), 0);
  EXPECT_EQ(t->member_count(t->context), 0);
  EXPECT_EQ(t->seat_swap_clear(t->context), 1);
  EXPECT_EQ(t->lobby_max_slots(t->context), 0);
  EXPECT_EQ(t->clear_launch_pending(t->context), 0) << "the online slot";
  EXPECT_EQ(t->chat_count(t->context), 0);
  EXPECT_EQ(t->create_max_slots(t->context, 0), 4);
}

}  // namespace

namespace {

TEST_F(LanModeRoom4, AnOnlineIdStillJoinsOnlineFromTheFourSeatTable) {
  halcyn_netplay_host_config c = hnh_test::game_config();
  c.lan_room_seats = 4;
  const HalcynLauncherCNetplayCallbacks* t = connect(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->pump, halcyn_netplay_host_callbacks()->pump);
  t->join(t->context, "L-online-1", "", nullptr);
  EXPECT_TRUE(hnh_test::pump_until(t, [&] { return fake_lobby_count_op(&lobby, "join") > 0; }));
  EXPECT_EQ(g_hnh.r4_active, 0);
}

}  // namespace

namespace {

// Joins the room a d-14a host opens with this plan text, as "Rin", and
// sends the launch gate until it settles: 1 when the guest is then ready.
int LanModeRoom4::gate_ready_in_room_with(const HalcynLauncherCNetplayCallbacks* t, const char* plan) {
  HNetLanRoom* h = raw_host(4, "", plan);
  if (!h) return -1;
  if (join_pumped(t, id_of(h), "") != 0) return -1;
  pump_all(t);
  EXPECT_EQ(t->member_count(t->context), 2) << plan;
  for (int i = 0; i < 3; i++) {
    t->local_launch_gate_set(t->context, 1);
    pump_all(t);
  }
  const int ready = t->local_ready(t->context);
  t->leave(t->context);
  return ready;
}

TEST_F(LanModeRoom4, TheLaunchGateReadiesOnlyWhileTheRoomHasNoModPlan) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(gate_ready_in_room_with(t, ""), 1);
  EXPECT_EQ(gate_ready_in_room_with(t, "pack@1.0/files"), 0);
}

// With a mod runtime the gate asks it whether the local mods match the plan.
TEST_F(LanModeRoom4, TheLaunchGateAsksTheModRuntimeWhenThereIsOne) {
  hnh_test::g_fake_mods = &mods;
  auto t = init4(&ops);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(gate_ready_in_room_with(t, "pack@1.0/files"), 1);
  EXPECT_EQ(mods.compared.back(), "pack@1.0/files\n");
  mods.differs = 1;
  EXPECT_EQ(gate_ready_in_room_with(t, "pack@1.0/files"), 0);
  EXPECT_EQ(gate_ready_in_room_with(t, ""), 0);
  EXPECT_EQ(mods.compared.back(), "(none)\n");
}

}  // namespace
