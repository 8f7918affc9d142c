// Rollback driver over the in-memory ICE fake: whole matches against the
// oracle, promotions and corrections of unpinned runs, and the admission
// rules seen through real sessions (digest requests, holds, lockstep).
#include <gtest/gtest.h>

#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

class RbMatch : public RbTest {
 protected:
  void expect_oracle_match(int seats);
};

// Lockstep over a bad link: every peer ends on the oracle's state.
void RbMatch::expect_oracle_match(int seats) {
  RbMatch* t = this;
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  t->make_sessions(seats, 3);
  ASSERT_TRUE(t->run_until_running());
  t->set_links(100, 30, 10);
  t->start_drivers(3);
  constexpr uint32_t kTicks = 2000;
  ASSERT_TRUE(t->run_ticks(kTicks, 400000)) << "sim " << hnet_rb_driver_sim_tick(t->peers_[0].d);
  uint32_t oracle = t->oracle_digest(kTicks);
  for (int i = 0; i < seats; i++) {
    RbPeer& p = t->peers_[i];
    EXPECT_EQ(toy_digest(p.host.state), oracle) << "seat " << i;
    EXPECT_EQ(hnet_rb_driver_invent_count(p.d), 0u) << "lockstep never predicts";
    EXPECT_EQ(hnet_rb_driver_refusal(p.d), nullptr);
    EXPECT_EQ(p.host.count("RB boot digest agreed"), 1) << "seat " << i;
  }
}

TEST_F(RbMatch, TwoPeersInLockstepOverALossyLinkMatchTheOracle) { expect_oracle_match(2); }
TEST_F(RbMatch, ThreePeersInLockstepOverALossyLinkMatchTheOracle) { expect_oracle_match(3); }

TEST_F(RbMatch, UnpinnedRunsPredictPromoteAndRecordCorrections) {
  make_sessions(2, 3);
  ASSERT_TRUE(run_until_running());
  set_links(100, 30, 10);
  start_drivers(3);
  ASSERT_TRUE(run_ticks(600, 100000));
  uint32_t invented = 0, promoted = 0, requests = 0, owed = 0;
  for (int i = 0; i < 2; i++) {
    invented += hnet_rb_driver_invent_count(peers_[i].d);
    promoted += hnet_rb_driver_promote_count(peers_[i].d);
    requests += hnet_rb_driver_episode_count(peers_[i].d);
    // Owed corrections are retried from the ring until they are lost.
    owed += (uint32_t)peers_[i].host.count("toy: RB correction retried tick=");
  }
  EXPECT_GT(invented, 0u);
  EXPECT_GT(promoted, 0u);
  EXPECT_GT(requests, 0u) << "a mispredicted row asks for an episode";
  EXPECT_GT(owed, 0u);
}

// The tip at a match's last tick may rest on predicted rows. Peers that
// play on past it, following each other's corrections, come to agree on
// that tick's digest, and the digest they agree on is the oracle's.
TEST_F(RbMatch, PeersPlayingOnAgreeOnTheLastTicksDigestAndItIsTheOracles) {
  make_sessions(3, 3);
  ASSERT_TRUE(run_until_running());
  set_links(60, 20, 10);
  start_drivers(3);
  constexpr uint32_t kLast = 599;
  ASSERT_TRUE(run_ticks(kLast + 1, 100000));
  const uint32_t oracle = oracle_digest(kLast + 1);
  int wrong_tips = 0;
  for (int k = 0; k < 3; k++) {
    uint32_t tip = 0;
    ASSERT_EQ(hnet_rb_driver_local_digest(peers_[k].d, kLast, &tip), 1);
    wrong_tips += tip != oracle;
  }
  ASSERT_GT(wrong_tips, 0) << "every tip was right already: this link shows nothing";
  // Each peer keeps the digest of the last tick the records last held: it
  // may agree only once the tick's slot went to a newer tick.
  uint32_t digest[3] = {}, agreed_at[3] = {};
  bool have[3] = {}, agreed[3] = {};
  for (int i = 0; i < 20000 && !(agreed[0] && agreed[1] && agreed[2]); i++) {
    run_frames(1);
    for (int k = 0; k < 3; k++) {
      if (agreed[k]) continue;
      uint32_t d = 0, through = 0;
      if (hnet_rb_driver_local_digest(peers_[k].d, kLast, &d)) {
        digest[k] = d;
        have[k] = true;
      }
      if (have[k] && hnet_rb_driver_agreed_through(peers_[k].d, &through) && through >= kLast) {
        agreed[k] = true;
        agreed_at[k] = hnet_rb_driver_sim_tick(peers_[k].d);
      }
    }
  }
  for (int k = 0; k < 3; k++) {
    ASSERT_TRUE(agreed[k]) << "seat " << k << settle_report();
    EXPECT_EQ(digest[k], oracle) << "seat " << k << " agreed at sim " << agreed_at[k];
  }
}

TEST_F(RbMatch, HoldStopsAdmissionAtItsTickAndLogsOnce) {
  make_match(2, 3);
  hnet_rb_driver_set_hold(peers_[0].d, 600);
  hnet_rb_driver_set_hold(peers_[1].d, 600);
  EXPECT_FALSE(run_ticks(601, 20000));
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(hnet_rb_driver_sim_tick(peers_[i].d), 600u);
    EXPECT_STREQ(hnet_rb_driver_stall_tag(peers_[i].d), "session_hold");
    EXPECT_EQ(peers_[i].host.count("toy: RB hold reached at 600\n"), 1);
    EXPECT_EQ(hnet_rb_driver_hold_settled(peers_[i].d), 1);
  }
  hnet_rb_driver_clear_hold(peers_[0].d);
  hnet_rb_driver_clear_hold(peers_[1].d);
  EXPECT_TRUE(run_ticks(620, 20000));
}

TEST_F(RbMatch, LockstepStallsInsteadOfPredicting) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(50, 5000));
  fake_ice_set_link(links_[1], 100, 0, 0, 5);  // seat 1 goes silent
  run_frames(200);
  EXPECT_STREQ(hnet_rb_driver_stall_tag(peers_[0].d), "lockstep_pinned");
  EXPECT_EQ(hnet_rb_driver_invent_count(peers_[0].d), 0u);
}

TEST_F(RbMatch, BootDigestRequestsRecoverALostTickZeroDigest) {
  make_match(2, 3);
  // Drop everything seat 1 sends for a while, so its tick-0 digest is lost.
  fake_ice_set_link(links_[1], 100, 0, 0, 5);
  run_frames(30);
  fake_ice_set_link(links_[1], 0, 0, 0, 5);
  ASSERT_TRUE(run_ticks(200, 20000));
  EXPECT_EQ(peers_[0].host.count("RB boot digest agreed"), 1);
  EXPECT_EQ(hnet_rb_driver_refusal(peers_[0].d), nullptr);
}

}  // namespace
}  // namespace rb_test
