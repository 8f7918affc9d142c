// The game program under a player's keys: SorvexSNESHalcynTest on the
// synthetic cartridge shell_program.sfc, in a visible window on the suite's
// own Xvfb, keys sent through XTest and the screen read back from the
// server. The cartridge never draws blue, so the browser's panel and the
// rewind filmstrip show as pixels with blue in them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>
#include <fstream>
#include <sstream>

#include "tests/display/program_box.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

// The suite's X server is the display tests' own (DisplayTest).
struct ProgramKeys : DisplayTest {
  TempDir dir;
  std::string exe;
  LiveProgram program;

  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    exe = dir.file("SorvexSNESHalcyn");
    if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  }
  // A visible window (no hidden-UI switch), the performance log on, saves
  // and the work-RAM dump in the scratch folder. HD Mode 7 is off: on the
  // suite's software GL every HD frame costs far more than the keys need.
  void Start(std::vector<std::pair<std::string, const char*>> env = {}) {
    const std::string saves = dir.file("saves"), wram = dir.file("wram.bin");
    write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=0\n");
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SNESHALCYN_SAVE_ROOT", saves.c_str()},
                             {"SNESHALCYN_WRAM_DUMP", wram.c_str()}});
    ASSERT_TRUE(program.Start(exe, {"--profile-mode7", kRom}, dir.path, env));
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(window.Moving()) << "the game does not run\n" << program.Err();
  }
  // Ends the program with Escape; its exit status.
  int Quit() {
    window.Key(XK_Escape);
    const int status = program.Wait(60000);
    EXPECT_EQ(status, 0) << program.Err();
    return status;
  }
  // The performance log's events, in order.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("diagnostics"))) {
      if (e.path().filename().string().rfind("performance-", 0) != 0) continue;
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("\"event\":\"");
        if (at != std::string::npos) out.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
      }
    }
    return out;
  }
  std::string Wram() const { return read_text(dir.file("wram.bin")); }

  ProgramWindow window;
};

// A process that has ended (reaped, or a zombie whose parent is gone).
bool Gone(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || stat.compare(name_end + 1, 2, " Z") == 0;
}

bool Has(const std::vector<std::string>& events, const std::string& name) {
  return std::find(events.begin(), events.end(), name) != events.end();
}

TEST_F(ProgramKeys, BrowserAndFilmstripDrawOverTheFrozenGame) {
  Start();
  ASSERT_EQ(LiveProgram::Count(program.Err(), "[sorvex-display] Swap interval"), 1u) << program.Err();

  window.Key(XK_F7);
  ASSERT_TRUE(program.WaitErr("save-state browser OPEN")) << program.Err();
  ASSERT_TRUE(window.WaitScreen([](const auto& px) { return ProgramOverlayPixels(px) > 10000; }))
      << "the browser's panel is on the screen";
  // The first picture with the panel may be one frame short of its last
  // (a loaded machine shows that frame late), so the span is waited for as
  // after a pause: a game running on under the browser is never still.
  EXPECT_TRUE(window.WaitScreen([&](const auto&) { return window.Still(); })) << "the game is frozen under the browser";
  const std::vector<uint32_t> slot1 = window.Screen();
  window.Key(XK_Down);
  EXPECT_TRUE(window.WaitScreen([&](const auto& px) { return px != slot1; })) << "Down selects the next slot";
  window.Key(XK_Escape);
  ASSERT_TRUE(program.WaitErr("save-state browser CLOSED")) << program.Err();
  EXPECT_TRUE(window.WaitScreen([](const auto& px) { return ProgramOverlayPixels(px) == 0; }));
  EXPECT_TRUE(window.Moving()) << "play resumes";

  // Two rewind snapshots, 15 frames apart, to open the filmstrip on.
  ASSERT_TRUE(window.WaitPictures(32)) << "the game runs on";
  window.Key(XK_r);
  ASSERT_TRUE(program.WaitErr("rewind filmstrip OPEN")) << program.Err();
  ASSERT_TRUE(window.WaitScreen([](const auto& px) { return ProgramOverlayPixels(px) > 10000; }))
      << "the filmstrip is on the screen";
  const std::vector<uint32_t> newest = window.Screen();
  window.Key(XK_Left);
  EXPECT_TRUE(window.WaitScreen([&](const auto& px) { return px != newest; })) << "Left picks an older snapshot";
  window.Key(XK_Escape);
  ASSERT_TRUE(program.WaitErr("rewind filmstrip CLOSED")) << program.Err();
  EXPECT_TRUE(window.Moving()) << "play resumes";

  ASSERT_EQ(Quit(), 0);
  const std::vector<std::string> events = Events();
  for (const char* name : {"menu_open", "menu_close"}) EXPECT_TRUE(Has(events, name)) << name;
}

