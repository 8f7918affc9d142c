// Control-message drain: BEGINs followed, refused, repeated, deferred or
// superseded; the early buffers; peers' ABORTs and their cooldown; the
// round-trip estimate; whose FRAME_COMMIT and SEAL_ROWS count. The test
// speaks for the other seat of a two-seat match (RbSolo), or runs two real
// peers where the race matters.
#include <gtest/gtest.h>

#include "net/rollback/rb_core.h"
#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

class RbDrain : public RbSolo {
 protected:
  // Our driver at `seat`, its match past the boot check at tick `tick`.
  void ready(int seat, uint32_t tick = 40) {
    make_solo(seat);
    start();
    feeding_ = true;
    pass_boot();
    ASSERT_TRUE(run_to(tick));
    sent();
  }
  uint32_t sim() { return hnet_rb_driver_sim_tick(me().d); }
  int nacks(const std::vector<hnet_msg>& m, uint32_t epoch) {
    int n = 0;
    for (const hnet_msg& x : m) n += x.type == HNET_MSG_RB_SYNC && x.rb_kind == RBD_SYNC_NACK && x.rb_epoch == epoch;
    return n;
  }
  int count(const std::string& text) { return me().host.count(text); }
};

TEST_F(RbDrain, ARefusedBeginIsNackedAgainWhenRepeatedAndAStaleCounterIsRefused) {
  ready(0);
  ASSERT_EQ(rbd_begin_initiator(me().d, sim() - 3, 1), 1);  // busy sealing epoch 8
  uint32_t s = sim();
  inject_rb(25, s - 2, s - 2, s - 1, 1, RBD_SYNC_BEGIN);
  frames(1);
  EXPECT_EQ(count("toy: RB follow refused epoch=25 — busy in sealing (ours epoch=8); NACK at frontier="), 1);
  EXPECT_EQ(nacks(sent(), 25), 1);
  inject_rb(25, s - 2, s - 2, s - 1, 1, RBD_SYNC_BEGIN);
  frames(1);
  EXPECT_EQ(nacks(sent(), 25), 1) << "a repeat gets the same NACK again";
  EXPECT_EQ(count("toy: RB follow refused epoch=25"), 1) << "and nothing else";
  inject_rb(17, s - 2, s - 2, s - 1, 1, RBD_SYNC_BEGIN);  // counter 2 after counter 3
  frames(1);
  EXPECT_EQ(count("toy: RB follow refused epoch=17 — it arrived after a newer BEGIN from seat 1; NACK at frontier="), 1);
  EXPECT_EQ(nacks(sent(), 17), 1);
  EXPECT_EQ(me().d->ep.epoch, 8u) << "our episode stays open";
}

TEST_F(RbDrain, AFollowerAnswersARepeatedBeginWithItsRowsAgain) {
  ready(1);
  uint32_t load = sim();
  inject_rb(8, load, load, load, 0, RBD_SYNC_BEGIN);
  frames(1);
  ASSERT_NE(me().d->phase, RBD_IDLE);
  sent();
  inject_rb(8, load, load, load, 0, RBD_SYNC_BEGIN);  // our rows were lost, so the initiator asks again
  frames(1);
  int seals = 0;
  for (const hnet_msg& x : sent()) seals += x.type == HNET_MSG_RB_SEAL_ROWS && x.rb_epoch == 8;
  EXPECT_EQ(seals, 1);
  EXPECT_EQ(count("rbe: RESIM episode #"), 1) << "and nothing else happens";
}

