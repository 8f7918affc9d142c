// Session input exchange and delay-mode admission: long matches with
// identical rows on every peer (ICE fake, loopback LAN, the ICE-hub star,
// loss and jitter through the link simulator), the stall codes, desync,
// delay changes, hard resync, the particulars of bundles, the storage
// window and the confirmation pass, and two sessions across a resync over a
// link the test carries by hand (rows and control of an epoch that reach a
// peer before it switched; primed rows that are lost).
#include <gtest/gtest.h>

#include <algorithm>

#include "net/netsim.h"
#include "tests/net/session_harness.h"

namespace session_test {
namespace {

class Match : public SessionTest {};

TEST_F(Match, ThousandTicksWithIdenticalRowsOverEveryTopology) {
  struct Case {
    const char* name;
    bool lan;
    int seats;
  } cases[] = {{"ice pair", false, 2}, {"lan pair", true, 2}, {"lan hub of 3", true, 3}, {"ice hub of 4", false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < n_; i++) {
      hnet_session_destroy(peers_[i].s);
      peers_[i] = Peer();
    }
    n_ = 0;
    if (c.lan)
      make_lan_match(c.seats);
    else
      make_ice_match(c.seats);
    ASSERT_TRUE(run_until_running());
    ASSERT_TRUE(run_ticks(1000, 20000));
    expect_identical_rows(1000);
    for (int i = 0; i < n_; i++) {
      EXPECT_FALSE(hnet_session_input_desync(peers_[i].s, nullptr, nullptr, nullptr));
      EXPECT_EQ(peers_[i].s->admitted, 1000u);
    }
  }
}

TEST_F(Match, LossAndJitterThroughTheLinkSimulatorStillAgree) {
  make_ice_match(2, 4);
  hnet_netsim_settings sim = {};
  sim.latency_valid = sim.jitter_valid = sim.seed_valid = 1;
  sim.latency = 100;
  sim.jitter = 30;
  for (int i = 0; i < 2; i++) {
    FakeIceAgent* f = fake_ice_of(peer(i).s->agent);
    fake_ice_set_link(f, 20, 0, 0, 0xC0FFEEu + (uint32_t)i);  // 20 % lost on the wire
    sim.seed = 77u + (uint32_t)i;
    ::testing::internal::CaptureStderr();
    peer(i).s->transport.sim = hnet_netsim_create_from(&sim);
    peer(i).s->transport.sim_tried = 1;
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(peer(i).s->transport.sim, nullptr);
  }
  ASSERT_TRUE(run_until_running(4000, 5));
  ASSERT_TRUE(run_ticks(1000, 400000, 4));
  expect_identical_rows(1000);
  for (int i = 0; i < 2; i++) {
    EXPECT_GT(fake_ice_of(peer(i).s->agent)->lost, 100u);
    EXPECT_GT(peer(i).s->stall_episodes, 0u);
  }
  ::testing::internal::CaptureStderr();  // the simulators' release lines
  for (int i = 0; i < n_; i++) {
    hnet_session_destroy(peers_[i].s);
    peers_[i].s = nullptr;
  }
  ::testing::internal::GetCapturedStderr();
}

TEST_F(Match, DelaySyncAppliesAtItsCommitTickOnBothSides) {
  make_ice_match(2, 2);
  ASSERT_TRUE(run_until_running());
  ASSERT_TRUE(run_ticks(30, 2000));
  hnet_session* host = peer(0).s;
  hnet_session* guest = peer(1).s;
  EXPECT_EQ(hnet_session_request_delay_change(host, 2), 0);  // the committed one, nothing pending
  uint32_t t = hnet_session_sim_tick(host);
  ASSERT_EQ(hnet_session_request_delay_change(host, 25), 1);  // clamped to 20
  uint32_t commit = t + 2 * 2 + 8;
  EXPECT_EQ(host->delay_new, 20);
  EXPECT_EQ(host->delay_commit_tick, commit);
  // Each side switches exactly when it reaches the commit tick.
  for (int i = 0; i < 40000; i++) {
    bool done = true;
    for (int k = 0; k < 2; k++) {
      hnet_session* s = peer(k).s;
      hnet_session_pump(s);
      uint32_t tick = hnet_session_sim_tick(s);
      if (tick < 300 && hnet_session_try_admit(s, tick)) {
        hnet_session_advance(s);
        EXPECT_EQ(hnet_session_committed_delay(s), tick + 1 >= commit ? 20 : 2) << "seat " << k << " tick " << tick;
      }
      done = done && hnet_session_sim_tick(s) >= 300;
    }
    if (done) break;
    advance_ms(2);
  }
  ASSERT_EQ(hnet_session_sim_tick(guest), 300u);
  expect_identical_rows(300);
  EXPECT_EQ(guest->cfg.input_delay, 20);
  EXPECT_FALSE(host->delay_pending || guest->delay_pending);
}

// ---- One session against a scripted peer ---------------------------------

class Exchange : public SessionTest {
 protected:
  // Stores local inputs for ticks [from, to] and remote ones for seat 1.
  static void fill(hnet_session* s, uint32_t from, uint32_t to, bool remote) {
    for (uint32_t t = from; t <= to; t++) {
      hnet_ring_entry e = {};
      make_sample(s->cfg.local_seat, t, &e);
      e.tick = t;
      e.valid = 1;
      hnet_ring_store(&s->local_ring, &e);
      if (remote) {
        make_sample(1, t, &e);
        hnet_ring_store(&s->remote[1], &e);
      }
    }
  }
  static std::vector<uint32_t> row_ticks(const std::vector<hnet_msg>& msgs) {
    std::vector<uint32_t> ticks;
    for (const hnet_msg& m : msgs)
      if (m.type == HNET_MSG_INPUT)
        for (int i = 0; i < m.row_count; i++) ticks.push_back(m.rows[i].tick);
    return ticks;
  }
  static uint32_t confirm_checksum_for(hnet_session* s, uint32_t t) {
    hnet_ring_entry rows[8];
    for (int seat = 0; seat < s->cfg.seats; seat++) hnet_session_peek_input(s, seat, t, &rows[seat]);
    return hnet_session_input_set_checksum(t, rows, s->cfg.seats);
  }
  static void inject_confirm(hnet_session* s, uint8_t sender, uint32_t tick, uint32_t sum, uint16_t epoch = 0) {
    uint8_t b[64];
    inject(s, b, hnet_proto_encode_input_confirm(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, epoch, tick, sum));
  }
};

TEST_F(Exchange, EveryStallCodeFromAScriptedCase) {
  struct Case {
    const char* name;
    int delay;
    int expect;
  } cases[] = {{"not running", 2, 1},      {"transfer", 2, 2},       {"other tick", 2, 3},
               {"desync", 2, 4},           {"local missing", 2, 5},  {"remote missing", 2, 6},
               {"delay 0 remote", 0, 6},   {"no confirm", 2, 7},     {"admitted", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hnet_session* s = std::string(c.name) == "not running" ? make_solo(2, 0, c.delay) : running_host(c.delay);
    ASSERT_NE(s, nullptr);
    uint32_t ask = 0;
    switch (c.expect) {
      case 2: s->xfer_active = 1; break;
      case 3: ask = 5; break;
      case 4:
        fill(s, 0, 3, true);
        inject_confirm(s, 1, 0, 0xBAD);
        hnet_session_pump(s);
        break;
      case 5: hnet_session_hard_resync(s); break;
      case 7: fill(s, 0, 3, true); break;
      case 0:
        fill(s, 0, 3, true);
        inject_confirm(s, 1, 0, confirm_checksum_for(s, 0));
        hnet_session_pump(s);
        break;
    }
    EXPECT_EQ(hnet_session_try_admit(s, ask), c.expect == 0 ? 1 : 0);
    EXPECT_EQ((int)s->stall_code, c.expect) << hnet_admit_stall_name((int)s->stall_code);
    s->xfer_active = 0;
  }
  const char* names[] = {"ok", "not_running", "state_xfer", "sim_mismatch", "desync", "wait_local_input",
                         "wait_remote_input", "wait_confirm", "unknown", "unknown"};
  for (int i = 0; i < 10; i++) EXPECT_STREQ(hnet_admit_stall_name(i), names[i]);
  EXPECT_STREQ(hnet_admit_stall_name(-1), "unknown");
  EXPECT_EQ(hnet_session_try_admit(nullptr, 0), 0);
}

TEST_F(Exchange, StallStatisticsCountEpisodesAndTheLongestStall) {
  hnet_session* s = running_host();
  fill(s, 0, 3, true);
  EXPECT_EQ(hnet_session_try_admit(s, 0), 0);
  advance_ms(30);
  EXPECT_EQ(hnet_session_try_admit(s, 0), 0);
  EXPECT_EQ(s->stall_consecutive, 2u);
  EXPECT_EQ(s->stall_episodes, 1u);
  EXPECT_EQ(s->stall_current_ms, 30u);
  inject_confirm(s, 1, 0, confirm_checksum_for(s, 0));
  hnet_session_pump(s);
  advance_ms(10);
  EXPECT_EQ(hnet_session_try_admit(s, 0), 1);
  EXPECT_EQ(s->stall_longest_ms, 40u);
  EXPECT_EQ(s->stall_consecutive, 0u);
  EXPECT_EQ(s->admitted, 1u);
  hnet_session_advance(s);
  EXPECT_EQ(hnet_session_try_admit(s, 1), 0);
  EXPECT_EQ(s->stall_episodes, 2u);
}

TEST_F(Exchange, BadConfirmIsAFinalDesyncUntilAHardResync) {
  make_ice_match(2);
  ASSERT_TRUE(run_until_running());
  ASSERT_TRUE(run_ticks(20, 2000));
  hnet_session* host = peer(0).s;
  uint32_t t = hnet_session_sim_tick(host);
  ASSERT_TRUE(run_ticks(20, 50));  // nobody passes 20: inputs of t..t+2 arrive
  inject_confirm(host, 1, t, 0x12345678u);
  for (int i = 0; i < 200; i++) {
    hnet_session_pump(host);
    EXPECT_EQ(hnet_session_try_admit(host, t), 0);
    EXPECT_EQ((int)host->stall_code, HNET_STALL_DESYNC);
    advance_ms(5);
  }
  uint32_t tick = 0, local = 0, remote = 0;
  ASSERT_EQ(hnet_session_input_desync(host, &tick, &local, &remote), 1);
  EXPECT_EQ(tick, t);
  EXPECT_EQ(remote, 0x12345678u);
  EXPECT_EQ(local, confirm_checksum_for(host, t));
  EXPECT_EQ(hnet_session_input_desync(host, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(hnet_session_input_desync(peer(1).s, nullptr, nullptr, nullptr), 0);
  hnet_session_hard_resync(host);
  EXPECT_EQ(hnet_session_input_desync(host, nullptr, nullptr, nullptr), 0);
}

TEST_F(Exchange, HardResyncDropsOldEpochInputsAndWaitsForPriming) {
  hnet_session* s = running_host(3);
  fill(s, 0, 40, true);
  hnet_session_set_sim_tick(s, 30);
  ASSERT_EQ(hnet_session_request_delay_change(s, 5), 1);
  sent(s);
  hnet_session_hard_resync(s);
  EXPECT_EQ(s->resync_epoch, 1);
  EXPECT_EQ(hnet_session_sim_tick(s), 0u);
  EXPECT_FALSE(s->delay_pending);
  hnet_ring_entry e;
  EXPECT_EQ(hnet_session_peek_input(s, 0, 0, &e), 0);
  for (int i = 0; i < 15; i++) {
    advance_ms(20);
    hnet_session_pump(s);
  }
  auto quiet = sent(s);
  EXPECT_EQ(count_type(quiet, HNET_MSG_INPUT), 0);
  EXPECT_GT(count_type(quiet, HNET_MSG_HELLO), 0);  // keep-alive while suppressed

  uint8_t b[HNET_MAX_DATAGRAM];
  inject(s, b, encode_rows(b, 1, 0, 0, 0, 3, 1));  // the old epoch
  hnet_session_pump(s);
  EXPECT_EQ(hnet_session_peek_remote_input(s, 1, 0, &e), 0);
  inject(s, b, encode_rows(b, 1, 1, 0, 0, 3, 1));
  hnet_session_pump(s);
  EXPECT_EQ(hnet_session_peek_remote_input(s, 1, 0, &e), 1);

  uint8_t pad = 0x42;
  EXPECT_EQ(hnet_session_prime_delay_inputs(s, &pad, 0), -1);
  ASSERT_EQ(hnet_session_prime_delay_inputs(s, &pad, 1), 0);
  auto primed = sent(s);
  ASSERT_EQ(count_type(primed, HNET_MSG_INPUT), 1);
  EXPECT_EQ(primed.back().resync_epoch, 1);
  EXPECT_EQ(row_ticks(primed), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(primed.back().rows[0].data[0], 0x42);
}

TEST_F(Exchange, BundlesRepeatBackToTheLastAckButNoMoreThan64Ticks) {
  hnet_session* s = running_host(2, 3);
  fill(s, 0, 102, false);
  hnet_session_set_sim_tick(s, 100);
  sent(s);
  advance_ms(8);
  hnet_session_pump(s);  // nothing acknowledged: the last 64 ticks, 21 to a datagram
  auto all = sent(s);
  std::vector<uint32_t> ticks = row_ticks(all);
  ASSERT_EQ(ticks.size(), 64u);
  EXPECT_EQ(ticks.front(), 39u);
  EXPECT_EQ(ticks.back(), 102u);
  EXPECT_EQ(count_type(all, HNET_MSG_INPUT), 4);
  for (const hnet_msg& m : all) {
    if (m.type == HNET_MSG_INPUT) {
      EXPECT_LE(m.row_count, 21);
    }
  }

  // Acknowledged through 90: from 91 on.
  uint8_t b[HNET_MAX_DATAGRAM];
  inject(s, b, encode_rows(b, 1, 0, 90, 100, 1, 1));
  advance_ms(8);
  hnet_session_pump(s);
  ticks = row_ticks(sent(s));
  EXPECT_EQ(ticks.front(), 91u);
  // Acknowledged through the newest: the base window newest-2..newest.
  inject(s, b, encode_rows(b, 1, 0, 102, 101, 1, 1));
  advance_ms(8);
  hnet_session_pump(s);
  EXPECT_EQ(row_ticks(sent(s)), (std::vector<uint32_t>{100, 101, 102}));

  // Throttle: the same newest tick goes out again only after more than 7 ms.
  expect_repeat_after(s, 8, HNET_MSG_INPUT);
}

TEST_F(Exchange, StarBundlesCarryTheAckBlockAndRepeatForTheSlowestSeat) {
  hnet_session* s = make_solo(3, 0);
  uint8_t b[HNET_MAX_DATAGRAM];
  inject(s, b, hnet_proto_encode_ready(b, 64, HNET_PROTO_MAGIC, SID, 1));
  inject(s, b, hnet_proto_encode_ready(b, 64, HNET_PROTO_MAGIC, SID, 2));
  hnet_session_pump(s);
  ASSERT_TRUE(hnet_session_is_running(s));
  fill(s, 0, 52, false);
  hnet_session_set_sim_tick(s, 50);
  // Seat 1 holds through 40; seat 2 has sent no acknowledgement yet.
  hnet_msg_input_row row = {0, 1, {7}};
  uint32_t acks[3] = {40, HNET_TICK_NONE, HNET_TICK_NONE};
  int n = hnet_proto_encode_input_acks(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, 0, 0, &row, 1, acks, 3);
  inject(s, b, n);
  hnet_session_pump(s);
  sent(s);
  advance_ms(8);
  hnet_session_pump(s);
  auto out = sent(s);
  std::vector<uint32_t> ticks = row_ticks(out);
  EXPECT_EQ(ticks.front(), 0u);  // seat 2 holds nothing yet
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().ack_count, 3);
  EXPECT_EQ(out.back().ack_ticks[0], HNET_TICK_NONE);  // own entry
  EXPECT_EQ(out.back().ack_ticks[1], 0u);              // seat 1's tick 0 arrived
  EXPECT_EQ(out.back().ack_ticks[2], HNET_TICK_NONE);
  acks[0] = 45;
  n = hnet_proto_encode_input_acks(b, sizeof b, HNET_PROTO_MAGIC, SID, 2, 0, 0, &row, 1, acks, 3);
  inject(s, b, n);
  hnet_session_pump(s);
  sent(s);
  advance_ms(8);
  hnet_session_pump(s);
  EXPECT_EQ(row_ticks(sent(s)).front(), 41u);  // the slower of 40 and 45
  EXPECT_EQ(s->acked[1], 40u);
  // A later 0xFFFFFFFF never undoes an acknowledgement.
  acks[0] = HNET_TICK_NONE;
  inject(s, b, hnet_proto_encode_input_acks(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, 0, 0, &row, 1, acks, 3));
  hnet_session_pump(s);
  EXPECT_EQ(s->acked[1], 40u);
}

TEST_F(Exchange, StorageWindowKeepsLateNewestRowsWithin64Ticks) {
  hnet_session* s = running_host(2, 3);
  hnet_session_set_sim_tick(s, 300);
  uint8_t b[HNET_MAX_DATAGRAM];
  struct Case {
    uint32_t tick;
    bool stored;
  } cases[] = {
      {400, false},  // 100 ahead: above 300 + 2 + 3 + 8
      {313, true},   // the upper bound
      {314, false},
      {289, true},   // the lower bound 300 - 11
      {288, false},  // below it and older than what is held
  };
  hnet_ring_entry out;
  for (const Case& c : cases) {
    inject(s, b, encode_rows(b, 1, 0, 0, c.tick, 1, 1));
    hnet_session_pump(s);
    EXPECT_EQ(hnet_session_peek_remote_input(s, 1, c.tick, &out), c.stored) << c.tick;
  }
  // Below the window but newer than everything held: kept within 64 ticks.
  hnet_session_clear_remote_inputs(s);
  inject(s, b, encode_rows(b, 1, 0, 0, 100, 1, 1));  // 200 behind
  hnet_session_pump(s);
  EXPECT_EQ(hnet_session_peek_remote_input(s, 1, 100, &out), 0);
  inject(s, b, encode_rows(b, 1, 0, 0, 240, 1, 1));
  hnet_session_pump(s);
  EXPECT_EQ(hnet_session_peek_remote_input(s, 1, 240, &out), 1);
  inject(s, b, encode_rows(b, 1, 0, 0, 239, 1, 1));  // older than 240
  hnet_session_pump(s);
  EXPECT_EQ(hnet_session_peek_remote_input(s, 1, 239, &out), 0);
  // The first copy of a tick wins, and its arrival is stamped once.
  advance_ms(25);
  EXPECT_EQ(hnet_session_remote_arrival_age_ms(s, 1, 240), 25);
  EXPECT_EQ(hnet_session_remote_arrival_age_ms(s, 1, 241), -1);
  EXPECT_EQ(hnet_session_remote_arrival_age_ms(s, 0, 240), -1);
  uint32_t tip = 0;
  ASSERT_EQ(hnet_session_remote_tip(s, 1, &tip), 1);
  EXPECT_EQ(tip, 240u);
  EXPECT_EQ(hnet_session_remote_tip(s, 0, &tip), 0);
}

TEST_F(Exchange, ConfirmationPassWindowIsClampedTo16Through64AndRepeatsEvery4ms) {
  struct Case {
    int delay, margin;
    uint32_t first;
  } cases[] = {{2, 3, 100 - 16}, {10, 10, 100 - 28}, {20, 40, 100 - 64}};
  for (const Case& c : cases) {
    hnet_session* s = running_host(c.delay, c.margin);
    fill(s, 0, 100 + (uint32_t)c.delay, true);
    hnet_session_set_sim_tick(s, 100);
    sent(s);
    EXPECT_EQ(hnet_session_try_admit(s, 100), 0);  // no peer confirmations
    std::vector<uint32_t> confirmed;
    for (const hnet_msg& m : sent(s))
      if (m.type == HNET_MSG_INPUT_CONFIRM) confirmed.push_back(m.tick);
    ASSERT_FALSE(confirmed.empty());
    EXPECT_EQ(*std::min_element(confirmed.begin(), confirmed.end()), c.first);
    EXPECT_EQ(*std::max_element(confirmed.begin(), confirmed.end()), 100u + (uint32_t)c.delay);
    advance_ms(3);
    hnet_session_try_admit(s, 100);
    EXPECT_EQ(count_type(sent(s), HNET_MSG_INPUT_CONFIRM), 0);
    advance_ms(1);
    hnet_session_try_admit(s, 100);
    EXPECT_EQ(count_type(sent(s), HNET_MSG_INPUT_CONFIRM), (int)confirmed.size());
  }
}

// A peer that holds its own admission (a starvation latch) only pumps; its
// prepared confirms must still reach the others, whose confirm may have
// been lost, or both sides wait on each other for good.
TEST_F(Exchange, PumpRepeatsPreparedConfirmsWhileAdmissionIsHeld) {
  hnet_session* s = running_host(2, 3);
  fill(s, 0, 102, true);
  hnet_session_set_sim_tick(s, 100);
  hnet_session_try_admit(s, 100);
  const int prepared = count_type(sent(s), HNET_MSG_INPUT_CONFIRM);
  ASSERT_GT(prepared, 0);
  advance_ms(1);
  hnet_session_pump(s);
  EXPECT_EQ(count_type(sent(s), HNET_MSG_INPUT_CONFIRM), 0);  // sent within the last 4 ms
  advance_ms(4);
  hnet_session_pump(s);
  EXPECT_EQ(count_type(sent(s), HNET_MSG_INPUT_CONFIRM), prepared);
}

TEST_F(Exchange, DelayZeroUsesTheTicksOwnSample) {
  hnet_session* s = running_host(0);
  uint8_t b[HNET_MAX_DATAGRAM];
  inject(s, b, encode_rows(b, 1, 0, 0, 0, 1, 1));
  hnet_session_pump(s);
  EXPECT_EQ(hnet_session_try_admit(s, 0), 0);
  EXPECT_EQ((int)s->stall_code, HNET_STALL_WAIT_CONFIRM);
  hnet_ring_entry e;
  ASSERT_EQ(hnet_session_peek_input(s, 0, 0, &e), 1);
  hnet_ring_entry want = {};
  make_sample(0, 0, &want);
  EXPECT_EQ(e.length, want.length);
}

TEST_F(Exchange, DelaySyncRulesOnTheGuest) {
  hnet_session* g = running_guest();
  uint8_t b[64];
  hnet_session_set_sim_tick(g, 50);
  struct Case {
    uint8_t delay;
    uint32_t commit;
    int committed_after, pending;
  } cases[] = {
      {1, 60, 2, 0},    // below 2-20: refused
      {21, 60, 2, 0},   // above: refused
      {200, 60, 2, 0},  // would overrun the rings
      {6, 60, 2, 1},    // ahead: pending from its commit tick
      {7, 40, 7, 0},    // commit tick passed: at once
  };
  for (const Case& c : cases) {
    inject(g, b, hnet_proto_encode_delay_sync(b, sizeof b, HNET_PROTO_MAGIC, SID, c.delay, c.commit));
    hnet_session_pump(g);
    EXPECT_EQ(hnet_session_committed_delay(g), c.committed_after) << (int)c.delay;
    EXPECT_EQ(g->delay_pending, c.pending) << (int)c.delay;
  }
  EXPECT_EQ(hnet_session_request_delay_change(g, 9), 0);  // a guest never asks
  EXPECT_EQ(g->delay_pending, 0);
  // The host takes none, whatever it says.
  hnet_session* h = running_host(2);
  inject(h, b, hnet_proto_encode_delay_sync(b, sizeof b, HNET_PROTO_MAGIC, SID, 5, 0));
  hnet_session_pump(h);
  EXPECT_EQ(hnet_session_committed_delay(h), 2);
  EXPECT_FALSE(h->delay_pending);
}

TEST_F(Exchange, DelayRequestsRepeatEvery50msAndCanReturn) {
  hnet_session* s = running_host(4);
  EXPECT_EQ(hnet_session_request_delay_change(make_solo(2, 0), 6), 0);  // not running
  hnet_session_set_sim_tick(s, 10);
  sent(s);
  ASSERT_EQ(hnet_session_request_delay_change(s, 1), 1);  // clamped to 2
  auto first = sent(s);
  ASSERT_EQ(count_type(first, HNET_MSG_DELAY_SYNC), 1);
  EXPECT_EQ(first.back().delay, 2);
  EXPECT_EQ(first.back().commit_tick, 10u + 2 * 4 + 8);
  expect_repeat_after(s, 50, HNET_MSG_DELAY_SYNC);
  // The same request again re-sends; the committed delay schedules a return.
  ASSERT_EQ(hnet_session_request_delay_change(s, 2), 1);
  EXPECT_EQ(s->delay_commit_tick, 26u);
  hnet_session_set_sim_tick(s, 12);
  ASSERT_EQ(hnet_session_request_delay_change(s, 4), 1);
  EXPECT_EQ(s->delay_new, 4);
  EXPECT_EQ(s->delay_commit_tick, 12u + 2 * 4 + 8);
  hnet_session_set_sim_tick(s, 28);
  EXPECT_FALSE(s->delay_pending);
  EXPECT_EQ(hnet_session_committed_delay(s), 4);
}

TEST_F(Exchange, PeeksAndTheLocalTip) {
  hnet_session* s = running_host(3);
  hnet_ring_entry e;
  EXPECT_EQ(hnet_session_peek_input(s, 2, 0, &e), 0);  // no such seat
  EXPECT_EQ(hnet_session_peek_input(s, 0, 0, nullptr), 0);
  EXPECT_EQ(hnet_session_peek_remote_input(s, 0, 0, &e), 0);  // local
  EXPECT_EQ(hnet_session_prepare_local_tip(s, 1), 0);         // not the session's tick
  sent(s);
  advance_ms(8);
  ASSERT_EQ(hnet_session_prepare_local_tip(s, 0), 1);
  ASSERT_EQ(hnet_session_peek_input(s, 0, 3, &e), 1);  // 0..2 were neutral, 3 sampled at 0
  hnet_ring_entry want = {};
  make_sample(0, 0, &want);
  EXPECT_EQ(e.length, want.length);
  EXPECT_EQ(count_type(sent(s), HNET_MSG_INPUT), 1);

  hnet_session_config c = config(3, 0);
  c.seat_mask = 0b101;
  Peer& p = peer(n_);
  ASSERT_NE(make_session(&p, c), nullptr);
  EXPECT_EQ(hnet_session_peek_remote_input(p.s, 1, 9, &e), 1);  // outside the mask: neutral
  EXPECT_EQ(e.tick, 9u);
  EXPECT_EQ(e.length, 0);
  uint32_t tip;
  EXPECT_EQ(hnet_session_remote_tip(p.s, 1, &tip), 0);
}

// ---- Two sessions over a hand-carried link -------------------------------

// Each session speaks to a tap of its own; the test carries every datagram
// from one tap to the other session, or drops it, so a resync can be played
// with one side switching first and with chosen datagrams lost.
class HandLink : public SessionTest {
 protected:
  static constexpr int kDelay = 3;
  static constexpr uint8_t kPad = 0x5A;

  void SetUp() override {
    SessionTest::SetUp();
    a = make_solo(2, 0, kDelay);
    b = make_solo(2, 1, kDelay);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
  }

  // Moves what `from` sent since the last call into `to`; dropped when
  // `open` is false. Each carried or dropped INPUT's rows are noted.
  void carry(hnet_session* from, hnet_session* to, bool open, std::vector<std::vector<uint32_t>>* rows = nullptr) {
    FakeIceAgent* tap = tap_of(from);
    uint8_t buf[HNET_MAX_DATAGRAM];
    uint64_t len = 0;
    for (int i = 0; i < FAKE_ICE_RING && hnet_ice_agent_recv(&tap->base, buf, sizeof buf, &len) == 0; i++) {
      hnet_msg m;
      if (rows && hnet_proto_decode(buf, (size_t)len, HNET_PROTO_MAGIC, &m) == 0 && m.type == HNET_MSG_INPUT) {
        rows->emplace_back();
        for (int r = 0; r < m.row_count; r++) rows->back().push_back(m.rows[r].tick);
      }
      if (open) inject(to, buf, (int)len);
    }
  }

  // One frame of both owners: pump, admit a tick below `limit`, carry.
  void frame(uint32_t limit, bool a_open = true, bool b_open = true,
             std::vector<std::vector<uint32_t>>* a_rows = nullptr) {
    for (hnet_session* s : {a, b}) {
      hnet_session_pump(s);
      uint32_t t = hnet_session_sim_tick(s);
      if (t < limit && hnet_session_try_admit(s, t)) hnet_session_advance(s);
    }
    carry(a, b, a_open, a_rows);
    carry(b, a, b_open);
    advance_ms(2);
  }

  bool run_to(uint32_t ticks, int frames) {
    for (int i = 0; i < frames; i++) {
      if (hnet_session_sim_tick(a) >= ticks && hnet_session_sim_tick(b) >= ticks) return true;
      frame(ticks);
    }
    return false;
  }

  void start(uint32_t ticks) {
    for (int i = 0; i < 400 && !(hnet_session_is_running(a) && hnet_session_is_running(b)); i++) frame(0);
    ASSERT_TRUE(hnet_session_is_running(a) && hnet_session_is_running(b));
    ASSERT_TRUE(run_to(ticks, 4000));
  }

  // The owner's side of a load: the new epoch, primed with the pad byte;
  // the published record starts again with it.
  void resync(hnet_session* s) {
    hnet_session_hard_resync(s);
    ASSERT_EQ(hnet_session_prime_delay_inputs(s, &kPad, 1), 0);
    Peer& p = peer(s == a ? 0 : 1);
    p.digests.clear();
    p.published = 0;
  }

  static bool holds_primed_rows(hnet_session* s, int seat) {
    for (uint32_t t = 0; t < kDelay; t++) {
      hnet_ring_entry e;
      if (!hnet_session_peek_remote_input(s, seat, t, &e) || e.length != 1 || e.data[0] != kPad) return false;
    }
    return true;
  }

  hnet_session* a = nullptr;  // seat 0, the host
  hnet_session* b = nullptr;  // seat 1
};

// A switches first: its primed rows and a rollback control message reach
// B while B still runs the old epoch. B keeps them, and once it switches
// they are its own epoch's, although A's later datagrams never arrive.
TEST_F(HandLink, NewerEpochRowsAndControlThatArriveBeforeTheSwitchAreUsedAfterIt) {
  start(30);
  resync(a);
  ASSERT_EQ(hnet_session_send_rb_sync(a, 7, 11, 22, 33, 4, 5, 6), 0);
  for (int i = 0; i < 5; i++) frame(30);  // carried to B, still on epoch 0
  hnet_session_pump(b);                    // B has read all of it there
  EXPECT_EQ(b->resync_epoch, 0);
  EXPECT_EQ(hnet_session_sim_tick(b), 30u);
  uint32_t epoch = 0, args[3] = {};
  EXPECT_EQ(hnet_session_take_rb_sync(b, &epoch, &args[0], &args[1], &args[2], nullptr, nullptr, nullptr), 0)
      << "the newer epoch's control is not the old epoch's";

  resync(b);
  for (int i = 0; i < 5; i++) frame(0, /*a_open=*/false);  // nothing more from A
  EXPECT_TRUE(holds_primed_rows(b, 0)) << "A's primed rows were dropped";
  uint8_t small = 0, kind = 0, flags = 0;
  ASSERT_EQ(hnet_session_take_rb_sync(b, &epoch, &args[0], &args[1], &args[2], &small, &kind, &flags), 1)
      << "A's control was dropped";
  EXPECT_EQ(epoch, 7u);
  EXPECT_EQ(args[0] + args[1] + args[2], 66u);
  EXPECT_EQ(small + kind + flags, 15);
  EXPECT_EQ(hnet_session_rb_last_take_from(b), 0);

  ASSERT_TRUE(run_to(200, 20000));
  expect_identical_rows(200);
  EXPECT_EQ(b->early_dropped, 0u);
}

// Both switch together; A's owner runs ahead on predictions, as the
// rollback driver does (the local tip of each tick, then the next tick),
// while everything A sends is lost. B holds nothing of the new epoch, so
// A's bundles must still reach back to its first primed tick until B says
// it holds it; after that they start at the current window again.
TEST_F(HandLink, LostPrimedRowsAreSentAgainUntilThePeerAcknowledgesThem) {
  start(30);
  resync(a);
  resync(b);
  std::vector<std::vector<uint32_t>> rows;
  const auto step = [&](bool a_open) {
    hnet_session_pump(a);
    hnet_session_pump(b);
    carry(a, b, a_open, &rows);
    carry(b, a, true);
    advance_ms(8);  // past the bundle repeat time
  };
  for (uint32_t t = 0; t < 10; t++) {
    ASSERT_EQ(hnet_session_prepare_local_tip(a, t), 1);
    hnet_session_set_sim_tick(a, t + 1);
    step(false);
  }
  EXPECT_FALSE(holds_primed_rows(b, 0));
  rows.clear();
  for (int i = 0; i < 3; i++) step(true);  // A waits at tick 10; the link is back
  EXPECT_TRUE(holds_primed_rows(b, 0)) << "the lost primed rows were not sent again";
  ASSERT_FALSE(rows.empty());
  ASSERT_FALSE(rows.front().empty());
  EXPECT_EQ(rows.front().front(), 0u);
  for (int i = 0; i < 2; i++) step(true);  // B's acknowledgement reaches A
  rows.clear();
  for (int i = 0; i < 4; i++) step(true);
  ASSERT_FALSE(rows.empty());
  for (const std::vector<uint32_t>& r : rows) {
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front(), 10u) << "acknowledged rows went again";
  }
}

}  // namespace
}  // namespace session_test
