// Replay of a captured segment of the busy test cartridge: a clean replay,
// divergences before and after a frame, the set-up refusals, malformed
// input rows, the online form, and the segment a faulting child leaves.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "framework/host_report.h"
#include "game/capture/fault_hooks.h"
#include "base/crc32.h"
#include "tests/common/test_child.h"
#include "tests/game/capture/capture_fixture.h"
#include "tests/game/local_versus_seam.h"

namespace fs = std::filesystem;

namespace {

// Records frames with the capture module, boots a fresh console and replays the recorded files on
// it. Record() leaves the file paths in the fixture, Env() hands them on as environment variables,
// SorvexCaptureReplayLoad() takes them up, and Replay() alternates SorvexCaptureReplayNext() with
// running a frame. The console and the replay are process-wide, so a test that loads again first
// calls sorvex_replay_end() and, where frames have run, reboots. The fault test records in a child
// process and replays here what the child left on disk.
constexpr int kFrames = 40;

// The replay's own lines of a captured stderr text (the guest's boot line
// and others left out).
std::string ReplayLines(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    // Keeps the newline, so that the result compares with whole messages; a last line without one
    // runs to the end of the text.
    const std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
    if (line.rfind("[sorvex-replay]", 0) == 0) out += line;
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// The multiplication comes before the mask: frame 30 gives 1110, hence 0x40000456. As 37 is odd,
// the low 12 bits repeat only after 4096 frames, so a replay that is off by a frame shows up as a
// wrong input.
uint32_t InputOf(int frame) { return 0x40000000u | ((uint32_t)frame * 37u & 0xFFF); }

// The four strings are paths of one segment's files; Env() passes on whatever they hold, so a test
// may point them at another segment or at a changed copy.
struct ReplayTest : CaptureConsole {
  std::string inputs, state, execution, checks;

  // Records frames from power-on, in versus with a key and online with an
  // aspect, then boots a fresh console of the same versus key to replay on.
  void Record(int frames = kFrames, uint64_t key = 0, int online_aspect = -1) {
    Reboot(key);
    if (online_aspect >= 0) SorvexOnlineBeginPlayers(online_aspect, 0, 2);
    ASSERT_TRUE(Start());
    for (int i = 0; i < frames; i++) Frame(InputOf(i));
    SorvexCaptureStop();
    Keep();
    Reboot(key);
  }
  // Takes the first segment; a test that needs a later one sets the paths itself.
  void Keep() {
    inputs = Segment(0, "inputs");
    state = Segment(0, "sav");
    execution = Segment(0, "execution");
    checks = Segment(0, "frames");
  }
  // Frees the old console before booting, as only one is held in g_snes. With a key,
  // shell_local_versus() is called on both sides of the boot: before it to pick the record, after
  // it to open the race that the boot ended.
  void Reboot(uint64_t key = 0) {
    if (g_snes) snes_free(g_snes);
    g_snes = nullptr;
    shell_reset_switches();
    // The versus record is picked at boot, whose session reset ends the race.
    if (key) shell_local_versus(key);
    BootBusy();
    if (key) {
      ASSERT_EQ(shell_local_versus(key), 1);
    }
  }
  // Sets every variable again on each call, since the environment lasts for the whole process.
  // Without checks the variable is removed, or an earlier call's value would still apply.
  void Env(const std::string& in, bool with_checks = true) {
    setenv("SORVEX_REPLAY_INPUT_FILE", in.c_str(), 1);
    setenv("SORVEX_REPLAY_STATE", state.c_str(), 1);
    setenv("SORVEX_REPLAY_EXECUTION", execution.c_str(), 1);
    setenv("SORVEX_REPLAY_CONTENT_HASH", ContentHash().c_str(), 1);
    if (with_checks) setenv("SORVEX_REPLAY_CHECKS", checks.c_str(), 1);
    else unsetenv("SORVEX_REPLAY_CHECKS");
  }
  // Runs accepted rows as the main loop does; the last result of Next, or 2
  // when a check after a frame failed. `before` runs ahead of each row.
  int Replay(int* frames, void (*before)(int frame) = nullptr, int first = 0) {
    *frames = 0;
    // Ends with 0 at the end of the inputs, -1 when Next refuses a row, or 2. The counter moves
    // only after a frame has passed its check, so it also is the index of the frame that failed.
    for (;;) {
      if (before) before(*frames);
      uint32_t input = 0;
      SorvexViewport v = {};
      const int r = SorvexCaptureReplayNext(&input, &v);
      if (r != 1) return r;
      // `first` is the recorded frame number of the segment's first row: for a segment begun at
      // frame 10, the first input must be InputOf(10).
      EXPECT_EQ(input, InputOf(first + *frames));
      Frame(input);
      if (SorvexCaptureReplayFailed()) return 2;
      ++*frames;
    }
  }
  std::string Write(const char* name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_text(tmp.file(name), text);
    return tmp.file(name);
  }
};

TEST_F(ReplayTest, ARecordedRunReplaysCleanly) {
  Record();
  Env(inputs);
  ASSERT_TRUE(SorvexCaptureReplayLoad());
  EXPECT_TRUE(SorvexCaptureReplayActive());
  int frames = 0;
  EXPECT_EQ(Replay(&frames), 0);
  EXPECT_EQ(frames, kFrames);
  EXPECT_FALSE(SorvexCaptureReplayFailed());
  // At the end the output pointers may be null, as no row is delivered.
  EXPECT_EQ(SorvexCaptureReplayNext(nullptr, nullptr), 0);  // stays at the end
}

// A segment that starts mid-run carries its frame state in its snapshot.
TEST_F(ReplayTest, ALaterSegmentReplaysFromItsOwnStart) {
  Reboot();
  ASSERT_TRUE(Start());
  for (int i = 0; i < 20; i++) {
    // Moving the clock between two frames breaks the run's continuity. Frames 0 to 9 stay in
    // segment 0, and 10 to 19 go to segment 1.
    if (i == 10) g_cpu.master_clock += 8;  // a new segment at frame 10
    Frame(InputOf(i));
  }
  SorvexCaptureStop();
  inputs = Segment(1, "inputs");
  state = Segment(1, "sav");
  execution = Segment(1, "execution");
  checks = Segment(1, "frames");
  Reboot();
  Env(inputs);
  ASSERT_TRUE(SorvexCaptureReplayLoad());
  int frames = 0;
  EXPECT_EQ(Replay(&frames, nullptr, 10), 0);
  EXPECT_EQ(frames, 10);
  EXPECT_FALSE(SorvexCaptureReplayFailed());
}

TEST_F(ReplayTest, NoInputFileMeansNoReplay) {
  // Having nothing to load is a success. Next then answers -1, not the 0 of a replay that has
  // reached its end.
  EXPECT_TRUE(SorvexCaptureReplayLoad());
  EXPECT_FALSE(SorvexCaptureReplayActive());
  EXPECT_EQ(SorvexCaptureReplayNext(nullptr, nullptr), -1);
}

TEST_F(ReplayTest, AChangedWorkRamByteDivergesBeforeTheFrame) {
  Record();
  Env(inputs);
  ASSERT_TRUE(SorvexCaptureReplayLoad());
  std::vector<std::string> rows = LinesOf(inputs);
  unsigned long long f, master;
  unsigned w, pc, recorded_crc;
  // The first five fields of a row are the frame number, the input word, the master clock, the
  // resume pc and the CRC of the first 8192 bytes of work RAM, the last three as they stood before
  // the frame.
  ASSERT_EQ(sscanf(rows[10].c_str(), "%llu %u %llu %u %u", &f, &w, &master, &pc, &recorded_crc), 5);
  testing::internal::CaptureStderr();
  int frames = 0;
  const int r = Replay(&frames, [](int frame) {
    // 0x1F00 is 7936, inside the 8192 bytes the CRC covers. The hook runs before Next, so the row
    // of frame 10 is compared with the changed RAM.
    if (frame == 10) g_ram[0x1F00] ^= 0x5A;
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, -1);
  // Frames 0 to 9 ran; frame 10 was refused before it could run.
  EXPECT_EQ(frames, 10);
  char want[256];
  // Each pair is the live value, then the recorded one. The live values can still be read here
  // because nothing ran after the refusal.
  snprintf(want, sizeof want, "[sorvex-replay] DIVERGENCE frame=10 master=%llu/%llu pc=%u/%u crc=%u/%u\n",
           (unsigned long long)g_cpu.master_clock, master, SorvexResumePc(), pc, crc32_compute(g_ram, 8192),
           recorded_crc);
  EXPECT_EQ(ReplayLines(err), want);
  EXPECT_NE(crc32_compute(g_ram, 8192), recorded_crc);
}

// A video RAM change is seen only by the after-frame checks.
TEST_F(ReplayTest, WithoutChecksOnlyThePreFrameFingerprintsCount) {
  Record();
  std::vector<std::string> lines = LinesOf(checks);
  ASSERT_EQ(lines.size(), (size_t)kFrames);
  // Picks a digit that surely differs from the recorded one: 0 becomes 1, and anything else
  // becomes 0.
  lines[5].back() = lines[5].back() == '0' ? '1' : '0';  // the VRAM digest of frame 6
  checks = Write("spoiled.frames", lines);
  Env(inputs);
  ASSERT_TRUE(SorvexCaptureReplayLoad());
  testing::internal::CaptureStderr();
  int frames = 0;
  // Next accepts row 5, as the state before that frame is right; the check after the frame then
  // fails, so the counter stays at 5.
  EXPECT_EQ(Replay(&frames), 2);
  EXPECT_EQ(ReplayLines(testing::internal::GetCapturedStderr()),
            "[sorvex-replay] DIVERGENCE after frame=5 (WRAM/race/online/VRAM)\n");
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(SorvexCaptureReplayNext(nullptr, nullptr), -1);  // a failed replay goes no further
  sorvex_replay_end();

  Reboot();
  // The altered checks file is still there but is no longer named, so the same inputs run to their
  // end.
  Env(inputs, false);
  ASSERT_TRUE(SorvexCaptureReplayLoad());
  EXPECT_EQ(Replay(&frames), 0);
  EXPECT_EQ(frames, kFrames);
  EXPECT_FALSE(SorvexCaptureReplayFailed());
}

TEST_F(ReplayTest, SetUpRefusesWhatCannotBeReplayed) {
  Record(3);
  const std::string bytes = read_text(execution);
  const std::string short_exec = tmp.file("short.execution"), long_exec = tmp.file("long.execution");
  // One byte less and one byte more are both refused: the execution file must have exactly the
  // expected size.
  write_text(short_exec, bytes.substr(0, bytes.size() - 1));
  write_text(long_exec, bytes + "x");
  struct Case {
    const char* what;
    const char* variable;
    std::string value;  // empty: unset
    // Compared with the whole of stderr. A missing checks file is refused too, but without a
    // message.
    const char* message;
  } cases[] = {
      {"another content", "SORVEX_REPLAY_CONTENT_HASH", std::string(64, 'f'),
       "[sorvex-replay] Course/asset configuration mismatch.\n"},
      {"no state", "SORVEX_REPLAY_STATE", "", "[sorvex-replay] Incompatible or incomplete checkpoint.\n"},
      {"no execution", "SORVEX_REPLAY_EXECUTION", "", "[sorvex-replay] Incompatible or incomplete checkpoint.\n"},
      {"missing state", "SORVEX_REPLAY_STATE", tmp.file("none.sav"),
       "[sorvex-replay] Incompatible or incomplete checkpoint.\n"},
      {"short execution", "SORVEX_REPLAY_EXECUTION", short_exec,
       "[sorvex-replay] Incompatible or incomplete checkpoint.\n"},
      {"execution with a byte more", "SORVEX_REPLAY_EXECUTION", long_exec,
       "[sorvex-replay] Incompatible or incomplete checkpoint.\n"},
      {"missing inputs", "SORVEX_REPLAY_INPUT_FILE", tmp.file("none.inputs"),
       "[sorvex-replay] Incompatible or incomplete checkpoint.\n"},
      {"missing checks", "SORVEX_REPLAY_CHECKS", tmp.file("none.frames"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from a complete, valid set, so that the one variable changed next is the
    // sole reason for the refusal.
    Env(inputs);
    if (c.value.empty()) unsetenv(c.variable);
    else setenv(c.variable, c.value.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SorvexCaptureReplayLoad());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // Needed after a refused load as well, so that the next case starts without a replay.
    sorvex_replay_end();
  }
}

TEST_F(ReplayTest, MalformedRowsStopTheReplay) {
  const ScopedStockCourses courses;
  Record(3);
  std::vector<std::string> rows = LinesOf(inputs);
  // The recorded first row with its frame number, word, viewport and tail replaced.
  auto row = [&](unsigned frame, unsigned word, const char* viewport, const char* tail = "") {
    unsigned long long f, master;
    unsigned w, pc, crc;
    // Clock, pc and CRC are carried over from the recorded row, which leaves the replaced fields
    // to decide the result.
    sscanf(rows[0].c_str(), "%llu %u %llu %u %u", &f, &w, &master, &pc, &crc);
    char out[256];
    snprintf(out, sizeof out, "%u %u %llu %u %u %s%s", frame, word, master, pc, crc, viewport, tail);
    return std::string(out);
  };
  // Width, extension, ratio and the widened flag. The accepted rows below have a width of 256 plus
  // twice the extension: 684 is 256 + 2 * 214, and 1368 is 256 + 2 * 556. A width of 320 would
  // need 32, so 30 is refused.
  const char* native = "256 0 1.3333333333333333 0";
  struct Case {
    const char* what;
    uint64_t versus_key;
    std::vector<std::string> lines;
    // Earlier rows of a case are expected to pass; the check reads just the last result.
    int result;  // of the last row
  } cases[] = {
      {"any first frame number", 0, {row(7, 0, native)}, 1},
      {"a skipped frame number", 0, {rows[0], row(2, InputOf(1), native)}, -1},
      {"pad bits above 11", 0, {row(0, 0x1000, native)}, -1},
      {"flag bits 30 and 31", 0, {row(0, 0xC0000000u, native)}, 1},
      {"width 255", 0, {row(0, 0, "255 0 1.3 0")}, -1},
      {"width 684", 0, {row(0, 0, "684 214 2.4 1")}, 1},
      {"width 1368 alone", 0, {row(0, 0, "1368 556 2.4 1")}, -1},
      {"wrong extension", 0, {row(0, 0, "320 30 1.7 1")}, -1},
      {"ratio 0", 0, {row(0, 0, "256 0 0 0")}, -1},
      {"ratio above 4", 0, {row(0, 0, "256 0 4.5 0")}, -1},
      {"widened 2", 0, {row(0, 0, "256 0 1.3 2")}, -1},
      {"eight fields", 0, {row(0, 0, "256 0 1.3")}, -1},
      {"something after", 0, {row(0, 0, native, " 5")}, -1},
      {"a row past 256 bytes", 0, {row(0, 0, native) + std::string(256, ' ')}, -1},
      {"four players: width 1368", 4ull << 48, {row(0, 0x00FFF000, "1368 556 2.4 1", " 0 12 3")}, 1},
      {"versus without its fields", 4ull << 48, {row(0, 0, native)}, -1},
      {"versus pad above 4095", 4ull << 48, {row(0, 0, native, " 0 4096 0")}, -1},
      {"versus word bits 24-29", 4ull << 48, {row(0, 0x01000000, native, " 0 0 0")}, -1},
      {"two players: width 1368", 2ull << 48, {row(0, 0, "1368 556 2.4 1", " 0 0 0")}, -1},
  };
  uint64_t recorded_key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A versus snapshot loads only into a versus session of its own kind.
    if (c.versus_key != recorded_key) {
      // Records again only when the key changes, as consecutive cases of one kind can share a
      // snapshot.
      Record(3, c.versus_key);
      recorded_key = c.versus_key;
    }
    // The checks are left out, since the rows replace the recorded inputs.
    Env(Write("rows.inputs", c.lines), false);
    ASSERT_TRUE(SorvexCaptureReplayLoad());
    int r = 0;
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < c.lines.size(); i++) {
      uint32_t word = 0;
      SorvexViewport v = {};
      r = SorvexCaptureReplayNext(&word, &v);
      // Runs a frame only between rows. The last row is judged by Next alone, so an accepted
      // viewport or input word is never put to use.
      if (r == 1 && i + 1 < c.lines.size()) Frame(word);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(ReplayLines(err), c.result == 1 ? "" : "[sorvex-replay] Malformed input row.\n");
    sorvex_replay_end();
    // Loading a replay and running frames change the console, so the next case gets a fresh boot
    // with the key of the current recording.
    Reboot(recorded_key);
  }
  SorvexLocalDisable();
}

TEST_F(ReplayTest, OnlineFormIsAspectColonSeat) {
  const ScopedStockCourses courses;
  // Recorded online with aspect 1 and two players, so the accepted texts name aspect 1 and seat 0
  // or 1.
  Record(2, 2ull << 48, 1);
  struct Case {
    const char* text;
    const char* players;  // null: unset
    bool versus;
    bool ok;
    // The seat after the colon when the load succeeds, or -1 when it is refused and no online
    // session exists.
    int view;
  } cases[] = {
      {"1:0", nullptr, true, true, 0},    {"1:1", "2", true, true, 1},       {"0:1", nullptr, false, false, -1},
      {"1:0x", nullptr, true, false, -1}, {"3:0", nullptr, true, false, -1}, {"1:4", nullptr, true, false, -1},
      {"1", nullptr, true, false, -1},    {"", nullptr, true, false, -1},    {"1:0", "many", true, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The one case without versus is refused although its text is well formed: the online form
    // needs a versus session.
    Reboot(c.versus ? 2ull << 48 : 0);
    Env(inputs, false);
    setenv("SORVEX_REPLAY_ONLINE", c.text, 1);
    if (c.players) setenv("SORVEX_REPLAY_PLAYERS", c.players, 1);
    else unsetenv("SORVEX_REPLAY_PLAYERS");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SorvexCaptureReplayLoad(), c.ok);
    const std::string err = testing::internal::GetCapturedStderr();
    // A refusal must say something on stderr, and an accepted load must stay silent.
    EXPECT_EQ(err.empty(), c.ok) << err;
    EXPECT_EQ(SorvexOnlineEnabled(), c.ok);
    EXPECT_EQ(SorvexOnlineView(), c.view);
    sorvex_replay_end();
  }
  SorvexLocalDisable();
  g_sorvex_versus_stand_in = SorvexVersusStandIn{};
  SorvexOnlineEnd();
}

// ---- A fault with capture on -------------------------------------------------

constexpr int kFaultFrame = 30;

// The child: this binary started again with only this test, recording from
// power-on and faulting inside frame 30.
TEST(CaptureCrashChild, Run) {
  // The variable is the switch: in an ordinary run of the whole binary it is unset, and the test
  // skips itself.
  const char* where = getenv("SORVEX_CAPTURE_CRASH_DIR");
  if (!where) GTEST_SKIP() << "started by the capture fault test";
  // The set-up failures leave with codes of their own, 90 to 92, so the parent cannot take them
  // for the expected fault. _exit also keeps the child from running the parent's kind of exit
  // handlers.
  if (chdir(where) != 0) _exit(90);
  host_report_init("Sorvex Veloria", "test");
  SorvexFaultInstall();
  std::vector<uint8_t> rom = shell_read_rom("frame_busy.sfc");
  RtlRegisterGame(SorvexGameInfo());
  if (!SnesInit(rom.data(), (uint32_t)rom.size())) _exit(91);
  static uint32_t pixels[256 * 224];
  // The pitch is in bytes: 256 pixels of 4 bytes each make 1024.
  SorvexBeginDrawing(pixels, 1024);
  SorvexVideoSettings video;
  SorvexVideoDefaults(&video);
  if (!SorvexCaptureStart(true, "diagnostics", &video)) _exit(92);
  host_report_set_output_directory(SorvexCaptureDirectory());
  const SorvexViewport vp{256, 0, 4.0 / 3.0, 0};
  // Has no end condition; the signal raised at kFaultFrame is what ends the child.
  for (int i = 0;; i++) {
    // Must come before the fault: the input of a frame is recorded ahead of running it, which is
    // why the row of frame 30 is in the file although the frame never completed.
    SorvexCaptureBefore(InputOf(i), &vp);
    // A raised fault, so the sanitizer build reaches the handler too.
    if (i == kFaultFrame) raise(SIGSEGV);
    RtlRunFrame(InputOf(i));
    SorvexDrawPpuFrame();
    SorvexCaptureAfter();
  }
}

TEST_F(ReplayTest, AFaultLeavesAReportAndASegmentThatReplaysToTheFault) {
  const std::string dir = tmp.file("run");
  fs::create_directories(dir);
  // A death by signal is reported as 128 plus its number, so this also rules out the set-up codes
  // and a normal exit.
  EXPECT_EQ(run_test_child("CaptureCrashChild.Run", {{"SORVEX_CAPTURE_CRASH_DIR", dir}}), 128 + SIGSEGV);

  rapidjson::Document d;
  const std::string text = read_text(dir + "/last_run_report.json");
  d.Parse(text.c_str());
  ASSERT_FALSE(d.HasParseError()) << text;
  ASSERT_TRUE(d.HasMember("sorvex_replay")) << text;
  const rapidjson::Value& s = d["sorvex_replay"];
  EXPECT_STREQ(s["status"].GetString(), "recording");
  // Frame 30 had its SorvexCaptureBefore() but no SorvexCaptureAfter(), so its input is still
  // pending. Frames 0 to 29 are complete, which makes both counts below 30.
  EXPECT_TRUE(s["pending_input"].GetBool());
  EXPECT_EQ(s["next_frame"].GetInt(), kFaultFrame);
  EXPECT_EQ(s["completed_frames"].GetInt(), kFaultFrame);
  EXPECT_EQ(s["last_input"].GetUint(), InputOf(kFaultFrame));
  // The report gives the directory relative to the child's working directory, which was `dir`.
  const std::string root = dir + "/" + s["directory"].GetString();
  EXPECT_TRUE(fs::is_directory(root)) << root;

  inputs = root + "/segment-000000.inputs";
  state = root + "/segment-000000.sav";
  execution = root + "/segment-000000.execution";
  // Thirty completed frames and the pending one: 31 rows.
  EXPECT_EQ(LinesOf(inputs).size(), (size_t)kFaultFrame + 1);
  BootBusy();
  // Goes without the after-frame checks, as the child never finished frame 30.
  Env(inputs, false);
  ASSERT_TRUE(SorvexCaptureReplayLoad());
  int frames = 0;
  EXPECT_EQ(Replay(&frames), 0);
  EXPECT_EQ(frames, kFaultFrame + 1);  // the fault frame's own input included
}

}  // namespace
