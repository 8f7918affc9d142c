// The game program with a widened viewport: run on the test cartridge with
// a 16:9 aspect (SORVEX_ASPECT, which holds only until the presentation sets
// its viewport, and the same aspect in its video settings), its window shows
// the re-composed picture across the whole widened width (the cartridge's
// backdrop colour fills the side bands too, where a centred native picture
// would leave black margins), and its performance samples count the render
// workers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

struct ProgramWidened : DisplayTest {
  TempDir dir;
  std::string exe;
  LiveProgram program;
  ProgramWindow window;

  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    exe = dir.file("SorvexSNESHalcyn");
    if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  }
};

// The middle row's run of the centre pixel's colour: [first, last] columns.
std::pair<int, int> CentreRun(const std::vector<uint32_t>& px, int width) {
  const int height = static_cast<int>(px.size()) / width, y = height / 2;
  const uint32_t* row = &px[static_cast<size_t>(y) * width];
  const uint32_t c = row[width / 2];
  int first = width / 2, last = width / 2;
  while (first > 0 && row[first - 1] == c) first--;
  while (last + 1 < width && row[last + 1] == c) last++;
  return {first, last};
}

}  // namespace

TEST_F(ProgramWidened, WidenedViewShowsTheBackdropAcrossTheWholeWidth) {
  const std::string saves = dir.file("saves"), video = dir.file("sorvex-video.ini");
  std::ofstream(video) << "Aspect=16:9\n";
  ASSERT_TRUE(program.Start(exe, {"--profile-mode7", kRom}, dir.path,
                            {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_ASPECT", "16:9"},
                             {"SORVEX_VIDEO_CONFIG", video.c_str()},
                             {"SNESHALCYN_SAVE_ROOT", saves.c_str()}}));
  ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
  ASSERT_TRUE(window.Moving()) << "the game does not run\n" << program.Err();
  const int width = window.Width();
  ASSERT_GT(width, 0);
  std::vector<uint32_t> shot;
  // The backdrop colour steps every frame; one frame in 256 is black.
  ASSERT_TRUE(window.WaitScreen([&](const auto& px) {
    shot = px;
    return px[px.size() / 2 + width / 2] != 0;
  }));
  const int height = static_cast<int>(shot.size()) / width;
  const std::pair<int, int> run = CentreRun(shot, width);
  EXPECT_EQ(run.first, 0) << "the left band shows the backdrop";
  EXPECT_EQ(run.second, width - 1) << "and the right band";
  // A 16:9 picture in the 4:3 window leaves black bars above and below.
  EXPECT_EQ(shot[static_cast<size_t>(2) * width + width / 2], 0u);
  EXPECT_EQ(shot[static_cast<size_t>(height - 3) * width + width / 2], 0u);
  window.Key(XK_Escape);
  EXPECT_EQ(program.Wait(60000), 0) << program.Err();

  size_t samples = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("diagnostics"))) {
    if (e.path().filename().string().rfind("performance-", 0) != 0) continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      // No HD draw, no pool: the caller alone renders.
      if (line.find("\"render_workers\":1,") != std::string::npos)
        samples++;
    }
  }
  EXPECT_GT(samples, 0u) << "the loop's samples count the render workers";
}

// SORVEX_ASPECT alone, with no aspect in the video settings: the picture
// takes 16:9 in the 4:3 window, so black bars of the measured height stand
// above and below it, and the settings file keeps the player's own choice.
TEST_F(ProgramWidened, TheAspectSwitchAloneSetsThePicturesAspect) {
  const std::string saves = dir.file("saves"), video = dir.file("sorvex-video.ini");
  std::ofstream(video) << "Mode7Enabled=1\n";
  ASSERT_TRUE(program.Start(exe, {kRom}, dir.path,
                            {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_ASPECT", "16:9"},
                             {"SORVEX_VIDEO_CONFIG", video.c_str()},
                             {"SNESHALCYN_SAVE_ROOT", saves.c_str()}}));
  ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
  ASSERT_TRUE(window.Moving()) << "the game does not run\n" << program.Err();
  const int width = window.Width();
  ASSERT_GT(width, 0);
  std::vector<uint32_t> shot;
  ASSERT_TRUE(window.WaitScreen([&](const auto& px) {
    shot = px;
    return px[px.size() / 2 + width / 2] != 0;
  }));
  const int height = static_cast<int>(shot.size()) / width;
  // The centre column: black rows down to the picture, and up from the bottom.
  int top = 0, bottom = 0;
  while (top < height / 2 && shot[static_cast<size_t>(top) * width + width / 2] == 0) top++;
  while (bottom < height / 2 && shot[static_cast<size_t>(height - 1 - bottom) * width + width / 2] == 0) bottom++;
  const int bar = (height - width * 9 / 16) / 2;
  ASSERT_GT(bar, 8) << "the window is not wider than 16:9 high";
  EXPECT_NEAR(top, bar, 2) << "the bar above";
  EXPECT_NEAR(bottom, bar, 2) << "the bar below";
  window.Key(XK_Escape);
  EXPECT_EQ(program.Wait(60000), 0) << program.Err();
  std::ifstream in(video);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept.find("Aspect=16:9"), std::string::npos) << "the switch is not written into the settings\n" << kept;
}

// A value the switch does not know is named in one line and the settings'
// aspect holds.
TEST_F(ProgramWidened, AnUnknownAspectSwitchIsNamedAndIgnored) {
  const std::string saves = dir.file("saves");
  ASSERT_TRUE(program.Start(exe, {kRom}, dir.path,
                            {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", "30"},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_ASPECT", "wide"},
                             {"SNESHALCYN_SAVE_ROOT", saves.c_str()}}));
  EXPECT_EQ(program.Wait(60000), 0) << program.Err();
  EXPECT_NE(program.Err().find("[sorvex] SORVEX_ASPECT=wide is not 4:3, 16:9, 21:9, 32:9 or Fit; the video settings' "
                               "aspect holds\n"),
            std::string::npos)
      << program.Err();
}
