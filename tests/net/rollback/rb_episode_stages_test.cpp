// Rollback episodes stage by stage against one driver whose peer the test
// scripts: sealing in chunks, the baseline and its forks, both replay
// shapes, verification with POST re-sends and time-outs, commit and
// tip-hold, tip-extension, and the abort classes with the tip restore.
#include <gtest/gtest.h>

#include "net/rollback/rb_core.h"
#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

class RbEpisodeStage : public RbSolo {
 protected:
  // Our driver at seat 0 past the boot check at tick 80, the peer's rows fed ahead.
  void ready(int32_t shape = HNET_RB_REPLAY_INLINE) {
    make_solo(0);
    rbe_snap_ring_destroy(me().host.ring);
    me().host.ring = rbe_snap_ring_create(200);
    start(shape);
    feeding_ = true;
    pass_boot();
    ASSERT_TRUE(run_to(80));
    sent();
  }
  hnet_rb_driver* d() { return me().d; }
  uint32_t sim() { return hnet_rb_driver_sim_tick(d()); }
  int count(const std::string& text) { return me().host.count(text); }
  static std::vector<hnet_msg> of_type(const std::vector<hnet_msg>& m, uint16_t type) {
    std::vector<hnet_msg> out;
    for (const hnet_msg& x : m)
      if (x.type == type) out.push_back(x);
    return out;
  }
  // Opens an episode over the last `rows` ticks and runs one frame.
  std::vector<hnet_msg> open(uint32_t rows) {
    EXPECT_EQ(rbd_begin_initiator(d(), sim() - rows, 1), 1);
    frames(1);
    return sent();
  }
  // The peer's POST, equal to ours unless flipped.
  void answer_post(const std::vector<hnet_msg>& m, uint32_t flip = 0) {
    std::vector<hnet_msg> posts = of_type(m, HNET_MSG_RB_POST);
    ASSERT_FALSE(posts.empty());
    inject_post(posts.back().rb_epoch, posts.back().rb_target_tick, posts.back().rb_post_digest ^ flip);
  }
};

TEST_F(RbEpisodeStage, AnInlineEpisodeSealsReplaysVerifiesCommitsAndHolds) {
  ready();
  uint32_t live = sim();
  std::vector<hnet_msg> m = open(40);
  uint32_t load = live - 40, target = live - 1;
  std::vector<hnet_msg> seals = of_type(m, HNET_MSG_RB_SEAL_ROWS);
  ASSERT_EQ(seals.size(), 2u);
  EXPECT_EQ(seals[0].rb_row_count, 24u);
  EXPECT_EQ(seals[0].rb_first_row_tick, 0u);
  EXPECT_EQ(seals[1].rb_row_count, 16u);
  EXPECT_EQ(seals[1].rb_first_row_tick, 24u);
  EXPECT_EQ(count_sync(m, RBD_SYNC_BEGIN), 1);
  std::vector<hnet_msg> base = of_type(m, HNET_MSG_RB_BASELINE);
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].rb_load_tick, load);
  int replayed = 0;
  for (const hnet_msg& x : of_type(m, HNET_MSG_RB_FRAME_COMMIT))
    replayed += x.rb_commit_tick >= load && x.rb_commit_tick <= target;
  EXPECT_EQ(replayed, 40) << "every replayed tick's digest is sent again";
  EXPECT_EQ(hnet_rb_driver_resim_ticks(d()), 40u);
  EXPECT_EQ(sim(), live) << "the simulation is back at target + 1";
  EXPECT_EQ(d()->phase, RBD_VERIFYING);
  EXPECT_EQ(me().host.resim_depth, 0);
  EXPECT_EQ(count("rbe: RESIM episode #1 initiator slot=1 mismatch=" + std::to_string(load) + " load=" +
                  std::to_string(load) + " target=" + std::to_string(target) + " (rewind 40 frames, replay 40) epoch=8\n"),
            1);
  answer_post(m);
  frames(1);
  m = sent();
  EXPECT_EQ(count("toy: RB committed epoch=8 span=" + std::to_string(load) + ".." + std::to_string(target) +
                  " — tip-hold for 12 ticks\n"),
            1);
  EXPECT_EQ(count_sync(m, RBD_SYNC_COMMIT), 1);
  EXPECT_EQ(of_type(m, HNET_MSG_RB_RESOLVED).size(), 1u);
  EXPECT_EQ(d()->phase, RBD_TIPHOLD);
  EXPECT_EQ(hnet_rb_driver_confirmed_through(d()), target);
  inject_rb(8, load, load, target, 1, RBD_SYNC_COMMIT);
  frames(1);
  EXPECT_EQ(count("toy: RB tip-hold ended epoch=8 held="), 1);
  EXPECT_EQ(count("— every peer committed\n"), 1);
  EXPECT_EQ(d()->phase, RBD_IDLE);
}

