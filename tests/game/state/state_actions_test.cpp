// Save-state actions and the rewind loop on a booted console: the outcome in
// the title, the log and the performance log; loads refused before and after
// the runtime restored the machine; scripted and quick actions; and the
// filmstrip's keys, pad, hold repeat and commit.
#include "game/state/state_actions.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/loop_events.h"
#include "tests/game/state_fixture.h"
#include "tests/game/local_versus_seam.h"

namespace {

// Drives the save, load and rewind code on a booted console and compares what the player and the
// logs are told with what happened to the machine. StateActions replaces the event service with a
// recorder and the clock with a fake one; Act then performs one action and returns its log.
// RewindLoop adds a script of times and held keys, fed in by the loop's own pump callback, and
// notes the selection at each presented frame. A changed or unchanged Ram16(0), the guest's NMI
// count, shows whether a snapshot was restored.
std::vector<std::pair<std::string, int>> g_events;
void record_event(const char* name, int detail) { g_events.emplace_back(name, detail); }

struct StateActions : StateConsole {
  void SetUp() override {
    StateConsole::SetUp();
    g_events.clear();
    g_sorvex_loop_services.diagnostics_event = record_event;
    platform_clock_fake_begin(5000000000ull);  // 5,000 ms
  }
  // Runs the action; returns its stderr.
  std::string Act(bool save, int slot) {
    testing::internal::CaptureStderr();
    // Standard output is captured as well and thrown away, so that it does not mix with the test's
    // own report.
    testing::internal::CaptureStdout();
    uint64_t deadline = 0;
    perform_state_action(window, save, slot, &deadline);
    testing::internal::GetCapturedStdout();
    last_deadline = deadline;
    return testing::internal::GetCapturedStderr();
  }
  uint64_t last_deadline = 0;
};

TEST_F(StateActions, OutcomesInTitleLogAndEvents) {
  OpenWindow();
  BootAndRun();
  // Slots count from 0 in the code and in the events but from 1 in the log, so slot 12 is logged
  // as 13. It is also the quick slot, whose title text carries no number.
  EXPECT_EQ(Act(true, 12), "[sorvex-state] save slot 13: ok\n");
  EXPECT_EQ(Title(), "Sorvex Veloria - Quick save succeeded");
  // The message runs out 2500 ms after the fake clock's 5000 ms.
  EXPECT_EQ(last_deadline, 5000u + 2500u);
  EXPECT_TRUE(std::filesystem::exists(SlotPath(12)));
  EXPECT_EQ(Act(true, 0), "[sorvex-state] save slot 1: ok\n");
  EXPECT_EQ(Title(), "Sorvex Veloria - State save succeeded (slot 1)");

  const uint16_t saved = Ram16(0);
  // Two more frames move the NMI count away from the saved value; without them the load could do
  // nothing and still pass.
  RtlRunFrame(0x40000000);
  RtlRunFrame(0x40000000);
  g_compare_mode7 = true;
  EXPECT_EQ(Act(false, 0), "[sorvex-state] load slot 1: ok\n");
  EXPECT_EQ(Title(), "Sorvex Veloria - State load succeeded (slot 1)");
  EXPECT_EQ(Ram16(0), saved);
  EXPECT_TRUE(g_reset_presentation_clock);
  EXPECT_TRUE(g_compare_pause_after_frame);

  EXPECT_EQ(Act(false, 3), "[sorvex-state] load slot 4: FAILED\n") << "an empty slot";
  EXPECT_EQ(Title(), "Sorvex Veloria - State load failed (slot 4)");
  EXPECT_EQ(Act(false, 12), "[sorvex-state] load slot 13: ok\n");
  EXPECT_EQ(Title(), "Sorvex Veloria - Quick load succeeded");
  // Events keep the order of the actions, and the failed load has a name of its own with the slot
  // that was asked for.
  const std::vector<std::pair<std::string, int>> want = {
      {"save", 12}, {"save", 0}, {"load", 0}, {"load_failed", 3}, {"load", 12}};
  EXPECT_EQ(g_events, want);
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(snes_osd_image(&px, &w, &h), 1) << "the message is on screen";
}

TEST_F(StateActions, SlotOfAnotherSessionKindIsNotLoaded) {
  BootAndRun();  // a session reset ends local versus: configure after it
  ASSERT_EQ(shell_local_versus(1), 1);
  EXPECT_EQ(Act(true, 2), "[sorvex-state] save slot 3: ok\n");
  // The same slot file, now in a single-player session.
  const std::string versus_file = SlotPath(2);
  // Rebuilds the console as a new session in the same test. The path was stored beforehand because
  // the file is read again after the fixture has been set up anew.
  TearDown();
  SetUp();
  OpenWindow();
  BootAndRun();
  WriteFile(SlotPath(2), ReadFile(versus_file));
  const uint16_t nmis = Ram16(0);
  const uint64_t clock = g_cpu.master_clock;
  EXPECT_EQ(Act(false, 2),
            "[sorvex-state] slot 3 holds a versus snapshot; this session is stock\n"
            "[sorvex-state] load slot 3: FAILED\n");
  EXPECT_EQ(Title(), "Sorvex Veloria - State load failed (slot 3)");
  // Count, clock and presentation flag are all as before, so this refusal came before the machine
  // was touched.
  EXPECT_EQ(Ram16(0), nmis);
  EXPECT_EQ(g_cpu.master_clock, clock);
  EXPECT_FALSE(g_reset_presentation_clock);
}

// A slot that passes the file check but whose trailer the game refuses once
// the runtime restored the machine: undone from the guard, reported failed.
TEST_F(StateActions, LoadRefusedAfterTheFileCheckIsUndoneAndReportedFailed) {
  OpenWindow();
  BootAndRun();
  std::vector<uint8_t> snap = SaveToMemory();
  snap[snap.size() - 1] = 0x01;  // an MSU-1 record that does not validate
  WriteFile(SlotPath(0), snap);
  // The altered slot must get past this check; otherwise the load would stop early and the undo
  // from the guard would not be reached.
  ASSERT_EQ(SorvexStateFileAcceptable(SlotPath(0).c_str()), 1);
  // Moves the machine past the snapshot, so that a restore left in place would show in the NMI
  // count.
  RtlRunFrame(0x40000000);
  const uint16_t nmis = Ram16(0);
  EXPECT_EQ(Act(false, 0), "[sorvex-state] load slot 1: FAILED\n");
  EXPECT_EQ(Title(), "Sorvex Veloria - State load failed (slot 1)");
  EXPECT_EQ(Ram16(0), nmis) << "the game goes on where it was";
  EXPECT_NE(g_sorvex_frame.initialized, 0) << "no session reset";
  EXPECT_EQ(SorvexStateGuardLength(), 0u) << "disarmed after the load";
  EXPECT_EQ(SorvexStateGuardTripped(), 0) << "the action reported the refusal itself";
}

// A slot file changed or cut anywhere is refused as a failed load and the
// game goes on where it was; a slot written before slot files had their
// envelope (the plain snapshot) still loads.
TEST_F(StateActions, ADamagedSlotIsRefusedAndTheGameRunsOn) {
  OpenWindow();
  BootAndRun();
  ASSERT_EQ(Act(true, 0), "[sorvex-state] save slot 1: ok\n");
  const std::vector<uint8_t> good = ReadFile(SlotPath(0));
  const uint16_t saved = Ram16(0);
  RtlRunFrame(0x40000000);
  const uint16_t nmis = Ram16(0);
  const uint64_t clock = g_cpu.master_clock;
  const size_t n = good.size();
  std::vector<std::vector<uint8_t>> bad;
  // Covers the first 64 bytes in steps of 8 without gaps, then samples the rest at about forty
  // evenly spaced places. The bound at + 8 <= n keeps the eight changed bytes inside the file.
  for (size_t at = 0; at + 8 <= n; at += at < 64 ? 8 : n / 41) {
    std::vector<uint8_t> damaged = good;
    // XOR with a nonzero value changes the byte whatever it was, so no entry can equal the good
    // file by chance.
    for (size_t i = at; i < at + 8; i++) damaged[i] ^= 0xA5;
    bad.push_back(damaged);
  }
  // Three cuts: 16 bytes kept, half the file kept, and a single byte missing at the end.
  for (size_t cut : {size_t{16}, n / 2, n - 1}) bad.emplace_back(good.begin(), good.begin() + (std::ptrdiff_t)cut);
  for (const std::vector<uint8_t>& file : bad) {
    WriteFile(SlotPath(0), file);
    EXPECT_EQ(Act(false, 0), "[sorvex-state] load slot 1: FAILED\n") << file.size() << " bytes";
    EXPECT_EQ(Title(), "Sorvex Veloria - State load failed (slot 1)");
  }
  EXPECT_EQ(Ram16(0), nmis) << "the game goes on where it was";
  EXPECT_EQ(g_cpu.master_clock, clock);
  EXPECT_FALSE(g_reset_presentation_clock);
  RtlRunFrame(0x40000000);
  EXPECT_NE(Ram16(0), nmis) << "and runs on";

  const uint16_t older = Ram16(0);
  // Writes the snapshot straight to the slot path, without going through the save action that adds
  // the envelope.
  WriteFile(SlotPath(0), SaveToMemory());
  RtlRunFrame(0x40000000);
  EXPECT_EQ(Act(false, 0), "[sorvex-state] load slot 1: ok\n") << "the older, plain form";
  EXPECT_EQ(Ram16(0), older);
  WriteFile(SlotPath(0), good);
  EXPECT_EQ(Act(false, 0), "[sorvex-state] load slot 1: ok\n");
  EXPECT_EQ(Ram16(0), saved);
}

TEST_F(StateActions, ScriptedStateTexts) {
  const struct {
    const char* text;  // null: unset
    long frame;
    int slot;
    bool complaint;
  } cases[] = {
      {nullptr, -1, 0, false}, {"", -1, 0, false},     {"600:3", 600, 3, false}, {"600:12", 600, 0, false},
      {"0x258", 600, 0, false}, {"010:011", 8, 9, false}, {"600:-1", 600, 0, false}, {"600x", 600, 0, false},
      {"abc", -1, 0, true},     {"-5:2", -1, 0, true},
  };
  // A frame of -1 means that nothing is scheduled, and just the malformed texts draw a complaint.
  // Numbers follow C's prefixes: 0x258 is 600, and 010:011 is frame 8, slot 9. A slot of 12 or -1
  // falls back to 0, and the trailing x of 600x is ignored.
  for (const auto& c : cases) {
    if (c.text)
      setenv("SORVEX_STATE_SAVE_AT", c.text, 1);
    else
      unsetenv("SORVEX_STATE_SAVE_AT");
    testing::internal::CaptureStderr();
    const SorvexScriptedState s = parse_scripted_state("SORVEX_STATE_SAVE_AT");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.frame, c.frame) << (c.text ? c.text : "unset");
    EXPECT_EQ(s.slot, c.slot) << (c.text ? c.text : "unset");
    EXPECT_EQ(err, c.complaint ? "[sorvex-state] SORVEX_STATE_SAVE_AT: expected <frame>[:<slot>]\n" : "");
  }
  // The environment belongs to the whole process, so the last text would otherwise reach later
  // tests.
  unsetenv("SORVEX_STATE_SAVE_AT");
}

