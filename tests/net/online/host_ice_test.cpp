// Host ICE hub and early-signal hold over the in-memory ICE fake, timed by
// the driven clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/online/host_ice.h"
#include "net/online/ice_ping.h"
#include "net/online/stun.h"
#include "platform/clock.h"
#include "tests/fakes/fake_ice_agent.h"

namespace {

// Agents the factory has handed to the hub in this test, in order of creation, so the size counts
// builds and rebuilds. The pointers are not owned and may outlive the agents; the tests read only
// the size. Taps are made without the factory and do not appear here.
std::vector<FakeIceAgent*> g_made;

// Stands in for the real agent factory. The answering switch is set before the agent is returned,
// so it is already on when the hub pushes a first description into it.
hnet_ice_agent* answering_fake(const HNetIceConfig* c, HNetIceSignalFn fn, void* user) {
  hnet_ice_agent* a = fake_ice_agent_create(c, fn, user);
  fake_ice_of(a)->answer_descriptions = 1;
  g_made.push_back(fake_ice_of(a));
  return a;
}

// One outgoing signal as on_signal received it. The strings are copies, so they can be checked
// after the callback has returned.
struct Sent {
  std::string player;
  int type, flag;
  std::string text;
};

class HostIce : public ::testing::Test {
 protected:
  // The fake clock starts before the hub exists, so no time the hub takes is from the real one. It
  // begins at 1,000,000 ms, which leaves room for a test to subtract 60,000 from now() without
  // wrapping below zero.
  void SetUp() override {
    platform_clock_fake_begin(1'000'000'000'000ull);
    g_made.clear();
    hnet_ice_set_agent_factory(answering_fake);
    hub_ = hnet_host_ice_create();
  }
  // The hub goes first, while the factory and the driven clock are still in place; the taps belong
  // to the fixture and are destroyed separately.
  void TearDown() override {
    hnet_host_ice_destroy(&hub_);
    for (hnet_ice_agent* a : taps_) hnet_ice_agent_destroy(a);
    hnet_ice_set_agent_factory(nullptr);
    platform_clock_fake_end();
  }
  static void advance(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
  static uint64_t now() { return platform_clock_now_ms(); }
  static void on_signal(const char* player, int type, int flag, const char* text, void* user) {
    ((HostIce*)user)->sent_.push_back({player, type, flag, text});
  }
  // Records the text before returning text_result_, so texts_ counts attempts, including those the
  // hub is told have failed.
  static int on_text(const char* json, void* user) {
    HostIce* t = (HostIce*)user;
    t->texts_.push_back(json);
    return t->text_result_;
  }
  // One hub tick. Moving the clock does nothing by itself: a test advances it and then calls this
  // for timeouts, pings and reports to happen. The seats are kept in seats_ so the array stays
  // valid after the call, and an empty list passes a dummy entry with count 0 rather than a null
  // pointer.
  void Update(bool host, std::vector<HNetHostIceSeat> seats, int local_seat = 0, const char* stun = nullptr,
              uint16_t stun_port = 0) {
    seats_ = seats;
    HNetHostIceSeat none = {nullptr, -1};
    HNetHostIceUpdate r = {1, host, local_seat, seats_.empty() ? &none : seats_.data(), (int32_t)seats_.size(), stun,
                           stun_port, nullptr, on_signal, on_text, this};
    hnet_host_ice_update(hub_, &r);
  }
  // Looks straight into the hub's slot table, so a test can read or set a generation. Null means
  // the player has no slot; the pointer is good only until the slot is freed or reused.
  HNetHostIcePeer* Slot(const char* player) {
    for (HNetHostIcePeer& p : hub_->peers)
      if (p.in_use && std::string(p.player_id) == player) return &p;
    return nullptr;
  }
  FakeIceAgent* AgentOf(const char* player) {
    HNetHostIcePeer* p = Slot(player);
    return p && p->agent ? fake_ice_of(p->agent) : nullptr;
  }
  // Joins the player's agent to a tap and marks it completed.
  FakeIceAgent* Complete(const char* player) {
    // The tap plays the far end: what the hub sends through the player's agent is read from it. It
    // has no signal callback, and the player must already have an agent, since the result of
    // AgentOf is not checked.
    HNetIceConfig c = {};
    hnet_ice_agent* tap = fake_ice_agent_create(&c, nullptr, nullptr);
    taps_.push_back(tap);
    FakeIceAgent* mine = AgentOf(player);
    fake_ice_connect(mine, fake_ice_of(tap));
    fake_ice_set_state(mine, HNET_ICE_COMPLETED);
    return fake_ice_of(tap);
  }
  HNetHostIceStatus Status() {
    HNetHostIceStatus s;
    hnet_host_ice_status(hub_, &s);
    return s;
  }
  HNetHostIce* hub_ = nullptr;
  std::vector<HNetHostIceSeat> seats_;
  std::vector<Sent> sent_;
  std::vector<std::string> texts_;
  std::vector<hnet_ice_agent*> taps_;
  int text_result_ = 0;
};

TEST_F(HostIce, EarlyDescriptionIsHeldThenAppliedWithItsGeneration) {
  EXPECT_EQ(hnet_host_ice_available(), 1);
  // Turns the hub on as host with nobody seated, so the signal that follows has no slot to go to
  // and must be held.
  Update(true, {});
  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 131, 3, "v=0 guest"), 0);
  EXPECT_EQ(hnet_host_ice_held_count(hub_, "g1"), 1);
  // Seating the player builds the agent and empties the hold into it within the same update.
  Update(true, {{"g1", 1}});
  FakeIceAgent* a = AgentOf("g1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->gather_now, 0);  // the host waits for the guest's description
  EXPECT_EQ(a->last_pushed.type, HNET_ICE_SIGNAL_REMOTE_DESCRIPTION);
  EXPECT_STREQ(a->last_pushed.text, "v=0 guest");
  EXPECT_EQ(Slot("g1")->generation, 3);
  EXPECT_EQ(hnet_host_ice_held_count(hub_, "g1"), 0);
  ASSERT_FALSE(sent_.empty());
  EXPECT_EQ(sent_[0].player, "g1");
  EXPECT_EQ(sent_[0].type, 131);
  // The answer carries the guest's generation, 3, not a count of the host's own.
  EXPECT_EQ(sent_[0].flag, 3);
  // The fake's gathering-done goes out as 135 on the same generation.
  EXPECT_EQ(sent_.back().type, 135);
  EXPECT_EQ(sent_.back().flag, 3);
}

TEST_F(HostIce, NewGenerationRebuildsRepeatsAndStaleSignalsAreIgnored) {
  Update(true, {{"g1", 1}});
  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 131, 3, "v=0 a"), 0);
  // Still the agent built when the guest was seated: the first description sets the generation to
  // 3 without a rebuild.
  ASSERT_EQ(g_made.size(), 1u);
  FakeIceAgent* first = AgentOf("g1");
  EXPECT_EQ(first->signals_pushed, 1);
  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 131, 3, "v=0 a"), 0);  // a repeat
  EXPECT_EQ(first->signals_pushed, 1);
  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 131, 0, "v=0 z"), 0);  // flag 0
  EXPECT_EQ(first->signals_pushed, 1);

  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 131, 4, "v=0 b"), 0);
  ASSERT_EQ(g_made.size(), 2u);  // rebuilt for the guest's new attempt
  FakeIceAgent* second = AgentOf("g1");
  EXPECT_EQ(Slot("g1")->generation, 4);
  EXPECT_EQ(second->signals_pushed, 1);
  // A candidate left over from generation 3 is accepted with 0, yet never reaches the agent of
  // generation 4, so the pushed count stays at 1.
  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 133, 3, "a=candidate:old"), 0);
  EXPECT_EQ(second->signals_pushed, 1);
  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 133, 4, "a=candidate:new"), 0);
  EXPECT_EQ(second->signals_pushed, 2);
  EXPECT_EQ(second->last_pushed.type, HNET_ICE_SIGNAL_REMOTE_CANDIDATE);
  ASSERT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 135, 4, ""), 0);
  EXPECT_EQ(second->last_pushed.type, HNET_ICE_SIGNAL_GATHERING_DONE);
}

