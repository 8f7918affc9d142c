// Dispatcher of server messages, fed directly: welcome, op cuts, the match
// signal ring, errors, and keys that stand anywhere but at the top level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/online/lobby/lobby_internal.h"
#include "platform/clock.h"

namespace {

// Messages go straight into the handler with no socket. Replies the client would send therefore
// stay in the pre-handshake slots, where the tests count and read them. Disconnecting empties
// those slots and the player id.
class LobbyDispatch : public ::testing::Test {
 protected:
  void SetUp() override { hnet_lobby_disconnect(); }
  void TearDown() override { hnet_lobby_disconnect(); }
  static void feed(const std::string& json) { lobby_handle_server_json(json.c_str(), json.size()); }
};

TEST_F(LobbyDispatch, WelcomeWithoutPlayerIdStillSendsHelloListAndCredentials) {
  feed("{\"op\":\"welcome\"}");
  EXPECT_STREQ(hnet_lobby_player_id(), "");
  HNetLobbyState* s = lobby_state();
  // The hello and list requests wait in the slots although nothing is connected.
  ASSERT_EQ(s->pre_count, 2);  // not connected: no credentials request
  EXPECT_EQ(std::string(s->pre[0]).find("{\"op\":\"hello\""), 0u);
  EXPECT_EQ(std::string(s->pre[1]).find("{\"op\":\"list\""), 0u);
  // A nested player_id is not the message's own.
  hnet_lobby_disconnect();
  feed("{\"op\":\"welcome\",\"x\":{\"player_id\":\"spoof\"}}");
  EXPECT_STREQ(hnet_lobby_player_id(), "");
  // The id has 43 characters and is cut to 39, which with the terminator makes 40 bytes. A long id
  // is shortened, not refused.
  feed("{\"op\":\"welcome\",\"player_id\":\"0123456789012345678901234567890123456789XYZ\"}");
  EXPECT_STREQ(hnet_lobby_player_id(), "012345678901234567890123456789012345678");  // 39 kept
}

// Only one JSON object in valid UTF-8 is a message: trailing bytes or an
// invalid sequence drop it whole, with one line.
TEST_F(LobbyDispatch, TrailingBytesAndInvalidUtf8DropTheMessage) {
  const std::string welcome = "{\"op\":\"welcome\",\"player_id\":\"p1\"}";
  struct {
    std::string json;
    const char* why;
  } cases[] = {
      {welcome + "x", "a byte after the value"},
      {welcome + "{}", "a second value"},
      {"{\"op\":\"welcome\",\"player_id\":\"p\xC3\x28\"}", "invalid UTF-8 in a string"},
      {"{\"op\":\"welcome\",\"player_id\":\"p\xED\xA0\x80\"}", "a surrogate"},
  };
  for (auto& c : cases) {
    // Empties the slots and the id, so a row cannot pass or fail on what the row before it left.
    hnet_lobby_disconnect();
    testing::internal::CaptureStderr();
    feed(c.json);
    const std::string log = testing::internal::GetCapturedStderr();
    // A welcome that got through would queue a hello and a list, so an empty queue shows that the
    // message was dropped before its op was acted on.
    EXPECT_EQ(lobby_state()->pre_count, 0) << c.why;
    EXPECT_STREQ(hnet_lobby_player_id(), "") << c.why;
    EXPECT_NE(log.find("hnet_lobby: a server message that is not one JSON object"), std::string::npos) << c.why;
  }
  hnet_lobby_disconnect();
  feed(welcome + " \r\n");  // blanks after the value are no bytes of another
  EXPECT_STREQ(hnet_lobby_player_id(), "p1");
}

TEST_F(LobbyDispatch, OpIsCutToThirtyOneCharacters) {
  // 40 characters, cut to "welcome" and 24 x's. The cut op must be compared whole: a match on the
  // prefix would treat both messages as a welcome and queue replies.
  std::string op40 = "welcome" + std::string(33, 'x');
  feed("{\"op\":\"" + op40 + "\"}");
  feed("{\"op\":\"welcomexxxxxxxxxxxxxxxxxxxxxxxx\"}");  // 31 characters, still not "welcome"
  EXPECT_EQ(lobby_state()->pre_count, 0);
}

TEST_F(LobbyDispatch, SignalRingKeepsTheNewestThirtyTwo) {
  // Flags 0 to 32 are 33 signals for 32 places, so the last one pushes out flag 0 and polling
  // starts at flag 1. One poll plus the 31 in the loop below gives 32.
  for (int i = 0; i < 33; i++)
    feed("{\"op\":\"signal\",\"type\":5,\"flag\":" + std::to_string(i) + ",\"text\":\"c" + std::to_string(i) + "\"}");
  int type = 0, flag = -1;
  char text[64];
  ASSERT_EQ(hnet_lobby_poll_signal(&type, &flag, text, sizeof text), 1);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(flag, 1);  // the oldest went
  EXPECT_STREQ(text, "c1");
  int n = 1;
  while (hnet_lobby_poll_signal(&type, &flag, text, sizeof text)) n++;
  EXPECT_EQ(n, 32);
}

TEST_F(LobbyDispatch, ErrorCodes) {
  // The rows share the stored error and depend on their order: the second expects "bad_thing"
  // because the probe_signal error leaves the first row's code in place.
  struct {
    std::string json;
    const char* code_after;
  } cases[] = {
      {"{\"op\":\"error\",\"code\":\"bad_thing\"}", "bad_thing"},
      {"{\"op\":\"error\",\"detail\":\"probe_signal\",\"code\":\"other\"}", "bad_thing"},  // left untouched
      {"{\"op\":\"error\",\"code\":\"cooldown\",\"retry_secs\":30}", "cooldown"},
  };
  for (auto& c : cases) {
    feed(c.json);
    EXPECT_STREQ(hnet_lobby_last_error(), c.code_after) << c.json;
  }
  hnet_lobby_clear_last_error();
  EXPECT_STREQ(hnet_lobby_last_error(), "");
}

TEST_F(LobbyDispatch, BrokenMessagesAreIgnored) {
  const char* cases[] = {"", "{", "[]", "\"op\"", "{\"op\":5}", "{\"op\":\"welcome\"", "{\"op\":\"signal\",\"type\":\"x\"}"};
  // The last entry is the one that queues a signal. The unclosed welcome before it would fill two
  // slots if it were accepted, which the pre_count check rules out.
  for (const char* c : cases) feed(c);
  EXPECT_EQ(lobby_state()->pre_count, 0);
  // Starts at -1 so that the 0 read below must come from the poll.
  int type = -1;
  // A type that is not a number reads as 0 and still queues.
  ASSERT_EQ(hnet_lobby_poll_signal(&type, nullptr, nullptr, 0), 1);
  EXPECT_EQ(type, 0);
}

}  // namespace

