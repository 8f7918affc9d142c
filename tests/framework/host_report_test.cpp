// Host report: breadcrumb ring, JSON members and their escaping, the fatal
// message, the crash copy and the drill.
#include "framework/host_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "tests/framework/report_fixture.h"

namespace {

// The report's state belongs to the process, not to a test. TearDown hands back both clocks and
// points the output folder at "." again, but the breadcrumb ring and a recorded fatal message
// outlive the test, so the tests below must cope with what an earlier one left behind.
struct HostReportTest : TempDirTest {
  void TearDown() override {
    platform_wall_clock_fake_end();
    platform_clock_fake_end();
    host_report_set_output_directory(".");
    TempDirTest::TearDown();
  }
  // The host report's members wrapped into a whole document.
  rapidjson::Document Dump() {
    // host_report_dump_json writes members only, each ending in a comma, so the braces and a
    // closing "end" member are added here to make the text parse. Parse copies the strings into
    // the document, which can therefore outlive the temporary text.
    const std::string p = path("dump.json");
    FILE* f = fopen(p.c_str(), "w");
    fputs("{\n", f);
    host_report_dump_json(f);
    fputs("  \"end\": 0\n}\n", f);
    fclose(f);
    rapidjson::Document d;
    d.Parse(read_text(p).c_str());
    EXPECT_FALSE(d.HasParseError()) << read_text(p);
    return d;
  }
};

TEST_F(HostReportTest, MembersComeInOrderAndTheRingKeepsTheLast160) {
  testing::internal::CaptureStderr();
  // With the long line below this makes 162 breadcrumbs for 160 places: c1 and c2 drop out, c3
  // moves to index 0, c161 to 158 and the long one to 159. Each breadcrumb is echoed to stderr,
  // hence the capture.
  for (int i = 1; i <= 161; i++) host_report_breadcrumb("c%d", i);
  host_report_breadcrumb("%s", std::string(300, 'x').c_str());
  testing::internal::GetCapturedStderr();
  rapidjson::Document d = Dump();
  ASSERT_TRUE(d.IsObject());
  const std::vector<std::string> want = {"build", "os", "sdl", "modules", "breadcrumbs"};
  std::vector<std::string> got = member_names(d);
  // "fatal" appears only when a test in the same process has recorded one, so it is taken out to
  // make the order check independent of test order.
  got.erase(std::remove(got.begin(), got.end(), "fatal"), got.end());
  got.pop_back();  // "end"
  EXPECT_EQ(got, want);
  EXPECT_STREQ(d["os"]["platform"].GetString(), "linux");
  EXPECT_GT(d["os"]["cpus"].GetUint(), 0u);
  EXPECT_GT(d["modules"].Size(), 0u);
  const rapidjson::Value& ev = d["breadcrumbs"]["events"];
  ASSERT_EQ(ev.Size(), 160u);
  EXPECT_STREQ(ev[0]["msg"].GetString(), "c3") << "the oldest kept: 162 logged, 160 held";
  EXPECT_STREQ(ev[158]["msg"].GetString(), "c161");
  EXPECT_EQ(std::string(ev[159]["msg"].GetString()), std::string(191, 'x'));
  // Not strictly less: all of these may be logged within the same millisecond.
  EXPECT_LE(ev[0]["t_ms"].GetUint(), ev[159]["t_ms"].GetUint());
}

TEST_F(HostReportTest, EscapingKeepsHighBytesAndNeverCutsASequence) {
  // cap is the size passed to the escaper and must not exceed the 64 bytes of out. The first
  // literal is split after \x01 because the compiler would otherwise read the following e as a hex
  // digit. With cap 8, 0 + 6 and 1 + 6 are below 8 but 2 + 6 is not, which leaves "ab".
  struct Case {
    const char* in;
    size_t cap;
    const char* out;
  } cases[] = {
      {"a\"b\\c\td\x01" "e\xC3", 64, "a\\\"b\\\\c\\td\\u0001e\xC3"},
      {"\n\r", 64, "\\n\\r"},
      {"abcdefgh", 8, "ab"},      // before each further character: output + 6 below the size
      {"\x01\x02", 12, "\\u0001"},  // the second escape would not fit
      {"", 8, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    hr_json_escape(c.in, out, c.cap);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST_F(HostReportTest, FatalMessageIsRecordedEscapedAndLeavesABreadcrumb) {
  testing::internal::CaptureStderr();
  host_report_fatal(nullptr);
  // Only the end of the line is matched, since the prefix before the bracket carries a time.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("] FATAL: (null)\n"), std::string::npos);
  EXPECT_EQ(host_report_has_fatal(), 1);
  testing::internal::CaptureStderr();
  // A second fatal message replaces the first. The parser undoes the escaping, so the plain quotes
  // come back.
  host_report_fatal("bad \"rom\"");
  testing::internal::GetCapturedStderr();
  rapidjson::Document d = Dump();
  EXPECT_STREQ(d["fatal"].GetString(), "bad \"rom\"");
}

TEST_F(HostReportTest, CrashCopyIsNamedByUtcTimeInTheReportFolder) {
  host_report_set_output_directory(dir.c_str());
  host_report_set_output_directory("");  // changes nothing
  platform_wall_clock_fake_set_ms(1735787045000);  // 2025-01-02 03:04:05 UTC
  const std::string src = path("last_run_report.json");
  { std::ofstream(src) << "{\"reason\": \"atexit\"}\n"; }
  // The stream above is a temporary, closed at the end of its statement, so the source is complete
  // on disk before it is copied.
  const char* copy = host_report_preserve_crash_copy(src.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy), path("crash_report_20250102_030405.json"));
  EXPECT_EQ(read_text(copy), read_text(src));
  EXPECT_EQ(host_report_preserve_crash_copy(path("missing.json").c_str()), nullptr);
}

TEST_F(HostReportTest, ACrashCopyThatCannotBeWrittenWholeIsRemoved) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  // The report folder's copy name is taken by a link to a full device.
  platform_wall_clock_fake_set_ms(1735787045000);
  host_report_set_output_directory(dir.c_str());
  // The faked time fixes the copy's name in advance. Opening through the link succeeds, and it is
  // the writing that fails, as on a full disk.
  std::filesystem::create_symlink("/dev/full", path("crash_report_20250102_030405.json"));
  const std::string src = path("r.json");
  { std::ofstream(src) << std::string(10000, 'r'); }
  EXPECT_EQ(host_report_preserve_crash_copy(src.c_str()), nullptr);
}

TEST_F(HostReportTest, BreadcrumbTimesCountFromTheFirstOfTheRun) {
  // The first breadcrumb of the process sets time zero, so any earlier one would spoil the
  // expected +0.000s.
  if (Dump()["breadcrumbs"]["write_idx"].GetUint() != 0) GTEST_SKIP() << "needs a process without breadcrumbs";
  // A start of 7 s shows that times are relative: the first line must read 0.000, not 7.000. The
  // advance is 61,234 ms, printed as 61.234.
  platform_clock_fake_begin(7000000000ull);
  testing::internal::CaptureStderr();
  host_report_breadcrumb("first");
  platform_clock_fake_advance_ns(61234ull * 1000000ull);
  host_report_breadcrumb("later");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[host +0.000s] first\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[host +61.234s] later\n"), std::string::npos) << err;
}

TEST(HostReportDrill, OffWithoutTheVariable) {
  if (getenv("SNESHALCYN_CRASH_TEST")) GTEST_SKIP();
  // 200 ticks go well past the 120th, where the drill would strike.
  for (int i = 0; i < 200; i++) EXPECT_EQ(host_report_crash_test_tick(), 0);
}

// The drill's variable is read once per process: the death test runs in a
// re-executed child.
TEST(HostReportDrill, DieEndsTheProgramAtTheHundredTwentiethTick) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit codes tell the outcomes apart: 3 means a tick before the 120th did not return its own
  // count, 4 means the program survived the 120th, and 1 is the expected end.
  EXPECT_EXIT(
      {
        setenv("SNESHALCYN_CRASH_TEST", "die", 1);
        for (int i = 1; i < 120; i++)
          if (host_report_crash_test_tick() != i) _exit(3);
        host_report_crash_test_tick();
        _exit(4);
      },
      testing::ExitedWithCode(1), "fatal: SNESHALCYN_CRASH_TEST=die drill");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
