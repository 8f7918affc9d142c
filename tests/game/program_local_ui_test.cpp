// The local versus UI validation run whole: the versus test build of the
// program on its own cartridge with the vehicle packs, under its own Xvfb.
// An input script takes the title to VS MODE; from there the validation's
// virtual players walk the picker, three races and their menus and return
// to single player. In the first league the first two races are on the
// round track and run their five laps to the results. The passing runs are ctest processes of their own
// (LocalUiEnv.*, one variable set each); the failing runs go through the
// harness's fault seam and run here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/common/run_program.h"
#include "tests/game/versus_program_fixture.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, const char*>>;

// Down on frames 40, 60 and 80 walks the title's rows to VS MODE; Start on
// frame 100 chooses it.
constexpr char kToVsMode[] = "40:0x20,60:0x20,80:0x20,100-101:0x8";

constexpr char kTrafficPlaced[] =
    "traffic-encounter: position/motion/health fixture; native contacts and rendering remain active\n";

constexpr char kPass[] =
    "local-ui: PASS native VS entry, independent local inputs, preload/Ready, live/results Restart/Change/Main Menu "
    "and single-player return\n";

struct ProgramLocalUi : VersusProgramTest {
  void SetUp() override {
    VersusProgramTest::SetUp();
    write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=0\nVIZCars=0\nVIZStockRebalance=0\nBSVehicles=0\n");
  }
  // Every player on the keyboard, each with a layout of its own.
  void WriteFourKeyboards() {
    write_text(dir.file("config.ini"), "[Controller]\nSourceP1=1\nSourceP2=1\nSourceP3=1\nSourceP4=1\n");
    write_text(dir.file("keybinds.ini"),
               "[player1]\na = Z\nb = X\nx = C\ny = V\nl = A\nr = S\nstart = Return\nselect = Tab\n"
               "up = Up\ndown = Down\nleft = Left\nright = Right\n"
               "[player2]\na = 1\nb = 2\nx = 3\ny = 4\nl = 5\nr = 6\nstart = 7\nselect = 8\n"
               "up = I\ndown = K\nleft = J\nright = L\n"
               "[player3]\na = Q\nb = W\nx = E\ny = T\nl = Y\nr = U\nstart = O\nselect = P\n"
               "up = G\ndown = B\nleft = F\nright = H\n"
               "[player4]\na = Keypad 1\nb = Keypad 2\nx = Keypad 3\ny = Keypad 4\nl = Keypad 5\n"
               "r = Keypad 6\nstart = Keypad 7\nselect = Keypad 9\nup = Keypad 8\ndown = Keypad 0\n"
               "left = Keypad +\nright = Keypad -\n");
  }
  ProgramRun Validate(Env env) {
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SORVEX_TEST_LOCAL_UI", "1"},
                             {"SNESHALCYN_INPUT_SCRIPT", kToVsMode},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", "20000"},
                             {"SORVEX_BENCHMARK", "1"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr}});
    return run_program(exe, {kRom}, dir.path, env);
  }
};

// The stages in the order they must be reported.
void expect_stages_in_order(const std::string& err, bool count_page) {
  size_t at = 0;
  for (unsigned stage : {0u, 12u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u}) {
    if (stage == 0 || (stage == 12 && !count_page)) continue;
    const size_t found = err.find("local-ui-stage: " + std::to_string(stage) + " ", at);
    ASSERT_NE(found, std::string::npos) << "stage " << stage << "\n" << err;
    at = found;
  }
}

}  // namespace

