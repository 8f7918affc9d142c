// The fakes stop themselves: one still running when its test ends (a failed
// assertion returns before the test's stop call) is stopped and joined by its
// destructor, so the failure stays that test's and the binary runs on.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/common/test_child.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_probe_echo.h"
#include "tests/fakes/fake_router.h"
#include "tests/fakes/fake_stun.h"

namespace {

int entries_in(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

// Each fake started and left running as its scope ends.
template <class Fake>
void start_and_drop(int (*start)(Fake*)) {
  Fake f;
  ASSERT_EQ(start(&f), 0);
}

void start_every_fake_and_drop() {
  start_and_drop(fake_probe_echo_start);
  start_and_drop(fake_stun_start);
  start_and_drop(fake_router_start);
  start_and_drop(fake_lobby_start);
}

}  // namespace

TEST(FakeTeardown, ARunningFakeDroppedLeavesNoThreadOrSocket) {
  const int threads = entries_in("/proc/self/task"), fds = entries_in("/proc/self/fd");
  start_every_fake_and_drop();
  // Other tests' helper threads may end meanwhile, never start.
  EXPECT_LE(entries_in("/proc/self/task"), threads);
  EXPECT_LE(entries_in("/proc/self/fd"), fds);
}

// The child's tests: the first fails with every fake running, the second
// leaves a mark that it ran after it.
TEST(FakeTeardownChild, FailsWithItsFakesRunning) {
  if (!getenv("SORVEX_FAKE_TEARDOWN_MARK")) GTEST_SKIP() << "started by the fake teardown test";
  FakeProbeEcho echo;
  FakeStun stun;
  FakeRouter router;
  FakeLobby lobby;
  ASSERT_EQ(fake_probe_echo_start(&echo), 0);
  ASSERT_EQ(fake_stun_start(&stun), 0);
  ASSERT_EQ(fake_router_start(&router), 0);
  ASSERT_EQ(fake_lobby_start(&lobby), 0);
  ASSERT_TRUE(false) << "the deliberate failure";
  fake_lobby_stop(&lobby);
}

TEST(FakeTeardownChild, RunsAfterTheFailure) {
  const char* mark = getenv("SORVEX_FAKE_TEARDOWN_MARK");
  if (!mark) GTEST_SKIP() << "started by the fake teardown test";
  FILE* f = fopen(mark, "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST(FakeTeardown, AFailedAssertionFailsItsTestAndTheBinaryRunsOn) {
  TempDir dir;
  const std::string mark = dir.path + "/ran";
  // gtest status 1 (a test failed) rather than an abort; in file order.
  EXPECT_EQ(run_test_child("FakeTeardownChild.FailsWithItsFakesRunning:FakeTeardownChild.RunsAfterTheFailure",
                           {{"SORVEX_FAKE_TEARDOWN_MARK", mark}, {"GTEST_SHUFFLE", "0"}}, 120000),
            1);
  FILE* f = fopen(mark.c_str(), "r");
  EXPECT_NE(f, nullptr) << "the test after the failure never ran";
  if (f) fclose(f);
}
