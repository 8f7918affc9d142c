// The netplay table as the program sets it up at start-up: the versus
// layer initialises the netplay host adapter for the launcher, which reads
// the player's name through the name hook and stores it back through the
// adapter's name slot, so the name line in config.ini comes out in the
// written form while every other line stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/common/run_program.h"

namespace {

TEST(NetplayProgram, StartUpInitialisesTheAdapterAndKeepsThePlayerName) {
  TempDir dir;
  const std::string exe = dir.file("SorvexSNESHalcyn");
  if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  {
    std::ofstream ini(dir.file("config.ini"));
    ini << "[netplay]\n  playername =   Rin  \n[Keep]\nx = 1\n";
  }
  const ProgramRun r = run_program(exe, {SORVEX_TEST_ROM_DIR "/shell_program.sfc"}, dir.path,
                                   {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                                    {"SDL_AUDIODRIVER", "dummy"},
                                    {"SDL_VIDEODRIVER", "dummy"},
                                    {"SNESHALCYN_AUTOCLOSE_FRAMES", "2"},
                                    {"SORVEX_BENCHMARK", nullptr}});
  EXPECT_NE(r.err.find("netplay: built without mod support; this build cannot send or receive mods\n"),
            std::string::npos)
      << r.err;
  std::ifstream in(dir.file("config.ini"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[netplay]\nPlayerName = Rin\n[Keep]\nx = 1\n"), std::string::npos) << text.str();
}

}  // namespace
