// Automatch: the rulesets, the fingerprint, the queue request and its
// refusals, the five states the server's messages move through, the offer's
// seconds, the server's error texts, and the UDP latency probe against the
// probe echo fake; one round through the fake lobby server.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "net/online/lobby/lobby_automatch.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_probe_echo.h"
#include "tests/net/online/lobby/lobby_room_fixture.h"

namespace {

// Sixty-four lower-case hex digits, the form the setter keeps, so a stored fingerprint can be
// compared with this string directly.
const char kFp[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class Automatch : public LobbyRoomTest {
 protected:
  // The base set-up comes first because the socket is reached through s, which has to exist by
  // then. The fingerprint is needed by every test that queues: without one the request is refused
  // before anything is sent.
  void SetUp() override {
    LobbyRoomTest::SetUp();
    platform_socket_set_nonblocking(s->stream.sock);
    hnet_lobby_automatch_reset();
    hnet_lobby_set_disc_fp(kFp);
    // Starts at 5,000,000 ms rather than zero, because the probe test reads a sent_ms of 0 as "no
    // probe out"; a probe sent at time zero would look the same.
    platform_clock_fake_begin(5000000000000ull);
  }
  // Automatch state survives a disconnect, so it has to be reset by hand or the next test would
  // start queued or offered. The fingerprint needs its own call: the reset leaves it alone, which
  // is why the loop in ServerErrorsBecomeTexts can queue again straight after one.
  void TearDown() override {
    hnet_lobby_automatch_reset();
    hnet_lobby_set_disc_fp("");
    LobbyRoomTest::TearDown();
  }
  static void advance_ms(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1000000ull); }
  // A null id gives "r" plus the number; an empty string is kept as an empty id, which is how a
  // test makes an entry the reader has to skip.
  static std::string ruleset(int i, const char* id = nullptr) {
    std::string n = std::to_string(i);
    return "{\"id\":\"" + (id ? std::string(id) : "r" + n) + "\",\"label\":\"L" + n +
           "\",\"caps_summary\":\"c\",\"game_version\":\"1.0\",\"match_caps\":{\"input_delay\":3}}";
  }
};

TEST_F(Automatch, TheFiveStatesThroughTheServersMessages) {
  EXPECT_EQ(hnet_lobby_automatch_request_rulesets(), 0);
  EXPECT_EQ(last(), "{\"op\":\"automatch_rulesets\",\"game_name\":\"Veloria\"}");
  EXPECT_EQ(hnet_lobby_automatch_request_rulesets(), 0);  // outstanding: nothing sent
  EXPECT_EQ(last(), "");
  std::string rules;
  // Ten entries go out, r0 to r9, with r1's id blanked. Nine are usable and eight are kept, so
  // index 1 holds r2, index 7 holds r8, and r9 is the one dropped.
  for (int i = 0; i < 9; i++) {
    if (i) rules += ",";
    rules += ruleset(i, i == 1 ? "" : nullptr);
  }
  feed("{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[" + rules + "," + ruleset(9) + "]}");
  ASSERT_EQ(hnet_lobby_automatch_ruleset_count(), 8);  // the empty id's slot reused; a ninth dropped
  HNetAutomatchRuleset r;
  ASSERT_EQ(hnet_lobby_automatch_ruleset_get(1, &r), 1);
  EXPECT_STREQ(r.id, "r2");
  EXPECT_EQ(r.match_caps.input_delay, 3);
  ASSERT_EQ(hnet_lobby_automatch_ruleset_get(7, &r), 1);
  EXPECT_STREQ(r.id, "r8");
  EXPECT_EQ(hnet_lobby_automatch_ruleset_get(8, &r), 0);
  EXPECT_EQ(hnet_lobby_automatch_available(), 1);

  // A null ruleset id picks the first of the list, r0. No latency has been measured yet, so the
  // request ends at ice_relay with no rtt_ms.
  ASSERT_EQ(hnet_lobby_automatch_queue(nullptr, 0, nullptr), 0);
  EXPECT_EQ(last(),
            std::string("{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"Veloria\",\"game_version\":\"1.0\","
                        "\"disc_fp\":\"") +
                kFp + "\",\"ruleset_id\":\"r0\",\"max_slots\":2}],\"mods_enabled\":false,\"mod_exempt\":[],"
                      "\"ice_relay\":true}");
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_IDLE);  // until the server answers
  feed("{\"op\":\"automatch_queued\",\"ticket_id\":\"T1\",\"titles\":[{\"pool\":5}]}");
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_QUEUED);
  EXPECT_EQ(hnet_lobby_automatch_pool(), 5);
  EXPECT_EQ(hnet_lobby_automatch_queue("r0", 0, nullptr), -1);  // already queued
  // An empty titles list sets the pool back to 0 instead of leaving the earlier 5 standing.
  feed("{\"op\":\"automatch_status\",\"queued_secs\":12,\"titles\":[]}");
  EXPECT_EQ(hnet_lobby_automatch_queued_secs(), 12);
  EXPECT_EQ(hnet_lobby_automatch_pool(), 0);

  // No accept_secs here, so the offer falls back to 15 seconds. The ticket also differs from the
  // queued T1, and the offer is taken all the same.
  feed("{\"op\":\"automatch_found\",\"ticket_id\":\"T2\",\"opponent\":\"Bo\",\"opponent_country\":\"SE\"}");
  ASSERT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_OFFERED);
  HNetAutomatchFound found;
  // The seconds left are rounded up: 15,000 - 800 = 14,200 ms still shows as 15.
  advance_ms(800);  // 14.2 s before the deadline of 15 s
  ASSERT_EQ(hnet_lobby_automatch_found_get(&found), 1);
  EXPECT_EQ(found.accept_secs, 15);
  EXPECT_STREQ(found.opponent, "Bo");
  // Exactly at the deadline the count is 0, yet the offer can still be read. Running out of time
  // does not change the state here; the server's requeue below does.
  advance_ms(14200);
  ASSERT_EQ(hnet_lobby_automatch_found_get(&found), 1);
  EXPECT_EQ(found.accept_secs, 0);
  feed("{\"op\":\"automatch_requeue\",\"titles\":[{\"pool\":2}]}");
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_QUEUED);
  EXPECT_EQ(hnet_lobby_automatch_found_get(&found), 0);
  // The accept has to name the ticket of the newest offer, T3, not the T1 or T2 seen before it.
  feed("{\"op\":\"automatch_found\",\"ticket_id\":\"T3\",\"opponent\":\"Cy\",\"accept_secs\":30}");
  ASSERT_EQ(hnet_lobby_automatch_accept(1), 0);
  EXPECT_EQ(last(), "{\"op\":\"automatch_accept\",\"ticket_id\":\"T3\",\"accept\":true}");
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_ACCEPTED);
  EXPECT_EQ(hnet_lobby_automatch_accept(1), -1);  // not offered any more
  // Joining while accepted is what marks the room as an automatch room. The second join below
  // comes from idle, so the mark is gone.
  feed("{\"op\":\"joined\",\"lobby_id\":\"AM\",\"slots\":[]}");
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_IDLE);
  EXPECT_EQ(hnet_lobby_automatch_room(), 1);
  feed("{\"op\":\"left\"}");
  feed("{\"op\":\"joined\",\"lobby_id\":\"X\",\"slots\":[]}");
  EXPECT_EQ(hnet_lobby_automatch_room(), 0);

  // A declined offer and a refused accept both return to idle.
  feed("{\"op\":\"automatch_queued\",\"ticket_id\":\"T4\"}");
  feed("{\"op\":\"automatch_found\",\"ticket_id\":\"T4\"}");
  // Declining goes to idle at once, without waiting for an answer from the server.
  ASSERT_EQ(hnet_lobby_automatch_accept(0), 0);
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_IDLE);
  // An offer is taken even from idle, with no queued message before it. The accept_ok carrying
  // false then withdraws it.
  feed("{\"op\":\"automatch_found\",\"ticket_id\":\"T5\"}");
  feed("{\"op\":\"automatch_accept_ok\",\"accept\":false}");
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_IDLE);
  feed("{\"op\":\"automatch_queued\",\"ticket_id\":\"T6\"}");
  feed("{\"op\":\"automatch_cancelled\"}");
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_IDLE);
}

