// The lobby room's plain rules: automatic input delay and prediction, the
// host's edit clamps, the PLAY gate order, the room address split, the decline
// countdown and the seat-row drops, on the programmable fake netplay table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"

#include "launcher/ui/netplay/launcher_lobby_rules.h"
#include "tests/fakes/fake_netplay_table.h"

namespace {

// With rollback the delay goes up in steps by round trip, and the cases sit on both sides of the
// edges at 50, 80 and 200 ms. Without it the delay is the round trip in 33 ms frames, rounded up,
// plus 3, held between 4 and 20: 34 ms gives 2 + 3 = 5, and 600 ms gives 19 + 3 = 22, cut to 20.
TEST(LobbyRules, AutomaticInputDelay) {
  const struct { int rtt; bool rollback; int delay; } cases[] = {
      {0, true, 4},    {49, true, 4},   {50, true, 5},   {79, true, 5},   {80, true, 7},   {120, true, 8},
      {160, true, 9},  {199, true, 9},  {200, true, 10}, {5000, true, 10}, {0, false, 4},  {1, false, 4},
      {33, false, 4},  {34, false, 5},  {600, false, 20}, {100000, false, 20},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lobby_auto_input_delay(c.rtt, c.rollback), c.delay) << c.rtt << " rollback " << c.rollback;
}

TEST(LobbyRules, PredictionAndClamps) {
  // The four automatic cases fit the delay plus 4, held between 6 and 16: 5 gives 9, while 14
  // would give 18 and is cut to 16. The host's own edits may go lower, down to 2.
  EXPECT_EQ(lobby_auto_input_prediction(0), 6);
  EXPECT_EQ(lobby_auto_input_prediction(5), 9);
  EXPECT_EQ(lobby_auto_input_prediction(12), 16);
  EXPECT_EQ(lobby_auto_input_prediction(14), 16);  // a manual delay of 14
  EXPECT_EQ(lobby_clamp_input_delay(25), 20);
  EXPECT_EQ(lobby_clamp_input_delay(1), 2);
  EXPECT_EQ(lobby_clamp_input_delay(7), 7);
  EXPECT_EQ(lobby_clamp_input_prediction(17), 16);
  EXPECT_EQ(lobby_clamp_input_prediction(-3), 2);
}

// Rows for member_get: the fake's integer for member_count says how many.
HalcynLauncherCNetplayMember g_rows[8];
int rows_get(HalcynNetCtx, int i, HalcynLauncherCNetplayMember* row) {
  // Bounded by the array and not by member_count, so the rows past the scripted count are readable
  // and it is up to the caller to stop at the count.
  if (i < 0 || i >= 8) return 0;
  *row = g_rows[i];
  return 1;
}

TEST(LobbyRules, LargestPeerRttSkipsLocalAndUnknown) {
  FakeNetplayTable fake;
  fake.table.member_get = rows_get;
  // The rows are shared by the tests in this file, so each user clears them first.
  std::memset(g_rows, 0, sizeof g_rows);
  g_rows[0] = {};
  g_rows[0].local = 1;
  g_rows[0].latency_ms = 900;  // the local player's own figure never counts
  g_rows[1].latency_ms = -1;
  g_rows[2].latency_ms = 120;
  fake.set_int("member_count", 3);
  EXPECT_EQ(lobby_max_peer_rtt(&fake.table), 120);
  // With no usable figure left the result is 0 and not a negative number, so the automatic delay
  // can take it as it is and arrives at its lowest value, 4.
  g_rows[2].latency_ms = -5;
  EXPECT_EQ(lobby_max_peer_rtt(&fake.table), 0);
  fake.set_int("member_count", 0);
  EXPECT_EQ(lobby_max_peer_rtt(&fake.table), 0);
  // A table without the slot, and no table at all, count as a room without peers.
  fake.clear("member_count");
  EXPECT_EQ(lobby_max_peer_rtt(&fake.table), 0);
  EXPECT_EQ(lobby_max_peer_rtt(nullptr), 0);
}

TEST(LobbyRules, PlayGateChecksInOrder) {
  // Each case lifts the obstacle named by the one before and leaves the later ones in place, so
  // the reason returned proves the order of the checks. The values are positional: the number of
  // players comes first, then whether the ROM is missing.
  const struct { LobbyPlayGate g; const char* reason; } cases[] = {
      {{1, true, 1, 1, 1}, "Waiting for another player to join"},
      {{2, true, 1, 1, 1}, "Select your copy of the game first"},
      {{2, false, 1, 1, 1}, "Select the files this lobby's mods need first"},
      {{2, false, 0, 1, 1}, "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
      {{3, false, 0, 0, 1}, "Waiting for every player to select the files this lobby's mods need"},
  };
  for (const auto& c : cases) {
    const char* r = lobby_play_blocked_reason(c.g);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.reason);
  }
  EXPECT_EQ(lobby_play_blocked_reason({2, false, 0, 0, 0}), nullptr);
}

TEST(LobbyRules, EndpointSplit) {
  // The split is at the last colon, so "a:b:9" keeps "a:b" as its address. Without a colon the
  // port is 7777. The port is handled as text and cut to its buffer: 20 digits become 15 and a
  // terminator.
  const struct { const char* endpoint; const char* address; const char* port; } cases[] = {
      {"192.168.1.4:5000", "192.168.1.4", "5000"},
      {"myhost", "myhost", "7777"},
      {"", "", "7777"},
      {"a:b:9", "a:b", "9"},
      {"h:12345678901234567890", "h", "123456789012345"},
  };
  for (const auto& c : cases) {
    char address[64], port[16];
    lobby_split_endpoint(c.endpoint, address, sizeof address, port, sizeof port);
    EXPECT_STREQ(address, c.address) << c.endpoint;
    EXPECT_STREQ(port, c.port) << c.endpoint;
  }
  char address[64], port[16];
  const std::string long_name(200, 'x');
  lobby_split_endpoint(long_name.c_str(), address, sizeof address, port, sizeof port);
  EXPECT_EQ(std::strlen(address), 63u);
  EXPECT_STREQ(port, "7777");
}

TEST(LobbyRules, DeclineCountdown) {
  // The arguments are the end of the window and the current time. The rest is rounded up, so 20.4
  // shows as 21 and the last tenth of a second still as 1. An end in the past, such as the initial
  // 0, gives 0.
  EXPECT_EQ(lobby_decline_seconds_left(100.0, 100.0 - 20.4), 21);
  EXPECT_EQ(lobby_decline_seconds_left(100.0, 99.9), 1);
  EXPECT_EQ(lobby_decline_seconds_left(100.0, 100.0), 0);
  EXPECT_EQ(lobby_decline_seconds_left(0.0, 5.0), 0);
}

// A two-seat player table and a two-place spectator table (seats 8, 9).
struct SeatDrops : ::testing::Test {
  FakeNetplayTable fake;
  HalcynLauncherCNetplayMember players[2]{}, watchers[2]{};
  // Runs parallel to the rows: a place counts as taken by its flag here, not by what the row
  // holds.
  unsigned char players_present[2]{}, watchers_present[2]{};
  LobbySeatView views[2];
  char status[160] = "";

