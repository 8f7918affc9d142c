// Link simulator: delays, jitter bounds, loss clamp, refusals, overflow and
// determinism, on a driven clock.
#include "net/netsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

// Drives a simulated link on a clock the tests move by hand: datagrams go in through
// hnet_netsim_hold, time is advanced, and hnet_netsim_due hands back one whose time has come, or
// 0. The fixture starts the fake clock at 1,000,000 ms and ends it after each test, so due times
// are exact to the millisecond. A simulator from make belongs to the test, which must destroy it.
// Several tests also read the queue entries and counters directly, so they depend on those fields
// as well as on the calls.
class NetSim : public ::testing::Test {
 protected:
  void SetUp() override { platform_clock_fake_begin(1'000'000'000'000ull); }
  void TearDown() override { platform_clock_fake_end(); }
  static void advance_ms(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
  static hnet_netsim* make(uint32_t latency, uint32_t jitter, uint32_t loss, uint32_t seed = 0) {
    hnet_netsim_settings s = {};
    s.latency_valid = s.jitter_valid = s.loss_valid = 1;
    s.latency = latency;
    s.jitter = jitter;
    s.loss = loss;
    // Seed 0 is passed as not given, so the simulator starts from its default seed and the run can
    // still be repeated.
    s.seed_valid = seed != 0;
    s.seed = seed;
    return hnet_netsim_create_from(&s);
  }
};

TEST_F(NetSim, LatencyDelaysEveryDatagram) {
  hnet_netsim* sim = make(100, 0, 0);
  ASSERT_NE(sim, nullptr);
  hnet_sockaddr_in from = hnet_sockaddr_make(0x7F000001, 4000);
  ASSERT_EQ(hnet_netsim_hold(sim, "abc", 3, &from), 1);
  advance_ms(40);
  ASSERT_EQ(hnet_netsim_hold(sim, "de", 2, nullptr), 1);
  uint8_t buf[16];
  hnet_sockaddr_in out;
  advance_ms(59);
  // 40 + 59 = 99 ms after the first hold: one millisecond short.
  EXPECT_EQ(hnet_netsim_due(sim, buf, sizeof buf, &out), 0);
  advance_ms(1);  // 100 ms after the first
  ASSERT_EQ(hnet_netsim_due(sim, buf, sizeof buf, &out), 3);
  EXPECT_TRUE(hnet_sockaddr_equal(&out, &from));
  // The second datagram was held at 40 ms, so it is due at 140 ms and must not leave along with
  // the first.
  EXPECT_EQ(hnet_netsim_due(sim, buf, sizeof buf, &out), 0);
  advance_ms(40);
  ASSERT_EQ(hnet_netsim_due(sim, buf, sizeof buf, &out), 2);
  EXPECT_EQ(out.family, 0);  // unknown sender stays zero
  // held counts over the simulator's life and stays at 2 after both have left; queued is what
  // waits now, and peak the most that ever waited at once.
  EXPECT_EQ(sim->held, 2u);
  EXPECT_EQ(sim->queued, 0u);
  EXPECT_EQ(sim->peak, 2u);
  hnet_netsim_destroy(sim);
}

TEST_F(NetSim, JitterStaysWithinLatencyPlusMinusJitter) {
  hnet_netsim* sim = make(100, 30, 0);
  ASSERT_NE(sim, nullptr);
  // The clock stands still during the holds, so each due time minus this value is exactly the
  // delay that was drawn.
  uint64_t now = hnet_os_monotonic_ms();
  uint64_t lo = ~0ull, hi = 0;
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(hnet_netsim_hold(sim, "x", 1, nullptr), 1);
  }
  for (uint32_t i = 0; i < sim->capacity; i++) {
    const hnet_netsim_entry& e = sim->queue[i];
    if (!e.used) continue;
    // Unsigned: a due time before now would wrap to a huge number and fail the upper bound.
    uint64_t d = e.due - now;
    lo = d < lo ? d : lo;
    hi = d > hi ? d : hi;
  }
  EXPECT_GE(lo, 70u);
  EXPECT_LE(hi, 130u);
  EXPECT_LT(lo, 80u);  // the spread is used, both ways
  EXPECT_GT(hi, 120u);
  hnet_netsim_destroy(sim);
}

