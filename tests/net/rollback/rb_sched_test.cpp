// Rollback admission scheduler: time-sync pacing and debt, the missing-row
// decision (boot tip, prediction cap, cushion, gap-1 grace, runway), the
// adaptive bump, auto delay, and the setting variants that run as their own
// ctest processes (RbSchedEnv.*).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/rollback/rb_sched.h"
#include "net/session.h"
#include "tests/net/session_harness.h"

namespace {

// A binding whose hooks read the fixture's fields.
class RbSched : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // gtest builds a new fixture object for each test, so every test starts from a zeroed context.
    // The context that was current before is kept for TearDown to put back.
    prev_ = hnet_sched_make_current(&ctx_);
    bind();
  }
  void TearDown() override {
    // The binding carries the addresses of fixture fields and the fixture itself as user, so it
    // has to go before this object is destroyed.
    hnet_sched_bind(nullptr);
    hnet_sched_make_current(prev_);
    SessionTest::TearDown();
  }
  static RbSched* me(void* u) { return (RbSched*)u; }
  void bind() {
    hnet_sched_binding b = {};
    b.session = &session_;
    b.delay = &delay_;
    b.prediction = &pred_;
    b.seat = &seat_;
    // Mode is handed over by value, unlike the session, delay, prediction, seat and rollback flag
    // around it. A test that changes mode_ after SetUp has to call bind() again, while a change to
    // delay_ or pred_ needs no new bind.
    b.mode = mode_;
    b.rollback_flag = &rollback_;
    b.user = this;
    // The hooks are plain function pointers and cannot capture, so each one finds the fixture
    // through the user pointer. They read the field at call time, which lets a test change now_,
    // rtt_, episode_ or no_invent_ between two calls.
    b.now_ms = [](void* u) { return me(u)->now_; };
    b.rtt_ms = [](void* u) { return me(u)->rtt_; };
    b.episode_active = [](void* u) { return me(u)->episode_; };
    b.lockstep_no_invent = [](void* u) { return me(u)->no_invent_; };
    b.lockstep_tag = [](void*) { return "lockstep_pinned"; };
    hnet_sched_bind(&b);
  }
  // The remote view: tip and lead as the driver hands them over.
  hnet_session_stats view(uint32_t tip, int32_t lead) {
    hnet_session_stats s = {};
    s.remote_tip = tip;
    s.remote_lead = lead;
    return s;
  }
  // Moves only the clock that the now_ms hook reports. The platform clock fake, which the session
  // reads, stays where it was.
  void tick(uint32_t ms) { now_ += ms; }
  // Makes the tip look healthy: it advanced 16 ms ago and again now.
  void healthy_tip(uint32_t tip) {
    // The tip has to be 1 or more, as tip - 1 would wrap at 0.
    hnet_session_stats a = view(tip - 1, 1), b = view(tip, 1);
    hnet_sched_pre_admit(tip, tip, &a);
    tick(16);
    hnet_sched_pre_admit(tip, tip, &b);
  }
  const char* miss(uint32_t wire, uint32_t tip, int32_t lead, int* result, int seat = 1) {
    hnet_session_stats s = view(tip, lead);
    // A null reason becomes an empty string, since the callers compare it with EXPECT_STREQ or
    // build a std::string from it.
    const char* why = nullptr;
    *result = hnet_sched_on_remote_miss(seat, wire, wire, &s, cap_, &why);
    return why ? why : "";
  }

  hnet_sched_ctx ctx_ = {};
  hnet_sched_ctx* prev_ = nullptr;
  hnet_session* session_ = nullptr;
  int32_t delay_ = 3, pred_ = 7, mode_ = 0, rollback_ = 1;
  int cap_ = 7;  // the prediction cap handed to the miss decision
  uint32_t seat_ = 0;
  uint32_t now_ = 100000, rtt_ = 0;
  int episode_ = 0, no_invent_ = 0;
};

