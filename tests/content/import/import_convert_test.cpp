// The outside converter run, against the fake converter: the missing-tool
// and stock-ROM refusals, the argument list and inherited descriptors, the
// failure messages built from the log and the report, the review request,
// and the kill at the time limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "content/import/import.h"
#include "content/import/import_internal.h"
#include "tests/content/data_pack_test_util.h"
#include "import_test_util.h"
#include "platform/clock.h"

namespace ci = sorvex::content_import;
namespace fs = std::filesystem;
using cit::refusal;

namespace {

// Opens the failure text for exit codes 1 and 7, and for exit code 3 when there is no report. Exit
// code 2 has a sentence of its own.
const char kPatchFailed[] = "The patch could not be converted. No courses were installed.";
const char kClosing[] = "";

class ContentImportConvert : public dpt::TempDirTest {
 protected:
  // SetUp makes neither out nor reports. A run fills reports when it fails, so tests with several
  // runs delete it in between.
  fs::path program, stock, work, out, reports, input;
  void SetUp() override {
    dpt::TempDirTest::SetUp();
    program = dir / "program";
    cit::install_fake_converter(program);
    stock = dir / "stock.sfc";
    dpt::write_file(stock, std::string(1024, '\x5a'));
    work = dir / "work";
    out = work / "converted";
    fs::create_directories(work);
    reports = dir / "reports" / "id-1";
    input = dir / "hack.ips";
    dpt::write_file(input, "PATCHEOF");
  }
  // The members are read at the time of the call, so a test can change stock or the fake's
  // settings and call again. A convert that returns normally gives "ok"; a refusal gives its
  // message.
  std::string run(const fs::path& answers = {}) {
    return refusal([&] { ci::convert(input, stock, program, out, reports, answers); });
  }
  std::string details() { return "\nDetails: " + reports.string() + kClosing; }
};

}  // namespace

TEST_F(ContentImportConvert, ToolAndStockMustExist) {
  fs::remove(program / "SorvexConvertContent");
  EXPECT_EQ(run(), "Patch conversion tools are not installed in this build.");
  // With the tool back in place, the refusals below can only come from the stock path.
  cit::install_fake_converter(program);
  const char kStock[] = "Select your original Sorvex game file on the main page first, then import the patch.";
  // No path chosen, a path to nothing, and a folder: the stock must be an ordinary file, so mere
  // existence is not enough.
  for (const fs::path& s : {fs::path(), dir / "missing.sfc", dir}) {
    stock = s;
    EXPECT_EQ(run(), kStock) << s;
  }
  // The fake records what it was started with. An empty record shows that the stock is checked
  // before the converter is launched.
  EXPECT_TRUE(cit::fake_saw(program).empty());
}

TEST_F(ContentImportConvert, ArgumentsAndDescriptorsSeenByTheConverter) {
  // A descriptor of ours without close-on-exec must not reach the child.
  int leaked = open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which a child normally has open, so a descriptor
  // there would prove nothing.
  ASSERT_GT(leaked, 2);
  EXPECT_EQ(run(), "ok");
  const std::vector<std::string> base = {(program / "SorvexConvertContent").string(),
                                         input.string(),
                                         "--stock",
                                         stock.string(),
                                         "--out",
                                         out.string(),
                                         "--exporter",
                                         (program / "SorvexExportCourses").string(),
                                         "--inspector",
                                         (program / "SorvexInspectPacks").string()};
  std::vector<std::string> want = base;
  // The fake adds this entry after the arguments it received. Comparing the whole vector also
  // catches an extra, missing or reordered argument.
  want.push_back("fds-clean");
  EXPECT_EQ(cit::fake_saw(program), want);
  EXPECT_TRUE(fs::is_regular_file(work / "conversion.log"));

  // The space in the name shows that the path reaches the child as one argument and is not split.
  fs::path answers = dir / "answers with space.json";
  dpt::write_file(answers, "{}");
  EXPECT_EQ(run(answers), "ok");
  want = base;
  // The answers pair follows the fixed arguments, and the fake then reports the size of the file
  // it was given: "{}" is 2 bytes.
  want.insert(want.end(), {"--answers", answers.string(), "fds-clean", "answers-bytes=2"});
  EXPECT_EQ(cit::fake_saw(program), want);
  // Closed only now, so that both runs above start with the descriptor open.
  close(leaked);
}

TEST_F(ContentImportConvert, OutputWithoutReportGivesTheFirst400Bytes) {
  cit::control_fake(program, {"print=2000", "exit=1"});
  std::string printed;
  // Byte i of the fake's output is the digit i mod 10, so the expected excerpt is forty rounds of
  // 0 to 9.
  for (int i = 0; i < 400; ++i) printed += char('0' + i % 10);
  EXPECT_EQ(run(), std::string(kPatchFailed) + "\n" + printed + details());
  // Only the message is cut to 400 bytes; the log kept for the user holds all 2000.
  EXPECT_EQ(dpt::slurp(reports / "conversion.log").size(), 2000u);
  EXPECT_FALSE(fs::exists(reports / "conversion-report.json"));
}