TEST_F(RbEpisodeStage, TipHoldEndsWhenTheRunwayIsSpentOrTheWatchdogExpires) {
  for (int watchdog : {0, 1}) {
    ready();
    std::vector<hnet_msg> m = open(4);
    answer_post(m);
    frames(1);
    ASSERT_EQ(d()->phase, RBD_TIPHOLD);
    if (watchdog) {
      hnet_rb_driver_set_hold(d(), sim());  // no ticks run, so the runway is never spent
      frames(1100, 2);
      EXPECT_EQ(count("toy: RB tip-hold expired epoch=8 target="), 1);
      EXPECT_EQ(count("— watchdog expired\n"), 1);
    } else {
      ASSERT_TRUE(run_to(sim() + 14));
      EXPECT_EQ(count("— runway spent\n"), 1);
    }
    EXPECT_EQ(d()->phase, RBD_IDLE);
    restart();
  }
}

TEST_F(RbEpisodeStage, IncrementalShapeHandsOutTwoForEachReplayedTickThenZero) {
  ready(HNET_RB_REPLAY_INCREMENTAL);
  uint32_t live = sim(), load = live - 10;
  ASSERT_EQ(rbd_begin_initiator(d(), load, 1), 1);
  std::vector<int> results;
  std::vector<uint32_t> ticks;
  for (int i = 0; i < 14; i++) {
    hnet_session_pump(me().s);
    int r = hnet_rb_driver_poll_admit(d());
    results.push_back(r);
    ticks.push_back(me().host.published_tick);
    if (r) {
      toy_step(&me().host.state, me().host.published, me().host.published_seats);
      hnet_rb_driver_finish_frame(d());
    }
  }
  // The first call seals, loads and hands out the load tick; ten replayed
  // ticks in all, then waiting for the peer's POST.
  std::vector<int> want = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0};
  EXPECT_EQ(results, want);
  for (int i = 0; i < 10; i++) EXPECT_EQ(ticks[i], load + (uint32_t)i);
  EXPECT_EQ(d()->phase, RBD_VERIFYING);
  EXPECT_STREQ(hnet_rb_driver_stall_tag(d()), "episode");
  EXPECT_EQ(sim(), live);
}

TEST_F(RbEpisodeStage, PostsAreResentEvery50MsAndVerificationTimesOutAfter2000) {
  ready();
  open(4);
  frames(100, 2);  // 200 ms
  int posts = (int)of_type(sent(), HNET_MSG_RB_POST).size();
  EXPECT_GE(posts, 3);
  EXPECT_LE(posts, 4);
  frames(950, 2);
  EXPECT_EQ(count("toy: RB abort epoch=8 load="), 1);
  EXPECT_EQ(count("class=1 — timed out waiting for peer POST\n"), 1);
  EXPECT_EQ(d()->cooldown_until > sim(), true) << "after an abort no correction opens for 30 ticks";
  uint32_t owed = sim() - 2;
  rbd_record_correction(d(), owed, 1);
  EXPECT_EQ(rbd_begin_initiator(d(), owed, 1), 0);
}

