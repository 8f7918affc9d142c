// Loop events, hotkeys and the modal save-state browser (see loop_events.h).
#include "game/loop_events.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "framework/snes_savestate_menu.h"
#include "game/features/feature_layer.h"
#include "game/game_info.h"
#include "game/gamepad.h"
#include "game/input.h"
#include "game/input_config.h"
#include "game/loop_services.h"
#include "game/present/presentation_state.h"
#include "launcher/window_title.h"
#include "runtime/rtl_host.h"
#include "game/shell_flags.h"
#include "game/state/state_actions.h"
#include "game/state/state_guard.h"
#include "game/versus/versus.h"
#include "game/present/video_settings.h"
#include "platform/clock.h"
#include "platform/quit_signal.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"

// Turns SDL events into changes of the shared SorvexLoopState and calls on the optional service
// table. Some key presses act at once (slots, video settings, fullscreen, reset), while the menu
// and rewind keys only raise a request that the main loop takes up later in its pass. A modal menu
// holds the loop with audio paused, then resyncs the clock and the held quick bindings before play
// goes on. Save and load requests go to the netplay service when online and are carried out
// locally otherwise. Table entries are tested for null before they are called.
static const SorvexLoopServices& services() { return g_sorvex_loop_services; }

// ---- Video keys -------------------------------------------------------------

static void cycle_aspect(SorvexVideoSettings* v) {
  // The cycle has five stops: renderer off (shown as 4:3), then aspects 1, 2, 3 and 4, then off
  // again. Aspect still holds 4 while the renderer is off, so it must be set back to 1 when the
  // renderer comes on.
  if (!v->EnhancedRenderer) {
    v->EnhancedRenderer = 1;
    v->Aspect = 1;
  } else if (v->Aspect == 4) {
    v->EnhancedRenderer = 0;
  } else {
    v->Aspect++;
  }
}

static void cycle_fps(SorvexVideoSettings* v) {
  static const unsigned kRates[] = {0, 60, 90, 120, 144, 165, 240, 360};
  constexpr int n = sizeof kRates / sizeof kRates[0];
  // Also switched on when the press changes no rate: a PresentationFPS that is not in the table
  // matches nothing and is kept.
  v->PresentationEnabled = 1;
  for (int i = 0; i < n; i++)
    if (kRates[i] == v->PresentationFPS) {
      // The modulo closes the ring: 144 is followed by 165, and 360 (index 7) by 0, the automatic
      // rate.
      v->PresentationFPS = kRates[(i + 1) % n];
      return;
    }
}

static void video_changed(SorvexLoopState* loop) {
  if (!SorvexVideoSave(&g_video, loop->video_config ? loop->video_config : "sorvex-video.ini"))
    fprintf(stderr, "[sorvex] Unable to save video settings\n");
  // A failed save is only logged, so the new settings still take effect for this run.
  if (services().set_presentation_sync) services().set_presentation_sync();
  char title[192];
  const char* aspect = g_video.EnhancedRenderer ? SorvexAspectName(g_video.Aspect) : "4:3";
  const bool automatic = g_video.PresentationFPS == 0;
  // Auto names the rate the loop paces to, also when the display reports none.
  const unsigned rate = automatic ? static_cast<unsigned>(SorvexPresentationHz(0, loop->display_hz))
                                  : g_video.PresentationFPS;
  snprintf(title, sizeof title, "%s - %s - %s%u FPS", kWindowTitle, aspect, automatic ? "Auto / " : "", rate);
  window_title_set(loop->window, title);
  // restore_title in the main loop puts the normal title back once this time has passed.
  loop->title_deadline = platform_tick_count_ms() + kSorvexTitleMessageMs;
}

