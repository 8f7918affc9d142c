// Lobby rooms fed with server messages directly: the room commands and
// what they send, the room messages and member rows, readiness, the start
// refusals, TURN credentials and the room ping.
#include "tests/net/online/lobby/lobby_room_fixture.h"

namespace {

// Adds nothing to the fixture. gtest takes the suite name from this class, and SetUp gives each
// test a new socket pair and the player id "me".
class LobbyRoom : public LobbyRoomTest {};

// The expected port is probed here, ahead of the joins, so the test holds only while the free UDP
// ports in that range stay the same until the last case. With none free, 7778 is expected.
TEST_F(LobbyRoom, JoinKeepsAPortedBindElseTakesAFreePortFrom7778) {
  int free_port = hnet_udp_find_free_port(7778, 32);
  std::string picked = "0.0.0.0:" + std::to_string(free_port > 0 ? free_port : 7778);
  struct {
    const char* bind;
    std::string expect;
  } cases[] = {
      {"127.0.0.1:9000", "127.0.0.1:9000"}, {"127.0.0.1:x", picked}, {"", picked},
      {"127.0.0.1:0", picked},              {"127.0.0.1:70000", picked}, {nullptr, picked},
  };
  for (auto& c : cases) {
    ASSERT_EQ(hnet_lobby_join("L1", nullptr, c.bind), 0);
    std::string m = last();
    EXPECT_NE(m.find("\"guest_bind\":\"" + c.expect + "\""), std::string::npos) << (c.bind ? c.bind : "null") << m;
    // Position 0 pins the start of the message, and shows that a null password is sent as an empty
    // string.
    EXPECT_EQ(m.find("{\"op\":\"join\",\"lobby_id\":\"L1\",\"password\":\"\","), 0u) << m;
  }
  EXPECT_EQ(hnet_lobby_join(nullptr, nullptr, nullptr), -1);
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_join("L1", nullptr, nullptr), -1);  // not connected
  // sent() reads this queue ahead of the socket, so a refused join must not leave a message
  // waiting in it for a later connection.
  EXPECT_EQ(s->pre_count, 0);
}

// Too few seats are raised to 2, negative counts included, and 6 is cut to 4. The call succeeds
// either way, so the caller learns of the change only from the room itself.
TEST_F(LobbyRoom, CreateClampsSeatsToTwoAndTheOnlineCap) {
  struct {
    int given, sent;
  } cases[] = {{1, 2}, {-5, 2}, {3, 3}, {6, 4}};
  for (auto& c : cases) {
    ASSERT_EQ(hnet_lobby_create("Night \"run\"", nullptr, nullptr, nullptr, nullptr, nullptr, c.given), 0);
    std::string m = last();
    EXPECT_NE(m.find("\"max_slots\":" + std::to_string(c.sent) + ","), std::string::npos) << m;
    EXPECT_NE(m.find("\"name\":\"Night \\\"run\\\"\",\"game_name\":\"Veloria\",\"game_version\":\"1.0\""),
              std::string::npos)
        << m;
    // The closing brace right after display_name shows that null caps add no match_caps member at
    // all.
    EXPECT_NE(m.find("\"allow_spectators\":false,\"host_bind\":\"0.0.0.0:7777\",\"display_name\":\"Rin\"}"),
              std::string::npos)
        << m;
  }
  // Caps ride along; the create preference for spectators is read.
  hnet_lobby_set_allow_spectators(1);
  HNetMatchCaps caps = {};
  caps.valid = 1;
  caps.input_delay = 4;
  // Here the arguments win over the configured identity, while an empty room name becomes "Lobby".
  ASSERT_EQ(hnet_lobby_create("", "Other", "2.0", "pw", "0.0.0.0:7800", &caps, 2), 0);
  std::string m = last();
  EXPECT_NE(m.find("\"name\":\"Lobby\",\"game_name\":\"Other\",\"game_version\":\"2.0\",\"password\":\"pw\""),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("\"allow_spectators\":true,\"host_bind\":\"0.0.0.0:7800\""), std::string::npos) << m;
  EXPECT_NE(m.find(",\"match_caps\":{\"v\":1,\"input_delay\":4"), std::string::npos) << m;
  EXPECT_STREQ(hnet_lobby_game_name(), "Other");
  // The create above made "Other" the client's current game name, and TearDown does not put it
  // back.
  hnet_lobby_set_game_identity("Veloria", "1.0");
}