// A peer that has not posted may lack our rows (a follower hears the other
// follower only through the hub), so they go out again with the POST's
// cadence, in sealing and verifying alike, until that peer's POST shows it
// had them.
TEST_F(RbEpisodeStage, OurSealRowsAreResentUntilEveryPeerPosted) {
  for (int sealing : {0, 1}) {
    ready();
    std::vector<hnet_msg> m;
    uint32_t epoch = 8;
    if (sealing) {  // following the peer's span past the rows it has sent us
      feeding_ = false;
      ASSERT_TRUE(run_to(sim() + 12));
      epoch = 9;
      ASSERT_EQ(rbd_begin_follower(d(), epoch, sim() - 30, 1, sim() - 30, sim() - 1, 0), 1);
      frames(1);
      m = sent();
    } else {
      m = open(30);
    }
    ASSERT_EQ(d()->phase, sealing ? RBD_SEALING : RBD_VERIFYING);
    EXPECT_EQ(of_type(m, HNET_MSG_RB_SEAL_ROWS).size(), 2u) << "30 rows: two chunks";
    frames(100, 2);  // 200 ms: three or four more sends of both chunks
    std::vector<hnet_msg> again = of_type(sent(), HNET_MSG_RB_SEAL_ROWS);
    EXPECT_GE(again.size(), 6u) << sealing;
    EXPECT_LE(again.size(), 8u) << sealing;
    for (const hnet_msg& x : again) EXPECT_EQ(x.rb_epoch, epoch);
    if (!sealing) {
      answer_post(m);
      frames(50, 2);
      EXPECT_TRUE(of_type(sent(), HNET_MSG_RB_SEAL_ROWS).empty()) << "the peer posted, so it had every row";
    }
    restart();
  }
}

TEST_F(RbEpisodeStage, SealingTimesOutWithoutThePeersRows) {
  ready();
  feeding_ = false;
  ASSERT_TRUE(run_to(sim() + 12));  // past the rows fed: the peer's rows of the last ticks are invented
  ASSERT_EQ(rbd_begin_initiator(d(), sim() - 2, 1), 1);
  frames(1100, 2);
  EXPECT_EQ(count("— timed out waiting for peer seal rows\n"), 1);
  EXPECT_GE(d()->begin_resends, 10u) << "the BEGIN is sent again while the peer has not answered";
}

struct ForkCase {
  int part;  // the digest that differs besides the master (0: none)
  const char* name;
};

TEST_F(RbEpisodeStage, ABaselineForkNamesThePartitionCapsLoadsAndLocksStep) {
  const ForkCase cases[] = {{1, "pos"}, {2, "vel"}, {3, "score"}, {0, "other"}};
  for (const ForkCase& c : cases) {
    ready();
    std::vector<hnet_msg> m = open(6);
    std::vector<hnet_msg> base = of_type(m, HNET_MSG_RB_BASELINE);
    ASSERT_EQ(base.size(), 1u);
    uint32_t digests[4];
    memcpy(digests, base[0].rb_baseline, sizeof digests);
    digests[0] ^= 1;
    if (c.part) digests[c.part] ^= 1;
    uint32_t load = base[0].rb_load_tick;
    inject_baseline(8, load, digests);
    frames(1);
    EXPECT_EQ(count("toy: RB BASELINE FORK tick=" + std::to_string(load) + " partition=" + c.name + " "), 1) << c.name;
    EXPECT_EQ(count("toy: RB fork cap — next load must be < " + std::to_string(load) + "\n"), 1);
    EXPECT_EQ(count("toy: RB lockstep for 60 ticks (through "), 1);
    EXPECT_EQ(count("— baseline fork\n"), 1);
    EXPECT_EQ(count("class=1 — baseline digest fork\n"), 1);
    EXPECT_EQ(hnet_rb_driver_desync_count(d()), 1u);
    uint32_t tick;
    const char* part;
    ASSERT_EQ(hnet_rb_driver_last_fork(d(), &tick, &part), 1);
    EXPECT_EQ(tick, load);
    EXPECT_STREQ(part, c.name);
    restart();
  }
}

