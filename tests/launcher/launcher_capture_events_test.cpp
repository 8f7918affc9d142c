// The capture protocol's event path with SDL2 virtual game controllers:
// shortcut chords, buttons and axes, the "select" refusal, Escape and
// Backspace, player pad bindings through the binding back end, key
// captures into keybinds.ini, and the source list's pad rules.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_controls.h"
#include "launcher/ui/launcher_settings_rules.h"
#include "tests/launcher/binds/bind_test_util.h"
#include "tests/launcher/launcher_imgui_context.h"

namespace {

// device stays -1 until SDL has attached the pad, which is how TearDown knows there is nothing to
// detach. joy is the handle through which the tests set buttons and axes.
struct VirtualPad {
  int device = -1;
  SDL_JoystickID id = -1;
  SDL_Joystick* joy = nullptr;
};

// Pad input goes the whole way through SDL: a test sets state on a virtual joystick, feed() turns
// it into controller events and passes them to capture_handle_event, and the test then reads the
// model. Key presses skip SDL's queue and are built by hand in key(). g_pads and its count are
// shared with the launcher's code, so SetUp and TearDown both zero the count to keep one test's
// pads out of the next.
struct CaptureEvents : BindsFolderFixture {
  VirtualPad pads[2];
  const char* names[2] = {"Quick Save", "Quick Load"};
  void SetUp() override {
    BindsFolderFixture::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    HalcynLauncherCHost host{};
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    host.players = 4;
    host.assist_labels = names;
    host.assist_count = 2;
    launcher_model_init(m.get(), nullptr, &host, nullptr);
    // host is a local of SetUp, so the model may not go on pointing at it once the function
    // returns.
    m->host = nullptr;
    launcher_binds_load(m.get(), nullptr, nullptr);
    g_pad_count = 0;
  }
  void TearDown() override {
    // The virtual pads are detached while the game controller subsystem is still up; the quit
    // after them balances the init in SetUp.
    launcher_input_shutdown();
    for (VirtualPad& p : pads)
      if (p.device >= 0) SDL_JoystickDetachVirtual(p.device);
    g_pad_count = 0;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    BindsFolderFixture::TearDown();
  }
  // Attaches a virtual pad and polls it into g_pads; its instance id.
  SDL_JoystickID attach(int k) {
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // Ids that differ by k give the pads different GUIDs, which the source rules use to tell them
    // apart: 0x1230 and 0x4560 for pad 0, 0x1231 and 0x4561 for pad 1.
    desc.vendor_id = (Uint16)(0x1230 + k);
    desc.product_id = (Uint16)(0x4560 + k);
    desc.name = k ? "Second Pad" : "First Pad";
    pads[k].device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(pads[k].device, 0) << SDL_GetError();
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    pads[k].id = SDL_JoystickGetDeviceInstanceID(pads[k].device);
    // SDL_JoystickFromInstanceID finds only joysticks that are open, and attach() opens none
    // itself, so the poll has to come first.
    pads[k].joy = SDL_JoystickFromInstanceID(pads[k].id);
    EXPECT_NE(pads[k].joy, nullptr);
    drain();
    return pads[k].id;
  }
  // Searches by instance id because a pad's place in g_pads need not be k. The result points into
  // g_pads and is null when the pad is not listed.
  const LauncherGamepadInfo* info(int k) {
    for (int i = 0; i < g_pad_count; i++)
      if ((SDL_JoystickID)g_pads[i].instance_id == pads[k].id) return &g_pads[i];
    return nullptr;
  }
  // Drops pending events (the attach's own).
  void drain() {
    SDL_GameControllerUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  // Sets the pad's input and hands the resulting controller events to the
  // capture; how many the capture took.
  int feed() {
    SDL_GameControllerUpdate();
    SDL_Event e;
    int taken = 0;
    // Releases are taken off the queue but not passed on, so lifting a button only resets the
    // pad's state.
    while (SDL_PollEvent(&e))
      if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERAXISMOTION)
        taken += capture_handle_event(m.get(), &e);
    return taken;
  }
  // The button stays down until a later call lifts it, even from one capture to the next; the
  // chord steps depend on that.
  int button(int k, int b, bool down) {
    SDL_JoystickSetVirtualButton(pads[k].joy, b, down ? 1 : 0);
    return feed();
  }
  int axis(int k, int a, int v) {
    SDL_JoystickSetVirtualAxis(pads[k].joy, a, (Sint16)v);
    return feed();
  }
  // A key press as the window gives it (SDL's key map is not set up
  // without a video driver, so the scancode comes from this table).
  bool key(SDL_Keycode sym, bool repeat = false) {
    // A key without a row here keeps the zeroed scancode, SDL_SCANCODE_UNKNOWN, so a new test key
    // needs its own row.
    struct Key {
      SDL_Keycode sym;
      SDL_Scancode code;
    } static const kKeys[] = {{SDLK_q, SDL_SCANCODE_Q},          {SDLK_w, SDL_SCANCODE_W},
                              {SDLK_F8, SDL_SCANCODE_F8},        {SDLK_LCTRL, SDL_SCANCODE_LCTRL},
                              {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE}, {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}};
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    for (const Key& k : kKeys)
      if (k.sym == sym) e.key.keysym.scancode = k.code;
    return capture_handle_event(m.get(), &e);
  }
  void use_pad(int player, int k) {
    const LauncherGamepadInfo* pad = info(k);
    // A failed ASSERT leaves only use_pad, not the test that called it, so the test would run on
    // without the source set.
    ASSERT_NE(pad, nullptr);
    launcher_model_set_source(m.get(), player, 2, (int)pad->instance_id, pad->name, pad->guid);
  }
};

// assist_pads holds two forms of code: a lone button n as n + 1, and a chord as 1000 plus one bit,
// 1 << n, for each held button.
TEST_F(CaptureEvents, ShortcutPadCodes) {
  attach(0);
  // A single button: the button plus 1.
  launcher_model_begin_assist_capture(m.get(), 0, 1);
  // SDL numbers Y as 3, so the stored code is 4. The returned 1 counts the single press event the
  // capture took.
  EXPECT_EQ(button(0, SDL_CONTROLLER_BUTTON_Y, true), 1);
  EXPECT_EQ(m->settings.assist_pads[0], SDL_CONTROLLER_BUTTON_Y + 1);
  EXPECT_FALSE(m->capture_active);
  button(0, SDL_CONTROLLER_BUTTON_Y, false);
  // Two held together: the chord code, labelled by both names.
  launcher_model_begin_assist_capture(m.get(), 1, 1);
  button(0, SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(m->settings.assist_pads[1], SDL_CONTROLLER_BUTTON_A + 1) << "no chord action on this host";
  // A is still held from the step before, where it bound alone as 1. Pressing B now gives 1000 + 1
  // + 2 = 1003.
  launcher_model_begin_assist_capture(m.get(), 1, 1);
  button(0, SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_EQ(m->settings.assist_pads[1], 1003);
  char label[96];
  settings_pad_label(m->settings.assist_pads[1], label, sizeof label);
  EXPECT_STREQ(label, "a + b");
  button(0, SDL_CONTROLLER_BUTTON_A, false);
  button(0, SDL_CONTROLLER_BUTTON_B, false);
  // "select" alone is refused; with another button it is a chord.
  launcher_model_begin_assist_capture(m.get(), 0, 1);
  button(0, SDL_CONTROLLER_BUTTON_BACK, true);
  EXPECT_TRUE(m->capture_active);
  // BACK, button 4, was refused but is still down, so START, button 6, completes a chord: 1000 +
  // 16 + 64 = 1080.
  button(0, SDL_CONTROLLER_BUTTON_START, true);
  EXPECT_EQ(m->settings.assist_pads[0], 1000 + (1 << 4) + (1 << 6));
  EXPECT_FALSE(m->capture_active);
}

// The axis codes here are 100 + 2 * axis, plus 1 for the positive direction: left Y is axis 1, so
// pushing it negative gives 102, and the right trigger, axis 5, gives 111.
TEST_F(CaptureEvents, AxesBindFromTwentyThousandEitherWay) {
  attach(0);
  struct Case {
    int axis, value, code;
  } cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 20000, 101},
      {SDL_CONTROLLER_AXIS_LEFTY, -20000, 102},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 111},
      {SDL_CONTROLLER_AXIS_RIGHTX, -32768, 104},
  };
  // Trigger values reach the controller as (raw + 32768) / 2.
  for (const Case& c : cases) {
    const bool trigger = c.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    launcher_model_begin_assist_capture(m.get(), 0, 1);
    // One short of the threshold. For the trigger the raw value is 2 * 19999 - 32768 = 7230, which
    // reaches the controller as (7230 + 32768) / 2 = 19999.
    axis(0, c.axis, trigger ? 2 * 19999 - 32768 : c.value > 0 ? 19999 : -19999);
    EXPECT_TRUE(m->capture_active) << "short of the threshold " << c.axis;
    axis(0, c.axis, c.value);
    EXPECT_EQ(m->settings.assist_pads[0], c.code) << c.axis;
    EXPECT_FALSE(m->capture_active);
    // Goes back under the threshold before the next capture. Raw 0 on the trigger still reads as
    // 16384, which is below 20000.
    axis(0, c.axis, 0);
  }
}