TEST_F(ProgramKeys, PauseFreezesThePictureAndASlotRoundTripsWorkRam) {
  Start();
  window.Key(XK_p);
  EXPECT_TRUE(window.WaitScreen([&](const auto&) { return window.Still(400); })) << "P freezes the picture";
  window.Key(XK_F2, {XK_Shift_L});
  ASSERT_TRUE(program.WaitErr("[sorvex-state] save slot 2: ok")) << program.Err();
  window.Key(XK_p);
  EXPECT_TRUE(window.Moving()) << "P resumes";
  window.Key(XK_p);
  ASSERT_TRUE(window.WaitScreen([&](const auto&) { return window.Still(400); }));
  window.Key(XK_F2);
  ASSERT_TRUE(program.WaitErr("[sorvex-state] load slot 2: ok")) << program.Err();
  ASSERT_EQ(Quit(), 0);

  // Quit while paused after the load: the machine's work RAM is the slot's.
  const std::string wram = Wram();
  ASSERT_EQ(wram.size(), 0x20000u);
  bool found = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.file("saves")))
    if (e.is_regular_file()) found |= read_text(e.path().string()).find(wram) != std::string::npos;
  EXPECT_TRUE(found) << "work RAM equals the saved slot's";
  const std::vector<std::string> events = Events();
  for (const char* name : {"pause", "resume", "save", "load"}) EXPECT_TRUE(Has(events, name)) << name;
}

// A slot file damaged on disk (64 bytes changed past its start) is refused
// by the running program, which says so and plays on; the slot put back
// whole loads again.
TEST_F(ProgramKeys, ADamagedSlotFileIsRefusedAndTheGamePlaysOn) {
  Start();
  window.Key(XK_F2, {XK_Shift_L});
  ASSERT_TRUE(program.WaitErr("[sorvex-state] save slot 2: ok")) << program.Err();
  std::string slot;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.file("saves")))
    if (e.is_regular_file() && e.path().extension() == ".sav") slot = e.path();
  ASSERT_FALSE(slot.empty()) << "no slot file under " << dir.file("saves");
  const std::string good = read_text(slot);
  ASSERT_GT(good.size(), 4096u);
  std::string damaged = good;
  for (size_t i = good.size() / 2; i < good.size() / 2 + 64; i++) damaged[i] = static_cast<char>(damaged[i] ^ 0xA5);
  write_text(slot, damaged);
  window.Key(XK_F2);
  ASSERT_TRUE(program.WaitErr("[sorvex-state] load slot 2: FAILED")) << program.Err();
  EXPECT_EQ(LiveProgram::Count(program.Err(), "[sorvex-state] load slot 2: ok"), 0u) << program.Err();
  EXPECT_TRUE(window.Moving()) << "the game plays on";
  write_text(slot, good);
  window.Key(XK_F2);
  ASSERT_TRUE(program.WaitErr("[sorvex-state] load slot 2: ok")) << program.Err();
  EXPECT_TRUE(window.Moving());
  ASSERT_EQ(Quit(), 0);
  const std::vector<std::string> events = Events();
  for (const char* name : {"save", "load_failed", "load"}) EXPECT_TRUE(Has(events, name)) << name;
}

