// The course library through the program: a folder pack installed beside
// SorvexSNESHalcynTest is imported at start-up, and a key a player presses
// reaches the library menu filter on the frame path, whose trace names the
// imported pack count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/content/course_pack_util.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

TEST(ProgramLibrary, AnInstalledPackReachesTheLibraryMenuFilter) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  TempDir dir;
  const std::string exe = dir.file("SorvexSNESHalcyn");
  if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  const std::filesystem::path pack = std::filesystem::path(dir.path) / "mods/packs/alpha";
  std::filesystem::create_directories(pack);
  cpt::write_course(pack / "c1.svc");
  cpt::folder_pack(pack, "alpha", cpt::index("alpha", cpt::one_course("c1.svc")));
  write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=0\n");

  {
    // The window's connection closes before the server stops.
    LiveProgram program;
    ASSERT_TRUE(program.Start(exe, {kRom}, dir.path,
                              {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                               {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                               {"SORVEX_BENCHMARK", nullptr},
                               {"SORVEX_PACKS_DIR", nullptr},
                               {"SORVEX_PACK_LOADER", nullptr},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"SORVEX_TRACE_LIBRARY", "1"}}));
    ProgramWindow window;
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(program.WaitErr("[sorvex] boot RESET=")) << program.Err();
    // The pad's A button, held until the program's frames have read it, and
    // sent again until the program shows it reached the frame path.
    EXPECT_TRUE(window.KeyUntil(XK_x, {}, true,
                                [&] { return program.Err().find("[library-input] ") != std::string::npos; }))
        << program.Err();
    const std::string err = program.Err();
    const size_t loaded = err.find("[track-library] loaded alpha: 1 standalone courses\n");
    EXPECT_NE(loaded, std::string::npos) << err;
    EXPECT_EQ(err.find("[track-library] loaded", loaded + 1), std::string::npos) << "the content is prepared once\n"
                                                                                  << err;
    EXPECT_NE(err.find("[library-input] 256 scene=0,0,0 active=1 zephane=0 index=0\n"), std::string::npos) << err;
    window.Key(XK_Escape);
    EXPECT_EQ(program.Wait(60000), 0) << program.Err();
  }
  x.Stop();
}

}  // namespace