TEST_F(RbDrain, TheHistoryKeeps16NacksAndTheSeenRing32Epochs) {
  ready(0);
  ASSERT_EQ(rbd_begin_initiator(me().d, sim() - 3, 1), 1);
  uint32_t s = sim();
  int first = 0;
  for (uint32_t k = 1; k <= 33; k++) {
    inject_rb(k * 8 + 1, s - 2, s - 2, s - 1, 1, RBD_SYNC_BEGIN);
    if (k % 16 == 0 || k == 33) {
      frames(1);  // the session queues 32 at a time
      first += nacks(sent(), 9);
    }
  }
  EXPECT_EQ(first, 1);
  // Epoch 9 fell out of the seen ring: its repeat is a stale counter now.
  inject_rb(9, s - 2, s - 2, s - 1, 1, RBD_SYNC_BEGIN);
  // Epoch 265 is still seen, and its NACK is among the last 16.
  inject_rb(33 * 8 + 1, s - 2, s - 2, s - 1, 1, RBD_SYNC_BEGIN);
  frames(1);
  std::vector<hnet_msg> m = sent();
  EXPECT_EQ(nacks(m, 33 * 8 + 1), 1);
  EXPECT_EQ(nacks(m, 9), 1);
  EXPECT_EQ(count("toy: RB follow refused epoch=9 — it arrived after a newer BEGIN"), 1);
}

TEST_F(RbDrain, AFollowWaitsForItsLoadTickThenResumes) {
  ready(1);
  uint32_t load = sim() + 6;
  inject_rb(8, load, load, load, 1, RBD_SYNC_BEGIN);
  frames(1);
  EXPECT_EQ(count("toy: RB follow deferred epoch=8 span=" + std::to_string(load) + ".." + std::to_string(load) +
                  " — our sim="),
            1);
  EXPECT_EQ(me().d->deferred, 1);
  ASSERT_TRUE(run_to(load));
  frames(1);
  EXPECT_EQ(count("toy: RB follow resumed epoch=8 after "), 1);
  EXPECT_EQ(count("rbe: RESIM episode #1 follower slot=1 mismatch=" + std::to_string(load)), 1);
  EXPECT_EQ(me().d->waited_follows, 1u);
}

TEST_F(RbDrain, ADeferredFollowIsNackedAfterHalfTheTimeoutOrSupersededByANewerEpoch) {
  for (int supersede : {0, 1}) {
    ready(1);
    feeding_ = false;  // our sim stops short of the load tick
    uint32_t load = sim() + 30;
    inject_rb(8, load, load, load, 1, RBD_SYNC_BEGIN);
    frames(1);
    int nacked = 0;
    if (supersede) {
      inject_rb(16, load + 1, load + 1, load + 1, 1, RBD_SYNC_BEGIN);
      frames(1);
      EXPECT_EQ(count("toy: RB follow refused epoch=8 span=" + std::to_string(load) + ".." + std::to_string(load) +
                      " — superseded by epoch=16 before we reached its load tick; NACK at frontier="),
                1);
      EXPECT_EQ(me().d->df.epoch, 16u);
    } else {
      for (int i = 0; i < 49; i++) {
        frames(10, 2);  // 980 ms: not yet
        nacked += nacks(sent(), 8);
      }
      EXPECT_EQ(count("did not reach it within"), 0);
      frames(20, 2);
      EXPECT_EQ(count("toy: RB follow refused epoch=8 span=" + std::to_string(load) + ".." + std::to_string(load) +
                      " — no snapshot at load tick: our sim="),
                1);
      EXPECT_EQ(me().d->deferred, 0);
    }
    EXPECT_EQ(nacked + nacks(sent(), 8), 1);
    restart();
  }
}

TEST_F(RbDrain, EarlyPostBaselineAndRowsAreHeldUntilTheirBegin) {
  ready(1);
  uint32_t load = sim();
  uint32_t digests[4] = {1, 2, 3, 4};
  inject_post(8, load, 0x1234);
  inject_baseline(8, load, digests);
  inject_seal(8, load, load, 0, 0, 1, 5);
  frames(1);
  EXPECT_EQ(count("toy: RB POST epoch=8 arrived before its BEGIN — held for it\n"), 1);
  EXPECT_EQ(count("toy: RB BASELINE epoch=8 arrived before its BEGIN — held for it\n"), 1);
  EXPECT_EQ(me().d->early_seal_count, 1u);
  load = sim();
  inject_rb(8, load, load, load, 0, RBD_SYNC_BEGIN);
  frames(1);
  EXPECT_EQ(count("toy: RB POST epoch=8 taken from the early buffer\n"), 1);
  EXPECT_EQ(count("toy: RB SEAL_ROWS epoch=8: 1 chunk(s) taken from the early buffer\n"), 1);
  EXPECT_EQ(count("toy: RB follow at our live tip epoch=8 load=" + std::to_string(load)), 1);
}

