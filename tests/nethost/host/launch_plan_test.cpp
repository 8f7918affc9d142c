// Launch planning and fill: the seat planner as a table, the online launch
// record filled through the table after a start on the fake lobby (refusals,
// the host in the gallery, the record word by word), the armed LAN launch,
// and the launch application that turns a record into the console's config.
#include <cstddef>
#include <cstring>
#include <string>

#include "nethost/snes_host_session.h"
#include "tests/env_guard.h"
#include "tests/nethost/host/netplay_host_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::lobby_wait;
using hnh_test::pump_until;

// Mode 0 packs the players into consecutive seats with the host at seat 0: slots {3, 0, 5} with
// host 3 give the map {3, 0, 5}, so local slot 5 sits at seat 2. Mode 1 keeps the slot number as
// the seat: slots {5, 1} need 6 seats, and the mask is 0x22, bits 1 and 5.
TEST(LaunchPlan, SeatPlans) {
  struct {
    const char* what;
    int mode;
    std::vector<int> slots;
    // host and local are slot numbers. With host -1 the compact plan still counts seat 0 but
    // leaves it at -1 in the map, so slots {2, 4} give 3 seats and mask 7.
    int host, local, host_local;
    // The seat count does not drop below 2: a lone host gets seats 2 while the mask stays 1.
    // local_seat is -1 when the local slot is not in the list.
    int seats, mask, local_seat;
    // Indexed by seat and holding the slot that sits there, or -1 for an empty seat; the
    // comparison below covers the full 8 entries.
    std::vector<int> map;
  } cases[] = {
      {"compact", 0, {3, 0, 5}, 3, 5, 0, 3, 7, 2, {3, 0, 5, -1, -1, -1, -1, -1}},
      {"compact, host local", 0, {3, 0, 5}, 3, 3, 1, 3, 7, 0, {3, 0, 5, -1, -1, -1, -1, -1}},
      {"compact, no host slot", 0, {2, 4}, -1, 4, 0, 3, 7, 2, {-1, 2, 4, -1, -1, -1, -1, -1}},
      {"identity", 1, {2}, 2, 2, 0, 3, 4, 2, {-1, -1, 2, -1, -1, -1, -1, -1}},
      {"identity, two", 1, {5, 1}, 1, 5, 0, 6, 0x22, 5, {-1, 1, -1, -1, -1, 5, -1, -1}},
      {"single host", 0, {0}, 0, 0, 1, 2, 1, 0, {0, -1, -1, -1, -1, -1, -1, -1}},
      {"repeats and slots above 7 skipped", 0, {1, 9, 1, 0}, 0, 1, 0, 2, 3, 1, {0, 1, -1, -1, -1, -1, -1, -1}},
      {"local not seated", 0, {0, 1}, 0, 6, 0, 2, 3, -1, {0, 1, -1, -1, -1, -1, -1, -1}},
  };
  for (auto& k : cases) {
    HalcynSeatPlan p;
    halcyn_netplay_plan_session_slots(k.mode, k.slots.data(), (int)k.slots.size(), k.host, k.local, k.host_local, &p);
    EXPECT_EQ(p.seats, k.seats) << k.what;
    EXPECT_EQ(p.mask, k.mask) << k.what;
    EXPECT_EQ(p.local_seat, k.local_seat) << k.what;
    EXPECT_EQ(std::vector<int>(p.map, p.map + 8), k.map) << k.what;
    EXPECT_EQ(p.last, -1) << k.what;
  }
}

