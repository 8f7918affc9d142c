// The performance log as a run writes it, read back line by line with
// RapidJSON; time is driven through the clock seam.
#include "game/capture/diagnostics.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/crash.h"
#include "tests/common/temp_dir.h"

namespace {

// Drives the performance log through a whole run on fake clocks and parses the lines it writes.
// Starting a log writes the session record; stage timings and presentation intervals then gather
// in memory until a sample writes them out. The first sample becomes the settings record, later
// ones are held to one every two seconds, and a final one is written at once. Events get a line of
// their own. The log is global state, so TearDown stops it before the fake clocks end.
constexpr int64_t kWall = 1735787045000;  // 2025-01-02 03:04:05 UTC
constexpr uint64_t kMs = 1000000;         // counter ticks (ns) per millisecond

// The values probe the writer: a quote and a tab to escape, a gpu text left null, both kinds of
// slash in a path and a negative vsync.
SorvexHostInfo Host() {
  SorvexHostInfo h = {};
  h.version = "1.0 \"beta\"\tx";
  h.revision = "rev";
  h.backend = "OpenGL";
  h.shader_path = "assets/shaders\\crt/scan.glslp";
  h.shader_loaded = true;
  h.vsync = -99;
  h.allocated_scale = 4;
  return h;
}

struct DiagnosticsTest : ::testing::Test {
  TempDir tmp;
  void SetUp() override {
    // The clock starts at one second, not zero, yet the session record must say elapsed_ms 0,
    // because time counts from the start of the log.
    platform_clock_fake_begin(1000 * kMs);
    platform_wall_clock_fake_set_ms(kWall);
  }
  void TearDown() override {
    // This also runs after tests that left no log open, so stopping a closed log has to be
    // harmless.
    SorvexDiagnosticsStop();
    platform_clock_fake_end();
    platform_wall_clock_fake_end();
  }
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(tmp.path)) out.push_back(e.path().filename().string());
    return out;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> files = Files();
    // A failed EXPECT does not end the test, so the empty case is handled below before files[0] is
    // used. A test that starts more than one log has to empty the folder first.
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::vector<std::string>{} : read_lines(tmp.file(files[0]));
  }
  rapidjson::Document Parse(const std::string& line) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    EXPECT_FALSE(d.HasParseError()) << line;
    return d;
  }
  static void Advance(uint64_t ticks) { platform_clock_fake_advance_ns(ticks); }
  static SorvexSampleInput Input() {
    SorvexSampleInput in = {};
    SorvexVideoDefaults(&in.settings);
    in.viewport = SorvexViewport{320, 32, 16.0 / 9.0, 1};
    return in;
  }
};

TEST_F(DiagnosticsTest, ClosedLogDoesNothing) {
  // Zero is what Begin returns while no log is open, and later tests use it to tell that logging
  // is off.
  EXPECT_EQ(SorvexDiagnosticsBegin(), 0u);
  SorvexDiagnosticsEnd(kStageSimulation, 0);
  SorvexDiagnosticsPresented();
  SorvexDiagnosticsEvent("pause", 0);
  SorvexSampleInput in = Input();
  SorvexDiagnosticsSample(&in, true);
  SorvexDiagnosticsStop();
  SorvexHostInfo h = Host();
  // A log that is not wanted counts as success, but it stays closed and creates no file.
  EXPECT_TRUE(SorvexDiagnosticsStart(false, tmp.path.c_str(), &h));
  EXPECT_EQ(SorvexDiagnosticsBegin(), 0u);
  EXPECT_TRUE(Files().empty());
}

TEST_F(DiagnosticsTest, RefusesMissingArgumentsAndFoldersItCannotMake) {
  SorvexHostInfo h = Host();
  EXPECT_FALSE(SorvexDiagnosticsStart(true, "", &h));
  EXPECT_FALSE(SorvexDiagnosticsStart(true, nullptr, &h));
  EXPECT_FALSE(SorvexDiagnosticsStart(true, tmp.path.c_str(), nullptr));
  write_text(tmp.file("plain"), "x");
  // A folder below a plain file cannot be made by any user, root included, so the failure does not
  // depend on permissions.
  const std::string below_file = tmp.file("plain") + "/diag";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SorvexDiagnosticsStart(true, below_file.c_str(), &h));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sorvex-diagnostics] Cannot create log in " + below_file + "; gameplay will continue\n");
  EXPECT_EQ(SorvexDiagnosticsBegin(), 0u);
}