TEST_F(Automatch, FingerprintAndExemptionChecks) {
  std::string upper = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
  hnet_lobby_set_disc_fp(upper.c_str());
  EXPECT_STREQ(hnet_lobby_disc_fp(), kFp);
  // One digit short, one too long, and the right length with a letter outside hex. The first case
  // starts from a valid fingerprint, which shows that a bad value clears the stored one rather
  // than leaving it in place.
  for (std::string bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
    hnet_lobby_set_disc_fp(bad.c_str());
    EXPECT_STREQ(hnet_lobby_disc_fp(), "") << bad;
  }
  EXPECT_EQ(hnet_lobby_automatch_queue("r0", 1, nullptr), -1);
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_FAILED);
  EXPECT_STREQ(hnet_lobby_automatch_error(), "this build cannot fingerprint its ROM, so it cannot queue");
  hnet_lobby_set_disc_fp(kFp);
  // The desync report carries it too.
  HNetDesyncReport report = {};
  report.partition = "wram";
  sent();
  ASSERT_EQ(hnet_lobby_report_desync(&report), 0);
  EXPECT_NE(last().find(std::string("\"disc_fp\":\"") + kFp + "\""), std::string::npos);
  // Semicolons and newlines both separate ids, empty pieces are skipped, spaces stay inside an id
  // and quotes are escaped. A request that goes out also clears the error text of the failed one.
  ASSERT_EQ(hnet_lobby_automatch_queue("r0", 1, "mod.a;;mod.b\nmod \"c\""), 0);  // state 4 may queue again
  EXPECT_NE(last().find("\"mods_enabled\":true,\"mod_exempt\":[\"mod.a\",\"mod.b\",\"mod \\\"c\\\"\"]"),
            std::string::npos);
  EXPECT_STREQ(hnet_lobby_automatch_error(), "");
  std::string many;
  // Twelve ids of 70 letters with their separators make 852 characters. The request is refused as
  // a whole instead of going out with a shortened list.
  for (int i = 0; i < 12; i++) many += std::string(70, (char)('a' + i)) + ";";
  EXPECT_EQ(hnet_lobby_automatch_queue("r0", 1, many.c_str()), -1);
  EXPECT_STREQ(hnet_lobby_automatch_error(), "too many mod exemptions to declare");
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_automatch_queue("r0", 1, nullptr), -1);  // not connected
  EXPECT_EQ(hnet_lobby_automatch_cancel(), -1);
}