TEST_F(HostIce, RefusedSignalsAreCounted) {
  // No update has been made yet, so the hub is off. This refusal is the first of the nine counted
  // below.
  EXPECT_EQ(hnet_host_ice_push_signal(hub_, "g1", 1, 131, 1, "x"), -1);  // hub off
  Update(true, {{"g1", 1}});
  struct {
    const char* sender;
    // Each row spoils one thing in an otherwise acceptable signal: the type, the seat, the sender,
    // or a flag past 255.
    int seat, type, flag;
  } bad[] = {{"g1", 1, 132, 1}, {"g1", 1, 134, 1}, {"g1", 1, 136, 1}, {"g1", 1, 130, 1},
             {"g1", 1, 137, 1}, {"g1", -1, 131, 1}, {"", 1, 131, 1},  {"g1", 1, 131, 256}};
  for (auto& b : bad) EXPECT_EQ(hnet_host_ice_push_signal(hub_, b.sender, b.seat, b.type, b.flag, "x"), -1);
  EXPECT_EQ(Status().refused, 9);
  EXPECT_EQ(hnet_host_ice_sig_is_ours(131), 1);
  // 136 is recognised as belonging to the hub although pushing it was refused above, so this check
  // is wider than what push accepts.
  EXPECT_EQ(hnet_host_ice_sig_is_ours(136), 1);
  EXPECT_EQ(hnet_host_ice_sig_is_ours(137), 0);

  Update(false, {{"host", 0}}, 1);  // a guest takes signals from its host only
  // The sender claims the host's seat 0 but is not the player seated there, and is refused as the
  // tenth.
  EXPECT_EQ(hnet_host_ice_push_signal(hub_, "g2", 0, 133, 1, "a=candidate:x"), -1);
  EXPECT_EQ(hnet_host_ice_push_signal(hub_, "host", 0, 133, 1, "a=candidate:x"), 0);
  EXPECT_EQ(Status().refused, 10);
}

