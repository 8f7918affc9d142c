// The two console programs run as processes: argv in; standard output,
// standard error and the exit code out; on small fixture packs and a
// synthetic donor made in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "../common/donor_rom.h"
#include "../content/course_pack_util.h"
#include "../content/import/svedit_test_util.h"
#include "content/course_extract.h"
#include "content/import/svedit.h"

// POSIX expects the program to declare this itself. The run helper passes it to posix_spawn so
// that the children inherit the test process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The code stays -1 when the program could not be started or was ended by a signal, so a check for
// 0, 1 or 2 cannot pass by accident in those cases.
struct Outcome {
  int code = -1;
  bool timed_out = false;
  std::string out, err;
};

// Counted in sleeps of 10 ms, so this allows 3000 of them; the real limit is slightly longer
// because the polling itself takes time.
constexpr int kRunLimitMs = 30000;

// Output goes to files instead of pipes because the parent only polls for the exit: a child that
// filled a pipe nobody reads would block until the limit. The file names are fixed, so two runs at
// the same time must not share a folder.
Outcome run(const fs::path& folder, const char* program, const std::vector<std::string>& args) {
  Outcome r;
  const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
  // The first entry is the program path by convention. The casts are needed because posix_spawn
  // takes pointers to non-const characters; the pointers borrow from args, which outlives the
  // call.
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  // The actions run in the child before the program starts, so descriptors 1 and 2 already point
  // at the files and the test's own streams stay untouched.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  // There is no PATH search here, so program has to be a path. A failure comes back as the return
  // value, not through errno.
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  // A program that hangs on its input is a failure, not a stuck test run.
  int status = 0;
  pid_t done = 0;
  // With WNOHANG, waitpid gives 0 while the child runs. It is called before the limit is tested,
  // so a child that ends during the last sleep is still collected and does not count as timed out.
  for (int waited_ms = 0; (done = waitpid(pid, &status, WNOHANG)) == 0 && waited_ms < kRunLimitMs; waited_ms += 10)
    usleep(10000);
  if (done == 0) {
    // SIGKILL cannot be caught or ignored, so the blocking wait that follows ends and reaps the
    // child. The status then reports a signal, which leaves the code at -1.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.timed_out = true;
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = dpt::slurp(out);
  r.err = dpt::slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// Needs 65 bytes for 64 digits and the terminator. Each call writes two digits and a null at
// offset 2 * i + 2, which the next call overwrites; the last null lands on text[64].
std::string hex(const uint8_t digest[32]) {
  char text[65];
  for (int i = 0; i < 32; i++) snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

// Packs get a folder of their own below the temporary one, so captured output and dump targets
// placed beside it are not inside the tree being inspected.
class InspectTool : public dpt::TempDirTest {
 protected:
  fs::path packs;
  void SetUp() override {
    dpt::TempDirTest::SetUp();
    packs = dir / "packs";
    fs::create_directories(packs);
  }
  Outcome inspect(const std::vector<std::string>& args) { return run(dir, SORVEX_INSPECT_PACKS, args); }
  void two_course_pack(const std::string& id) {
    cpt::write_course(packs / id / "a.svc", 1);
    cpt::write_course(packs / id / "b.svc", 2);
    cpt::folder_pack(packs / id, id,
                     cpt::index(id, R"(,"courses":[{"id":"a","name":"A","source":"a.svc"},)"
                                    R"({"id":"b","name":"B","source":"b.svc"}],)"
                                    R"("cups":[{"id":"u","name":"U","courses":["a","b"]}])"));
  }
  // Must stay in step with two_course_pack: the same record arguments 1 and 2, the same ids and
  // the same order. For "pk" the text is "pk: 1 cups, 2 course entries", then "pk/a" and "pk/b",
  // each followed by 64 hex digits.
  std::string expected_lines(const std::string& id) {
    const SorvexCourse a = cpt::course_record(1), b = cpt::course_record(2);
    return id + ": 1 cups, 2 course entries\n" + id + "/a " + hex(a.hash) + "\n" + id + "/b " + hex(b.hash) + "\n";
  }
};

// Covers no folder at all, --dump without a target, a misspelt option, a surplus argument and a
// stray second word. A failure prints only the argument count, and two of the cases share the
// count 2.
TEST_F(InspectTool, BadUsageExitsTwoWithoutOutput) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {packs, "--dump"}, {packs, "--dmp", "out"}, {packs, "--dump", "out", "more"}, {packs, "x"}};
  for (const auto& args : cases) {
    const Outcome r = inspect(args);
    EXPECT_EQ(r.code, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(InspectTool, AnEmptyFolderIsCleanAMissingOneIsNot) {
  Outcome r = inspect({packs});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // A mistyped path must not read as a clean folder to a calling program.
  dpt::write_file(dir / "file", "x");
  // A regular file in place of the folder gives the same message and exit code as a path that does
  // not exist.
  for (const fs::path& folder : {dir / "missing", dir / "file"}) {
    r = inspect({folder});
    EXPECT_EQ(r.code, 1) << folder;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Packs folder not found: " + folder.string() + "\n");
  }
}

// Opening a fifo for reading normally blocks until a writer appears, and none ever does here; the
// timed_out check tells such a hang from an ordinary refusal.
TEST_F(InspectTool, ACourseSourceThatIsNoRegularFileIsRefusedAtOnce) {
  two_course_pack("good");
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
  for (const auto& c : cases) {
    // Both cases use the same path for c1.svc but need a different kind of entry there, so the
    // previous one has to go first.
    fs::remove_all(packs / "odd");
    fs::create_directories(packs / "odd");
    c.make(packs / "odd/c1.svc");
    cpt::folder_pack(packs / "odd", "odd", cpt::index("odd", cpt::one_course("c1.svc")));
    const Outcome r = inspect({packs});
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.out, expected_lines("good")) << c.what;
    EXPECT_EQ(r.err, "[pack-loader] odd: c1: Cannot open course resource\n") << c.what;
  }
}

TEST_F(InspectTool, EveryPackAndCourseGetsALine) {
  two_course_pack("first");
  two_course_pack("second");
  // A pack with only a soundtrack adds nothing to either stream and does not change the exit code.
  cpt::folder_pack(packs / "tunes", "tunes",
                   cpt::index("tunes", R"(,"soundtracks":[{"id":"s","prefix":"s","directory":"s"}])"));
  const Outcome r = inspect({packs});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, expected_lines("first") + expected_lines("second"));
  EXPECT_EQ(r.err, "");
}

TEST_F(InspectTool, ADamagedPackIsReportedAndTheOthersStillLoad) {
  two_course_pack("good");
  // The index names gone.svc, which is never written, so the pack fails on its course and not on
  // its index.
  cpt::folder_pack(packs / "broken", "broken", cpt::index("broken", cpt::one_course("gone.svc")));
  const Outcome r = inspect({packs});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, expected_lines("good"));
  EXPECT_EQ(r.err, "[pack-loader] broken: c1: Cannot open course resource\n");
}

TEST_F(InspectTool, DumpWritesEveryCourseAsACourseFile) {
  two_course_pack("pk");
  // The target has to exist beforehand; the tool does not create it, as the next test checks.
  fs::create_directories(dir / "out");
  const Outcome r = inspect({packs, "--dump", dir / "out"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, expected_lines("pk"));
  SorvexCourse c;
  char msg[256];
  // Dump names join the pack id and course id with two dashes. Comparing the whole record after
  // reading it back covers more than the printed hash.
  ASSERT_TRUE(SorvexCourseFileRead((dir / "out/pk--b.svc").c_str(), &c, msg, sizeof msg)) << msg;
  const SorvexCourse b = cpt::course_record(2);
  EXPECT_EQ(memcmp(&c, &b, sizeof c), 0);
  EXPECT_TRUE(fs::exists(dir / "out/pk--a.svc"));
}

TEST_F(InspectTool, DumpFailuresAreReportedPerCourse) {
  two_course_pack("pk");
  const fs::path missing = dir / "no-such-folder";
  Outcome r = inspect({packs, "--dump", missing});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, expected_lines("pk"));
  const std::string a = missing.string() + "/pk--a.svc: ", b = missing.string() + "/pk--b.svc: ";
  // Searching backwards from position 0 can match only there, so this is a prefix test. The reason
  // after each path is left open, and the count of two newlines pins one line per course.
  EXPECT_EQ(r.err.rfind(a, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\n" + b), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
  EXPECT_FALSE(fs::exists(missing));
  // A name that would not fit is reported, not cut short.
  const std::string deep = dir.string() + "/" + std::string(1000, 'd');
  r = inspect({packs, "--dump", deep});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, expected_lines("pk"));
  // The listing on standard output is still complete; only the dump of each course fails.
  EXPECT_EQ(r.err, deep + "/pk--a.svc: Course file path too long\n" + deep + "/pk--b.svc: Course file path too long\n");
}

// The donor lives both in memory and on disk. A test that edits the image must call write_donor
// again, or the tool reads the old bytes while expected_digest uses the new ones.
class ExportTool : public dpt::TempDirTest {
 protected:
  DonorRom donor;
  fs::path rom, layout, out;
  void SetUp() override {
    dpt::TempDirTest::SetUp();
    rom = dir / "donor.sfc";
    layout = dir / "donor.layout";
    out = dir / "course.svc";
    write_donor();
    dpt::write_file(layout, donor.layout);
  }
  // Building the string from iterators keeps zero bytes, which a C string would stop at.
  void write_donor() { dpt::write_file(rom, std::string(donor.image.begin(), donor.image.end())); }
  Outcome exporter(const std::vector<std::string>& args) { return run(dir, SORVEX_EXPORT_COURSES, args); }
  // Takes the layout from disk but the image from memory, and extracts inside the test process to
  // get a digest to compare with the tool's output.
  std::string expected_digest(uint32_t slot) {
    SorvexCourseLayout l;
    SorvexCourse c;
    char msg[256];
    EXPECT_TRUE(SorvexCourseLayoutRead(layout.c_str(), &l, msg, sizeof msg));
    EXPECT_TRUE(SorvexCourseExtract(donor.image.data(), donor.image.size(), &l, slot, &c, msg, sizeof msg)) << msg;
    return hex(c.hash);
  }
};

TEST_F(ExportTool, ACourseIsExtractedWrittenAndReadBack) {
  // Leading zeros are accepted: "0001" must give the digest of slot 1.
  const Outcome r = exporter({rom, layout, "0001", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, expected_digest(1) + "\n");
  EXPECT_EQ(r.err, "");
  SorvexCourse c;
  char msg[256];
  ASSERT_TRUE(SorvexCourseFileRead(out.c_str(), &c, msg, sizeof msg)) << msg;
  EXPECT_EQ(hex(c.hash) + "\n", r.out);
}

TEST_F(ExportTool, BadUsageSlotsAndDonorsExitTwo) {
  const std::string usage = "usage: SorvexExportCourses donor.sfc layout source-slot output.svc\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {rom, layout, "0"}, {rom, layout, "0", out, "extra"}}) {
    const Outcome r = exporter(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.out, "");
  }
  // Slots run from 0 to 127 in plain digits. "128" is the first one too high, "0128" is the same
  // value with a zero in front, and a sign is refused even on "+1".
  for (const char* slot : {"128", "", "12a", "-1", "+1", "0128"}) {
    const Outcome r = exporter({rom, layout, slot, out});
    EXPECT_EQ(r.code, 2) << slot;
    EXPECT_EQ(r.err, "") << slot;
  }
  dpt::write_file(dir / "empty.sfc", "");
  // The last entry is the temporary folder itself, a path that exists but is not a file.
  for (const fs::path& donor_path : {dir / "missing.sfc", dir / "empty.sfc", dir}) {
    const Outcome r = exporter({donor_path, layout, "0", out});
    EXPECT_EQ(r.code, 2) << donor_path;
    EXPECT_EQ(r.err, "") << donor_path;
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportTool, DonorsUpTo16MiBAreRead) {
  // 16u << 20 is 16777216 bytes, the largest size accepted. The added bytes are zero, and the
  // single byte pushed later makes the image one too long.
  donor.image.resize(16u << 20);
  write_donor();
  Outcome r = exporter({rom, layout, "1", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, expected_digest(1) + "\n");
  donor.image.push_back(0);
  write_donor();
  r = exporter({rom, layout, "1", out});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "");
}

// Here the arguments are well formed and the donor is readable, so the exit code is 1 with a
// message, unlike the silent 2 for a bad slot or donor.
TEST_F(ExportTool, LaterFailuresExitOneWithTheirMessage) {
  const struct {
    std::string layout_text, slot, expected;
  } cases[] = {
      {"format=sorvex-course-1\n", "0", "Invalid course extraction manifest\n"},
      {donor.layout, "127", "Course index outside extraction manifest\n"},
      {donor.layout + "require=0|moon\n", "0", "Unsupported required course feature\n"},
  };
  for (const auto& c : cases) {
    dpt::write_file(layout, c.layout_text);
    const Outcome r = exporter({rom, layout, c.slot, out});
    EXPECT_EQ(r.code, 1) << c.expected;
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
  // The loop left its last faulty layout on disk, so the good one is restored before the donor is
  // damaged.
  dpt::write_file(layout, donor.layout);
  const Outcome r = exporter({rom, dir / "none.layout", "0", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Missing .layout extraction manifest\n");
  // One changed byte in the tile data of the first entry is enough for the extraction of slot 0 to
  // be refused.
  donor.put8(donor.tiles[0], 0x13);
  write_donor();
  const Outcome bad = exporter({rom, layout, "0", out});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "Course resources contain invalid pointers, sizes or checkpoints\n");
  const Outcome unwritable = exporter({rom, layout, "1", dir / "no/such/dir/c.svc"});
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err, "");
}

// An editor project as a pack's course source, compiled by the tool's own
// process and dumped as a course file.
using SveditInspectTool = InspectTool;

TEST_F(SveditInspectTool, ProjectCourseIsCompiledAndDumped) {
  const fs::path project = svt::make_project(packs / "editor");
  cpt::folder_pack(packs / "editor", "editor", cpt::index("editor", cpt::one_course("proj/course.svm")));
  auto direct = std::make_unique<SorvexCourse>(), dumped = std::make_unique<SorvexCourse>();
  char msg[256];
  // The direct compile gets a cache folder outside packs, so the tool cannot pick up its result
  // and the equality below compares two separate compilations.
  ASSERT_TRUE(SorvexSveditReadCached((packs / "editor").c_str(), project.c_str(), (dir / "direct").c_str(),
                                     direct.get(), msg, sizeof msg))
      << msg;
  fs::create_directories(dir / "out");
  const Outcome r = inspect({packs, "--dump", dir / "out"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "editor: 1 cups, 1 course entries\neditor/c1 " + hex(direct->hash) + "\n");
  ASSERT_TRUE(SorvexCourseFileRead((dir / "out/editor--c1.svc").c_str(), dumped.get(), msg, sizeof msg)) << msg;
  EXPECT_EQ(memcmp(dumped.get(), direct.get(), sizeof *dumped), 0);
  // The compiled course stays in the pack cache for the next start.
  EXPECT_FALSE(fs::is_empty(packs / ".cache"));
}

}  // namespace
