// Helpers of the binding tests: bad binding files, and the back end's
// fixture, which puts the process-wide paths and pad stores back.
#pragma once
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/pad_binds.h"
#include "tests/launcher/launcher_fixture.h"

// 3,000 bytes of binary junk (NULs and line feeds among them), a line
// feed, a caller's long tail (a line of 10,000 characters in the tests),
// a line feed.
inline std::string bind_file_junk(int step, const std::string& tail) {
  std::string junk;
  for (int i = 0; i < 3000; i++) junk += (char)(i * step % 256);
  return junk + "\n" + tail + "\n";
}

// The launcher folder fixture with the back end's remembered paths and the
// pad store table cleared before and after each test.
struct BindsFolderFixture : LauncherFolderFixture {
  void SetUp() override {
    LauncherFolderFixture::SetUp();
    hui_pad_binds_reset_for_test();
  }
  void TearDown() override {
    g_launcher_config_path = nullptr;
    g_launcher_keybinds_path = nullptr;
    hui_pad_binds_reset_for_test();
    LauncherFolderFixture::TearDown();
  }
};