TEST_F(NetSim, ClampsAndRefusals) {
  hnet_netsim* sim = make(100, 500, 0);
  ASSERT_NE(sim, nullptr);
  // Jitter is cut to the latency, so the shortest delay is 100 - 100 = 0 and never negative.
  EXPECT_EQ(sim->jitter, 100u);
  hnet_netsim_destroy(sim);

  sim = make(0, 0, 100);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->loss, 90u);
  for (int i = 0; i < 1000; i++) hnet_netsim_hold(sim, "x", 1, nullptr);
  // At 90 percent loss, 1000 datagrams lose about 900; the margin of 50 on each side is over five
  // standard deviations.
  EXPECT_GT(sim->dropped, 850u);
  EXPECT_LT(sim->dropped, 950u);
  hnet_netsim_destroy(sim);

  // Latency beyond 2000 is refused with null, where jitter and loss are clamped instead.
  EXPECT_EQ(make(2001, 0, 0), nullptr);
  EXPECT_EQ(make(0, 0, 0), nullptr);
  EXPECT_EQ(make(0, 50, 0), nullptr);  // jitter alone engages nothing
  sim = make(2000, 0, 0);
  EXPECT_NE(sim, nullptr);
  hnet_netsim_destroy(sim);
}

// The queue grows with the hold it must cover: a state transfer keeps its
// whole window in flight and sends it again after each time-out.
TEST_F(NetSim, QueueIsSizedForTheHold) {
  struct Case {
    uint32_t latency, jitter, capacity;
  } cases[] = {{0, 0, 4096}, {4, 0, 4352}, {10, 0, 4352}, {30, 10, 5120}, {50, 15, 5888}, {2000, 2000, 16384}};
  // The longest hold is latency plus jitter: 30 + 10 = 40 ms needs 5120 entries, 50 + 15 = 65 ms
  // needs 5888. Sizes go in steps of 256, so 4 ms and 10 ms share one.
  for (const Case& c : cases) EXPECT_EQ(hnet_netsim_capacity(c.latency, c.jitter), c.capacity) << c.latency;
}