TEST_F(RbDrain, SyncIsTakenBeforeRowsSoABeginOpensBeforeItsRowsArrive) {
  ready(1);
  uint32_t load = sim();
  inject_seal(8, load, load, 0, 0, 1, 5);  // on the wire before its BEGIN
  inject_rb(8, load, load, load, 0, RBD_SYNC_BEGIN);
  frames(1);
  EXPECT_EQ(count("rbe: RESIM episode #1 follower"), 1);
  EXPECT_EQ(count("held"), 0) << "the rows went straight into the open episode";
  EXPECT_EQ(me().d->answered_mask, 1u);
}

TEST_F(RbDrain, SixteenEarlyChunksAreHeldAndTheOldestGoes) {
  ready(1);
  for (uint32_t k = 1; k <= 17; k++) inject_seal(k * 8, 100, 100, 0, 0, 1, 5);
  frames(1);
  EXPECT_EQ(count("toy: RB SEAL_ROWS epoch=136 held early, but the buffer is full (16 chunks) — the oldest (epoch=8) "
                  "is dropped\n"),
            1);
  EXPECT_EQ(me().d->early_seal_count, 16u);
  EXPECT_EQ(me().d->early_seal[0].epoch, 16u);
}

TEST_F(RbDrain, APeersAbortOfClassZeroLeavesNoCooldownAndAnyOtherClass30Ticks) {
  for (uint32_t cls : {0u, 1u, 3u}) {
    ready(1);
    uint32_t load = sim();
    inject_rb(8, load, load, load, 0, RBD_SYNC_BEGIN);
    frames(1);
    ASSERT_NE(me().d->phase, RBD_IDLE);
    sent();
    uint32_t s0 = sim();
    inject_rb(8, cls, s0, 0, 0, RBD_SYNC_ABORT);
    frames(1);
    EXPECT_EQ(count("toy: RB episode dropped by peer epoch=8 load=" + std::to_string(load) + " target=" +
                    std::to_string(load) + " class=" + std::to_string(cls) + " (peer aborted)\n"),
              1);
    EXPECT_EQ(me().d->phase, RBD_IDLE);
    EXPECT_EQ(me().d->cooldown_until, s0 + (cls ? 30 : 0)) << "class " << cls;
    EXPECT_EQ(count_sync(sent(), RBD_SYNC_ABORT), 0) << "no ABORT of our own";
    restart();
  }
}

TEST_F(RbDrain, RoundTripSamplesAbove1000MsAreDiscardedAnd40Then80Give40Then50) {
  ready(0);
  const struct {
    uint32_t sample_ms, estimate;
  } steps[] = {{1001, 0}, {40, 40}, {80, 50}};
  uint32_t epoch = 8;
  for (const auto& step : steps) {
    // Our episode verifying with its POST sent sample_ms ago; the peer's POST arrives.
    hnet_rb_driver* d = me().d;
    d->phase = RBD_VERIFYING;
    d->ep.epoch = epoch;
    d->post_sent_ms = rbd_now(d) - step.sample_ms;
    inject_post(epoch, 0, 0);
    hnet_session_pump(me().s);
    rbd_drain(d);
    EXPECT_EQ(hnet_rb_driver_rtt_estimate_ms(d), step.estimate) << step.sample_ms << " ms";
    EXPECT_EQ(d->post_sent_ms, 0u) << "one sample per POST";
    EXPECT_EQ(d->post_mask, 1u << other());
    rbd_clear(d);
    epoch += 8;
  }
}

