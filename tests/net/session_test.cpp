// Session set-up, handshake and liveness: create refusals, the HELLO/READY/
// START/BYE handshake over the ICE fake and loopback, the 100 ms repeats,
// the late-READY START, the delay adoption of the host's HELLO, the
// wire-version line, the receive budget, the link binding of two-seat
// sessions, ICE agents and hubs, the relay fallback, and the liveness ages.
#include "net/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/net/session_harness.h"

namespace session_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

int count_lines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST(SessionCreate, RefusesBadArguments) {
  Peer p;
  hnet_session_observer o = {peer_sample, peer_publish, nullptr, nullptr, &p};
  struct Case {
    int seats, local, relay;
    bool ok;
  } cases[] = {
      {2, 0, 0, true},  {8, 7, 0, true},  {1, 0, 0, false}, {9, 0, 0, false}, {2, 3, 0, false},
      {3, 3, 0, true},  {3, 3, 3, true},  {3, 3, 1, false}, {3, 3, 2, false}, {2, 2, 9, true},
  };
  for (const Case& c : cases) {
    hnet_session_config cfg = config(c.seats, c.local);
    cfg.relay_seat = (uint8_t)c.relay;
    hnet_session* s = hnet_session_create(&cfg, &o);
    EXPECT_EQ(s != nullptr, c.ok) << c.seats << "/" << c.local << "/" << c.relay;
    if (s) {
      EXPECT_EQ(s->state, HNET_SESSION_CONNECTING);
      EXPECT_EQ(s->wire_slot, c.relay ? c.relay : c.local);
      EXPECT_EQ(hnet_session_is_observer(s), c.local == c.seats);
    }
    hnet_session_destroy(s);
  }
  hnet_session_config cfg = config(2, 0);
  EXPECT_EQ(hnet_session_create(nullptr, &o), nullptr);
  EXPECT_EQ(hnet_session_create(&cfg, nullptr), nullptr);
  hnet_session_observer missing = o;
  missing.publish = nullptr;
  EXPECT_EQ(hnet_session_create(&cfg, &missing), nullptr);
  missing = o;
  missing.sample_local = nullptr;
  EXPECT_EQ(hnet_session_create(&cfg, &missing), nullptr);
  EXPECT_EQ(hnet_session_local_slot(nullptr), -1);
  hnet_session_destroy(nullptr);
}

class Handshake : public SessionTest {};

TEST_F(Handshake, TwoSeatLanRunsAtTickZeroWithNeutralDelayTicks) {
  make_lan_match(2, 3);
  ASSERT_TRUE(run_until_running());
  for (int i = 0; i < 2; i++) {
    hnet_session* s = peer(i).s;
    EXPECT_EQ(hnet_session_sim_tick(s), 0u);
    for (uint32_t t = 0; t < 3; t++) {
      hnet_ring_entry e;
      ASSERT_EQ(hnet_session_peek_input(s, i, t, &e), 1) << t;
      EXPECT_EQ(e.length, 0);
      EXPECT_EQ(e.valid, 1);
    }
    EXPECT_EQ(hnet_session_peek_input(s, i, 3, nullptr), 0);
    EXPECT_EQ(s->transport.link_seat, 1 - i);  // bound to the one peer
  }
  EXPECT_TRUE(peer(0).s->start_sent);
  EXPECT_FALSE(peer(1).s->start_sent);
}

TEST_F(Handshake, HelloAndReadyRepeatEvery100msUntilRunning) {
  hnet_session* s = make_solo(2, 1);
  ASSERT_EQ(s->state, HNET_SESSION_TRANSPORT_UP);
  auto first = sent(s);
  EXPECT_EQ(count_type(first, HNET_MSG_HELLO), 1);
  EXPECT_EQ(count_type(first, HNET_MSG_READY), 1);
  EXPECT_EQ(first[0].wire_version, HNET_PROTO_VERSION);
  EXPECT_EQ(first[0].delay, 2);
  advance_ms(99);
  hnet_session_pump(s);
  EXPECT_TRUE(sent(s).empty());
  advance_ms(1);
  hnet_session_pump(s);
  auto again = sent(s);
  EXPECT_EQ(count_type(again, HNET_MSG_HELLO), 1);
  EXPECT_EQ(count_type(again, HNET_MSG_READY), 1);

  // The host's HELLO moves it to state 2: READY only from then on.
  uint8_t b[64];
  inject(s, b, hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 2, 2));
  advance_ms(100);
  hnet_session_pump(s);
  EXPECT_EQ(s->state, HNET_SESSION_PEER_HEARD);
  auto heard = sent(s);
  EXPECT_EQ(count_type(heard, HNET_MSG_HELLO), 0);
  EXPECT_EQ(count_type(heard, HNET_MSG_READY), 1);

  // START: running at once, with a first input bundle.
  inject(s, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  hnet_session_pump(s);
  EXPECT_TRUE(hnet_session_is_running(s));
  auto running = sent(s);
  EXPECT_EQ(count_type(running, HNET_MSG_INPUT), 1);
  EXPECT_EQ(count_type(running, HNET_MSG_START), 0);
  advance_ms(300);
  hnet_session_pump(s);
  auto later = sent(s);
  EXPECT_EQ(count_type(later, HNET_MSG_HELLO) + count_type(later, HNET_MSG_READY), 0);
}

