// The launch of a lobby room fed with server messages directly: the match
// addresses each transport gives, the refusals, the ICE hand-over of the
// host's hub (over the in-memory ICE fake) and its expiry; then the seat,
// swap, spectator, relay preference and desync operations.
#include "tests/fakes/fake_ice_agent.h"
#include "tests/net/online/lobby/lobby_room_fixture.h"

namespace {

// Exercises the client from the guest's side: guest_room() makes the state before a launch, and
// launch() sends the same two member rows each time, so that only the keys behind them differ.
class LobbyLaunch : public LobbyRoomTest {
 protected:
  // A guest seated at 1 whose own bind is 0.0.0.0:7790.
  void guest_room() {
    hnet_lobby_leave();  // a new room each time: the caps of the last one go
    ASSERT_EQ(hnet_lobby_join("L1", nullptr, "0.0.0.0:7790"), 0);
    enter(false, row(0, "h", true) + "," + row(1, "me", true));
  }
  // The keys are pasted verbatim behind the closing bracket of the slots, so a non-empty string
  // must begin with its own comma or the message is no longer JSON.
  void launch(const std::string& keys) {
    feed("{\"op\":\"launch\",\"slots\":[" + row(0, "h", true, "Host") + "," + row(1, "me", true) + "]" + keys + "}");
  }
};

TEST_F(LobbyLaunch, TransportsGiveTheMatchAddresses) {
  struct {
    const char* name;
    std::string keys;
    int pending;
    const char* error;
    const char* bind;
    const char* peer;
    int server_relay;
    int force_relay;
  } cases[] = {
      {"ice, no relay", ",\"transport\":\"ice\",\"host_endpoint\":\"10.0.0.1:7777\",\"guest_endpoint\":\"10.0.0.2:7790\"",
       1, "", "0.0.0.0:7790", "10.0.0.1:7777", 0, 0},
      {"ice, no host endpoint", ",\"transport\":\"ice\",\"host_endpoint\":\"\",\"guest_endpoint\":\"10.0.0.2:7790\"", 0,
       "missing_endpoints", "0.0.0.0:7790", "", 0, 0},
      {"relay", ",\"transport\":\"relay\",\"relay_endpoint\":\"10.9.9.9:4000\",\"host_endpoint\":\"10.0.0.1:7777\"", 1,
       "", "0.0.0.0:0", "10.9.9.9:4000", 1, 1},
      {"ice_p2p with a relay", ",\"transport\":\"ice_p2p\",\"relay_endpoint\":\"10.9.9.9:4000\"", 1, "", "0.0.0.0:0",
       "10.9.9.9:4000", 1, 1},
      // A relay endpoint without a usable port is not adopted.
      {"relay without port", ",\"transport\":\"relay\",\"relay_endpoint\":\"10.9.9.9\",\"host_endpoint\":\"10.0.0.1:7777\"",
       1, "", "0.0.0.0:7790", "10.0.0.1:7777", 0, 0},
      {"relay port 0", ",\"transport\":\"relay\",\"relay_endpoint\":\"10.9.9.9:0\",\"host_endpoint\":\"10.0.0.1:7777\"", 1,
       "", "0.0.0.0:7790", "10.0.0.1:7777", 0, 0},
      {"relay port 65536",
       ",\"transport\":\"relay\",\"relay_endpoint\":\"10.9.9.9:65536\",\"host_endpoint\":\"10.0.0.1:7777\"", 1, "",
       "0.0.0.0:7790", "10.0.0.1:7777", 0, 0},
      // The host transport keeps the relay's endpoints but never the input relay.
      {"host with a relay", ",\"transport\":\"host\",\"relay_endpoint\":\"10.9.9.9:4000\"", 1, "", "0.0.0.0:0",
       "10.9.9.9:4000", 0, 0},
  };
  for (auto& c : cases) {
    guest_room();
    launch(c.keys);
    const HNetLobbyJoinInfo* info = hnet_lobby_join_info();
    // The refused row, ICE with an empty host endpoint, still leaves match_bind filled in. The
    // bind is therefore no sign of a launch; only the pending flag tells.
    EXPECT_EQ(hnet_lobby_launch_pending(), c.pending) << c.name;
    EXPECT_STREQ(hnet_lobby_last_error(), c.error) << c.name;
    EXPECT_STREQ(info->match_bind, c.bind) << c.name;
    EXPECT_STREQ(info->match_peer, c.peer) << c.name;
    EXPECT_EQ(info->server_input_relay, c.server_relay) << c.name;
    EXPECT_EQ(hnet_lobby_match_caps()->force_input_relay, c.force_relay) << c.name;
    HNetLobbyLaunch out;
    // The return value follows the pending flag, 1 or 0, which is why c.pending serves for both.
    // The struct starts uninitialized, so its peer is read only after a successful fill.
    EXPECT_EQ(hnet_lobby_try_fill_launch(&out), c.pending) << c.name;
    if (c.pending) {
      EXPECT_STREQ(out.match_peer, c.peer);
    }
  }
}

TEST_F(LobbyLaunch, AMembersNameThatReadsLikeAKeyIsNoRelayEndpoint) {
  guest_room();
  // The member rows come first and one player calls itself "relay_endpoint".
  feed("{\"op\":\"launch\",\"slots\":[" + row(0, "h", true, "relay_endpoint") + "," +
       row(1, "me", true, "10.6.6.6:6666") +
       "],\"transport\":\"ice\",\"host_endpoint\":\"10.0.0.1:7777\",\"relay_endpoint\":\"\"}");
  const HNetLobbyJoinInfo* info = hnet_lobby_join_info();
  EXPECT_STREQ(info->host_endpoint, "10.0.0.1:7777");
  EXPECT_STREQ(info->match_peer, "10.0.0.1:7777");
  EXPECT_EQ(info->server_input_relay, 0);
}

// The host's hub with an agent per guest; completed ones can be taken.
class LobbyLaunchIce : public LobbyRoomTest {
 protected:
  // The hand-over test checks a deadline to the millisecond, so time must stand still between the
  // launch and the reading of the clock. The factory has to be set before hub_for(), since the hub
  // makes its agents through it.
  void SetUp() override {
    LobbyRoomTest::SetUp();
    platform_clock_fake_begin(1000000ull * 1000000);
    hnet_ice_set_agent_factory(fake_ice_agent_create);
  }
  // Puts a hub into the session as if the room had been seated for a while. A host sits at 0 and
  // lists its guests; a guest sits at 1 and lists only the host. Call it after enter() and before
  // feeding the launch, which looks at the agents' states. The two callbacks swallow what the hub
  // would send, so no signal reaches the session's stream.
  void hub_for(bool host, const std::vector<HNetHostIceSeat>& seats, const std::vector<const char*>& completed) {
    s->hub = hnet_host_ice_create();
    ASSERT_NE(s->hub, nullptr);
    HNetHostIceUpdate u = {};
    u.active = 1;
    u.is_host = host;
    u.local_seat = host ? 0 : 1;
    u.seats = seats.data();
    u.seat_count = (int32_t)seats.size();
    u.send_signal = [](const char*, int, int, const char*, void*) {};
    u.send_lobby_text = [](const char*, void*) { return 0; };
    hnet_host_ice_update(s->hub, &u);
    // The update above has filled the peers, so their agents can be looked up by player id. An id
    // left out of the list stays unconnected: with {"g1"}, g2 keeps an agent that has not
    // completed. An id unknown to the hub is passed over without a failure.
    for (const char* id : completed)
      for (HNetHostIcePeer& p : s->hub->peers)
        if (p.in_use && strcmp(p.player_id, id) == 0 && p.agent) fake_ice_set_state(fake_ice_of(p.agent), HNET_ICE_COMPLETED);
  }
  std::string host_launch = ",\"transport\":\"host\",\"relay_via\":\"ice\",\"host_endpoint\":\"10.0.0.1:7777\"";
  // The same rows feed both enter() and the launch, so the members in the room and in the launch
  // agree. The display names matter too: a refusal quotes "Bo", not "g2".
  std::string three = row(0, "me", true) + "," + row(1, "g1", true, "Ann") + "," + row(2, "g2", true, "Bo");
};

TEST_F(LobbyLaunchIce, HostTakesBothGuestsAgentsOnce) {
  enter(true, three);
  hub_for(true, {{"g1", 1}, {"g2", 2}}, {"g1", "g2"});
  feed("{\"op\":\"launch\",\"slots\":[" + three + "]" + host_launch + "}");
  ASSERT_EQ(hnet_lobby_launch_pending(), 1) << hnet_lobby_ice_launch_error();
  EXPECT_EQ(hnet_lobby_join_info()->host_ice, 1);
  EXPECT_STREQ(hnet_lobby_join_info()->match_bind, "0.0.0.0:0");
  HNetLobbyIceSeat seats[8];
  // An array that is too small takes nothing: the call returns -1, the text names the 2 seats
  // needed, and the hand-over stays pending, so the call with room for 8 still gets both guests.
  EXPECT_EQ(hnet_lobby_ice_take_hub(seats, 1), -1);
  EXPECT_STREQ(hnet_lobby_ice_launch_error(), "output array too small for 2 seats");
  EXPECT_EQ(hnet_lobby_ice_take_hub(seats, 0), -1);
  // Returns the number of seats written, in seat order here, and ends the hand-over, so the same
  // call repeated below finds nothing pending.
  ASSERT_EQ(hnet_lobby_ice_take_hub(seats, 8), 2);
  EXPECT_EQ(seats[0].seat, 1);
  EXPECT_STREQ(seats[0].player_id, "g1");
  EXPECT_EQ(seats[1].seat, 2);
  EXPECT_NE(seats[0].agent, nullptr);
  EXPECT_EQ(hnet_lobby_ice_take_hub(seats, 8), -1);
  EXPECT_STREQ(hnet_lobby_ice_launch_error(), "no ICE hub handover is pending");
  EXPECT_EQ(hnet_lobby_ice_take_guest_agent(), nullptr);  // the error text stays
  EXPECT_STREQ(hnet_lobby_ice_launch_error(), "no ICE hub handover is pending");
  // After a successful take the agents belong to the caller, so the test has to destroy them
  // itself.
  for (int i = 0; i < 2; i++) hnet_host_ice_destroy_agent(seats[i].agent);
}

// A launch over ICE is all or nothing: with g1 connected and g2 not, the host gets no launch at
// all, and the text names the guest that is missing.
TEST_F(LobbyLaunchIce, RefusalsLeaveNoLaunch) {
  struct {
    const char* name;
    bool host;
    bool hub;
    std::vector<const char*> completed;
    const char* error;
  } cases[] = {
      {"no hub", true, false, {}, "no ICE agents exist (this build cannot run ICE, or the room was not seated)"},
      {"one guest not connected", true, true, {"g1"}, "\"Bo\" (seat 2) is not connected over ICE"},
      {"guest without agent", false, true, {}, "this client is not connected to the host over ICE"},
  };
  for (auto& c : cases) {
    // The rows share one test body, so each drops the session and runs the setup again rather than
    // going on in the previous row's room.
    hnet_lobby_disconnect();
    SetUp();
    std::string rows = c.host ? three : row(0, "h", true) + "," + row(1, "me", true);
    enter(c.host, rows);
    if (c.hub) hub_for(c.host, c.host ? std::vector<HNetHostIceSeat>{{"g1", 1}, {"g2", 2}} : std::vector<HNetHostIceSeat>{{"h", 0}}, c.completed);
    testing::internal::CaptureStderr();
    feed("{\"op\":\"launch\",\"slots\":[" + rows + "]" + host_launch + "}");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hnet_lobby_launch_pending(), 0) << c.name;
    // A refusal leaves two texts: last_error holds a short code, the same for the three rows, and
    // the ICE launch error holds the detail. The log line repeats the detail behind a fixed
    // prefix.
    EXPECT_STREQ(hnet_lobby_last_error(), "ice_not_connected") << c.name;
    EXPECT_STREQ(hnet_lobby_ice_launch_error(), c.error) << c.name;
    EXPECT_NE(log.find(std::string("hnet_lobby: launch refused - ") + c.error), std::string::npos) << log;
  }
}

