// ICE agent over libnice: the rings and signalling rules, the texts it
// reads, and real agents on 127.0.0.1 (every agent binds 127.0.0.1 so the
// library gathers nothing else; STUN is the fake or none).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/online/ice_nice.h"
#include "net/online/ice_text.h"
#include "net/os.h"
#include "tests/fakes/fake_stun.h"
#include "tests/net/online/nice_pair.h"

using nice_test::Signals;

// Candidate lines are recognised with or without the a= prefix and behind leading spaces; those of
// type host and srflx are dropped. Other lines pass through, the blank one included. Every line
// kept ends in a single newline, even the last, which had none.
TEST(NiceAgentText, FilterKeepsOnlyRelayCandidateLines) {
  const char* sdp =
      "v=0\r\n"
      "m=application 0 ICE/SDP\r\n"
      "a=candidate:1 1 UDP 2013266431 127.0.0.1 40000 typ host\r\n"
      "  a=candidate:2 1 UDP 1677721855 198.51.100.4 40001 typ srflx raddr 127.0.0.1 rport 40000\n"
      "candidate:3 1 UDP 16777215 203.0.113.9 50000 typ relay raddr 198.51.100.4 rport 40001\r\n"
      "\n"
      "a=ice-ufrag:abcd";
  char out[4096];
  ASSERT_EQ(hnet_ice_filter_non_relay(sdp, out, sizeof out), 0);
  EXPECT_STREQ(out,
               "v=0\nm=application 0 ICE/SDP\n"
               "candidate:3 1 UDP 16777215 203.0.113.9 50000 typ relay raddr 198.51.100.4 rport 40001\n\n"
               "a=ice-ufrag:abcd\n");
  char small[16];
  // Output that does not fit is an error, not a shortened description.
  EXPECT_EQ(hnet_ice_filter_non_relay(sdp, small, sizeof small), -1);
}

TEST(NiceAgentText, AddressClassAndPathKind) {
  struct {
    const char* line;
    int cls;
  } cases[] = {
      {"a=candidate:1 1 UDP 2013266431 192.168.1.20 40000 typ host", 1},
      {"candidate:1 1 UDP 2013266431 203.0.113.7 40000 typ host", 0},
      {"a=candidate:1 1 UDP 2013266431 abcd-1234.local 40000 typ host", -1},
      {"a=candidate:1 1 UDP 2013266431 10.0.0.5 1 typ host", 1},
      {"a=candidate:1 1 UDP 1 172.31.0.1 1 typ host", 1},
      {"a=candidate:1 1 UDP 1 172.32.0.1 1 typ host", 0},
      {"a=candidate:1 1 UDP 1 169.254.3.3 1 typ host", 1},
      {"a=candidate:1 1 UDP 1 256.1.1.1 1 typ host", -1},
      {"a=candidate:1 1 UDP 1 fe80::1 1 typ host", -1},
      {"a=candidate:1 1 UDP", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(hnet_ice_candidate_address_class(c.line), c.cls) << c.line;

  const char* host = "a=candidate:1 1 UDP 1 127.0.0.1 1 typ host";
  const char* srflx = "a=candidate:2 1 UDP 1 198.51.100.1 1 typ srflx raddr 127.0.0.1 rport 1";
  const char* relay = "a=candidate:3 1 UDP 1 203.0.113.1 1 typ relay raddr 127.0.0.1 rport 1";
  // The kind is judged from both ends. A host remote makes the path "host" although the local end
  // is srflx, but a relay on one end outranks a host on the other.
  EXPECT_STREQ(hnet_ice_path_kind(srflx, host), "host");
  EXPECT_STREQ(hnet_ice_path_kind(relay, host), "relay");
  EXPECT_STREQ(hnet_ice_path_kind(srflx, ""), "srflx");
  EXPECT_STREQ(hnet_ice_path_kind("", ""), "unknown");
  EXPECT_STREQ(hnet_ice_state_name(4), "completed");
  EXPECT_STREQ(hnet_ice_state_name(9), "unknown");
  EXPECT_STREQ(hnet_ice_state_name(-1), "unknown");
}

class NiceAgent : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs also when a failed ASSERT leaves the test body early, so agents made through Make are
    // not leaked.
    for (hnet_ice_agent* a : agents_) hnet_ice_agent_destroy(a);
  }
  // Takes the config by value so that the loopback address can be filled in without changing the
  // caller's copy. A failed create is returned as null and not kept for TearDown.
  hnet_ice_agent* Make(HNetIceConfig c, Signals* sink) {
    if (!c.bind_address) c.bind_address = "127.0.0.1";
    hnet_ice_agent* a = hnet_ice_nice_create(&c, Signals::emit, sink);
    if (a) agents_.push_back(a);
    return a;
  }
  std::vector<hnet_ice_agent*> agents_;
};

