// The netplay table as the program sets it up at start-up: the versus
// layer initialises the netplay host adapter for the launcher, which reads
// the player's name through the name hook and hands it to the adapter's
// name slot. A name only read is never written back: config.ini stays byte
// for byte, however its line is written and however long the name (the
// adapter's field holds a cut of it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/common/run_program.h"

namespace {

TEST(NetplayProgram, StartUpInitialisesTheAdapterAndKeepsThePlayerName) {
  std::string cjk = "a", flags;
  for (int i = 0; i < 40; i++) cjk += "\u8DEF";
  for (int i = 0; i < 25; i++) flags += "\U0001F3C1";
  const std::string files[] = {
      "[netplay]\n  playername =   Rin  \n[Keep]\nx = 1\n",
      "[Netplay]\nPlayerName = " + cjk + "\n",
      "[Netplay]\r\nPlayerName=" + flags,
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TempDir dir;
    const std::string exe = dir.file("SorvexSNESHalcyn");
    if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
    {
      std::ofstream ini(dir.file("config.ini"), std::ios::binary);
      ini << file;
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
    std::ifstream in(dir.file("config.ini"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), file);
  }
}

}  // namespace
