// Local versus run whole, as a user starts it: the versus test build of the
// program on its own cartridge (tests/roms/versus_program.s with the versus
// art and machine tables), the three vehicle packs beside it, under its own
// Xvfb. A command-line start reaches the shared race and plays it natively;
// VS MODE chosen in the title opens the set-up pages, and backing out of
// them returns to the single-player title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "game/versus/sorvex_versus.h"
#include "game/versus/versus.h"
#include "platform/files.h"
#include "tests/common/run_program.h"
#include "tests/display/program_box.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"
#include "tests/game/versus_program_fixture.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, const char*>>;

struct ProgramVersus : VersusProgramTest {
  // One race of a faster and a slower seat (0 player 1, 1 player 2), read
  // back from its trace; below, by the round track's tests.
  void RaceAtTwoPaces(int fast, const char* script);
  ProgramRun Play(const std::vector<std::string>& args, Env env) {
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SORVEX_BENCHMARK", "1"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr}});
    return run_program(exe, args, dir.path, env);
  }
  // The program shown in its title, with the stock vehicles: custom ones
  // need the satellite edition this cartridge has not.
  bool StartShown(LiveProgram* program, Env env) {
    write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=0\nVIZCars=0\nVIZStockRebalance=0\nBSVehicles=0\n");
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_TEST_LOCAL_UI", nullptr},
                             {"SORVEX_TEST_MENU_MUSIC", "1"}});
    return program->Start(exe, {kRom}, dir.path, env);
  }
  // Rows 0 and 1 pass Down to the cartridge's cursor; on row 2 it selects
  // VS MODE, and Start (Return) confirms it. True once the picker is open
  // (its music probe prints as it opens; the breadcrumbs would need
  // SORVEX_TEST_LOCAL_UI, which starts the UI validation). The cartridge
  // reads these as pad buttons once a frame, so each is held until the
  // program has run frames with it down (a short press on a busy machine
  // falls between two frames, and a Start without the Downs leaves the
  // title for a single-player race). The keys wait for the first rewind
  // snapshot (frame 15), past the slow first frames; a Return the program
  // did not show is sent again (the Downs, held until seen, go once: Down
  // stops at row 2 anyway).
  static bool OpenPicker(ProgramWindow& window, LiveProgram& program) {
    if (!program.WaitErr("[snes_rewind] snapshot is ")) return false;
    window.WaitPresents(4);  // the focus event read and the window taking keys
    for (int row = 0; row < 3; row++) window.Hold(XK_Down);
    return window.KeyUntil(XK_Return, {}, true, [&] { return program.Err().find("[menu-music] ") != std::string::npos; });
  }
};

}  // namespace