// The launch names ten members, the host and nine guests, while the hub is given seats for the
// first eight. Those eight are completed, so a missing connection among them cannot be the cause;
// the ninth guest is what refuses the launch.
TEST_F(LobbyLaunchIce, MoreThanEightGuestsRefuseTheHandOver) {
  std::string rows = row(0, "me", true);
  std::vector<HNetHostIceSeat> seats;
  static const char* ids[] = {"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9"};
  for (int i = 0; i < 9; i++) {
    rows += ",";
    rows += row(i + 1, ids[i], true);
    if (i < 8) seats.push_back({ids[i], i + 1});
  }
  enter(true, rows);
  hub_for(true, seats, std::vector<const char*>(ids, ids + 8));  // the hub holds eight at most
  testing::internal::CaptureStderr();
  feed("{\"op\":\"launch\",\"slots\":[" + rows + "]" + host_launch + "}");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(hnet_lobby_launch_pending(), 0);
  EXPECT_STREQ(hnet_lobby_last_error(), "ice_not_connected");
  EXPECT_STREQ(hnet_lobby_ice_launch_error(), "too many guests for the ICE hub");
  EXPECT_EQ(s->ice.seat_count, 0);  // the eight taken were destroyed
}

TEST_F(LobbyLaunchIce, GuestTakesItsAgentAndAnUntakenHandOverLapses) {
  enter(false, row(0, "h", true) + "," + row(1, "me", true));
  hub_for(false, {{"h", 0}}, {"h"});
  feed("{\"op\":\"launch\",\"slots\":[" + row(0, "h", true) + "," + row(1, "me", true) + "]" + host_launch + "}");
  ASSERT_EQ(hnet_lobby_launch_pending(), 1) << hnet_lobby_ice_launch_error();
  ASSERT_EQ(s->ice.active, 1);
  uint64_t at = platform_clock_now_ms();
  // The time is passed in, so the clock itself need not move. One millisecond before the limit the
  // hand-over still stands; at exactly the limit it is dropped.
  lobby_pump_room(at + HNET_LOBBY_ICE_HANDOVER_MS - 1);
  EXPECT_EQ(s->ice.active, 1);
  testing::internal::CaptureStderr();
  lobby_pump_room(at + HNET_LOBBY_ICE_HANDOVER_MS);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s->ice.active, 0);
  EXPECT_EQ(hnet_lobby_ice_take_guest_agent(), nullptr);
  EXPECT_STREQ(hnet_lobby_ice_launch_error(), "no ICE guest handover is pending");
}

