// The INI key writer on files the test writes: the edge cases of its line
// rules as input file -> output file, and bad input that must leave the disk
// as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/halcyn_launcher.h"
#include "platform/files.h"
#include "tests/common/temp_dir.h"

TEST(IniKvWrite, EditsOneLineAndKeepsTheRest) {
  TempDir dir;
  const std::string path = dir.file("config.ini");
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"missing file", nullptr, "GamepadMap", "Controls", "A, B", "[GamepadMap]\nControls = A, B\n"},
      {"null value", "", "Sound", "Volume", nullptr, "[Sound]\nVolume = \n"},
      {"assignment outside any section", "x=1\n", "Sound", "Volume", "5", "x=1\n\n[Sound]\nVolume = 5\n"},
      {"header and key case", "[gamepadmap]\nCONTROLS=old\n", "GamepadMap", "Controls", "new",
       "[gamepadmap]\nCONTROLS=new\n"},
      {"blanks inside brackets", "[ Sound ]\nVolume=1\n", "Sound", "Volume", "5",
       "[ Sound ]\nVolume=5\n"},  // the section the readers find
      {"Controls is not ControlsP2", "[GamepadMap]\nControlsP2=x\n", "GamepadMap", "Controls", "y",
       "[GamepadMap]\nControlsP2=x\nControls = y\n"},
      {"indented line with a trailing comment", "[S]\n  controls=old # note\nz=1\n", "S", "Controls", "new",
       "[S]\n  controls=new # note\nz=1\n"},
      {"commented-out assignment", "[S]\n  # Controls = old\n", "S", "Controls", "new",
       "[S]\n  # Controls = old\nControls = new\n"},
      {"semicolon line never matches", "[S]\n;Controls=1\n", "S", "Controls", "2", "[S]\n;Controls=1\nControls = 2\n"},
      {"before two empty lines", "[A]\nx=1\n\n\n[B]\ny=2\n", "A", "k", "v", "[A]\nx=1\nk = v\n\n\n[B]\ny=2\n"},
      {"empty section", "[A]\n\n\n[B]\n", "a", "k", "v", "[A]\nk = v\n\n\n[B]\n"},
      {"CRLF kept", "[A]\r\nx=1\r\n\r\ny=2\r\n", "A", "y", "3", "[A]\r\nx=1\r\n\r\ny=3\r\n"},
      {"the copy the readers take, under a second header", "[A]\n[A]\nk=1\n", "A", "k", "2", "[A]\n[A]\nk=2\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (c.before) write_text(path, c.before);
    launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read_text(path), c.after) << c.name;
  }
}

TEST(IniKvWrite, BadInputLeavesTheDiskUnchanged) {
  TempDir dir;
  const std::string path = dir.file("config.ini");
  const std::string before = "[Sound]\nVolume = 10\n";
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"LF in the value", "Sound", "Volume", "1\n[Graphics]"}, {"CR in the value", "Sound", "Volume", "1\r"},
      {"LF in the key", "Sound", "Vol\nume", "1"},             {"CR in the section", "So\rund", "Volume", "1"},
      {"bracket in the section", "Sound]x", "Volume", "1"},    {"null section", nullptr, "Volume", "1"},
      {"null key", "Sound", nullptr, "1"},                     {"empty key", "Sound", "", "1"},
  };
  for (const Case& c : cases) {
    write_text(path, before);
    launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read_text(path), before) << c.name;
  }
  launcher_ini_kv_write(nullptr, "Sound", "Volume", "1");
  launcher_ini_kv_write("", "Sound", "Volume", "1");

  // A folder where config.ini should be cannot be read whole (whoever runs
  // the test): nothing is written in its place.
  const std::string folder = dir.file("folder.ini");
  std::filesystem::create_directory(folder);
  launcher_ini_kv_write(folder.c_str(), "Sound", "Volume", "1");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));
  launcher_ini_clear_error();
}

// A file the user cannot read is kept, not rewritten from nothing.
TEST(IniKvWrite, AnUnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode; AFileTooLargeToReadIsNotReplaced covers it";
  TempDir dir;
  const std::string path = dir.file("config.ini");
  const std::string before = "[Sound]\nVolume = 10\n";
  write_text(path, before);
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "1");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(read_text(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  launcher_ini_clear_error();
}

// The same rule where root cannot read the file whole either: one byte over
// the whole-file reader's limit (a sparse file, so it costs no disk).
TEST(IniKvWrite, AFileTooLargeToReadIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.file("config.ini");
  const std::string before = "[Sound]\nVolume = 10\n";
  write_text(path, before);
  const uintmax_t size = kReadWholeFileMaxBytes + 1;
  std::filesystem::resize_file(path, size);
  launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "1");
  EXPECT_EQ(std::filesystem::file_size(path), size);
  std::string head(before.size(), '\0');
  std::ifstream(path, std::ios::binary).read(head.data(), (std::streamsize)head.size());
  EXPECT_EQ(head, before);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  launcher_ini_clear_error();
}

TEST(IniKvWrite, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("config.ini");
  write_text(path, "[Sound]\nVolume = 10\n");
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directory(path + ".tmp");
  launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "99");
  EXPECT_EQ(read_text(path), "[Sound]\nVolume = 10\n");
  launcher_ini_clear_error();
}

// A write that cannot happen says so and where: the result is 0, the reason
// reads "Could not save settings to PATH: REASON" (on stderr once), and the
// next successful write to that file clears it.
TEST(IniKvWrite, FailedWriteReturnsAndKeepsItsReason) {
  TempDir dir;
  launcher_ini_clear_error();
  write_text(dir.file("plain"), "a file, not a folder");
  const std::string inside = dir.file("plain/config.ini");  // a folder that is a file: not writable, even as root
  const std::string path = dir.file("config.ini");
  struct Case {
    std::string path;
    std::string reason;
  } const cases[] = {
      {inside, "Could not save settings to " + inside + ": Not a directory"},
      {path, "Could not save settings to " + path + ".tmp: it is a folder"},  // its temporary file is a folder
  };
  std::filesystem::create_directory(path + ".tmp");
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_ini_kv_write(c.path.c_str(), "Sound", "Volume", "5"), 0) << c.path;
    EXPECT_EQ(launcher_ini_kv_write(c.path.c_str(), "Sound", "AudioFreq", "5"), 0) << c.path;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(launcher_ini_last_error()), c.reason);
    EXPECT_EQ(err, "[launcher] " + c.reason + "\n") << "once for the two keys";
  }
  EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "Sound]", "Volume", "5"), 0) << "bad input is no write either";
  std::filesystem::remove(path + ".tmp");
  EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "5"), 1);
  EXPECT_STREQ(launcher_ini_last_error(), "") << "the file is written again";
  launcher_ini_clear_error();
}