// The tests set the fake lobby's script first, then call start(), which leaves a launch pending,
// and then read it with fill_launch. The start step is split off into again() so that a test can
// launch a second time in the same room.
class LaunchPlanFill : public HostFixture {
 protected:
  // Connects, creates a two-seat room with a ready stand-in guest, starts.
  const HalcynLauncherCNetplayCallbacks* start(const halcyn_netplay_host_config& c) {
    const HalcynLauncherCNetplayCallbacks* t = connect(c);
    if (!t) return nullptr;
    char endpoint[64] = "0.0.0.0:7801";
    if (t->create(t->context, "Room", endpoint, "", nullptr, 0, 2) != 0) return nullptr;
    if (!pump_until(t, [&] { return t->in_lobby(t->context) != 0; })) return nullptr;
    // The guest has to be in the room before again() waits for all_ready; the room was created for
    // two seats, so this member fills it.
    fake_lobby_add_member(&lobby, "p-kai", "Kai", 1, 1);
    if (!again(t)) return nullptr;
    return t;
  }
  // Expects the previous launch to have been cleared. A launch still pending would satisfy the
  // last wait at its first pump, before the new start had arrived.
  bool again(const HalcynLauncherCNetplayCallbacks* t) {
    if (!pump_until(t, [&] { return t->all_ready(t->context) != 0; })) return false;
    if (t->request_start(t->context, nullptr) != 0) return false;
    return pump_until(t, [&] { return t->launch_pending(t->context) != 0; });
  }
};

TEST_F(LaunchPlanFill, TheOnlineRecordWordByWord) {
  const HalcynLauncherCNetplayCallbacks* t = start(game_config());
  ASSERT_NE(t, nullptr);
  HalcynLauncherCNetplayLaunch r;
  // A pattern that no expected word equals, so a word that fill_launch leaves unwritten fails its
  // check instead of passing as a lucky zero.
  memset(&r, 0x5A, sizeof r);
  ASSERT_EQ(t->fill_launch(t->context, &r), 1) << t->last_error(t->context);
  // The record is read as 32-bit words to pin its layout, not just its field names: words 0-2 are
  // integers, the two 64-byte texts take words 3-18 and 19-34, and the integers go on at word 35.
  const int32_t* w = reinterpret_cast<const int32_t*>(&r);
  const char* bind = reinterpret_cast<const char*>(w + 3);
  const char* peer = reinterpret_cast<const char*>(w + 19);
  EXPECT_STREQ(bind, "0.0.0.0:7801");
  EXPECT_STREQ(peer, "");
  // Each word after the two texts, by its position in the 62.
  int32_t session = 0;
  {
    // The fake lobby's fields are shared with its server side, so they are read and written under
    // its mutex.
    std::lock_guard<std::mutex> lock(lobby.mu);
    session = int32_t(lobby.room_session);  // the server's, as it sent it
  }
  // The plan for host and guest in slots 0 and 1: mask 3 is bits 0 and 1, and the seat map starts
  // 0, 1 with the other six seats at -1. The variant 1 equals the default_variant of
  // game_config().
  const int32_t expect[] = {
      session,         // 35 session id
      6,               // 36 input delay
      0,               // 37 prediction
      2,               // 38 seat capacity
      2,               // 39 players
      3,               // 40 seat mask
      0,  0,  1,  0,   // 41-44 force input relay, force TURN, rollback, reserved
      0,  0,  0,  0,   // 45-48 spectator, relay seat, reserved, host in gallery
      1,               // 49 seat map present
      0,  1,  -1, -1, -1, -1, -1, -1,  // 50-57 seat map
      -1,              // 58 reserved
      1,               // 59 session variant
      0,  0,           // 60-61 LAN hub, ICE hub
  };
  EXPECT_EQ(w[0], 1);   // launched
  EXPECT_EQ(w[1], 0);   // local seat
  EXPECT_EQ(w[2], -1);  // input player
  for (size_t i = 0; i < sizeof expect / sizeof expect[0]; i++) EXPECT_EQ(w[35 + i], expect[i]) << "word " << 35 + i;
  // The table has 27 entries, and 35 + 27 = 62. Adding or dropping an entry without moving the
  // numbers breaks the build here.
  static_assert(35 + sizeof expect / sizeof expect[0] == 62, "every word checked");
}