TEST_F(RbSched, DebtOf14HoldsThreeNewWireTicks6And6And2Ms) {
  ctx_.debt_ms = 14;
  const uint32_t holds[] = {6, 6, 2, 0};
  for (uint32_t w = 1; w <= 4; w++) {
    hnet_session_stats s = view(w + 3, 3);
    uint32_t held = 0;
    // Asks again for the same wire tick once per millisecond until it is admitted. The bound of 20
    // turns a hold that never ends into a failed comparison instead of a hang. One wire tick pays
    // at most 6 ms, so 14 goes 14, 8, 2, 0 and the fourth tick is not held.
    while (hnet_sched_pre_admit(w, w, &s) && held < 20) {
      EXPECT_STREQ(hnet_sched_admit_stall_tag(), "timesync_pace");
      tick(1);
      held++;
    }
    EXPECT_EQ(held, holds[w - 1]) << "wire " << w;
    tick(20);  // no tick estimate from 26 ms gaps... still within 1-250: keep going
  }
  EXPECT_EQ(ctx_.debt_ms, 0u);
}

TEST_F(RbSched, NegativeLeadAddsDebtAtTheEighthStepAndEveryFourthAfter) {
  hnet_session_stats s = view(10, -2);
  // Running totals of debt_added, not the amount per step: 8 ms arrive at step 8 and another 8 at
  // step 12. The clock and the wire tick stand still throughout, so the streak counts calls with a
  // negative lead.
  const uint32_t added_after[] = {0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 16};
  for (int step = 0; step < 12; step++) {
    hnet_sched_pre_admit(12, 12, &s);
    EXPECT_EQ(ctx_.n.debt_added, added_after[step]) << "step " << step + 1;
  }
  // One call with a positive lead is enough to reset the streak to zero.
  hnet_session_stats ok = view(14, 2);
  hnet_sched_pre_admit(12, 12, &ok);
  EXPECT_EQ(ctx_.ahead_streak, 0u);
}

TEST_F(RbSched, HealthyGapOneWaitsRttHalfPlusFourThenInventsPhase) {
  rtt_ = 10;
  // Refreshes the tip first, so the wait below comes from the gap-1 grace and not from a stale
  // tip.
  healthy_tip(20);
  int r;
  EXPECT_STREQ(miss(21, 20, 1, &r), "gap1_grace");
  EXPECT_EQ(r, 1);
  tick(8);
  EXPECT_STREQ(miss(21, 20, 1, &r), "gap1_grace");
  EXPECT_EQ(r, 1);
  // The grace is 10 / 2 + 4 = 9 ms from the first miss. At 8 ms the row is still waited for, and
  // this millisecond reaches the limit.
  tick(1);
  EXPECT_STREQ(miss(21, 20, 1, &r), "GAP1_PHASE");
  EXPECT_EQ(r, 0);
  // Inventing also clears the stall tag that the two waits before it had set.
  EXPECT_STREQ(hnet_sched_admit_stall_tag(), "");
  EXPECT_EQ(ctx_.n.invent_gap1, 1u);
}

TEST_F(RbSched, BootTipWaitsWhileTheTipIsWithinTheDelayPrefix) {
  // The boundary is not simply D: with D = 1 a tip of 2 still waits and 3 does not. With D = 3 the
  // last waiting tip is 3.
  const struct {
    int32_t delay;
    uint32_t tip;
    bool boot_wait;
  } cases[] = {{3, 3, true}, {3, 4, false}, {1, 2, true}, {1, 3, false}, {0, 0, true}};
  for (const auto& c : cases) {
    delay_ = c.delay;
    int r;
    // The wire is two past the tip, well inside the cap of 7, so a prediction freeze cannot hide
    // the boot decision. Cases without a boot wait only require some other reason, whichever it
    // is.
    const char* why = miss(c.tip + 2, c.tip, 2, &r);
    EXPECT_EQ(std::string(why) == "boot_tip_wait", c.boot_wait) << "D=" << c.delay << " tip=" << c.tip << " " << why;
    if (c.boot_wait) {
      EXPECT_EQ(r, 1);
      EXPECT_STREQ(hnet_sched_admit_stall_tag(), "boot_tip_wait");
    }
  }
}

