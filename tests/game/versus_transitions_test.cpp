// The shell's local versus transitions on recording doubles: the order of
// the calls around the audio mutex, the frame budgets, every fatal text, the
// pages' layout and the release latch. The window is SDL's dummy driver on
// the SDL renderer path; the platform clock's fake drives time.
#include "game/versus_transitions.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/main_loop.h"
#include "game/present/presentation_state.h"
#include "game/startup.h"
#include "game/versus/versus.h"
#include "game/versus/versus_controls.h"
#include "game/present/video_settings.h"
#include "platform/clock.h"
#include "runtime/rtl_frame.h"

namespace {

constexpr uint64_t kStartNs = 1000000000000ull;
// Bits 0 to 15 hold the course, each byte from bit 16 a machine, and bits 48 to 55 the player
// count. `kKey + 1` is therefore the same race on course 1.
constexpr SorvexVersusKey kKey = 0x0002000000010000ull;  // course 0, machines 1 and 0, two players

// What the doubles saw and what they answer.
struct Script {
  std::vector<std::string> calls;
  int frames = 0;            // native and title frames run
  int session_after = 1;     // frames until a session exists (-1 never)
  uint64_t config = kKey;    // SorvexLocalConfig()
  uint32_t action = 0;       // the controls' next action word (once)
  std::string failing;       // the op that fails
  int audio_frames = 0, audio_channels = 0;
  bool in_lock = false;
  int frames_in_lock = 0;
};
// The ops are lambdas without captures, so they reach the running test's script through this
// pointer. It is valid from SetUp to TearDown.
Script* g_script = nullptr;

void note(const std::string& name) { g_script->calls.push_back(name); }
bool ok(const char* op) { return g_script->failing != op; }

SorvexVersusShellOps recording_ops() {
  SorvexVersusShellOps o = {};
  o.lock = [] {
    note("lock");
    g_script->in_lock = true;
  };
  o.unlock = [] {
    note("unlock");
    g_script->in_lock = false;
  };
  o.audio_paused = [](bool p) { note(p ? "pause" : "resume"); };
  o.capture_stop = [] { note("capture_stop"); };
  o.capture_restart = [] { note("capture_restart"); };
  o.rewind_shutdown = [] { note("rewind_shutdown"); };
  o.rewind_configure = [] { note("rewind_configure"); };
  o.guard_disarm = [] { note("guard_disarm"); };
  o.menu_audio_only = [](bool on) { note(on ? "menu_audio_on" : "menu_audio_off"); };
  o.hd_output = [](bool gpu, int scale, uint32_t*, uint64_t) {
    note(gpu || scale ? "hd_restore" : "hd_off");
  };
  o.vs_menu_requested = [] { return true; };
  o.vs_menu_restore = [](int) { note("vs_menu_restore"); };
  o.mode_enter = [](uint64_t) {
    note("mode_enter");
    return ok("mode_enter");
  };
  o.mode_setup = [] {
    note("mode_setup");
    return ok("mode_setup");
  };
  o.mode_return = [] {
    note("mode_return");
    return ok("mode_return");
  };
  // An accepted key becomes the answer of `local_config`, as a built race would; a refused one
  // leaves the old answer, and returning 0 reports the failure.
  o.local_configure = [](uint64_t key) {
    note("configure");
    if (!ok("configure")) return 0;
    g_script->config = key;
    return 1;
  };
  o.local_config = [] { return g_script->config; };
  // The session appears once enough frames have run. With `session_after` 20, nineteen frames
  // answer no and the twentieth yes; resetting `frames` makes it vanish again.
  o.local_session = [] { return g_script->session_after >= 0 && g_script->frames >= g_script->session_after; };
  o.session_reset = [] { note("session_reset"); };
  o.run_frame = [](uint32_t word) {
    EXPECT_EQ(word, 0u);
    g_script->frames++;
    if (g_script->in_lock) g_script->frames_in_lock++;
  };
  o.draw_frame = [] {};
  o.frame_failed = [] { return !ok("frame"); };
  o.render_audio = [](int16_t*, int frames, int channels) {
    g_script->audio_frames = frames;
    g_script->audio_channels = channels;
  };
  o.state_generation = [] { return uint64_t{7}; };
  o.pump_events = [] { note("pump"); };
  // The action is handed out once and cleared, so a second pass does not repeat it; a word still
  // set afterwards shows that the controls were not asked.
  o.controls_update = [](SorvexLocalControls*, const uint16_t*) {
    const uint32_t a = g_script->action;
    g_script->action = 0;
    return a;
  };
  o.keyboard_word = [](int) { return 0; };
  // Throwing keeps the shell from running on after a fatal error, and carries the text to `Die`.
  o.die = [](const char* message) { throw std::runtime_error(message); };
  return o;
}

struct VersusShell : testing::Test {
  Script script;
  SorvexSession session{};
  SorvexDevices devices{};
  SorvexLoop loop{};
  SorvexVideoSettings saved_video;
  uint32_t saved_players = 0;

