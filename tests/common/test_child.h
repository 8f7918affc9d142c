// Runs one test of this test binary again in a child process with a few
// variables set and its output thrown away, so that the child starts with
// fresh process-wide state and may fault or exit as it likes.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The child's exit status, minus the signal number when a signal ended it,
// -1000 when the binary cannot be found, or -1001 when it was still running
// after timeout_ms (0: no limit) and was killed.
inline int run_test_child(const char* test, const std::vector<std::pair<std::string, std::string>>& env,
                          int timeout_ms = 0) {
  char exe[1024];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1000;
  exe[n] = 0;
  const std::string filter = std::string("--gtest_filter=") + test;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(94);
    execl(exe, exe, filter.c_str(), static_cast<char*>(nullptr));
    _exit(92);
  }
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (timeout_ms > 0 && waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1001;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (timeout_ms <= 0) waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