TEST_F(NetSim, OverflowDeliversTheOneBeyondTheQueueUndelayed) {
  hnet_netsim* sim = make(10, 0, 0);
  ASSERT_NE(sim, nullptr);
  const uint32_t n = sim->capacity;
  ASSERT_EQ(n, hnet_netsim_capacity(10, 0));
  for (uint32_t i = 0; i < n; i++) ASSERT_EQ(hnet_netsim_hold(sim, "x", 1, nullptr), 1) << i;
  ::testing::internal::CaptureStderr();
  // A return of 0 means the datagram was not queued and the caller has to deliver it at once.
  EXPECT_EQ(hnet_netsim_hold(sim, "y", 1, nullptr), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("hnet: LINK SIMULATOR OVERFLOW — hold queue full at " +
                                                            std::to_string(n) + ", delivering undelayed (total 1)."),
            std::string::npos);
  EXPECT_EQ(sim->overflow, 1u);
  EXPECT_EQ(sim->queued, n);
  // Freed entries are taken again, and the held ones still leave oldest first.
  advance_ms(10);
  uint8_t buf[4];
  ASSERT_EQ(hnet_netsim_due(sim, buf, sizeof buf, nullptr), 1);
  // Takes the one freed slot but is due 10 ms after the rest, so slot order no longer matches age.
  ASSERT_EQ(hnet_netsim_hold(sim, "w", 1, nullptr), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(hnet_netsim_hold(sim, "v", 1, nullptr), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sim->overflow, 2u);
  uint32_t x = 0;
  while (hnet_netsim_due(sim, buf, sizeof buf, nullptr) == 1 && buf[0] == 'x') x++;
  // One 'x' left before the loop, so n - 1 remain; the loop then stops because 'w' is not due yet.
  EXPECT_EQ(x, n - 1) << "the later datagram overtook earlier ones of the same due time";
  advance_ms(10);
  ASSERT_EQ(hnet_netsim_due(sim, buf, sizeof buf, nullptr), 1);
  EXPECT_EQ(buf[0], 'w');
  EXPECT_EQ(hnet_netsim_hold(sim, "z", 0, nullptr), 0);     // not a datagram
  std::vector<uint8_t> big(1201, 1);
  // The queue is empty here, so the refusal comes from the size and not from a lack of room.
  EXPECT_EQ(hnet_netsim_hold(sim, big.data(), 1201, nullptr), 0);
  hnet_netsim_destroy(sim);
}

TEST_F(NetSim, TooSmallBufferDropsTheDatagram) {
  hnet_netsim* sim = make(10, 0, 0);
  ASSERT_EQ(hnet_netsim_hold(sim, "abcdef", 6, nullptr), 1);
  advance_ms(10);
  uint8_t buf[4];
  EXPECT_EQ(hnet_netsim_due(sim, buf, sizeof buf, nullptr), 0);
  // A return of 0 also means nothing is due; only the empty queue shows that the datagram was
  // discarded.
  EXPECT_EQ(sim->queued, 0u);
  hnet_netsim_destroy(sim);
}

TEST_F(NetSim, SameSeedSameSchedule) {
  auto schedule = [&](uint32_t seed) {
    hnet_netsim* sim = make(100, 40, 30, seed);
    std::vector<int64_t> out;
    uint64_t now = hnet_os_monotonic_ms();
    for (int i = 0; i < 200; i++) {
      // A loss is recognised by this counter moving, and is recorded as -1 in place of a delay.
      uint64_t before = sim->dropped;
      if (sim->queued == sim->capacity) break;
      hnet_netsim_hold(sim, &i, sizeof i, nullptr);
      if (sim->dropped != before) {
        out.push_back(-1);
        continue;
      }
      for (uint32_t k = 0; k < sim->capacity; k++) {
        const hnet_netsim_entry& e = sim->queue[k];
        // The payload is the loop index, so it is unique and finds the entry just queued, wherever
        // it was put.
        if (e.used && memcmp(e.data, &i, sizeof i) == 0) out.push_back((int64_t)(e.due - now));
      }
    }
    hnet_netsim_destroy(sim);
    return out;
  };
  std::vector<int64_t> a = schedule(42), b = schedule(42), c = schedule(43);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // One result per datagram: each was either lost or found once in the queue.
  EXPECT_EQ(a.size(), 200u);
}

TEST_F(NetSim, ReadsTheEnvironmentAtCreation) {
  setenv("HNET_SIM_LATENCY_MS", "100", 1);
  setenv("HNET_SIM_JITTER_MS", "30x", 1);  // digits then junk: 30
  setenv("HNET_SIM_LOSS_PCT", "abc", 1);   // not a number: 0
  setenv("HNET_SIM_SEED", "0", 1);         // 0: the default seed
  hnet_netsim* sim = hnet_netsim_create();
  // Cleared before the first assertion, which could leave the test early and let the settings
  // reach later tests.
  unsetenv("HNET_SIM_LATENCY_MS");
  unsetenv("HNET_SIM_JITTER_MS");
  unsetenv("HNET_SIM_LOSS_PCT");
  unsetenv("HNET_SIM_SEED");
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->latency, 100u);
  EXPECT_EQ(sim->jitter, 30u);
  EXPECT_EQ(sim->loss, 0u);
  // No datagram has been held yet, so the generator still stands at its seed.
  EXPECT_EQ(sim->rng, HNET_NETSIM_DEFAULT_SEED);
  hnet_netsim_destroy(sim);
  EXPECT_EQ(hnet_netsim_create(), nullptr);  // nothing set
}

TEST_F(NetSim, HeartbeatEveryTenSeconds) {
  hnet_netsim* sim = make(10, 0, 0);
  uint64_t first = sim->next_report;
  advance_ms(9999);
  hnet_netsim_heartbeat(sim);
  // At 9999 ms the call changes nothing, so it may be made as often as the caller likes.
  EXPECT_EQ(sim->next_report, first);
  advance_ms(1);
  hnet_netsim_heartbeat(sim);
  EXPECT_EQ(sim->next_report, first + 10000);
  hnet_netsim_destroy(sim);
}

}  // namespace
