// ROM front-end: the four search variants over the command line, rom.cfg
// and a scripted picker, their lines and boxes, the file checks' copier
// header and size limit, and the dialog run through a stand-in zenity.
#include "framework/rom_frontend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/host_paths.h"
#include "platform/dialogs.h"
#include "base/crc32.h"
#include "base/sha256.h"
#include "tests/common/temp_dir.h"
#include "tests/common/watchdog.h"

namespace {

// Runs the ROM searches and file checks on real files in a scratch folder, with the file dialog
// and message box replaced by functions that work on these globals. A search tries the command
// line, then the ROM remembered in rom.cfg, then the picker until a file is accepted or the dialog
// is cancelled. The run helper builds the argument list and returns the exact standard error text.
// The last test leaves the fakes out and starts a dialog program found on PATH.
std::vector<std::string> g_picks;  // the scripted picker's answers, in order
int g_pick_calls = 0;
std::vector<std::string> g_boxes;  // "title|text" of every box shown

// Gives the next answer on each call. Once the list is used up it returns 0, which the search
// takes as a cancelled dialog, so a test that expects no more picks cannot loop for ever.
int scripted_pick(char* out, size_t size) {
  if (g_pick_calls >= (int)g_picks.size()) return 0;
  snprintf(out, size, "%s", g_picks[g_pick_calls++].c_str());
  return 1;
}
void record_box(const char* title, const char* text) { g_boxes.push_back(std::string(title) + "|" + text); }

struct RomFrontendTest : ::testing::Test {
  TempDir tmp;
  TestWatchdog watchdog{"a ROM file"};
  std::string exe, good, other, copier;  // exe outlives the path seam that points at it
  std::vector<uint8_t> good_bytes;
  uint8_t good_sha[32];
  uint32_t good_crc = 0;

