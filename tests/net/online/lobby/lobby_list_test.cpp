// Lobby list and latency probes: the rows and their filters, which rooms
// are probed and when, the generation counter, the answers a host keeps,
// the latency values, and a probe measured over the in-memory ICE fake.
#include <gtest/gtest.h>

#include <string>

#include "net/online/ice_probe.h"
#include "net/online/lobby/lobby_list.h"
#include "net/online/stun.h"
#include "tests/fakes/fake_ice_agent.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/net/online/lobby/lobby_room_fixture.h"

namespace {

class LobbyList : public LobbyRoomTest {
 protected:
  void SetUp() override {
    LobbyRoomTest::SetUp();
    // Tests call the pump when the server side may have sent nothing, and a blocking read would
    // then hang them.
    platform_socket_set_nonblocking(s->stream.sock);  // the pump reads it
    // Rows, probes and the generation counter are reached through free functions and are not part
    // of the fixture, so they are reset on both sides of a test. Tests that expect generation 1
    // rely on this.
    hnet_lobby_list_reset();
    hnet_ice_set_agent_factory(fake_ice_agent_create);
    platform_clock_fake_begin(1000000000ull * 1000);
  }
  void TearDown() override {
    hnet_lobby_list_reset();
    LobbyRoomTest::TearDown();
  }
  // The defaults match the client's own game and version, so such a room passes the filter. The
  // extra text goes in front of the closing brace and must bring its own leading comma.
  static std::string room(const char* id, const char* extra = "") {
    return std::string("{\"lobby_id\":\"") + id + "\",\"name\":\"N" + id +
           "\",\"game_name\":\"Veloria\",\"game_version\":\"1.0\"" + extra + "}";
  }
  static void list(const std::string& rooms, const std::string& players = "") {
    feed("{\"op\":\"lobby_list\",\"players\":[" + players + "],\"lobbies\":[" + rooms + "]}");
  }
  // The states as these tests use them: 1 is queued, 2 is running, 3 has ended. Slots that are not
  // active are left out, whatever state they still hold.
  static int probes_in(int state) {
    int n = 0;
    for (int i = 0; i < HNET_LOBBY_LIST_ROWS; i++) {
      HNetLobbyListProbe* p = hnet_lobby_list_probe_slot(i);
      n += p->active && p->state == state;
    }
    return n;
  }
  // Hands out the client's own slot and no copy, so writing to it, as some tests do with state and
  // rtt_ms, changes what the client sees. It is null when no active probe has that room.
  static HNetLobbyListProbe* probe(const char* id) {
    for (int i = 0; i < HNET_LOBBY_LIST_ROWS; i++) {
      HNetLobbyListProbe* p = hnet_lobby_list_probe_slot(i);
      if (p->active && std::string(p->lobby_id) == id) return p;
    }
    return nullptr;
  }
  static void advance_ms(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1000000ull); }
};

TEST_F(LobbyList, RowsAreFilteredByGameAndVersionWithDefaults) {
  list(room("A", ",\"player_count\":1,\"host_country\":\"DEUX\",\"host_rtt_ms\":40") + "," +
           "{\"lobby_id\":\"B\",\"game_name\":\"Other\",\"game_version\":\"1.0\"}," +
           "{\"lobby_id\":\"C\",\"game_name\":\"Veloria\",\"game_version\":\"2.0\"}," +
           room("D", ",\"has_password\":true"),
       "{\"display_name\":\"Ann\",\"game_name\":\"Veloria\",\"hosting\":true},"
       "{\"display_name\":\"Bo\",\"game_name\":\"Other\"},{\"display_name\":\"\"},{\"display_name\":\"Cy\"}");
  // A and D remain: B has another game and C another version, while a password does not hide a
  // room. Indexes count the rows that were kept, so D is 1 and index 2 is already past the end.
  ASSERT_EQ(hnet_lobby_list_count(), 2);
  HNetLobbyListEntry e;
  ASSERT_EQ(hnet_lobby_list_get(0, &e), 1);
  EXPECT_STREQ(e.lobby_id, "A");
  EXPECT_EQ(e.player_count, 1);
  // The room gave no slot count, so 2 is the default. The country below is cut from "DEUX" to
  // three letters.
  EXPECT_EQ(e.max_slots, 2);
  EXPECT_STREQ(e.host_country, "DEU");
  ASSERT_EQ(hnet_lobby_list_get(1, &e), 1);
  EXPECT_EQ(e.has_password, 1);
  EXPECT_EQ(hnet_lobby_list_get(2, &e), 0);
  EXPECT_EQ(hnet_lobby_list_get(0, nullptr), 0);
  // Ann and Cy count. Bo plays another game and the third player has no name; Cy, who names no
  // game, is kept.
  ASSERT_EQ(hnet_lobby_online_count(), 2);
  HNetLobbyOnlineEntry o;
  ASSERT_EQ(hnet_lobby_online_get(0, &o), 1);
  EXPECT_STREQ(o.display_name, "Ann");
  EXPECT_EQ(o.hosting, 1);
  // A '+' in the own version lists every version; no version means "dev".
  hnet_lobby_set_game_identity("Veloria", "1.0+local");
  list("{\"lobby_id\":\"C\",\"game_name\":\"Veloria\",\"game_version\":\"2.0\"},"
       "{\"lobby_id\":\"E\",\"game_name\":\"Veloria\"}");
  ASSERT_EQ(hnet_lobby_list_count(), 2);
  ASSERT_EQ(hnet_lobby_list_get(1, &e), 1);
  EXPECT_STREQ(e.game_version, "dev");
  hnet_lobby_set_game_identity("Veloria", "1.0");
}