// A tap shorter than a frame while every loop pass runs long (the test seam
// holds each pass 150 ms): the press and its release both arrive before the
// next read of the keyboard, and the game still gets the button for at
// least one frame per tap (the diagnostic capture's input words show it).
TEST_F(ProgramKeys, ATapShorterThanALoopPassStillPressesTheButton) {
  const std::string diag = dir.file("diag");
  Start({{"SORVEX_TEST_PASS_DELAY_MS", "150"}, {"SORVEX_DIAGNOSTICS_DIR", diag.c_str()}});
  for (int tap = 0; tap < 4; tap++) {
    window.Key(XK_x, {}, 5);  // player 1's A
    // The next tap comes after frames have been presented since this one,
    // so two taps never fall into one loop pass on a busy machine.
    ASSERT_TRUE(window.WaitPresents(4)) << program.Err();
  }
  ASSERT_EQ(Quit(), 0);
  // The input word of each captured frame, in frame order.
  std::map<unsigned long long, unsigned long> words;
  for (const auto& e : std::filesystem::recursive_directory_iterator(diag)) {
    if (e.path().filename().string().find("inputs") == std::string::npos) continue;
    std::istringstream lines(read_text(e.path().string()));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      unsigned long long frame = 0;
      unsigned long word = 0;
      if (fields >> frame >> word) words[frame] = word;
    }
  }
  ASSERT_GT(words.size(), 20u) << program.Err();
  int presses = 0;
  bool held = false;
  for (const auto& [frame, word] : words) {
    const bool a = (word & 0x100) != 0;
    presses += a && !held;
    held = a;
  }
  EXPECT_EQ(presses, 4) << "every tap reaches the game once";
}

// Each key of the shell's table once, through the program, with what shows
// that it reached its action.
TEST_F(ProgramKeys, EveryHotkeyReachesItsAction) {
  Start();
  struct Step {
    KeySym key;
    std::vector<KeySym> modifiers;
    const char* shows;  // a line on standard error
    size_t times;       // ... seen that many times by then
    bool saves_video;   // and sorvex-video.ini changed
  } steps[] = {
      {XK_F7, {}, "save-state browser OPEN", 1, false},
      {XK_Escape, {}, "save-state browser CLOSED", 1, false},
      {XK_r, {}, "rewind filmstrip OPEN", 1, false},
      {XK_Escape, {}, "rewind filmstrip CLOSED", 1, false},
      {XK_F12, {XK_Shift_L}, "[sorvex-state] save slot 12: ok", 1, false},
      {XK_F12, {}, "[sorvex-state] load slot 12: ok", 1, false},
      {XK_F1, {}, "[sorvex-state] load slot 1: FAILED", 1, false},
      {XK_F6, {XK_Control_L}, "[sorvex-display] Swap interval", 2, true},
      {XK_F7, {XK_Control_L}, "[sorvex-display] Swap interval", 3, true},
      {XK_Return, {XK_Alt_L}, "[sorvex-display] Swap interval", 4, false},
  };
  ASSERT_TRUE(window.WaitPictures(32)) << "rewind snapshots to open the filmstrip on";
  for (const Step& s : steps) {
    SCOPED_TRACE(XKeysymToString(s.key) + std::string(" ") + s.shows);
    const std::string video = read_text(dir.file("sorvex-video.ini"));
    window.Key(s.key, s.modifiers);
    EXPECT_TRUE(program.WaitErr(s.shows, s.times)) << program.Err();
    if (s.saves_video) {
      EXPECT_NE(read_text(dir.file("sorvex-video.ini")), video);
    }
  }

  // P pauses and P again resumes: each waits for the picture to show it, so
  // a slow frame cannot take both presses before the first one was seen.
  window.Key(XK_p);
  EXPECT_TRUE(window.WaitScreen([&](const auto&) { return window.Still(400); })) << "P freezes the picture";
  window.Key(XK_p);

  // Ctrl+R restarts the cartridge: its frame count starts again.
  ASSERT_TRUE(window.Moving());
  window.Key(XK_r, {XK_Control_L});
  ASSERT_TRUE(program.WaitErr("[sorvex] boot RESET=", 2)) << program.Err();
  ASSERT_EQ(Quit(), 0);
  const std::string wram = Wram();
  ASSERT_EQ(wram.size(), 0x20000u);
  const unsigned since_reset = static_cast<uint8_t>(wram[0]) | static_cast<uint8_t>(wram[1]) << 8;
  const std::string err = program.Err();
  const size_t at = err.find("[sorvex-presentation] simulation=");
  ASSERT_NE(at, std::string::npos) << err;
  const unsigned frames = static_cast<unsigned>(atoi(err.c_str() + at + 33));
  EXPECT_LT(since_reset + 30, frames) << "the count restarted at Ctrl+R";
  const std::vector<std::string> events = Events();
  for (const char* name : {"pause", "resume", "save", "load", "load_failed", "menu_open", "menu_close", "swap_interval"})
    EXPECT_TRUE(Has(events, name)) << name;
}