static void toggle_fullscreen(SorvexLoopState* loop) {
  if (loop->window) {
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this one test
    // recognises both kinds of fullscreen.
    const bool full = (SDL_GetWindowFlags(loop->window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(loop->window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
      fprintf(stderr, "[sorvex-display] Fullscreen transition did not settle: %s\n", SDL_GetError());
  }
  if (services().set_presentation_sync) services().set_presentation_sync();
  // The main loop restarts its clock on this flag, so the time spent on the switch is not made up
  // with extra frames.
  g_reset_presentation_clock = true;
}

// ---- Keys -------------------------------------------------------------------

static void slot_key(SorvexLoopState* loop, int slot, bool save) {
  // The lock blocks saving and loading alike, before the netplay branch is considered.
  if (loop->versus_lock) return;
  if (loop->online) {
    auto request = save ? services().netplay_request_save : services().netplay_request_load;
    if (request) request(slot);
    return;
  }
  perform_state_action(loop->window, save, slot, &loop->title_deadline);
}

static void key_press(SorvexLoopState* loop, const SDL_KeyboardEvent& k) {
  // The first matching branch wins, so the configured hotkeys come before the fixed keys. With the
  // menu on its default F7, plain F7 opens the browser instead of loading slot 6; Shift+F7 fails
  // the exact modifier match and saves slot 6; Ctrl+F7 fails it too and changes the frame rate.
  const int key = k.keysym.sym;
  const unsigned mod = k.keysym.mod;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (SorvexHotkeyMatches(&g_hotkey_menu, key, mod)) {
    if (!loop->versus_lock) loop->menu_request = true;
  } else if (SorvexHotkeyMatches(&g_hotkey_rewind, key, mod)) {
    if (loop->versus_lock) return;
    if (!loop->online)
      loop->rewind_request = true;
    else
      SorvexTitleMessage(loop->window, "Rewind is unavailable during netplay", &loop->title_deadline);
  } else if (key == SDLK_F6 && ctrl) {
    // Ctrl+F6 and Ctrl+F7 must be tested before the F1-F12 range, or they would load slots 5 and
    // 6.
    if (loop->online) return;
    cycle_aspect(&g_video);
    video_changed(loop);
  } else if (key == SDLK_F7 && ctrl) {
    if (loop->online) return;
    cycle_fps(&g_video);
    video_changed(loop);
  } else if (key >= SDLK_F1 && key <= SDLK_F12) {
    // SDL numbers F1 to F12 consecutively, so the difference gives slots 0 to 11. Shift saves;
    // without it the slot is loaded.
    slot_key(loop, key - SDLK_F1, (mod & KMOD_SHIFT) != 0);
  } else if (key == SDLK_p) {
    if (!SorvexLocalEnabled()) loop->paused = !loop->paused;
  } else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
    toggle_fullscreen(loop);
  } else if (key == SDLK_ESCAPE) {
    // Escape belongs to the set-up pages while they exist; otherwise it ends the run, unless the
    // versus lock holds.
    if (loop->controls && services().local_controls_back)
      services().local_controls_back(loop->controls);
    else if (!loop->versus_lock)
      loop->running = 0;
  } else if (key == SDLK_r && ctrl && !loop->online) {
    // The default rewind key R does not catch Ctrl+R, because a hotkey fires only when the held
    // modifiers equal its mask.
    SorvexLoopReset(loop);
  }
}

static bool is_quick_key(int scancode) {
  // Scancode 0 is SDL's unknown key; without the first test it would match a quick key entry left
  // at 0.
  return scancode > 0 && (scancode == g_quick_keys[0] || scancode == g_quick_keys[1]);
}

void SorvexLoopHandleEvent(SorvexLoopState* loop, const SDL_Event* e) {
  // Only presses meant for the running game are kept for its next read.
  if (!loop->paused && !snes_savestate_menu_is_open()) {
    SorvexKeyboardLatchEvent(e);
    SorvexGamepadLatchEvent(e);
  }
  // Runs in a pause too, so pads plugged in or pulled out then are still noticed.
  if (loop->gamepad_enabled) SorvexGamepadEvent(&loop->gamepad, e);
  // A diagnostic replay drives the input itself, so live events must not reach the set-up pages.
  if (!loop->replay_active && loop->controls && services().local_controls_event)
    services().local_controls_event(loop->controls, e);
  switch (e->type) {
    case SDL_QUIT: loop->running = 0; return;
    case SDL_CONTROLLERDEVICEADDED: SorvexLoopEvent("controller_added", e->cdevice.which); return;
    case SDL_CONTROLLERDEVICEREMOVED: SorvexLoopEvent("controller_removed", e->cdevice.which); return;
    case SDL_CONTROLLERDEVICEREMAPPED: SorvexLoopEvent("controller_remapped", e->cdevice.which); return;
    case SDL_KEYDOWN: break;
    default: return;
  }
  // Online the browser is open while the game runs on, so its keys arrive here, repeats included,
  // and no hotkey acts. Offline, browser_loop polls its own events.
  if (loop->online && snes_savestate_menu_is_open()) {
    snes_savestate_menu_handle_key(e->key.keysym.sym, e->key.repeat);
    return;
  }
  // Quick keys are polled by SorvexLoopQuickActions and must not act a second time as hotkeys.
  // Repeats are dropped so that a held key does not toggle pause or fullscreen over and over.
  if (is_quick_key(e->key.keysym.scancode) || e->key.repeat) return;
  key_press(loop, e->key);
}

// A window's close comes as its close event and then the quit; a signal
// comes as the quit alone.
static bool s_window_closing, s_quit_asked;

static int quit_watch(void*, SDL_Event* e) {
  // SDL runs a watch when an event is added to its queue, so the order of close and quit is seen
  // here whoever polls them. Close then quit leaves s_quit_asked false; a quit alone sets it.
  if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE) {
    s_window_closing = true;
  } else if (e->type == SDL_QUIT) {
    if (!s_window_closing && !s_quit_asked) fprintf(stderr, "[sorvex] asked to end (a signal): the program ends\n");
    if (!s_window_closing) s_quit_asked = true;
    // One close excuses one quit; a later quit without a close counts as a signal again.
    s_window_closing = false;
  }
  return 1;
}

void SorvexLoopWatchQuit() {
  // A close left over from an earlier run must not hide a signal in this one. s_quit_asked is
  // kept, so a request to end survives from run to run.
  s_window_closing = false;
  // Removing the watch first keeps it registered once, however many runs call this.
  SDL_DelEventWatch(quit_watch, nullptr);
  SDL_AddEventWatch(quit_watch, nullptr);
  // SDL only queues a signal's quit at its next pump: one that comes as a
  // run ends, or between runs, is remembered here instead.
  platform_quit_signal_watch();
}

bool SorvexLoopQuitAsked() {
  // Covers a signal whose quit event SDL has not queued yet. Setting the flag keeps the message to
  // one line, here and in quit_watch.
  if (!s_quit_asked && platform_quit_signal_seen()) {
    fprintf(stderr, "[sorvex] asked to end (a signal): the program ends\n");
    s_quit_asked = true;
  }
  return s_quit_asked;
}

void SorvexLoopHandleEvents(SorvexLoopState* loop) {
  SorvexKeyboardLatchPump();
  SorvexGamepadLatchPump();
  SDL_Event e;
  while (SDL_PollEvent(&e)) SorvexLoopHandleEvent(loop, &e);
}

// ---- Reset ------------------------------------------------------------------

static void set_viewport_from_window(SorvexLoopState* loop) {
  // Starts from the current viewport, which therefore stays in force without a window or when the
  // window reports a zero size.
  SorvexViewport vp = g_sorvex_present.viewport;
  if (loop->window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(loop->window, &w, &h);
    if (w > 0 && h > 0) SorvexCalculateViewport(&vp, &g_video, w, h);
  }
  SorvexSetViewport(&vp);
}

void SorvexLoopReset(SorvexLoopState* loop) {
  if (loop->picker_active) {
    SorvexSetMenuAudioOnly(false);
    if (loop->controls && services().local_controls_destroy) services().local_controls_destroy(loop->controls);
    // The null pointer also makes the versus set-up below skip, so a reset from the picker ends in
    // single player. SorvexLoopPass sees picker_reset and clears the session's versus flag.
    loop->controls = nullptr;
    SorvexSetGpuHd(loop->picker_gpu_hd);
    loop->picker_reset = true;
  }
  // The session reset ends local versus; a race configured before it is set up again.
  const bool versus = SorvexLocalEnabled();
  SorvexTracksSavesFinish();
  RtlReset(1);
  const RtlGameInfo* game = SorvexGameInfo();
  if (game && game->session_reset) game->session_reset();
  if (versus && loop->controls) {
    const uint64_t key = services().local_controls_config ? services().local_controls_config(loop->controls)
                                                           : SorvexLocalConfig();
    // The race is configured after the session reset, which would otherwise undo it, and the pages
    // are reopened only on a configured race. A refusal ends the program.
    if (!SorvexLocalConfigure(key)) Die("Cannot reset local versus");
    if (services().local_controls_reopen) services().local_controls_reopen(loop->controls);
  }
  set_viewport_from_window(loop);
  g_reset_presentation_clock = true;
  loop->picker_active = false;
}

// ---- Modal save-state browser -------------------------------------------------

static void browser_loop(SorvexLoopState* loop) {
  // Armed for the whole time the browser is open; SorvexLoopRunMenu asks afterwards whether the
  // guard tripped.
  SorvexStateGuardArm();
  fprintf(stderr,
          "[sorvex-overlay] save-state browser OPEN - guest frozen until it closes (pad B, or Escape on the "
          "keyboard)\n");
  uint32_t pumps = 0;
  while (snes_savestate_menu_is_open() && loop->running == 1) {
    SDL_Event e;
    // Events are polled here directly, not through SorvexLoopHandleEvent, so slot keys, reset and
    // the other hotkeys do nothing while the browser is open.
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT)
        loop->running = 0;
      else if (e.type == SDL_KEYDOWN)
        snes_savestate_menu_handle_key(e.key.keysym.sym, e.key.repeat);
      else if (loop->gamepad_enabled)
        SorvexGamepadEvent(&loop->gamepad, &e);
    }
    // Closes the browser on a quit too, so it is not left open after this loop ends.
    if (!loop->running) snes_savestate_menu_close();
    if (services().selftest_pump_tick) services().selftest_pump_tick(pumps);
    snes_savestate_menu_poll_nav(SorvexOverlayPadMask(loop->gamepad), static_cast<uint32_t>(platform_tick_count_ms()));
    const uint32_t* image = nullptr;
    int width = 0, height = 0;
    if (!snes_savestate_menu_overlay_image(&image, &width, &height)) image = nullptr;
    if (services().present_frame) services().present_frame(loop->presenter, image, width, height, 1);
    pumps++;
    SDL_Delay(8);
  }
  fprintf(stderr, "[sorvex-overlay] save-state browser CLOSED after %u pumps - guest resuming\n", pumps);
  SorvexStateGuardDisarm();
  // Buttons still held at the close, such as the B that closed it, are hidden from the guest until
  // released; offline_menus drops them from the mask.
  g_overlay_release_mask |= SorvexOverlayPadMask(loop->gamepad);
}