TEST_F(HostIce, HoldLimitsAndExpiry) {
  HNetSigHold hold = {};
  HNetIceSignal s = {};
  s.type = HNET_ICE_SIGNAL_REMOTE_CANDIDATE;
  // Times run from 1000 to 1023, one per signal, which matters for the expiry below.
  for (int i = 0; i < 24; i++) ASSERT_EQ(hnet_sig_hold_push(&hold, "p0", 1, &s, 1000 + (uint64_t)i), 0);
  EXPECT_EQ(hnet_sig_hold_push(&hold, "p0", 1, &s, 2000), -1);  // the 25th
  for (int p = 1; p < 8; p++) {
    char name[8];
    snprintf(name, sizeof name, "p%d", p);
    ASSERT_EQ(hnet_sig_hold_push(&hold, name, 1, &s, 1000), 0);
  }
  EXPECT_EQ(hnet_sig_hold_push(&hold, "p8", 1, &s, 1000), -1);  // a ninth player
  // One for the 25th signal and one for the ninth player.
  EXPECT_EQ(hold.dropped, 2);
  EXPECT_EQ(hnet_sig_hold_count(&hold, "p0"), 24);
  ASSERT_TRUE(hnet_sig_hold_get(&hold, "p0", 23));
  EXPECT_EQ(hnet_sig_hold_get(&hold, "p0", 24), nullptr);
  EXPECT_EQ(hnet_sig_hold_get(&hold, "p0", -1), nullptr);
  EXPECT_EQ(hnet_sig_hold_push(&hold, "", 1, &s, 1000), -1);
  hnet_sig_hold_expire(&hold, 31000, 30000);  // exactly 30,000 ms: kept
  EXPECT_EQ(hnet_sig_hold_count(&hold, "p0"), 24);
  // Age runs from a player's first signal, and all of that player's signals go together: the last
  // of p0's was pushed at 1023 and is only 29,978 ms old here, but the first, at 1000, is 30,001.
  hnet_sig_hold_expire(&hold, 31001, 30000);
  EXPECT_EQ(hnet_sig_hold_count(&hold, "p0"), 0);
  EXPECT_EQ(hnet_sig_hold_count(&hold, "p7"), 0);
  hnet_sig_hold_clear(&hold);
  // Still 2: expiry does not count as a drop, and clearing the hold keeps the counter.
  EXPECT_EQ(hold.dropped, 2);

  // Through the hub: held signals are gone 30,001 ms after the first.
  Update(true, {});
  hnet_host_ice_push_signal(hub_, "g1", 1, 131, 2, "v=0");
  advance(30000);
  Update(true, {});
  EXPECT_EQ(hnet_host_ice_held_count(hub_, "g1"), 1);
  advance(1);
  Update(true, {});
  EXPECT_EQ(hnet_host_ice_held_count(hub_, "g1"), 0);
}