namespace {

// A room of three: the host (seat 0), a guest (seat 1) and a spectator.
class LobbyDispatchRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    hnet_lobby_disconnect();
    s = lobby_state();
    // Connected as far as the senders check, before the handshake: what
    // the client sends waits in the pre-handshake slots.
    s->stream.sock = hnet_os_socket_create_dgram();
    s->connected = 1;
    s->in_room = 1;
    s->info.valid = 1;
    snprintf(s->info.lobby_id, sizeof s->info.lobby_id, "room-7");
    add("host", 0, 0);
    add("guest", 1, 0);
    add("watcher", 64, 1);
  }
  // The automatch state is set back by hand in addition to the disconnect, since one of the tests
  // changes it.
  void TearDown() override {
    hnet_lobby_disconnect();
    hnet_lobby_automatch_set_state(0);
  }
  // Appends a row at member_count, which the disconnect in SetUp has brought back to zero. The
  // rows thus land at 0, 1 and 2 whatever their seat, as with the watcher in row 2 with seat 64.
  void add(const char* id, int seat, int spectator) {
    HNetLobbyMember* m = &s->members[s->member_count++];
    memset(m, 0, sizeof *m);
    snprintf(m->player_id, sizeof m->player_id, "%s", id);
    m->slot = seat;
    m->spectator = spectator;
  }
  // Changes who the client is without touching the member rows. The id should match one of them,
  // because seat and spectator status are looked up there.
  void be(const char* id, int host) {
    snprintf(s->player_id, sizeof s->player_id, "%s", id);
    s->is_host = host;
  }
  static void feed(const std::string& json) { lobby_handle_server_json(json.c_str(), json.size()); }
  // The text goes into the JSON unescaped, so callers pass none with quotes or backslashes. An
  // empty from stands for a signal without a sender.
  static std::string signal(int type, const std::string& text, const char* from) {
    return "{\"op\":\"signal\",\"type\":" + std::to_string(type) + ",\"flag\":0,\"text\":\"" + text +
           "\",\"from_player_id\":\"" + from + "\"}";
  }
  // The newest waiting message. It is the latest one sent as long as the eight slots are not full,
  // because a message that finds them full is dropped.
  std::string last_sent() const { return s->pre_count ? s->pre[s->pre_count - 1] : ""; }
  HNetLobbyState* s = nullptr;
};

