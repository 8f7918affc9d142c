// The launcher entry without a window: the netplay hand-off (status file,
// messages, the consumed variable) with the programmable netplay table, the
// results and relaunch target of a windowed run through the back end's test
// hook, and the boot-timing switch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "launcher/halcyn_launcher.h"
#include "launcher/halcyn_launcher_providers.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_imgui.h"
#include "tests/common/temp_dir.h"
#include "tests/fakes/fake_netplay_table.h"

namespace {

// Runs halcyn_launcher_run_window end to end without a real window and compares its return code,
// output path, stderr and side effects. The HandoffFixture tests write a launch record, call run()
// and read the answer from the status file next to the record, with the fake netplay table
// standing in for the game. The EntryFixture tests swap process-wide state instead, namely the
// working folder, the executable path and the back end's run function, and put it back in
// TearDown. The boot-timing test stands apart and drives its switch through the environment.
struct HandoffFixture : testing::Test {
  TempDir dir;
  std::string record = dir.file("launch.rec");
  FakeNetplayTable net;
  HalcynLauncherCHost host{};
  HalcynLauncherCSettings settings{};
  // Holds a known text so that a failed run can be shown to leave the caller's buffer alone.
  char out[1024] = "unchanged";
  void SetUp() override {
    // fill_ok gets its fake back from this context through FakeNetplayTable::from, so the pointer
    // has to name this fixture's own net.
    net.table.context = &net;
    host.netplay = &net.table;
    host.netplay_on = 1;
    setenv("HALCYN_NETPLAY_LAUNCH", record.c_str(), 1);
  }
  void TearDown() override { unsetenv("HALCYN_NETPLAY_LAUNCH"); }
  int run(const char* rom = "game.sfc") {
    // Capture spans just the one call, and err is overwritten by it, so after two runs err holds
    // the messages of the second.
    testing::internal::CaptureStderr();
    const int r = halcyn_launcher_run_window("t", &settings, &host, ".", rom, out, sizeof out);
    err = testing::internal::GetCapturedStderr();
    return r;
  }
  std::string status() { return read_text(record + ".status"); }
  std::string err;
};

// fill_launch that settles a match for session 77, seat 1.
int fill_ok(HalcynNetCtx ctx, HalcynLauncherCNetplayLaunch* l) {
  // Replacing the slot bypasses the fake's own implementation and its logging, so the call is
  // entered in the log by hand.
  FakeNetplayTable::from(ctx)->log.add(27, "fill_launch", {});
  // A return of 1 does not settle a match by itself: with this flag left at 0 the run reports an
  // unsettled match.
  l->launched = 1;
  l->session_id = 77;
  l->local_seat = 1;
  return 1;
}

}  // namespace

TEST_F(HandoffFixture, EmptyRecordFailsAndTheVariableIsConsumed) {
  write_text(record, "");
  EXPECT_EQ(run(), kHalcynLauncherQuit);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the launch record " + record + " is empty or too large\"}\n");
  // Consumed means set to an empty string, not removed, so the variable must still exist here.
  ASSERT_NE(getenv("HALCYN_NETPLAY_LAUNCH"), nullptr);
  EXPECT_STREQ(getenv("HALCYN_NETPLAY_LAUNCH"), "");
  EXPECT_NE(err.find("netplay handoff: the launch record"), std::string::npos) << err;
  EXPECT_STREQ(out, "unchanged");
}

TEST_F(HandoffFixture, MessagesAreEscapedInTheStatusFile) {
  write_text(record, "record");
  // A lambda without captures converts to the plain function pointer the slot holds. Its nonzero
  // return is a refusal, and the text left in message becomes the reason in the status file.
  net.table.accept_launch_record = [](HalcynNetCtx, const char* text, char* message, int size) -> int {
    EXPECT_STREQ(text, "record");
    snprintf(message, (size_t)size, "bad\tseat \"2\" \\ here");
    return 1;
  };
  EXPECT_EQ(run(), kHalcynLauncherQuit);
  // The tab turns into a space, while the quotes and the backslash each gain a backslash, which
  // keeps the status a single line of valid JSON.
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"bad seat \\\"2\\\" \\\\ here\"}\n");
  EXPECT_EQ(settings.netplay_launch.launched, 0) << "the settings stay untouched on failure";
}

TEST_F(HandoffFixture, AGameTableWithoutTheAcceptSlotCannotStartForeignMatches) {
  write_text(record, "record");
  net.clear("accept_launch_record");
  EXPECT_EQ(run(), kHalcynLauncherQuit);
  EXPECT_EQ(status(),
            "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
            "update the game\"}\n");
}

TEST_F(HandoffFixture, RefusalsAndUnsettledMatchesGetTheirWording) {
  write_text(record, "record");
  // Nonzero refuses, as in the escaping test, but here the status carries the stock wording.
  net.set_int("accept_launch_record", 1);
  EXPECT_EQ(run(), kHalcynLauncherQuit);
  EXPECT_NE(status().find("the game refused the launch record"), std::string::npos);
  // The first run emptied the variable, so without setting it again the second run would find no
  // record to hand off.
  setenv("HALCYN_NETPLAY_LAUNCH", record.c_str(), 1);
  net.set_int("accept_launch_record", 0);
  net.set_int("fill_launch", 1);  // answers yes but leaves the launched flag 0
  net.set_text("last_error", "no peers");
  EXPECT_EQ(run(), kHalcynLauncherQuit);
  EXPECT_NE(status().find("the game could not settle the match: no peers"), std::string::npos) << status();
}