  void SetUp() override {
    g_script = &script;
    g_versus_shell_ops = recording_ops();
    saved_video = g_video;
    saved_players = g_local_players;
    SorvexVideoDefaults(&g_video);
    g_video.Mode7Enabled = 0;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform_clock_fake_begin(kStartNs);
    SorvexDeviceConfig config = {};
    config.window_scale = 2;
    SorvexDevicesCreateWindow(&devices, &config);
    devices.hd_gpu_active = true;  // only the doubles see it: tells a restore from switching HD off
    session.cmd.selection = kKey;
    session.settings.source[0] = 1;  // the keyboard drives player 1
    loop.session = &session;
    loop.devices = &devices;
    loop.state.running = 1;
    loop.state.audio_enabled = true;
  }
  void TearDown() override {
    SorvexLocalControlsDestroy(controls());
    SorvexDevicesDestroy(&devices);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("SDL_VIDEODRIVER");
    platform_clock_fake_end();
    // The real ops go back in before `g_script` is cleared, so no double is left installed with a
    // null script.
    g_versus_shell_ops = kSorvexVersusShellOps;
    g_video = saved_video;
    g_local_players = saved_players;
    g_reset_presentation_clock = false;
    RtlSetPadState(2, 0);
    RtlSetPadState(3, 0);
    g_script = nullptr;
  }
  SorvexLocalControls* controls() { return static_cast<SorvexLocalControls*>(loop.state.controls); }
  // Enters the picker and forgets what that pass recorded.
  void EnterPicker() {
    ASSERT_TRUE(SorvexVersusShellPass(&loop));
    ASSERT_NE(controls(), nullptr);
    script.calls.clear();
    // The entry pass ran a title frame; from zero, `session_after` counts the frames that follow.
    script.frames = 0;
  }
  // The command-line start: versus with the pages open and no picker.
  void CommandLineVersus() {
    session.versus = session.local_split = true;
    SorvexVersusShellOpenControls(&loop);
    ASSERT_NE(controls(), nullptr);
  }
  // Returns the text of a fatal error, or an empty string if the pass came back normally, which
  // then fails the comparison with an expected text.
  std::string Die() {
    try {
      SorvexVersusShellPass(&loop);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
};

using Calls = std::vector<std::string>;

Calls prefix(const Calls& calls, size_t n) { return Calls(calls.begin(), calls.begin() + std::min(n, calls.size())); }

}  // namespace

TEST_F(VersusShell, EnteringThePickerStopsServicesUnderTheMutexAndShowsThePages) {
  script.session_after = -1;
  ASSERT_TRUE(SorvexVersusShellPass(&loop)) << "the pages end the pass";
  EXPECT_EQ(prefix(script.calls, 8), (Calls{"lock", "capture_stop", "rewind_shutdown", "guard_disarm",
                                            "menu_audio_on", "rewind_configure", "unlock", "resume"}));
  EXPECT_EQ(script.calls.back(), "hd_off") << "the pages draw without HD output";
  EXPECT_TRUE(session.versus);
  EXPECT_TRUE(session.local_split);
  EXPECT_TRUE(loop.state.picker_active);
  ASSERT_NE(controls(), nullptr);
  EXPECT_TRUE(SorvexLocalControlsSetup(controls()));
  EXPECT_EQ(loop.state_generation, 7u);
  EXPECT_EQ(script.frames, 1) << "the title frame due now runs behind the pages";
  EXPECT_EQ(script.frames_in_lock, 0) << "title frames run without the mutex";
  EXPECT_TRUE(g_reset_presentation_clock);
}

TEST_F(VersusShell, ThePickerRunsTheTitleAtTheFixedStepAtMostFourFramesAPass) {
  script.session_after = -1;
  EnterPicker();
  // The menu time k steps behind now: k + 1 frames are due, four at most.
  struct Case {
    double behind;
    int frames;
  } cases[] = {{-0.5, 0}, {0.0, 1}, {2.5, 3}, {9.0, 4}};
  // At 2.5 steps behind, frames run at 2.5, 1.5 and 0.5, leaving the menu time half a step ahead.
  // At 9, four frames would still leave five steps, so the backlog is dropped by moving the menu
  // time to now.
  for (const Case& c : cases) {
    const double now = SorvexClockNow();
    loop.menu_time = now - c.behind * kSorvexPickerStep;
    script.frames = 0;
    ASSERT_TRUE(SorvexVersusShellPass(&loop));
    EXPECT_EQ(script.frames, c.frames) << c.behind;
    if (c.frames == 4) {
      EXPECT_DOUBLE_EQ(loop.menu_time, now) << "a menu time far behind is set to now";
    } else if (c.frames > 0) {
      EXPECT_NEAR(loop.menu_time, now - (c.behind - c.frames) * kSorvexPickerStep, 1e-9);
    }
  }
}

TEST_F(VersusShell, StartFromThePickerEntersVersusAndRunsNativeFramesInBatches) {
  EnterPicker();
  // The race needs 20 frames before it exists, all within one lock, yet events are pumped just
  // twice: the frames run in batches.
  script.session_after = 20;
  script.action = kSorvexLocalStart;
  controls()->pages_open = 0;  // the course page confirmed: the race starts
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SorvexVersusShellPass(&loop)) << "the race simulates in the same pass";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[local-versus] setup "), std::string::npos);
  EXPECT_NE(err.find(" seconds (20 native frames)\n"), std::string::npos) << err;
  // Audio is paused before the lock is taken and resumes last. Here rewind is rebuilt after the
  // unlock, unlike on entering the picker.
  EXPECT_EQ(script.calls, (Calls{"pause", "lock", "menu_audio_off", "mode_enter", "pump", "pump", "hd_restore",
                                 "capture_restart", "unlock", "rewind_shutdown", "rewind_configure", "resume"}));
  EXPECT_EQ(script.frames, 20);
  EXPECT_EQ(script.frames_in_lock, 20);
  EXPECT_EQ(script.audio_frames, kSorvexAudioDrainFrames);
  EXPECT_EQ(script.audio_channels, 2);
  EXPECT_FALSE(loop.state.picker_active);
}

TEST_F(VersusShell, StartRebuildsAChangedRaceAndGivesUpAfter2400Frames) {
  CommandLineVersus();
  script.config = kKey + 1;  // the session runs another course than the pages chose
  script.session_after = -1;
  script.action = kSorvexLocalStart;
  // With no session ever appearing, the pass runs to its frame limit and dies; one pump per batch
  // gives the count below.
  EXPECT_EQ(Die(), "Native versus setup did not reach the starting grid");
  EXPECT_EQ(script.frames, kSorvexStartFrames);
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "pump"), kSorvexStartFrames / kSorvexStartBatch);
  EXPECT_EQ(prefix(script.calls, 5), (Calls{"pause", "lock", "menu_audio_off", "mode_setup", "configure"}));
  EXPECT_EQ(script.config, kKey);
}

