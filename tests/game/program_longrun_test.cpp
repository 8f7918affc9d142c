// The game program over many runs and long runs, run whole as a user starts
// it (the test build on the shell's synthetic cartridge, under its own
// Xvfb): the diagnostics folder stays within its budget across runs, a full
// disk ends only the capture, the soak's pause is resumed by the P typed as
// soon as it shows, and a sanitized build plays 10,000 frames of saves,
// loads, rewinds and resets without a leak.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/common/program_session.h"
#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"
#include "tests/game/capture/diagnostics_runs.h"

namespace fs = std::filesystem;

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

using Env = std::vector<std::pair<std::string, const char*>>;

struct LongRunTest : testing::Test {
  TempDir dir;
  std::string exe;
  XvfbDisplay x;
  std::string lsan;
  Env leak_check;  // what the sanitized program's leak check runs with
  void SetUp() override {
    exe = place_program(SORVEX_TEST_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    std::string why;
    if (!x.Start(&why)) GTEST_SKIP() << why;
#if defined(__SANITIZE_ADDRESS__)
    // The session bus library keeps a buffer for the process. Mesa's
    // driver, which SDL lets go at the end, stays loaded (preloaded), so
    // what it keeps is still reachable when the check runs instead of
    // showing as leaks of an unknown module.
    write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
    lsan = "suppressions=" + dir.file("lsan.supp") + ":print_suppressions=0";
    static const char kMesaDriver[] = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
    leak_check = {{"ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0"},
                  {"LD_PRELOAD", fs::exists(kMesaDriver) ? kMesaDriver : nullptr},
                  {"LSAN_OPTIONS", lsan.c_str()}};
#endif
  }
  void TearDown() override { x.Stop(); }
  // A short unpaced run with the window hidden.
  ProgramRun Play(const char* frames, Env env = {}) {
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", frames},
                             {"SORVEX_BENCHMARK", "1"},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr}});
    env.insert(env.end(), leak_check.begin(), leak_check.end());
    return run_program(exe, {kRom}, dir.path, env);
  }
  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

}  // namespace

TEST_F(LongRunTest, StartUpKeepsTheNewestRunsWithinTheBudget) {
  const std::string diag = dir.file("diagnostics");
  for (int i = 0; i < 20; i++) make_fake_capture(diag, i, 1000 + i);
  fs::create_directories(diag + "/replay-kept-by-hand");
  // Run 2 is still going in another instance; run 3 holds a file that
  // cannot be removed.
  const int lock =
      platform_lock_open((diag + "/" + fake_capture_name(2, 1002) + "/run.lock").c_str(), true, false, false);
  ASSERT_GE(lock, 0);
  std::string stuck_path = diag + "/" + fake_capture_name(3, 1003) + "/segment-000000.sav";
  UnremovableFile stuck(stuck_path);
  if (!stuck.ok()) GTEST_SKIP() << "no way to make a file unremovable here";

  ProgramRun r = Play("30");
  platform_lock_close(lock);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"frames\":30,"), std::string::npos) << "start-up went on";
  EXPECT_NE(r.err.find("[sorvex-presentation] simulation=30 presentations=30 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" audio_underruns="), std::string::npos) << "the summary counts audio underruns";
  // This run and fakes 19..5 are the newest sixteen; of 4..0 the one still
  // going stays, the stuck one is reported, three go.
  EXPECT_NE(r.err.find("[sorvex-diagnostics] Cannot remove " + stuck_path + ": "), std::string::npos) << r.err;
  EXPECT_EQ(count_of(r.err, "[sorvex-diagnostics] Removed 3 earlier runs ("), 1u) << r.err;
  std::vector<std::string> left = Entries(diag);
  EXPECT_EQ(left.size(), 19u) << "16 newest, the locked, the stuck and the folder kept by hand";
  EXPECT_TRUE(fs::exists(diag + "/" + fake_capture_name(2, 1002)));
  EXPECT_TRUE(fs::exists(stuck_path));
  EXPECT_TRUE(fs::exists(diag + "/replay-kept-by-hand"));
  for (int gone : {0, 1, 4}) EXPECT_FALSE(fs::exists(diag + "/" + fake_capture_name(gone, 1000 + gone))) << gone;

  // The count comes from config.ini: two runs kept, the last one among them.
  write_text(dir.file("config.ini"), "[Diagnostics]\nKeepRuns=2\n");
  r = Play("30");
  EXPECT_EQ(r.status, 0) << r.err;
  left = Entries(diag);
  EXPECT_EQ(left.size(), 4u) << "the last two runs, the stuck and the hand-made";
  EXPECT_FALSE(fs::exists(diag + "/" + fake_capture_name(2, 1002))) << "its owner let go of the lock";
}

TEST_F(LongRunTest, AFullDiskEndsTheCaptureAndNothingElse) {
  const std::string full = dir.file("full");
  fs::create_directories(full);
  // Room for the first segment's snapshot and a few hundred frames.
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=400k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
  ProgramRun r = Play("2400", {{"SORVEX_DIAGNOSTICS_DIR", full.c_str()}, {"SORVEX_STATE_SAVE_AT", "2000:1"}});
  std::vector<std::string> captures = Entries(full);
  std::string frames_text;
  for (const std::string& c : captures)
    for (const std::string& f : Entries(full + "/" + c))
      if (f.size() > 7 && f.compare(f.size() - 7, 7, ".frames") == 0) frames_text += read_text(full + "/" + c + "/" + f);
  umount2(full.c_str(), MNT_DETACH);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"frames\":2400,"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[sorvex-replay] Recording " + full + "/replay-"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.find("[sorvex-replay] Capture failed; gameplay continues.\n") != std::string::npos ||
              r.err.find("[sorvex-replay] Incomplete frame checks: replay file write failed\n") != std::string::npos)
      << r.err;
  // What lies elsewhere is whole: a save state after the failure, the report.
  EXPECT_NE(r.err.find("[sorvex-state] save slot 2: ok"), std::string::npos) << r.err;
  uint64_t slot_bytes = 0;
  for (auto& e : fs::recursive_directory_iterator(dir.file("saves")))
    if (e.path().extension() == ".sav" && e.path().string().find("quick") == std::string::npos)
      slot_bytes += e.file_size();
  EXPECT_GT(slot_bytes, 100000u) << "the slot file is whole";
  const std::string report = read_text(dir.file("last_run_report.json"));
  EXPECT_NE(report.find("\"reason\": \"normal_exit\""), std::string::npos) << report.substr(0, 300);
  const size_t status = report.find("\"sorvex_replay\":{\"enabled\":true,\"status\":\"write_failed\"");
  ASSERT_NE(status, std::string::npos) << report;
  // No frame is reported as recorded that is not on the disk.
  const size_t at = report.find("\"completed_frames\":", status);
  ASSERT_NE(at, std::string::npos);
  const long completed = strtol(report.c_str() + at + 19, nullptr, 10);
  EXPECT_LE(completed, (long)count_of(frames_text, "H ")) << report.substr(status, 400);
  EXPECT_LT(completed, 2400);
}

