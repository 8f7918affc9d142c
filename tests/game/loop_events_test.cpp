// Loop events and hotkeys from synthetic SDL events (dummy video driver, no
// display), the reset key, and the modal save-state browser with its guard.
#include "game/loop_events.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/input_config.h"
#include "game/state/state_actions.h"
#include "state_fixture.h"
#include "tests/game/local_versus_seam.h"
#include "tests/game/versus/local_session_data.h"

namespace {

// Hands made-up key, controller and quit events to the loop's event handler, and runs the modal
// browser on a fake clock, then compares the requests, titles, files and log lines that result.
// The fixture puts lambdas into the loop's service table; they capture nothing, so they append to
// these file-level vectors and find the running fixture through g_self. Browser tests fill the
// pump_ vectors before SorvexLoopRunMenu: its self-test hook calls Tick, which moves the clock,
// sets the held keys and queues presses for that pump. SetUp empties the recordings, so a test can
// compare a whole list and not just search it.
std::vector<std::pair<std::string, int>> g_events;
std::vector<std::string> g_calls;
// Answer of the local_controls_config service; a test sets it before the key press that makes the
// loop ask for it.
uint64_t g_controls_key;
// Not owned. Set in SetUp and nulled in TearDown, so the service lambdas may run only while a
// fixture is up.
struct LoopEvents* g_self;

struct LoopEvents : StateConsole {
  SorvexLoopState loop{};
  // The hotkeys are globals that SetUp overwrites; these copies let TearDown give later tests in
  // the process the bindings they had.
  ResolvedHotkey saved_menu, saved_rewind;
  // Only the address is used: a non-null loop.controls means that set-up pages exist, and the
  // replacement services ignore the pointer they get.
  int controls_token = 0;
  std::vector<uint64_t> pump_times;              // ms after the start, one per pump
  std::vector<std::vector<int>> pump_keys;       // keys held in each pump
  std::vector<std::vector<SDL_Keycode>> pump_press;  // keys pressed after each pump
  // One entry per presented frame, 1 if the state guard held any bytes at that moment, else 0.
  std::vector<int> guard_lengths;

  void SetUp() override {
    StateConsole::SetUp();
    g_self = this;
    g_events.clear();
    g_calls.clear();
    saved_menu = g_hotkey_menu;
    saved_rewind = g_hotkey_rewind;
    g_hotkey_menu = {1, SDLK_F7, 0};
    g_hotkey_rewind = {1, SDLK_r, 0};
    SorvexLoopServices& s = g_sorvex_loop_services;
    // Event names and details go to g_events, the other services to g_calls, so a test can check
    // the log and the outside calls separately.
    s.diagnostics_event = [](const char* name, int detail) { g_events.emplace_back(name, detail); };
    s.set_presentation_sync = [] { g_calls.push_back("sync"); };
    s.netplay_request_save = [](int slot) { g_calls.push_back("netplay save " + std::to_string(slot)); };
    s.netplay_request_load = [](int slot) { g_calls.push_back("netplay load " + std::to_string(slot)); };
    s.local_controls_back = [](void*) { g_calls.push_back("back"); };
    s.local_controls_config = [](void*) { return g_controls_key; };
    s.local_controls_reopen = [](void*) { g_calls.push_back("reopen"); };
    s.selftest_pump_tick = [](uint32_t pump) { g_self->Tick(pump); };
    // The text gains " panel" only for a non-null overlay of exactly 512 by 448, so "present 1"
    // means the browser flag was set but no such overlay came with it. The guard is sampled here
    // because this runs while the browser is still in its loop.
    s.present_frame = [](SorvexPresenter*, const uint32_t* overlay, int w, int h, int browser) {
      g_calls.push_back("present " + std::to_string(browser) + (overlay && w == 512 && h == 448 ? " panel" : ""));
      g_self->guard_lengths.push_back(SorvexStateGuardLength() > 0);
    };
    // The fake clock starts at one second, so the loop reads 1000 ms; the title deadlines expected
    // below count from there.
    platform_clock_fake_begin(1000000000ull);
    loop.running = 1;
    loop.display_hz = 59.94;
    loop.video_config = nullptr;
    // Kept in a member because loop.video_config is a bare pointer into this string, which must
    // outlive the events that save settings.
    video_path = dir.file("sorvex-video.ini");
    loop.video_config = video_path.c_str();
  }
  void TearDown() override {
    g_hotkey_menu = saved_menu;
    g_hotkey_rewind = saved_rewind;
    g_self = nullptr;
    StateConsole::TearDown();
  }
  std::string video_path;