TEST_F(Handshake, HostSendsStartOnEveryLateReady) {
  hnet_session* s = make_solo(2, 0);
  sent(s);
  EXPECT_FALSE(hnet_session_is_running(s));
  uint8_t b[64];
  inject(s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 1));
  hnet_session_pump(s);
  ASSERT_TRUE(hnet_session_is_running(s));
  EXPECT_EQ(count_type(sent(s), HNET_MSG_START), 1);
  // The guest missed it and is still sending READY.
  inject(s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 1));
  inject(s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 1));
  hnet_session_pump(s);
  EXPECT_EQ(count_type(sent(s), HNET_MSG_START), 2);
}

TEST_F(Handshake, HostOnlyMessagesCountOnlyOnALinkToTheHost) {
  hnet_session* host = make_solo(2, 0);
  uint8_t b[64];
  inject(host, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  inject(host, b, hnet_proto_encode_delay_sync(b, sizeof b, HNET_PROTO_MAGIC, SID, 9, 0));
  hnet_session_pump(host);
  EXPECT_FALSE(hnet_session_is_running(host));
  EXPECT_EQ(host->forged_rx, 2u);
  EXPECT_EQ(host->last_rx_ms, 0u);  // nor taken as a sign of life
  EXPECT_EQ(host->committed_delay, 2);

  hnet_session* guest = make_solo(3, 1);
  inject(guest, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  hnet_session_pump(guest);
  EXPECT_TRUE(hnet_session_is_running(guest));
  EXPECT_EQ(guest->forged_rx, 0u);
}

// A guest of a star forges the host's START (tick 500) before the match
// and a DELAY_SYNC (17) during it: the hub drops both, and the match runs
// on with the same rows everywhere.
class StarForgery : public SessionTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(StarForgery, AGuestsStartAndDelaySyncReachNobody) {
  const auto [lan, seats] = GetParam();
  if (lan)
    make_lan_match(seats);
  else
    make_ice_match(seats);
  hnet_transport& hub = peer(0).s->transport;
  hnet_transport& forger = peer(2).s->transport;
  pump_all();  // the guests' HELLO and READY are on their way
  uint8_t b[64];
  int n = hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 500);
  ASSERT_EQ(hnet_transport_send(&forger, b, n), n);
  ASSERT_TRUE(run_until_running());
  EXPECT_EQ(hub.refused, 1u);
  for (int i = 1; i < seats; i++) EXPECT_EQ(hnet_session_sim_tick(peer(i).s), 0u) << "seat " << i;

  ASSERT_TRUE(run_ticks(40, 20000));
  n = hnet_proto_encode_delay_sync(b, sizeof b, HNET_PROTO_MAGIC, SID, 17, 60);
  ASSERT_EQ(hnet_transport_send(&forger, b, n), n);
  ASSERT_TRUE(run_ticks(120, 20000));
  EXPECT_EQ(hub.refused, 2u);
  for (int i = 0; i < seats; i++) {
    EXPECT_EQ(peer(i).s->committed_delay, 2) << "seat " << i;
    EXPECT_EQ(peer(i).s->delay_pending, 0) << "seat " << i;
  }
  expect_identical_rows(120);
}

INSTANTIATE_TEST_SUITE_P(LanAndIceHubs, StarForgery,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(3, 4)));