TEST_F(LobbyList, ArmedListsProbeOpenRoomsFourAtATime) {
  // Arms the next list. Without this call a list fills the rows but queues no probe.
  hnet_lobby_request_list();
  list(room("A") + "," + room("B") + "," + room("C") + "," + room("D") + "," + room("E") + "," +
       room("P", ",\"has_password\":true"));
  // The list only queues; the pump starts. So the five open rooms are in state 1 until the pump
  // below starts four of them and leaves the fifth waiting.
  EXPECT_EQ(probes_in(1), 5);
  EXPECT_EQ(probe("P"), nullptr);  // listed, never probed
  hnet_lobby_pump();
  EXPECT_EQ(probes_in(2), 4);
  EXPECT_EQ(probes_in(1), 1);
  FakeIceAgent* a = fake_ice_of(probe("A")->agent->agent);
  EXPECT_STREQ(a->stun_host, hnet_stun_default_host());
  EXPECT_EQ(a->stun_port, HNET_STUN_DEFAULT_PORT);
  // Their gathering-done signals go out as probe_signal with the generation.
  hnet_lobby_pump();
  // The flag is the generation, 1 here because A is the first probe started since the reset.
  // Matching from the start of the message and expecting exactly one also shows that a second pump
  // does not repeat the signal.
  int signals = 0;
  for (const std::string& m : sent())
    if (m.find("{\"op\":\"probe_signal\",\"lobby_id\":\"A\",\"to_player_id\":\"\",\"type\":5,\"flag\":1,") == 0)
      signals++;
  EXPECT_EQ(signals, 1);
  // Each ends after more than 6,000 ms; the fifth then starts.
  advance_ms(6000);
  hnet_lobby_pump();
  // At exactly 6,000 ms the four still run; the limit has to be exceeded, which the next
  // millisecond does.
  EXPECT_EQ(probes_in(2), 4);
  advance_ms(1);
  hnet_lobby_pump();
  EXPECT_EQ(probes_in(3), 4);
  // The pump that ends the four also starts the fifth, so no extra round is needed. An ended probe
  // gives up its agent but keeps its slot and its state.
  EXPECT_EQ(probes_in(2), 1);
  EXPECT_EQ(probe("A")->agent, nullptr);
  // A list without "lobbies" empties the rooms and leaves the probes.
  feed("{\"op\":\"lobby_list\",\"players\":[]}");
  EXPECT_EQ(hnet_lobby_list_count(), 0);
  EXPECT_EQ(probes_in(3) + probes_in(2), 5);
  // A room gone from a list loses its probe.
  list(room("A"));
  // This list was not armed. Arming decides about new probes only, while probes of vanished rooms
  // are dropped with any list that carries rooms.
  EXPECT_EQ(probes_in(3) + probes_in(2), 1);
}

TEST_F(LobbyList, NoReprobeWithinThreeSecondsAndOnlyAfterAnArmedList) {
  hnet_lobby_request_list();
  list(room("A"));
  hnet_lobby_pump();
  ASSERT_EQ(probe("A")->state, 2);
  lobby_list_on_probe_error();  // ends it at once, and marks probes unsupported
  EXPECT_EQ(probe("A")->state, 3);
  // Begins again with an empty table and without the mark just set, so that the room can be probed
  // a second time.
  hnet_lobby_list_reset();
  hnet_lobby_request_list();
  list(room("A"));
  hnet_lobby_pump();
  // Ends the probe by hand at the same clock reading at which it started, so the 2,999 ms that
  // follow count alike from its start and from its end.
  probe("A")->state = 3;
  advance_ms(2999);
  hnet_lobby_request_list();
  list(room("A"));
  EXPECT_EQ(probe("A")->state, 3);  // 2,999 ms: too soon
  advance_ms(1);
  // Three seconds have now passed, but the request above was spent on the list that came too
  // early. One request arms one list, so a new one is needed before the probe goes back to state
  // 1.
  list(room("A"));
  EXPECT_EQ(probe("A")->state, 3);  // not armed
  hnet_lobby_request_list();
  list(room("A"));
  EXPECT_EQ(probe("A")->state, 1);
}

