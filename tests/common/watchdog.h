// A time bound of a test's own, for tests that can block on a file or a
// socket: a thread that, when the guard is still alive past its deadline,
// writes the running test's name to standard error and ends the process
// with kTestWatchdogStatus. A blocked open or read cannot be interrupted
// from inside the test, and gtest has no timeout: without this a regression
// that blocks hangs the whole binary until ctest's limit, naming nothing.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

// The status of a process the watchdog ended (as timeout(1) uses).
constexpr int kTestWatchdogStatus = 124;

class TestWatchdog {
 public:
  // Armed from construction; `what` says what the test may block on. The
  // default bound holds on a loaded machine for tests that take well under
  // a second.
  explicit TestWatchdog(const char* what = "a file or a socket", int seconds = 30) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    // The line is made now: past the deadline the thread calls no library
    // that the blocked test may hold a lock of.
    line_len_ = snprintf(line_, sizeof line_, "[watchdog] %s.%s still running after %d s (blocked on %s?)\n",
                         t ? t->test_suite_name() : "?", t ? t->name() : "?", seconds, what);
    if (line_len_ < 0) line_len_ = 0;
    if (line_len_ >= static_cast<int>(sizeof line_)) line_len_ = sizeof line_ - 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    thread_ = std::thread([this, deadline] {
      std::unique_lock<std::mutex> lock(mu_);
      if (cv_.wait_until(lock, deadline, [this] { return done_; })) return;
      if (write(2, line_, static_cast<size_t>(line_len_)) < 0) {
      }
      _exit(kTestWatchdogStatus);
    });
  }
  ~TestWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  TestWatchdog(const TestWatchdog&) = delete;
  TestWatchdog& operator=(const TestWatchdog&) = delete;

 private:
  char line_[512];
  int line_len_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};