TEST_F(RbEpisodeStage, ForceForkForksEveryBaselineAndLaterLoadsStayBelowTheCapUntilACommit) {
  EnvGuard force("HNET_RB_FORCE_FORK", "1");
  ready();
  std::vector<hnet_msg> m = open(6);
  std::vector<hnet_msg> base = of_type(m, HNET_MSG_RB_BASELINE);
  ASSERT_EQ(base.size(), 1u);
  uint32_t load = base[0].rb_load_tick;
  inject_baseline(8, load, base[0].rb_baseline);  // equal digests
  frames(1);
  EXPECT_EQ(count("rbe: forced fork verdict at load=" + std::to_string(load) + " (digests actually agree)\n"), 1);
  EXPECT_EQ(hnet_rb_driver_desync_count(d()), 1u);
  EXPECT_EQ(count("toy: RB lockstep for 60 ticks (through "), 1);
  EXPECT_EQ(d()->fork_cap, load);
  ASSERT_TRUE(run_to(sim() + 31));  // past the cooldown
  ASSERT_EQ(rbd_begin_initiator(d(), sim() - 3, 1), 1);
  EXPECT_LT(d()->ep.load_tick, load) << "the next load stays below the fork cap";
  frames(1);
  answer_post(sent());  // no baseline from the peer this time, so the POSTs decide
  frames(1);
  EXPECT_EQ(count("toy: RB fork cap lifted (episode 16 committed through "), 1);
  EXPECT_EQ(d()->fork_cap, 0u);
}

struct AbortCase {
  const char* name;
  int fail;  // 0 run_tick mid-replay, 1 the same with the live tip's snapshot gone, 2 live tip save, 3 load
  const char* lines[2];
};

TEST_F(RbEpisodeStage, AbortClassesAndTheTipRestore) {
  const AbortCase cases[] = {
      {"run_tick", 0, {"class=1 — host run_tick failed mid-replay at tick=", "toy: RB tip restored after the episode "
                                                                           "ended mid-replay (tick "}},
      {"no tip", 1, {"class=1 — host run_tick failed mid-replay at tick=", "toy: RB tip NOT restored — no snapshot at "
                                                                           "tick "}},
      {"tip save", 2, {"class=3 — could not save the live tip before the baseline load\n", nullptr}},
      {"load", 3, {"class=3 — no snapshot at load tick\n", nullptr}},
  };
  for (const AbortCase& c : cases) {
    ready();
    uint32_t live = sim(), load = live - 8;
    ToyState before = me().host.state;
    ToyHost& h = me().host;
    if (c.fail <= 1) h.fail_run_tick = load + 3;
    if (c.fail == 1) h.fail_load_tick = live;  // the live tip's snapshot cannot be loaded
    if (c.fail == 2) h.fail_save_tick = live;
    if (c.fail == 3) h.fail_load_tick = load;
    ASSERT_EQ(rbd_begin_initiator(d(), load, 1), 1);
    hnet_session_pump(me().s);
    hnet_rb_driver_poll_admit(d());  // aborts, then admits the live tick again
    for (const char* line : c.lines) {
      if (!line) continue;
      EXPECT_EQ(count(line), 1) << c.name << ": " << line;
    }
    if (c.fail == 0) {
      EXPECT_EQ(toy_digest(h.state), toy_digest(before)) << "the live state is back";
    }
    EXPECT_EQ(h.resim_depth, 0) << c.name;
    EXPECT_EQ(d()->phase, RBD_IDLE) << c.name;
    EXPECT_EQ(count_sync(sent(), RBD_SYNC_ABORT), 1) << c.name;
    EXPECT_EQ(sim(), live) << c.name;
    restart();
  }
}

TEST_F(RbEpisodeStage, APeersNackAbortsWithClassZero) {
  ready();
  open(4);
  inject_rb(8, 0, 0, 70, 1, RBD_SYNC_NACK);
  frames(1);
  EXPECT_EQ(count("class=0 — peer NACK\n"), 1);
  EXPECT_EQ(hnet_rb_driver_confirmed_through(d()), 0u) << "the peer's frontier is taken";
}

