// Rollback driver set-up: refused starts, the settings table, the derived
// prediction and tip runway, lockstep pinning, what survives a restart,
// the start line, the debug line, phase names and the log channel.
#include <gtest/gtest.h>

#include "net/rollback/rb_core.h"
#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

// Starts one driver against a toy host and reads the outcome from the return value of the start,
// the host's recorded log lines and the driver's own fields. No frame is run here, so what a test
// sees comes from the start itself or from direct calls. The config and the callback table are
// built once in SetUp and then edited in place, and a later start picks the edits up. Several
// tests start the same driver again without a shutdown between, so a start has to replace the
// settings of the one before.
class RbDriverSetup : public RbTest {
 protected:
  void SetUp() override {
    RbTest::SetUp();
    p_.host.ring = rbe_snap_ring_create(16);
    p_.d = hnet_rb_driver_create();
    p_.cfg = rb_config(&p_);
    p_.table = toy_host_table(&p_.host);
  }
  // Undoes SetUp in reverse: the driver goes first, while the snapshot ring held by its host still
  // exists.
  void TearDown() override {
    hnet_rb_driver_destroy(p_.d);
    rbe_snap_ring_destroy(p_.host.ring);
    RbTest::TearDown();
  }
  int start() { return hnet_rb_driver_start(p_.d, &p_.cfg, &p_.table); }
  RbPeer p_;
};

// The same hole in the table is accepted or refused by replay shape alone. The second start is
// refused on a driver that is already running, so the check can't be skipped on a restart.
TEST_F(RbDriverSetup, MissingRunTickIsRefusedOnlyForTheInlineShape) {
  p_.table.run_tick = nullptr;
  p_.cfg.replay_shape = HNET_RB_REPLAY_INCREMENTAL;
  EXPECT_EQ(start(), 1);
  EXPECT_EQ(p_.host.count("toy: RB replay shape: incremental (one replayed tick per host iteration)\n"), 1);
  p_.cfg.replay_shape = HNET_RB_REPLAY_INLINE;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(p_.host.count("toy: RB start refused — host callback run_tick (required by HNET_RB_REPLAY_INLINE) is "
                          "missing. A driver with a hole in its host would run a rollback path that cannot work, "
                          "with no error.\n"),
            1);
}

// Two slots are empty, but the check stops at the first, so now_ms never reaches the log.
// Reordering the checks changes which name is reported.
TEST_F(RbDriverSetup, TheFirstMissingSlotInCheckOrderIsNamed) {
  p_.table.snap_has = nullptr;
  p_.table.now_ms = nullptr;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(p_.host.count("host callback snap_has is missing"), 1);
  EXPECT_EQ(p_.host.count("now_ms"), 0);
  EXPECT_EQ(hnet_rb_driver_sim_tick(p_.d), 0u);
}

// Without a config or a host the refusal goes to stderr under the plain hnet_rb prefix, even when
// the other argument was given. With both present and only the session missing, it goes through
// the host's log.
TEST_F(RbDriverSetup, NullConfigHostOrSessionBindingIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(hnet_rb_driver_start(p_.d, nullptr, &p_.table), 0);
  EXPECT_EQ(hnet_rb_driver_start(p_.d, &p_.cfg, nullptr), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("hnet_rb: driver start with no config — refused\n"), std::string::npos);
  EXPECT_NE(err.find("hnet_rb: driver start with no host — refused\n"), std::string::npos);
  p_.cfg.session = nullptr;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(p_.host.count("RB start with no session binding — cfg.session is NULL"), 1);
  EXPECT_EQ(hnet_rb_driver_start(nullptr, &p_.cfg, &p_.table), 0);
  EXPECT_EQ(hnet_rb_driver_poll_admit(p_.d), 0);
}

struct PredictionCase {
  const char* prefixed;  // TOY_RB_PREDICTION (nullptr: unset)
  const char* generic;   // HNET_RB_PREDICTION
  int32_t delay;
  int32_t expected;
};

// Each start reads the environment again, and also p_.delay, although the config was built before
// the delay changed. The derived default is D + 4 held within 6..16: D=5 gives 9, D=0 gives 4 and
// is raised to 6, D=14 gives 18 and is cut to 16. An empty prefixed variable still hides the
// generic one, which is why "20" is ignored in the first row.
TEST_F(RbDriverSetup, PredictionSettingsAndDefault) {
  const PredictionCase cases[] = {
      {"", "20", 2, 6},          // an empty prefixed variable means the default
      {nullptr, "20", 2, 20},    // only the generic one: taken
      {nullptr, "40", 2, 6},     // out of range: default, not clamped
      {nullptr, "20x", 2, 6},    // not a whole number: default
      {"12", "20", 2, 12},       // the prefixed one wins
      {nullptr, nullptr, 5, 9},  // clamp(D + 4, 6, 16)
      {nullptr, nullptr, 0, 6},
      {nullptr, nullptr, 14, 16},
  };
  for (const PredictionCase& c : cases) {
    EnvGuard a("TOY_RB_PREDICTION", c.prefixed), b("HNET_RB_PREDICTION", c.generic);
    p_.delay = c.delay;
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(p_.d->resolved_prediction, c.expected)
        << (c.prefixed ? c.prefixed : "-") << "/" << (c.generic ? c.generic : "-") << " D=" << c.delay;
  }
  // The delay is still 14 from the last row, where the derived value is 16, so a 7 can only have
  // come from the config.
  int32_t given = 7;
  p_.cfg.prediction = &given;
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(p_.d->resolved_prediction, 7);
}