// The refusal comes from fill_launch, not from the start: the launch still becomes pending, and
// filling it returns 0, drops it and sets the error. The log line is tied to the session id, so a
// launcher that tries the same session again does not repeat it.
TEST_F(LaunchPlanFill, AnUnconfiguredVariantIsRefusedAndLoggedOncePerSession) {
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    // Variant 7 is not among the variants 0, 1 and 2 that game_config() offers. The caps have to
    // be in the script before start(), as the launch carries them.
    lobby.script.launch_caps = "{\"v\":1,\"input_delay\":4,\"session_variant\":7}";
  }
  const HalcynLauncherCNetplayCallbacks* t = start(game_config());
  ASSERT_NE(t, nullptr);
  HalcynLauncherCNetplayLaunch r;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t->fill_launch(t->context, &r), 0);
  EXPECT_EQ(t->launch_pending(t->context), 0);  // cleared, so the launcher stops waiting
  ASSERT_TRUE(again(t));
  EXPECT_EQ(t->fill_launch(t->context, &r), 0);  // the same session id again
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_STREQ(t->last_error(t->context), "unsupported_session_variant");
  uint32_t session = 0;
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    session = lobby.room_session;
  }
  const std::string line = "netplay: refusing to launch session " + std::to_string(session) +
                           " - the host selected a connection type this build cannot run\n";
  const size_t first = err.find(line);
  ASSERT_NE(first, std::string::npos) << err;
  // Searching again from one past the first match proves that the second refusal, made with the
  // same session id, wrote no second line.
  EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
}

// The config leaves seat_plan_mode at 0, the compact plan, where a gallery host can be given seat
// 0 on top of the room's two seats: 2 + 1 = 3. The host is flagged by host_in_gallery and not by
// spectator, which stays 0.
TEST_F(LaunchPlanFill, TheHostInTheGallerySitsAtSeatZeroWithOneMoreSeat) {
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.script.host_spectates = 1;
  }
  const HalcynLauncherCNetplayCallbacks* t = start(game_config());
  ASSERT_NE(t, nullptr);
  HalcynLauncherCNetplayLaunch r;
  ASSERT_EQ(t->fill_launch(t->context, &r), 1) << t->last_error(t->context);
  EXPECT_EQ(r.host_in_gallery, 1);
  EXPECT_EQ(r.local_seat, 0);
  EXPECT_EQ(r.spectator, 0);
  EXPECT_EQ(r.seat_capacity, 3);
}

TEST_F(LaunchPlanFill, TheHostInTheGalleryIsRefusedWhenSlotsAreSeats) {
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.script.host_spectates = 1;
  }
  halcyn_netplay_host_config c = game_config();
  // With mode 1 a seat is the slot number itself, so the players cannot move up to make room for
  // the extra seat that the compact plan gives a gallery host. start() still succeeds, and the
  // refusal appears at fill_launch.
  c.seat_plan_mode = 1;
  const HalcynLauncherCNetplayCallbacks* t = start(c);
  ASSERT_NE(t, nullptr);
  HalcynLauncherCNetplayLaunch r;
  EXPECT_EQ(t->fill_launch(t->context, &r), 0);
  EXPECT_STREQ(t->last_error(t->context), "host_spectates_unsupported");
}

// No lobby connection is made: the test writes the armed record straight into the adapter's global
// state, and the same launch_pending and fill_launch calls then serve it.
TEST_F(LaunchPlanFill, AnArmedLanLaunchRunsTwoSeatsWithoutTheInputRelay) {
  halcyn_netplay_host_config c = game_config();
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  HalcynLauncherCNetplayLaunch r;
  EXPECT_EQ(t->launch_pending(t->context), 0);
  // With nothing armed there is no record to give, and a null record is answered with 0 as well.
  EXPECT_EQ(t->fill_launch(t->context, &r), 0);
  EXPECT_EQ(t->fill_launch(t->context, nullptr), 0);
  // Values that a LAN launch must not pass on: relay 1, capacity 5 and players 4 come out as 0, 2
  // and 2. Variant 2 is one of the configured ones, so the record is accepted.
  g_hnh.lan_launch.launched = 1;
  g_hnh.lan_launch.force_input_relay = 1;
  g_hnh.lan_launch.seat_capacity = 5;
  g_hnh.lan_launch.players = 4;
  g_hnh.lan_launch.session_variant = 2;
  g_hnh.lan_launch_armed = 1;
  EXPECT_EQ(t->launch_pending(t->context), 1);
  ASSERT_EQ(t->fill_launch(t->context, &r), 1);
  EXPECT_EQ(r.force_input_relay, 0);
  EXPECT_EQ(r.seat_capacity, 2);
  EXPECT_EQ(r.players, 2);
  // The successful fill left the launch armed, so the next fill reads the record again and now
  // meets a variant outside 0-2. The variant check thus covers LAN launches too.
  g_hnh.lan_launch.session_variant = 9;
  EXPECT_EQ(t->fill_launch(t->context, &r), 0);
  EXPECT_STREQ(t->last_error(t->context), "unsupported_session_variant");
  EXPECT_EQ(t->clear_launch_pending(t->context), 0);
  EXPECT_EQ(t->launch_pending(t->context), 0);
}