// One passing run per ctest process: LOCAL_UI_RUN names the case's
// variables as NAME=VALUE pairs split by spaces, handed to the program.
TEST_F(ProgramLocalUi, EnvPassingRun) {
  const char* run = getenv("LOCAL_UI_RUN");
  if (!run) GTEST_SKIP() << "runs as the ctest processes LocalUiEnv.*";
  std::vector<std::string> pairs;
  for (std::string rest = run; !rest.empty();) {
    const size_t space = rest.find(' ');
    pairs.push_back(rest.substr(0, space));
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
  }
  Env env;
  std::vector<std::string> values;
  values.reserve(pairs.size());  // env points into these
  for (const std::string& p : pairs) {
    const size_t eq = p.find('=');
    values.push_back(eq == std::string::npos ? "1" : p.substr(eq + 1));
    env.push_back({p.substr(0, eq), values.back().c_str()});
  }
  if (std::string(run).find("SORVEX_TEST_LOCAL_UI_KEYBOARD") != std::string::npos) WriteFourKeyboards();
  // Only the cartridge: the picker offers its four machines.
  const bool no_packs = std::string(run).find("LOCAL_UI_NO_PACKS") != std::string::npos;
  if (no_packs) fs::remove_all(dir.file("assets/vehicle-packs"));
  const std::string images = dir.file("images");
  fs::create_directories(images);
  env.push_back({"SORVEX_TEST_LOCAL_UI_DUMP", images.c_str()});
  const ProgramRun r = Validate(env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(kPass), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Entering title VS picker\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Title VS controls ready\n"), std::string::npos) << r.err;
  if (const char* line = getenv("LOCAL_UI_EXPECT"); line && *line) {
    EXPECT_NE(r.err.find(std::string(line) + "\n"), std::string::npos) << r.err;
  }
  if (std::string(run).find("SORVEX_TEST_TRAFFIC_CONTACT") != std::string::npos) {
    // The fixture is placed once and every seat is hit after it.
    const size_t placed = r.err.find(kTrafficPlaced);
    ASSERT_NE(placed, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kTrafficPlaced, placed + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("traffic-encounter: all human impacts PASS\n", placed), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("traffic-encounter: contacts="), std::string::npos) << r.err;
  }
  const bool three = std::string(run).find("SORVEX_TEST_LOCAL_PLAYERS=3") != std::string::npos;
  const bool four = std::string(run).find("SORVEX_TEST_LOCAL_PLAYERS=4") != std::string::npos;
  expect_stages_in_order(r.err, three || four);
  // In the first league the first race and its restart are on the round
  // track, raced to their results: every seat holds one script, so the
  // grid alone decides the order. The machine a quarter circle from the line
  // (player 2) wins; players 3 and 4 start past it and arm their laps last.
  const bool raced = std::string(run).find("SORVEX_TEST_LOCAL_UI_CUP") == std::string::npos &&
                     std::string(run).find("SORVEX_TEST_LOCAL_UI_DRIVE") == std::string::npos &&
                     std::string(run).find("SORVEX_TEST_LOCAL_UI_LIVE") == std::string::npos;
  // The packs' machine 3 turns wider than the circle and spirals off the
  // road; where a seat races it the race is ended by the call instead.
  const char* wide = std::string(run).find("SORVEX_TEST_LOCAL_UI_ALT_MACHINES") != std::string::npos ? "seat=2 "
                     : four && !no_packs                                                              ? "seat=4 "
                                                                                                      : nullptr;
  if (raced) {
    const std::string order = four ? "2,1,4,3" : three ? "2,1,3" : "2,1";
    for (const char* stage : {"3", "5"}) {
      const std::string line = std::string("local-ui-race: stage=") + stage +
                               (wide ? std::string(" ") + wide + "machine=3 left the round track at tick "
                                     : " laps=5 winner=2 order=" + order + " ");
      EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    }
  } else {
    EXPECT_EQ(r.err.find("local-ui-race: "), std::string::npos) << r.err;
  }
  for (const char* name : {"setup-page-0", "setup-page-1", "setup-page-2", "selected-league", "selected-course",
                           "arrival-0", "arrival-1", "arrival-2"})
    EXPECT_TRUE(fs::exists(images + "/" + name + "-frame.bmp")) << name << "\n" << r.err;
  EXPECT_EQ(r.err.find("fatal:"), std::string::npos) << r.err;
  if (no_packs) {
    EXPECT_NE(r.err.find("[local-versus] no vehicle packs installed; versus offers the cartridge's four machines\n"),
              std::string::npos)
        << r.err;
  }
}

// A check that catches what the fault seam breaks ends the run through its
// fatal path: exit 1, the check's text as the crash reason, no error box.
// The traffic fixture needs no seam: on the first league's first course
// this cartridge spawns no traffic (only the second league's first course
// has it), so the encounter cannot be set up.
TEST_F(ProgramLocalUi, FailedChecksEndTheRun) {
  struct Case {
    const char* what;
    Env env;
    const char* text;
  } cases[] = {
      {"player count stuck", {{"SORVEX_TEST_LOCAL_UI_FAULT", "count"}, {"SORVEX_TEST_LOCAL_PLAYERS", "3"}},
       "UI player-count selection failed"},
      {"picker starts the race", {{"SORVEX_TEST_LOCAL_UI_FAULT", "picker"}}, "UI picker advanced a human race"},
      {"stale HUD", {{"SORVEX_TEST_LOCAL_UI_FAULT", "hud"}, {"SORVEX_TEST_LOCAL_UI_RESIZE", "1"}},
       "UI displayed stale HUD after resize"},
      {"lit fourth pane",
       {{"SORVEX_TEST_LOCAL_UI_FAULT", "pane"}, {"SORVEX_TEST_LOCAL_PLAYERS", "3"}, {"SORVEX_TEST_LOCAL_UI_RESIZE", "1"}},
       "UI unused fourth pane was not black"},
      {"no traffic", {{"SORVEX_TEST_LOCAL_UI_DRIVE", "1"}, {"SORVEX_TEST_TRAFFIC_CONTACT", "1"}},
       "Traffic encounter unavailable"},
      {"finisher keeps the menu shut", {{"SORVEX_TEST_LOCAL_UI_FAULT", "finisher"}}, "UI Start did not open live menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun r = Validate(c.env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("fatal: ") + c.text + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("FATAL: ") + c.text + "\n"), std::string::npos) << "the crash reason\n" << r.err;
    EXPECT_EQ(r.err.find(kPass), std::string::npos);
  }
}

// Without an image folder nothing is written, though the checks run and the
// run passes; an image folder that cannot be written ends the run.
TEST_F(ProgramLocalUi, ImagesOnlyWithAWritableFolder) {
  const ProgramRun quiet = Validate({});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_NE(quiet.err.find(kPass), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
    const std::string ext = entry.path().extension().string();
    EXPECT_TRUE(ext != ".bmp" && ext != ".ppm") << entry.path();
  }
  const ProgramRun r = Validate({{"SORVEX_TEST_LOCAL_UI_DUMP", "/proc/no-such-folder"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("fatal: UI frame capture failed\n"), std::string::npos) << r.err;
}

// Without SORVEX_TEST_LOCAL_UI the harness stays out of the way: no pads are
// attached and no stage is run.
TEST_F(ProgramLocalUi, InertWithoutTheSwitch) {
  const ProgramRun r = Validate({{"SORVEX_TEST_LOCAL_UI", nullptr},
                                 {"SNESHALCYN_INPUT_SCRIPT", nullptr},
                                 {"SNESHALCYN_AUTOCLOSE_FRAMES", "300"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("local-ui"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("UI validation"), std::string::npos) << r.err;
}

// The menu music check holds the picker for 360 UI ticks and ends the run
// there with the amount of sound written.
TEST_F(ProgramLocalUi, MenuMusicHoldsThePicker) {
  const std::string audio = dir.file("audio.raw");
  const ProgramRun r = Validate({{"SORVEX_TEST_MENU_MUSIC", "1"}, {"SORVEX_TEST_AUDIO_OUTPUT", audio.c_str()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("menu-music: held native VS picker for360 UI ticks; samples="), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("local-ui-stage: 2 "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(kPass), std::string::npos);
}