TEST_F(Automatch, ServerErrorsBecomeTexts) {
  struct {
    const char* json;
    // Whether a queue request is waiting for its answer. The state is still idle at that point, so
    // this is what separates an error meant for automatch from one that is not: need_account
    // appears in the table both ways.
    bool pending;
    // 0 is idle and 4 is failed.
    int state;
    const char* text;
  } cases[] = {
      {"{\"op\":\"error\",\"code\":\"cooldown\",\"retry_secs\":30}", true, 4, "30 Second Cooldown For Declining"},
      {"{\"op\":\"error\",\"code\":\"cooldown\"}", true, 4, "Cooldown For Declining"},
      {"{\"op\":\"error\",\"code\":\"need_account\"}", true, 4, "Sign in to use automatch"},
      {"{\"op\":\"error\",\"code\":\"need_account\"}", false, 0, ""},  // idle, nothing pending: untouched
      {"{\"op\":\"error\",\"code\":\"queue_full\"}", true, 4, "The queue is full -- try again shortly"},
      {"{\"op\":\"error\",\"code\":\"mystery\"}", true, 0, ""},  // falls through
  };
  for (const auto& c : cases) {
    // Without this, the failure text and the pending request of one case would carry over into the
    // next.
    hnet_lobby_automatch_reset();
    if (c.pending) {
      ASSERT_EQ(hnet_lobby_automatch_queue("r0", 0, nullptr), 0);
    }
    feed(c.json);
    EXPECT_EQ(hnet_lobby_automatch_state(), c.state) << c.json;
    EXPECT_STREQ(hnet_lobby_automatch_error(), c.text) << c.json;
  }
  hnet_lobby_automatch_refuse_local(nullptr);
  EXPECT_STREQ(hnet_lobby_automatch_error(), "automatch failed");
}