// Launch application ---------------------------------------------------------

HalcynLauncherCNetplayLaunch launched() {
  // A valid launched record as the base of the cases below. Fields not set here stay 0, among them
  // session_variant, force_turn and the relay and hub flags, which the later checks rely on.
  HalcynLauncherCNetplayLaunch r = {};
  r.launched = 1;
  r.local_seat = 1;
  r.input_player = -1;
  strcpy(r.bind_endpoint, "0.0.0.0:7801");
  strcpy(r.peer_endpoint, "127.0.0.1:7802");
  r.session_id = 44;
  r.input_delay = 5;
  r.prediction = 4;
  r.seat_capacity = 2;
  r.players = 2;
  r.rollback = 1;
  return r;
}

TEST(LaunchPlanApply, RecordsToConsoleConfigs) {
  // With these unset, the results depend on the record and the defaults alone; SNES_NET_MODE, for
  // one, overrides the rollback choice, as the last test shows.
  EnvGuard delay("SNES_NET_DELAY", nullptr), pred("SNES_RB_PREDICTION", nullptr), mode("SNES_NET_MODE", nullptr);
  snes_netplay_config def;
  snes_netplay_config_defaults(&def);
  // Each case changes one thing in the base record. Zero players fall back to the capacity, and
  // with both 0 to 2 slots; input player 2 becomes -1; a delay of 25 or a prediction of 1 is
  // dropped for the default; session id 0 becomes 1.
  struct {
    const char* what;
    void (*edit)(HalcynLauncherCNetplayLaunch*);
    void (*check)(const snes_netplay_config&, const snes_netplay_config& def);
  } cases[] = {
      {"players 0, capacity 3", [](HalcynLauncherCNetplayLaunch* r) { r->players = 0, r->seat_capacity = 3; },
       [](const snes_netplay_config& c, const snes_netplay_config&) { EXPECT_EQ(c.slots, 3); }},
      {"both 0", [](HalcynLauncherCNetplayLaunch* r) { r->players = 0, r->seat_capacity = 0; },
       [](const snes_netplay_config& c, const snes_netplay_config&) { EXPECT_EQ(c.slots, 2); }},
      {"input player 2", [](HalcynLauncherCNetplayLaunch* r) { r->input_player = 2; },
       [](const snes_netplay_config& c, const snes_netplay_config&) { EXPECT_EQ(c.input_player, -1); }},
      {"input player 1", [](HalcynLauncherCNetplayLaunch* r) { r->input_player = 1; },
       [](const snes_netplay_config& c, const snes_netplay_config&) { EXPECT_EQ(c.input_player, 1); }},
      {"delay 25", [](HalcynLauncherCNetplayLaunch* r) { r->input_delay = 25; },
       [](const snes_netplay_config& c, const snes_netplay_config& d) { EXPECT_EQ(c.delay, d.delay); }},
      {"delay 5", [](HalcynLauncherCNetplayLaunch*) {},
       [](const snes_netplay_config& c, const snes_netplay_config&) { EXPECT_EQ(c.delay, 5); }},
      {"prediction 1", [](HalcynLauncherCNetplayLaunch* r) { r->prediction = 1; },
       [](const snes_netplay_config& c, const snes_netplay_config& d) { EXPECT_EQ(c.prediction, d.prediction); }},
      {"session 0", [](HalcynLauncherCNetplayLaunch* r) { r->session_id = 0; },
       [](const snes_netplay_config& c, const snes_netplay_config&) { EXPECT_EQ(c.session_id, 1u); }},
      {"endpoints and flags",
       [](HalcynLauncherCNetplayLaunch* r) {
         r->force_input_relay = 1;
         r->ice_hub = 1;
         r->force_turn = 1;
       },
       [](const snes_netplay_config& c, const snes_netplay_config&) {
         EXPECT_STREQ(c.bind, "0.0.0.0:7801");
         EXPECT_STREQ(c.peer, "127.0.0.1:7802");
         EXPECT_EQ(c.slot, 1);
         EXPECT_EQ(c.enabled, 1);
         EXPECT_EQ(c.force_input_relay, 1u);
         EXPECT_EQ(c.ice_hub, 1u);
         EXPECT_EQ(c.force_turn, 0u);  // only the room's caps ask for TURN
         EXPECT_EQ(c.transport, 0);
         EXPECT_EQ(c.rollback, 1u);
       }},
  };
  for (auto& k : cases) {
    HalcynLauncherCNetplayLaunch r = launched();
    k.edit(&r);
    snes_host_launch_config out;
    snes_host_app_apply_launch(&r, &out);
    // header[2] follows the record's launched flag: 1 here and 0 for the empty record below.
    EXPECT_EQ(out.header[2], 1) << k.what;
    EXPECT_EQ(out.header[3], 1) << k.what;
    EXPECT_EQ(out.session_variant, -1) << k.what;  // no room caps
    // The checks run inside a lambda that does not know the case name, so the trace adds it to
    // their failures.
    SCOPED_TRACE(k.what);
    k.check(out.config, def);
  }
  snes_host_launch_config out;
  HalcynLauncherCNetplayLaunch r = {};
  snes_host_app_apply_launch(&r, &out);
  EXPECT_EQ(out.header[2], 0);
  EXPECT_EQ(out.config.enabled, 0);
  EXPECT_EQ(out.session_variant, -1);
  snes_host_app_apply_launch(nullptr, &out);
  EXPECT_EQ(out.header[3], 0);
  snes_host_app_apply_launch(&r, nullptr);  // nothing to fill
}