TEST_F(CaptureEvents, EscapeCancelsEveryCapture) {
  const int before = m->settings.assist_keys[0];
  using Begin = void (*)(LauncherModel*);
  const Begin begins[] = {
      [](LauncherModel* mm) { launcher_model_begin_capture(mm, 4); },
      [](LauncherModel* mm) { launcher_model_begin_pad_capture(mm, 4); },
      [](LauncherModel* mm) { launcher_model_begin_assist_capture(mm, 0, 0); },
      [](LauncherModel* mm) { launcher_model_begin_assist_capture(mm, 1, 1); },
      [](LauncherModel* mm) { launcher_model_begin_hk_capture(mm, 15); },
      [](LauncherModel* mm) { launcher_model_begin_camera_capture(mm, 3); },
  };
  const std::string keys_before = read_text("keybinds.ini");
  for (Begin b : begins) {
    b(m.get());
    // Without this check a starter that refused its index would let the later EXPECT_FALSE pass
    // with nothing cancelled.
    ASSERT_TRUE(capture_running(m.get()));
    EXPECT_TRUE(key(SDLK_ESCAPE));
    EXPECT_FALSE(capture_running(m.get()));
  }
  EXPECT_EQ(m->settings.assist_keys[0], before);
  EXPECT_EQ(read_text("keybinds.ini"), keys_before) << "nothing bound";
  EXPECT_FALSE(key(SDLK_ESCAPE)) << "no capture: the toolkit gets it";
}