// Pumps (real time passes, the fake clock stands) until cond or 2 s.
template <class Cond>
bool pump_real(Cond cond) {
  // At least one pump runs before the first check. Since the fake clock stands still, a slow
  // answer can neither time the probe out nor change the measured time.
  for (int i = 0; i < 1000; i++) {
    hnet_lobby_pump();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(Automatch, TheUdpProbeMeasuresOrTimesOut) {
  FakeProbeEcho echo;
  // The start comes before the probe text is built, because the text needs the port the fake
  // listens on.
  ASSERT_EQ(fake_probe_echo_start(&echo), 0);
  std::string probe = ",\"probe\":{\"endpoint\":\"127.0.0.1:" + std::to_string(echo.port) +
                      "\",\"magic\":305419896,\"type\":0}";
  // A wrong nonce is ignored; 2,001 ms without the right one ends the probe.
  echo.mode = FAKE_PROBE_WRONG_NONCE;
  // The ruleset answer alone sends the probe; no queue request is needed.
  feed("{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[" + ruleset(0) + "]" + probe + "}");
  ASSERT_NE(hnet_lobby_automatch_probe()->sent_ms, 0u);
  ASSERT_TRUE(lobby_wait_until([&] { return echo.received.load() == 1; }));
  {
    // The lock keeps the fake from replacing the datagram while it is read. Its 14 bytes are
    // little-endian: magic in 0 to 3, type in 4 and 5 (200 is 200, 0), nonce in 6 to 9, then four
    // zeros.
    std::lock_guard<std::mutex> lock(echo.mu);
    ASSERT_EQ(echo.last_length, 14);
    EXPECT_EQ(echo.last[0] | echo.last[1] << 8 | echo.last[2] << 16 | (uint32_t)echo.last[3] << 24, 305419896u);
    EXPECT_EQ(echo.last[4] | echo.last[5] << 8, 200);  // type 0 means 200
    // The cast comes before the shift because a top byte of 128 or more would overflow a signed
    // int; the nonce can have any top byte.
    uint32_t nonce = echo.last[6] | echo.last[7] << 8 | echo.last[8] << 16 | (uint32_t)echo.last[9] << 24;
    EXPECT_EQ(nonce, hnet_lobby_automatch_probe()->nonce);
    EXPECT_EQ(echo.last[10] | echo.last[11] | echo.last[12] | echo.last[13], 0);
  }
  // The wrong answer sent, arrived and read by the pump (which takes every
  // datagram waiting): the probe is still out, unmeasured.
  ASSERT_TRUE(lobby_wait_until([&] { return echo.answered.load() == 1; }));
  // Kept so that the check after the pump can tell that the same probe is still out, not closed or
  // replaced by a new one.
  const int64_t sock = hnet_lobby_automatch_probe()->sock;
  // The fake counting its answer as sent does not mean it has arrived. Pumping too early would
  // read nothing, and the checks below would pass without the wrong nonce being looked at.
  ASSERT_GT(hnet_os_poll_recv((hnet_socket_t)sock, 10000), 0) << "the answer never arrived";
  hnet_lobby_pump();
  EXPECT_EQ(hnet_lobby_automatch_probe()->rtt_ms, -1);
  ASSERT_EQ(hnet_lobby_automatch_probe()->sock, sock) << "the probe is still out";
  EXPECT_EQ(hnet_os_poll_recv((hnet_socket_t)sock, 0), 0) << "the pump read the answer";
  // The clock has not moved since the probe went out, so exactly 2,000 ms have passed and it is
  // still waiting. The limit is passed only by the one millisecond added next.
  advance_ms(2000);
  hnet_lobby_pump();
  ASSERT_NE(hnet_lobby_automatch_probe()->sent_ms, 0u);
  testing::internal::CaptureStderr();
  advance_ms(1);
  hnet_lobby_pump();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("hnet_lobby: automatch probe timed out (127.0.0.1:" + std::to_string(echo.port) +
                     ") -- queueing without a latency estimate"),
            std::string::npos)
      << err;
  EXPECT_EQ(hnet_lobby_automatch_probe()->sent_ms, 0u);
  EXPECT_EQ(hnet_lobby_automatch_probe()->rtt_ms, -1);

  // Queued without an RTT: a probe goes out, and its answer is reported.
  echo.mode = FAKE_PROBE_ECHO;
  sent();
  feed("{\"op\":\"automatch_queued\",\"ticket_id\":\"T\"" + probe + "}");
  // Moved after the probe is sent and before the pump that reads the answer, so the measured time
  // is exactly 7 ms however long the real exchange takes.
  advance_ms(7);
  ASSERT_TRUE(pump_real([] { return hnet_lobby_automatch_probe()->rtt_ms >= 0; }));
  EXPECT_EQ(hnet_lobby_automatch_probe()->rtt_ms, 7);
  EXPECT_EQ(last(), "{\"op\":\"automatch_rtt\",\"rtt_ms\":7}");
  // The next queue request carries it.
  feed("{\"op\":\"automatch_cancelled\"}");
  // The measurement outlives the cancel, so this request has rtt_ms after ice_relay.
  ASSERT_EQ(hnet_lobby_automatch_queue("r0", 0, nullptr), 0);
  EXPECT_NE(last().find(",\"ice_relay\":true,\"rtt_ms\":7}"), std::string::npos);
  fake_probe_echo_stop(&echo);
}

// Without the fixture, this test has to clear the connection and automatch state itself before it
// starts and again at the end.
TEST(AutomatchServer, QueueAcceptAndJoinThroughTheFakeLobby) {
  FakeLobby f;
  f.replies["automatch_rulesets"] = {
      "{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[{\"id\":\"duel\",\"label\":\"Duel\"}]}"};
  // Both replies answer the one queue request, so the client may pass through queued within a
  // single pump. The test therefore waits for the offer and does not look for the queued state.
  f.replies["automatch_queue"] = {"{\"op\":\"automatch_queued\",\"ticket_id\":\"T9\",\"titles\":[{\"pool\":3}]}",
                                  "{\"op\":\"automatch_found\",\"ticket_id\":\"T9\",\"opponent\":\"Bo\"}"};
  f.replies["automatch_accept"] = {"{\"op\":\"automatch_accept_ok\",\"accept\":true}"};
  ASSERT_EQ(fake_lobby_start(&f), 0);
  hnet_lobby_disconnect();
  hnet_lobby_automatch_reset();
  lobby_test_configure();
  hnet_lobby_set_disc_fp(kFp);
  ASSERT_EQ(hnet_lobby_connect(("ws://127.0.0.1:" + std::to_string(f.port) + "/").c_str()), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_ready() != 0; }));
  ASSERT_EQ(hnet_lobby_automatch_request_rulesets(), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_automatch_available() != 0; }));
  // An empty id picks the first ruleset just as null does; the message the server recorded is
  // checked for "duel" below.
  ASSERT_EQ(hnet_lobby_automatch_queue("", 0, nullptr), 0);
  ASSERT_TRUE(lobby_pump_until([] { return hnet_lobby_automatch_state() == HNET_AUTOMATCH_OFFERED; }));
  // The offer carries no titles, and the pool from the queued message stays.
  EXPECT_EQ(hnet_lobby_automatch_pool(), 3);
  ASSERT_EQ(hnet_lobby_automatch_accept(1), 0);
  ASSERT_TRUE(lobby_pump_until([&] { return fake_lobby_count_op(&f, "automatch_accept") == 1; }));
  EXPECT_NE(fake_lobby_messages(&f, "automatch_queue")[0].find("\"ruleset_id\":\"duel\""), std::string::npos);
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_ACCEPTED);
  // Automatch outlives a disconnect.
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_automatch_state(), HNET_AUTOMATCH_ACCEPTED);
  hnet_lobby_automatch_reset();
  hnet_lobby_set_disc_fp("");
  fake_lobby_stop(&f);
}

}  // namespace