TEST_F(Handshake, ObserverNeverReadiesNorStarts) {
  // A three-seat star: host, one guest, and an observer on its own link.
  hnet_session* host = make_solo(3, 0);
  hnet_session* obs = make_solo(3, 3);
  ASSERT_TRUE(host && obs);
  for (int i = 0; i < 5; i++) {
    advance_ms(100);
    hnet_session_pump(obs);
  }
  auto from_obs = sent(obs);
  EXPECT_GT(count_type(from_obs, HNET_MSG_READY), 0);
  EXPECT_EQ(count_type(from_obs, HNET_MSG_START) + count_type(from_obs, HNET_MSG_INPUT), 0);
  for (const hnet_msg& m : from_obs) EXPECT_EQ(m.sender, 3);
  EXPECT_FALSE(obs->ready[3]);

  uint8_t b[64];
  inject(host, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 3));  // the observer's: no seat
  hnet_session_pump(host);
  EXPECT_FALSE(hnet_session_is_running(host));
  inject(host, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 1));
  hnet_session_pump(host);
  EXPECT_FALSE(hnet_session_is_running(host));  // seat 2 still missing
  inject(host, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 2));
  hnet_session_pump(host);
  EXPECT_TRUE(hnet_session_is_running(host));

  // Seats outside the seat mask count as ready.
  hnet_session_config c = config(3, 0);
  c.seat_mask = 0b011;
  Peer& p = peer(n_);
  ASSERT_NE(make_session(&p, c), nullptr);
  hnet_ice_agent *mine, *tap;
  fake_pair(&mine, &tap);
  taps_.push_back(tap);
  ASSERT_EQ(hnet_session_adopt_ice_agent(p.s, mine), 0);
  hnet_session_pump(p.s);
  inject(p.s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 1));
  hnet_session_pump(p.s);
  EXPECT_TRUE(hnet_session_is_running(p.s));
}

TEST_F(Handshake, OtherWireVersionIsReportedOnceAndNotLinked) {
  struct Case {
    uint8_t version;
    int reported;
  } cases[] = {{1, 1}, {0, -1}, {3, 3}};
  for (const Case& c : cases) {
    hnet_session* s = make_solo(2, 1);
    uint8_t b[64];
    int n = hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 2, 2);
    b[13] = c.version;
    reseal(b, n);
    CaptureStderr();
    inject(s, b, n);
    inject(s, b, n);
    hnet_session_pump(s);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "halcyn-net: peer slot 0 speaks wire version " + std::to_string(c.version) +
                                   ", this build 2 — not linking (update both to the same build)\n"),
              1);
    EXPECT_EQ(hnet_session_peer_wire_version_mismatch(s), c.reported);
    EXPECT_EQ(s->state, HNET_SESSION_TRANSPORT_UP);
  }
  hnet_session* ok = make_solo(2, 1);
  EXPECT_EQ(hnet_session_peer_wire_version_mismatch(ok), 0);
  uint8_t b[64];
  inject(ok, b, hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 3, 2));  // other seat count
  hnet_session_pump(ok);
  EXPECT_EQ(ok->state, HNET_SESSION_TRANSPORT_UP);
}

TEST_F(Handshake, GuestAdoptsTheHostsHelloDelayBeforeRunningAndAtTickZero) {
  hnet_session* s = make_solo(2, 1, 3);
  uint8_t b[64];
  for (uint8_t bad : {1, 21, 3}) {  // out of range, or already committed
    inject(s, b, hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 2, bad));
    hnet_session_pump(s);
    EXPECT_EQ(hnet_session_committed_delay(s), 3);
  }
  inject(s, b, hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 2, 5));
  hnet_session_pump(s);
  EXPECT_EQ(hnet_session_committed_delay(s), 5);
  EXPECT_EQ(s->cfg.input_delay, 5);
  hnet_ring_entry e;
  for (uint32_t t = 0; t < 5; t++) EXPECT_EQ(hnet_session_peek_input(s, 1, t, &e), 1) << t;

  // Running at tick 0: adopted without filling.
  hnet_session* g = running_guest();
  ASSERT_TRUE(hnet_session_is_running(g));
  inject(g, b, hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 2, 6));
  hnet_session_pump(g);
  EXPECT_EQ(hnet_session_committed_delay(g), 6);
  EXPECT_EQ(hnet_session_peek_input(g, 1, 1, &e), 1);
  EXPECT_EQ(hnet_session_peek_input(g, 1, 2, &e), 0);
}