TEST_F(StateActions, ScriptedSaveAndLoadRunOnceOnTheirFrames) {
  BootAndRun();
  SorvexLoopState loop{};
  loop.running = 1;
  SorvexScriptedState save = {600, 3, false}, load = {601, 3, false};
  testing::internal::CaptureStderr();
  SorvexLoopScriptedStates(&loop, &save, &load, 599);
  EXPECT_FALSE(std::filesystem::exists(SlotPath(3)));
  SorvexLoopScriptedStates(&loop, &save, &load, 600);
  EXPECT_TRUE(save.done);
  ASSERT_TRUE(std::filesystem::exists(SlotPath(3)));
  // With the file gone, a second save on the same frame would be seen as a new file. It also
  // leaves the load on frame 601 nothing to read.
  std::filesystem::remove(SlotPath(3));
  SorvexLoopScriptedStates(&loop, &save, &load, 600);
  EXPECT_FALSE(std::filesystem::exists(SlotPath(3))) << "saved once";
  SorvexLoopScriptedStates(&loop, &save, &load, 601);
  const std::string err = testing::internal::GetCapturedStderr();
  // A load that failed still counts as done, so it is not tried again on later frames.
  EXPECT_TRUE(load.done);
  EXPECT_NE(err.find("[sorvex-state] load slot 4: FAILED\n"), std::string::npos) << err;
}