TEST_F(ProgramVersus, PlayersTwoReachesTheRaceAndRunsItNatively) {
  const std::string wram = dir.file("wram.bin");
  const ProgramRun r = Play({"--players", "2", kRom}, {{"SORVEX_TEST_LOCAL_READY", "1"},
                                                       {"SNESHALCYN_AUTOCLOSE_FRAMES", "620"},
                                                       {"SNESHALCYN_WRAM_DUMP", wram.c_str()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[local-versus] course=0 machines=0,1 grid=1024,2048 / 1088,2048 shared session ready\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[sorvex-presentation] simulation=620 "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("shared simulation failed"), std::string::npos) << r.err;
  // The guest reached its race scene and then stood still: every later frame
  // was the native world's (the guest counts its own race frames at $0F00).
  const std::string ram = read_text(wram);
  ASSERT_GE(ram.size(), 0x1000u);
  EXPECT_EQ(ram[0x54], 2);
  EXPECT_EQ(ram[0x55], 3);
  auto word = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(ram[at]) | static_cast<uint8_t>(ram[at + 1]) << 8); };
  EXPECT_LT(word(0xF00), 20u) << "the guest kept racing instead of the native world";
  EXPECT_LE(word(0x06), 20u) << "at least 600 of the 620 frames were native";
}

TEST_F(ProgramVersus, VsModeInTheTitleOpensThePickerAndBackLeavesIt) {
  LiveProgram program;
  ASSERT_TRUE(StartShown(&program, {}));
  {
    ProgramWindow window;
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(OpenPicker(window, program)) << program.Err();
    // The probe of the title music as the picker opens: this cartridge plays
    // none, and no test audio output is written.
    EXPECT_NE(program.Err().find("[menu-music] command=00 ports=00,00,00,00 master=0,0 flags=00 samples=0 "
                                 "suspended=0 enabled=1\n"),
              std::string::npos)
        << program.Err();
    // Back on the first page leaves versus; outside it Escape quits.
    window.Key(XK_Escape);
    window.Key(XK_Escape);
    EXPECT_EQ(program.Wait(60000), 0) << program.Err();
  }
  const std::string err = program.Err();
  EXPECT_EQ(err.find("fatal:"), std::string::npos) << err;
  // The switch into versus and back prepares the content again; the rule
  // rows this build lacks are still named once.
  const std::string rules = "[viz-rules] rule patch data is not part of this build; rules 00020200 off\n";
  const size_t said = err.find(rules);
  EXPECT_NE(said, std::string::npos) << err;
  EXPECT_EQ(err.find(rules, said + 1), std::string::npos) << "said once\n" << err;
  EXPECT_EQ(err.find("[viz-rules]", said + 1), std::string::npos) << err;
}

// The reset key in the picker boots the single-player title again: the
// versus lock that would swallow Escape is gone with the picker.
TEST_F(ProgramVersus, ResetInThePickerReturnsToSinglePlayer) {
  LiveProgram program;
  ASSERT_TRUE(StartShown(&program, {}));
  {
    ProgramWindow window;
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(OpenPicker(window, program)) << program.Err();
    window.Key(XK_r, {XK_Control_L}, 120);
    ASSERT_TRUE(program.WaitErr("[sorvex] boot RESET=", 2)) << program.Err();
    window.Key(XK_Escape);
    EXPECT_EQ(program.Wait(60000), 0) << program.Err();
  }
  EXPECT_EQ(program.Err().find("fatal:"), std::string::npos) << program.Err();
}

namespace {

// The world digests the diagnostic capture wrote in versus, one per frame
// (the tenth field of an inputs line), over every segment under a folder.
std::vector<unsigned long long> capture_digests(const std::string& folder) {
  std::vector<unsigned long long> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.path().filename().string().find("inputs") == std::string::npos) continue;
    std::istringstream lines(read_text(e.path().string()));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      if (f.size() >= 12) out.push_back(std::stoull(f[9]));
    }
  }
  return out;
}

}  // namespace

