// Per-frame admission and frame finish: late wire rows (promoted, corrected
// or deferred), the correction ring's retry, loss and age-out, the
// chain-fork check with two and three seats, digest requests and the
// forced misprediction.
#include <gtest/gtest.h>

#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

class RbDriverAdmit : public RbSolo {};

TEST_F(RbDriverAdmit, LateWireRowsArePromotedSilentlyOrOpenACorrection) {
  make_solo(0);
  start();
  inject_constant(0, 11, 5);
  pass_boot();
  ASSERT_TRUE(run_to(15));  // ticks 11.. are invented by holding the row of tick 10
  EXPECT_GT(hnet_rb_driver_invent_count(me().d), 0u);
  uint32_t promoted = hnet_rb_driver_promote_count(me().d);
  inject_constant(11, 2, 5);  // what was predicted
  frames(1);
  EXPECT_EQ(hnet_rb_driver_promote_count(me().d), promoted + 2);
  EXPECT_EQ(hnet_rb_driver_episode_count(me().d), 0u);
  inject_constant(13, 1, 9);  // a different row
  frames(1);
  EXPECT_EQ(hnet_rb_driver_episode_count(me().d), 1u);
  EXPECT_EQ(me().d->ep.mismatch_tick, 13u);
  EXPECT_EQ(me().d->ep.target_tick, 13u) << "the span ends at the peer's newest row";
  EXPECT_EQ(rbd_pending_correction(me().d, 13), -1) << "replayed at once: every row of the span is there";
  EXPECT_EQ(me().d->ep.corrected_seat, 1);
  EXPECT_EQ(me().d->sched.n.mispredict, 1u);
}

TEST_F(RbDriverAdmit, CorrectionsAreDeferredDuringACooldownOrADeferredFollow) {
  for (int deferred : {0, 1}) {
    make_solo(0);
    start();
    inject_constant(0, 11, 5);
    pass_boot();
    ASSERT_TRUE(run_to(15));
    if (deferred) {
      me().d->deferred = 1;  // a follow of epoch 9 waiting for load tick sim + 100
      me().d->df = hnet_rbd_deferred{9, 1, hnet_rb_driver_sim_tick(me().d) + 100, hnet_rb_driver_sim_tick(me().d) + 101,
                                     1, 0, (uint32_t)rbe_mono_ms()};
    } else
      me().d->cooldown_until = hnet_rb_driver_sim_tick(me().d) + 50;
    inject_constant(11, 1, 9);
    frames(1);
    EXPECT_EQ(me().host.count(deferred ? "toy: RB correction deferred tick=11 slot=1 — following epoch=9 first, "
                                         "re-opened after it\n"
                                       : "toy: RB correction deferred tick=11 slot=1 — cooldown until"),
              1);
    EXPECT_EQ(hnet_rb_driver_episode_count(me().d), 0u);
    EXPECT_EQ(rbd_pending_correction(me().d, 11), 1);
    restart();
  }
}

TEST_F(RbDriverAdmit, CorrectionAt64BehindIsRetriedAndAt65IsLost) {
  make_solo(0);
  rbe_snap_ring_destroy(me().host.ring);
  me().host.ring = rbe_snap_ring_create(200);
  start();
  feeding_ = true;
  pass_boot();
  ASSERT_TRUE(run_to(100));
  uint32_t sim = hnet_rb_driver_sim_tick(me().d);
  rbd_record_correction(me().d, sim - 64, 1);
  frames(1);
  EXPECT_EQ(me().host.count("toy: RB correction retried tick=" + std::to_string(sim - 64) +
                            " slot=1 — the episode that should have applied it did not commit\n"),
            1);
  EXPECT_EQ(hnet_rb_driver_episode_count(me().d), 1u);
  EXPECT_EQ(me().d->ep.load_tick, sim - 64);
  rbd_clear(me().d);
  rbd_clear_correction(me().d, sim - 64);
  sim = hnet_rb_driver_sim_tick(me().d);
  rbd_record_correction(me().d, sim - 65, 1);
  frames(1);
  EXPECT_EQ(me().host.count("toy: RB correction LOST tick=" + std::to_string(sim - 65) +
                            " slot=1 — replaying it now would re-run " + std::to_string(sim - 65) + ".." +
                            std::to_string(sim - 1) + ", more than the 64-row seal mask carries."),
            1);
  EXPECT_EQ(rbd_pending_correction(me().d, sim - 65), -1);
}

TEST_F(RbDriverAdmit, ACorrectionNeverRetriedAgesOutAtItsTickPlus129) {
  make_solo(0);
  start();
  feeding_ = true;
  pass_boot();
  ASSERT_TRUE(run_to(20));
  me().d->cooldown_until = 100000;  // keeps the retry away
  rbd_record_correction(me().d, 15, 1);
  ASSERT_TRUE(run_to(143));
  EXPECT_EQ(me().host.count("toy: RB correction LOST tick=15 slot=1 — it aged out"), 0);
  ASSERT_TRUE(run_to(144));
  EXPECT_EQ(me().host.count("toy: RB correction LOST tick=15 slot=1 — it aged out of the input history before any "
                            "episode could replay it."),
            1);
  EXPECT_EQ(rbd_pending_correction(me().d, 15), -1);
}