TEST_F(ContentImportConvert, ExitCodesAndReports) {
  // The report's message and reason each get a line in the failure text, and the report and the
  // review text are both kept in the reports folder.
  cit::control_fake(program, {"exit=2", R"(report={"message":"Unknown layout","reason":"v9"})", "review=look"});
  EXPECT_EQ(run(), "This course format could not be converted. No courses were installed.\nUnknown layout\nv9" +
                       details());
  EXPECT_TRUE(fs::is_regular_file(reports / "conversion-report.json"));
  EXPECT_EQ(dpt::slurp(reports / "REVIEW.txt"), "look");

  // Cleared between cases, so that a file found there comes from the run being checked.
  fs::remove_all(reports);
  // A message that is not a string is passed over, which leaves the reason alone on its line.
  cit::control_fake(program, {"exit=7", R"(report={"message":12,"reason":"only this"})"});
  EXPECT_EQ(run(), std::string(kPatchFailed) + "\nonly this" + details());

  fs::remove_all(reports);
  // Exit code 3 together with a report asks for a review, so nothing of the earlier runs may
  // remain here when 3 is tried without a report.
  fs::remove_all(out);
  cit::control_fake(program, {"exit=3", "print=5"});
  EXPECT_EQ(run(), std::string(kPatchFailed) + "\n01234" + details());

  fs::remove_all(reports);
  cit::control_fake(program, {"exit=3", R"(report={"courses":[]})"});
  try {
    // Called directly and not through run(), which hands back only text, because the exception's
    // path is checked as well.
    ci::convert(input, stock, program, out, reports, {});
    ADD_FAILURE() << "no review request";
  } catch (const SorvexContentNeedsInput& e) {
    EXPECT_STREQ(e.what(), "Review the detected courses before importing.");
    // The path leads to the copy in the reports folder, not to the one in the work folder.
    EXPECT_EQ(e.path, reports / "conversion-report.json");
    EXPECT_TRUE(fs::is_regular_file(e.path));
    SorvexContentNeedsInput copy = e;
    EXPECT_EQ(copy.path, e.path);
  }

  fs::remove_all(reports);
  // An array is valid JSON but not the object a report has to be. This refusal replaces the usual
  // failure text, details line included.
  cit::control_fake(program, {"exit=1", "report=[1]"});
  EXPECT_EQ(run(), "Invalid JSON: conversion-report.json");
}

namespace {

// The test clock: still until the fake has said it is hanging, then ten
// minutes on with every reading.
fs::path g_ready;
uint64_t g_hangNs = 0;
// Readings are in nanoseconds, and 600000000000 of them are the 600 s of the limit. Waiting for
// the ready file keeps the limit from passing before the fake has started its child.
uint64_t hangClock() {
  if (fs::exists(g_ready)) g_hangNs += 600000000000ull;
  return g_hangNs;
}

// True when the process no longer exists or is only a zombie, which has ended but has not been
// reaped.
bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The process name stands in parentheses and may itself hold spaces or a ')', so the last one is
  // searched. In "7 (x) Z 1" it is at index 4, and the state letter is two further on, at 6.
  size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace

TEST_F(ContentImportConvert, HangIsKilledWithEveryDescendantAtTheLimit) {
  // The fake's own child shares its group, or has left it for a session of
  // its own; either way it goes with the converter.
  for (const char* session : {"session=0", "session=1"}) {
    SCOPED_TRACE(session);
    // Each round has its own file name, since a file left by the first round would set the clock
    // running too early in the second.
    g_ready = dir / (std::string("hanging-") + session);
    g_hangNs = 0;
    cit::control_fake(program, {"hang=1", session, "ready=" + g_ready.string()});
    platform_clock_set_source(hangClock);
    std::string r = run();
    // The clock source is global. It is put back before the checks, so a failing ASSERT cannot
    // leave later tests on the hanging clock.
    platform_clock_set_source(nullptr);
    EXPECT_EQ(r.rfind("The conversion tool timed out after 600 s and was stopped. No courses were installed.", 0),
              0u)
        << r;
    EXPECT_NE(r.find(details()), std::string::npos);
    const std::string pidText = dpt::slurp(g_ready);
    // std::stol throws on text without digits, so an empty file has to end the test here.
    ASSERT_FALSE(pidText.empty());
    const pid_t helper = pid_t(std::stol(pidText));
    EXPECT_TRUE(processGone(helper));  // reaped before the run returned
    // Reached only when the check above failed; it keeps a failing test from leaving a process
    // behind.
    if (!processGone(helper)) kill(helper, SIGKILL);
    EXPECT_TRUE(fs::is_regular_file(reports / "conversion.log"));
    fs::remove_all(reports);
  }
}

TEST_F(ContentImportConvert, ChildLeftBehindByAFinishedConverterIsEnded) {
  const fs::path ready = dir / "lingering";
  // The converter itself ends normally while its child lives on in another session, where a signal
  // to the converter's process group would not reach it.
  cit::control_fake(program, {"linger=1", "session=1", "ready=" + ready.string()});
  EXPECT_EQ(run(), "ok");
  const pid_t helper = pid_t(std::stol(dpt::slurp(ready)));
  EXPECT_TRUE(processGone(helper));
  if (!processGone(helper)) kill(helper, SIGKILL);
}

TEST(ContentImportQuote, WindowsCommandLineRule) {
  // The result is always wrapped in quotes. Backslashes are doubled only in front of a quote, the
  // closing one included, and an inner quote gets one more. So two backslashes and a quote become
  // five backslashes and a quote, while the one after "C:" stays single.
  struct Case {
    std::wstring in, want;
  } cases[] = {
      {L"plain", L"\"plain\""},
      {L"with space", L"\"with space\""},
      {L"C:\\dir\\", L"\"C:\\dir\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"", L"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ci::quote(c.in), c.want);
}
