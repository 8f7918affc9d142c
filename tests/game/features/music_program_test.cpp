// MSU-1 set-up through the program: the SNESHALCYN_MSU1 value a user starts
// it with becomes the base path the console's chip reports, a none word
// keeps the chip off, and a refused legacy patch starts with SNES music.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

struct MusicProgram : testing::Test {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    exe = dir.file("SorvexSNESHalcyn");
    if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  }
  ProgramRun Run(const char* music) {
    return run_program(exe, {kRom}, dir.path,
                       {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                        {"SDL_AUDIODRIVER", "dummy"},
                        {"SORVEX_BENCHMARK", nullptr},
                        {"SORVEX_MSU1_PATCH", nullptr},
                        {"SNESHALCYN_AUTOCLOSE_FRAMES", "5"},
                        {"SNESHALCYN_MSU1", music}});
  }
};

TEST_F(MusicProgram, StartValueBecomesTheChipsBasePath) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  std::filesystem::create_directories(dir.file("tracks"));
  const std::string base = dir.file("tracks/game");
  const struct {
    std::string value;
    std::string line;  // "" when the chip stays off
  } cases[] = {
      {base, "[MSU-1] enabled: base='" + base + "'\n"},
      {"\"" + base + ".MSU\"", "[MSU-1] enabled: base='" + base + "'\n"},
      {"off", ""},
      {"0", ""},
  };
  for (const auto& c : cases) {
    const ProgramRun r = Run(c.value.c_str());
    EXPECT_EQ(r.status, 0) << c.value << "\n" << r.err;
    if (c.line.empty()) EXPECT_EQ(r.out.find("[MSU-1] enabled"), std::string::npos) << c.value << "\n" << r.out;
    else EXPECT_NE(r.out.find(c.line), std::string::npos) << c.value << "\n" << r.out;
  }
  // A music folder holding a patch this build does not support.
  write_text(dir.file("tracks/sorvex_msu1.ips"), std::string(709, 'x'));
  const ProgramRun r = Run(base.c_str());
  x.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[sorvex-msu1] Unsupported MSU-1 patch or music path"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Starting with SNES music.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("[MSU-1] enabled"), std::string::npos) << r.out;
}

}  // namespace