TEST_F(RbSched, LockstepWaitsWithItsTagInsteadOfInventing) {
  no_invent_ = 1;
  int r;
  EXPECT_STREQ(miss(30, 29, 1, &r), "lockstep_pinned");
  EXPECT_EQ(r, 1);
  // Five seconds without the row must not turn the wait into an invention, so this wait has no
  // timeout within that span.
  tick(5000);
  EXPECT_STREQ(miss(30, 29, 1, &r), "lockstep_pinned");
  EXPECT_EQ(ctx_.n.invent_gap1 + ctx_.n.invent_gap2 + ctx_.n.invent_gap3, 0u);
}

TEST_F(RbSched, BeyondThePredictionCapTheFrameFreezesUntilPostAdmit) {
  int r;
  // Capture starts before the first miss because the enter line is written there, while the exit
  // line is written by post_admit.
  testing::internal::CaptureStderr();
  EXPECT_STREQ(miss(28, 20, -8, &r), "pcap_freeze");  // 28 > 20 + P(7)
  EXPECT_STREQ(miss(28, 20, -8, &r), "pcap_freeze");
  hnet_sched_post_admit(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 1);
  EXPECT_NE(err.find("rbe: pcap FREEZE enter wire=28 remote=20 P=7 gap=8 D=3\n"), std::string::npos);
  EXPECT_NE(err.find("rbe: pcap FREEZE exit (remote caught up / invent ok) D=3 enters=1\n"), std::string::npos);
  // Both misses count as stalls, yet the log reports enters=1: repeated misses inside one freeze
  // do not open a new one.
  EXPECT_EQ(ctx_.n.pcap_stalls, 2u);
  EXPECT_STREQ(miss(27, 20, -7, &r), "depth_stale_wait") << "27 is within the cap";
}