TEST_F(CaptureEvents, BackspaceUnbindsThenReachesTheToolkit) {
  m->settings.assist_keys[1] = SDL_SCANCODE_F5;
  launcher_model_begin_assist_capture(m.get(), 1, 0);
  EXPECT_TRUE(key(SDLK_BACKSPACE, true)) << "a repeat is an ordinary key";
  EXPECT_EQ(m->settings.assist_keys[1], SDL_SCANCODE_BACKSPACE);
  // The slot now holds Backspace itself, so the 0 expected below can come only from the unbinding.
  launcher_model_begin_assist_capture(m.get(), 1, 0);
  EXPECT_TRUE(key(SDLK_BACKSPACE));
  EXPECT_EQ(m->settings.assist_keys[1], 0);
  EXPECT_FALSE(m->capture_active);
  EXPECT_FALSE(key(SDLK_BACKSPACE)) << "the second Backspace is the toolkit's";
  // A player key: the keyboard store row is cleared.
  launcher_model_begin_capture(m.get(), 4);
  key(SDLK_q);
  EXPECT_STREQ(m->key_labels[0][4], "Q");
  launcher_model_begin_capture(m.get(), 4);
  key(SDLK_BACKSPACE);
  EXPECT_STRNE(m->key_labels[0][4], "Q");
}

TEST_F(CaptureEvents, KeyCaptureWritesTheKeyboardStore) {
  launcher_model_begin_capture(m.get(), 4);
  EXPECT_TRUE(key(SDLK_q));
  EXPECT_FALSE(m->capture_active);
  EXPECT_STREQ(m->key_labels[0][4], "Q");
  const std::string text = read_text("keybinds.ini");
  EXPECT_NE(text.find("a       = Q"), std::string::npos) << text;
  // A hotkey ignores modifier keys and binds with the held modifiers.
  launcher_model_begin_hk_capture(m.get(), 15);
  key(SDLK_LCTRL);
  EXPECT_TRUE(m->hotkey_capture_active);
  // The event carries no modifier and the Ctrl press did not go through SDL, so nothing reports
  // Ctrl as held and the label is plain F8.
  key(SDLK_F8);
  EXPECT_FALSE(m->hotkey_capture_active);
  EXPECT_STREQ(m->hotkey_labels[15], "F8");
  // A pad capture ignores keys.
  launcher_model_begin_pad_capture(m.get(), 5);
  // The key is swallowed, so the toolkit does not act on it, but the capture goes on waiting for a
  // pad.
  EXPECT_TRUE(key(SDLK_w));
  EXPECT_TRUE(m->capture_active);
}

