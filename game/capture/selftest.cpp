// The overlay self-test, its virtual gamepad, the menu pad replay and the
// online menu and source drills (see selftest.h).
#include "game/capture/selftest.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "framework/snes_rewind.h"
#include "framework/snes_savestate_menu.h"
#include "game/input_config.h"
#include "runtime/rtl_host.h"
#include "game/capture/scripted_input.h"
#include "game/shell_flags.h"
#include "game/versus/versus.h"
#include "nethost/snes_netplay_menu.h"

const uint8_t kSelftestPadBitButtons[12] = {
    kSelftestSouth, kSelftestWest, kSelftestBack, kSelftestStart, kSelftestUp,          kSelftestDown,
    kSelftestLeft,  kSelftestRight, kSelftestEast, kSelftestNorth, kSelftestLeftShoulder, kSelftestRightShoulder};

namespace {

constexpr char kTag[] = "[sorvex-overlay-selftest]";
constexpr int kPhaseNone = 0, kPhaseBrowser = 1, kPhaseRewind = 2;
constexpr uint32_t kOpenedBrowser = 1, kOpenedRewind = 2, kOpenedByKey = 4;

struct Selftest {
  SDL_Joystick* pad;
  char guid[33];
  long frame;  // the overlay self-test's first frame, -1 off
  bool menu_pad_replay;
  int phase;
  uint32_t opened;
  bool via_keyboard;
  // The steps at frames N, N+60, N+120 and N+180 taken so far. A step acts
  // once: the frame counter stands still while an overlay holds the guest,
  // so the same frame number is simulated again after it closes.
  int steps_done;
  bool online_menu, online_source;
  int menu_stage;  // the online menu drill's stage, 0..5
  uint32_t menu_pumps;
  bool source_started, source_checked;
  long down_until, start_until;  // the source drill's press windows, -1 not reached
};

Selftest s_test = {nullptr, {}, -1, false, kPhaseNone, 0, false, 0, false, false, 0, 0, false, false, -1, -1};

void press(int button, bool down) {
  if (s_test.pad) SDL_JoystickSetVirtualButton(s_test.pad, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void release_all() {
  for (int b = 0; b < kSelftestButtons; b++) press(b, false);
}

// The pad's new state reaches the game-controller reads only through an update.
void publish() { SDL_JoystickUpdate(); }

bool attach() {
  s_test.pad = SorvexAttachVirtualPad("Sorvex overlay self-test pad");
  if (!s_test.pad) return false;
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(s_test.pad), s_test.guid, sizeof s_test.guid);
  return true;
}

void fail(const char* text) {
  fprintf(stderr, "%s FAIL: %s\n", kTag, text);
  g_selftest_failed = true;
}

// A key-down as the keyboard would send it.
bool push_key(SDL_Keycode key, uint16_t mod) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  return SDL_PushEvent(&e) == 1;
}

// A key-down of the SaveStateMenu hotkey; false when it is unbound.
bool push_menu_key() {
  if (!g_hotkey_menu.bound) return false;
  uint16_t mod = 0;
  if (g_hotkey_menu.mods & kSorvexModShift) mod |= KMOD_LSHIFT;
  if (g_hotkey_menu.mods & kSorvexModCtrl) mod |= KMOD_LCTRL;
  if (g_hotkey_menu.mods & kSorvexModAlt) mod |= KMOD_LALT;
  return push_key(g_hotkey_menu.key, mod);
}

void menu_pad_replay(long frame) {
  const uint32_t bits = SorvexReplayInput(static_cast<uint32_t>(frame));
  release_all();
  for (int bit = 0; bit < 12; bit++)
    if (bits & (1u << bit)) press(kSelftestPadBitButtons[bit], true);
  publish();
}

void step_pad_open(long frame, int phase, int shoulder, const char* combo) {
  fprintf(stderr, "%s frame %ld: %s\n", kTag, frame, combo);
  s_test.phase = phase;
  s_test.via_keyboard = false;
  press(kSelftestBack, true);
  press(shoulder, true);
  publish();
}

void step_pad_verdict(long frame) {
  if (s_test.opened == (kOpenedBrowser | kOpenedRewind)) {
    fprintf(stderr, "%s ok: browser and rewind both opened and closed from the pad\n", kTag);
  } else {
    fprintf(stderr, "%s FAIL: %s never opened from the pad\n", kTag,
            (s_test.opened & kOpenedBrowser) ? "rewind" : "the save-state browser");
    g_selftest_failed = true;
  }
  fprintf(stderr, "%s frame %ld: pressing the SaveStateMenu key\n", kTag, frame);
  s_test.phase = kPhaseBrowser;
  s_test.via_keyboard = true;
  if (!push_menu_key()) fail("SaveStateMenu is unbound");
}

void step_final() {
  if (!(s_test.opened & kOpenedByKey)) fail("the save-state browser never opened from the keyboard");
  fprintf(stderr, "%s %s\n", kTag,
          g_selftest_failed
              ? "FAIL"
              : "ok: browser opened from pad and keyboard, rewind opened from the pad, both closed, and the game "
                "resumed");
  s_test.phase = kPhaseNone;  // overlays the player opens later are left alone
}

void overlay_step(long frame) {
  if (s_test.frame < 0) return;
  const long at = s_test.frame + 60L * s_test.steps_done;
  if (s_test.steps_done >= 4 || frame != at) {
    release_all();
    publish();
    return;
  }
  switch (s_test.steps_done++) {
    case 0: step_pad_open(frame, kPhaseBrowser, kSelftestRightShoulder, "Select+R"); break;
    case 1: step_pad_open(frame, kPhaseRewind, kSelftestLeftShoulder, "Select+L"); break;
    case 2: step_pad_verdict(frame); break;
    default: step_final(); break;
  }
}

// The online menu drill: the browser opened from its key, a save from the
// pad's X once the shared menu holds every peer, then Escape. Each stage
// waits for the shared menu to be idle, so a save still going round the
// peers is never cut short.
void online_menu_drill(long frame) {
  switch (s_test.menu_stage) {
    case 0:
      if (frame <= 599) return;
      if (!push_menu_key()) fail("SaveStateMenu is unbound");
      s_test.menu_stage = 1;
      return;
    case 1:
      if (!snes_netplay_menu_idle()) return;
      press(kSelftestNorth, true);
      publish();
      s_test.menu_stage = 2;
      return;
    case 2:
      release_all();
      publish();
      s_test.menu_pumps = 0;
      s_test.menu_stage = 3;
      return;
    case 3:
      if (++s_test.menu_pumps <= 30 || !snes_netplay_menu_idle()) return;
      push_key(SDLK_ESCAPE, 0);
      s_test.menu_stage = 4;
      return;
    case 4:
      if (snes_savestate_menu_is_open()) return;
      fprintf(stderr, "online-menu-test: actual keyboard open/cancel and SDL pad save PASS\n");
      s_test.menu_stage = 5;
      return;
    default: return;
  }
}

// A press held on the passes of frames first..last. A pass may simulate up
// to four frames and so step over a three-frame window; the press is then
// held on the passes of the first frame after it instead, so it is never
// lost.
bool press_window(long frame, long first, long last, long* until) {
  if (frame < first) return false;
  if (*until < 0) *until = frame > last ? frame : last;
  return frame <= *until;
}

// The online source drill: once the machine pages are up the boot script
// lets go, and the pad moves and confirms; only the seat whose configured
// source is the gamepad may follow it.
void online_source_drill(long frame) {
  const uint8_t* record = SorvexOnlineCompleted();
  const SorvexOnlineState* o = reinterpret_cast<const SorvexOnlineState*>(record);
  if (!s_test.source_started) {
    if (o->phase != 1) return;
    if (!SorvexReplayConfigure(nullptr, getenv("SORVEX_VIEWPORT_SCRIPT"))) Die("Cannot stop source-test boot script");
    s_test.source_started = true;
  }
  release_all();
  if (press_window(frame, 430, 432, &s_test.down_until)) press(kSelftestDown, true);
  if (press_window(frame, 480, 482, &s_test.start_until)) press(kSelftestStart, true);
  publish();
  if (frame <= 599 || s_test.source_checked) return;
  s_test.source_checked = true;
  const unsigned p1 = (unsigned)(o->key >> 16) & 0xFF, p2 = (unsigned)(o->key >> 24) & 0xFF;
  const bool pass = o->phase == 1 && o->ready == 1 && p1 == 2 && p2 == 1;
  fprintf(stderr,
          "online-source-test: one controller moves/confirms only its configured client %s (phase=%u ready=%u "
          "cars=%u,%u)\n",
          pass ? "PASS" : "FAIL", o->phase, o->ready, p1, p2);
  if (!pass) g_selftest_failed = true;
}

}  // namespace