// A bare reply still gives a usable room: session id 1, one player, two seats, and a row for the
// own player in seat 0 under the configured display name.
TEST_F(LobbyRoom, CreatedWithoutSlotsMakesTheOwnRowAndSendsReady) {
  feed("{\"op\":\"created\",\"lobby_id\":\"L9\"}");
  EXPECT_EQ(hnet_lobby_in_lobby(), 1);
  EXPECT_EQ(hnet_lobby_is_host(), 1);
  EXPECT_STREQ(hnet_lobby_host_player_id(), "me");  // empty: the own id
  const HNetLobbyJoinInfo* info = hnet_lobby_join_info();
  EXPECT_EQ(info->valid, 1);
  EXPECT_STREQ(info->lobby_id, "L9");
  EXPECT_EQ(info->session_id, 1);
  EXPECT_EQ(info->player_count, 1);
  EXPECT_EQ(info->max_slots, 2);
  ASSERT_EQ(hnet_lobby_member_count(), 1);
  HNetLobbyMember m;
  ASSERT_EQ(hnet_lobby_member_get(0, &m), 1);
  EXPECT_EQ(m.slot, 0);
  EXPECT_STREQ(m.player_id, "me");
  EXPECT_STREQ(m.display_name, "Rin");
  // The row stays unready although set_ready true has already been sent; sending the request does
  // not mark the own row.
  EXPECT_EQ(m.ready, 0);
  EXPECT_EQ(hnet_lobby_member_is_host(&m), 1);
  EXPECT_EQ(hnet_lobby_member_get(1, &m), 0);
  EXPECT_EQ(hnet_lobby_member_get(0, nullptr), 0);
  EXPECT_EQ(last(), "{\"op\":\"set_ready\",\"ready\":true}");
}

// The server's session id is the match's datagram id: all 32 bits are
// taken as sent (a saturated or cut id would not match the peer's).
TEST_F(LobbyRoom, TheSessionIdIsTakenAsTheServerSendsIt) {
  // Negative numbers wrap to their 32-bit pattern, so -2 reads as 4294967294. One past the range,
  // 4294967296, reads as 0 and not as a cut or saturated value; fractions and quoted numbers read
  // as 0 too.
  const struct {
    const char* sent;
    uint32_t want;
  } cases[] = {{"1", 1u},          {"2147483647", 2147483647u}, {"2147483648", 2147483648u},
               {"4294967295", 4294967295u}, {"-2", 4294967294u},  {"4294967296", 0u},
               {"1.5", 0u},        {"\"77\"", 0u}};
  for (const auto& c : cases) {
    feed(std::string("{\"op\":\"created\",\"lobby_id\":\"L9\",\"session_id\":") + c.sent + "}");
    // The cast compares bit patterns, so ids above 2147483647 match even where the value is held
    // as a signed number.
    EXPECT_EQ((uint32_t)hnet_lobby_join_info()->session_id, c.want) << c.sent;
    // 3000000001 does not fit a signed 32-bit integer, so this puts the update path to the same
    // test as the created path.
    feed("{\"op\":\"lobby_update\",\"session_id\":3000000001}");
    EXPECT_EQ((uint32_t)hnet_lobby_join_info()->session_id, 3000000001u) << "an update's id, after " << c.sent;
    feed("{\"op\":\"lobby_update\"}");
    EXPECT_EQ((uint32_t)hnet_lobby_join_info()->session_id, 3000000001u) << "an update without one keeps it";
  }
}