class LobbySeats : public LobbyRoomTest {};

TEST_F(LobbySeats, MovesNeedAValidSeat) {
  enter(false, row(0, "h", true) + "," + row(1, "me", true));
  struct {
    int seat;
    // Seats 0 to 11 are for players and 64 to 67 for spectators, with a gap from 12 to 63. Seat 0
    // is accepted although the host sits there: the client checks the range and not whether the
    // seat is taken.
    int result;
  } cases[] = {{0, 0}, {11, 0}, {12, -1}, {63, -1}, {64, 0}, {67, 0}, {68, -1}, {-1, -1}};
  for (auto& c : cases) EXPECT_EQ(hnet_lobby_seat_move_self(c.seat), c.result) << c.seat;
  // A room base of 0 keeps 64.
  feed("{\"op\":\"lobby_update\",\"spectator_slot_base\":0,\"slots\":[" + row(1, "me", true) + "]}");
  EXPECT_EQ(hnet_lobby_spectator_slot_base(), 64);
  EXPECT_EQ(hnet_lobby_spectator_slot(3), 67);
  EXPECT_EQ(hnet_lobby_spectator_slot(4), -1);
  feed("{\"op\":\"lobby_update\",\"spectator_slot_base\":32,\"slots\":[" + row(1, "me", true) + "]}");
  // The base moves the spectator range instead of adding a second one. With 32 the last spectator
  // seat is 32 + 3 = 35, and 64, valid before, is refused.
  EXPECT_EQ(hnet_lobby_seat_valid(35), 1);
  EXPECT_EQ(hnet_lobby_seat_valid(64), 0);
}

