// The launcher tests' scratch fixture: a temporary folder that is the
// current directory (with a "bin" folder holding the pretend executable the
// sidecar code looks beside), a zeroed model on the heap, and helpers that
// write the files a test needs. The process's folder, the executable seam
// and the process-wide job record are put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_digests.h"
#include "tests/common/temp_dir.h"
#include "tests/common/watchdog.h"

using LauncherBytes = std::vector<uint8_t>;

inline LauncherBytes launcher_pattern(size_t n, uint8_t seed) {
  LauncherBytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 31 + seed + (i >> 9));
  return b;
}

inline void launcher_write_bytes(const std::string& path, const LauncherBytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

inline LauncherBytes launcher_read_bytes(const std::string& path) {
  LauncherBytes b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}

inline std::string launcher_sha1_hex(const LauncherBytes& b) {
  uint8_t d[20];
  char hex[41];
  halcynui_sha1_compute(b.data(), b.size(), d);
  halcynui_sha1_hex(d, hex);
  return hex;
}

struct LauncherFolderFixture : testing::Test {
  TempDir dir;
  TestWatchdog watchdog{"a ROM, settings or pack file"};
  char old_cwd[PATH_MAX] = {0};
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  std::string exe_path = dir.file("bin/SorvexSNESHalcyn");

  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::create_directories(dir.file("work"));
    ASSERT_EQ(chdir(dir.file("work").c_str()), 0);
    launcher_set_exe_path_for_test(exe_path.c_str());
    launcher_jobs_reset_for_test();
    memset(m.get(), 0, sizeof(LauncherModel));
    m->profile = launcher_profile_for_system("SUPER NINTENDO");
  }
  void TearDown() override {
    launcher_jobs_set_thread_start_for_test(nullptr);
    launcher_jobs_reset_for_test();
    launcher_set_exe_path_for_test(nullptr);
    EXPECT_EQ(chdir(old_cwd), 0);
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};