TEST_F(HandoffFixture, SuccessHandsTheLaunchToTheGame) {
  write_text(record, "record text");
  // The accept slot keeps the fake's default answer, which has to count as acceptance for
  // fill_launch to be reached at all.
  net.table.fill_launch = fill_ok;
  EXPECT_EQ(run(), kHalcynLauncherPlay);
  EXPECT_EQ(status(), "{\"ok\":true}\n");
  EXPECT_EQ(settings.netplay_launch.session_id, 77u);
  EXPECT_STREQ(out, "game.sfc");
  EXPECT_NE(err.find("netplay handoff: " + record + " -> session 77, slot 1"), std::string::npos) << err;
  EXPECT_EQ(net.log.count("clear_launch_pending"), 1);
}

// ---- Windowed runs through the back end's hook ----

namespace {
// Kept outside the stub because the hook takes a plain function. The answers are 1 for play, 2 for
// quit, 3 for relaunch and 0 for unavailable.
int s_backend_answer = 2;
int backend_stub(LauncherPlatform*, LauncherModel* m, const LauncherTheme* t) {
  EXPECT_NE(t, nullptr);
  // The target goes into the model before the stub returns; the entry keeps it for
  // halcyn_launcher_relaunch_exe to hand out afterwards.
  if (s_backend_answer == 3) snprintf(m->relaunch_exe, sizeof m->relaunch_exe, "/opt/game/new-build");
  return s_backend_answer;
}
}  // namespace

// The window entry writes keybinds.ini into the program folder "." and
// reads (and writes) rom.cfg beside the executable as well; the test runs in
// its own folder with a pretend executable there, so nothing beside the test
// binary is read or left behind.
struct EntryFixture : testing::Test {
  TempDir dir;
  std::string exe = dir.file("SorvexSNESHalcyn");
  char old_cwd[PATH_MAX] = {0};
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    launcher_set_exe_path_for_test(exe.c_str());
    launcher_backend_set_run_for_test(backend_stub);
  }
  void TearDown() override {
    launcher_backend_set_run_for_test(nullptr);
    launcher_set_exe_path_for_test(nullptr);
    // Members are destroyed after TearDown, so the process has left the folder before dir goes
    // away.
    EXPECT_EQ(chdir(old_cwd), 0);
  }
};

TEST_F(EntryFixture, ResultsAndTheRelaunchTarget) {
  const struct {
    int backend, entry;
    const char* out;
  } cases[] = {{1, kHalcynLauncherPlay, "default.sfc"},
               {2, kHalcynLauncherQuit, "untouched"},
               {3, kHalcynLauncherRelaunch, "default.sfc"},
               {0, kHalcynLauncherUnavailable, "untouched"}};
  for (const auto& c : cases) {
    s_backend_answer = c.backend;
    HalcynLauncherCSettings s{};
    // Set beforehand so that the zeroing on quit is visible.
    s.netplay_launch.launched = 1;
    char out[1024] = "untouched";
    EXPECT_EQ(halcyn_launcher_run_window(nullptr, &s, nullptr, ".", "default.sfc", out, sizeof out), c.entry);
    EXPECT_STREQ(out, c.out) << c.backend;
    char exe[64] = "";
    // The row with answer 0 follows the relaunch row, so it also shows that an earlier target does
    // not linger into the next run.
    EXPECT_EQ(halcyn_launcher_relaunch_exe(exe, sizeof exe), c.backend == 3 ? 1 : 0);
    if (c.backend == 3) {
      EXPECT_STREQ(exe, "/opt/game/new-build");
    }
    if (c.backend == 2) {
      EXPECT_EQ(s.netplay_launch.launched, 0) << "a quit zeroes the netplay launch block";
    }
  }
  s_backend_answer = 1;
  HalcynLauncherCSettings s{};
  char out[8] = "x";
  EXPECT_EQ(halcyn_launcher_run_window(nullptr, &s, nullptr, ".", nullptr, out, sizeof out), kHalcynLauncherPlay);
  EXPECT_STREQ(out, "") << "no ROM anywhere gives an empty path";
  EXPECT_EQ(halcyn_launcher_relaunch_exe(nullptr, 8), 0);
}

TEST(BootTiming, ZeroKeepsItOffAndOneMarks) {
  const char* old = getenv("LNG_BOOT_TIMING");
  // Copied into a string because a later setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  unsetenv("PSX_LAUNCHER_BOOT_TIMING");
  setenv("LNG_BOOT_TIMING", "0", 1);
  launcher_boot_timing_reset_for_test();
  testing::internal::CaptureStderr();
  launcher_boot_timing_mark("hui:test");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(launcher_boot_timing_on(), 0);
  setenv("LNG_BOOT_TIMING", "1", 1);
  launcher_boot_timing_reset_for_test();
  testing::internal::CaptureStderr();
  // An empty label is printed as a question mark.
  launcher_boot_timing_mark("");
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 is a prefix test. Both times are 0.0 because this is the first mark
  // after the reset.
  EXPECT_EQ(err.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  ?\n", 0), 0u) << err;
  if (old) setenv("LNG_BOOT_TIMING", saved.c_str(), 1);
  else unsetenv("LNG_BOOT_TIMING");
  // Reset once more after the variable is back, so later tests do not inherit the state of this
  // one.
  launcher_boot_timing_reset_for_test();
}