TEST_F(HostIce, NinthPlayerGetsNoSlotAndMissingPlayersLeave) {
  static const char* const names[] = {"g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8"};
  std::vector<HNetHostIceSeat> seats;
  for (int i = 0; i < 9; i++) seats.push_back({names[i], i + 1});
  Update(true, seats);
  EXPECT_EQ(Status().peers, 8);
  EXPECT_EQ(Slot("g8"), nullptr);
  // The seven players no longer listed lose their slots, while g0 keeps its agent.
  Update(true, {{"g0", 1}});
  EXPECT_EQ(Status().peers, 1);
  Update(false, {{"g0", 0}}, 2);  // a mode change starts over
  EXPECT_EQ(Status().mode, HNET_HOST_ICE_GUEST);
  // Eight from the full table and one for g0 after the mode change. The shorter seat list in
  // between built nothing.
  EXPECT_EQ(g_made.size(), 9u);
  // As a guest the hub numbers its own attempts from 1 and gathers at once, where a host waits for
  // the guest's description.
  EXPECT_EQ(Slot("g0")->generation, 1);
  EXPECT_EQ(AgentOf("g0")->gather_now, 1);
  // A null update switches the hub off and drops its peers.
  hnet_host_ice_update(hub_, nullptr);
  EXPECT_EQ(Status().mode, HNET_HOST_ICE_OFF);
  EXPECT_EQ(Status().peers, 0);
}

TEST_F(HostIce, GuestReportsFailThenRetriesWithNewGenerations) {
  Update(false, {{"host", 0}}, 1);
  ASSERT_EQ(g_made.size(), 1u);
  // The limit is 25,000 ms from the build: one millisecond short reports nothing.
  advance(24999);
  Update(false, {{"host", 0}}, 1);
  EXPECT_TRUE(texts_.empty());
  advance(1);
  Update(false, {{"host", 0}}, 1);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
  EXPECT_STREQ(Status().last_path, "fail");
  // The retry comes 20,000 ms after the failure: 25,000 + 19,999 is still too early, and one more
  // makes 45,000.
  advance(19999);
  Update(false, {{"host", 0}}, 1);
  EXPECT_EQ(g_made.size(), 1u);
  advance(1);
  Update(false, {{"host", 0}}, 1);  // 45 s after the first build
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_EQ(Slot("host")->generation, 2);
  EXPECT_EQ(Status().reports, 1);

  // A failed agent counts at once; after 255 comes 1.
  Slot("host")->generation = 255;
  fake_ice_set_state(AgentOf("host"), HNET_ICE_FAILED);
  Update(false, {{"host", 0}}, 1);
  EXPECT_EQ(texts_.size(), 2u);
  advance(20000);
  Update(false, {{"host", 0}}, 1);
  EXPECT_EQ(Slot("host")->generation, 1);
}