// The mismatch line is once per process: exactly once when this test runs
// as its own process (SORVEX_FRESH_PROCESS), at most once otherwise.
TEST_F(Handshake, HelloDelayAfterRunningIsOnlyLogged) {
  hnet_session* s = running_guest(2, 3);
  uint8_t b[64];
  hnet_session_set_sim_tick(s, 100);
  CaptureStderr();
  for (int i = 0; i < 2; i++) {
    inject(s, b, hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 2, 5));
    hnet_session_pump(s);
  }
  std::string err = GetCapturedStderr();
  int lines = count_lines(err, "halcyn-net: HELLO delay mismatch local=3 peer=5 after RUNNING — not adopting\n");
  if (getenv("SORVEX_FRESH_PROCESS"))
    EXPECT_EQ(lines, 1);
  else
    EXPECT_LE(lines, 1);
  EXPECT_EQ(hnet_session_committed_delay(s), 3);
}

TEST_F(Handshake, ByeGoesOutThreeTimesAndMarksTheSenderGone) {
  hnet_session* s = make_solo(2, 0);
  sent(s);
  ASSERT_EQ(hnet_session_send_bye(s), 0);
  auto out = sent(s);
  EXPECT_EQ(count_type(out, HNET_MSG_BYE), 3);
  uint8_t b[64];
  // Its own wire slot: nothing (the transport passes it only unbound).
  hnet_transport_bind_link_seat(&s->transport, -1);
  inject(s, b, hnet_proto_encode_bye(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  hnet_session_pump(s);
  EXPECT_FALSE(hnet_session_peer_disconnected(s, 1500));
  EXPECT_EQ(hnet_session_peer_gone_mask(s), 0u);
  inject(s, b, hnet_proto_encode_bye(b, sizeof b, HNET_PROTO_MAGIC, SID, 1));
  hnet_session_pump(s);
  EXPECT_TRUE(hnet_session_peer_disconnected(s, 1500));
  EXPECT_TRUE(hnet_session_peer_disconnected(s, 0));
  EXPECT_TRUE(hnet_session_peer_gone(s, 1));
  EXPECT_FALSE(hnet_session_peer_gone(s, 0));
  EXPECT_EQ(hnet_session_peer_gone_mask(s), 2u);
  EXPECT_EQ(hnet_session_disconnected_peers(s, 0), 2u);

  Peer& idle = peer(n_);
  ASSERT_NE(make_session(&idle, config(2, 0)), nullptr);
  EXPECT_EQ(hnet_session_send_bye(idle.s), -1);  // no transport yet
}

// A goodbye says whether its sender leaves its room too; the session keeps
// which seats said which, the hub's relay of another guest's included.
TEST_F(Handshake, AByeSaysWhetherItsSenderLeavesItsRoom) {
  hnet_session* s = make_solo(2, 0);
  sent(s);
  ASSERT_EQ(hnet_session_send_bye_leaving(s), 0);
  int leaving = 0;
  for (const hnet_msg& m : sent(s))
    if (m.type == HNET_MSG_BYE) leaving += m.leaving;
  EXPECT_EQ(leaving, 3) << "every copy says it";

  hnet_session* guest = make_solo(3, 1);
  uint8_t b[64];
  inject(guest, b, hnet_proto_encode_bye(b, sizeof b, HNET_PROTO_MAGIC, SID, 2));
  inject(guest, b, hnet_proto_encode_bye_leaving(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  hnet_session_pump(guest);
  EXPECT_EQ(hnet_session_peer_gone_mask(guest), 5u);
  EXPECT_EQ(hnet_session_peer_leaving_mask(guest), 1u);
}

TEST_F(Handshake, TwoSeatLinkDropsOtherSendersButAStarGuestTakesRelayedSeats) {
  hnet_session* s = make_solo(2, 0);
  EXPECT_EQ(s->transport.link_seat, 1);
  uint8_t b[64];
  inject(s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 3));
  inject(s, b, hnet_proto_encode_bye(b, sizeof b, HNET_PROTO_MAGIC, SID, 4));
  hnet_session_pump(s);
  EXPECT_EQ(s->transport.refused, 2u);
  EXPECT_EQ(s->rx_count, 0u);
  EXPECT_EQ(s->bye_seen, 0);

  hnet_session* guest = make_solo(3, 1);
  EXPECT_EQ(guest->transport.link_seat, -1);
  uint8_t rows[HNET_MAX_DATAGRAM];
  inject(guest, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  inject(guest, rows, encode_rows(rows, 2, 0, 0, 0, 3, 2));  // seat 2 relayed by the hub
  hnet_session_pump(guest);
  EXPECT_EQ(hnet_session_peek_remote_input(guest, 2, 2, nullptr), 0);
  hnet_ring_entry e;
  EXPECT_EQ(hnet_session_peek_remote_input(guest, 2, 2, &e), 1);
}

TEST_F(Handshake, OnePumpTakesAtMost64DatagramsOr512DuringATransfer) {
  hnet_session* s = make_solo(2, 0);
  uint8_t b[64];
  int n = hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, 2, 2);
  for (int i = 0; i < 100; i++) inject(s, b, n);
  uint64_t before = s->rx_count;
  hnet_session_pump(s);
  EXPECT_EQ(s->rx_count - before, 64u);
  EXPECT_EQ(fake_ice_of(s->agent)->ring_count, 36);
  for (int i = 0; i < 200; i++) inject(s, b, n);
  s->xfer_active = 1;
  before = s->rx_count;
  hnet_session_pump(s);
  EXPECT_EQ(s->rx_count - before, 236u);  // everything queued, past 64
  s->xfer_active = 0;
}

TEST_F(Handshake, DatagramsOfAnotherSessionOrMagicAreDropped) {
  hnet_session* s = make_solo(2, 1);
  uint8_t b[64];
  inject(s, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID + 1, 0));
  inject(s, b, hnet_proto_encode_start(b, sizeof b, 0x12345678u, SID, 0));
  int n = hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0);
  b[n - 1] ^= 1;
  inject(s, b, n);
  hnet_session_pump(s);
  EXPECT_FALSE(hnet_session_is_running(s));
  EXPECT_EQ(s->last_rx_ms, 0u);
}

// ---- ICE agents --------------------------------------------------------

// Counts the signals a session hands on and keeps the last peer index.
void log_signal(const HNetIceSignal* sig, void* user) {
  Peer* p = (Peer*)user;
  p->published++;
  p->pad = sig->peer_index;
}

class Ice : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    hnet_ice_set_agent_factory(fake_ice_agent_create);
  }
  void TearDown() override {
    hnet_ice_set_agent_factory(nullptr);
    SessionTest::TearDown();
  }
  // Starts ICE with a TURN server known, so the relay fallback applies.
  static FakeIceAgent* start_with_turn(hnet_session* s) {
    HNetIceConfig cfg = {};
    cfg.turn_host = "127.0.0.1";
    cfg.turn_user = "u";
    cfg.turn_password = "p";
    return hnet_session_start_ice(s, &cfg) == 0 ? fake_ice_of(s->agent) : nullptr;
  }
  hnet_session* make_with_signals(int seats, int seat) {
    Peer& p = peer(n_);
    hnet_session_observer o = {peer_sample, peer_publish, nullptr, log_signal, &p};
    hnet_session_config c = config(seats, seat);
    p.seat = seat;
    p.s = hnet_session_create(&c, &o);
    return p.s;
  }
};

