// The versus test build of the program placed in a folder of its own with
// the three vehicle packs beside it (without them VS MODE is off), and an
// Xvfb for its window: what every whole-program versus test starts from.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

struct VersusProgramTest : testing::Test {
  static inline const std::string kRom = SORVEX_TEST_ROM_DIR "/versus_cartridge.sfc";
  static inline const std::string kPacks = SORVEX_TEST_ROM_DIR "/versus-vehicle-packs";
  TempDir dir;
  std::string exe;
  XvfbDisplay x;
  void SetUp() override {
    exe = place_program(SORVEX_VERSUS_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    std::filesystem::create_directories(dir.file("assets"));
    std::filesystem::copy(kPacks, dir.file("assets/vehicle-packs"));
    std::string why;
    if (!x.Start(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override { x.Stop(); }
};