// Peers name their own seat: on a star a guest's one link also carries the
// host's relay of a spectator (seat 2 of a two-seat match), whose frame
// digests must not land in the host's confirmation record.
TEST_F(RbDrain, AFrameCommitNamingASeatOutsideTheMatchIsDroppedOnAGuest) {
  ready(1);
  uint32_t digest;
  uint8_t b[64];
  inject(b, hnet_proto_encode_rb_frame_commit(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, 2, 20, 0xBAD));
  hnet_session_pump(me().s);
  rbd_drain(me().d);
  EXPECT_TRUE(!hnet_hc_peer_digest(&me().d->hc[0], 20, &digest) || digest != 0xBADu);
  inject_commit(21, 0x600D);
  hnet_session_pump(me().s);
  rbd_drain(me().d);
  ASSERT_TRUE(hnet_hc_peer_digest(&me().d->hc[0], 21, &digest));
  EXPECT_EQ(digest, 0x600Du);
}

TEST_F(RbDrain, SealRowsNamingOurSeatChangeNoRowAndOpenNoEpisode) {
  ready(0);
  ASSERT_EQ(rbd_begin_initiator(me().d, sim() - 3, 1), 1);
  hnet_rb_driver* d = me().d;
  uint32_t load = d->ep.load_tick, target = d->ep.target_tick, episodes = hnet_rb_driver_episode_count(d);
  hnet_input_row before;
  ASSERT_TRUE(hnet_rb_get_sealed_frame(d->core, 0, load, &before));
  inject_seal(d->ep.epoch, load, target, 0, 0, (int)(target + 1 - load), 0x0ABC);  // seat 1 names seat 0
  inject_seal(40 * 8 + 1, load, target, 0, 0, 1, 0x0ABC);                      // and a future epoch of its own
  frames(1);
  hnet_input_row after;
  ASSERT_TRUE(hnet_rb_get_sealed_frame(d->core, 0, load, &after));
  EXPECT_EQ(after.buttons, before.buttons);
  EXPECT_EQ(hnet_rb_driver_episode_count(d), episodes);
  EXPECT_EQ(d->early_seal_count, 0u);
}

class RbDrainPair : public RbTest {};

TEST_F(RbDrainPair, SimultaneousBeginsLetTheLowerSeatWin) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(60, 20000, 16));
  uint32_t m0 = hnet_rb_driver_sim_tick(peers_[0].d) - 4, m1 = hnet_rb_driver_sim_tick(peers_[1].d) - 4;
  ASSERT_EQ(rbd_begin_initiator(peers_[0].d, m0, 1), 1);
  ASSERT_EQ(rbd_begin_initiator(peers_[1].d, m1, 0), 1);
  for (int i = 0; i < 400 && (peers_[0].d->phase != RBD_IDLE || peers_[1].d->phase != RBD_IDLE ||
                              peers_[0].host.count("toy: RB committed") == 0);
       i++)
    run_frames(1, 16);
  EXPECT_EQ(peers_[0].host.count("toy: RB follow refused epoch=9 — busy in "), 1);
  EXPECT_EQ(peers_[1].host.count("rbe: RESIM episode #2 follower slot=1 mismatch=" + std::to_string(m0)), 1);
  EXPECT_EQ(peers_[1].host.count("RB abort"), 0) << "seat 1 ignores the NACK of its own, gone, episode";
  for (int i = 0; i < 2; i++) EXPECT_EQ(peers_[i].host.count("toy: RB committed epoch=8 "), 1) << "seat " << i;
}