static void pause_audio(const SorvexLoopState* loop, bool pause) {
  if (loop->audio_device) SDL_PauseAudioDevice(loop->audio_device, pause ? 1 : 0);
}

void SorvexLoopRunMenu(SorvexLoopState* loop) {
  if (loop->menu_state != kSorvexMenuBrowser && loop->menu_state != kSorvexMenuRewind) return;
  pause_audio(loop, true);
  SorvexLoopEvent("menu_open", loop->menu_state);
  if (loop->menu_state == kSorvexMenuBrowser)
    browser_loop(loop);
  else
    rewind_loop(loop->presenter, &loop->running, loop->gamepad_enabled ? &loop->gamepad : nullptr);
  SorvexLoopEvent("menu_close", loop->menu_state);
  if (SorvexStateGuardTripped())
    SorvexTitleMessage(loop->window, "State refused: taken on the other cartridge", &loop->title_deadline);
  // Audio resumes only if the settings enable it; otherwise the device stays paused.
  pause_audio(loop, !loop->audio_enabled);
  g_reset_presentation_clock = true;
  // Quick bindings held as the menu closes count as already pressed, so they do not save or load
  // at once.
  g_previous_quick_actions = SorvexQuickActionsHeld(loop->gamepad);
  loop->rewind_request = false;
  loop->was_paused = false;
  loop->menu_state = kSorvexMenuNone;
}