TEST_F(HostIce, GuestPathReportRepeatsEvery45Seconds) {
  Update(false, {{"host", 0}}, 1);
  Complete("host");
  // A refused text must not start the 45-second wait: the next update tries again with the clock
  // unmoved, and only the accepted one counts in reports.
  text_result_ = -1;  // not queued: tried again next time
  Update(false, {{"host", 0}}, 1);
  EXPECT_EQ(texts_.size(), 1u);
  EXPECT_EQ(Status().reports, 0);
  text_result_ = 0;
  Update(false, {{"host", 0}}, 1);
  ASSERT_EQ(texts_.size(), 2u);
  EXPECT_EQ(texts_[1], "{\"op\":\"path_report\",\"path\":\"direct\",\"ice\":\"host\"}");
  EXPECT_EQ(Status().reports, 1);
  // The agent is frozen once its path is complete.
  EXPECT_TRUE(AgentOf("host")->frozen);
  advance(44999);
  Update(false, {{"host", 0}}, 1);
  EXPECT_EQ(texts_.size(), 2u);
  advance(1);
  Update(false, {{"host", 0}}, 1);
  EXPECT_EQ(texts_.size(), 3u);
  HNetHostIceStatus st = Status();
  EXPECT_EQ(st.completed, 1);
  // The peer's path holds the kind of ICE candidate, while last_path holds the word sent in the
  // report.
  EXPECT_STREQ(st.peer[0].path, "host");
  EXPECT_STREQ(st.last_path, "direct");
}

TEST_F(HostIce, PingRepliesSmoothTheRoundTrip) {
  Update(true, {{"g1", 1}});
  FakeIceAgent* tap = Complete("g1");
  FakeIceAgent* mine = AgentOf("g1");
  // Drains everything queued at the tap, so the next call sees only newer packets. The result is
  // that of the last packet read, and an empty queue gives false.
  auto read_ping = [&](uint64_t* t) {
    uint8_t buf[64];
    uint64_t len = 0;
    char letter = 0;
    uint32_t n = 0;
    bool got = false;
    while (hnet_ice_agent_recv(&tap->base, buf, sizeof buf, &len) == 0)
      got = hnet_ice_ping_parse("HNETHP1", buf, (size_t)len, &letter, t, &n) == 0 && letter == 'P';
    return got;
  };
  // Plays the peer's answer: it returns the ping's own time with how long the peer held it.
  auto reply = [&](uint64_t t, uint32_t hold) {
    char q[64];
    int n = hnet_ice_ping_format(q, sizeof q, "HNETHP1", 'Q', t, hold);
    fake_ice_inject(mine, q, (size_t)n);
  };
  // -1 stands for no sample yet.
  EXPECT_EQ(hnet_host_ice_peer_rtt_ms(hub_, 1), -1);
  const int samples[] = {80, 40, 40};
  // The first sample is taken whole; later ones weigh a quarter, rounded: (3 * 80 + 40 + 2) / 4 =
  // 70, then (3 * 70 + 40 + 2) / 4 = 63.
  const int expect[] = {80, 70, 63};
  for (int i = 0; i < 3; i++) {
    Update(true, {{"g1", 1}});
    uint64_t t = 0;
    ASSERT_TRUE(read_ping(&t)) << i;
    advance((uint64_t)samples[i]);
    reply(t, 0);
    Update(true, {{"g1", 1}});
    EXPECT_EQ(hnet_host_ice_peer_rtt_ms(hub_, 1), expect[i]);
    // Fills each round up to 1,000 ms, so that the next ping is due when the loop comes back.
    advance(1000 - (uint64_t)samples[i]);
  }
  // Echoed times in the future, or 60,000 ms back, change nothing.
  reply(now() + 5, 0);
  Update(true, {{"g1", 1}});
  reply(now() - 60000, 0);
  Update(true, {{"g1", 1}});
  EXPECT_EQ(hnet_host_ice_peer_rtt_ms(hub_, 1), 63);
  // The peer's hold time comes off the sample.
  advance(1000);
  Update(true, {{"g1", 1}});
  uint64_t t = 0;
  ASSERT_TRUE(read_ping(&t));
  advance(100);
  reply(t, 37);
  Update(true, {{"g1", 1}});
  // The sample is 100 - 37 = 63, which leaves the average at 63. Had the hold time been left in,
  // it would be (189 + 100 + 2) / 4 = 72.
  EXPECT_EQ(hnet_host_ice_peer_rtt_ms(hub_, 1), (3 * 63 + 63 + 2) / 4);
  // A ping is answered with its time and the hold time.
  const char ping[] = "HNETHP1P123 0";
  // The size less one keeps the string's terminator out of the packet.
  fake_ice_inject(mine, ping, sizeof ping - 1);
  Update(true, {{"g1", 1}});
  uint8_t buf[64];
  uint64_t len = 0;
  bool answered = false;
  // The hub's own pings may sit in the same queue, so every packet is read and one match is
  // enough. The hold time is 0 because the clock did not move between the ping and its answer.
  while (hnet_ice_agent_recv(&tap->base, buf, sizeof buf, &len) == 0)
    answered = answered || std::string((char*)buf, len) == "HNETHP1Q123 0";
  EXPECT_TRUE(answered);
}