TEST_F(VersusShell, CoursePreparationRunsAtMostEightFramesAPassUnderTheMutex) {
  CommandLineVersus();
  script.config = kKey + 1;
  script.session_after = 20;
  script.failing = "mode_setup";  // no set-up snapshot: the session is reset instead
  ASSERT_TRUE(SorvexVersusShellPass(&loop));
  EXPECT_EQ(script.calls, (Calls{"hd_off", "pause", "lock", "mode_setup", "session_reset", "configure", "unlock"}));
  EXPECT_EQ(script.frames, kSorvexPreparationFrames);
  EXPECT_EQ(script.frames_in_lock, kSorvexPreparationFrames);
  // Eight frames a pass: the running total goes 8, 16, 20, and the fourth pass adds none. The
  // first pass configured the chosen key, so later passes find it in place and do not build again.
  for (int pass = 0; pass < 3; pass++) ASSERT_TRUE(SorvexVersusShellPass(&loop));
  EXPECT_EQ(script.frames, 20) << "preparation stops once the session exists";
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "configure"), 1) << "the same race is not rebuilt";
}

TEST_F(VersusShell, BackToCourseSelectionReopensTheSetupAndThenStarts) {
  CommandLineVersus();
  controls()->pages_open = 0;
  // Both bits arrive in one word. The setup is reopened first and the start follows in the same
  // pass, which is why the ten calls end in a second pause.
  script.action = kSorvexLocalChangeRace | kSorvexLocalStart;
  EXPECT_FALSE(SorvexVersusShellPass(&loop));
  // The configured key already equals the selection, yet `configure` runs: reopening rebuilds the
  // race even when it is the same.
  EXPECT_EQ(prefix(script.calls, 10), (Calls{"pause", "lock", "capture_stop", "rewind_shutdown", "mode_setup",
                                             "configure", "rewind_configure", "unlock", "resume", "pause"}))
      << "the start bit of the same word follows";
}