TEST_F(DiagnosticsTest, SessionRecordNamesTheFileAndDescribesTheHost) {
  SorvexHostInfo h = Host();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexDiagnosticsStart(true, tmp.path.c_str(), &h));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string name = "performance-20250102-030405Z-" + std::to_string(platform_process_id()) + "-";
  std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind(name, 0), 0u) << files[0];
  EXPECT_EQ(err, "[sorvex-diagnostics] Writing " + tmp.file(files[0]) + "\n");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // A quote and a tab in a text.
  EXPECT_NE(lines[0].find("\"version\":\"1.0 \\\"beta\\\"\\u0009x\""), std::string::npos) << lines[0];
  rapidjson::Document d = Parse(lines[0]);
  EXPECT_STREQ(d["kind"].GetString(), "session");
  // The wall clock is kept in milliseconds and the record in whole seconds: 1735787045000 becomes
  // 1735787045.
  EXPECT_EQ(d["unix_seconds"].GetInt64(), kWall / 1000);
  EXPECT_EQ(d["elapsed_ms"].GetDouble(), 0.0);
  EXPECT_EQ(d["schema"].GetInt(), 1);
  EXPECT_STREQ(d["gpu"].GetString(), "");  // a null text
  // Only the part after the last separator is kept, so the folders of the shader path do not reach
  // the log.
  EXPECT_STREQ(d["shader"].GetString(), "scan.glslp");
  EXPECT_EQ(d["vsync"].GetInt(), -99);
  EXPECT_EQ(d["allocated_scale"].GetInt(), 4);
  EXPECT_EQ(std::string(d["os"].GetString()).rfind("Linux ", 0), 0u);
  EXPECT_GT(d["logical_cpus"].GetInt(), 0);
  EXPECT_GT(d["ram_mb"].GetInt(), 0);
  EXPECT_GE(d["sdl_version"].GetInt(), 2000000);
  EXPECT_TRUE(d["attached_display_adapters"].IsArray());
  // A second start closes the first log and opens the next sequence number.
  ASSERT_TRUE(SorvexDiagnosticsStart(true, tmp.path.c_str(), &h));
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(DiagnosticsTest, SamplesComeFirstAtOnceThenAtMostEveryTwoSeconds) {
  SorvexHostInfo h = Host();
  ASSERT_TRUE(SorvexDiagnosticsStart(true, tmp.path.c_str(), &h));
  SorvexSampleInput in = Input();
  SorvexDiagnosticsSample(&in, false);  // settings
  // 1999 ms is one short of the limit and the next step lands on 2000 exactly, so both sides of
  // the boundary are tried.
  Advance(1999 * kMs);
  SorvexDiagnosticsSample(&in, false);  // too early
  Advance(1 * kMs);
  // The caller passes running totals; the log subtracts those of the previous record itself.
  in.simulated_frames = 120;
  in.presentations = 60;
  in.missed_presentations = 2;
  SorvexDiagnosticsSample(&in, false);  // sample
  Advance(10 * kMs);
  SorvexDiagnosticsSample(&in, true);  // final, whenever it comes
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  const char* kinds[] = {"session", "settings", "sample", "final"};
  for (int i = 0; i < 4; i++) EXPECT_STREQ(Parse(lines[i])["kind"].GetString(), kinds[i]);
  rapidjson::Document s = Parse(lines[2]);
  // The interval runs from the settings record. The call refused at 1999 ms must leave that
  // starting point alone, or this would read 1 ms.
  EXPECT_DOUBLE_EQ(s["interval_ms"].GetDouble(), 2000.0);
  EXPECT_EQ(s["simulation_delta"].GetInt(), 120);
  EXPECT_EQ(s["missed_delta"].GetInt(), 2);
  // 120 frames in 2 seconds give 60 a second, and 60 presentations give 30.
  EXPECT_DOUBLE_EQ(s["simulation_fps"].GetDouble(), 60.0);
  EXPECT_DOUBLE_EQ(s["presentation_fps"].GetDouble(), 30.0);
  rapidjson::Document f = Parse(lines[3]);
  EXPECT_EQ(f["simulation_delta"].GetInt(), 0);  // against the last sample's totals
  EXPECT_DOUBLE_EQ(f["interval_ms"].GetDouble(), 10.0);
}