// Feeds the receive callback directly, so no peer or network is needed. The ring holds 256
// datagrams of at most 2048 bytes; when full it gives up the oldest and counts one drop.
TEST_F(NiceAgent, ReceiveRingLimits) {
  Signals sink;
  hnet_ice_agent* a = Make(HNetIceConfig{}, &sink);
  ASSERT_TRUE(a);
  std::vector<uint8_t> big(2049, 7);
  hnet_ice_nice_on_receive(a, big.data(), big.size(), 1);
  hnet_ice_nice_on_receive(a, big.data(), 0, 1);
  uint8_t buf[2048];
  uint64_t len = 0, at = 0;
  EXPECT_EQ(hnet_ice_agent_recv(a, buf, sizeof buf, &len), -1);  // neither queued
  // Datagrams refused for their size are not counted as drops; that counter is for the ones pushed
  // out of a full ring.
  EXPECT_EQ(hnet_ice_agent_recv_drops(a), 0u);
  for (int i = 0; i < 257; i++) {
    // The index goes into two bytes because it reaches 256, which one byte could not tell from 0.
    uint8_t d[4] = {(uint8_t)i, (uint8_t)(i >> 8), 0, 0};
    hnet_ice_nice_on_receive(a, d, sizeof d, 100 + (uint64_t)i);
  }
  EXPECT_EQ(hnet_ice_agent_recv_drops(a), 1u);
  ASSERT_EQ(hnet_ice_agent_recv_at(a, buf, sizeof buf, &len, &at), 0);
  EXPECT_EQ(buf[0], 1);  // the oldest (0) was pushed out
  EXPECT_EQ(at, 101u);
  // Empties the other 255 datagrams so that the next one received is the 1500-byte one.
  while (hnet_ice_agent_recv(a, buf, sizeof buf, &len) == 0) {
  }
  std::vector<uint8_t> mid(1500, 9);
  hnet_ice_nice_on_receive(a, mid.data(), mid.size(), 5);
  // A short buffer gets the first 100 bytes and the call still succeeds; the other 1400 are gone
  // with the datagram.
  ASSERT_EQ(hnet_ice_agent_recv(a, buf, 100, &len), 0);
  EXPECT_EQ(len, 100u);
  EXPECT_EQ(hnet_ice_agent_recv(a, buf, sizeof buf, &len), -1);  // removed whole
}

// 34 short lines and one long line make 35 for a ring of 32, so candidates 0, 1 and 2 are lost and
// the first one sent is number 3.
TEST_F(NiceAgent, CandidateRingTrickledOnPoll) {
  Signals sink;
  hnet_ice_agent* a = Make(HNetIceConfig{}, &sink);
  ASSERT_TRUE(a);
  for (int i = 0; i < 34; i++) {
    char line[64];
    snprintf(line, sizeof line, "a=candidate:%d 1 UDP 1 127.0.0.1 %d typ host", i, 1000 + i);
    hnet_ice_nice_on_candidate(a, line);
  }
  std::string longline = "a=candidate:x 1 UDP 1 127.0.0.1 1 typ host " + std::string(400, 'z');
  hnet_ice_nice_on_candidate(a, longline.c_str());
  hnet_ice_nice_on_gathering_done(a);
  hnet_ice_agent_poll(a);
  ASSERT_EQ(sink.count(3), 32);  // the three oldest went
  // The space after the 3 keeps this from matching candidates 30 to 33.
  EXPECT_NE(sink.of(3)[0].find("candidate:3 "), std::string::npos);
  // The long line was queued last. It is cut to 279 characters rather than dropped.
  EXPECT_EQ(sink.of(3)[31].size(), 279u);
  EXPECT_EQ(sink.count(5), 1);
  // The end of gathering must follow the candidates, or the peer could take the list as complete
  // too early.
  EXPECT_EQ(sink.all.back().type, 5);
  EXPECT_EQ(sink.all.back().flag, 0);
  EXPECT_EQ(sink.all.back().peer_index, 255);
}

