// Local versus run whole, as a user starts it: the versus test build of the
// program on its own cartridge (tests/roms/versus_program.s with the versus
// art and machine tables), the three vehicle packs beside it, under its own
// Xvfb. A command-line start reaches the shared race and plays it natively;
// VS MODE chosen in the title opens the set-up pages, and backing out of
// them returns to the single-player title.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/common/run_program.h"
#include "tests/display/program_window.h"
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

TEST_F(ProgramVersus, VsModeInTheTitleOpensThePickerAndBackLeavesIt) {
  // The single-player game runs the stock vehicles: custom ones need the
  // satellite edition this cartridge has not.
  write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=0\nVIZCars=0\nVIZStockRebalance=0\nBSVehicles=0\n");
  LiveProgram program;
  ASSERT_TRUE(program.Start(exe, {kRom}, dir.path,
                            {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_TEST_LOCAL_UI", "1"}}));
  {
    ProgramWindow window;
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(program.WaitErr("[sorvex] boot RESET=")) << program.Err();
    // Rows 0 and 1 pass Down to the cartridge's cursor; on row 2 it selects
    // VS MODE, and Start (Return) confirms it.
    for (int row = 0; row < 3; row++) window.Key(XK_Down, {}, 120);
    window.Key(XK_Return, {}, 120);
    ASSERT_TRUE(program.WaitErr("Entering title VS picker", 1, 10000)) << program.Err();
    ASSERT_TRUE(program.WaitErr("Title VS controls ready", 1, 5000)) << program.Err();
    // Back on the first page leaves versus; outside it Escape quits.
    window.Key(XK_Escape);
    window.Key(XK_Escape);
    EXPECT_EQ(program.Wait(15000), 0) << program.Err();
  }
  EXPECT_EQ(program.Err().find("fatal:"), std::string::npos) << program.Err();
}