TEST_F(DiagnosticsTest, PercentilesComeFromQuarterMillisecondBuckets) {
  SorvexHostInfo h = Host();
  struct Case {
    std::vector<uint64_t> intervals_us;
    // A percentile is the upper edge of its bucket, while the maximum is exact. 0.25 ms falls in
    // bucket 1, which ends at 0.5; 95 ms falls in bucket 380, which ends at 95.25.
    double p95, p99, max;
  } cases[] = {
      {{250}, 0.5, 0.5, 0.25},            // 0.25 ms is bucket 1
      {{1000, 200000}, 200.0, 200.0, 200.0},  // 200 ms: the overflow bucket reports the maximum
      {{}, 0.0, 0.0, 0.0},
  };
  // 1..100 ms: p95 is decided at the 95th interval, p99 at the 99th.
  Case hundred{{}, 95.25, 99.25, 100.0};
  for (uint64_t ms = 1; ms <= 100; ms++) hundred.intervals_us.push_back(ms * 1000);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(hundred);
  for (const Case& c : all) {
    SCOPED_TRACE(c.intervals_us.size());
    // Each case opens a new log, and Lines accepts only one file in the folder.
    std::filesystem::remove_all(tmp.path);
    std::filesystem::create_directories(tmp.path);
    ASSERT_TRUE(SorvexDiagnosticsStart(true, tmp.path.c_str(), &h));
    // The first call only sets the starting point, so n intervals take n + 1 calls. With no
    // intervals, all three figures must be 0.
    SorvexDiagnosticsPresented();
    for (uint64_t us : c.intervals_us) {
      Advance(us * 1000);
      SorvexDiagnosticsPresented();
    }
    SorvexSampleInput in = Input();
    // The first sample of a log is its settings record, and it carries the interval figures as
    // well, so no two-second wait is needed.
    SorvexDiagnosticsSample(&in, false);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    rapidjson::Document d = Parse(lines[1]);
    EXPECT_DOUBLE_EQ(d["frame_interval_p95_ms"].GetDouble(), c.p95);
    EXPECT_DOUBLE_EQ(d["frame_interval_p99_ms"].GetDouble(), c.p99);
    EXPECT_DOUBLE_EQ(d["frame_interval_max_ms"].GetDouble(), c.max);
  }
}

TEST_F(DiagnosticsTest, AnEventBreaksThePresentationInterval) {
  SorvexHostInfo h = Host();
  ASSERT_TRUE(SorvexDiagnosticsStart(true, tmp.path.c_str(), &h));
  SorvexDiagnosticsPresented();
  Advance(5 * kMs);
  SorvexDiagnosticsPresented();
  // The event drops the starting point of the running interval. Without that, the 500 ms pause
  // would be reported as the longest frame.
  SorvexDiagnosticsEvent("menu_open", 1);
  Advance(500 * kMs);
  SorvexDiagnosticsPresented();  // starts a new interval
  Advance(7 * kMs);
  SorvexDiagnosticsPresented();
  SorvexSampleInput in = Input();
  SorvexDiagnosticsSample(&in, false);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  rapidjson::Document e = Parse(lines[1]);
  EXPECT_STREQ(e["kind"].GetString(), "event");
  EXPECT_STREQ(e["event"].GetString(), "menu_open");
  EXPECT_EQ(e["detail"].GetInt(), 1);
  EXPECT_DOUBLE_EQ(e["elapsed_ms"].GetDouble(), 5.0);
  rapidjson::Document s = Parse(lines[2]);
  EXPECT_DOUBLE_EQ(s["frame_interval_max_ms"].GetDouble(), 7.0);
  // 7 ms falls in bucket 28, which ends at 7.25. The 5 ms interval from before the event is still
  // counted but is the shorter one.
  EXPECT_DOUBLE_EQ(s["frame_interval_p99_ms"].GetDouble(), 7.25);
}

