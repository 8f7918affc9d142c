#include <gtest/gtest.h>

#include "launcher/halcyn_launcher.h"
#include "tests/common/temp_dir.h"

TEST(IniKvWrite, ReplacesAddsAndKeepsTheRest) {
  TempDir dir;
  const std::string path = dir.file("config.ini");
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"", "Sound", "Volume", "40", "[Sound]\nVolume=40\n"},
      {"[Sound]\nVolume = 10 ; loud\nAudioFreq=32040\n", "Sound", "volume", "40",
       "[Sound]\nvolume=40\nAudioFreq=32040\n"},
      {"# top\n[Graphics]\nShader=\n\n[Sound]\nAudioFreq=1\n", "Graphics", "WindowScale", "3",
       "# top\n[Graphics]\nShader=\nWindowScale=3\n\n[Sound]\nAudioFreq=1\n"},
      {"[Sound]\nAudioFreq=1", "Rewind", "Depth", "50", "[Sound]\nAudioFreq=1\n\n[Rewind]\nDepth=50\n"},
      {"[KeyMap]\nVolume=7\n", "Sound", "Volume", "1", "[KeyMap]\nVolume=7\n\n[Sound]\nVolume=1\n"},
  };
  for (const Case& c : cases) {
    write_text(path, c.before);
    launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read_text(path), c.after) << c.before;
  }
}

TEST(IniKvWrite, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("config.ini");
  write_text(path, "[Sound]\nVolume=10\n");
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directory(path + ".tmp");
  launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "99");
  EXPECT_EQ(read_text(path), "[Sound]\nVolume=10\n");
}

TEST(LauncherWindow, AnswersNoLauncherUnlessATestInstallsOne) {
  char out[1024] = {0};
  HalcynLauncherCSettings settings{};
  EXPECT_EQ(halcyn_launcher_run_window("t", &settings, nullptr, ".", "", out, sizeof out), kHalcynLauncherUnavailable);
  halcyn_launcher_set_window_for_test([](const char*, HalcynLauncherCSettings*, const HalcynLauncherCHost*,
                                         const char*, const char*, char* o, int) -> int {
    o[0] = 'x';
    return kHalcynLauncherPlay;
  });
  EXPECT_EQ(halcyn_launcher_run_window("t", &settings, nullptr, ".", "", out, sizeof out), kHalcynLauncherPlay);
  EXPECT_EQ(out[0], 'x');
  halcyn_launcher_set_window_for_test(nullptr);
}