// The light depth is the larger of 16 and the runway: 4 leaves it at 16, 20 lifts it to 20. An
// out-of-range 33 falls back to the default of 12 and is not clamped.
TEST_F(RbDriverSetup, TipRunwayReachesTheCore) {
  const struct {
    const char* value;
    uint32_t runway, light_depth;
  } cases[] = {{"4", 4, 16}, {"20", 20, 20}, {nullptr, 12, 16}, {"33", 12, 16}};
  for (const auto& c : cases) {
    EnvGuard e("HNET_RB_TIP_RUNWAY", c.value);
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(hnet_rb_get_tip_runway(p_.d->core), c.runway) << (c.value ? c.value : "unset");
    EXPECT_EQ(hnet_rb_get_light_tip_max_depth(p_.d->core), c.light_depth);
  }
}

TEST_F(RbDriverSetup, LockstepPinning) {
  {
    EnvGuard e("TOY_RB_LOCKSTEP", "1");
    ASSERT_EQ(start(), 1);
    EXPECT_TRUE(p_.d->set.lockstep_pinned);
    EXPECT_EQ(p_.host.count("rbe: LOCKSTEP pinned on — remote input is never predicted (TOY_RB_LOCKSTEP)\n"), 1);
  }
  {
    // The setting stays at 0 for both starts. Seat 2 lies past the last of two seats (0 and 1),
    // and that pins lockstep in spite of the 0.
    EnvGuard e("HNET_RB_LOCKSTEP", "0");
    ASSERT_EQ(start(), 1);
    EXPECT_FALSE(p_.d->set.lockstep_pinned);
    p_.seat = 2;  // an observer of two seats
    ASSERT_EQ(start(), 1);
    EXPECT_TRUE(p_.d->set.lockstep_pinned);
    EXPECT_EQ(p_.host.count("(observer)\n"), 1);
  }
}

// Both are set before the first start, so they must outlast that start as well as the shutdown and
// the second one.
TEST_F(RbDriverSetup, IdentityAndModSetSurviveARestart) {
  hnet_rb_driver_set_identity(p_.d, 0x1234, 0x5678);
  hnet_rb_driver_set_modset(p_.d, "mods: none", nullptr, nullptr);
  ASSERT_EQ(start(), 1);
  hnet_rb_driver_shutdown(p_.d);
  EXPECT_EQ(hnet_rb_driver_poll_admit(p_.d), 0);
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(p_.d->kept.build_word, 0x1234u);
  EXPECT_EQ(p_.d->kept.content_word, 0x5678u);
  EXPECT_STREQ(p_.d->kept.modset_context, "mods: none");
}

TEST_F(RbDriverSetup, StartLineDebugStateAndPhaseNames) {
  p_.delay = 3;
  ASSERT_EQ(start(), 1);
  // P=7 is the derived prediction, 3 + 4, and 12 is the default runway.
  EXPECT_EQ(p_.host.count("toy: ROLLBACK start slot=0 slots=2 D=3 P=7 snap_interval=1 snap_depth=40 (reach 40 ticks) "
                          "tip_runway=12\n"),
            1);
  char buf[256];
  hnet_rb_driver_debug_state(p_.d, buf, sizeof buf);
  EXPECT_STREQ(buf, "stage=idle epoch=0 span=0..0 sim=0 age_ms=0 seal=0 answered=0 posts=0 commits=0 expect=2 "
                    "deferred=0 hc1=0:00");
  hnet_rb_driver_debug_state(nullptr, buf, sizeof buf);
  EXPECT_STREQ(buf, "no driver");
  // A size of zero must leave the buffer untouched, without even a terminator.
  char small[8] = "keep";
  hnet_rb_driver_debug_state(p_.d, small, 0);
  EXPECT_STREQ(small, "keep");
  // The order follows the numeric phase values, so renumbering a phase breaks this table. Index 5
  // is one past the last phase and, like -1, gives "?".
  const char* names[] = {"idle", "sealing", "replaying", "verifying", "tiphold", "?"};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(rbd_phase_name(i), names[i]);
  EXPECT_STREQ(rbd_phase_name(-1), "?");
}

