// The program's own self-test drills: SorvexSNESHalcynTest on the synthetic
// cartridge shell_program.sfc, hidden, on the suite's Xvfb, driving the
// save-state browser and the rewind filmstrip through the virtual gamepad it
// attaches to itself, and the menu pad replay playing an input script
// through that pad; the solo presenter dump of a single-player race. The
// verdicts and the exit code are the program's; what reached the guest is
// read back from the crash-replay capture's input lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/common/run_program.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";
const char kTag[] = "[sorvex-overlay-selftest] ";
const char kPass[] =
    "ok: browser opened from pad and keyboard, rewind opened from the pad, both closed, and the game resumed";

struct ProgramSelftest : DisplayTest {
  TempDir dir;
  std::string exe;

  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    exe = place_program(SORVEX_TEST_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=0\n");  // HD on software GL only slows the drill
  }
  ProgramRun Run(int frames, std::vector<std::pair<std::string, const char*>> env) {
    const std::string saves = dir.file("saves"), diagnostics = dir.file("diagnostics");
    const std::string limit = std::to_string(frames);
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", limit.c_str()},
                             {"SNESHALCYN_SAVE_ROOT", saves.c_str()},
                             {"SORVEX_DIAGNOSTICS_DIR", diagnostics.c_str()}});
    return run_program(exe, {kRom}, dir.path, env);
  }
  // The guest's input word of each captured frame, by frame number.
  std::vector<uint32_t> CapturedInputs() const {
    std::vector<uint32_t> words;
    for (const auto& run : std::filesystem::directory_iterator(dir.file("diagnostics"))) {
      std::istringstream in(read_text(run.path().string() + "/segment-000000.inputs"));
      for (std::string line; std::getline(in, line);) {
        unsigned long long frame = 0;
        unsigned word = 0;
        if (sscanf(line.c_str(), "%llu %u", &frame, &word) != 2) continue;
        if (words.size() <= frame) words.resize(frame + 1);
        words[frame] = word;
      }
    }
    return words;
  }
};

// The whole drill: both overlays open from the pad, close from it, the
// browser opens from its key, and play goes on to the frame limit. The start
// frame is read in any base strtol knows.
TEST_F(ProgramSelftest, OverlaysOpenAndCloseFromThePadAndTheKey) {
  const ProgramRun r = Run(300, {{"SORVEX_OVERLAY_SELFTEST", "0x40"}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lines[] = {
      "virtual gamepad attached",
      "frame 64: Select+R",
      "frame 124: Select+L",
      "ok: browser and rewind both opened and closed from the pad",
      "frame 184: pressing the SaveStateMenu key",
      kPass,
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = r.err.find(kTag + line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << r.err;
    at = found;
  }
  EXPECT_EQ(LiveProgram::Count(r.err, "save-state browser CLOSED after 15 pumps"), 2u) << "B on the 14th pump closes it";
  EXPECT_EQ(LiveProgram::Count(r.err, "rewind filmstrip CLOSED after 15 pumps"), 1u) << r.err;
  EXPECT_EQ(r.err.find("FAIL"), std::string::npos) << r.err;
}

// Failures are reported and the run ends with exit code 4: a pad whose B
// is bound elsewhere never closes an overlay, so each is closed for it after
// 40 pumps; an unbound browser key cannot open the browser from the
// keyboard.
TEST_F(ProgramSelftest, FailuresEndTheRunWithCodeFour) {
  struct Case {
    const char* config;
    const char* start;  // octal and decimal spellings of frame 64
    std::vector<std::string> lines;
  } cases[] = {
      {"[GamepadMap]\nControls=DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,Guide,Y,X,Lb,Rb\n",
       "0100",
       {"FAIL: the save-state browser did not close from the pad within 40 pumps",
        "FAIL: rewind did not close from the pad within 40 pumps", "FAIL\n"}},
      {"[KeyMap]\nSaveStateMenu=\n",
       "64",
       {"FAIL: SaveStateMenu is unbound", "FAIL: the save-state browser never opened from the keyboard",
        "FAIL\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    write_text(dir.file("config.ini"), c.config);
    const ProgramRun r = Run(300, {{"SORVEX_OVERLAY_SELFTEST", c.start}});
    EXPECT_EQ(r.status, 4) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.err.find(kTag + line), std::string::npos) << line << r.err;
    EXPECT_EQ(r.err.find(kPass), std::string::npos);
    std::filesystem::remove(dir.file("config.ini"));
  }
}

// The menu pad replay plays the script through the pad: the frames the
// script holds Start reach the guest as a pad press (with the offline input
// flag), never as the scripted word itself.
TEST_F(ProgramSelftest, MenuPadReplayPressesThePadInsteadOfTheWord) {
  const uint32_t kStart = 0x8, kOffline = 0x40000000;
  for (const bool replay : {true, false}) {
    SCOPED_TRACE(replay ? "menu pad replay" : "plain script");
    std::filesystem::remove_all(dir.file("diagnostics"));
    const ProgramRun r = Run(80, {{"SNESHALCYN_INPUT_SCRIPT", "50-52:8"},
                                  {"SORVEX_MENU_PAD_REPLAY", replay ? "1" : nullptr}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(std::string(kTag) + "virtual gamepad attached") != std::string::npos, replay);
    const std::vector<uint32_t> words = CapturedInputs();
    ASSERT_GT(words.size(), 53u) << r.err;
    for (uint32_t f : {49u, 53u}) EXPECT_EQ(words[f] & 0xFFF, 0u) << "frame " << f;
    for (uint32_t f = 50; f <= 52; f++) EXPECT_EQ(words[f], replay ? (kOffline | kStart) : kStart) << "frame " << f;
  }
}

// The solo presenter dump takes the window of a single-player race once,
// on its 90th presentation; the test cartridge is in its race scene while Y
// is held, and a run that never races writes nothing.
TEST_F(ProgramSelftest, SoloPresenterDumpTakesTheRaceOnce) {
  const std::string image = dir.file("solo.ppm");
  for (const bool race : {true, false}) {
    SCOPED_TRACE(race ? "race" : "no race");
    std::filesystem::remove(image);
    const ProgramRun r = Run(300, {{"SORVEX_TEST_SOLO_PRESENTER_DUMP", image.c_str()},
                                   {"SNESHALCYN_INPUT_SCRIPT", race ? "10-299:2" : "10-299:1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LiveProgram::Count(r.err, "solo-presenter: captured real race\n"), race ? 1u : 0u) << r.err;
    EXPECT_EQ(std::filesystem::exists(image), race);
    if (race) {
      EXPECT_EQ(read_text(image).substr(0, 3), "P6\n");
    }
  }
}

}  // namespace