TEST_F(LobbySeats, SwapRequestsAndAnswers) {
  enter(false, row(0, "h", true) + "," + row(1, "me", true));
  ASSERT_EQ(hnet_lobby_seat_swap_request(0), 0);
  EXPECT_EQ(last(), "{\"op\":\"seat_swap_request\",\"target_slot\":0}");
  EXPECT_EQ(hnet_lobby_seat_swap_outgoing(), HNET_SWAP_PENDING);
  EXPECT_EQ(hnet_lobby_seat_swap_request(0), -1);  // one at a time
  // Clearing removes only an answer that has come in. Dropping a pending request here would let a
  // second one go out while the first is still open at the server.
  hnet_lobby_seat_swap_clear();
  EXPECT_EQ(hnet_lobby_seat_swap_outgoing(), HNET_SWAP_PENDING);  // a pending request stays
  feed("{\"op\":\"seat_swap_result\",\"accept\":false}");
  EXPECT_EQ(hnet_lobby_seat_swap_outgoing(), HNET_SWAP_REFUSED);
  EXPECT_EQ(hnet_lobby_seat_swap_outgoing(), HNET_SWAP_REFUSED);  // until cleared
  hnet_lobby_seat_swap_clear();
  EXPECT_EQ(hnet_lobby_seat_swap_outgoing(), HNET_SWAP_NONE);
  // An ask from another member.
  EXPECT_EQ(hnet_lobby_seat_swap_respond(1), -1);  // none waiting
  feed("{\"op\":\"seat_swap_ask\",\"asker_player_id\":\"h\",\"asker_name\":\"Host\"}");
  char name[8];
  // Preset to a value that is neither a seat used here nor the expected -1, so the check below
  // proves that the call wrote to it.
  int seat = 5;
  ASSERT_EQ(hnet_lobby_seat_swap_incoming(name, sizeof name, &seat), 1);
  EXPECT_STREQ(name, "Host");
  EXPECT_EQ(seat, -1);  // no from_slot
  EXPECT_EQ(hnet_lobby_seat_swap_respond(1), 0);
  EXPECT_EQ(last(), "{\"op\":\"seat_swap_answer\",\"accept\":true,\"asker_player_id\":\"h\"}");
  // The answer used up the ask, so none is waiting. The outputs are optional: null pointers with
  // size 0 turn the call into a mere query.
  EXPECT_EQ(hnet_lobby_seat_swap_incoming(nullptr, 0, nullptr), 0);
  feed("{\"op\":\"seat_swap_ask\",\"asker_player_id\":\"h\",\"from_slot\":0}");
  feed("{\"op\":\"kicked\"}");  // the room's end clears both
  EXPECT_EQ(hnet_lobby_seat_swap_incoming(nullptr, 0, nullptr), 0);
  EXPECT_EQ(hnet_lobby_in_lobby(), 0);
  EXPECT_EQ(hnet_lobby_join_info()->valid, 0);
}