// An update is answered with set_ready only if the own row says not ready and the launch is not
// blocked. A row that already says ready gets no answer.
TEST_F(LobbyRoom, UpdatesResendReadyUnlessTheLaunchIsBlocked) {
  enter(false, row(0, "h", true) + "," + row(1, "me", true));
  struct {
    bool blocked;
    bool own_ready;
    size_t sends;
  } cases[] = {{false, false, 1}, {false, true, 0}, {true, false, 0}};
  for (auto& c : cases) {
    hnet_lobby_set_launch_blocked(c.blocked);
    sent();  // the announcement of the gate itself
    feed("{\"op\":\"lobby_update\",\"all_ready\":false,\"slots\":[" + row(0, "h", true) + "," +
         row(1, "me", c.own_ready) + "]}");
    auto out = sent();
    // The count is asserted before out[0] is read, so a missing message ends the test instead of
    // indexing an empty vector.
    ASSERT_EQ(out.size(), c.sends) << c.blocked << c.own_ready;
    if (c.sends) {
      EXPECT_EQ(out[0], "{\"op\":\"set_ready\",\"ready\":true}");
    }
  }
  // While blocked, every set_ready says false.
  ASSERT_EQ(hnet_lobby_set_ready(1), 0);
  EXPECT_EQ(last(), "{\"op\":\"set_ready\",\"ready\":false}");
  hnet_lobby_set_launch_blocked(0);
  // Drops whatever lifting the gate sent, so that last() below can only see the message of the
  // set_ready call.
  sent();
  ASSERT_EQ(hnet_lobby_set_ready(1), 0);
  EXPECT_EQ(last(), "{\"op\":\"set_ready\",\"ready\":true}");
  feed("{\"op\":\"lobby_update\",\"all_ready\":true,\"player_count\":2,\"slots\":[" + row(0, "h", true) + "," +
       row(1, "me", true) + "]}");
  EXPECT_EQ(hnet_lobby_all_ready(), 1);
  EXPECT_EQ(hnet_lobby_local_ready(), 1);
}

TEST_F(LobbyRoom, KickAndMoveNeedTheHostAndValidSeats) {
  enter(true, row(0, "me", true) + "," + row(1, "g", true));
  // Seat 66 is a spectator seat that nobody holds in this room. The kick goes out all the same:
  // the client checks the seat's range, not whether it is taken.
  EXPECT_EQ(hnet_lobby_kick(66), 0);
  EXPECT_EQ(last(), "{\"op\":\"kick\",\"slot\":66}");
  for (int bad : {68, 12, 63, -1}) EXPECT_EQ(hnet_lobby_kick(bad), -1) << bad;
  EXPECT_EQ(hnet_lobby_move(1, 64), 0);
  EXPECT_EQ(last(), "{\"op\":\"move\",\"from_slot\":1,\"to_slot\":64}");
  EXPECT_EQ(hnet_lobby_move(1, 1), -1);
  EXPECT_EQ(hnet_lobby_move(1, 70), -1);
  s->is_host = 0;
  EXPECT_EQ(hnet_lobby_kick(1), -1);
  // sent() returns everything since the move was read, so this covers the two refused moves as
  // well as the guest's kick.
  EXPECT_TRUE(sent().empty());
}

TEST_F(LobbyRoom, AtMostTwelveMembersAndTheirLatencyIndex) {
  std::string slots, specs;
  for (int i = 0; i < 10; i++) {
    if (i) slots += ",";
    std::string id = std::to_string(i);
    // insert returns a reference to id itself, so the pointer passed to row stays valid for the
    // call and reads "p0", "p1" and so on.
    slots += row(i, id.insert(0, 1, 'p').c_str(), true);
  }
  for (int i = 0; i < 4; i++) {
    if (i) specs += ",";
    std::string id = std::to_string(i);
    specs += row(64 + i, id.insert(0, 1, 's').c_str(), true);
  }
  enter(true, slots, ",\"spectators\":[" + specs + "]");
  ASSERT_EQ(hnet_lobby_member_count(), 12);  // ten players, then two of the four spectators
  HNetLobbyMember m;
  ASSERT_EQ(hnet_lobby_member_get(11, &m), 1);
  EXPECT_STREQ(m.player_id, "s1");
  EXPECT_EQ(m.spectator, 1);
  // Player seats 0 to 7 index themselves and spectator seats 64 to 67 follow at 8 to 11; the rest
  // have no entry. Seat 65, for example, gives 65 - 64 + 8 = 9.
  struct {
    int seat, index;
  } cases[] = {{0, 0}, {7, 7}, {8, -1}, {11, -1}, {63, -1}, {64, 8}, {67, 11}, {68, -1}, {-1, -1}};
  for (auto& c : cases) EXPECT_EQ(lobby_rtt_index_for_slot(c.seat), c.index) << c.seat;
  s->latency[3] = 42;
  s->latency[9] = 17;
  EXPECT_EQ(hnet_lobby_member_latency_ms(3), 42);
  EXPECT_EQ(hnet_lobby_member_latency_ms(65), 17);
  // Seat 9 has a member but no latency entry. Used directly as an index it would return the 17
  // that belongs to seat 65.
  EXPECT_EQ(hnet_lobby_member_latency_ms(9), -1);
}