TEST_F(HostIce, TakeCompletedHandsTheAgentOver) {
  Update(true, {{"g1", 1}});
  hnet_host_ice_push_signal(hub_, "g1", 1, 131, 1, "v=0");
  FakeIceAgent* a = AgentOf("g1");
  fake_ice_set_state(a, HNET_ICE_CONNECTED);
  // Connected is not enough: the agent is handed over only once it is completed.
  EXPECT_EQ(hnet_host_ice_take_completed(hub_, "g1"), nullptr);
  EXPECT_EQ(hnet_host_ice_peer_completed(hub_, "g1"), 0);
  fake_ice_set_state(a, HNET_ICE_COMPLETED);
  EXPECT_EQ(hnet_host_ice_peer_completed(hub_, "g1"), 1);
  hnet_ice_agent* taken = hnet_host_ice_take_completed(hub_, "g1");
  ASSERT_EQ(taken, &a->base);
  EXPECT_TRUE(a->frozen);
  // The signal callback is cut, so the agent no longer calls into the hub that gave it up.
  EXPECT_EQ(a->emit, nullptr);
  EXPECT_EQ(Slot("g1"), nullptr);
  Update(true, {{"g1", 1}});  // still seated: a fresh slot
  // The taken agent is still alive here, so the new one cannot have its address.
  EXPECT_NE(AgentOf("g1"), a);
  // Ownership passed to the caller with the take; destroying the hub would not free this agent.
  hnet_host_ice_destroy_agent(taken);
}

TEST_F(HostIce, StunSettingsOfPeerAgents) {
  Update(true, {{"g1", 1}});
  EXPECT_STREQ(AgentOf("g1")->stun_host, hnet_stun_default_host());
  // With no host given, the default host comes with its own port. A host given with port 0 gets
  // 3478 instead, as checked next.
  EXPECT_EQ(AgentOf("g1")->stun_port, 19302);
  // Switching between host and guest rebuilds the peers, so the new agent is made with the new
  // settings.
  Update(false, {{"h", 0}}, 1, "127.0.0.1", 0);
  EXPECT_STREQ(AgentOf("h")->stun_host, "127.0.0.1");
  EXPECT_EQ(AgentOf("h")->stun_port, 3478);
  Update(true, {{"g2", 1}}, 0, "", 0);
  EXPECT_STREQ(AgentOf("g2")->stun_host, "");
}

// Run as their own processes with the variables set (tests/CMakeLists.txt).
TEST_F(HostIce, EnvironmentBindAndNoStun) {
  const char* bind = getenv("HNET_HOST_ICE_BIND");
  const char* no_stun = getenv("HNET_HOST_ICE_NO_STUN");
  if (!bind && !no_stun) GTEST_SKIP() << "needs HNET_HOST_ICE_BIND or HNET_HOST_ICE_NO_STUN";
  Update(true, {{"g1", 1}});
  if (bind) {
    EXPECT_STREQ(AgentOf("g1")->bind_address, bind);
  }
  // Only a value beginning with 1 turns STUN off; the variable merely being set is not enough.
  bool off = no_stun && no_stun[0] == '1';
  if (off) {
    EXPECT_STREQ(AgentOf("g1")->stun_host, "");
  }
  // A new player means a new agent, this time with a STUN host named by the caller, to show that
  // the switch outranks it.
  Update(true, {{"g2", 1}}, 0, "127.0.0.1", 5000);
  if (off) {
    EXPECT_STREQ(AgentOf("g2")->stun_host, "");
  }
}

}  // namespace
