// The post-mortem report as a run leaves it: children that fault, abort, die
// or quit normally with the game's fault hooks installed; the report is read
// back with RapidJSON.
#include "framework/post_mortem.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "framework/host_report.h"
#include "game/capture/fault_hooks.h"
#include "runtime/rtl_host.h"
#include "platform/clock.h"
#include "runtime/shadow_stack.h"
#include "tests/common/test_child.h"
#include "tests/framework/report_fixture.h"

namespace {

volatile int g_zero = 0;
volatile int* volatile g_null = nullptr;

// Recurses until the stack runs out (the depth test keeps the compiler from
// seeing an endless recursion).
int overflow(int n) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  if (n < 0) return pad[0];
  return overflow(n + 1) + pad[0];
}

enum Ending {
  kNullWrite,
  kAbort,
  kDivide,
  kStackOverflow,
  kDieDrill,
  kNormal,
  kSentSegv,
  kSentSegvAmidMalloc,
  kFaultWhileStderrIsHeld
};

// Sends SIGSEGV to this process from another one, as kill -SEGV does.
void send_segv_from_a_child(int delay_ms) {
  if (fork() == 0) {
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    kill(getppid(), SIGSEGV);
    _exit(0);
  }
}

// The real faults, kept from the undefined-behaviour checks of the sanitizer
// build, which would otherwise end the child before the fault handler runs.
__attribute__((no_sanitize("undefined"))) void null_write() { *g_null = 1; }
__attribute__((no_sanitize("undefined"))) void divide_by_zero() { g_zero = 10 / g_zero; }

// The child side: this test binary started again with only this test and the
// ending in its environment, so it begins with fresh process-wide state.
TEST(PostMortemChild, Run) {
  const char* how = getenv("SORVEX_PM_ENDING");
  const char* where = getenv("SORVEX_PM_DIR");
  if (!how || !where) GTEST_SKIP() << "started by the post-mortem tests";
  if (chdir(where) != 0) _exit(90);
  platform_wall_clock_fake_set_ms(1735787045000);
  host_report_init("Sorvex Veloria", "test");
  SorvexFaultInstall();
  HalcynStackPush("bank_00_8140_M1X1");
  g_last_halcyn_func = "last \"quoted\\";  // must reach the report escaped
  switch (static_cast<Ending>(atoi(how))) {
    case kNullWrite: null_write(); break;
    case kAbort: abort();
    case kDivide: divide_by_zero(); break;
    case kStackOverflow: overflow(0); break;
    case kDieDrill:
      setenv("SNESHALCYN_CRASH_TEST", "die", 1);
      for (int i = 0; i < 120; i++) host_report_crash_test_tick();
      break;
    case kNormal:
      SorvexFaultFinish();
      exit(0);
    case kSentSegv:
      send_segv_from_a_child(0);
      for (;;) pause();
    case kSentSegvAmidMalloc: {
      // The signal lands while this thread most likely holds malloc's lock,
      // which the report's own file buffers need. (A second thread makes
      // malloc lock at all, as in the game.)
      std::thread([] {
        for (;;) pause();
      }).detach();
      send_segv_from_a_child(20);
      for (unsigned i = 0;; i++) {
        void* volatile p = malloc(2048 + (i * 977) % 60000);  // past the per-thread cache
        free(p);
      }
    }
    case kFaultWhileStderrIsHeld: {
      // Another thread holds standard error for good: the report's closing
      // line can never be printed.
      std::atomic<bool> held{false};
      std::thread([&held] {
        flockfile(stderr);
        held = true;
        for (;;) pause();
      }).detach();
      while (!held) usleep(1000);
      null_write();
      break;
    }
  }
  _exit(91);
}

struct PostMortemTest : TempDirTest {
  // Runs the ending in a child working in the temp folder; its exit status.
  int RunChild(Ending how) {
    return run_test_child("PostMortemChild.Run", {{"SORVEX_PM_ENDING", std::to_string(how)}, {"SORVEX_PM_DIR", dir}});
  }
  rapidjson::Document Report() {
    rapidjson::Document d;
    const std::string text = read_text(path("last_run_report.json"));
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
  }
  int CrashCopies() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
      n += e.path().filename().string().rfind("crash_report_", 0) == 0;
    return n;
  }
};