// F1-F12 wait for the finished race (the versus lock); the scripted slot
// actions take the same save and load path mid-race.
TEST_F(ProgramVersus, ASlotSavedMidRaceLoadsBackTheSameWorld) {
  const std::string diag = dir.file("diag");
  const ProgramRun r = Play({"--players", "2", kRom}, {{"SORVEX_TEST_LOCAL_READY", "1"},
                                                       {"SNESHALCYN_AUTOCLOSE_FRAMES", "400"},
                                                       {"SORVEX_STATE_SAVE_AT", "200:1"},
                                                       {"SORVEX_STATE_LOAD_AT", "300:1"},
                                                       {"SORVEX_DIAGNOSTICS_DIR", diag.c_str()}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<unsigned long long> digests = capture_digests(diag);
  ASSERT_GE(digests.size(), 300u) << r.err;
  // Every native frame moves the world, so digests seen twice are the saved
  // world coming back with the load: the 100 frames after it replay the
  // 100 after the save, frame for frame (with no load, at most the segment
  // start repeats one).
  std::map<unsigned long long, int> seen;
  for (unsigned long long d : digests)
    if (d) seen[d]++;
  int twice = 0;
  for (const auto& [digest, count] : seen) twice += count > 1;
  EXPECT_GE(twice, 95) << "the loaded world differs from the saved one\n" << r.err;
  EXPECT_NE(r.err.find("load slot 2: ok"), std::string::npos) << r.err;
  EXPECT_GE(seen.size(), 250u) << "the world does not move from frame to frame";
}

// With no vehicle pack installed versus runs on the cartridge's own four
// machines: one line says so, and every player count reaches the race.
TEST_F(ProgramVersus, WithoutPacksEveryPlayerCountRacesTheCartridgesMachines) {
  fs::remove_all(dir.file("assets/vehicle-packs"));
  for (const char* players : {"2", "3", "4"}) {
    SCOPED_TRACE(players);
    const ProgramRun r =
        Play({"--players", players, kRom}, {{"SORVEX_TEST_LOCAL_READY", "1"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "400"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = "[local-versus] no vehicle packs installed; versus offers the cartridge's four machines\n";
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said once\n" << r.err;
    EXPECT_EQ(r.err.find("needs the three vehicle packs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[local-versus] course=0 machines=0,1 grid="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("shared session ready\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[sorvex-presentation] simulation=400 "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("shared simulation failed"), std::string::npos) << r.err;
  }
}

// An installed pack that does not build keeps versus off: a versus start
// ends with status 2 and one line that names the pack file and what is
// wrong, once its box is answered. SDL's own box (drawn where the server has
// core fonts) is answered with Return; the zenity stand-in (without them)
// answers at once and shows that the box says the line's sentence.
TEST_F(ProgramVersus, ABrokenInstalledPackEndsAVersusStartWithItsFileAndFault) {
  write_text(dir.file("assets/vehicle-packs/viz-p2.ini"), "format=not-a-pack\n");
  ProgramBox box(dir.path);
  const std::string path = box.Path();
  LiveProgram program;
  ASSERT_TRUE(program.Start(exe, {"--players", "2", kRom}, dir.path,
                            {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                             {"SORVEX_BENCHMARK", "1"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", "200"},
                             {"PATH", path.c_str()}}));
  const BoxKind kind = box.Wait(program.pid(), [&] { return program.Wait(0) >= 0; });
  ASSERT_EQ(kind, box.Expected()) << box_kind_name(kind) << "\n" << program.Err();
  const std::string why =
      "VS MODE needs the three vehicle packs: Invalid VIZ P2 vehicle manifest assets/vehicle-packs/viz-p2.ini: line "
      "1: format must be sorvex-vehicles-2";
  if (kind == BoxKind::kSdl) {
    EXPECT_EQ(box.Title(), "Vehicle pack not loaded");
    EXPECT_EQ(program.Wait(0), -1) << "the box keeps the program until it is answered";
    EXPECT_TRUE(box.Answer()) << "the box stays up";
  } else {
    EXPECT_EQ(box.StandInParent(), program.pid());
    EXPECT_EQ(box.Option("--title"), "Vehicle pack not loaded");
    EXPECT_EQ(box.Option("--text"), why) << "the box says the line's sentence";
  }
  EXPECT_EQ(program.Wait(60000), 2) << program.Err();
  const std::string err = program.Err();
  EXPECT_NE(err.find("[local-versus] " + why + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Invalid VIZ P2", err.find("Invalid VIZ P2") + 1), std::string::npos) << "one line\n" << err;
  EXPECT_EQ(err.find("Cannot prepare local mode transitions"), std::string::npos) << err;
  EXPECT_EQ(err.find("fatal:"), std::string::npos) << err;
  EXPECT_EQ(err.find("no vehicle packs installed"), std::string::npos) << err;
}

// A music folder with a valid track: a versus start says its races play
// the folder, and the race plays the track from it.
TEST_F(ProgramVersus, AVersusStartPlaysTheMusicFolderAndSaysSo) {
  fs::create_directories(dir.file("music"));
  std::string pcm = "MSU1";
  pcm += std::string(4, '\0');  // loop point 0
  pcm += std::string(44100 * 4, '\x10');  // one second of stereo samples
  for (int track = 1; track <= 30; track++) write_text(dir.file("music/game-" + std::to_string(track) + ".pcm"), pcm);
  const ProgramRun r = Play({"--players", "2", kRom}, {{"SORVEX_TEST_LOCAL_READY", "1"},
                                                       {"SNESHALCYN_AUTOCLOSE_FRAMES", "400"},
                                                       {"SNESHALCYN_MSU1", "music"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[sorvex-msu1] music plays in VS MODE races; single-player races play SNES music (they need "
                       "the rule data or the legacy MSU-1 patch, and this build has neither)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("is not used"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("output=PCM"), std::string::npos) << "the race played a track of the folder\n" << r.err;
}

// The title offers VS MODE without packs and its picker opens on the one
// group of four.
TEST_F(ProgramVersus, WithoutPacksVsModeInTheTitleOpensThePicker) {
  fs::remove_all(dir.file("assets/vehicle-packs"));
  LiveProgram program;
  ASSERT_TRUE(StartShown(&program, {}));
  {
    ProgramWindow window;
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(OpenPicker(window, program)) << program.Err();
    window.Key(XK_Escape);
    window.Key(XK_Escape);
    EXPECT_EQ(program.Wait(15000), 0) << program.Err();
  }
  EXPECT_NE(program.Err().find("no vehicle packs installed; versus offers the cartridge's four machines"),
            std::string::npos)
      << program.Err();
  EXPECT_EQ(program.Err().find("fatal:"), std::string::npos) << program.Err();
}

namespace {

// The race worlds the diagnostic capture's checkpoints hold: each
// segment's state file carries the versus block, whose world image decodes
// over a reader of the cartridge (which serves the pack groups' tables too:
// a world's positions need no machine tables, only the check that its
// machines exist). Each, in the order taken: the race tick and the first two
// machines' positions.
struct CheckpointWorld {
  uint64_t tick = 0;
  unsigned x[2] = {}, y[2] = {};
};

uint8_t cartridge_read(void* user, uint32_t address) {
  const std::string& rom = *static_cast<const std::string*>(user);
  const uint32_t pos = (((address >> 16) & 0x7F) << 15) + (address & 0x7FFF);  // LoROM
  return pos < rom.size() ? static_cast<uint8_t>(rom[pos]) : 0;
}

std::vector<CheckpointWorld> checkpoint_worlds(const std::string& folder, const std::string& rom) {
  std::vector<CheckpointWorld> out;
  if (!fs::exists(folder)) return out;
  // Replay folders and their segments are named in the order they began.
  std::vector<std::string> states;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ".sav") states.push_back(e.path().string());
  std::sort(states.begin(), states.end());
  for (const std::string& path : states) {
    const std::string state = read_text(path);
    const size_t at = state.find("SVLOCAL2");
    if (at == std::string::npos || at + kSorvexLocalHeaderSize > state.size()) continue;
    uint32_t size = 0;
    for (int i = 0; i < 4; i++) size |= uint32_t(uint8_t(state[at + 16 + i])) << (8 * i);
    if (size <= kSorvexLocalHeaderSize || at + size > state.size()) continue;
    const auto* image = reinterpret_cast<const uint8_t*>(state.data() + at + kSorvexLocalHeaderSize);
    // The image names the reader it was made over (which stock machines take pack tables).
    const SorvexRomReader reader{&cartridge_read, const_cast<std::string*>(&rom), image[20]};
    SorvexVersusSession* world = SorvexVersusDecode(image, size - kSorvexLocalHeaderSize, reader, nullptr);
    if (!world) continue;
    CheckpointWorld w;
    w.tick = world->race_tick;
    for (int p = 0; p < 2; p++) w.x[p] = world->machines[p].state.x, w.y[p] = world->machines[p].state.y;
    SorvexVersusDestroy(world);
    out.push_back(w);
  }
  return out;
}

}  // namespace

// Two people on one keyboard from a fresh folder (no config.ini, no
// keybinds.ini): player 1 is on the keyboard by default and player 2, with
// no gamepad connected, on its own layout; each moves its machine with its
// own keys (Down, K), both confirm (X, M), and player 1 picks the league and
// the course: the race starts on the two machines they moved to. There each
// holds the throttle of their own layout (Z, N) and both machines drive
// off the grid, as the capture's mid-race checkpoint of the world shows.
TEST_F(ProgramVersus, TwoPlayersTakeTheirSeatsAndMachinesWithKeysOnly) {
  ASSERT_FALSE(fs::exists(dir.file("config.ini")));
  ASSERT_FALSE(fs::exists(dir.file("keybinds.ini")));
  const std::string rom = read_text(kRom);
  LiveProgram program;
  ASSERT_TRUE(StartShown(&program, {}));
  std::vector<CheckpointWorld> worlds;
  {
    ProgramWindow window;
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(OpenPicker(window, program)) << program.Err();
    // The pages read the held keys once a frame: each key is held until
    // frames have been presented with it down (a fixed hold is lost to a
    // slow frame on a busy machine).
    window.Hold(XK_Down);
    window.Hold(XK_k);
    window.Hold(XK_x);  // player 1's A: ready
    window.Hold(XK_m);  // player 2's A: ready
    window.Hold(XK_Return);  // the league
    window.Hold(XK_Return);  // the course
    EXPECT_TRUE(program.WaitErr("shared session ready\n", 1, 20000)) << program.Err();
    // Both throttles held until a checkpoint (one each 1,800 captured
    // frames) holds the race run.
    window.Press(XK_z);
    window.Press(XK_n);
    auto looked = std::chrono::steady_clock::now();
    LiveProgram::Poll(180000, [&] {
      if (std::chrono::steady_clock::now() - looked < std::chrono::seconds(1)) return false;
      looked = std::chrono::steady_clock::now();
      worlds = checkpoint_worlds(dir.file("diagnostics"), rom);
      return std::any_of(worlds.begin(), worlds.end(), [](const CheckpointWorld& w) { return w.tick > 0; });
    });
    window.Release(XK_n);
    window.Release(XK_z);
    window.Key(XK_Escape);
    window.Key(XK_Escape);
    program.Wait(15000);
  }
  const std::string err = program.Err();
  EXPECT_NE(err.find("[local-versus] course=0 machines=2,3 "), std::string::npos) << err;
  EXPECT_EQ(err.find("fatal:"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(dir.file("keybinds.ini")));
  // The grid the race started from, as the session's line gives it.
  unsigned gx[2] = {}, gy[2] = {};
  const size_t grid = err.find(" grid=");
  ASSERT_NE(grid, std::string::npos) << err;
  ASSERT_EQ(sscanf(err.c_str() + grid, " grid=%u,%u / %u,%u", &gx[0], &gy[0], &gx[1], &gy[1]), 4) << err;
  // The first checkpoint of a race that has run (the segments in order).
  const auto run = std::find_if(worlds.begin(), worlds.end(), [](const CheckpointWorld& w) { return w.tick > 0; });
  ASSERT_NE(run, worlds.end()) << "no checkpoint of the race run\n" << err;
  for (int p = 0; p < 2; p++) {
    const int moved = std::abs(int(run->x[p]) - int(gx[p])) + std::abs(int(run->y[p]) - int(gy[p]));
    EXPECT_GT(moved, 200) << "player " << p + 1 << "'s machine at " << run->x[p] << "," << run->y[p] << " (grid "
                          << gx[p] << "," << gy[p] << ", race tick " << run->tick << ")";
  }
}

namespace {

// A player's race as the world image inside a saved slot holds it.
struct RaceResult {
  uint16_t x = 0, y = 0;
  uint64_t finish_tick = 0, lap_times[5] = {};
  int32_t balance = 0;
  uint8_t finish_state = 0, laps = 0, armed = 0;
};
struct SavedRace {
  bool found = false;
  uint64_t race_tick = 0;
  uint8_t race_state = 0, winner = 0, players = 0;
  RaceResult p[4];
};

uint64_t le(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The versus world's image in a save slot, read by its fixed layout: the
// payload after the 32-byte header, then per player three 134-byte machine
// records (spawn, live, lap line; x and y are the record's third and fifth
// words), eight tick words, the balance, four bytes and the mine record.
SavedRace saved_race(const std::string& slot) {
  SavedRace r;
  const std::string file = read_text(slot);
  const size_t at = file.find(std::string("SVVS010\0", 8));
  if (at == std::string::npos || file.size() < at + 32 + 38 + 4 * 480) return r;
  size_t p = at + 32;
  r.players = static_cast<uint8_t>(file[p + 2]);
  r.race_tick = le(file, p + 15, 8);
  r.race_state = static_cast<uint8_t>(file[p + 27]);
  r.winner = static_cast<uint8_t>(file[p + 31]);
  p += 38;
  for (int i = 0; i < 4; i++, p += 480) {
    RaceResult& m = r.p[i];
    m.x = static_cast<uint16_t>(le(file, p + 134 + 4, 2));
    m.y = static_cast<uint16_t>(le(file, p + 134 + 8, 2));
    m.finish_tick = le(file, p + 402, 8);
    for (int lap = 0; lap < 5; lap++) m.lap_times[lap] = le(file, p + 426 + 8 * lap, 8);
    m.balance = static_cast<int32_t>(le(file, p + 466, 4));
    m.finish_state = static_cast<uint8_t>(file[p + 470]);
    m.laps = static_cast<uint8_t>(file[p + 471]);
    m.armed = static_cast<uint8_t>(file[p + 472]);
  }
  r.found = true;
  return r;
}

}  // namespace

// The cartridge's round track (course 1): both scripts hold B, Right and R
// from the first frame, so both machines rev through the countdown and
// circle the track's centre on one line at one pace, player 2 a quarter
// circle ahead of player 1 from the grid. Player 2 reaches the line first
// and finishes its five laps a quarter circle (about 25 ticks) before
// player 1; the race runs to the results by itself, and the world is read
// from a slot saved after the finish.
TEST_F(ProgramVersus, OnTheRoundTrackBothMachinesRaceFiveLapsToTheResults) {
  // Pad bits: B 0x1, Right 0x80, R 0x800; player 2's are shifted by 12.
  const ProgramRun r = Play({"--players", "2", "--course", "1", kRom},
                            {{"SORVEX_TEST_LOCAL_READY", "1"},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", "1100"},
                             {"SORVEX_STATE_SAVE_AT", "1090:1"},
                             {"SNESHALCYN_INPUT_SCRIPT", "0-1100:0x881,0-1100:0x881000"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[local-versus] course=1 machines=0,1 grid=1016,2196 / 976,1884 shared session ready\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("shared simulation failed"), std::string::npos) << r.err;
  const SavedRace race = saved_race(dir.file("saves/local-2p/sorvex-local-2p1.sav"));
  ASSERT_TRUE(race.found) << r.err;
  EXPECT_EQ(race.players, 2);
  EXPECT_EQ(race.race_state, 3) << "the race ended by itself";
  EXPECT_EQ(race.winner, 2);
  const RaceResult& a = race.p[0];
  const RaceResult& b = race.p[1];
  for (const RaceResult* m : {&a, &b}) {
    SCOPED_TRACE(m == &a ? "player 1" : "player 2");
    EXPECT_EQ(m->finish_state, 1) << "finished";
    EXPECT_EQ(m->laps, 5);
    EXPECT_EQ(m->armed, 1);
    uint64_t sum = 0;
    for (uint64_t t : m->lap_times) sum += t;
    EXPECT_EQ(sum, m->finish_tick) << "the laps add up to the finish";
    // Laps 2-5 are whole circles at one steady pace (about 100 ticks);
    // lap 1 also holds the launch and the way to the line.
    for (int lap = 1; lap < 5; lap++) {
      EXPECT_GE(m->lap_times[lap], 95u) << "lap " << lap + 1;
      EXPECT_LE(m->lap_times[lap], 110u) << "lap " << lap + 1;
    }
    EXPECT_GT(m->lap_times[0], m->lap_times[1] + 100);
  }
  // The quarter circle between the two is all of the gap: in the first
  // lap, and at the finish, where the race ended with player 1.
  EXPECT_LT(b.finish_tick, a.finish_tick);
  EXPECT_GE(a.finish_tick - b.finish_tick, 15u);
  EXPECT_LE(a.finish_tick - b.finish_tick, 40u);
  EXPECT_GE(a.lap_times[0] - b.lap_times[0], 15u);
  EXPECT_LE(a.lap_times[0] - b.lap_times[0], 40u);
  EXPECT_EQ(race.race_tick, a.finish_tick);
}

// The round track's twin (course 2) has its grid mirrored: both scripts
// hold B, Left and L, and both machines circle the centre anticlockwise,
// crossing the line from its right half to its left once a circle and
// taking the checkpoints back one by one; neither ever counts a lap, so
// the race goes on.
TEST_F(ProgramVersus, OnTheRoundTrackMachinesCirclingBackwardsGainNoLap) {
  // Pad bits: B 0x1, Left 0x40, L 0x400; player 2's are shifted by 12.
  const ProgramRun r = Play({"--players", "2", "--course", "2", kRom},
                            {{"SORVEX_TEST_LOCAL_READY", "1"},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", "1100"},
                             {"SORVEX_STATE_SAVE_AT", "1090:1"},
                             {"SNESHALCYN_INPUT_SCRIPT", "0-1100:0x441,0-1100:0x441000"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[local-versus] course=2 machines=0,1 grid=1288,2196 / 1328,1884 shared session ready\n"),
            std::string::npos)
      << r.err;
  const SavedRace race = saved_race(dir.file("saves/local-2p/sorvex-local-2p1.sav"));
  ASSERT_TRUE(race.found) << r.err;
  EXPECT_EQ(race.race_state, 2) << "still racing";
  EXPECT_GT(race.race_tick, 800u) << "about eight circles";
  for (const RaceResult* m : {&race.p[0], &race.p[1]}) {
    SCOPED_TRACE(m == &race.p[0] ? "player 1" : "player 2");
    EXPECT_EQ(m->finish_state, 0);
    EXPECT_EQ(m->laps, 0);
    EXPECT_EQ(m->armed, 0) << "it never crossed the line forwards";
    // Taken back by four checkpoints a circle, the balance sits at its
    // floor of six laps and six checkpoints (N = 3).
    EXPECT_EQ(m->balance, -24);
  }
}

namespace {

// One row of the local race trace: the race tick and state, then per
// player laps, finish state and rank.
struct TraceRow {
  uint64_t race = 0;
  unsigned state = 0, laps[2] = {}, status[2] = {}, rank[2] = {};
};

// The rows of every segment of the trace at `base`, in segment order.
std::vector<TraceRow> race_trace(const std::string& base) {
  std::vector<TraceRow> rows;
  for (int segment = 1;; segment++) {
    char name[16];
    snprintf(name, sizeof name, "-%03d.csv", segment);
    if (!fs::exists(base + name)) break;
    std::istringstream lines(read_text(base + name));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::vector<unsigned long long> v;
      std::istringstream fields(line);
      for (std::string f; std::getline(fields, f, ',');) v.push_back(strtoull(f.c_str(), nullptr, 10));
      if (v.size() != 27) continue;
      TraceRow r;
      r.race = v[1];
      r.state = static_cast<unsigned>(v[2]);
      for (int p = 0; p < 2; p++) {
        r.laps[p] = static_cast<unsigned>(v[5 + 6 * p]);
        r.status[p] = static_cast<unsigned>(v[7 + 6 * p]);
        r.rank[p] = static_cast<unsigned>(v[8 + 6 * p]);
      }
      rows.push_back(r);
    }
  }
  return rows;
}

}  // namespace

// Pace against grid place on the round track: the slower seat holds B and
// Right only, so its wheel stops short of the lock that R allows and it
// takes a wider, longer circle; the faster seat holds B, Right and R. Each
// seat takes each grid place in one of the two tests below (player 2
// starts a quarter circle ahead). Both finish their five laps, the faster
// first, and the race trace shows the ranks tick by tick: one of each, the
// seat with more laps ahead, and the faster seat first from some tick to
// the end.
void ProgramVersus::RaceAtTwoPaces(int fast, const char* script) {
  const std::string trace = dir.file("race-trace");
  const ProgramRun r = Play({"--players", "2", "--course", "1", kRom},
                            {{"SORVEX_TEST_LOCAL_READY", "1"},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", "1600"},
                             {"SNESHALCYN_INPUT_SCRIPT", script},
                             {"SORVEX_TEST_RACE_TRACE", trace.c_str()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[local-versus] course=1 machines=0,1 "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("race trace"), std::string::npos) << r.err;
  const std::vector<TraceRow> rows = race_trace(trace);
  ASSERT_GT(rows.size(), 600u) << r.err;
  const int slow = 1 - fast;
  uint64_t finished[2] = {0, 0}, ahead_from = 0;
  for (const TraceRow& row : rows) {
    ASSERT_TRUE((row.rank[0] == 1 && row.rank[1] == 2) || (row.rank[0] == 2 && row.rank[1] == 1))
        << "race tick " << row.race;
    if (row.state == 2 && row.laps[0] != row.laps[1] && !row.status[0] && !row.status[1]) {
      EXPECT_EQ(row.rank[row.laps[0] > row.laps[1] ? 0 : 1], 1u) << "race tick " << row.race;
    }
    for (int p = 0; p < 2; p++)
      if (row.status[p] == 1 && !finished[p]) finished[p] = row.race;
    if (row.rank[fast] != 1) ahead_from = 0;
    else if (!ahead_from) ahead_from = row.race;
  }
  EXPECT_EQ(rows.front().rank[1], 1u) << "player 2 starts ahead";
  const TraceRow& last = rows.back();
  EXPECT_EQ(last.state, 3u) << "the race ended by itself";
  EXPECT_EQ(last.status[fast], 1u);
  EXPECT_EQ(last.status[slow], 1u) << "the slower seat finished too";
  EXPECT_EQ(last.laps[slow], 5u);
  EXPECT_EQ(last.rank[fast], 1u);
  ASSERT_GT(finished[slow], 0u);
  EXPECT_LT(finished[fast], finished[slow]);
  EXPECT_GT(ahead_from, 0u) << "the faster seat ahead from some tick to the end";
}

// Pad bits: B 0x1, Right 0x80, R 0x800; player 2's are shifted by 12.
TEST_F(ProgramVersus, OnTheRoundTrackTheFasterSeatFinishesFirstFromBehindOnTheGrid) {
  RaceAtTwoPaces(0, "0-1600:0x881,0-1600:0x81000");
}

TEST_F(ProgramVersus, OnTheRoundTrackTheFasterSeatFinishesFirstFromAheadOnTheGrid) {
  RaceAtTwoPaces(1, "0-1600:0x81,0-1600:0x881000");
}
