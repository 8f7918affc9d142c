// Two sessions as two processes over real UDP on 127.0.0.1: the host runs
// in the test process, the guest in a forked child; each drives its own
// clock fake and both compare the digests of every published row. The
// child is killed when the run passes its time limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/net/session_harness.h"

namespace session_test {
namespace {

constexpr uint32_t kTicks = 600;
constexpr int64_t kLimitMs = 30000;

uint32_t digest_of(const Peer& p) {
  return hnet_proto_checksum(p.digests.data(), p.digests.size() * sizeof(uint32_t));
}

// One frame of the owner's loop; true when a tick was admitted.
bool frame(Peer& p) {
  hnet_session_pump(p.s);
  uint32_t t = hnet_session_sim_tick(p.s);
  bool admitted = t < kTicks && hnet_session_try_admit(p.s, t);
  if (admitted) hnet_session_advance(p.s);
  platform_clock_fake_advance_ns(2'000'000ull);
  if (!admitted) hnet_session_wait_recv(p.s, 2);  // real wait for the other process
  return admitted;
}

// The guest process: plays its side, lingers so the host can finish, and
// writes the tick count and row digest to the pipe.
[[noreturn]] void run_guest(const std::string& host, int out_fd) {
  Peer g;
  uint32_t result[2] = {0, 0};
  if (make_session(&g, config(2, 1)) && hnet_session_start_lan(g.s, "127.0.0.1:0", host.c_str()) == 0) {
    int64_t start = platform_wall_clock_ms();
    while (hnet_session_sim_tick(g.s) < kTicks && platform_wall_clock_ms() - start < kLimitMs) frame(g);
    for (int i = 0; i < 300; i++) frame(g);
    result[0] = hnet_session_sim_tick(g.s);
    result[1] = digest_of(g);
  }
  ssize_t w = write(out_fd, result, sizeof result);
  _exit(w == (ssize_t)sizeof result ? 0 : 3);
}

class TwoProcesses : public SessionTest {};

TEST_F(TwoProcesses, SixHundredTicksOverLoopbackUdpGiveTheSameRows) {
  Peer& host = peer(0);
  ASSERT_NE(make_session(&host, config(2, 0)), nullptr);
  ASSERT_EQ(hnet_session_start_lan(host.s, "127.0.0.1:0", nullptr), 0);
  std::string endpoint = endpoint_of(host.s);
  int read_fd = -1;
  pid_t child = fork_peer(host.s, endpoint, &read_fd, run_guest);
  ASSERT_GE(child, 0);
  int64_t start = platform_wall_clock_ms();
  while (hnet_session_sim_tick(host.s) < kTicks && platform_wall_clock_ms() - start < kLimitMs) frame(host);
  uint32_t result[2] = {0, 0};
  ChildOutcome guest = collect_child(child, read_fd, result, sizeof result, start + kLimitMs + 5000);
  ASSERT_TRUE(guest.exited) << "guest process passed its time limit";
  ASSERT_TRUE(WIFEXITED(guest.status) && WEXITSTATUS(guest.status) == 0);
  ASSERT_EQ(guest.got, (ssize_t)sizeof result);
  EXPECT_EQ(hnet_session_sim_tick(host.s), kTicks);
  EXPECT_EQ(result[0], kTicks);
  ASSERT_EQ(host.digests.size(), kTicks);
  EXPECT_EQ(result[1], digest_of(host));
  EXPECT_FALSE(host.bad_rows);
}

}  // namespace
}  // namespace session_test