// A peer that owes a correction below our load NACKs with its frontier;
// our next episode loads from frontier + 1 instead of our own mismatch, so
// the peer can follow it, and the correction it owed is repaired with ours.
TEST_F(RbDrainPair, ANackedInitiatorsNextEpisodeLoadsAtThePeersFrontier) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(60, 20000, 16));
  uint32_t sim = hnet_rb_driver_sim_tick(peers_[1].d);
  uint32_t owed = sim - 10, m = hnet_rb_driver_sim_tick(peers_[0].d) - 3;
  peers_[1].d->retry_not_before = sim + 10000;  // seat 1 opens no episode of its own
  rbd_record_correction(peers_[1].d, owed, 0);
  ASSERT_EQ(rbd_begin_initiator(peers_[0].d, m, 1), 1);
  for (int i = 0; i < 200 && peers_[0].host.count("class=0 — peer NACK") == 0; i++) run_frames(1, 16);
  const std::string owes = "we owe a correction at tick=" + std::to_string(owed) + " slot=0 before it; NACK at frontier=" +
                           std::to_string(owed - 1) + "\n";
  ASSERT_EQ(peers_[1].host.count(owes), 1);
  ASSERT_EQ(peers_[0].d->phase, RBD_IDLE);
  peers_[0].d->cooldown_until = 0;
  ASSERT_EQ(rbd_begin_initiator(peers_[0].d, m, 1), 1);
  EXPECT_EQ(peers_[0].d->ep.load_tick, owed);
  EXPECT_EQ(peers_[0].host.count("RB episode at mismatch=" + std::to_string(m) + " loads at " + std::to_string(owed) +
                                 " — a peer's NACK owes a correction before our own\n"),
            1);
  for (int i = 0; i < 400 && (peers_[0].d->phase != RBD_IDLE || peers_[1].d->phase != RBD_IDLE); i++)
    run_frames(1, 16);
  EXPECT_EQ(peers_[1].host.count(owes), 1) << "seat 1 follows the second episode";
  for (int i = 0; i < 2; i++) EXPECT_EQ(peers_[i].host.count("toy: RB committed epoch=16 "), 1) << "seat " << i;
  EXPECT_EQ(rbd_pending_correction(peers_[1].d, owed), -1) << "repaired by seat 0's episode";
  peers_[0].d->cooldown_until = 0;
  m = hnet_rb_driver_sim_tick(peers_[0].d) - 3;
  ASSERT_EQ(rbd_begin_initiator(peers_[0].d, m, 1), 1);
  EXPECT_EQ(peers_[0].d->ep.load_tick, m) << "the NACK reaches back once";
}

// Seats 0 and 2 are held short of seat 1's load tick, so both defer seat
// 1's follow; seat 0's own BEGIN then supersedes it on seat 2, since the
// lower seat's episode wins, and seat 2 follows seat 0 instead.
TEST_F(RbDrainPair, ADeferredFollowIsSupersededByALowerSeat) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(3, 3);
  ASSERT_TRUE(run_ticks(60, 20000, 16));
  uint32_t held = hnet_rb_driver_sim_tick(peers_[2].d);
  for (int i : {0, 2}) hnet_rb_driver_set_hold(peers_[i].d, held);
  for (int i = 0; i < 100 && hnet_rb_driver_sim_tick(peers_[1].d) < held + 3; i++) run_frames(1, 16);
  uint32_t load = hnet_rb_driver_sim_tick(peers_[1].d) - 1;
  ASSERT_GT(load, held);
  ASSERT_EQ(rbd_begin_initiator(peers_[1].d, load, 0), 1);
  uint32_t target = peers_[1].d->ep.target_tick;
  for (int i = 0; i < 40 && !(peers_[0].d->deferred && peers_[2].d->deferred); i++) run_frames(1, 16);
  ASSERT_EQ(peers_[2].d->deferred, 1);
  EXPECT_EQ(peers_[2].d->df.epoch, 9u);
  ASSERT_EQ(rbd_begin_initiator(peers_[0].d, held - 2, 2), 1);
  for (int i = 0; i < 40 && peers_[2].host.count("follower slot=2") == 0; i++) run_frames(1, 16);
  EXPECT_EQ(peers_[2].host.count("toy: RB follow refused epoch=9 span=" + std::to_string(load) + ".." +
                                 std::to_string(target) +
                                 " — superseded by epoch=8 before we reached its load tick; NACK at frontier="),
            1);
  EXPECT_EQ(peers_[2].d->deferred, 0);
  EXPECT_EQ(peers_[2].host.count("rbe: RESIM episode #1 follower slot=2 mismatch=" + std::to_string(held - 2)), 1)
      << "seat 2 follows seat 0's episode instead";
}

}  // namespace
}  // namespace rb_test