TEST_F(RbDriverAdmit, DigestRequestsGoOutAtMostEvery50Ms) {
  make_solo(0);
  start();
  inject_constant(0, 40, 5);
  ASSERT_TRUE(run_to(1));
  sent();
  frames(100, 10);  // 1 s without the peer's tick-0 digest
  std::vector<hnet_msg> m = sent();
  int n = 0;
  for (const hnet_msg& x : m)
    if (x.type == HNET_MSG_RB_SYNC && x.rb_kind == RBD_SYNC_DIGEST_REQ) {
      n++;
      EXPECT_EQ(x.rb_arg[0], 0u);
      EXPECT_EQ(x.rb_small, 1u);
    }
  EXPECT_GE(n, 19);
  EXPECT_LE(n, 21);
  // A peer's request for our tick 0 is answered with the boot digest.
  inject_sync(1, 0, 0, 0, 0, RBD_SYNC_DIGEST_REQ);
  frames(1);
  int answers = 0;
  for (const hnet_msg& x : sent())
    answers += x.type == HNET_MSG_RB_FRAME_COMMIT && x.rb_commit_tick == 0 && x.rb_commit_digest == boot_digest();
  EXPECT_EQ(answers, 1);
}

TEST_F(RbDriverAdmit, AForcedMispredictionWaitsThroughGraceButAStallCancelsIt) {
  EnvGuard force("HNET_RB_FORCE_MISPREDICT", "1");
  make_solo(0);
  start();
  feeding_ = true;
  pass_boot();
  ASSERT_TRUE(run_to(12));
  // Rows a few ticks ahead: the armed seat's grace wait keeps the arming,
  // and the row is then invented and corrupted.
  uint32_t invented = hnet_rb_driver_invent_count(me().d);
  frames(20);
  EXPECT_GT(me().host.count("rbe: forced late row slot=1 sim="), 0);
  EXPECT_EQ(me().host.count("rbe: injected mispredict cancelled"), 0);
  EXPECT_GT(hnet_rb_driver_invent_count(me().d), invented);
  // A cushion rebuild with an absurd lead (14, as far ahead as the session
  // takes rows; the cushion is 3..10) stalls the armed seat: cancelled.
  uint32_t far = hnet_rb_driver_sim_tick(me().d) + 15;
  inject_constant(fed_, far - fed_, 5);
  fed_ = far;
  hnet_sched_make_current(&me().d->sched);
  hnet_sched_note_episode_boundary();
  frames(10);
  EXPECT_GT(me().host.count("— scheduler stalled (cushion_rebuild)\n"), 0);
}

class RbDriverChain : public RbTest {};

TEST_F(RbDriverChain, TwoSeatsOnlyLogTheAdvisoryOncePerTick) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  peers_[1].host.corrupt_tick = 40;
  ASSERT_TRUE(run_ticks(300, 20000, 16));  // at 60 Hz the digest ring outlives the 300 ms settle
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(peers_[i].host.count("toy: RB chain stall tick=40 "), 1) << "seat " << i;
    EXPECT_EQ(peers_[i].host.count("ADVISORY: not acted on.\n"), 1);
    EXPECT_EQ(hnet_rb_driver_episode_count(peers_[i].d), 0u);
  }
}

TEST_F(RbDriverChain, ThreeSeatsAskForARepairEpisode) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(3, 3);
  peers_[2].host.corrupt_tick = 40;
  ASSERT_TRUE(run_ticks(300, 20000, 16));
  // The first to see the mismatch held long enough repairs it; everyone
  // replays from tick 40 and commits.
  int repairs = 0;
  for (int i = 0; i < 3; i++) {
    repairs += peers_[i].host.count("toy: RB chain repair tick=40 ");
    EXPECT_EQ(peers_[i].host.count("chain stall"), 0);
    EXPECT_EQ(peers_[i].host.count(" mismatch=40 load=40 "), 1) << "seat " << i;
    EXPECT_EQ(peers_[i].host.count("toy: RB committed epoch="), 1) << "seat " << i;
  }
  EXPECT_EQ(repairs, 1);
}

class RbDriverForced : public RbTest {};

TEST_F(RbDriverForced, ForcedMispredictionArmsInventsAndCorrupts) {
  EnvGuard force("HNET_RB_FORCE_MISPREDICT", "7");
  make_match(2, 3);
  // At 60 Hz, so the cushion an episode spends is rebuilt within a few ticks.
  ASSERT_TRUE(run_ticks(200, 20000, 16));
  RbPeer& p = peers_[0];
  EXPECT_EQ(p.host.count("rbe: FORCE MISPREDICT every 7 remote row (validation only)\n"), 1);
  EXPECT_GT(p.host.count("rbe: forced late row slot=1 sim="), 10);
  EXPECT_GT(hnet_rb_driver_invent_count(p.d), 10u);
  EXPECT_GT(p.d->opened_initiator, 0u) << "the corrupted rows are found wrong when the wire row comes";
}

TEST_F(RbDriverForced, LockstepCancelsTheForcedMisprediction) {
  EnvGuard force("HNET_RB_FORCE_MISPREDICT", "7"), pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(100, 20000));
  RbPeer& p = peers_[0];
  EXPECT_GT(p.host.count("— lockstep forbids invent\n"), 5);
  EXPECT_EQ(hnet_rb_driver_invent_count(p.d), 0u);
}

}  // namespace
}  // namespace rb_test