// ---- Quick and scripted actions ---------------------------------------------

static void state_request(SorvexLoopState* loop, bool save, int slot) {
  if (loop->online) {
    auto request = save ? services().netplay_request_save : services().netplay_request_load;
    if (request) request(slot);
    return;
  }
  perform_state_action(loop->window, save, slot, &loop->title_deadline);
}

void SorvexLoopQuickActions(SorvexLoopState* loop) {
  const uint32_t mask = SorvexQuickActionsHeld(loop->gamepad);
  // Keeps only bits that are newly down: with 2 held before and 3 now, pressed is 1. The mask is
  // stored before the lock test, so a press made under the lock does not fire later while still
  // held.
  const uint32_t pressed = mask & ~g_previous_quick_actions;
  g_previous_quick_actions = mask;
  if (!pressed || loop->versus_lock) return;
  // Bit 0 saves and wins when both are pressed in the same pass. Slot 12 lies just past the F-key
  // slots 0 to 11.
  state_request(loop, (pressed & 1) != 0, 12);
}

static bool parse_number(const char* text, long* out, char** end) {
  *out = strtol(text, end, 0);
  // Text without digits leaves end at its start and is refused, as are negative numbers. Base 0
  // reads "0x10" as 16 and "010" as 8.
  return *end != text && *out >= 0;
}

SorvexScriptedState parse_scripted_state(const char* name) {
  SorvexScriptedState s = {-1, 0, false};
  const char* text = getenv(name);
  if (!text || !*text) return s;
  char* end = nullptr;
  long frame = 0;
  if (!parse_number(text, &frame, &end)) {
    fprintf(stderr, "[sorvex-state] %s: expected <frame>[:<slot>]\n", name);
    return s;
  }
  s.frame = frame;
  if (*end == ':') {
    long slot = 0;
    char* slot_end = nullptr;
    // A bad slot keeps slot 0 without dropping the action: "600:3" means frame 600, slot 3, while
    // "600:12" means frame 600, slot 0.
    if (parse_number(end + 1, &slot, &slot_end) && slot <= 11) s.slot = static_cast<int>(slot);
  }
  return s;
}

void SorvexLoopScriptedStates(SorvexLoopState* loop, SorvexScriptedState* save, SorvexScriptedState* load,
                              long frame) {
  // The done flag is needed because a frame number can come round again when a menu or netplay
  // holds the frame back. With equal frames the load follows the save.
  if (!save->done && save->frame >= 0 && frame == save->frame) {
    state_request(loop, true, save->slot);
    save->done = true;
  }
  if (!load->done && load->frame >= 0 && frame == load->frame) {
    state_request(loop, false, load->slot);
    load->done = true;
  }
}