TEST_F(Ice, AdoptAndHubAdoptRequireCompletedAgentsOnDistinctGuestSeats) {
  hnet_session* s = make_with_signals(4, 0);
  hnet_ice_agent *a, *b, *c, *d;
  fake_pair(&a, &b);
  fake_pair(&c, &d);
  taps_.insert(taps_.end(), {b, d});
  fake_ice_set_state(fake_ice_of(a), HNET_ICE_CONNECTED);
  EXPECT_EQ(hnet_session_adopt_ice_agent(s, a), -1);
  hnet_seat_agent bad[][2] = {
      {{0, c}, {2, a}}, {{1, c}, {1, a}}, {{8, c}, {2, a}}, {{1, c}, {2, nullptr}}, {{1, c}, {2, a}}};
  for (auto& pairs : bad) EXPECT_EQ(hnet_session_start_ice_hub_adopt(s, pairs, 2), -1);  // last: a not completed
  EXPECT_EQ(hnet_session_start_ice_hub_adopt(s, bad[0], 0), -1);
  EXPECT_EQ(s->transport.mode, HNET_TRANSPORT_NONE);

  fake_ice_set_state(fake_ice_of(a), HNET_ICE_COMPLETED);
  hnet_seat_agent good[] = {{1, c}, {3, a}};
  ASSERT_EQ(hnet_session_start_ice_hub_adopt(s, good, 2), 0);
  EXPECT_EQ(s->hub_mask, 0b1010u);
  EXPECT_TRUE(fake_ice_of(a)->frozen && fake_ice_of(c)->frozen);
  EXPECT_EQ(s->state, HNET_SESSION_CONNECTING);
  EXPECT_EQ(hnet_session_ice_state(s), HNET_ICE_COMPLETED);
  hnet_session_pump(s);
  EXPECT_EQ(s->state, HNET_SESSION_TRANSPORT_UP);

  // The hub's signals carry the seat of their agent.
  fake_ice_of(a)->gathering_started = 1;
  hnet_session_pump(s);
  EXPECT_EQ(peer(0).published, 1u);
  EXPECT_EQ(peer(0).pad, 3);

  fake_ice_set_state(fake_ice_of(c), HNET_ICE_CONNECTING);
  EXPECT_EQ(hnet_session_ice_state(s), HNET_ICE_CONNECTING);
  fake_ice_set_state(fake_ice_of(a), HNET_ICE_FAILED);
  EXPECT_EQ(hnet_session_ice_state(s), HNET_ICE_FAILED);
  EXPECT_EQ(hnet_session_push_signal_from(s, 2, &fake_ice_of(a)->last_pushed), -1);
  EXPECT_EQ(hnet_session_push_signal_from(s, 3, &fake_ice_of(a)->last_pushed), 0);
  EXPECT_EQ(fake_ice_of(a)->signals_pushed, 1);
}