// Adds nothing to the fixture; it gives the test its own suite name while keeping start().
class LaunchPlanApplyCaps : public LaunchPlanFill {};

TEST_F(LaunchPlanApplyCaps, TheRoomCapsSetVariantTurnAndRollbackUnlessTheModeIsSet) {
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.script.launch_caps = "{\"v\":1,\"input_delay\":4,\"rollback\":false,\"force_turn\":true,\"session_variant\":2}";
  }
  const HalcynLauncherCNetplayCallbacks* t = start(game_config());
  ASSERT_NE(t, nullptr);
  // A hand-made record instead of a filled one: its variant and force_turn are 0 and its rollback
  // is 1, so the 2, 1 and 0 expected below can come only from the room's caps.
  HalcynLauncherCNetplayLaunch r = launched();
  snes_host_launch_config out;
  {
    EnvGuard mode("SNES_NET_MODE", nullptr);
    snes_host_app_apply_launch(&r, &out);
    EXPECT_EQ(out.session_variant, 2);
    EXPECT_EQ(out.config.force_turn, 1u);
    EXPECT_EQ(out.config.rollback, 0u);
  }
  {
    // The caps say rollback false, so the 1 below shows that the environment variable wins over
    // them.
    EnvGuard mode("SNES_NET_MODE", "rollback");
    snes_host_app_apply_launch(&r, &out);
    EXPECT_EQ(out.config.rollback, 1u);
    r.rollback = 0;
    // Sets the mode again, despite the guard's name. It is destroyed before the outer guard on the
    // same variable, so the two unwind in the right order.
    EnvGuard delay("SNES_NET_MODE", "delay");
    snes_host_app_apply_launch(&r, &out);
    EXPECT_EQ(out.config.rollback, 0u);
  }
}

}  // namespace