// Zero is skipped when the counter wraps: start 255 gets 255 and start 256 gets 1. A probe signal
// with flag 0 is ignored, so a probe with that generation could never be answered.
TEST_F(LobbyList, TheGenerationRunsOneToTwoHundredFiftyFiveThenOne) {
  int seen255 = 0;
  for (int i = 1; i <= 256; i++) {
    hnet_lobby_request_list();
    list(room("A"));
    hnet_lobby_pump();
    HNetLobbyListProbe* p = probe("A");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->generation, i <= 255 ? i : 1) << i;
    seen255 |= p->generation == 255;
    // Without closing it, A would keep its old probe and the next list would start none, since the
    // clock does not move in this loop.
    lobby_list_disconnected();  // closes it; the counter runs on
  }
  EXPECT_TRUE(seen255);
}

TEST_F(LobbyList, ProbeSignalsReachOnlyTheirProbe) {
  hnet_lobby_request_list();
  list(room("A"));
  hnet_lobby_pump();
  FakeIceAgent* a = fake_ice_of(probe("A")->agent->agent);
  // 0 and 256 lie outside the generation's range, and 2 is in range but not this probe's, which is
  // 1. The two messages after the loop carry the right flag and fail for their type, 7, and for
  // their empty sender.
  for (int flag : {0, 256, 2})
    feed("{\"op\":\"probe_signal\",\"lobby_id\":\"A\",\"from_player_id\":\"h\",\"type\":1,\"flag\":" +
         std::to_string(flag) + ",\"text\":\"v=0\"}");
  feed("{\"op\":\"probe_signal\",\"lobby_id\":\"A\",\"from_player_id\":\"h\",\"type\":7,\"flag\":1,\"text\":\"x\"}");
  feed("{\"op\":\"probe_signal\",\"lobby_id\":\"A\",\"from_player_id\":\"\",\"type\":1,\"flag\":1,\"text\":\"x\"}");
  EXPECT_EQ(a->signals_pushed, 0);
  feed("{\"op\":\"probe_signal\",\"lobby_id\":\"A\",\"from_player_id\":\"h\",\"type\":1,\"flag\":1,\"text\":\"v=0\"}");
  ASSERT_EQ(a->signals_pushed, 1);
  EXPECT_EQ(a->last_pushed.type, HNET_ICE_SIGNAL_REMOTE_DESCRIPTION);
  // The agent is not given the generation: the message carried 1, and the pushed signal has 255 as
  // its peer index.
  EXPECT_EQ(a->last_pushed.peer_index, 255);
  EXPECT_STREQ(a->last_pushed.text, "v=0");
}

