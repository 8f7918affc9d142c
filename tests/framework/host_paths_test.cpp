// Executable-relative paths, the anchoring step and rom.cfg, with the
// executable path substituted through the test seam.
#include "framework/host_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/common/watchdog.h"

namespace {

// Gives each test its own folder and makes the code under test believe the program lives there; no
// executable is created. Some tests change the working directory, which belongs to the whole
// process, so it is remembered at construction and restored in TearDown together with the real
// executable path.
struct HostPathsTest : ::testing::Test {
  TempDir tmp;
  TestWatchdog watchdog{"rom.cfg"};
  std::string exe;
  std::filesystem::path cwd = std::filesystem::current_path();
  void SetUp() override {
    exe = tmp.file("SorvexSNESHalcyn");
    sneshalcyn_set_exe_path_for_test(exe.c_str());
  }
  void TearDown() override {
    sneshalcyn_set_exe_path_for_test(nullptr);
    std::filesystem::current_path(cwd);
  }
};

TEST_F(HostPathsTest, NamesBesideTheExecutableKeepItsSeparatorAndMustFit) {
  char out[1024];
  ASSERT_EQ(sneshalcyn_exe_dir_path("config.ini", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), tmp.path + "/config.ini");
  // The length of the full path without its terminating zero: folder, separator and name.
  const size_t exact = tmp.path.size() + 1 + strlen("config.ini");
  EXPECT_EQ(sneshalcyn_exe_dir_path("config.ini", out, exact), 0) << "the terminator must fit too";
  EXPECT_EQ(sneshalcyn_exe_dir_path("config.ini", out, exact + 1), 1);
  EXPECT_EQ(sneshalcyn_exe_dir_path(nullptr, out, sizeof out), 0);
  // Without a separator there is no folder to put the name beside, so the call fails and does not
  // fall back to the working directory.
  sneshalcyn_set_exe_path_for_test("noseparator");
  EXPECT_EQ(sneshalcyn_exe_dir_path("config.ini", out, sizeof out), 0) << "folder not determined";
}

TEST_F(HostPathsTest, BaseNameDropsOnlyAFinalExeExtension) {
  // The extension is matched without regard to case and only at the end of the name. A file called
  // just .exe keeps its name, since nothing would be left otherwise.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/opt/game/Sorvex.EXE", "Sorvex"}, {"/opt/game/.exe", ".exe"},
               {"/opt/game/a.exe.bak", "a.exe.bak"}, {"/opt/game/SorvexSNESHalcyn", "SorvexSNESHalcyn"}};
  for (const auto& c : cases) {
    sneshalcyn_set_exe_path_for_test(c.path);
    char out[64];
    ASSERT_EQ(sneshalcyn_exe_basename(out, sizeof out), 1) << c.path;
    EXPECT_STREQ(out, c.name);
  }
}

TEST_F(HostPathsTest, AbsolutePathsAreCleanedAndMustFitWithTheirTerminator) {
  char out[1024];
  std::filesystem::current_path(tmp.path);
  // None of these folders exist, so the cleaning works on the text alone: "." is dropped and
  // "b/.." cancels out.
  ASSERT_EQ(sneshalcyn_abspath("a/./b/../rom.sfc", out, sizeof out), 1);
  // Asks the system for the working directory again, because its name can differ from tmp.path if
  // a symbolic link is involved.
  EXPECT_EQ(std::string(out), std::filesystem::current_path().string() + "/a/rom.sfc");
  ASSERT_EQ(sneshalcyn_abspath("/x/y/../z", out, sizeof out), 1);
  EXPECT_STREQ(out, "/x/z");
  EXPECT_EQ(sneshalcyn_abspath("/x/z", out, 4), 0) << "four characters need five bytes";
  EXPECT_EQ(sneshalcyn_abspath("/x/z", out, 5), 1);
  EXPECT_EQ(sneshalcyn_abspath("", out, sizeof out), 0);
}

TEST_F(HostPathsTest, AnchoringMovesIntoAWritableFolderAndLeavesNoProbe) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(sneshalcyn_anchor_to_exe_dir(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + tmp.path + "/'.\n");
  // Both sides are resolved first, so that two spellings of the same folder compare equal.
  EXPECT_EQ(std::filesystem::canonical(std::filesystem::current_path()), std::filesystem::canonical(tmp.path));
  // Whether the folder is writable is found out by creating a file in it, and that file has to be
  // gone afterwards.
  EXPECT_FALSE(std::filesystem::exists(tmp.file(".sneshalcyn_write_probe")));
}

TEST_F(HostPathsTest, AnUnwritableFolderKeepsTheCurrentDirectory) {
  // Not even root can create a file in /proc.
  sneshalcyn_set_exe_path_for_test("/proc/SorvexSNESHalcyn");
  testing::internal::CaptureStderr();
  EXPECT_EQ(sneshalcyn_anchor_to_exe_dir(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Executable directory '/proc/' is not writable; config and saves stay in the current "
            "directory.\n");
  // A refused folder must leave the process where it was, as relative paths still depend on it.
  EXPECT_EQ(std::filesystem::current_path(), cwd);
}

TEST_F(HostPathsTest, RomCfgRemembersTheFirstLineOnly) {
  char out[1024];
  EXPECT_EQ(sneshalcyn_rom_cache_read(out, sizeof out), 0) << "no file yet";
  ASSERT_EQ(sneshalcyn_rom_cache_write("/games/sorvex.sfc"), 1);
  EXPECT_EQ(read_text(tmp.file("rom.cfg")), "/games/sorvex.sfc\n");
  ASSERT_EQ(sneshalcyn_rom_cache_read(out, sizeof out), 1);
  EXPECT_STREQ(out, "/games/sorvex.sfc");
  // The first row shows that both characters of a Windows line end are cut off and the second line
  // is ignored. The last has no line end at all and names a ROM that does not exist: the reader
  // returns the path without checking it.
  const struct {
    const char* text;
    int result;
    const char* path;
  } cases[] = {{"/a/b.sfc\r\n/second.sfc\n", 1, "/a/b.sfc"}, {"\n", 0, ""}, {"", 0, ""},
               {"/gone/missing.sfc", 1, "/gone/missing.sfc"}};
  for (const auto& c : cases) {
    write_text(tmp.file("rom.cfg"), c.text);
    EXPECT_EQ(sneshalcyn_rom_cache_read(out, sizeof out), c.result) << c.text;
    EXPECT_STREQ(out, c.path);
  }
  EXPECT_EQ(sneshalcyn_rom_cache_write(""), 0);
  // A write sets the first line only: the user's other lines and the line
  // end stay.
  write_text(tmp.file("rom.cfg"), "/old.sfc\r\n# mine\r\n");
  ASSERT_EQ(sneshalcyn_rom_cache_write("/new.sfc"), 1);
  // Only the path is exchanged. The first line keeps its Windows ending, and the comment below it
  // survives byte for byte.
  EXPECT_EQ(read_text(tmp.file("rom.cfg")), "/new.sfc\r\n# mine\r\n");
}

}  // namespace