TEST_F(RbEpisodeStage, TheFifthTipExtensionOfAnEpisodeIsRefused) {
  ready();
  std::vector<hnet_msg> m = open(3);
  for (uint32_t k = 1; k <= 4; k++) {
    answer_post(m);
    frames(1);
    ASSERT_EQ(d()->phase, RBD_TIPHOLD) << "extension " << k;
    ASSERT_EQ(rbd_tip_extend(d(), sim() - 1, 1, 1), 1) << "extension " << k;
    EXPECT_EQ(count("(#" + std::to_string(k) + ", local)\n"), 1);
    frames(1);
    m = sent();
    ASSERT_EQ(d()->phase, RBD_VERIFYING);
  }
  answer_post(m);
  frames(1);
  ASSERT_EQ(d()->phase, RBD_TIPHOLD);
  EXPECT_EQ(rbd_tip_extend(d(), sim() - 1, 1, 1), 0);
  EXPECT_EQ(count("— 4 already spent on this episode; let it commit so a fresh one covers it\n"), 1);
  // The limit is ours: a peer's fifth is followed, since refusing it would
  // drop the span every peer already committed.
  uint32_t load = d()->ep.load_tick;
  inject_rb(8, sim() - 1, load, sim() - 1, 1, RBD_SYNC_BEGIN, 2);
  frames(1);
  EXPECT_EQ(count("(#5, from peer)\n"), 1);
  EXPECT_EQ(count("cannot follow peer tip-extend"), 0);
}

// ---- Loss: what a lost datagram must not cost ------------------------------------

// An extension whose BEGIN was lost reaches us in its sender's seal rows
// (sent again until every POST is in); a copy of an extension we already
// made changes nothing.
TEST_F(RbEpisodeStage, AnExtensionSeenOnlyInAPeersSealRowsIsFollowed) {
  for (int phase : {RBD_VERIFYING, RBD_TIPHOLD, RBD_SEALING}) {
    ready();
    if (phase == RBD_SEALING) {  // following a span past the peer's rows: waiting for them
      feeding_ = false;
      ASSERT_TRUE(run_to(sim() + 12));
    }
    ASSERT_EQ(rbd_begin_follower(d(), 9, sim() - 10, 1, sim() - 10, sim() - 3, 0), 1);
    frames(1);
    if (phase == RBD_TIPHOLD) {
      answer_post(sent());
      frames(1);
    }
    ASSERT_EQ(d()->phase, phase);
    uint32_t epoch = d()->ep.epoch, load = d()->ep.load_tick, old = d()->ep.target_tick, target = old + 2;
    ASSERT_GT(target, old);
    if (phase == RBD_SEALING) inject_constant(fed_, sim() + 2 - fed_, 5);  // the peer's real rows, late
    inject_seal(epoch, load, target, 1, 0, (int)(target + 1 - load), 5);
    frames(1);
    EXPECT_EQ(count("toy: RB tip-extend epoch=" + std::to_string(epoch) + " " + std::to_string(old) + "→" +
                    std::to_string(target) + " taken from a peer's SEAL_ROWS — its BEGIN did not reach us\n"),
              1)
        << phase;
    EXPECT_EQ(d()->ep.target_tick, target) << phase;
    std::vector<hnet_msg> posts = of_type(sent(), HNET_MSG_RB_POST);
    ASSERT_FALSE(posts.empty()) << phase;
    EXPECT_EQ(posts.back().rb_target_tick, target) << "our POST names the peer's target";
    inject_rb(epoch, target, load, target, 1, RBD_SYNC_BEGIN, 2);  // its BEGIN, late
    inject_rb(epoch, old, load, old, 1, RBD_SYNC_BEGIN, 2);        // an older one
    frames(1);
    EXPECT_EQ(count_sync(sent(), RBD_SYNC_NACK), 0) << phase;
    EXPECT_EQ(d()->extends, 1u) << phase;
    EXPECT_EQ(d()->phase, RBD_VERIFYING) << phase;
    restart();
  }
}