TEST_F(VersusShell, LeavingRestoresTheSinglePlayerGameAndLatchesHeldButtons) {
  CommandLineVersus();
  script.action = kSorvexLocalLeave;
  ASSERT_TRUE(SorvexVersusShellPass(&loop));
  // The single-player state comes back with `mode_return` while the mutex is held and audio is
  // paused; HD output, capture and rewind follow before the unlock.
  EXPECT_EQ(script.calls, (Calls{"pause", "lock", "capture_stop", "rewind_shutdown", "guard_disarm", "menu_audio_off",
                                 "mode_return", "hd_restore", "capture_restart", "rewind_configure", "unlock",
                                 "resume"}));
  EXPECT_EQ(controls(), nullptr);
  EXPECT_FALSE(session.versus);
  EXPECT_TRUE(loop.release_latch);
  // A held A (bit 8) stays from the guest until every player-1 bit is up.
  constexpr uint32_t kA = 0x100, kFlag = kSorvexOfflineInputFlag;
  // Player 1 owns bits 0 to 11, so 0x1000 is player 2's first bit: it passes and does not end the
  // wait. The first word with player 1's bits all zero clears the latch, and the next A goes
  // through.
  EXPECT_EQ(SorvexVersusShellInputWord(&loop, kFlag | kA), kFlag);
  EXPECT_EQ(SorvexVersusShellInputWord(&loop, kFlag | kA | 0x1000), kFlag | 0x1000) << "player 2 is not held back";
  EXPECT_EQ(SorvexVersusShellInputWord(&loop, kFlag), kFlag);
  EXPECT_FALSE(loop.release_latch);
  EXPECT_EQ(SorvexVersusShellInputWord(&loop, kFlag | kA), kFlag | kA);
}

TEST_F(VersusShell, LeavingThePickerRestoresTheTitleRow) {
  EnterPicker();
  script.action = kSorvexLocalLeave;
  ASSERT_TRUE(SorvexVersusShellPass(&loop));
  // From the picker no race was entered, so the title is still the running game: its menu row is
  // put back and `mode_return` is not called.
  EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "vs_menu_restore"), script.calls.end());
  EXPECT_EQ(std::find(script.calls.begin(), script.calls.end(), "mode_return"), script.calls.end());
  EXPECT_FALSE(loop.state.picker_active);
}

