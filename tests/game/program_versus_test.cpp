// Local versus run whole, as a user starts it: the versus test build of the
// program on its own cartridge (tests/roms/versus_program.s with the versus
// art and machine tables), the three vehicle packs beside it, under its own
// Xvfb. A command-line start reaches the shared race and plays it natively.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/versus_cartridge.sfc";
const std::string kPacks = SORVEX_TEST_ROM_DIR "/versus-vehicle-packs";

using Env = std::vector<std::pair<std::string, const char*>>;

struct ProgramVersus : testing::Test {
  TempDir dir;
  std::string exe;
  XvfbDisplay x;
  void SetUp() override {
    exe = place_program(SORVEX_VERSUS_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    fs::create_directories(dir.file("assets"));
    fs::copy(kPacks, dir.file("assets/vehicle-packs"));
    std::string why;
    if (!x.Start(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override { x.Stop(); }
  ProgramRun Play(const std::vector<std::string>& args, Env env) {
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SORVEX_BENCHMARK", "1"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr}});
    return run_program(exe, args, dir.path, env);
  }
};

}  // namespace

TEST_F(ProgramVersus, PlayersTwoReachesTheRaceAndRunsItNatively) {
  const std::string wram = dir.file("wram.bin");
  const ProgramRun r = Play({"--players", "2", kRom}, {{"SORVEX_TEST_LOCAL_READY", "1"},
                                                       {"SNESHALCYN_AUTOCLOSE_FRAMES", "600"},
                                                       {"SNESHALCYN_WRAM_DUMP", wram.c_str()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[local-versus] course=0 machines=0,1 grid=1024,2048 / 1088,2048 shared session ready\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[sorvex-presentation] simulation=600 "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("shared simulation failed"), std::string::npos) << r.err;
  // The guest reached its race scene and then stood still: every later frame
  // was the native world's (the guest counts its own race frames at $0F00).
  const std::string ram = read_text(wram);
  ASSERT_GE(ram.size(), 0x1000u);
  EXPECT_EQ(ram[0x54], 2);
  EXPECT_EQ(ram[0x55], 3);
  const unsigned guest_race_frames = static_cast<uint8_t>(ram[0xF00]) | static_cast<uint8_t>(ram[0xF01]) << 8;
  EXPECT_LT(guest_race_frames, 20u) << "the guest kept racing instead of the native world";
}