TEST_F(Ice, StartIceGathersAndComesUpWhenTheAgentCompletes) {
  hnet_session* s = make_with_signals(2, 1);
  HNetIceConfig cfg = {};
  ASSERT_EQ(hnet_session_start_ice(s, nullptr), -1);
  ASSERT_EQ(hnet_session_start_ice(s, &cfg), 0);
  FakeIceAgent* f = fake_ice_of(s->agent);
  EXPECT_EQ(hnet_session_ice_state(s), HNET_ICE_GATHERING);
  EXPECT_EQ(s->transport.mode, HNET_TRANSPORT_ICE);
  EXPECT_EQ(s->transport.link_seat, 0);
  hnet_session_pump(s);  // gathering done goes to on_signal unchanged
  EXPECT_EQ(peer(0).published, 1u);
  EXPECT_EQ(peer(0).pad, 255);
  EXPECT_EQ(s->state, HNET_SESSION_CONNECTING);
  HNetIceSignal sig = {};
  sig.type = HNET_ICE_SIGNAL_REMOTE_CANDIDATE;
  hnet_session_push_signal(s, &sig);
  EXPECT_EQ(f->signals_pushed, 1);
  fake_ice_set_state(f, HNET_ICE_COMPLETED);
  hnet_session_pump(s);
  EXPECT_EQ(s->state, HNET_SESSION_TRANSPORT_UP);
  EXPECT_NE(s->up_ms, 0u);
  EXPECT_TRUE(f->frozen);  // no TURN: nothing to fall back to

  // A second start whose agent cannot be made leaves no transport behind.
  hnet_ice_set_agent_factory(nullptr);
  EXPECT_EQ(hnet_session_start_ice(s, &cfg), -1);
  EXPECT_EQ(s->agent, nullptr);
  EXPECT_EQ(s->transport.mode, HNET_TRANSPORT_NONE);
  hnet_session_pump(s);
  hnet_ice_set_agent_factory(fake_ice_agent_create);

  hnet_session* hub = make_with_signals(3, 0);
  EXPECT_EQ(hnet_session_start_ice_hub(hub, &cfg, 0b0001), -1);
  EXPECT_EQ(hnet_session_start_ice_hub(hub, &cfg, 0), -1);
  ASSERT_EQ(hnet_session_start_ice_hub(hub, &cfg, 0b0110), 0);
  EXPECT_TRUE(hub->hub_agents[1] && hub->hub_agents[2] && !hub->hub_agents[3]);
  EXPECT_EQ(hnet_session_ice_state(hub), HNET_ICE_GATHERING);
}