TEST_F(PostMortemTest, FaultsLeaveAWholeReportAndExitWithTheSignalPlus128) {
  struct Case {
    Ending how;
    int status;
    const char* reason;
    const char* access;  // null: no access member
  } cases[] = {
      {kNullWrite, 128 + SIGSEGV, "seh", "write"},
      {kAbort, 128 + SIGABRT, "signal", nullptr},
      {kDivide, 128 + SIGFPE, "seh", nullptr},
      {kStackOverflow, 128 + SIGSEGV, "seh", "write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + std::string(" ") + std::to_string(c.status));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(RunChild(c.how), c.status);
    rapidjson::Document d = Report();
    ASSERT_TRUE(d.IsObject());
    const std::vector<std::string> want = {
        "reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs", "seh", "status", "cpu", "wram",
        "halcyn_stack", "sorvex_replay", "stack_balance", "stack_balance_disabled", "unresolved_abandons", "dispatch_log",
        "ppu_frames", "wram_probes", "dma_events", "execution_share", "trace_recent", "dbpb_recent", "scoped_tripwire", "px_tripwire",
        "threads"};
    std::vector<std::string> got = member_names(d);
    EXPECT_EQ(got, want);
    EXPECT_STREQ(d["reason"].GetString(), c.reason);
    // The game's section of a run that never started a capture.
    EXPECT_FALSE(d["sorvex_replay"]["enabled"].GetBool());
    EXPECT_STREQ(d["timestamp"].GetString(), "2025-01-02T03:04:05Z");
    EXPECT_STREQ(d["build"]["game"].GetString(), "Sorvex Veloria");
    if (std::string(c.reason) == "seh") {
      ASSERT_TRUE(d["seh"].IsObject());
      EXPECT_EQ(d["seh"]["code"].GetUint(), static_cast<unsigned>(c.status - 128));
      EXPECT_STREQ(d["seh"]["last_halcyn_func"].GetString(), "last \"quoted\\");
      if (c.access) {
        EXPECT_STREQ(d["seh"]["access"].GetString(), c.access);
        EXPECT_TRUE(d["seh"].HasMember("fault_addr"));
      } else {
        EXPECT_FALSE(d["seh"].HasMember("access"));
      }
      EXPECT_TRUE(std::filesystem::exists(path("crash_minidump_20250102_030405.dmp")));
    } else {
      EXPECT_TRUE(d["seh"].IsNull());
    }
    EXPECT_EQ(d["halcyn_stack"]["top"].GetInt(), 1);
    EXPECT_STREQ(d["halcyn_stack"]["frames"][0].GetString(), "bank_00_8140_M1X1");
    EXPECT_EQ(d["wram"]["DP_0080"].Size(), 32u);
    EXPECT_GE(d["threads"].Size(), 1u);
    EXPECT_EQ(CrashCopies(), 1);
  }
}

TEST_F(PostMortemTest, ASegvSentByAProcessIsReportedAsASignalFromIt) {
  ASSERT_EQ(RunChild(kSentSegv), 128 + SIGSEGV);
  rapidjson::Document d = Report();
  ASSERT_TRUE(d.IsObject());
  EXPECT_STREQ(d["reason"].GetString(), "signal");
  EXPECT_TRUE(d["seh"].IsNull()) << "no memory fault at the sender's pid";
  bool named = false;
  for (const auto& e : d["breadcrumbs"]["events"].GetArray())
    named |= std::string(e["msg"].GetString()).rfind("Signal 11 sent by process ", 0) == 0;
  EXPECT_TRUE(named);
}

// The report of a signal another process sent is written while the thread
// it interrupted goes on, so a lock that thread held cannot stop it.
TEST_F(PostMortemTest, ASegvSentAmidAllocationStillEndsWithItsReport) {
  for (int run = 0; run < 5; run++) {
    SCOPED_TRACE(run);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(run_test_child("PostMortemChild.Run", {{"SORVEX_PM_ENDING", std::to_string(kSentSegvAmidMalloc)},
                                                     {"SORVEX_PM_DIR", dir}},
                             30000),
              128 + SIGSEGV);
    rapidjson::Document d = Report();
    ASSERT_TRUE(d.IsObject());
    EXPECT_STREQ(d["reason"].GetString(), "signal");
  }
}

// A report that blocks for good (here on standard error, which another
// thread holds) still ends the process with the fault's status, a few
// seconds later.
TEST_F(PostMortemTest, AReportThatBlocksEndsTheProcessWithTheFaultStatus) {
  EXPECT_EQ(run_test_child("PostMortemChild.Run",
                           {{"SORVEX_PM_ENDING", std::to_string(kFaultWhileStderrIsHeld)}, {"SORVEX_PM_DIR", dir}},
                           30000),
            128 + SIGSEGV);
}

TEST_F(PostMortemTest, DieDrillLeavesAnAtexitReportWithItsCrashCopy) {
  ASSERT_EQ(RunChild(kDieDrill), 1);
  rapidjson::Document d = Report();
  EXPECT_STREQ(d["reason"].GetString(), "atexit");
  EXPECT_STREQ(d["fatal"].GetString(), "SNESHALCYN_CRASH_TEST=die drill");
  EXPECT_EQ(CrashCopies(), 1);
  EXPECT_FALSE(std::filesystem::exists(path("crash_minidump_20250102_030405.dmp")));
}

TEST_F(PostMortemTest, NormalExitLeavesNoCopyAndTheExitHandlerWritesNothing) {
  ASSERT_EQ(RunChild(kNormal), 0);
  rapidjson::Document d = Report();
  EXPECT_STREQ(d["reason"].GetString(), "normal_exit");
  EXPECT_EQ(CrashCopies(), 0);
}

TEST_F(PostMortemTest, NullReasonReadsUnknownAndTheStackListsAtMost64) {
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  for (int i = 0; i < 70; i++) HalcynStackPush(i == 69 ? "inner" : "outer");
  // The last routine's name is escaped like every other string, so a quote
  // or backslash in it cannot break the report.
  const char* saved_last = g_last_halcyn_func;
  g_last_halcyn_func = "odd \"name\\";
  testing::internal::CaptureStderr();
  halcyn_post_mortem_dump(nullptr, nullptr);
  testing::internal::GetCapturedStderr();
  g_last_halcyn_func = saved_last;
  const int top = g_halcyn_stack_top;
  halcyn_stack_reset();
  rapidjson::Document d = Report();
  std::filesystem::current_path(back);
  EXPECT_STREQ(d["reason"].GetString(), "unknown");
  EXPECT_EQ(d["halcyn_stack"]["top"].GetInt(), top);
  const unsigned listed = static_cast<unsigned>(top < 64 ? top : 64);
  EXPECT_EQ(d["halcyn_stack"]["frames"].Size(), listed);
  EXPECT_STREQ(d["halcyn_stack"]["last_func"].GetString(), "odd \"name\\");
}

}  // namespace
