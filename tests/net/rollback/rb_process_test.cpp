// Two rollback drivers as two processes over real UDP on 127.0.0.1: the
// host in the test process, the guest in a forked child, each with its own
// clock fake and toy host, pinned to lockstep. Both print the digest of
// their final state; they must be equal. The child is killed when the run
// passes its time limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

constexpr uint32_t kTicks = 600;
constexpr int64_t kLimitMs = 30000;

bool make_lan_peer(RbPeer* p, int seat) {
  p->seat = (uint32_t)seat;
  p->seats = 2;
  p->delay = 3;
  hnet_session_observer o = {};
  o.sample_local = rb_peer_sample;
  o.publish = session_test::peer_publish;
  o.user = &p->sp;
  p->sp.seat = seat;
  hnet_session_config c = session_test::config(2, seat, 3);
  p->s = hnet_session_create(&c, &o);
  p->host.ring = rbe_snap_ring_create(64);
  p->d = hnet_rb_driver_create();
  return p->s && p->host.ring && p->d;
}

bool start_driver(RbPeer* p) {
  p->cfg = rb_config(p);
  p->table = toy_host_table(&p->host);
  return hnet_rb_driver_start(p->d, &p->cfg, &p->table) == 1;
}

// One frame; while nothing is admitted it waits for the other process.
void lan_frame(RbPeer& p, bool admit) {
  hnet_session_pump(p.s);
  bool ran = admit && hnet_rb_driver_sim_tick(p.d) < kTicks && hnet_rb_driver_poll_admit(p.d);
  if (ran) {
    toy_step(&p.host.state, p.host.published, p.host.published_seats);
    hnet_rb_driver_finish_frame(p.d);
  }
  platform_clock_fake_advance_ns(2'000'000ull);
  if (!ran) hnet_session_wait_recv(p.s, 2);
}

void free_peer(RbPeer* p) {
  hnet_rb_driver_destroy(p->d);
  hnet_session_destroy(p->s);
  rbe_snap_ring_destroy(p->host.ring);
}

// The guest: plays its side, lingers so the host can finish, and writes
// its tick and final digest to the pipe.
[[noreturn]] void run_guest(const std::string& host, int out_fd) {
  RbPeer g;
  uint32_t result[2] = {0, 0};
  if (make_lan_peer(&g, 1) && hnet_session_start_lan(g.s, "127.0.0.1:0", host.c_str()) == 0 && start_driver(&g)) {
    int64_t start = platform_wall_clock_ms();
    while (hnet_rb_driver_sim_tick(g.d) < kTicks && platform_wall_clock_ms() - start < kLimitMs) lan_frame(g, true);
    for (int i = 0; i < 300; i++) lan_frame(g, false);
    result[0] = hnet_rb_driver_sim_tick(g.d);
    result[1] = toy_digest(g.host.state);
    printf("guest final digest: %08x at tick %u\n", result[1], result[0]);
    fflush(stdout);
  }
  ssize_t w = write(out_fd, result, sizeof result);
  _exit(w == (ssize_t)sizeof result ? 0 : 3);
}

class RbDriverProcesses : public ::testing::Test {
 protected:
  void SetUp() override { platform_clock_fake_begin(9'000'000'000'000ull); }
  void TearDown() override {
    free_peer(&host_);
    hnet_sched_make_current(nullptr);
    platform_clock_fake_end();
  }
  RbPeer host_;
};

TEST_F(RbDriverProcesses, TwoProcessesOverLoopbackUdpEndOnTheSameDigest) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  ASSERT_TRUE(make_lan_peer(&host_, 0));
  ASSERT_EQ(hnet_session_start_lan(host_.s, "127.0.0.1:0", nullptr), 0);
  std::string endpoint = session_test::endpoint_of(host_.s);
  int read_fd = -1;
  pid_t child = session_test::fork_peer(host_.s, endpoint, &read_fd, run_guest);
  ASSERT_GE(child, 0);
  ASSERT_TRUE(start_driver(&host_));
  int64_t start = platform_wall_clock_ms();
  while (hnet_rb_driver_sim_tick(host_.d) < kTicks && platform_wall_clock_ms() - start < kLimitMs)
    lan_frame(host_, true);
  uint32_t mine = toy_digest(host_.host.state);
  printf("host final digest: %08x at tick %u\n", mine, hnet_rb_driver_sim_tick(host_.d));
  uint32_t result[2] = {0, 0};
  session_test::ChildOutcome guest = session_test::collect_child(child, read_fd, result, sizeof result, start + kLimitMs + 5000);
  ASSERT_TRUE(guest.exited) << "guest process passed its time limit";
  ASSERT_TRUE(WIFEXITED(guest.status) && WEXITSTATUS(guest.status) == 0);
  ASSERT_EQ(guest.got, (ssize_t)sizeof result);
  EXPECT_EQ(hnet_rb_driver_sim_tick(host_.d), kTicks);
  EXPECT_EQ(result[0], kTicks);
  EXPECT_EQ(result[1], mine);
  EXPECT_EQ(hnet_rb_driver_refusal(host_.d), nullptr);
}

}  // namespace
}  // namespace rb_test