TEST_F(NiceAgent, RestartAndFallbackRules) {
  Signals sink;
  hnet_ice_agent* plain = Make(HNetIceConfig{}, &sink);
  ASSERT_TRUE(plain);
  // Without a TURN server there is no relay to fall back to, so the restart is refused and the
  // mode stays as it was.
  EXPECT_EQ(hnet_ice_agent_restart_force_relay(plain), -1);
  EXPECT_EQ(hnet_ice_agent_is_force_relay(plain), 0);

  // The fallback rules depend on a TURN server being configured, not on one answering, so an
  // unused port is enough.
  int turn_port = hnet_udp_find_free_port(41000, 2000);  // nothing listens there
  HNetIceConfig c = {};
  c.turn_host = "127.0.0.1";
  c.turn_port = (uint16_t)turn_port;
  c.turn_user = "u";
  c.turn_password = "p";
  c.gather_now = 1;
  hnet_ice_agent* t = Make(c, &sink);
  ASSERT_TRUE(t);
  EXPECT_EQ(hnet_ice_agent_has_turn(t), 1);
  // Frozen on purpose before the restart, so that the check below shows the fallback itself
  // lifting the freeze.
  hnet_ice_agent_freeze(t);
  EXPECT_EQ(hnet_ice_agent_restart_force_relay(t), 0);
  EXPECT_EQ(hnet_ice_agent_is_force_relay(t), 1);
  EXPECT_EQ(hnet_ice_agent_is_frozen(t), 0);  // the fallback unfreezes
  EXPECT_EQ(hnet_ice_agent_relay_fallback_done(t), 1);
  EXPECT_EQ(hnet_ice_agent_restart_force_relay(t), -1);  // once only

  hnet_ice_agent* m = Make(c, &sink);
  // Marking uses up the single fallback without performing it: the restart is refused, yet the
  // agent is not in force-relay mode.
  hnet_ice_agent_mark_relay_fallback_done(m);
  EXPECT_EQ(hnet_ice_agent_restart_force_relay(m), -1);
  EXPECT_EQ(hnet_ice_agent_is_force_relay(m), 0);
}

// The offerer describes itself at once, while the answerer, with gather_now 0, holds back until a
// description arrives. The answerer has TURN settings because the rebuild on a second description
// switches it to force-relay mode.
TEST_F(NiceAgent, WaitsForThePeersDescriptionThenRebuildsOnASecond) {
  Signals offer_sink, answer_sink;
  HNetIceConfig oc = {};
  oc.gather_now = 1;
  hnet_ice_agent* offerer = Make(oc, &offer_sink);
  int turn_port = hnet_udp_find_free_port(42000, 2000);
  HNetIceConfig ac = {};
  ac.turn_host = "127.0.0.1";
  ac.turn_port = (uint16_t)turn_port;
  ac.turn_user = "u";
  ac.turn_password = "p";
  hnet_ice_agent* answerer = Make(ac, &answer_sink);
  ASSERT_TRUE(offerer && answerer);
  ASSERT_EQ(hnet_ice_agent_start_gathering(answerer), 0);
  hnet_ice_agent_poll(answerer);
  EXPECT_EQ(answer_sink.all.size(), 0u);  // gather_now 0: nothing yet

  ASSERT_EQ(hnet_ice_agent_start_gathering(offerer), 0);
  // The description is emitted within start_gathering itself; no poll has run on the offerer yet.
  ASSERT_EQ(offer_sink.count(1), 1);
  std::string desc = offer_sink.of(1)[0];
  EXPECT_NE(desc.find("127.0.0.1"), std::string::npos);
  // Type 2 is the peer's view of the type 1 signal that the offerer emitted.
  nice_test::push(answerer, 2, desc.c_str());
  ASSERT_EQ(answer_sink.count(1), 1);  // described right after the peer's description
  EXPECT_NE(answer_sink.of(1)[0].find("typ host"), std::string::npos);
  EXPECT_EQ(hnet_ice_agent_is_force_relay(answerer), 0);

  // The peer restarts: a second description rebuilds the agent in
  // force-relay mode, and its fresh description carries no host line.
  nice_test::push(answerer, 2, desc.c_str());
  EXPECT_EQ(hnet_ice_agent_is_force_relay(answerer), 1);
  EXPECT_EQ(hnet_ice_agent_relay_fallback_done(answerer), 1);
  ASSERT_EQ(answer_sink.count(1), 2);
  EXPECT_EQ(answer_sink.of(1)[1].find("typ host"), std::string::npos);
  // Shows that the second description is a real one with its credentials and not just an empty
  // text, which would also lack a host line.
  EXPECT_NE(answer_sink.of(1)[1].find("ice-ufrag"), std::string::npos);

  // In force-relay mode a remote host candidate never reaches the library.
  nice_test::push(answerer, 4, "a=candidate:9 1 UDP 2013266431 10.0.0.5 40000 typ host");
  EXPECT_EQ(hnet_ice_agent_remote_only_private(answerer), 0);
  // A frozen agent ignores descriptions.
  hnet_ice_agent_freeze(offerer);
  nice_test::push(offerer, 2, answer_sink.of(1)[1].c_str());
  EXPECT_EQ(offer_sink.count(1), 1);
}