TEST_F(Ice, RelayFallbackAfterTheStallAndOnlyOnce) {
  struct Case {
    const char* fallback_env;
    const char* off_env;
    int agent_state;
    int only_private;
    uint64_t wait_ms;  // when the restart is due (0: never within 70 s)
    const char* line;
  } cases[] = {
      {"1000", nullptr, HNET_ICE_GATHERING, 0, 5000, "after host/STUN stall (5000ms)"},
      {"2000", nullptr, HNET_ICE_CONNECTING, 0, 2000, "after host/STUN stall (2000ms)"},
      {nullptr, nullptr, HNET_ICE_GATHERING, 1, 2500, "with RFC1918-only remotes so far"},
      {nullptr, nullptr, HNET_ICE_FAILED, 0, 1, "after host/STUN stall"},
      {nullptr, "1", HNET_ICE_GATHERING, 0, 0, nullptr},
      {nullptr, "0", HNET_ICE_GATHERING, 0, 5000, "after host/STUN stall"},
  };
  for (const Case& c : cases) {
    EnvGuard fb("HNET_ICE_RELAY_FALLBACK_MS", c.fallback_env);
    EnvGuard off("HNET_ICE_NO_RELAY_FALLBACK", c.off_env);
    hnet_session* s = make_with_signals(2, 1);
    FakeIceAgent* f = start_with_turn(s);
    ASSERT_NE(f, nullptr);
    f->only_private = c.only_private;
    f->state = c.agent_state;
    uint64_t start = now_ms();
    CaptureStderr();
    if (c.wait_ms > 1) {
      advance_ms(c.wait_ms - 1);
      hnet_session_pump(s);
      EXPECT_EQ(f->restarts, 0) << c.wait_ms;
      advance_ms(1);
    }
    if (!c.wait_ms) advance_ms(70000);
    hnet_session_pump(s);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(f->restarts, c.wait_ms ? 1 : 0) << c.wait_ms;
    if (c.line) {
      EXPECT_NE(err.find(std::string("hnet_ice: TURN fallback ") + c.line), std::string::npos) << err;
      EXPECT_EQ(s->state, HNET_SESSION_CONNECTING);
      EXPECT_EQ(s->ice_start_ms, now_ms());
      EXPECT_EQ(s->ice_start_ms - start, c.wait_ms > 1 ? c.wait_ms : 0);
      // Used once: a second stall restarts nothing.
      f->state = HNET_ICE_FAILED;
      advance_ms(70000);
      hnet_session_pump(s);
      EXPECT_EQ(f->restarts, 1);
    }
  }
}

TEST_F(Ice, RelayFallbackWhenConnectedButSilentOffRelay) {
  hnet_session* s = make_with_signals(2, 1);
  FakeIceAgent* f = start_with_turn(s);
  ASSERT_NE(f, nullptr);
  f->state = HNET_ICE_COMPLETED;
  hnet_session_pump(s);
  ASSERT_EQ(s->state, HNET_SESSION_TRANSPORT_UP);
  EXPECT_FALSE(f->frozen);  // TURN known and nothing heard: kept restartable
  CaptureStderr();
  advance_ms(5999);
  hnet_session_pump(s);
  EXPECT_EQ(f->restarts, 0);
  advance_ms(1);
  hnet_session_pump(s);
  GetCapturedStderr();
  EXPECT_EQ(f->restarts, 1);
}

// ---- Liveness ----------------------------------------------------------

class Liveness : public SessionTest {
 protected:
  // A two-seat host over a fake agent whose owner gives the clock (or none).
  hnet_session* host_with_clock(uint64_t (*now_ms)(void*)) {
    Peer& p = peer(n_);
    hnet_session_observer o = {peer_sample, peer_publish, now_ms, nullptr, &p};
    hnet_session_config c = config(2, 0);
    p.s = hnet_session_create(&c, &o);
    if (!p.s) return nullptr;
    hnet_ice_agent *mine, *tap;
    fake_pair(&mine, &tap);
    taps_.push_back(tap);
    return hnet_session_adopt_ice_agent(p.s, mine) == 0 ? p.s : nullptr;
  }
};