TEST_F(LobbySeats, DesyncReportAndPreferences) {
  EXPECT_EQ(hnet_lobby_relay_host_pref(), 1);
  EXPECT_EQ(hnet_lobby_relay_via_ice(), 1);
  EXPECT_EQ(hnet_lobby_allow_spectators_pref(), 0);
  // The setter returns the value it stored, and any nonzero number becomes 1: 7 comes back as 1.
  EXPECT_EQ(hnet_lobby_set_relay_host_pref(7), 1);
  EXPECT_EQ(hnet_lobby_set_relay_via_ice(0), 0);
  enter(true, row(0, "me", true));
  struct {
    // Both hashes are unsigned and written as eight lower-case hex digits: 26 becomes 0000001a and
    // 4294967295 becomes ffffffff. A null partition is sent as "?" and a null last text as "". The
    // role comes from the report and not from the room: the second row says guest although this
    // client hosts.
    HNetDesyncReport r;
    const char* expect;
  } cases[] = {
      {{1200, nullptr, 26, 4294967295u, 1, nullptr},
       "{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"L1\",\"game_version\":\"1.0\",\"tick\":1200,\"partition\":\"?\","
       "\"mine\":\"0000001a\",\"theirs\":\"ffffffff\",\"role\":\"host\",\"disc_fp\":\"\",\"mod_exempt\":\"\"}"},
      {{7, "ram\"hi", 0, 1, 0, "pkg"},
       "{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"L1\",\"game_version\":\"1.0\",\"tick\":7,\"partition\":"
       "\"ram\\\"hi\",\"mine\":\"00000000\",\"theirs\":\"00000001\",\"role\":\"guest\",\"disc_fp\":\"\","
       "\"mod_exempt\":\"pkg\"}"},
  };
  for (auto& c : cases) {
    ASSERT_EQ(hnet_lobby_report_desync(&c.r), 0);
    EXPECT_EQ(last(), c.expect);
  }
  // The texts are cut, so even the longest report fits.
  std::string huge(3000, 'x');
  // Two texts of 3,000 characters would make a message of over 6,000; staying below 1,024 shows
  // that both are cut.
  HNetDesyncReport big = {1, huge.c_str(), 1, 2, 0, huge.c_str()};
  ASSERT_EQ(hnet_lobby_report_desync(&big), 0);
  EXPECT_LT(last().size(), 1024u);
  EXPECT_EQ(hnet_lobby_report_desync(nullptr), -1);
  // Only the handshake flag changes, so the same report that went out above now fails because of
  // it, and the seat move fails likewise.
  s->handshake = 0;
  EXPECT_EQ(hnet_lobby_report_desync(&cases[0].r), -1);
  EXPECT_EQ(hnet_lobby_seat_move_self(1), -1);
}

}  // namespace
