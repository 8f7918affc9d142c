// The tests' own time bounds. The watchdog (tests/common/watchdog.h) ends a
// test that blocks: a child of this process opens a FIFO nobody writes under
// a short watchdog, as a ROM pick opened with a plain fopen would, and must
// end with the watchdog's status and a line naming this test. The bound on a
// program a test runs (tests/common/run_program.h) kills one that waits on
// nothing or loops for good, by the processor time it used.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tests/common/watchdog.h"

namespace {

// Everything the child writes to standard error until it ends, and its
// status; the parent bounds its own wait, so a watchdog that never fires
// fails this test instead of hanging it.
struct ChildRun {
  int status = -1;  // exit status, 128 + signal, or -1 still running at the limit
  std::string err;
};

template <typename Body>
ChildRun run_child(Body body, int limit_ms) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    body();
    _exit(0);
  }
  close(fds[1]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  bool ended = false;  // the child's end of the pipe closed: it has ended
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) run.err.append(buf, static_cast<size_t>(n));
    ended = n <= 0;
  }
  close(fds[0]);
  if (!ended) kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  if (ended) run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

TEST(TestWatchdog, EndsABlockedOpenWithTheTestsNameAndAFailingStatus) {
  TempDir dir;
  const std::string fifo = dir.file("rom.sfc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const ChildRun run = run_child(
      [&] {
        TestWatchdog watchdog("a ROM pick", 1);
        open(fifo.c_str(), O_RDONLY);  // no writer: blocks for good
      },
      60000);
  EXPECT_EQ(run.status, kTestWatchdogStatus) << run.err;
  EXPECT_NE(run.err.find("[watchdog] TestWatchdog.EndsABlockedOpenWithTheTestsNameAndAFailingStatus still running "
                         "after 1 s (blocked on a ROM pick?)"),
            std::string::npos)
      << run.err;
}

TEST(TestWatchdog, ATestThatEndsInTimeIsLeftAlone) {
  const ChildRun run = run_child([] { TestWatchdog watchdog("nothing", 1); }, 60000);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// A run is killed once it has used no processor for the bound, or the whole
// bound of it, and says which; one that ends in time is left alone.
TEST(ProgramBound, AStuckProgramIsKilledAndSaysHow) {
  struct Case {
    const char* script;
    const char* why;
  } cases[] = {{"exec sleep 600", "[run_program] used no processor time for 1 s: killed\n"},
               {"while :; do :; done", "[run_program] used 1 s of processor time: killed\n"}};
  for (const Case& c : cases) {
    TempDir dir;
    const ProgramRun r = run_program("/bin/sh", {"-c", c.script}, dir.path, {}, 1);
    EXPECT_EQ(r.status, 128 + SIGKILL) << c.script;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.script << "\n" << r.err;
  }
  TempDir dir;
  const ProgramRun r = run_program("/bin/sh", {"-c", "echo done >&2"}, dir.path, {}, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "done\n");
}

}  // namespace