TEST_F(StateActions, QuickKeysFireOnAPressNotWhileHeld) {
  BootAndRun();
  // Entry 0 is the save key and entry 1 the load key.
  g_quick_keys[0] = SDL_SCANCODE_F5;
  g_quick_keys[1] = SDL_SCANCODE_F9;
  SorvexLoopState loop{};
  loop.running = 1;
  testing::internal::CaptureStderr();
  keys[SDL_SCANCODE_F5] = 1;
  SorvexLoopQuickActions(&loop);
  ASSERT_TRUE(std::filesystem::exists(SlotPath(12)));
  std::filesystem::remove(SlotPath(12));
  // The key state has not changed since the last call, so this is a held key and not a new press.
  SorvexLoopQuickActions(&loop);
  EXPECT_FALSE(std::filesystem::exists(SlotPath(12))) << "held: no second save";
  keys[SDL_SCANCODE_F5] = 0;
  keys[SDL_SCANCODE_F9] = 1;
  loop.versus_lock = true;
  SorvexLoopQuickActions(&loop);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[sorvex-state] save slot 13: ok\n") << "nothing while the versus lock is set";
  // The load key is remembered as down although the lock kept it from acting: bit 1 is set, which
  // gives 2.
  EXPECT_EQ(g_previous_quick_actions, 2u);
}