TEST_F(Liveness, FirstDatagramBudgetThenTheTimeout) {
  hnet_session* s = make_solo(3, 0);  // state 1, nothing heard
  advance_ms(90000 - 1);              // the solo set-up took no time
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 0);
  advance_ms(1);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 0);  // 90 s: not older yet
  advance_ms(1);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 1);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 0), 0);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 2000), 0);  // 60 x 2000 = 120 s
  EXPECT_EQ(hnet_session_disconnected_peers(s, 1500), 0b110u);
  EXPECT_EQ(hnet_session_peer_slot_disconnected(s, 2, 1500), 1);
  EXPECT_EQ(hnet_session_peer_rx_age_ms(s, 1), -1);

  uint8_t b[64];
  inject(s, b, hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, 3, 2));
  hnet_session_pump(s);
  EXPECT_EQ(s->state, HNET_SESSION_PEER_HEARD);
  advance_ms(1499);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 0);
  EXPECT_EQ(hnet_session_peer_rx_age_ms(s, 1), 1499);
  EXPECT_EQ(hnet_session_peer_slot_disconnected(s, 1, 1500), 0);
  EXPECT_EQ(hnet_session_disconnected_peers(s, 1500), 0u);  // state 2: no first-datagram budget
  advance_ms(1);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 1);
  EXPECT_EQ(hnet_session_peer_slot_disconnected(s, 1, 1500), 1);
  EXPECT_EQ(hnet_session_peer_slot_disconnected(s, 0, 1500), 0);  // the local seat
  EXPECT_EQ(hnet_session_peer_slot_disconnected(s, 5, 1500), 0);  // no such seat

  hnet_session_touch_peer_liveness(s);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 0);
  EXPECT_EQ(hnet_session_peer_rx_age_ms(s, 2), 0);
  EXPECT_EQ(hnet_session_disconnected_peers(s, 1500), 0u);
}

TEST_F(Liveness, NoBudgetWhileConnectingOrHeard) {
  Peer& p = peer(0);
  ASSERT_NE(make_session(&p, config(2, 0)), nullptr);  // state 0
  advance_ms(200000);
  EXPECT_EQ(hnet_session_peer_disconnected(p.s, 1500), 0);
  // Timed from creation on the monotonic clock, not from the start.
  hnet_session* late = make_solo(2, 1);
  EXPECT_EQ(hnet_session_peer_disconnected(late, 1500), 0);
  advance_ms(90001);
  EXPECT_EQ(hnet_session_peer_disconnected(late, 1500), 1);
}

uint64_t frozen_clock(void*) { return 42; }

TEST_F(Liveness, FirstDatagramBudgetUsesTheMonotonicClockEvenWithAnOwnerClock) {
  hnet_session* s = host_with_clock(frozen_clock);
  ASSERT_NE(s, nullptr);
  hnet_session_pump(s);
  ASSERT_EQ(s->state, HNET_SESSION_TRANSPORT_UP);
  EXPECT_EQ(s->last_hello_ms, 42u);  // the owner's clock paces the handshake
  advance_ms(90000);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 0);
  advance_ms(1);
  EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 1);
}

// An owner clock far from the monotonic one, advanced by the test.
uint64_t g_owner_ms;
uint64_t owner_clock(void*) { return g_owner_ms; }

TEST_F(Liveness, ArrivalsAgeOnTheClockThatStampedThem) {
  for (bool owner : {true, false}) {
    SCOPED_TRACE(owner ? "owner clock" : "monotonic clock");
    g_owner_ms = 7;
    hnet_session* s = host_with_clock(owner ? owner_clock : nullptr);
    ASSERT_NE(s, nullptr);
    uint8_t b[64];
    int n = hnet_proto_encode_hello(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, 2, 2);
    auto step = [&](uint64_t ms) {
      advance_ms(ms);
      g_owner_ms += ms;
    };
    for (int i = 0; i < 600; i++) {  // a datagram every 5 ms for 3 s
      inject(s, b, n);
      hnet_session_pump(s);
      ASSERT_EQ(hnet_session_peer_disconnected(s, 1500), 0) << "after " << i * 5 << " ms";
      step(5);
    }
    step(1494);  // silent: 1,499 ms since the last datagram
    EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 0);
    step(1);
    EXPECT_EQ(hnet_session_peer_disconnected(s, 1500), 1);
  }
}

TEST_F(Liveness, WaitRecvPollsTheLanSocket) {
  make_lan_match(2);
  EXPECT_EQ(hnet_session_wait_recv(peer(0).s, -5), 0);
  hnet_session_pump(peer(1).s);  // HELLO and READY to the host
  EXPECT_EQ(hnet_session_wait_recv(peer(0).s, 1000), 1);
}

}  // namespace
}  // namespace session_test