TEST_F(RbSched, AfterAnEpisodeInventionWaitsUntilTheCushionIsRebuilt) {
  const struct {
    int32_t pred;
    int32_t full_lead;  // a lead that counts as rebuilt
    int32_t absurd;     // a lead above the window
  } cases[] = {{0, 7, 8}, {7, 10, 11}};  // D + 4, or D + P
  cap_ = 16;
  for (const auto& c : cases) {
    pred_ = c.pred;
    // Sets the rebuild state again for each case, since the case before it ended with the cushion
    // rebuilt.
    hnet_sched_note_episode_boundary();
    int r;
    EXPECT_STREQ(miss(40, 38, 2, &r), "cushion_rebuild");
    testing::internal::CaptureStderr();
    // One tick above the full lead, 8 against 7 in the first case and 11 against 10 in the second,
    // to pin the upper edge of the window. The rebuild state must survive this call, so the next
    // call is the one that ends it.
    hnet_session_stats absurd = view(40 + c.absurd, c.absurd);
    hnet_sched_pre_admit(40, 40, &absurd);
    EXPECT_TRUE(ctx_.rebuild) << "an absurd lead is not a rebuilt cushion";
    hnet_session_stats full = view(40 + c.full_lead, c.full_lead);
    hnet_sched_pre_admit(40, 40, &full);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rbe: cushion KEEP (absurd lead="), std::string::npos);
    EXPECT_NE(err.find("rbe: cushion rebuilt FULL remote_lead=" + std::to_string(c.full_lead) + " D=3\n"),
              std::string::npos);
    EXPECT_FALSE(ctx_.rebuild);
    EXPECT_STRNE(miss(41, 40, 1, &r), "cushion_rebuild");
    tick(2000);
  }
}

TEST_F(RbSched, AutoDelayTargetTable) {
  const struct {
    int d, mode;
    // These columns are in a different order from the function's arguments: lead_min comes after
    // tick_est here but before it in the call below. For a raise, the average lateness is rounded
    // up to whole ticks: 630 / 21 = 30 ms at 17 ms per tick gives 2. In the row with a lead of -3,
    // lateness alone would ask for 1 tick, and the larger need of 4 wins.
    uint32_t ticks, misses, late_n, late_sum, tick_est;
    int32_t lead_min;
    int target;
  } cases[] = {
      {5, 0, 119, 0, 0, 0, 17, 4, -1},     // fewer than 120 ticks: no decision
      {5, 0, 120, 0, 0, 0, 17, 2, 5},      // clean and no spare lead: keep
      {8, 0, 200, 0, 0, 0, 17, 6, 4},      // clean with lead 6: lower by 4
      {5, 0, 200, 0, 0, 0, 17, 6, 3},      // ...but not below the floor of 3
      {5, 1, 200, 0, 0, 0, 17, 6, 6},      // the mode floor is 6
      {5, 0, 1000, 20, 20, 600, 17, 0, 5}, // 20 per mille is under 21: keep
      {5, 0, 1000, 21, 21, 630, 17, 0, 7}, // 21 per mille, 30 ms late: +2
      {5, 0, 1000, 21, 21, 210, 17, 0, 6}, // 10 ms late: +1
      {5, 0, 1000, 50, 50, 500, 17, -3, 9},// a lead of -3 needs 4
      {14, 0, 1000, 50, 50, 5000, 0, -3, 16},  // capped at 16; no tick estimate means 17 ms
      {5, 0, 1000, 50, 0, 0, 17, -3, 5},   // misses but nothing arrived late: keep
  };
  for (const auto& c : cases)
    EXPECT_EQ(hnet_sched_auto_delay_target(c.d, c.mode, c.ticks, c.misses, c.late_n, c.late_sum, c.lead_min,
                                           c.tick_est),
              c.target)
        << "D=" << c.d << " ticks=" << c.ticks << " misses=" << c.misses << " lead_min=" << c.lead_min;
}


// Adds a running host session, because delay changes are posted to a session, and drives the
// scheduler over many ticks. The base fixture owns the session and destroys it in TearDown.
class RbSchedHost : public RbSched {
 protected:
  void SetUp() override {
    RbSched::SetUp();
    // The binding was made while session_ was still null. It holds the address of session_, so
    // this assignment reaches the scheduler without another bind().
    session_ = running_host(3);
    ASSERT_NE(session_, nullptr);
  }
  void feed(int n, bool missed, int32_t lead, uint32_t step_ms = 30) {
    for (int i = 0; i < n; i++) {
      hnet_session_stats s = view(sim_ + 10, lead);
      // The verdict is ignored: feed moves on to the next tick even when the scheduler asks for a
      // hold, so n ticks always take n * step_ms.
      hnet_sched_pre_admit(sim_, sim_, &s);
      if (missed) {
        // Lockstep is switched on around the miss so that it ends in a wait and not in an invented
        // row. The hit is noted only after the clock step, which makes the row step_ms late.
        no_invent_ = 1;
        int r;
        miss(sim_, sim_ + 10, lead, &r);
        no_invent_ = 0;
      }
      tick(step_ms);
      if (missed) hnet_sched_note_remote_hit();
      sim_++;
    }
  }
  void freeze() {
    int r;
    // A gap of 30 is far beyond the cap of 7. The post_admit call closes the freeze, so each call
    // of this helper counts as a separate one.
    miss(sim_ + 30, sim_, -30, &r);
    hnet_sched_post_admit(0);
  }
  uint32_t sim_ = 10;
};

TEST_F(RbSchedHost, AutoDelayRaisesDFromLateArrivals) {
  delay_ = 3;
  feed(1, false, 0);  // the first evaluation time
  testing::internal::CaptureStderr();
  feed(200, true, 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Every row 30 ms late at a 30 ms tick: one tick more.
  EXPECT_NE(err.find("rbe: auto delay 3 → 4 (arrival: miss="), std::string::npos) << err.substr(0, 2000);
  // The raise is left on the session as a pending change to 4.
  EXPECT_EQ(session_->delay_pending, 1);
  EXPECT_EQ(session_->delay_new, 4);
}

TEST_F(RbSchedHost, NoAutoDelayDecreaseWithin30SecondsOfAFreeze) {
  delay_ = 8;
  feed(1, false, 6);
  // Capture begins after the freeze, so only what the clean ticks log is searched.
  freeze();
  testing::internal::CaptureStderr();
  feed(900, false, 6);  // 27 s of clean ticks with a spare lead
  std::string early = testing::internal::GetCapturedStderr();
  EXPECT_EQ(early.find("rbe: auto delay"), std::string::npos);
  testing::internal::CaptureStderr();
  // Another 200 * 30 ms = 6 s brings the time since the freeze to 33 s, past the 30 s limit. The
  // lead of 6 then lowers D by 4, which stays above the floor of 3.
  feed(200, false, 6);
  std::string later = testing::internal::GetCapturedStderr();
  EXPECT_NE(later.find("rbe: auto delay 8 → 4"), std::string::npos);
}

TEST_F(RbSchedHost, ThreeFreezesWithinFiveSecondsBumpDAtMostEveryTenSeconds) {
  delay_ = 3;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) {
    freeze();
    tick(1000);
  }
  std::string first = testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("rbe: adaptive delay bump 3 → 4 (pcap freezes in window; P stays 7)\n"), std::string::npos);
  // The test sets D itself, so a further bump has to read 4 → 5.
  delay_ = 4;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) {
    freeze();
    tick(1000);
  }
  // The first bump came with the freeze at 2 s. The freezes at 3, 4 and 5 s fall inside its ten
  // seconds and must not bump. This step moves the clock from 6 to 13 s, so the freezes at 13, 14
  // and 15 s may.
  tick(7000);
  for (int i = 0; i < 3; i++) {
    freeze();
    tick(1000);
  }
  std::string next = testing::internal::GetCapturedStderr();
  // Equal first and last positions mean at most one match, but they are also equal when there is
  // none. The next check rules that out.
  EXPECT_EQ(next.find("bump 4 → 5"), next.rfind("bump 4 → 5")) << "one bump in the next ten seconds";
  EXPECT_NE(next.find("bump 4 → 5"), std::string::npos);
  delay_ = 16;
  // Clears the ten-second spacing, so it cannot be the reason that no bump follows.
  tick(20000);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) freeze();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("adaptive delay bump"), std::string::npos) << "16 is the cap";
}