TEST_F(DiagnosticsTest, StagesSettingsAndGpuFiguresInTheSample) {
  SorvexHostInfo h = Host();
  ASSERT_TRUE(SorvexDiagnosticsStart(true, tmp.path.c_str(), &h));
  SorvexSampleInput in = Input();
  // Writes the settings record first, so that the stages timed below all belong to the next one.
  SorvexDiagnosticsSample(&in, false);
  // Two calls of 3 and 1 ms give a total of 4, a mean of 2 and a maximum of 3.
  for (uint64_t ms : {3, 1}) {
    const uint64_t t = SorvexDiagnosticsBegin();
    Advance(ms * kMs);
    SorvexDiagnosticsEnd(kStageSimulation, t);
  }
  const uint64_t t = SorvexDiagnosticsBegin();
  Advance(2 * kMs);
  SorvexDiagnosticsEnd(kStagePresent, t);
  // The eight stages are numbered 0 to 7, so 8 is one past the end and must be ignored without
  // touching the other figures.
  SorvexDiagnosticsEnd(8, t);  // no such stage
  Advance(2000 * kMs);
  in.effective_scale = 3;
  in.source_height = 0;
  in.settings.Aspect = 1;
  in.settings.Mode7Scale = 5;
  in.hd_gpu.upload_ns = 1500000;
  in.hd_gpu.draw_ns = 250;
  in.hd_gpu.width = 960;
  SorvexDiagnosticsSample(&in, false);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  rapidjson::Document d = Parse(lines[2]);
  const rapidjson::Value& sim = d["stages"]["simulation"];
  EXPECT_EQ(sim["calls"].GetInt(), 2);
  EXPECT_DOUBLE_EQ(sim["total_ms"].GetDouble(), 4.0);
  EXPECT_DOUBLE_EQ(sim["mean_ms"].GetDouble(), 2.0);
  EXPECT_DOUBLE_EQ(sim["max_ms"].GetDouble(), 3.0);
  EXPECT_EQ(d["stages"]["present"]["calls"].GetInt(), 1);
  // A stage that was never called reports a mean of 0 instead of dividing by zero calls.
  EXPECT_DOUBLE_EQ(d["stages"]["paused"]["mean_ms"].GetDouble(), 0.0);
  std::vector<std::string> names;
  for (auto it = d["stages"].MemberBegin(); it != d["stages"].MemberEnd(); ++it) names.push_back(it->name.GetString());
  EXPECT_EQ(names, (std::vector<std::string>{"simulation", "ppu", "composition", "upload", "draw_submit", "present",
                                             "pacing_wait", "paused"}));
  // 3 + 1 + 2 + 2000 ms have passed since the settings record, and the stages account for 6 of
  // them.
  EXPECT_DOUBLE_EQ(d["unattributed_ms"].GetDouble(), 2006.0 - 6.0);
  EXPECT_STREQ(d["aspect"].GetString(), "16:9");
  EXPECT_EQ(d["viewport_enhanced"].GetInt(), 1);
  EXPECT_EQ(d["requested_scale"].GetInt(), 5);
  // The size follows the effective scale of 3, not the requested 5: 320 x 3 is 960. The height was
  // given as 0, so it is worked out too, as 224 x 3, or 672.
  EXPECT_EQ(d["source_width"].GetInt(), 960);
  EXPECT_EQ(d["source_height"].GetInt(), 672);
  EXPECT_DOUBLE_EQ(d["hd_gpu"]["upload_ms"].GetDouble(), 1.5);
  // Nanoseconds become fractional milliseconds without rounding, so 250 ns is still visible as
  // 0.00025.
  EXPECT_DOUBLE_EQ(d["hd_gpu"]["draw_ms"].GetDouble(), 0.00025);
  EXPECT_EQ(d["hd_gpu"]["width"].GetInt(), 960);
  EXPECT_EQ(d["controller"]["attached"].GetInt(), 0);
}

// A full disk: the file-size limit makes every later write fail (SIGXFSZ is
// ignored for the test, then both are put back).
TEST_F(DiagnosticsTest, AFailedWriteSwitchesTheLogOff) {
  SorvexHostInfo h = Host();
  ASSERT_TRUE(SorvexDiagnosticsStart(true, tmp.path.c_str(), &h));
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 1u);
  // With the limit set to the file's present size, the next byte appended already fails.
  const auto size = std::filesystem::file_size(tmp.file(files[0]));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
  // privileges.
  small.rlim_cur = size;
  // This has to come before the limit, because the default action of SIGXFSZ ends the process, and
  // the write would then never return an error.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  SorvexDiagnosticsEvent("pause", 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The limit applies to every file the process writes, so it is lifted before the checks.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(err, "[sorvex-diagnostics] Write failed; disabling diagnostics for this session\n");
  // After the failure Begin behaves as if no log were open.
  EXPECT_EQ(SorvexDiagnosticsBegin(), 0u);
}

}  // namespace