TEST_F(LobbyList, ANinthProberReplacesTheOldestAnswer) {
  feed("{\"op\":\"created\",\"lobby_id\":\"MINE\",\"host_player_id\":\"me\",\"slots\":[" + row(0, "me", false) +
       "]}");
  ASSERT_EQ(hnet_lobby_is_host(), 1);
  for (int i = 0; i < 9; i++) {
    feed("{\"op\":\"probe_signal\",\"lobby_id\":\"MINE\",\"from_player_id\":\"p" + std::to_string(i) +
         "\",\"type\":1,\"flag\":3,\"text\":\"v=0\"}");
    // Spaces the answers 10 ms apart so that their ages differ. p0 is then clearly the oldest of
    // the eight when p8 arrives and needs a place.
    advance_ms(10);
  }
  int active = 0, first_gone = 1, ninth = 0;
  for (int i = 0; i < HNET_LOBBY_LIST_ANSWERS; i++) {
    HNetLobbyListAnswer* a = hnet_lobby_list_answer_slot(i);
    active += a->active;
    if (std::string(a->prober) == "p0") first_gone = 0;
    if (std::string(a->prober) == "p8") ninth = 1;
  }
  EXPECT_EQ(active, 8);
  EXPECT_TRUE(first_gone);
  EXPECT_TRUE(ninth);
  // A candidate of another generation is not pushed; the same one is.
  HNetLobbyListAnswer* a8 = nullptr;
  for (int i = 0; i < HNET_LOBBY_LIST_ANSWERS; i++)
    if (std::string(hnet_lobby_list_answer_slot(i)->prober) == "p8") a8 = hnet_lobby_list_answer_slot(i);
  FakeIceAgent* agent = fake_ice_of(a8->agent->agent);
  // The description has already been pushed to this agent, so the checks compare with this count
  // instead of zero. The generation is the one the prober sent with its description, 3.
  int pushed = agent->signals_pushed;
  feed("{\"op\":\"probe_signal\",\"lobby_id\":\"MINE\",\"from_player_id\":\"p8\",\"type\":3,\"flag\":4,\"text\":\"c\"}");
  EXPECT_EQ(agent->signals_pushed, pushed);
  feed("{\"op\":\"probe_signal\",\"lobby_id\":\"MINE\",\"from_player_id\":\"p8\",\"type\":3,\"flag\":3,\"text\":\"c\"}");
  EXPECT_EQ(agent->signals_pushed, pushed + 1);
  EXPECT_EQ(agent->last_pushed.type, HNET_ICE_SIGNAL_REMOTE_CANDIDATE);
  // Answers live at most 15,000 ms.
  advance_ms(15000);
  // The last answer is now 15,010 ms old and the others are older, so one pump ends them all.
  hnet_lobby_pump();
  active = 0;
  for (int i = 0; i < HNET_LOBBY_LIST_ANSWERS; i++) active += hnet_lobby_list_answer_slot(i)->active;
  EXPECT_EQ(active, 0);
}

TEST_F(LobbyList, LatencyIsTheMeasurementOrTheServerEstimate) {
  list(room("A", ",\"host_rtt_ms\":40") + "," + room("B"));
  // The own server RTT of 25 ms.
  hnet_lobby_rtt_reset();
  hnet_lobby_pump();  // sends the ping
  advance_ms(25);
  feed("{\"op\":\"pong\"}");
  ASSERT_EQ(hnet_lobby_server_rtt_ms(), 25);
  int measured = -1;
  // The estimate adds both ways to the server: 25 ms of this client plus 40 ms of the host give
  // 65. The output of 0 marks it as not measured.
  EXPECT_EQ(hnet_lobby_list_latency_ms(0, &measured), 65);
  EXPECT_EQ(measured, 0);
  EXPECT_EQ(hnet_lobby_list_latency_estimate_ms(0), 65);
  EXPECT_EQ(hnet_lobby_list_latency_ms(5, &measured), -1);
  hnet_lobby_request_list();
  list(room("A", ",\"host_rtt_ms\":40") + "," + room("B"));
  // Only an armed list creates the probe slot, hence the second list. A value in it wins over the
  // estimate even though the probe never ran, while the estimate call keeps returning 65.
  probe("A")->rtt_ms = 35;
  EXPECT_EQ(hnet_lobby_list_latency_ms(0, &measured), 35);
  EXPECT_EQ(measured, 1);
  EXPECT_EQ(hnet_lobby_list_latency_estimate_ms(0), 65);
}

TEST_F(LobbyList, AProbeOverTheIceFakeEndsAfterMoreThanThreeReplies) {
  hnet_lobby_request_list();
  list(room("A"));
  hnet_lobby_pump();
  HNetLobbyListProbe* p = probe("A");
  ASSERT_EQ(p->state, 2);
  HNetIceConfig c = {};
  HNetIceRtt* host = nullptr;
  // Stands in for the room's host: a bare RTT endpoint whose agent is linked to the probe's agent.
  // The test owns it and closes it at the end.
  ASSERT_EQ(hnet_ice_rtt_open(&host, &c, nullptr, nullptr), 0);
  fake_ice_connect(fake_ice_of(p->agent->agent), fake_ice_of(host->agent));
  fake_ice_set_link(fake_ice_of(host->agent), 0, 12, 0, 1);
  // At most 200 rounds of 5 ms make 1,000 ms, well below the 6,000 ms limit, so a probe that ends
  // in here ended through its replies. Both sides must be pumped, or no reply comes back. The 5 ms
  // steps are also why the result is checked against a range.
  for (int i = 0; i < 200 && p->state == 2; i++) {
    hnet_lobby_pump();
    hnet_ice_rtt_pump(host);
    advance_ms(5);
  }
  EXPECT_EQ(p->state, 3);
  EXPECT_GE(p->rtt_ms, 12);
  EXPECT_LT(p->rtt_ms, 40);
  EXPECT_EQ(p->agent, nullptr);
  int measured = 0;
  EXPECT_EQ(hnet_lobby_list_latency_ms(0, &measured), p->rtt_ms);
  EXPECT_EQ(measured, 1);
  hnet_ice_rtt_close(&host);
}