SDL_Joystick* SorvexAttachVirtualPad(const char* name) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = kSelftestButtons;
  desc.button_mask = (1u << kSelftestButtons) - 1;  // the standard layout's first 15 buttons, in order
  desc.axis_mask = (1u << 6) - 1;
  desc.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return nullptr;
  SDL_Joystick* pad = SDL_JoystickOpen(index);
  if (!pad) SDL_JoystickDetachVirtual(index);
  return pad;
}

bool SorvexDetachVirtualPad(SDL_Joystick* pad) {
  if (!pad) return false;
  const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
  SDL_JoystickClose(pad);
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return SDL_JoystickDetachVirtual(i) == 0;
  return false;
}

void SorvexSelftestStart(const SorvexSelftestSwitches* sw) {
  s_test.frame = sw->overlay_frame;
  s_test.menu_pad_replay = sw->menu_pad_replay;
  s_test.phase = kPhaseNone;
  s_test.opened = 0;
  s_test.via_keyboard = false;
  s_test.steps_done = 0;
  s_test.online_menu = sw->online_menu;
  s_test.online_source = sw->online_source;
  s_test.menu_stage = 0;
  s_test.menu_pumps = 0;
  s_test.source_started = s_test.source_checked = false;
  s_test.down_until = s_test.start_until = -1;
  if (s_test.pad) return;
  if (sw->overlay_frame < 0 && !sw->menu_pad_replay && !sw->online_menu && !sw->online_source) return;
  const bool ok = attach();
  fprintf(stderr, "%s virtual gamepad %s\n", kTag, ok ? "attached" : "FAILED to attach");
  if (!ok) g_selftest_failed = true;
}

