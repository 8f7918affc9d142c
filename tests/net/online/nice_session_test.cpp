// Two peer sessions over real libnice agents on 127.0.0.1: directly, and
// both in force-relay mode through a real TURN server (coturn) that the
// test starts and stops. Real time throughout: the library's checks run on
// its own clock.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "net/online/ice_nice.h"
#include "net/session.h"
#include "platform/clock.h"
#include "tests/fakes/turn_server.h"
#include "tests/net/online/nice_pair.h"
#include "tests/net/session_harness.h"

namespace {

using namespace session_test;

struct SignalQueue {
  std::deque<HNetIceSignal> q;
  static void on_signal(const HNetIceSignal* s, void* user) { ((SignalQueue*)user)->q.push_back(*s); }
};

struct NicePeer {
  Peer p;
  SignalQueue signals;
};

// The session observer calls back with the Peer; signals go to the queue
// kept beside it.
void nice_sample(uint32_t tick, hnet_ring_entry* out, void* user) { peer_sample(tick, out, &((NicePeer*)user)->p); }
void nice_publish(uint32_t tick, const hnet_ring_entry* rows, uint8_t seats, void* user) {
  peer_publish(tick, rows, seats, &((NicePeer*)user)->p);
}
void nice_signal(const HNetIceSignal* s, void* user) { SignalQueue::on_signal(s, &((NicePeer*)user)->signals); }

class NiceAgentSession : public ::testing::Test {
 protected:
  void SetUp() override { hnet_ice_set_agent_factory(hnet_ice_nice_create); }
  void TearDown() override {
    for (NicePeer& n : peers_) hnet_session_destroy(n.p.s);
    hnet_ice_set_agent_factory(nullptr);
  }
  bool Open(HNetIceConfig base) {
    for (int seat = 0; seat < 2; seat++) {
      NicePeer& n = peers_[seat];
      hnet_session_observer o = {nice_sample, nice_publish, nullptr, nice_signal, &n};
      hnet_session_config c = config(2, seat);
      n.p.seat = seat;
      n.p.s = hnet_session_create(&c, &o);
      if (!n.p.s) return false;
      HNetIceConfig ic = base;
      ic.bind_address = "127.0.0.1";
      ic.gather_now = seat == 0;
      if (hnet_session_start_ice(n.p.s, &ic) != 0) return false;
    }
    return true;
  }
  void Carry() {
    for (int seat = 0; seat < 2; seat++) {
      SignalQueue& from = peers_[seat].signals;
      while (!from.q.empty()) {
        HNetIceSignal s = from.q.front();
        from.q.pop_front();
        s.type = nice_test::peer_type(s.type);
        hnet_session_push_signal(peers_[1 - seat].p.s, &s);
      }
    }
  }
  // The owner's frame loop in real time; false when the time is up.
  bool RunTicks(uint32_t ticks, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      bool done = true;
      for (NicePeer& n : peers_) {
        hnet_session_pump(n.p.s);
        uint32_t t = hnet_session_sim_tick(n.p.s);
        if (t < ticks && hnet_session_try_admit(n.p.s, t)) hnet_session_advance(n.p.s);
        done = done && hnet_session_sim_tick(n.p.s) >= ticks;
      }
      Carry();
      if (done) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  void ExpectEqualDigests(uint32_t ticks) {
    for (NicePeer& n : peers_) {
      ASSERT_GE(n.p.digests.size(), ticks);
      EXPECT_FALSE(n.p.bad_rows);
    }
    for (uint32_t t = 0; t < ticks; t++) ASSERT_EQ(peers_[0].p.digests[t], peers_[1].p.digests[t]) << "tick " << t;
  }
  NicePeer peers_[2];
};

TEST_F(NiceAgentSession, SixHundredTicksOverLoopbackAgents) {
  ASSERT_TRUE(Open(HNetIceConfig{}));
  ASSERT_TRUE(RunTicks(600, 30000));
  ExpectEqualDigests(600);
  hnet_session_stats st;
  hnet_session_get_stats(peers_[0].p.s, &st);
  EXPECT_STREQ(st.path, "host");
}

// Force-relay settings naming the test's TURN server and its user.
HNetIceConfig relay_config(const TurnServer& turn, const std::string& password) {
  HNetIceConfig c = {};
  c.turn_host = "127.0.0.1";
  c.turn_port = turn.port;
  c.turn_user = turn.user.c_str();
  c.turn_password = password.c_str();
  c.force_relay = 1;
  return c;
}

TEST_F(NiceAgentSession, SixHundredTicksThroughTurnInForceRelay) {
  TurnServer turn;
  int up = turn.Start();
  if (up == 0 && turn_server_required()) FAIL() << "coturn is not installed (CI=true needs it)";
  if (up == 0) GTEST_SKIP() << "coturn is not installed";
  ASSERT_EQ(up, 1);
  ASSERT_TRUE(Open(relay_config(turn, turn.password)));
  ASSERT_TRUE(RunTicks(600, 30000));
  ExpectEqualDigests(600);
  for (NicePeer& n : peers_) {
    EXPECT_EQ(hnet_ice_agent_is_force_relay(n.p.s->agent), 1);
    char kind[16];
    hnet_ice_agent_selected_info(n.p.s->agent, kind, sizeof kind, nullptr, 0, nullptr, 0);
    EXPECT_STREQ(kind, "relay");
  }
}

TEST_F(NiceAgentSession, WrongTurnPasswordNeverConnects) {
  TurnServer turn;
  int up = turn.Start();
  if (up == 0 && turn_server_required()) FAIL() << "coturn is not installed (CI=true needs it)";
  if (up == 0) GTEST_SKIP() << "coturn is not installed";
  ASSERT_EQ(up, 1);
  std::string wrong = turn.password + "x";
  ASSERT_TRUE(Open(relay_config(turn, wrong)));
  EXPECT_FALSE(RunTicks(1, 4000));
  for (NicePeer& n : peers_) {
    EXPECT_FALSE(hnet_session_is_running(n.p.s));
    int st = hnet_session_ice_state(n.p.s);
    EXPECT_TRUE(st != HNET_ICE_CONNECTED && st != HNET_ICE_COMPLETED) << st;
  }
  // With no relay to offer, each agent says so: failed, well before the
  // owners' own limits (the host hub rebuilds after 25 s), not gathering
  // for ever. The bound only keeps a broken build from hanging the test.
  auto start = std::chrono::steady_clock::now();
  auto failed = [&] {
    for (NicePeer& n : peers_)
      if (hnet_ice_agent_state(n.p.s->agent) != HNET_ICE_FAILED) return false;
    return true;
  };
  while (!failed() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    for (NicePeer& n : peers_) hnet_session_pump(n.p.s);
    Carry();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (NicePeer& n : peers_) {
    EXPECT_EQ(hnet_ice_agent_state(n.p.s->agent), HNET_ICE_FAILED);
    EXPECT_FALSE(hnet_session_is_running(n.p.s));
  }
}

}  // namespace
