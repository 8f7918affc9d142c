// The desktop dialog layer against fake zenity and kdialog scripts placed
// first on PATH: they record the argument vector they were given and print
// a path, so the test sees exactly what reached the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dialogs.h"
#include "tests/common/temp_dir.h"

namespace {

// A tool that writes each argument on its own line to argv.txt, then
// prints its answer and exits with the given status.
void fake_tool(const TempDir& dir, const char* name, const std::string& answer, int status) {
  const std::string path = dir.file(std::string("bin/") + name);
  write_text(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir.file("argv.txt") +
                       "\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(status) + "\n");
  chmod(path.c_str(), 0755);
}

}  // namespace

struct DialogTools : testing::Test {
  TempDir dir;
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  void SetUp() override {
    std::filesystem::create_directories(dir.file("bin"));
    // Only our folder: the machine's own tools stay out of reach.
    setenv("PATH", dir.file("bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path.c_str(), 1); }
};

TEST_F(DialogTools, ArgumentsReachTheToolUnchangedAndNothingRuns) {
  const std::string chosen = dir.file("game.sfc");
  write_text(chosen, "rom");
  fake_tool(dir, "zenity", chosen, 0);
  const std::string marker = dir.file("ran");
  const std::string title = "Pick \"it\"; touch " + marker + " $(touch " + marker + ") `touch " + marker + "`";
  const PlatformFileFilter f{"SNES ROMs", "*.sfc;*.smc"};
  char out[512];
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_OPEN, title.c_str(), &f, 1, out, sizeof out), 1);
  EXPECT_EQ(out, chosen);
  EXPECT_EQ(read_text(dir.file("argv.txt")),
            "--file-selection\n--title=" + title + "\n--file-filter=SNES ROMs | *.sfc *.smc\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the title ran as a command";
  EXPECT_STREQ(platform_dialog_tool(), "zenity");

  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_SAVE, "Save", nullptr, 0, out, sizeof out), 1);
  EXPECT_EQ(read_text(dir.file("argv.txt")), "--file-selection\n--title=Save\n--save\n");
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_FOLDER, "Dir", &f, 1, out, sizeof out), 1);
  EXPECT_EQ(read_text(dir.file("argv.txt")), "--file-selection\n--title=Dir\n--directory\n");
}

TEST_F(DialogTools, KdialogServesWithoutZenity) {
  fake_tool(dir, "kdialog", "/tmp/x.srm", 0);
  const PlatformFileFilter f{"Saves", "*.srm"};
  char out[512];
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_SAVE, "Save $(id)", &f, 1, out, sizeof out), 1);
  EXPECT_STREQ(out, "/tmp/x.srm");
  EXPECT_EQ(read_text(dir.file("argv.txt")), "--title\nSave $(id)\n--getsavefilename\n.\n*.srm|Saves\n");
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_FOLDER, "F", nullptr, 0, out, sizeof out), 1);
  EXPECT_EQ(read_text(dir.file("argv.txt")), "--title\nF\n--getexistingdirectory\n.\n");
}

TEST_F(DialogTools, CancelsToolessAndTooLongAnswers) {
  char out[64] = "stale";
  // No tool at all: the caller's fallback serves.
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_OPEN, "t", nullptr, 0, out, sizeof out), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(platform_dialog_tool(), nullptr);
  // A non-zero exit is a cancel, whatever it printed.
  fake_tool(dir, "zenity", "/tmp/a.sfc", 1);
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_OPEN, "t", nullptr, 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // A path longer than the buffer is refused, never cut.
  fake_tool(dir, "zenity", "/tmp/" + std::string(100, 'a') + ".srm", 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_SAVE, "t", nullptr, 0, out, sizeof out), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 63 bytes"), std::string::npos);
  EXPECT_STREQ(out, "");
  fake_tool(dir, "zenity", "", 0);
  EXPECT_EQ(platform_dialog_run(PLATFORM_DIALOG_OPEN, "t", nullptr, 0, out, sizeof out), 0) << "empty answer";
}