// A NACK whose frontier lies below the span names a tick its sender owes:
// whoever hears it reaches back there next, and the initiator at once.
TEST_F(RbEpisodeStage, ANackOwingAnEarlierTickReopensThereWithoutACooldown) {
  struct Case {
    const char* name;
    int owed;       // the frontier lies below the load
    int after_end;  // the NACK comes once the episode is gone
  };
  for (Case c : {Case{"owed", 1, 0}, Case{"plain", 0, 0}, Case{"late", 1, 1}}) {
    ready();
    open(4);
    uint32_t load = d()->ep.load_tick, frontier = c.owed ? load - 6 : load - 1;
    if (c.after_end) {
      rbd_abort(d(), RBD_ABORT_FAILED, "test");
      d()->cooldown_until = 0;
    }
    inject_rb(8, load, load, frontier, 1, RBD_SYNC_NACK);
    frames(1);
    EXPECT_EQ(d()->nack_load_cap, c.owed ? frontier + 1 : 0u) << c.name;
    if (!c.after_end) {
      EXPECT_EQ(d()->cooldown_until > sim(), !c.owed) << c.name;
    }
    if (c.owed) {
      rbd_record_correction(d(), sim() - 2, 1);
      ASSERT_EQ(rbd_begin_initiator(d(), sim() - 2, 1), 1) << c.name;
      EXPECT_EQ(d()->ep.load_tick, frontier + 1) << c.name;
      EXPECT_EQ(d()->nack_load_cap, 0u) << "used once";
    }
    restart();
  }
}

// An owed tick too far back for the span to carry is let go (its owner
// reports it lost), and our own correction still opens.
TEST_F(RbEpisodeStage, AnOwedTickPastTheSealMaskDoesNotBlockOurCorrection) {
  ready();
  ASSERT_TRUE(run_to(sim() + 80));
  d()->nack_load_cap = sim() - 70;
  ASSERT_EQ(rbd_begin_initiator(d(), sim() - 3, 1), 1);
  EXPECT_EQ(d()->ep.load_tick, sim() - 3);
  EXPECT_EQ(count("RB episode refused"), 0);
}

// The span ends at the newest row every peer has sent: a slower peer has
// sampled no later, and would refuse anything past it ("no local row").
TEST_F(RbEpisodeStage, TheTargetStaysWithinThePeersSentRows) {
  ready();
  feeding_ = false;
  uint32_t newest = fed_ - 1;
  ASSERT_TRUE(run_to(sim() + 12));
  ASSERT_EQ(rbd_begin_initiator(d(), newest - 10, 1), 1);
  EXPECT_EQ(d()->ep.target_tick, newest);
  EXPECT_EQ(d()->ep.load_tick, newest - 10);
  restart();
  ready();  // a mismatch past the newest row is the target itself
  feeding_ = false;
  newest = fed_ - 1;
  ASSERT_TRUE(run_to(sim() + 12));
  ASSERT_EQ(rbd_begin_initiator(d(), newest + 3, 1), 1);
  EXPECT_EQ(d()->ep.target_tick, newest + 3);
}

// A committed span ran on the owners' rows: our guesses of those ticks in
// the input history are settled by them, so nothing is left predicted.
TEST_F(RbEpisodeStage, ACommitSettlesOurGuessesInsideTheSpan) {
  ready();
  feeding_ = false;
  ASSERT_TRUE(run_to(sim() + 12));
  uint32_t load = sim() - 10, target = sim() - 1;
  ASSERT_EQ(rbd_begin_follower(d(), 9, load, 1, load, target, 0), 1);
  inject_seal(9, load, target, 1, 0, (int)(target + 1 - load), 5);
  frames(1);
  ASSERT_EQ(d()->phase, RBD_VERIFYING);
  answer_post(sent());
  frames(1);
  ASSERT_EQ(d()->phase, RBD_TIPHOLD);
  for (uint32_t t = load; t <= target; t++) {
    hnet_input_row r;
    ASSERT_TRUE(hnet_ih_get(&d()->ih, 1, t, &r));
    EXPECT_FALSE(r.predicted) << "tick " << t;
    EXPECT_EQ(r.buttons, 5u) << "tick " << t;
  }
}

}  // namespace
}  // namespace rb_test