// The soak's third and fourth actions back to back: the second P goes out
// the moment the "pause" event is in the log, so it follows the first P's
// release within a few milliseconds unless the keys are spaced as a
// player's are; then SDL reads it as the key's auto-repeat and the game
// stays paused.
TEST_F(LongRunTest, ThePTypedAsSoonAsThePauseShowsAfterARewindResumesTheGame) {
  XKeys keys;
  std::string why;
  if (!keys.Open(&why)) GTEST_SKIP() << why;
  write_text(dir.file("sorvex-video.ini"), "[SorvexVideo]\nDiagnostics=1\nMode7Enabled=0\n");
  ProgramSession p;
  ASSERT_TRUE(p.Start(exe, {kRom}, dir.path,
                      {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                       {"SNESHALCYN_AUTOCLOSE_FRAMES", "10000000"},  // unpaced needs a limit; Escape ends it
                       {"SORVEX_BENCHMARK", "1"},
                       {"SORVEX_DIAGNOSTICS_DIR", nullptr}}));
  const std::string diagnostics = dir.file("diagnostics");
  PerformanceLogTail log;
  const auto frames_past = [&](long frames) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (p.Running() && std::chrono::steady_clock::now() < end) {
      log.Poll(diagnostics);
      if (log.frames > frames) return true;
      usleep(50 * 1000);
    }
    return false;
  };
  // A second of play or more: rewind snapshots to step back over.
  ASSERT_TRUE(frames_past(120)) << p.Err();
  ASSERT_TRUE(keys.FindWindow("Sorvex Veloria")) << p.Err();
  for (const char* action : {"rewind", "pause", "pause"})
    ASSERT_TRUE(program_action(&keys, p, diagnostics, action, &why)) << action << ": " << why << "\n" << p.Err();
  log.Poll(diagnostics);
  EXPECT_TRUE(frames_past(log.frames)) << "the game runs on after the resume";
  ASSERT_TRUE(keys.Press("Escape"));
  EXPECT_EQ(p.Wait(60), 0) << p.Err();
  EXPECT_EQ(performance_log_count(diagnostics, "\"event\":\"resume\""), 2u);
}

TEST_F(LongRunTest, SlowTenThousandFramesOfSavesLoadsRewindsAndResetsLeakNothing) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the build is not sanitized: configure with -DSORVEX_SANITIZE=ON for the leak check";
#endif
  if (!getenv("SORVEX_SLOW_TESTS")) GTEST_SKIP() << "needs SORVEX_SLOW_TESTS=1 (ctest -L slow)";
  XKeys keys;
  std::string why;
  if (!keys.Open(&why)) GTEST_SKIP() << why;
  write_text(dir.file("sorvex-video.ini"), "[SorvexVideo]\nDiagnostics=1\nCrashReplay=1\n");
  Env env = {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "10000"}, {"SORVEX_BENCHMARK", "1"}};
  env.insert(env.end(), leak_check.begin(), leak_check.end());
  ProgramSession p;
  ASSERT_TRUE(p.Start(exe, {kRom}, dir.path, env));
  const char* const actions[] = {"save", "load", "rewind", "reset"};
  PerformanceLogTail log;
  long next = 1500;
  int done = 0;
  while (p.Running()) {
    usleep(100 * 1000);
    log.Poll(dir.file("diagnostics"));
    if (log.final_seen || log.frames < next || !keys.FindWindow("Sorvex Veloria")) continue;
    std::string why;
    EXPECT_TRUE(program_action(&keys, p, dir.file("diagnostics"), actions[done % 4], &why))
        << actions[done % 4] << ": " << why;
    done++;
    next = log.frames + 1500;
  }
  const std::string err = p.Err();
  EXPECT_EQ(p.status(), 0) << err.substr(err.size() > 6000 ? err.size() - 6000 : 0);
  EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err.substr(err.find("LeakSanitizer"), 6000);
  EXPECT_NE(p.Out().find("\"frames\":10000,"), std::string::npos) << p.Out();
  EXPECT_GE(done, 4) << "every action at least once";
  EXPECT_GE(count_of(err, "[sorvex-state] save slot 1: ok"), 1u) << err;
  EXPECT_GE(count_of(err, "[sorvex-state] load slot 1: ok"), 1u) << err;
  EXPECT_GE(count_of(err, "[sorvex-overlay] rewind filmstrip CLOSED"), 1u) << err;
}