TEST_F(LobbyDispatchRoom, MatchSignalsToAndFromSpectatorsAreDropped) {
  be("guest", 0);
  testing::internal::CaptureStderr();
  feed(signal(5, "cand", "watcher"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("dropping ICE signal type=5 from a spectator"), std::string::npos);
  EXPECT_EQ(hnet_lobby_poll_signal(nullptr, nullptr, nullptr, 0), 0);
  feed(signal(5, "cand", "host"));
  char text[32];
  ASSERT_EQ(hnet_lobby_poll_signal(nullptr, nullptr, text, sizeof text), 1);
  EXPECT_STREQ(text, "cand");
  // The same signal types are now refused for the opposite reason: the sender is seated, but the
  // receiver is watching.
  be("watcher", 0);
  testing::internal::CaptureStderr();
  feed(signal(2, "offer", "host"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("this build is spectating"), std::string::npos);
  EXPECT_EQ(hnet_lobby_poll_signal(nullptr, nullptr, nullptr, 0), 0);
  // Types outside the ICE range still queue for a spectator.
  feed(signal(40, "x", "host"));
  EXPECT_EQ(hnet_lobby_poll_signal(nullptr, nullptr, nullptr, 0), 1);
}

TEST_F(LobbyDispatchRoom, RoomPingsAndRttReports) {
  platform_clock_fake_begin(50000ull * 1000000);
  be("host", 1);
  // The host answers with type 101 and the guest's text unchanged. The guest can then subtract its
  // own timestamp, and the two clocks need not agree.
  feed(signal(100, "49000", "guest"));
  EXPECT_EQ(last_sent(),
            "{\"op\":\"signal\",\"lobby_id\":\"room-7\",\"to_player_id\":\"\",\"type\":101,\"flag\":0,\"text\":\"49000\"}");
  // Order matters: 70000 is out of range and leaves the slot at -1, 60000 is still taken, "abc"
  // keeps that value, and 25 replaces it outright with no smoothing.
  struct {
    const char* text;
    int stored;  // guest's latency slot after the report
  } reports[] = {{"70000", -1}, {"60000", 60000}, {"abc", 60000}, {"25", 25}};
  for (auto& r : reports) {
    feed(signal(102, r.text, "guest"));
    EXPECT_EQ(s->latency[1], r.stored) << r.text;
  }
  feed(signal(102, "30", "stranger"));  // not a member: no seat
  EXPECT_EQ(s->latency[1], 25);
  feed(signal(102, "31", "watcher"));  // spectator seat 64 maps to 8
  EXPECT_EQ(s->latency[8], 31);
  // The guest measures the answer to its own ping.
  be("guest", 0);
  int before = s->pre_count;
  // Answers that cannot give a round trip: text that is not wholly a number, an empty one, and
  // 50001, which lies 1 ms after the fake clock's 50000 and would give a negative time.
  for (const char* bad : {"later", "50001", "", "12x"}) feed(signal(101, bad, "host"));
  EXPECT_EQ(s->pre_count, before);  // nothing sent, nothing stored
  EXPECT_EQ(s->latency[1], 25);
  // 50000 - 49920 = 80 ms, stored at the guest's own seat and sent on as a type 102 report.
  feed(signal(101, "49920", "host"));
  EXPECT_EQ(s->latency[1], 80);
  EXPECT_NE(last_sent().find("\"type\":102,\"flag\":0,\"text\":\"80\""), std::string::npos);
  feed(signal(100, "1", "host"));  // only the host answers room pings
  // The one added message is the 102 report; the type 100 ping to a guest produced no answer.
  EXPECT_EQ(s->pre_count, before + 1);
  // This fixture's TearDown leaves the clock alone, so the test has to end the fake time itself.
  platform_clock_fake_end();
}

TEST_F(LobbyDispatchRoom, HubAndTransferSignals) {
  be("host", 1);
  testing::internal::CaptureStderr();
  feed(signal(131, "x", "watcher"));
  feed(signal(131, "x", "guest"));  // seated, but no hub exists outside the pump
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("host-ice signal from \"watcher\" refused (not a seated player)"), std::string::npos);
  EXPECT_NE(log.find("host-ice signal from \"guest\" refused"), std::string::npos);
  feed(signal(123, "cand", "guest"));
  ASSERT_EQ(hnet_sig_hold_count(&s->xfer_hold, "guest"), 1);
  const HNetSigHeld* held = hnet_sig_hold_get(&s->xfer_hold, "guest", 0);
  // Transfer signals are held per sender with their type brought down to the match range: 123 is
  // kept as 4. They wait in this hold and not in the match ring, which the last check finds empty.
  EXPECT_EQ(held->signal.type, 4);
  EXPECT_EQ(held->seat, -1);
  feed(signal(121, "offer", ""));  // no sender: dropped
  EXPECT_EQ(hnet_sig_hold_count(&s->xfer_hold, ""), 0);
  EXPECT_EQ(hnet_lobby_poll_signal(nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(LobbyDispatchRoom, ErrorsByCodeAndAutomatch) {
  // While automatch is on, a code it knows gets a text for the player, with the seconds when
  // retry_secs is given. In the rows that are not in a room and get no such text, the error also
  // makes the room info invalid; a client in a room keeps it.
  struct {
    int automatch;
    int in_room;
    std::string json;
    const char* code;
    const char* automatch_text;
    int room_valid;
  } cases[] = {
      {1, 1, "{\"op\":\"error\",\"code\":\"cooldown\",\"retry_secs\":30}", "cooldown", "30 Second Cooldown For Declining", 1},
      {1, 1, "{\"op\":\"error\",\"code\":\"cooldown\"}", "cooldown", "Cooldown For Declining", 1},
      {2, 1, "{\"op\":\"error\",\"code\":\"queue_full\"}", "queue_full", "The queue is full -- try again shortly", 1},
      {1, 0, "{\"op\":\"error\",\"code\":\"odd_code\"}", "odd_code", "", 0},  // unknown: falls through
      {0, 0, "{\"op\":\"error\",\"code\":\"cooldown\"}", "cooldown", "", 0},
      {0, 1, "{\"op\":\"error\",\"code\":\"room_full\"}", "room_full", "", 1},
  };
  for (auto& c : cases) {
    hnet_lobby_automatch_set_state(c.automatch);
    s->in_room = c.in_room;
    // Set again for each row, as an earlier one may have cleared it.
    s->info.valid = 1;
    feed(c.json);
    EXPECT_STREQ(hnet_lobby_last_error(), c.code) << c.json;
    EXPECT_STREQ(hnet_lobby_automatch_error(), c.automatch_text) << c.json;
    EXPECT_EQ(s->info.valid, c.room_valid) << c.json;
  }
}

TEST_F(LobbyDispatchRoom, NeedModsListsWhatIsMissing) {
  testing::internal::CaptureStderr();
  feed("{\"op\":\"need_mods\",\"mods\":[],\"can_transfer\":true}");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s->need_mod_count, 0);
  EXPECT_NE(log.find("needs 0 mod(s) this build does not have (server can_transfer=1)"), std::string::npos);
  EXPECT_NE(log.find("the server named none"), std::string::npos);
  EXPECT_STREQ(hnet_lobby_last_error(), "need_mods");
  // The refusal takes the client out of the room: the fixture had set both in_room and info.valid
  // to 1.
  EXPECT_EQ(s->in_room, 0);
  EXPECT_EQ(s->info.valid, 0);
  testing::internal::CaptureStderr();
  feed("{\"op\":\"need_mods\",\"mods\":[{\"id\":\"tracks\",\"ver\":\"2\",\"n\":\"Track pack\"},{\"id\":\"x\",\"ver\":\"1\"}],"
       "\"lobby_id\":\"room-9\",\"host_player_id\":\"h\"}");
  log = testing::internal::GetCapturedStderr();
  // The second message replaces the list and supplies the lobby id, though the client is no longer
  // in a room. A mod with no "n" is logged as id and version alone, without the dash.
  EXPECT_EQ(s->need_mod_count, 2);
  EXPECT_STREQ(s->need_lobby_id, "room-9");
  EXPECT_NE(log.find("missing tracks@2 - Track pack\n"), std::string::npos);
  EXPECT_NE(log.find("missing x@1\n"), std::string::npos);
}

}  // namespace