TEST_F(LobbyRoom, GuestPingsTheHostEverySecondAndReportsTheAnswer) {
  platform_clock_fake_begin(10000ull * 1000000);
  enter(false, row(0, "h", true) + "," + row(1, "me", true));
  // The gap is measured from the last ping: 10999 is 999 ms after the first and stays silent,
  // 11000 is a full second after it and sends.
  struct {
    uint64_t at_ms;
    bool pings;
  } steps[] = {{10000, true}, {10500, false}, {10999, false}, {11000, true}, {11400, false}};
  for (auto& st : steps) {
    // The fake clock moves along with the pump's argument, because the round trip below is taken
    // from the clock, which has to stand at 11400 by then.
    platform_clock_fake_set_ns(st.at_ms * 1000000);
    lobby_pump_room(st.at_ms);
    auto out = sent();
    ASSERT_EQ(out.size(), st.pings ? 1u : 0u) << st.at_ms;
    if (st.pings) {
      EXPECT_EQ(out[0], "{\"op\":\"signal\",\"lobby_id\":\"L1\",\"to_player_id\":\"\",\"type\":100,\"flag\":0,\"text\":\"" +
                            std::to_string(st.at_ms) + "\"}");
    }
  }
  // The answer carries the sending time back in its text, so the round trip is 11400 - 11000 = 400
  // ms. The guest stores it and reports it in a type 102 signal.
  feed("{\"op\":\"signal\",\"type\":101,\"text\":\"11000\",\"from_player_id\":\"h\"}");
  EXPECT_EQ(last(), "{\"op\":\"signal\",\"lobby_id\":\"L1\",\"to_player_id\":\"\",\"type\":102,\"flag\":0,\"text\":\"400\"}");
  EXPECT_EQ(hnet_lobby_member_latency_ms(0), 400);  // the host's seat reads the own RTT
  // No pings from the host, nor once a launch is pending.
  s->launch_pending = 1;
  // At 20000 the second since the last ping is long over, so only the pending launch can hold the
  // next one back.
  lobby_pump_room(20000);
  EXPECT_TRUE(sent().empty());
}