// ---- Rewind filmstrip -------------------------------------------------------

struct RewindLoop : StateActions {
  // Pump k runs at times[k] ms (after the start) with the keys of held[k];
  // Escape is pushed after the last entry.
  std::vector<uint64_t> times;
  std::vector<std::vector<int>> held;
  std::vector<int> selections;  // the selection each pump presented
  // The service callbacks capture nothing, so they reach the running fixture through this pointer.
  // SetUp sets it and TearDown clears it.
  static RewindLoop* self;

  void SetUp() override {
    StateActions::SetUp();
    self = this;
    g_sorvex_loop_services.selftest_pump_tick = [](uint32_t pump) { self->Tick(pump); };
    g_sorvex_loop_services.present_frame = [](SorvexPresenter*, const uint32_t* overlay, int, int, int browser) {
      EXPECT_EQ(browser, 0);
      // Turns the selected age in seconds back into frames at 60 per second, so 2 means two
      // snapshots back. A pump without an overlay is stored as -1.
      self->selections.push_back(
          overlay ? static_cast<int>(std::lround(snes_rewind_selected_seconds() * 60.0f)) : -1);
    };
  }
  void TearDown() override {
    self = nullptr;
    StateActions::TearDown();
  }
  // Releases all keys first, so a key stays down just for the pumps that list it. Escape is queued
  // during the last entry, which is why a script of eight times takes nine pumps. With an empty
  // script no Escape is queued, and the test has to end the loop with an event of its own.
  void Tick(uint32_t pump) {
    memset(keys, 0, sizeof keys);
    if (pump < times.size()) {
      platform_clock_fake_set_ns((5000 + times[pump]) * 1000000ull);
      for (int k : held[pump]) keys[k] = 1;
    }
    if (pump + 1 == times.size()) PushKey(SDLK_ESCAPE);
  }
  // Queues a single key event and leaves the keys array alone, so the loop sees a press without a
  // held key that could repeat.
  static void PushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
  }
  // Records n snapshots a frame apart, work RAM $0100 stamped 1..n.
  void Record(int n) {
    snes_rewind_set_defaults(1, 60, 1);
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    for (int i = 1; i <= n; i++) {
      // The stamp is one byte, so snapshots can be told apart up to n = 255.
      g_ram[0x100] = static_cast<uint8_t>(i);
      snes_rewind_note_frame();
    }
    testing::internal::GetCapturedStderr();
    // A failed ASSERT here returns from Record and not from the calling test.
    ASSERT_EQ(snes_rewind_count(), n);
    ASSERT_EQ(snes_rewind_open(), 1);
  }
  std::string Run(int* running) {
    testing::internal::CaptureStderr();
    rewind_loop(nullptr, running, nullptr);
    return testing::internal::GetCapturedStderr();
  }
};
RewindLoop* RewindLoop::self = nullptr;

TEST_F(RewindLoop, HeldLeftRepeatsAfterMoreThan349ThenMoreThan89Milliseconds) {
  BootAndRun();
  Record(20);
  // The press at 0 steps at once. At 349 nothing happens, and at 350 the first repeat gives 2.
  // From then on each delay counts from the last step: 439 is 89 ms later and too early, 440 gives
  // 3, 529 is again too early and 530 gives 4.
  times = {0, 349, 350, 439, 440, 529, 530, 600};
  held.assign(times.size(), {SDL_SCANCODE_LEFT});
  int running = 1;
  const std::string err = Run(&running);
  const std::vector<int> want = {1, 1, 2, 2, 3, 3, 4, 4, -1};  // the closing pump shows no strip
  EXPECT_EQ(selections, want);
  EXPECT_EQ(err,
            "[sorvex-overlay] rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right "
            "scrub, A or Enter commits)\n"
            "[sorvex-overlay] rewind filmstrip CLOSED after 9 pumps - guest resuming\n");
  EXPECT_EQ(running, 1);
  EXPECT_EQ(g_ram[0x100], 20) << "closed without loading";
}

TEST_F(RewindLoop, LeftAndRightTogetherStepOnceEachAndNeverRepeat) {
  BootAndRun();
  Record(20);
  // Starting five back leaves room on both sides. At the newest snapshot a step to the right would
  // have nowhere to go, and the two keys could not be seen to cancel out.
  for (int i = 0; i < 5; i++) snes_rewind_step(-1);
  times = {0, 400, 800, 1200};
  held.assign(times.size(), {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT});
  int running = 1;
  Run(&running);
  const std::vector<int> want = {5, 5, 5, 5, -1};
  EXPECT_EQ(selections, want);
}