  void SetUp() override {
    // After the rows and flags come the number of places, the first seat number, whether the table
    // is for spectators, and the label's prefix. Seat 9 is thus place 1 of the second view and
    // reads "S2". The views point into the fixture, so seat() takes effect on the next drop.
    views[0] = {players, players_present, 2, 0, false, "P"};
    views[1] = {watchers, watchers_present, 2, 8, true, "S"};
  }
  // `place` is the index inside one table, whereas drop() takes seat numbers that run across both:
  // place 0 of the watchers is seat 8.
  void seat(HalcynLauncherCNetplayMember* rows, unsigned char* present, int place, const char* name, bool local,
            bool host) {
    std::snprintf(rows[place].name, sizeof rows[place].name, "%s", name);
    rows[place].local = local;
    rows[place].host = host;
    present[place] = 1;
  }
  void drop(int from, int to, bool host, int view_count = 2) {
    lobby_seat_drop(&fake.table, views, view_count, from, to, host, status, sizeof status);
  }
};

TEST_F(SeatDrops, OnItselfDoesNothing) {
  seat(players, players_present, 0, "Me", true, false);
  drop(0, 0, false);
  EXPECT_TRUE(fake.log.calls.empty());
  EXPECT_STREQ(status, "");
}

TEST_F(SeatDrops, GuestMovesToEmptySeatOrAsksForOccupiedOne) {
  seat(players, players_present, 0, "Me", true, false);
  drop(0, 1, false);
  EXPECT_EQ(fake.log.count("seat_move_self"), 1);
  EXPECT_EQ(fake.log.last("seat_move_self")->args.back(), "1");
  // The fake only records the earlier move, so "Me" still sits in seat 0 and the same drop now
  // meets an occupied seat. It must turn into a request, which is why the move count stays at 1.
  seat(players, players_present, 1, "Ann", false, true);
  drop(0, 1, false);
  EXPECT_EQ(fake.log.count("seat_swap_request"), 1);
  EXPECT_EQ(fake.log.count("seat_move_self"), 1);
  EXPECT_STREQ(status, "");
  // Without a way to ask, the player is told that the seat is taken, using its label: seat 1 is
  // P2.
  fake.clear("seat_swap_request");
  drop(0, 1, false);
  EXPECT_STREQ(status, "P2 is taken.");
}

TEST_F(SeatDrops, RefusalsWriteTheStatusLine) {
  seat(players, players_present, 0, "Me", true, false);
  // A result other than 0 is a refusal. The text names the seat for a move and the other player
  // for a swap.
  fake.set_int("seat_move_self", 1);
  drop(0, 1, false);
  EXPECT_STREQ(status, "Could not move to P2 (seat refused by the host).");
  seat(players, players_present, 1, "Ann", false, false);
  fake.set_int("seat_swap_request", 1);
  drop(0, 1, false);
  EXPECT_STREQ(status, "Could not ask Ann to swap seats.");
}

TEST_F(SeatDrops, HostOntoSpectatorPlaceNeedsTheRoomToAllowIt) {
  seat(players, players_present, 0, "Me", true, true);
  // A table that lacks this slot is treated like one that answers no: the drop ends with the
  // message before a move is sent.
  fake.clear("host_may_spectate");
  drop(0, 8, true);
  EXPECT_STREQ(status, "This room cannot run the match with the host in the spectator table.");
  EXPECT_EQ(fake.log.count("move_member"), 0);
  fake.fill("host_may_spectate");
  fake.set_int("host_may_spectate", 1);
  status[0] = '\0';
  // With move_member in the table, the host's own move goes through it as well.
  drop(0, 8, true);
  EXPECT_EQ(fake.log.count("move_member"), 1);
  EXPECT_STREQ(status, "");
}

// Swapping would put the host among the spectators, so the guest's request is held to the same
// rule as the host's own move.
TEST_F(SeatDrops, GuestFromSpectatorsOntoTheHost) {
  seat(players, players_present, 0, "Boss", false, true);
  seat(watchers, watchers_present, 0, "Me", true, false);
  fake.set_int("host_may_spectate", 0);
  drop(8, 0, false);
  EXPECT_STREQ(status, "This room cannot run the match with the host in the spectator table.");
  fake.set_int("host_may_spectate", 1);
  drop(8, 0, false);
  EXPECT_EQ(fake.log.count("seat_swap_request"), 1);
}

TEST_F(SeatDrops, OnlyTheHostMovesOthersAndOutsideSeatsAreIgnored) {
  seat(players, players_present, 0, "Me", true, false);
  seat(players, players_present, 1, "Ann", false, false);
  // A guest dragging somebody else's row is ignored without a call. The same drop by the host is
  // sent, even though seat 0 is occupied.
  drop(1, 0, false);
  EXPECT_EQ(fake.log.count("move_member"), 0);
  drop(1, 0, true);
  EXPECT_EQ(fake.log.count("move_member"), 1);
  fake.set_int("move_member", 1);
  drop(1, 9, true);
  EXPECT_STREQ(status, "Could not move Ann to S2.");
  const size_t calls = fake.log.calls.size();
  // Both ends of a drop must lie in one of the views passed. Here the source, the target and then
  // the source's table are missing in turn, and the unchanged call count shows that the netplay
  // table was not asked anything.
  drop(5, 0, true);   // no view holds seat 5
  drop(0, 200, true);
  drop(8, 0, true, 1);  // the spectator table is not passed
  EXPECT_EQ(fake.log.calls.size(), calls);
}

// The host's PLAY over the fake table: one peer row at 50 ms.
struct StartMatch : ::testing::Test {
  FakeNetplayTable fake;
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  void SetUp() override {
    // All zero means a delay-sync room with automatic delay, since room_rollback and
    // lobby_manual_delay are both 0; the tests switch on what they need.
    std::memset(m.get(), 0, sizeof(LauncherModel));
    m->netplay = &fake.table;
    m->netplay_enabled = 1;
    std::memset(g_rows, 0, sizeof g_rows);
    g_rows[0].local = 1;
    g_rows[1].latency_ms = 50;
    fake.table.member_get = rows_get;
    fake.set_int("member_count", 2);
  }
  // The last argument of the latest call, or "none" if the slot was not called, so a missing call
  // fails the comparison instead of reading through a null pointer.
  std::string arg(const char* slot) const {
    const FakeCall* c = fake.log.last(slot);
    return c ? c->args.back() : "none";
  }
  // Position of the first call with this name. A missing one gives -1, which would sort before
  // everything, so tests check for that before comparing.
  int order(const char* slot) const {
    for (size_t i = 0; i < fake.log.calls.size(); ++i)
      if (fake.log.calls[i].name == slot) return (int)i;
    return -1;
  }
};

// The peer's 50 ms gives a rollback delay of 5, and that delay gives a prediction of 9. The chosen
// delay is also written back to the model.
TEST_F(StartMatch, RollbackSetsDelayAndPrediction) {
  m->room_rollback = 1;
  lobby_start_match(m.get());
  EXPECT_EQ(arg("rollback_set"), "1");
  EXPECT_EQ(arg("input_delay_set"), "5");
  EXPECT_EQ(arg("input_prediction_set"), "9");
  EXPECT_EQ(m->lobby_input_delay, 5);
  EXPECT_STREQ(m->np.status, "Starting match…");
}

TEST_F(StartMatch, DelaySyncSendsNoPredictionAndManualDelayKeepsItsValue) {
  lobby_start_match(m.get());
  EXPECT_EQ(arg("input_delay_set"), "5");  // ceil(50 / 33) + 3
  EXPECT_EQ(fake.log.count("input_prediction_set"), 0);
  // Emptied so that the checks below see the second start alone; the input_delay_set from the
  // first would otherwise still be counted.
  fake.log.calls.clear();
  m->room_rollback = 1;
  m->lobby_manual_delay = 1;
  // A manual delay is not sent again at the start, but the prediction is still derived from it: 14
  // gives the upper limit of 16.
  m->lobby_input_delay = 14;
  lobby_start_match(m.get());
  EXPECT_EQ(fake.log.count("input_delay_set"), 0);
  EXPECT_EQ(arg("input_prediction_set"), "16");
}

TEST_F(StartMatch, MissingModsMarkNotReadyBeforeTheStartAndARefusalIsReported) {
  fake.set_int("lobby_mods_missing", 1);
  fake.set_int("request_start", 1);
  lobby_start_match(m.get());
  EXPECT_EQ(arg("set_ready"), "0");
  ASSERT_GE(order("set_ready"), 0);
  EXPECT_LT(order("set_ready"), order("request_start"));
  EXPECT_STREQ(m->np.status, "Could not start lobby (need at least two players, or server rejected start).");
  // A table without request_start reports the same failure as a refusal. The status is emptied
  // first so that the sentence must come from this second attempt.
  fake.clear("request_start");
  m->np.status[0] = '\0';
  lobby_start_match(m.get());
  EXPECT_STREQ(m->np.status, "Could not start lobby (need at least two players, or server rejected start).");
}

}  // namespace