  // Plays step number pump of the script. Held keys are wiped first, so a key stays down only in
  // pumps that list it. The vectors may be shorter than the run: a missing entry leaves the clock
  // alone, holds nothing or queues nothing.
  void Tick(uint32_t pump) {
    memset(keys, 0, sizeof keys);
    // Times are relative to the 1000 ms start: an entry of 8 sets the clock to 1008 ms, which is
    // 1,008,000,000 ns.
    if (pump < pump_times.size()) platform_clock_fake_set_ns((1000 + pump_times[pump]) * 1000000ull);
    if (pump < pump_keys.size())
      for (int k : pump_keys[pump]) keys[k] = 1;
    if (pump < pump_press.size())
      for (SDL_Keycode k : pump_press[pump]) Push(Key(k));
  }
  static SDL_Event Key(SDL_Keycode key, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    // Derived from the key code, so code that looks at the scancode and code that looks at the
    // symbol see the same key.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    return e;
  }
  static void Push(SDL_Event e) { SDL_PushEvent(&e); }
  // Gives the event straight to the handler, past SDL's queue, and returns what was written to
  // stderr; stdout is captured and dropped. Googletest allows one active capture per stream, so a
  // test must not call this while its own stderr capture is open.
  std::string Press(SDL_Keycode key, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e = Key(key, mod, repeat);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    SorvexLoopHandleEvent(&loop, &e);
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(LoopEvents, KeyTable) {
  BootAndRun(1);
  const struct {
    const char* name;
    SDL_Keycode key;
    uint16_t mod;
    bool repeat;
    bool lock, online, versus, controls;
    bool menu, rewind, paused, running;
    const char* call;  // expected outside call, "" none
  } cases[] = {
      {"F7 opens the browser", SDLK_F7, 0, false, false, false, false, false, true, false, false, true, ""},
      {"F7 locked", SDLK_F7, 0, false, true, false, false, false, false, false, false, true, ""},
      {"R rewinds", SDLK_r, 0, false, false, false, false, false, false, true, false, true, ""},
      {"R locked", SDLK_r, 0, false, true, false, false, false, false, false, false, true, ""},
      {"R online", SDLK_r, 0, false, false, true, false, false, false, false, false, true, ""},
      {"P pauses", SDLK_p, 0, false, false, false, false, false, false, false, true, true, ""},
      {"P in versus", SDLK_p, 0, false, false, false, true, false, false, false, false, true, ""},
      {"Escape quits", SDLK_ESCAPE, 0, false, false, false, false, false, false, false, false, false, ""},
      {"Escape locked", SDLK_ESCAPE, 0, false, true, false, false, false, false, false, false, true, ""},
      {"Escape with set-up pages", SDLK_ESCAPE, 0, false, false, false, false, true, false, false, false, true, "back"},
      {"F2 online loads", SDLK_F2, 0, false, false, true, false, false, false, false, false, true, "netplay load 1"},
      {"Shift+F12 online saves", SDLK_F12, KMOD_LSHIFT, false, false, true, false, false, false, false, false, true,
       "netplay save 11"},
      {"F2 locked", SDLK_F2, 0, false, true, true, false, false, false, false, false, true, ""},
      {"F7 repeat", SDLK_F7, 0, true, false, false, false, false, false, false, false, true, ""},
      {"Ctrl+F6 online", SDLK_F6, KMOD_LCTRL, false, false, true, false, false, false, false, false, true, ""},
      {"Ctrl+F7 is not the browser key", SDLK_F7, KMOD_RCTRL, false, false, true, false, false, false, false, false,
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state keeps one row's request or pause out of the next. The running flag must be set
    // again, since the plain Escape row clears it.
    loop = SorvexLoopState{};
    loop.running = 1;
    loop.versus_lock = c.lock;
    loop.online = c.online;
    loop.controls = c.controls ? &controls_token : nullptr;
    if (c.versus) shell_local_versus(1);
    g_calls.clear();
    Press(c.key, c.mod, c.repeat);
    EXPECT_EQ(loop.menu_request, c.menu);
    EXPECT_EQ(loop.rewind_request, c.rewind);
    EXPECT_EQ(loop.paused, c.paused);
    EXPECT_EQ(loop.running, c.running ? 1 : 0);
    // An empty call text expects an empty list, not a list that holds one empty string.
    EXPECT_EQ(g_calls, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    // Rewinding online is refused with a message in the title, so that row alone arms a title
    // deadline; the online save and load rows must leave it at zero.
    EXPECT_EQ(loop.title_deadline != 0, std::string(c.name) == "R online");
    // Runs after rows without versus too, so the next row starts outside local versus whatever
    // this one did.
    SorvexLocalDisable();
  }
}

TEST_F(LoopEvents, FunctionKeysSaveWithShiftAndLoadWithout) {
  OpenWindow();
  loop.window = window;
  BootAndRun();
  // Messages count slots from 1 and files from 0: F2 reports slot 2 and writes SlotPath(1). The
  // netplay calls in the key table use the zero-based number as well, F2 giving 1 and F12 giving
  // 11.
  EXPECT_EQ(Press(SDLK_F2, KMOD_RSHIFT), "[sorvex-state] save slot 2: ok\n");
  EXPECT_TRUE(std::filesystem::exists(SlotPath(1)));
  EXPECT_EQ(Press(SDLK_F2, 0, true), "") << "key repeats do nothing";
  EXPECT_EQ(Press(SDLK_F2), "[sorvex-state] load slot 2: ok\n");
  EXPECT_EQ(Title(), "Sorvex Veloria - State load succeeded (slot 2)");
  // The clock stands still at 1000 ms during the test and the title stays up for 2500 ms.
  EXPECT_EQ(loop.title_deadline, 1000u + 2500u);
  // The quick-save key bound to F3 as well: only the quick action fires.
  g_quick_keys[0] = SDL_SCANCODE_F3;
  EXPECT_EQ(Press(SDLK_F3, KMOD_LSHIFT), "");
  // Shift+F3 would otherwise have saved slot 3, which is index 2.
  EXPECT_FALSE(std::filesystem::exists(SlotPath(2)));
}

TEST_F(LoopEvents, CtrlF6CyclesTheAspectAndSavesTheSettings) {
  OpenWindow();
  loop.window = window;
  SorvexVideoDefaults(&g_video);
  g_video.PresentationFPS = 60;
  // 4:3 is the state with EnhancedRenderer off, not an aspect value of its own: from Fit (4) the
  // key turns the renderer off and leaves Aspect at 4, and from there the next press turns it on
  // again.
  const struct {
    uint8_t enhanced;
    int aspect;
    uint8_t want_enhanced;
    int want_aspect;
    const char* title;
  } cases[] = {
      {0, 0, 1, 1, "Sorvex Veloria - 16:9 - 60 FPS"},
      {1, 1, 1, 2, "Sorvex Veloria - 21:9 - 60 FPS"},
      {1, 3, 1, 4, "Sorvex Veloria - Fit - 60 FPS"},
      {1, 4, 0, 4, "Sorvex Veloria - 4:3 - 60 FPS"},
  };
  for (const auto& c : cases) {
    g_video.EnhancedRenderer = c.enhanced;
    g_video.Aspect = c.aspect;
    g_calls.clear();
    EXPECT_EQ(Press(SDLK_F6, KMOD_LCTRL), "");
    EXPECT_EQ(g_video.EnhancedRenderer, c.want_enhanced) << c.title;
    EXPECT_EQ(g_video.Aspect, c.want_aspect) << c.title;
    EXPECT_EQ(Title(), c.title);
    EXPECT_EQ(g_calls, std::vector<std::string>{"sync"});
    // Read back over fresh defaults, so the value compared comes from the file and not from
    // g_video.
    SorvexVideoSettings back;
    SorvexVideoDefaults(&back);
    SorvexVideoLoad(&back, video_path.c_str());
    EXPECT_EQ(back.Aspect, c.want_aspect) << "saved";
  }
  // The parent folders do not exist, so the file cannot be written.
  const std::string nowhere = dir.file("missing/folder/sorvex-video.ini");
  loop.video_config = nowhere.c_str();
  EXPECT_EQ(Press(SDLK_F6, KMOD_LCTRL), "[sorvex] Unable to save video settings\n");
  // The last table row left the renderer off, so a 1 here proves that the step was taken although
  // the save failed.
  EXPECT_EQ(g_video.EnhancedRenderer, 1) << "the change stays for the session";
}

TEST_F(LoopEvents, CtrlF7StepsThePresentationRate) {
  OpenWindow();
  loop.window = window;
  // 360 wraps round to 0, which means Auto, and 100, which is not one of the steps, stays as it
  // is. The Auto title cuts the display's 59.94 Hz down to 59 instead of rounding it.
  const struct {
    unsigned fps;
    unsigned want;
    const char* title;
  } cases[] = {
      {0, 60, "Sorvex Veloria - 4:3 - 60 FPS"},
      {165, 240, "Sorvex Veloria - 4:3 - 240 FPS"},
      {360, 0, "Sorvex Veloria - 4:3 - Auto / 59 FPS"},
      {100, 100, "Sorvex Veloria - 4:3 - 100 FPS"},
  };
  SorvexVideoDefaults(&g_video);
  for (const auto& c : cases) {
    g_video.EnhancedRenderer = 0;
    g_video.PresentationEnabled = 0;
    g_video.PresentationFPS = c.fps;
    Press(SDLK_F7, KMOD_LCTRL);
    EXPECT_EQ(g_video.PresentationFPS, c.want) << c.fps;
    // Presentation was switched off before the press, so changing the rate also turns it on, even
    // when the rate itself does not move.
    EXPECT_EQ(g_video.PresentationEnabled, 1) << c.fps;
    EXPECT_EQ(Title(), c.title);
  }
  // A display that reports no rate: the title names the rate the loop uses.
  loop.display_hz = 0;
  // Back to the last step, so that the next press lands on Auto again.
  g_video.PresentationFPS = 360;
  Press(SDLK_F7, KMOD_LCTRL);
  EXPECT_EQ(Title(), "Sorvex Veloria - 4:3 - Auto / 60 FPS");
  // F7 alone is bound to the browser; with Ctrl held it must not ask for it.
  EXPECT_FALSE(loop.menu_request);
}

TEST_F(LoopEvents, GamepadEventsAndQuitReachTheLog) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERDEVICEADDED;
  e.cdevice.which = 4;
  SorvexLoopHandleEvent(&loop, &e);
  e.type = SDL_CONTROLLERDEVICEREMAPPED;
  // The same event is reused with a new type, so the pad number 4 carries over to the remap entry.
  SorvexLoopHandleEvent(&loop, &e);
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  e.cdevice.which = 9;  // not the open pad: only logged
  SorvexLoopHandleEvent(&loop, &e);
  const std::vector<std::pair<std::string, int>> want = {
      {"controller_added", 4}, {"controller_remapped", 4}, {"controller_removed", 9}};
  EXPECT_EQ(g_events, want);
  Push([] {
    SDL_Event q{};
    q.type = SDL_QUIT;
    return q;
  }());
  // This variant drains SDL's queue, which is why the quit event is pushed and not passed in.
  SorvexLoopHandleEvents(&loop);
  EXPECT_EQ(loop.running, 0);
}

TEST_F(LoopEvents, AltEnterTogglesFullscreenAndResetsTheClock) {
  OpenWindow();
  loop.window = window;
  testing::internal::CaptureStderr();
  SDL_Event e = Key(SDLK_RETURN, KMOD_LALT);
  SorvexLoopHandleEvent(&loop, &e);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_calls, std::vector<std::string>{"sync"});
  EXPECT_TRUE(g_reset_presentation_clock);
  // Cleared by hand; otherwise the flag left by Alt+Enter would hide what plain Enter does.
  g_reset_presentation_clock = false;
  Press(SDLK_RETURN);
  EXPECT_FALSE(g_reset_presentation_clock) << "Enter alone does nothing";
}

TEST_F(LoopEvents, CtrlRResetsKeepingSaveRam) {
  Boot("lorom_sram.sfc");
  // A few frames make the console initialized, which the reset must then undo.
  for (int i = 0; i < 3; i++) RtlRunFrame(0x40000000);
  ASSERT_NE(g_sram, nullptr);
  g_sram[0] = 0x5A;
  ASSERT_NE(g_sorvex_frame.initialized, 0);
  Press(SDLK_r, KMOD_LCTRL);
  EXPECT_EQ(g_sorvex_frame.initialized, 0) << "the next frame boots from the reset vector";
  EXPECT_EQ(g_sram[0], 0x5A);
  EXPECT_TRUE(g_reset_presentation_clock);
  // No frame runs after the reset, so the flag is put back by hand to show that the online press
  // leaves it alone.
  g_sorvex_frame.initialized = 1;
  loop.online = true;
  Press(SDLK_r, KMOD_LCTRL);
  EXPECT_EQ(g_sorvex_frame.initialized, 1) << "not online";
}

TEST_F(LoopEvents, CtrlRInVersusReconfiguresTheRaceAndReopensTheSetUp) {
  BootAndRun(1);
  LocalSessionData data;  // a course list, vehicle packs and atlas to configure against
  ASSERT_NO_FATAL_FAILURE(data.Up());
  ASSERT_EQ(SorvexLocalConfigure(0x0002000000010003ull), 1);
  loop.controls = &controls_token;
  // Differs from the configuration set above, so finding it afterwards shows that the reset asks
  // the set-up pages again and does not reuse the old race.
  g_controls_key = 0x0002000000030005ull;
  Press(SDLK_r, KMOD_LCTRL);
  EXPECT_EQ(SorvexLocalConfig(), g_controls_key);
  EXPECT_EQ(g_calls, std::vector<std::string>{"reopen"});
  data.Down();
}

// ---- Modal browser ------------------------------------------------------------

TEST_F(LoopEvents, BrowserFreezesTheGuestUnderAGuardUntilItCloses) {
  BootAndRun();
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  // SorvexLoopRunMenu expects the browser to be open and the state to say so; in these tests both
  // are done by hand.
  loop.menu_state = kSorvexMenuBrowser;
  loop.audio_enabled = true;
  g_quick_keys[0] = SDL_SCANCODE_F5;
  pump_times = {0, 8, 16};
  pump_keys = {{}, {}, {SDL_SCANCODE_D, SDL_SCANCODE_F5}};  // L and the quick-save key held at the close
  // Escape is queued in the second pump and acted on in the third, which is why three frames are
  // presented and the last one has no panel.
  pump_press = {{}, {SDLK_ESCAPE}};
  const uint16_t nmis = Ram16(0);
  testing::internal::CaptureStderr();
  SorvexLoopRunMenu(&loop);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[sorvex-overlay] save-state browser OPEN - guest frozen until it closes (pad B, or Escape on the "
            "keyboard)\n"
            "[sorvex-overlay] save-state browser CLOSED after 3 pumps - guest resuming\n");
  const std::vector<std::string> presents = {"present 1 panel", "present 1 panel", "present 1"};
  EXPECT_EQ(g_calls, presents);
  EXPECT_EQ(guard_lengths, (std::vector<int>{1, 1, 1})) << "armed while open";
  EXPECT_EQ(SorvexStateGuardLength(), 0u) << "disarmed on close";
  // The counter has not moved, so no guest frame ran while the browser was up.
  EXPECT_EQ(Ram16(0), nmis);
  const std::vector<std::pair<std::string, int>> events = {{"menu_open", 1}, {"menu_close", 1}};
  EXPECT_EQ(g_events, events);
  EXPECT_NE(g_overlay_release_mask & kSorvexPadL, 0u);
  // Bit 0 belongs to g_quick_keys[0]. It is recorded as already down, so the held F5 does not look
  // like a new press.
  EXPECT_EQ(g_previous_quick_actions, 1u) << "a held quick key does not fire after the close";
  EXPECT_EQ(loop.menu_state, kSorvexMenuNone);
  EXPECT_TRUE(g_reset_presentation_clock);
  EXPECT_FALSE(snes_savestate_menu_is_open());
}

TEST_F(LoopEvents, BrowserLoadRefusedByTheGameIsUndoneAndNamedInTheTitle) {
  OpenWindow();
  loop.window = window;
  BootAndRun();
  testing::internal::CaptureStderr();
  perform_state_action(nullptr, true, 0, nullptr);  // a stock state in slot 1
  testing::internal::GetCapturedStderr();
  // Taken before the profile changes, because SlotPath(0) names a different file afterwards.
  const std::string stock_file = SlotPath(0);
  // The same file in the MSU-1 profile's slot 1.
  SorvexMsuSetActiveForTest(true);
  Reregister();
  WriteFile(SlotPath(0), ReadFile(stock_file));
  // Two more frames move the counter past its value in the saved state, so a load that was not
  // undone would show up in it.
  RtlRunFrame(0x40000000);
  RtlRunFrame(0x40000000);
  const uint16_t nmis = Ram16(0);
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  loop.menu_state = kSorvexMenuBrowser;
  pump_times = {0, 8};
  pump_keys = {{}, {SDL_SCANCODE_X}};  // pad A loads the selected slot; the browser closes after a load
  pump_press = {{SDLK_1}};
  testing::internal::CaptureStderr();
  SorvexLoopRunMenu(&loop);
  const std::string err = testing::internal::GetCapturedStderr();
  // Searched for and not compared whole, since the browser also writes its open and close lines.
  EXPECT_NE(err.find("[sorvex-state] refused: snapshot is stock, this session is stock + MSU-1\n"), std::string::npos)
      << err;
  EXPECT_EQ(Ram16(0), nmis) << "play continues from the moment the browser opened";
  EXPECT_NE(g_sorvex_frame.initialized, 0);
  EXPECT_EQ(Title(), "Sorvex Veloria - State refused: taken on the other cartridge");
  // 1000 ms start, plus 8 ms for the second pump, plus the 2500 ms a title stays: 3508.
  EXPECT_EQ(loop.title_deadline, 1000u + 8u + 2500u);
  EXPECT_FALSE(snes_savestate_menu_is_open());
}

}  // namespace