// The tag "toy: ", 5000 letters and the newline make 5006 characters. A 4096-byte limit with its
// terminator keeps 4095, so the newline is lost too. The raw call adds no tag.
TEST_F(RbDriverSetup, LogLinesAreCutAt4096Bytes) {
  ASSERT_EQ(start(), 1);
  std::string big(5000, 'x');
  rb_log(p_.d, "%s\n", big.c_str());
  rb_log_raw(p_.d, "%s", "raw line\n");
  // Guards the size() - 2 below, which would wrap around on a shorter list.
  ASSERT_EQ(p_.host.lines.size() >= 2, true);
  const std::string& cut = p_.host.lines[p_.host.lines.size() - 2];
  EXPECT_EQ(cut.size(), 4095u);
  EXPECT_EQ(cut.rfind("toy: xxx", 0), 0u);
  EXPECT_EQ(p_.host.lines.back(), "raw line\n");
  p_.table.log = nullptr;
  p_.cfg.log_tag = nullptr;
  ASSERT_EQ(start(), 1);
  // Capture begins after the start, so the start's own lines stay out of the exact comparison.
  testing::internal::CaptureStderr();
  rb_log(p_.d, "to stderr %d\n", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hnet_rb: to stderr 7\n");
}

// The agreed tick is the lowest of the peers' confirmed ticks, and there is
// none while some peer has confirmed nothing; our digests are read from the
// records while they hold them.
TEST_F(RbDriverSetup, AgreedThroughIsTheLowestPeersAndNeedsEveryPeer) {
  p_.seats = 3;
  ASSERT_EQ(start(), 1);
  hnet_rb_driver* d = p_.d;
  for (uint32_t t = 0; t <= 5; t++) {
    hnet_hc_note_local(&d->hc[1], t, 100 + t);
    hnet_hc_note_local(&d->hc[2], t, 100 + t);
    hnet_hc_note_peer(&d->hc[1], t, 100 + t);
  }
  uint32_t tick = 0, digest = 0;
  EXPECT_EQ(hnet_rb_driver_agreed_through(d, &tick), 0) << "seat 2 has confirmed nothing";
  // Tick 5 arrives but can't count while 4 is missing.
  for (uint32_t t : {0u, 1u, 2u, 3u, 5u}) hnet_hc_note_peer(&d->hc[2], t, 100 + t);
  ASSERT_EQ(hnet_rb_driver_agreed_through(d, &tick), 1);
  EXPECT_EQ(tick, 3u) << "seat 2's chain stops at its missing tick 4";
  hnet_hc_note_peer(&d->hc[2], 4, 999);
  ASSERT_EQ(hnet_rb_driver_agreed_through(d, &tick), 1);
  EXPECT_EQ(tick, 3u) << "a different digest confirms nothing";
  // The matching digest closes the gap, and the tick 5 already noted joins at once: the result
  // jumps from 3 to 5.
  hnet_hc_note_peer(&d->hc[2], 4, 104);
  ASSERT_EQ(hnet_rb_driver_agreed_through(d, &tick), 1);
  EXPECT_EQ(tick, 5u);
  EXPECT_EQ(hnet_rb_driver_local_digest(d, 5, &digest), 1);
  EXPECT_EQ(digest, 105u);
  EXPECT_EQ(hnet_rb_driver_local_digest(d, 6, &digest), 0);
  // This tick falls in the same slot as tick 5, so the lookup must compare the stored tick and not
  // just find the slot filled.
  EXPECT_EQ(hnet_rb_driver_local_digest(d, 5 + HNET_HC_SLOTS, &digest), 0) << "a slot belongs to one tick";
}

TEST_F(RbDriverSetup, QueriesAndHoldOnAnIdleDriver) {
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(hnet_rb_driver_episode_active(p_.d), 0);
  EXPECT_EQ(hnet_rb_driver_refusal(p_.d), nullptr);
  EXPECT_EQ(hnet_rb_driver_last_fork(p_.d, nullptr, nullptr), 0);
  EXPECT_EQ(hnet_rb_driver_confirmed_remaining(p_.d), 0u);
  // The 7 is a marker: a failed agreed_through must leave the caller's tick as it was.
  uint32_t tick = 7, digest = 7;
  EXPECT_EQ(hnet_rb_driver_agreed_through(p_.d, &tick), 0) << "nothing is confirmed yet";
  EXPECT_EQ(hnet_rb_driver_local_digest(p_.d, 0, &digest), 0) << "no tick ran yet";
  EXPECT_EQ(tick, 7u);
  EXPECT_EQ(hnet_rb_driver_agreed_through(nullptr, &tick), 0);
  EXPECT_EQ(hnet_rb_driver_local_digest(nullptr, 0, &digest), 0);
  // The simulation already stands at 0, so this hold is settled at once, with no frame run.
  hnet_rb_driver_set_hold(p_.d, 0);
  EXPECT_EQ(p_.host.count("toy: RB hold set at 0 (sim 0)\n"), 1);
  EXPECT_EQ(hnet_rb_driver_hold_settled(p_.d), 1);
  hnet_rb_driver_clear_hold(p_.d);
  // A second release does nothing and logs nothing, hence the single line expected below. With no
  // hold set, hold_settled answers 0.
  hnet_rb_driver_clear_hold(p_.d);
  EXPECT_EQ(p_.host.count("toy: RB hold released at 0\n"), 1);
  EXPECT_EQ(hnet_rb_driver_hold_settled(p_.d), 0);
  EXPECT_EQ(hnet_rb_driver_sim_tick(nullptr), 0u);
  EXPECT_EQ(hnet_rb_driver_stall_tag(nullptr), nullptr);
}

}  // namespace
}  // namespace rb_test
