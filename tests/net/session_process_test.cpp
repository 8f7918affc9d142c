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
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    hnet_os_socket_destroy(&host.s->transport.sock);  // the host's socket stays the parent's
    run_guest(endpoint, fds[1]);
  }
  close(fds[1]);
  int64_t start = platform_wall_clock_ms();
  while (hnet_session_sim_tick(host.s) < kTicks && platform_wall_clock_ms() - start < kLimitMs) frame(host);
  uint32_t result[2] = {0, 0};
  ssize_t got = read(fds[0], result, sizeof result);  // the child writes once, then exits
  close(fds[0]);
  int status = 0;
  bool exited = false;
  while (platform_wall_clock_ms() - start < kLimitMs + 5000) {
    if (waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    usleep(10000);
  }
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(exited) << "guest process passed its time limit";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, (ssize_t)sizeof result);
  EXPECT_EQ(hnet_session_sim_tick(host.s), kTicks);
  EXPECT_EQ(result[0], kTicks);
  ASSERT_EQ(host.digests.size(), kTicks);
  EXPECT_EQ(result[1], digest_of(host));
  EXPECT_FALSE(host.bad_rows);
}

}  // namespace
}  // namespace session_test