TEST_F(LobbyList, NotConnectedThePumpClosesEveryProbe) {
  hnet_lobby_request_list();
  list(room("A"));
  hnet_lobby_pump();
  ASSERT_NE(probe("A"), nullptr);
  hnet_lobby_disconnect();
  hnet_lobby_pump();
  EXPECT_EQ(probe("A"), nullptr);
}

}  // namespace

namespace {

// The host side through the fake lobby server: a prober's description is
// answered with the host agent's signals, which the server hands back to
// the prober (a stand-in member whose messages the test reads); the list
// itself comes from the server's scripted reply.
TEST(LobbyListServer, AHostAnswersAProbeThroughTheServer) {
  // No fixture is used here, so the test does its own setup and has to undo it at the end. The
  // agent factory is set before a room exists, so that the answer to the probe gets a fake agent.
  FakeLobby f;
  ASSERT_EQ(fake_lobby_start(&f), 0);
  hnet_lobby_disconnect();
  hnet_lobby_list_reset();
  hnet_ice_set_agent_factory(fake_ice_agent_create);
  lobby_test_configure();
  ASSERT_EQ(hnet_lobby_connect(("ws://127.0.0.1:" + std::to_string(f.port) + "/").c_str()), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_ready() != 0; }));
  ASSERT_EQ(hnet_lobby_create("R", nullptr, nullptr, nullptr, "127.0.0.1:7801", nullptr, 2), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_in_lobby() != 0; }));
  std::string room_id = hnet_lobby_join_info()->lobby_id;
  // The server needs a member with this id, since it hands the host's signals on to the player
  // they are addressed to.
  fake_lobby_add_member(&f, "prober-1", "Pro", 1, 0);
  fake_lobby_send_text(&f, "{\"op\":\"probe_signal\",\"lobby_id\":\"" + room_id +
                               "\",\"from_player_id\":\"prober-1\",\"type\":1,\"flag\":9,\"text\":\"v=0 offer\"}");
  // The answer is recognized by the prober's own flag, 9, coming back. In the forwarded form no
  // to_player_id stands between the lobby id and the type, unlike in the message a client sends.
  auto answered = [&] {
    for (const std::string& m : fake_lobby_sent_to(&f, "prober-1"))
      if (m.find("\"op\":\"probe_signal\",\"lobby_id\":\"" + room_id + "\",\"type\":5,\"flag\":9,") !=
          std::string::npos)
        return true;
    return false;
  };
  ASSERT_TRUE(lobby_pump_until(answered));
  HNetLobbyListAnswer* a = hnet_lobby_list_answer_slot(0);
  EXPECT_EQ(a->active, 1);
  EXPECT_STREQ(a->prober, "prober-1");
  EXPECT_EQ(fake_ice_of(a->agent->agent)->last_pushed.type, HNET_ICE_SIGNAL_REMOTE_DESCRIPTION);
  // Leaving the room ends the answer; the server's list is read.
  {
    // The replies are shared with the running fake server, so they are changed under its lock. The
    // block ends before the pumping below, so the server can take the lock to answer.
    std::lock_guard<std::mutex> lock(f.mu);
    f.replies["list"] = {"{\"op\":\"lobby_list\",\"players\":[{\"display_name\":\"Pro\",\"game_name\":\"Veloria\"}],"
                         "\"lobbies\":[{\"lobby_id\":\"L9\",\"game_name\":\"Veloria\",\"game_version\":\"1.0\","
                         "\"host_rtt_ms\":40},{\"lobby_id\":\"L8\",\"game_name\":\"Veloria\",\"game_version\":\"0.9\"}]}"};
  }
  hnet_lobby_leave();
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_in_lobby() == 0; }));
  hnet_lobby_request_list();
  // L8 is dropped for its version, 0.9, so one room is left. The request armed the list, which is
  // why L9 has a probe in slot 0.
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_list_count() == 1 && hnet_lobby_online_count() == 1; }));
  EXPECT_EQ(hnet_lobby_list_answer_slot(0)->active, 0);
  EXPECT_EQ(hnet_lobby_list_probe_slot(0)->active, 1);
  EXPECT_STREQ(hnet_lobby_list_probe_slot(0)->lobby_id, "L9");
  hnet_lobby_disconnect();
  hnet_lobby_pump();
  hnet_lobby_list_reset();
  hnet_ice_set_agent_factory(nullptr);
  fake_lobby_stop(&f);
}

}  // namespace