  void SetUp() override {
    exe = tmp.file("game");
    // Puts the game in the temp folder, so the rom.cfg read and written is the one there and not a
    // real one.
    sneshalcyn_set_exe_path_for_test(exe.c_str());
    sneshalcyn_rom_frontend_set_picker(scripted_pick);
    sneshalcyn_rom_frontend_set_message_box(record_box);
    // These globals outlive a test, so answers or boxes left by an earlier one must be cleared.
    g_picks.clear();
    g_pick_calls = 0;
    g_boxes.clear();
    good_bytes.resize(524288);
    // The first byte is 3, unlike the 0x77 of the copier header below, so a header that was not
    // skipped shows at once.
    for (size_t i = 0; i < good_bytes.size(); i++) good_bytes[i] = (uint8_t)(i * 5 + 3);
    good = tmp.file("good.sfc");
    write_text(good, std::string(good_bytes.begin(), good_bytes.end()));
    copier = tmp.file("copier.smc");
    write_text(copier, std::string(512, '\x77') + std::string(good_bytes.begin(), good_bytes.end()));
    other = tmp.file("other.sfc");
    write_text(other, std::string(524288, 'x'));
    // The digests cover the 524,288 ROM bytes only, so the copier file matches them only when its
    // first 512 bytes are left out.
    sha256_compute(good_bytes.data(), good_bytes.size(), good_sha);
    good_crc = crc32_compute(good_bytes.data(), good_bytes.size());
  }
  void TearDown() override {
    sneshalcyn_rom_frontend_set_picker(nullptr);
    sneshalcyn_rom_frontend_set_message_box(nullptr);
    // The path set in SetUp points into exe, so it is cleared while that string still exists.
    sneshalcyn_set_exe_path_for_test(nullptr);
  }
  // Empty text means that no ROM is remembered.
  std::string remembered() const {
    char buf[1024];
    return sneshalcyn_rom_cache_read(buf, sizeof buf) ? buf : "";
  }
  // Runs one search with argv {"game", args...}; stderr and the result.
  template <typename Fn>
  std::string run(std::vector<std::string> args, Fn search, int* rc, std::string* path) {
    // The list ends with a null pointer, as main receives it, and the count passed to the search
    // leaves that null out. The strings belong to the by-value args, so the pointers stay valid
    // during the call.
    std::vector<char*> argv = {const_cast<char*>("game")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char out[1024];
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    *rc = search((int)argv.size() - 1, argv.data(), out, sizeof out);
    testing::internal::GetCapturedStdout();
    *path = out;
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(RomFrontendTest, Crc32Variant) {
  int rc;
  std::string path;
  // Binds the expected CRC, so that run can call this search with the same four arguments as the
  // others.
  auto crc = [&](uint32_t expected) {
    return [expected](int argc, char** argv, char* out, size_t size) {
      return sneshalcyn_launcher_resolve_rom(argc, argv, out, size, expected);
    };
  };
  // The copier header is skipped: 524,800 bytes verified over the last 524,288.
  std::string err = run({copier}, crc(good_crc), &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(remembered(), copier);
  // A command-line ROM is never refused: the mismatch box, then a warning.
  err = run({other}, crc(good_crc), &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("[Launcher] ROM CRC32 mismatch.\n\nExpected: " ), std::string::npos) << err;
  EXPECT_NE(err.find("[Launcher] Warning: CRC mismatch for '" + other + "' - continuing anyway\n"), std::string::npos);
  ASSERT_EQ(g_boxes.size(), 1u);
  // Finding the text at position 0 makes this a starts-with check.
  EXPECT_EQ(g_boxes[0].rfind("Wrong ROM|ROM CRC32 mismatch.", 0), 0u);
  // A failing remembered ROM is not rewritten; the accepted pick replaces it.
  g_boxes.clear();
  // The run before accepted the mismatching file with a warning and remembered it. It now fails as
  // the remembered ROM, fails again as the first pick, and the second pick matches.
  g_picks = {other, good};
  // An argument that starts with dashes is not taken as a ROM path, so the search goes on to
  // rom.cfg.
  err = run({"--only-options"}, crc(good_crc), &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(path, good);
  EXPECT_EQ(g_pick_calls, 2);
  EXPECT_EQ(g_boxes.size(), 2u);  // the remembered ROM, then the first pick
  EXPECT_EQ(remembered(), good);
  // CRC 0: the remembered ROM is accepted unopened (it need not exist).
  sneshalcyn_rom_cache_write(tmp.file("gone.sfc").c_str());
  err = run({}, crc(0), &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(path, tmp.file("gone.sfc"));
  // A cancelled dialog ends the search.
  g_picks.clear();
  g_pick_calls = 0;
  // Empties the memory of the last ROM, so the search gets to the picker, which has no answers
  // left.
  write_text(tmp.file("rom.cfg"), "");
  err = run({}, crc(good_crc), &rc, &path);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(path, "");
  EXPECT_EQ(err, "[Launcher] No ROM selected - exiting.\n");
}

TEST_F(RomFrontendTest, IdentityVariants) {
  int rc;
  std::string path;
  auto by_sha = [&](int argc, char** argv, char* out, size_t size) {
    return sneshalcyn_launcher_resolve_rom_sha256(argc, argv, out, size, good_sha);
  };
  g_picks = {other, good};
  std::string err = run({}, by_sha, &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(path, good);
  EXPECT_NE(err.find("[Launcher] ROM not recognized: '" + other + "'\n[Launcher] This file does not match"), std::string::npos)
      << err;
  // One box for the refused first pick; the matching second pick shows none.
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].rfind("ROM not recognized|This file does not match any known dump", 0), 0u) << g_boxes[0];
  EXPECT_NE(g_boxes[0].find("This game needs the original ROM"), std::string::npos);
  EXPECT_NE(g_boxes[0].find("\n\nPlease select the correct ROM file."), std::string::npos);
  // Command line: warns and goes on.
  err = run({other}, by_sha, &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
  // A picked file that has disappeared is refused without a box.
  g_boxes.clear();
  g_picks = {tmp.file("vanished.sfc"), good};
  g_pick_calls = 0;
  // Without this, the file accepted with a warning just above would be tried first and add a box
  // of its own.
  write_text(tmp.file("rom.cfg"), "");
  SnesRomIdentity id = {nullptr, nullptr, 0, "Sorvex", nullptr};
  char digest[65];
  sha256_hex(good_sha, digest);
  // The identity holds the digest as hex text through a pointer, so this buffer must stay alive
  // until the search returns. Its 65 bytes are 64 digits and the terminator.
  id.sha256 = digest;
  err = run({}, [&](int argc, char** argv, char* out, size_t size) {
    return sneshalcyn_launcher_resolve_rom_identity(argc, argv, out, size, &id);
  }, &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(path, good);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_NE(err.find("[Launcher] ROM unreadable: '"), std::string::npos);
}

TEST_F(RomFrontendTest, MultiVariant) {
  int rc;
  std::string path;
  // The address of a single digest serves as a list with one entry, and the count n tells the
  // search how many to read.
  const uint8_t (*list)[32] = &good_sha;
  auto multi = [&](int n) {
    return [list, n](int argc, char** argv, char* out, size_t size) {
      return sneshalcyn_launcher_resolve_rom_sha256_multi(argc, argv, out, size, list, n);
    };
  };
  std::string err = run({other}, multi(1), &rc, &path);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("matches no known hash.\n"), std::string::npos);
  EXPECT_NE(err.find("[Launcher] Warning: '" + other +
                     "' is not a recognized ROM for this build - loading anyway; the game may misbehave.\n"),
            std::string::npos);
  err = run({other}, multi(0), &rc, &path);
  EXPECT_EQ(err, "");  // an empty list accepts any file silently
  // An unreadable pick is not loaded with a warning as a command-line mismatch is; the picker is
  // asked again.
  g_picks = {tmp.file("nope.sfc"), good};
  write_text(tmp.file("rom.cfg"), "");
  err = run({}, multi(1), &rc, &path);
  EXPECT_EQ(path, good);
  EXPECT_NE(err.find("[Launcher] '" + tmp.file("nope.sfc") + "' is not readable - pick again.\n"), std::string::npos);
}

TEST_F(RomFrontendTest, FileChecks) {
  SnesRomImage img;
  ASSERT_EQ(rom_image_load(copier.c_str(), &img), 1);
  EXPECT_EQ(img.length, 524288u);
  EXPECT_EQ(img.data[0], good_bytes[0]);
  rom_image_free(&img);
  const std::string odd = tmp.file("odd.sfc");
  // One byte over the ROM size is not a 512-byte copier header, so nothing may be cut off.
  write_text(odd, std::string(524289, 'y'));
  ASSERT_EQ(rom_image_load(odd.c_str(), &img), 1);
  EXPECT_EQ(img.length, 524289u);  // verified whole
  rom_image_free(&img);
  const std::string big = tmp.file("big.sfc");
  FILE* f = fopen(big.c_str(), "wb");
  // Seeking to the limit and writing one byte makes a file one byte too large without writing out
  // all its contents.
  ASSERT_EQ(fseek(f, SNES_ROM_FILE_MAX, SEEK_SET), 0);
  fputc(0, f);
  fclose(f);
  EXPECT_EQ(rom_image_load(big.c_str(), &img), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_image_load(tmp.file("none").c_str(), &img), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Cannot open '" + tmp.file("none") + "'\n");
  // A FIFO, folder or device as the ROM or in rom.cfg: refused at once, one line.
  const std::string fifo = tmp.file("fifo.sfc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {fifo, tmp.path, std::string("/dev/zero")}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_image_load(p.c_str(), &img), 0) << p;
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("[Launcher] Cannot open '" + p + "': " + p + " is ", 0), 0u) << line;
    // The first line break is also the last character, so the message is exactly one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(sneshalcyn_rom_is_readable(p.c_str()), 0) << p;
  }
  EXPECT_EQ(sneshalcyn_rom_verify_sha256(good.c_str(), good_sha), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sneshalcyn_rom_verify_sha256(other.c_str(), good_sha), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[Launcher] ROM SHA-256 mismatch.\n\nExpected:\n"),
            std::string::npos);
  // Here 0 is the result for a file that matches the first digest in the list, whereas the verify
  // call above returns 1 for a match.
  EXPECT_EQ(sneshalcyn_rom_match_sha256(good.c_str(), &good_sha, 1), 0);
}

// The dialog itself, run through a stand-in zenity first on PATH.
TEST(RomDialog, RunsZenityWithAnArgumentVectorAndReturnsThePathUnchanged) {
  TempDir tmp;
  // The name holds a space, quotes and a command substitution. A shell would act on these, so the
  // path comes back whole only if it is handled as plain text.
  const std::string chosen = tmp.file("my rom \"x\" $(touch pwned).sfc");
  write_text(chosen, "rom");
  const std::string log = tmp.file("argv.log");
  const std::string script = tmp.file("zenity");
  write_text(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\nprintf '%s\\n' '" +
                         chosen + "'\n");
  chmod(script.c_str(), 0755);
  const char* old = getenv("PATH");
  const std::string saved = old ? old : "";
  // The temp folder comes first, so this script is found before any real zenity.
  setenv("PATH", (tmp.path + ":" + saved).c_str(), 1);
  char out[1024];
  const int rc = sneshalcyn_pick_rom_file(out, sizeof out);
  const std::string args = read_text(log);
  // Neither tool: a cancel.
  setenv("PATH", tmp.file("empty-dir").c_str(), 1);
  char none[64];
  const int rc_none = sneshalcyn_pick_rom_file(none, sizeof none);
  // Restored before the first assertion, because a failing ASSERT leaves the test at once and
  // would pass the changed PATH on to later tests.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(std::string(out), chosen);
  EXPECT_FALSE(std::filesystem::exists(tmp.file("pwned")));
  EXPECT_EQ(args,
            "--file-selection\n--title=Select SNES ROM\n--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
            "--file-filter=All Files (*.*) | *.*\n");
  EXPECT_EQ(rc_none, 0);
}

}  // namespace