TEST_F(RbSchedHost, CommittedDelayTwoIsRaisedToTheRollbackFloor) {
  delay_ = 0;
  session_->committed_delay = 2;
  testing::internal::CaptureStderr();
  // The scheduler writes the result through the bound delay pointer, so it shows up in delay_. The
  // committed 2 becomes 3 because rollback_ is on, and the logged 0 is the old delay_.
  hnet_sched_sync_delay_from_session();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(delay_, 3);
  EXPECT_NE(err.find("rbe: delay committed 0 → 3 (session)\n"), std::string::npos);
  session_->committed_delay = 1;
  hnet_sched_sync_delay_from_session();
  EXPECT_EQ(delay_, 3) << "a committed delay below 2 is ignored";
}

TEST_F(RbSched, StallTagIsCutAt79Characters) {
  std::string long_tag(120, 't');
  hnet_sched_set_admit_stall(long_tag.c_str());
  EXPECT_EQ(strlen(hnet_sched_admit_stall_tag()), 79u);
  hnet_sched_set_admit_stall("");
  EXPECT_STREQ(hnet_sched_admit_stall_tag(), "");
  // D is 3 here and does not shift the result.
  EXPECT_EQ(hnet_sched_wire_for_sim(42), 42u) << "real delay: tick T plays wire T";
}