// With a ttl of 100 s, an age of 39 s sends nothing and 40 s asks again. The request returns 0 in
// both cases, so only the sent messages tell them apart.
TEST_F(LobbyRoom, TurnCredentialsAreAskedAgainOnlyWhenTheyWouldLapse) {
  platform_wall_clock_fake_set_ms(1000000000);
  testing::internal::CaptureStderr();
  feed("{\"op\":\"turn_credentials\",\"ok\":true,\"stun_host\":\"127.0.0.1\",\"stun_port\":3479,"
       "\"turn_host\":\"t\",\"username\":\"u\",\"password\":\"s3cret\",\"ttl_secs\":100}");
  std::string log = testing::internal::GetCapturedStderr();
  // The message names no TURN port, and the log shows 3478 in its place.
  EXPECT_NE(log.find("turn_credentials ok stun=127.0.0.1:3479 turn=t:3478 user=u ttl=100s"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  struct {
    int64_t age_s;
    size_t sends;
  } cases[] = {{30, 0}, {39, 0}, {40, 1}, {50, 1}};
  for (auto& c : cases) {
    platform_wall_clock_fake_set_ms(1000000000 + c.age_s * 1000);
    ASSERT_EQ(hnet_lobby_request_turn_credentials(), 0);
    EXPECT_EQ(sent().size(), c.sends) << c.age_s;
  }
  EXPECT_EQ(hnet_lobby_turn_credentials()->valid, 1);
  platform_wall_clock_fake_set_ms(1000000000 + 100 * 1000);  // the ttl has run out
  // Validity is worked out against the clock when asked: no message came in between, and an age
  // equal to the ttl already counts as lapsed.
  EXPECT_EQ(hnet_lobby_turn_credentials()->valid, 0);
  feed("{\"op\":\"turn_credentials\",\"ok\":true,\"turn_host\":\"t\",\"username\":\"u\"}");
  EXPECT_EQ(hnet_lobby_turn_credentials()->valid, 0);  // no password: incomplete
  feed("{\"op\":\"turn_credentials\",\"ok\":false,\"error\":\"off\"}");
  EXPECT_EQ(hnet_lobby_turn_credentials()->valid, 0);
  platform_wall_clock_fake_end();
}

// Ten bytes hold nine characters and the terminator. The signal is used up even when cut: the
// second poll finds nothing, so the tail is lost.
TEST_F(LobbyRoom, PollSignalCutsToTheBuffer) {
  lobby_push_signal(7, 1, "0123456789abcdef");
  char text[10];
  int type = 0, flag = 0;
  ASSERT_EQ(hnet_lobby_poll_signal(&type, &flag, text, sizeof text), 1);
  EXPECT_STREQ(text, "012345678");
  EXPECT_EQ(hnet_lobby_poll_signal(&type, &flag, text, sizeof text), 0);
}

TEST_F(LobbyRoom, StartRefusalsComeInOrder) {
  const char* guest_offer_none = "";
  // nf lists files the guest lacks. The plan below wants a.bin and b.bin of tex, so the refusal
  // names tex/a.bin.
  const char* guest_offer_missing = ",\"mod_offer\":{\"pkgs\":[{\"id\":\"tex\",\"ver\":\"1\",\"nf\":\"a.bin\"}]}";
  const char* guest_offer_full = ",\"mod_offer\":{\"pkgs\":[{\"id\":\"tex\",\"ver\":\"1\"}]}";
  const std::string caps =
      ",\"match_caps\":{\"v\":1,\"mod_plan\":[{\"id\":\"tex\",\"ver\":\"1\",\"n\":\"Textures\",\"f\":\"a.bin,b.bin\"}]}";
  // Each row leaves one reason to refuse, so the code and the log line can be matched to it: no
  // offer, a file lacking, the own launch blocked, or the guest not ready.
  struct {
    const char* offer;
    bool guest_ready;
    bool blocked;
    const char* code;
    const char* line;
  } cases[] = {
      {guest_offer_none, true, false, "peer_needs_mods",
       "not starting -- Kai does not have tex@1 (and possibly more). They can download it from you in the lobby."},
      {guest_offer_missing, true, false, "peer_needs_files",
       "not starting -- Kai has not selected the files tex/a.bin needs (and possibly more)."},
      {guest_offer_full, true, true, "local_not_ready", "not starting -- this peer has no bootable game image."},
      {guest_offer_full, false, false, "peer_not_ready",
       "not starting -- Kai is not ready (no game image selected, or still settling)."},
  };
  for (auto& c : cases) {
    enter(true, row(0, "me", true) + "," + row(1, "g", c.guest_ready, "Kai", c.offer), caps);
    hnet_lobby_set_launch_blocked(c.blocked);
    // Empties the socket of what changing the gate sent, so that the check after the refusal sees
    // only what the start request itself would send.
    sent();
    testing::internal::CaptureStderr();
    EXPECT_EQ(hnet_lobby_request_start(nullptr), -1) << c.code;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(hnet_lobby_last_error(), c.code);
    EXPECT_NE(log.find(std::string("hnet_lobby: ") + c.line), std::string::npos) << log;
    EXPECT_TRUE(sent().empty());
    hnet_lobby_set_launch_blocked(0);
  }
  // All clear: the start goes out with the caps, below 5,120 bytes even at
  // the caps' own 4,000-byte limit.
  enter(true, row(0, "me", true) + "," + row(1, "g", true, "Kai", guest_offer_full), caps);
  HNetMatchCaps big = {};
  big.valid = 1;
  big.input_delay = 5;
  // Larger than the 4,000-byte limit, so the loop below is stopped by that limit and not by the
  // size of this buffer.
  char scratch[4160];
  while (big.mod_plan_count < HNET_MOD_PLAN_MAX) {
    HNetModPackage* p = &big.mod_plan[big.mod_plan_count++];
    // The number comes first so that ids stay distinct when snprintf cuts them to the field's
    // size.
    snprintf(p->id, sizeof p->id, "pkg%02d-%s", big.mod_plan_count, std::string(80, 'x').c_str());
    snprintf(p->ver, sizeof p->ver, "1");
    memset(p->files, 'f', 150);
    // A return of 0 means the caps no longer fit. The package just added is then taken back, which
    // leaves the largest plan that still encodes.
    if (!hnet_lobby_append_match_caps_json(scratch, sizeof scratch, &big)) {
      big.mod_plan_count--;
      break;
    }
  }
  // Makes sure the plan really came close to the limit; with small caps the size check on the
  // start message would prove little.
  ASSERT_GT(hnet_lobby_append_match_caps_json(scratch, sizeof scratch, &big), 3500u);
  // The guest's offer holds only tex, yet this plan of other packages is accepted: the mod check
  // goes by the room's caps, not by those passed in.
  ASSERT_EQ(hnet_lobby_request_start(&big), 0);
  std::string m = last();
  EXPECT_EQ(m.find("{\"op\":\"start\",\"match_caps\":{"), 0u) << m;
  EXPECT_LT(m.size(), 5120u);
  // The caps passed to a successful start replace the room's own.
  EXPECT_EQ(s->caps.input_delay, 5);
}

}  // namespace

namespace {

// Rows with impossible seats are still kept as members, so every lookup by seat has to check the
// range itself before it touches the latency table.
TEST_F(LobbyRoom, SeatNumbersOutOfRangeIndexNothing) {
  enter(true, row(0, "me", true) + "," + row(1000, "far", true) + "," + row(-7, "neg", true) +
                  ",{\"slot\":99999999999,\"player_id\":\"big\",\"ready\":true}");
  ASSERT_EQ(hnet_lobby_member_count(), 4);
  for (int i = 0; i < HNET_LOBBY_MEMBER_ROWS; i++) s->latency[i] = -1;
  for (const char* from : {"far", "neg", "big"}) {
    // The sender is a known member, so the report gets as far as the seat lookup, and only the
    // range check keeps the 50 out of the table.
    feed(std::string("{\"op\":\"signal\",\"type\":102,\"text\":\"50\",\"from_player_id\":\"") + from + "\"}");
  }
  for (int i = 0; i < HNET_LOBBY_MEMBER_ROWS; i++) EXPECT_EQ(s->latency[i], -1) << i;
  for (int seat : {1000, -7, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ(hnet_lobby_member_latency_ms(seat), -1) << seat;
    EXPECT_EQ(hnet_lobby_kick(seat), -1) << seat;
    EXPECT_EQ(hnet_lobby_seat_move_self(seat), -1) << seat;
  }
  EXPECT_EQ(hnet_lobby_local_wire_slot(), -1);
  // A spectator base at the top of the range overflows nothing.
  feed("{\"op\":\"lobby_update\",\"spectator_slot_base\":2147483647,\"spectator_relay_base\":2147483647,"
       "\"spectators\":[{\"slot\":2147483647,\"player_id\":\"me\"}]}");
  EXPECT_EQ(hnet_lobby_seat_valid(2147483647), 1);
  EXPECT_EQ(hnet_lobby_spectator_slot(0), 2147483647);
  // The base plus 3 would pass the largest int, so the seat is refused instead of wrapping to a
  // negative number.
  EXPECT_EQ(hnet_lobby_spectator_slot(3), -1);
  // The index counts from the room's spectator base, not from a fixed 64, so the first spectator
  // seat lands on 8 here too.
  EXPECT_EQ(lobby_rtt_index_for_slot(2147483647), 8);
  EXPECT_EQ(hnet_lobby_local_wire_slot(), 2147483647);  // the relay base plus 0
}

}  // namespace