TEST_F(VersusShell, EveryFailedStepDiesWithItsText) {
  // For start and preparation the config column picks the path: `kKey + 1` differs from the
  // selection and forces a `configure`, while `kKey` skips it and goes on to the frames, where
  // "frame" fails.
  struct Case {
    bool picker;
    uint32_t action;
    bool pages_closed;
    uint64_t config;
    const char* failing;
    const char* text;
  } cases[] = {
      {true, kSorvexLocalStart, true, kKey, "mode_enter", "Cannot enter selected local versus"},
      {false, kSorvexLocalStart, true, kKey + 1, "configure", "Cannot start selected local race"},
      {false, kSorvexLocalStart, true, kKey, "frame", "Native versus setup failed"},
      {false, 0, false, kKey + 1, "configure", "Cannot prepare selected course"},
      {false, 0, false, kKey, "frame", "Native versus course preparation failed"},
      {false, kSorvexLocalChangeRace, false, kKey, "configure", "Cannot reopen local setup"},
      {false, kSorvexLocalLeave, false, kKey, "mode_return", "Cannot return to single-player menu"},
  };
  for (const Case& c : cases) {
    // A fatal error unwinds out of the middle of a pass, so each row starts with a new loop and
    // script. The controls are destroyed first because the old loop holds the pointer to them.
    SorvexLocalControlsDestroy(controls());
    loop = SorvexLoop{};
    loop.session = &session;
    loop.devices = &devices;
    session.versus = false;
    script = Script{};
    // No session may appear, or the frame cases would find nothing left to run.
    script.session_after = -1;
    if (c.picker) EnterPicker();
    else CommandLineVersus();
    if (c.pages_closed) controls()->pages_open = 0;
    // Set after the entry pass, so the failure and the action hit the pass that `Die` runs.
    script.config = c.config;
    script.action = c.action;
    script.failing = c.failing;
    EXPECT_EQ(Die(), c.text) << c.failing;
  }
  SorvexLocalControlsDestroy(controls());
  // Clear the freed pointer: the next pass has to allocate anew, and TearDown would otherwise
  // destroy it twice.
  loop.state.controls = nullptr;
  session.versus = false;
  session.cmd.selection = kKey | 5ull << 48;  // no controls for five players
  EXPECT_EQ(Die(), "Cannot allocate local controls");
}

TEST_F(VersusShell, ThreePlayersDrawThePagesInFourQuarters) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(devices.presenter.renderer, &w, &h);
  for (uint32_t players : {2u, 3u}) {
    SorvexLocalControlsDestroy(controls());
    loop.state.controls = nullptr;
    session.cmd.selection = (kKey & ~(0xFFull << 48)) | static_cast<uint64_t>(players) << 48;
    CommandLineVersus();
    script.config = session.cmd.selection;
    ASSERT_TRUE(SorvexVersusShellPass(&loop));
    EXPECT_EQ(g_local_players, players);
    // The expected size is that of one player's pane: half the window high, and half as wide with
    // more than two players. The pages then span two panes.
    SorvexViewport pane;
    SorvexNetplayViewport(&pane, &g_video, players > 2 ? w / 2 : w, h / 2);
    const SorvexViewport& vp = devices.presenter.viewport;
    EXPECT_EQ(vp.frame_width, players > 2 ? 2 * pane.frame_width : pane.frame_width) << players;
    if (players > 2) {
      // The width beyond 256 is split evenly: a frame 400 wide would have 72 on the left.
      EXPECT_EQ(vp.left_extension, (vp.frame_width - 256) / 2);
    }
  }
}

TEST_F(VersusShell, ControlsGiveTheRaceItsPadsAndAReplayReadsNoSetupActions) {
  session.cmd.selection = (kKey & ~(0xFFull << 48)) | 4ull << 48;
  CommandLineVersus();
  for (uint32_t p = 0; p < 4; p++) controls()->current_pad[p] = 0x100u + p;
  // Players 1 and 2 travel in the returned word, here 0x101100; players 3 and 4 are handed over
  // through the pad state, slots 2 and 3. The caller's flag is replaced, not merged.
  EXPECT_EQ(SorvexVersusShellInputWord(&loop, kSorvexOfflineInputFlag), 0x100u | 0x101u << 12)
      << "no flag bits in the controls' word";
  EXPECT_EQ(RtlGetPadState(2), 0x102);
  EXPECT_EQ(RtlGetPadState(3), 0x103);
  // During a replay the setup actions are not read, so the leave word stays in the script, where
  // the double would have cleared it.
  loop.state.replay_active = true;
  script.action = kSorvexLocalLeave;
  ASSERT_TRUE(SorvexVersusShellPass(&loop));
  EXPECT_NE(controls(), nullptr) << "the replay's versus is not left by the keyboards";
  EXPECT_EQ(script.action, kSorvexLocalLeave) << "the controls were not asked";
}