TEST_F(ProgramKeys, ASegvFromAnotherProcessIsReportedAsASignalFromIt) {
  Start();
  program.Signal(SIGSEGV);  // this test process is the sender
  ASSERT_EQ(program.Wait(60000), 128 + SIGSEGV) << program.Err();
  const std::string report = read_text(dir.file("last_run_report.json"));
  EXPECT_NE(report.find("\"reason\": \"signal\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"seh\": null"), std::string::npos) << "no memory fault at the sender's pid\n" << report;
  EXPECT_NE(report.find("Signal 11 sent by process " + std::to_string(getpid())), std::string::npos) << report;
}

TEST_F(ProgramKeys, TerminatingTheProgramUnderItsErrorBoxEndsItWithTheFatalStatus) {
  // SDL draws the box itself when the X server has core fonts; without
  // them it runs zenity: a stand-in that stays up until it is killed.
  ProgramBox box(dir.path, true);
  const std::string path = box.Path();
  const std::string fatal = "Desktop benchmarking requires a finite offline frame limit";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    box.Forget();
    LiveProgram p;
    // A benchmark without a frame limit is refused through Die, box and all.
    ASSERT_TRUE(p.Start(exe, {kRom}, dir.path,
                        {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                         {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                         {"SORVEX_BENCHMARK", "1"},
                         {"PATH", path.c_str()}}));
    // A loaded machine starts the program, SDL's video and the box slowly:
    // the wait ends as the box comes up, or as the program ends without one.
    const BoxKind kind = box.Wait(p.pid(), [&] { return p.Wait(0) >= 0; });
    ASSERT_EQ(kind, box.Expected()) << box_kind_name(kind) << "\n" << p.Err();
    // Die prints the line before it shows the box.
    EXPECT_NE(p.Err().find("fatal: " + fatal), std::string::npos) << p.Err();
    pid_t shown_by = -1;
    if (kind == BoxKind::kSdl) {
      EXPECT_EQ(box.Title(), "Sorvex Veloria");
      shown_by = box.Drawer();
    } else {
      EXPECT_EQ(box.Option("--title"), "Sorvex Veloria");
      EXPECT_EQ(box.Option("--text"), fatal);
      shown_by = box.StandInPid();
      EXPECT_EQ(box.StandInParent(), p.pid());
    }
    EXPECT_EQ(p.Wait(0), -1) << "the box keeps the program until it is answered";
    EXPECT_TRUE(kind == BoxKind::kSdl ? box.Shown() : !Gone(shown_by)) << "the box is still up";
    p.Signal(sig);
    EXPECT_EQ(p.Wait(30000), 1) << p.Err();
    // The box ends with the program: no box process is left behind, and no
    // window (the server takes it down once it sees its client gone).
    const auto box_gone = [&] { return (shown_by <= 0 || Gone(shown_by)) && !box.Shown(); };
    EXPECT_TRUE(LiveProgram::Poll(30000, box_gone)) << "the box outlived its program";
    if (shown_by > 0 && !Gone(shown_by)) kill(shown_by, SIGKILL);
  }
}

}  // namespace
