// Rollback episodes: whole matches with forced mispredictions over a slow,
// lossy fake link against the oracle in both replay shapes, and the
// episode's stages and edge cases against one driver whose peer the test
// scripts (sealed rows, baselines and POST digests answered or withheld).
#include <gtest/gtest.h>

#include "net/rollback/rb_core.h"
#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

// ---- Whole matches ---------------------------------------------------------------

struct MatchCase {
  const char* name;
  int seats;
  int32_t shape;
};

class RbEpisodeRuns : public RbTest {
 protected:
  void run_match(const MatchCase& c, uint32_t ticks, uint32_t latency, uint32_t jitter, uint32_t loss,
                 uint32_t seed = 11);
};

class RbEpisodeMatch : public RbEpisodeRuns, public ::testing::WithParamInterface<MatchCase> {};

const MatchCase kMatches[] = {
    {"TwoInline", 2, HNET_RB_REPLAY_INLINE},
    {"TwoIncremental", 2, HNET_RB_REPLAY_INCREMENTAL},
    {"ThreeInline", 3, HNET_RB_REPLAY_INLINE},
    {"ThreeIncremental", 3, HNET_RB_REPLAY_INCREMENTAL},
};

TEST_P(RbEpisodeMatch, ForcedMispredictionsAreRepairedToTheOraclesState) { run_match(GetParam(), 1500, 40, 15, 5); }

// The soak (about 2 s on the driven clock): SORVEX_SOAK_TICKS shortens or
// lengthens it and SORVEX_SOAK_SEED picks another link seed.
static uint32_t soak_ticks() {
  const char* v = getenv("SORVEX_SOAK_TICKS");
  return v && atoi(v) > 100 ? (uint32_t)atoi(v) : 20000;
}
static uint32_t soak_seed() {
  const char* v = getenv("SORVEX_SOAK_SEED");
  return v && atoi(v) > 0 ? (uint32_t)atoi(v) : 11;
}

class RbEpisodeSoak : public RbEpisodeRuns {};

TEST_F(RbEpisodeSoak, ThreePeers20000TicksOverASlowLossyLink) {
  run_match({"Soak", 3, HNET_RB_REPLAY_INLINE}, soak_ticks(), 100, 30, 20, soak_seed());
}

void RbEpisodeRuns::run_match(const MatchCase& c, uint32_t kTicks, uint32_t latency, uint32_t jitter, uint32_t loss,
                              uint32_t seed) {
  EnvGuard force("HNET_RB_FORCE_MISPREDICT", "7");
  replay_shape_ = c.shape;
  make_sessions(c.seats, 3);
  ASSERT_TRUE(run_until_running());
  set_links(latency, jitter, loss, seed);
  start_drivers(3);
  ASSERT_TRUE(run_ticks(kTicks - 60, (int)kTicks * 40, 16)) << "sim " << hnet_rb_driver_sim_tick(peers_[0].d);
  ASSERT_TRUE(settle_at(kTicks, 60000)) << settle_report();
  uint32_t oracle = oracle_digest(kTicks);
  for (int i = 0; i < c.seats; i++) {
    RbPeer& p = peers_[i];
    EXPECT_EQ(toy_digest(p.host.state), oracle) << "seat " << i;
    EXPECT_GT(p.d->opened_initiator, 3u) << "seat " << i;
    EXPECT_GT(p.host.count("toy: RB committed epoch="), 3) << "seat " << i;
    EXPECT_GT(hnet_rb_driver_resim_ticks(p.d), 0u);
    EXPECT_EQ(p.host.count("RB correction LOST"), 0) << "seat " << i;
    EXPECT_EQ(p.host.resim_depth, 0) << "every resim_begin was ended";
  }
}

static std::string case_name(const ::testing::TestParamInfo<MatchCase>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(, RbEpisodeMatch, ::testing::ValuesIn(kMatches), case_name);

}  // namespace
}  // namespace rb_test

namespace rb_test {
namespace {

// ---- Edge cases against a match in lockstep (nothing mispredicts) -------------------

class RbEpisodeEdge : public RbTest {
 protected:
  // Opens an episode on `who` at tick m and runs until every peer is idle.
  bool open_and_settle(int who, uint32_t m) {
    if (!rbd_begin_initiator(peers_[who].d, m, (who + 1) % n_)) return false;
    for (int it = 0; it < 4000; it++) {
      run_frames(1, 16);
      bool idle = true;
      for (int k = 0; k < n_; k++) idle = idle && peers_[k].d->phase == RBD_IDLE;
      if (idle) return true;
    }
    return false;
  }
};

TEST_F(RbEpisodeEdge, EpochsAreCounterTimesEightPlusTheInitiatorSeat) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(3, 3);
  ASSERT_TRUE(run_ticks(60, 20000, 16));
  ASSERT_TRUE(open_and_settle(2, hnet_rb_driver_sim_tick(peers_[2].d) - 5));
  ASSERT_TRUE(run_ticks(hnet_rb_driver_sim_tick(peers_[2].d) + 40, 20000, 16));
  peers_[2].d->cooldown_until = 0;
  ASSERT_TRUE(open_and_settle(2, hnet_rb_driver_sim_tick(peers_[2].d) - 5));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(peers_[i].host.count(" epoch=10\n"), 1) << "seat " << i;
    EXPECT_EQ(peers_[i].host.count(" epoch=18\n"), 1) << "seat " << i;
    EXPECT_EQ(peers_[i].host.count("toy: RB committed epoch="), 2) << "seat " << i;
  }
}

TEST_F(RbEpisodeEdge, ASpanOf65TicksIsRefusedAnd64Open) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_sessions(2, 3);
  ASSERT_TRUE(run_until_running());
  for (int i = 0; i < 2; i++) {
    rbe_snap_ring_destroy(peers_[i].host.ring);
    peers_[i].host.ring = rbe_snap_ring_create(200);
  }
  start_drivers(3);
  ASSERT_TRUE(run_ticks(120, 20000, 16));
  hnet_rb_driver* d = peers_[0].d;
  uint32_t last = hnet_rb_driver_sim_tick(d) - 1;
  EXPECT_EQ(rbd_begin_initiator(d, last - 64, 1), 0);
  EXPECT_EQ(peers_[0].host.count("toy: RB episode refused — span " + std::to_string(last - 64) + ".." +
                                 std::to_string(last) + " exceeds the 64-row seal mask (fork_cap=0)\n"),
            1);
  EXPECT_EQ(rbd_begin_initiator(d, last - 63, 1), 1);
  EXPECT_EQ(d->ep.target_tick - d->ep.load_tick, 63u);
}

}  // namespace
}  // namespace rb_test