// ---- Setting variants (each its own ctest process) ------------------------------

TEST_F(RbSched, EnvGap1GraceZeroInventsAtOnceWithLegacy) {
  const char* rbe = getenv("RBE_RB_GAP1_GRACE_MS");
  const char* psx = getenv("PSX_RB_GAP1_GRACE_MS");
  // The PSX name counts only when the RBE one is unset or empty: RBE "6" with PSX "0" is not zero,
  // RBE "" with PSX "0" is. Only the first character is looked at.
  bool zero = (rbe && *rbe == '0') || ((!rbe || !*rbe) && psx && *psx == '0');
  if (!zero) GTEST_SKIP() << "runs as RbSchedEnv.Gap1GraceZero and RbSchedEnv.PsxAlias";
  rtt_ = 10;
  healthy_tip(20);
  int r;
  // The same setup waits 9 ms under the default settings, but here the very first miss invents.
  EXPECT_STREQ(miss(21, 20, 1, &r), "GAP1_LEGACY");
  EXPECT_EQ(r, 0);
}

TEST_F(RbSched, EnvInventGraceZeroTurnsGraceIntoInvention) {
  const char* v = getenv("RBE_RB_INVENT_GRACE_MS");
  if (!v || strcmp(v, "0") != 0) GTEST_SKIP() << "runs as RbSchedEnv.InventGraceZero";
  rtt_ = 10;
  healthy_tip(20);
  int r;
  // No time has passed since the tip was refreshed, so the answer comes without any grace. The
  // reason stays GAP1_PHASE, unlike the LEGACY one of a zero gap-1 grace.
  EXPECT_STREQ(miss(21, 20, 1, &r), "GAP1_PHASE");
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(miss(19, 20, 1, &r), "RUNWAY_EMPTY") << "a hole below the tip";
}

TEST_F(RbSched, EnvGap1InventOffWaitsForAStaleTip) {
  const char* v = getenv("RBE_RB_GAP1_INVENT");
  if (!v || strcmp(v, "0") != 0) GTEST_SKIP() << "runs as RbSchedEnv.Gap1InventOff";
  rtt_ = 10;
  int r;
  // There is no healthy_tip call here, so the age of tip 20 starts with this miss. It waits at 149
  // ms and is stale at 150.
  EXPECT_STREQ(miss(21, 20, 1, &r), "tip_stale_wait");
  tick(149);
  EXPECT_STREQ(miss(21, 20, 1, &r), "tip_stale_wait");
  tick(1);
  EXPECT_STREQ(miss(21, 20, 1, &r), "TIP_STALE");
}

TEST_F(RbSched, EnvCrossOsPacingLineNamesThisPlatform) {
  const char* v = getenv("PSX_NETPLAY_CROSS_OS_PACING_DIAG");
  if (!v || strcmp(v, "1") != 0) GTEST_SKIP() << "runs as RbSchedEnv.CrossOsPacingDiag";
  hnet_session_stats s = view(12, 2);
  testing::internal::CaptureStderr();
  // The first call logs at once. The next line is due a full second later and may come from
  // post_admit as well.
  hnet_sched_pre_admit(10, 10, &s);
  hnet_sched_post_admit(0);  // within the second: no second line
  tick(1000);
  hnet_sched_post_admit(0);
  std::string err = testing::internal::GetCapturedStderr();
  size_t first = err.find("rbe: cross_os_pacing platform=linux slot=0 sim=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(err.find("rbe: cross_os_pacing platform=linux", first + 1), std::string::npos);
  // Searches past the second line for a third. If there were only one line, npos + 1 would wrap to
  // 0 and the outer search would find that line again, so the check would fail then too.
  EXPECT_EQ(err.find("rbe: cross_os_pacing", err.find("rbe: cross_os_pacing", first + 1) + 1), std::string::npos);
}

}  // namespace