TEST_F(RewindLoop, KeysScrubAndCommitAndTheCommittingButtonIsMaskedFromTheGuest) {
  BootAndRun();
  Record(10);
  // Left, left, right, left is a net two steps back from the newest, so stamp 10 - 2 = 8 is the
  // one committed.
  PushKey(SDLK_LEFT);
  PushKey(SDLK_LEFT);
  PushKey(SDLK_RIGHT);
  PushKey(SDLK_LEFT);  // two back: snapshot 8
  times = {0, 10};
  held = {{}, {SDL_SCANCODE_X}};  // pad A commits
  int running = 1;
  Run(&running);
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(g_ram[0x100], 8);
  // Snapshots 9 and 10 lie in the future of the restored frame and are gone after the commit.
  EXPECT_EQ(snes_rewind_count(), 8) << "newer snapshots dropped";
  EXPECT_NE(g_overlay_release_mask & kSorvexPadA, 0u) << "A stays masked until released";
}

TEST_F(RewindLoop, QuitClosesTheFilmstrip) {
  BootAndRun();
  Record(3);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  int running = 1;
  Run(&running);
  EXPECT_EQ(running, 0);
  EXPECT_FALSE(snes_rewind_is_open());
  // Quitting restores nothing: the stamp is still that of the last recorded frame.
  EXPECT_EQ(g_ram[0x100], 3);
}

// A rewind snapshot the game refuses (taken before the session changed its
// profile) puts the frozen frame back instead of resetting the session.
TEST_F(RewindLoop, RefusedCommitIsUndoneFromTheGuardAndReported) {
  OpenWindow();
  BootAndRun();
  Record(5);
  // The five snapshots were taken as stock. Switching MSU-1 on and registering again after Record
  // makes the session a different mode, so the commit must be refused.
  SorvexMsuSetActiveForTest(true);
  Reregister();
  RtlRunFrame(0x40000000);
  // Differs from the stamps 1 to 5, so it shows that the guard brought back the frozen frame and
  // not one of the snapshots.
  g_ram[0x100] = 0x77;
  const uint16_t nmis = Ram16(0);
  PushKey(SDLK_LEFT);
  PushKey(SDLK_RETURN);
  SorvexLoopState loop{};
  loop.window = window;
  loop.running = 1;
  // Record has already opened the filmstrip; this state makes SorvexLoopRunMenu run its loop.
  loop.menu_state = kSorvexMenuRewind;
  testing::internal::CaptureStderr();
  SorvexLoopRunMenu(&loop);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refused: snapshot is stock, this session is stock + MSU-1"), std::string::npos) << err;
  EXPECT_EQ(err.find("resetting"), std::string::npos) << err;
  EXPECT_EQ(g_ram[0x100], 0x77);
  EXPECT_EQ(Ram16(0), nmis);
  EXPECT_NE(g_sorvex_frame.initialized, 0);
  EXPECT_EQ(Title(), "Sorvex Veloria - State refused: taken on the other cartridge");
  EXPECT_EQ(loop.menu_state, kSorvexMenuNone);
  EXPECT_TRUE(g_reset_presentation_clock);
}

// With SORVEX_TEST_REWIND_COMMIT the commit proves that it changed guest
// memory; a commit that changed nothing fails the self-check.
TEST_F(RewindLoop, CommitCheckEnvProvesTheRestore) {
  if (!getenv("SORVEX_TEST_REWIND_COMMIT")) GTEST_SKIP() << "runs as RewindCommitEnv.Check";
  BootAndRun();
  Record(4);
  PushKey(SDLK_LEFT);
  PushKey(SDLK_RETURN);
  int running = 1;
  const std::string err = Run(&running);
  EXPECT_NE(err.find("[sorvex-overlay-selftest] rewind restored guest memory\n"), std::string::npos) << err;
  EXPECT_EQ(g_events, (std::vector<std::pair<std::string, int>>{{"rewind_restore_checked", 1}}));
  EXPECT_FALSE(g_selftest_failed);
  ASSERT_EQ(snes_rewind_open(), 1);
  // No step back this time. The first commit left memory equal to the newest remaining snapshot,
  // so restoring it changes nothing and the self-check has to fail.
  PushKey(SDLK_RETURN);  // the newest snapshot: the same memory
  Run(&running);
  EXPECT_TRUE(g_selftest_failed);
}

}  // namespace