TEST_F(CaptureEvents, PlayerPadCaptureTakesOnlyThePlayersPad) {
  attach(0);
  attach(1);
  use_pad(0, 0);
  launcher_model_begin_pad_capture(m.get(), 4);
  button(1, SDL_CONTROLLER_BUTTON_X, true);
  EXPECT_TRUE(m->capture_active) << "another pad";
  button(0, SDL_CONTROLLER_BUTTON_X, true);
  EXPECT_FALSE(m->capture_active);
  launcher_binds_refresh(m.get());
  EXPECT_STREQ(m->pad_labels[0][4], "X");
  button(0, SDL_CONTROLLER_BUTTON_X, false);
  launcher_model_begin_pad_capture(m.get(), 5);
  // Raw 20000 on a trigger is (20000 + 32768) / 2 = 26384 at the controller, against 16384 at raw
  // 0.
  axis(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000);
  EXPECT_FALSE(m->capture_active);
  launcher_binds_refresh(m.get());
  EXPECT_STREQ(m->pad_labels[0][5], "L2");
}

TEST_F(CaptureEvents, SourceListPadRules) {
  SourceCandidate list[32];
  EXPECT_EQ(source_candidates(m.get(), 0, list, 32), 0) << "(no gamepad connected)";
  attach(0);
  attach(1);
  ASSERT_EQ(source_candidates(m.get(), 1, list, 32), 2);
  EXPECT_TRUE(list[0].connected);
  use_pad(0, 0);
  // Players count from 0, so this asks on behalf of the second player about the pad the first one
  // chose.
  EXPECT_TRUE(source_taken_by_other(m.get(), 1, info(0)->guid)) << "chosen by player 1";
  EXPECT_FALSE(source_taken_by_other(m.get(), 0, info(0)->guid)) << "the player's own";
  EXPECT_FALSE(source_taken_by_other(m.get(), 1, info(1)->guid));
}

// The auto map in pad mode waits while the player's pad holds a button
// and goes on with the next step once it is released.
TEST_F(CaptureEvents, AutoMapWaitsForTheReleasedPad) {
  attach(0);
  use_pad(0, 0);
  launcher_model_open_config(m.get(), 0);
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  ImGuiContext* ctx = launcher_test_imgui_context(&th);
  // ImGui needs a display size and a positive time step before NewFrame. Each call draws the view
  // once, and that draw is what moves the auto map on.
  auto frame = [&] {
    ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::Begin("view");
    draw_controller_config_view(m.get(), &th);
    ImGui::End();
    ImGui::Render();
  };
  s_automap_i = 0;
  s_automap_player = 0;
  button(0, SDL_CONTROLLER_BUTTON_A, true);
  frame();
  EXPECT_FALSE(m->capture_active) << "waiting for the release";
  EXPECT_EQ(s_automap_i, 0);
  button(0, SDL_CONTROLLER_BUTTON_A, false);
  frame();
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(m->capture_pad);
  // s_automap_i already names the next step while the capture for step 0 runs, which is why it
  // later reads 2 with capture_index at 1.
  EXPECT_EQ(s_automap_i, 1);
  // Escape during the step's capture ends the step unbound; the map goes on.
  EXPECT_TRUE(key(SDLK_ESCAPE));
  frame();
  EXPECT_EQ(s_automap_i, 2);
  EXPECT_EQ(m->capture_index, 1);
  // These statics outlive the test, so they go back to -1; otherwise a later draw of this view
  // could carry on from step 2.
  s_automap_i = s_automap_player = -1;
  launcher_model_cancel_capture(m.get());
  ImGui::DestroyContext(ctx);
}

}  // namespace
