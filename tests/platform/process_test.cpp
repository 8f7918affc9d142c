// Outside program runs: the argument vector reaches the program unchanged
// (no shell between), the working folder and the log, the exit status, and
// the start and log failures.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("sorvex_process_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string log() {
    std::ifstream in(dir / "run.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int run(const std::vector<const char*>& args, PlatformProcessResult* r) {
    std::vector<const char*> argv = args;
    argv.push_back(nullptr);
    return platform_process_run(argv[0], argv.data(), dir.c_str(), (dir / "run.log").c_str(), 5000, r);
  }
};

}  // namespace

TEST_F(ProcessTest, ArgumentsWorkingFolderLogAndExitStatus) {
  PlatformProcessResult r{};
  // The script prints its arguments one per line, its folder, reads stdin,
  // and writes to both output streams.
  ASSERT_EQ(run({"/bin/sh", "-c", "printf '%s\\n' \"$@\"; pwd; cat; echo err >&2; exit 7", "sh", "a b", "$HOME;x",
                 "\"q\""},
                &r),
            PLATFORM_PROCESS_FINISHED);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(log(), "a b\n$HOME;x\n\"q\"\n" + fs::canonical(dir).string() + "\nerr\n");
}

TEST_F(ProcessTest, SignalledChildCountsAsOneAndFailuresAreTold) {
  PlatformProcessResult r{};
  ASSERT_EQ(run({"/bin/sh", "-c", "kill -9 $$"}, &r), PLATFORM_PROCESS_FINISHED);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(run({"/nonexistent/program"}, &r), PLATFORM_PROCESS_NO_START);
  const char* argv[] = {"/bin/true", nullptr};
  EXPECT_EQ(platform_process_run(argv[0], argv, dir.c_str(), (dir / "no" / "such" / "log").c_str(), 5000, &r),
            PLATFORM_PROCESS_NO_LOG);
}

TEST_F(ProcessTest, SpawnStartsAProgramFromThePathWithoutWaiting) {
  std::string out = (dir / "spawned.txt").string();
  const char* argv[] = {"sh", "-c", "printf '%s' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"", "sh", "a b;c", out.c_str(),
                        nullptr};
  ASSERT_EQ(platform_process_spawn("sh", argv), 0);
  std::string text;
  for (int i = 0; i < 500 && text.empty(); i++) {
    std::ifstream in(out);
    std::getline(in, text);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "a b;c");  // one argument, no shell word splitting of it
  const char* none[] = {"sorvex-no-such-program", nullptr};
  EXPECT_EQ(platform_process_spawn(none[0], none), -1);
}

// A start that waits: the exit status of a program that ends in time, a
// program still running at the limit left running (it is what the caller
// wanted started), and a program not on PATH told apart.
TEST_F(ProcessTest, StartWaitTellsEndedRunningAndNotFound) {
  const std::string flag = (dir / "still-running").string();
  const char* ends[] = {"sh", "-c", "exit 3", nullptr};
  const char* stays[] = {"sh", "-c", "sleep 0.3; touch \"$1\"", "sh", flag.c_str(), nullptr};
  const char* none[] = {"sorvex-no-such-program", nullptr};
  int code = -1;
  EXPECT_EQ(platform_process_start_wait("sh", ends, 5000, &code), PLATFORM_START_EXITED);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(platform_process_start_wait("sh", stays, 20, &code), PLATFORM_START_RUNNING);
  EXPECT_EQ(platform_process_start_wait(none[0], none, 5000, &code), PLATFORM_START_NOT_FOUND);
  for (int i = 0; i < 500 && !fs::exists(flag); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(flag)) << "not killed at the limit";
}

// The caller's stop ends a program that would otherwise run to the limit,
// and is told apart from a time-out; a stop that never answers true leaves
// the exit status alone.
TEST_F(ProcessTest, CallersStopEndsTheRunWithoutATimeOut) {
  static fs::path started;
  started = dir / "started";
  const std::string script = "touch '" + started.string() + "'; sleep 600";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  auto once_started = [](void*) { return fs::exists(started); };
  PlatformProcessResult r{};
  ASSERT_EQ(platform_process_run(argv[0], argv, dir.c_str(), (dir / "run.log").c_str(), 600000, &r, once_started,
                                 nullptr),
            PLATFORM_PROCESS_FINISHED);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);

  const char* exits[] = {"/bin/sh", "-c", "exit 4", nullptr};
  int asked = 0;
  auto never = [](void* n) { return ++*static_cast<int*>(n) < 0; };
  ASSERT_EQ(platform_process_run(exits[0], exits, dir.c_str(), (dir / "run.log").c_str(), 600000, &r, never, &asked),
            PLATFORM_PROCESS_FINISHED);
  EXPECT_FALSE(r.stopped);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 4);
}