TEST_F(NiceAgent, TwoAgentsConnectOnLoopback) {
  nice_test::Pair p;
  // Open sets gather_now for a alone, so b answers a's description. The pair destroys its own
  // agents and does not use the fixture's list.
  ASSERT_TRUE(p.Open(HNetIceConfig{}, HNetIceConfig{}));
  ASSERT_TRUE(p.Connect(10000));
  EXPECT_EQ(hnet_ice_agent_remote_only_private(p.a), 1);  // 127.0.0.1 is private
  char kind[16], local[64], remote[64];
  hnet_ice_agent_selected_info(p.a, kind, sizeof kind, local, sizeof local, remote, sizeof remote);
  EXPECT_STREQ(kind, "host");
  // rfind with position 0 tests for a prefix; the port after the colon differs from run to run.
  EXPECT_EQ(std::string(local).rfind("127.0.0.1:", 0), 0u);
  EXPECT_EQ(std::string(remote).rfind("127.0.0.1:", 0), 0u);
  ASSERT_EQ(hnet_ice_agent_send(p.a, "hello", 5), 5);
  uint8_t buf[64];
  uint64_t len = 0;
  ASSERT_TRUE(nice_test::wait_recv(p.b, buf, sizeof buf, &len, 3000));
  EXPECT_EQ(std::string((char*)buf, len), "hello");
  // An empty datagram is refused on sending, just as the receive ring does not queue one.
  EXPECT_EQ(hnet_ice_agent_send(p.a, "", 0), -1);
}

TEST_F(NiceAgent, GathersThroughTheStunServerSetting) {
  FakeStun stun;
  ASSERT_EQ(fake_stun_start(&stun), 0);
  HNetIceConfig c = {};
  c.stun_host = "127.0.0.1";
  c.stun_port = stun.port;
  c.gather_now = 1;
  Signals sink;
  hnet_ice_agent* a = Make(c, &sink);
  ASSERT_TRUE(a);
  ASSERT_EQ(hnet_ice_agent_start_gathering(a), 0);
  // Waits up to three seconds without polling the agent: the request has to leave without help
  // from this thread.
  for (int i = 0; i < 300 && stun.requests.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(stun.requests.load(), 1);
  // Force-relay agents never ask the STUN server: none asked by the time
  // the agent's gathering is done.
  FakeStun quiet;
  ASSERT_EQ(fake_stun_start(&quiet), 0);
  c.stun_port = quiet.port;
  // No TURN server is set either, so this agent has nothing to gather from. It must still report
  // the end of gathering instead of waiting for ever.
  c.force_relay = 1;
  Signals relay_sink;
  hnet_ice_agent* r = Make(c, &relay_sink);
  ASSERT_EQ(hnet_ice_agent_start_gathering(r), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (relay_sink.count(HNET_ICE_SIGNAL_GATHERING_DONE) == 0 && std::chrono::steady_clock::now() < end) {
    // The signals reach the sink through poll, so without this call the loop would run into its
    // 30-second limit.
    hnet_ice_agent_poll(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(relay_sink.count(HNET_ICE_SIGNAL_GATHERING_DONE), 1) << "the gathering never ended";
  // Zero means something here because gathering has already ended; read earlier, it could just
  // mean that no request had been sent yet.
  EXPECT_EQ(quiet.requests.load(), 0);
  fake_stun_stop(&quiet);
  fake_stun_stop(&stun);
}

TEST_F(NiceAgent, DestroyedAgentGetsNoLateCallbacks) {
  // The library releases an agent on its own thread: one an earlier test
  // destroyed may still be going away, so the count is taken once it settles.
  for (int i = 0; i < 300 && hnet_ice_nice_live_library_agents() > 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int before = hnet_ice_nice_live_library_agents();
  nice_test::Pair p;
  ASSERT_TRUE(p.Open(HNetIceConfig{}, HNetIceConfig{}));
  ASSERT_TRUE(p.Connect(10000));
  // b keeps sending while a goes away: under the sanitizer build a late
  // callback into a's freed record would be reported.
  for (int i = 0; i < 50; i++) hnet_ice_agent_send(p.b, "x", 1);
  hnet_ice_agent_destroy(p.a);
  // Keeps Close and the destructor from destroying a second time. From here on Pump must not be
  // called, as it would poll the missing agent.
  p.a = nullptr;
  // Spreads the sends over about 100 ms, so that datagrams keep arriving while the library is
  // still taking a down.
  for (int i = 0; i < 50; i++) {
    hnet_ice_agent_send(p.b, "y", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // b has to go as well before the count can return to its starting value.
  p.Close();
  for (int i = 0; i < 300 && hnet_ice_nice_live_library_agents() > before; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // At most, not exactly, the starting count: an agent left over from an earlier test may have
  // gone away in the meantime.
  EXPECT_LE(hnet_ice_nice_live_library_agents(), before);
}