bool SorvexSelftestPadExists() { return s_test.pad != nullptr; }

const char* SorvexSelftestGuid() { return s_test.pad ? s_test.guid : nullptr; }

bool SorvexSelftestMenuPadReplay() { return s_test.pad && s_test.menu_pad_replay; }

void SorvexSelftestFrame(long frame) {
  if (!s_test.pad) return;
  if (s_test.menu_pad_replay)
    menu_pad_replay(frame);
  else
    overlay_step(frame);
}

void SorvexSelftestOnlinePass(long frame) {
  if (!s_test.pad || !SorvexOnlineEnabled()) return;
  if (s_test.online_menu) online_menu_drill(frame);
  if (s_test.online_source) online_source_drill(frame);
}

void selftest_pump_tick(uint32_t pumps) {
  if (!s_test.pad || s_test.phase == kPhaseNone) return;
  const bool browser = s_test.phase == kPhaseBrowser;
  switch (pumps) {
    case 0: s_test.opened |= s_test.via_keyboard ? kOpenedByKey : static_cast<uint32_t>(s_test.phase); return;
    case 2: release_all(); break;
    case 6: press(browser ? kSelftestDown : kSelftestLeft, true); break;
    case 9: press(browser ? kSelftestDown : kSelftestLeft, false); break;
    case 14:
      press(!browser && getenv("SORVEX_TEST_REWIND_COMMIT") ? kSelftestEast : kSelftestSouth, true);
      break;
    case 40:
      fprintf(stderr, "%s FAIL: %s did not close from the pad within 40 pumps\n", kTag,
              browser ? "the save-state browser" : "rewind");
      g_selftest_failed = true;
      if (browser)
        snes_savestate_menu_close();
      else
        snes_rewind_close();
      return;
    default: return;
  }
  publish();
}
