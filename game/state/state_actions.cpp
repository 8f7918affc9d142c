// Save-state actions and the rewind loop (see state_actions.h).
#include "game/state/state_actions.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/snes_osd.h"
#include "framework/snes_rewind.h"
#include "framework/snes_savestate_menu.h"
#include "game/gamepad.h"
#include "game/input.h"
#include "game/loop_services.h"
#include "game/state/save_state_modes.h"
#include "game/shell_flags.h"
#include "game/state/state_guard.h"
#include "launcher/window_title.h"
#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_saves.h"
#include "runtime/rtl_snapshot.h"

// Saves and loads slots for the player and runs the modal rewind filmstrip. A slot action resolves
// the path, saves or loads, and reports the outcome in the title, on the display and in the log. A
// load is first judged from the file alone, then carried out under the state guard, which also
// covers a rewind commit. While the filmstrip is open, its loop polls events, turns keys and pad
// changes into steps, a commit or a close, and presents the overlay, so no guest frame runs from
// here.
void SorvexTitleMessage(SDL_Window* window, const char* message, uint64_t* title_deadline) {
  char title[192];
  snprintf(title, sizeof title, "%s - %s", kWindowTitle, message);
  window_title_set(window, title);
  if (title_deadline) *title_deadline = platform_tick_count_ms() + kSorvexTitleMessageMs;
}

// A load the game refuses after the runtime restored the machine is put
// back from the guard snapshot, so it must count as failed here.
static bool load_guarded(const char* path) {
  // Arming clears an old refusal and takes the snapshot that a refused load is undone from, so it
  // must come before the load. The flag is read afterwards because ok alone can be true for a load
  // that was refused and undone.
  SorvexStateGuardArm();
  const int ok = RtlLoadSnapshot(path);
  const bool refused = SorvexStateGuardTripped() != 0;
  SorvexStateGuardDisarm();
  return ok && !refused;
}

static bool load_slot(int slot, const char* path) {
  if (!SorvexStateFileAcceptable(path)) {
    int mode = 0;
    // The two names can be equal: a track-pack snapshot of another catalog is refused although its
    // mode matches.
    if (SorvexStateFileMode(path, &mode))
      fprintf(stderr, "[sorvex-state] slot %d holds a %s snapshot; this session is %s\n", slot + 1,
              SorvexStateModeName(mode), SorvexStateModeName(SorvexStateModeCurrent()));
    SorvexLoopEvent("load_failed", slot);
    return false;
  }
  if (!load_guarded(path)) {
    SorvexLoopEvent("load_failed", slot);
    return false;
  }
  SorvexLoopEvent("load", slot);
  g_reset_presentation_clock = true;
  if (g_compare_mode7) g_compare_pause_after_frame = true;
  return true;
}

static bool save_slot(int slot, const char* path) {
  RtlEnsureSaveDir();
  if (!RtlSaveSnapshot(path)) {
    SorvexLoopEvent("save_failed", slot);
    return false;
  }
  snes_savestate_menu_note_slot_saved(slot);
  SorvexLoopEvent("save", slot);
  return true;
}

void perform_state_action(SDL_Window* window, bool save, int slot, uint64_t* title_deadline) {
  char path[256];
  // Slots count from 0 in the code and in loop events, but from 1 in messages, so slot 0 is shown
  // as "slot 1".
  RtlSaveSlotPath(slot, path, sizeof path);
  const bool ok = save ? save_slot(slot, path) : load_slot(slot, path);
  const char* verb = save ? "save" : "load";
  const char* outcome = ok ? "succeeded" : "failed";
  char message[160];
  if (slot == kRtlQuickSlot)
    snprintf(message, sizeof message, "Quick %s %s", verb, outcome);
  else
    snprintf(message, sizeof message, "State %s %s (slot %d)", verb, outcome, slot + 1);
  SorvexTitleMessage(window, message, title_deadline);
  snes_osd_push(message, 0);
  fprintf(stderr, "[sorvex-state] %s slot %d: %s\n", verb, slot + 1, ok ? "ok" : "FAILED");
}

// ---- Rewind filmstrip -------------------------------------------------------

uint32_t SorvexOverlayPadMask(SDL_GameController* pad) {
  // Keyboard and gamepad are merged, so either can drive the overlay; the mask keeps the twelve
  // low bits, 0 to 11.
  return static_cast<uint32_t>(keyboard_guest_input_for_player(0) | (pad ? SorvexGamepadRead(pad) : 0)) & 0xFFF;
}

// Read once per process, like every environment switch.
static bool commit_checked() {
  static const bool on = getenv("SORVEX_TEST_REWIND_COMMIT") != nullptr;
  return on;
}

// The commit runs under the guard, so a snapshot the game refuses puts the
// frozen frame back instead of resetting the session.
static void rewind_commit() {
  // The copy of guest memory is made only for the self-test. If it can't be allocated, the commit
  // still runs and just the check is skipped.
  uint8_t* before = commit_checked() ? static_cast<uint8_t*>(malloc(sizeof g_ram)) : nullptr;
  if (before) memcpy(before, g_ram, sizeof g_ram);
  SorvexStateGuardArm();
  snes_rewind_commit();
  SorvexStateGuardDisarm();
  if (!before) return;
  // The check expects the commit to change guest memory, so identical contents before and after
  // count as a self-test failure.
  if (memcmp(before, g_ram, sizeof g_ram) != 0) {
    SorvexLoopEvent("rewind_restore_checked", 1);
    fprintf(stderr, "[sorvex-overlay-selftest] rewind restored guest memory\n");
  } else {
    g_selftest_failed = true;
  }
  free(before);
}

// Pad state carried from one pump to the next: the previous mask finds new presses, the rest times
// the repeat of a held direction.
struct RewindHold {
  uint32_t previous;
  uint32_t held;  // kSorvexPadLeft or kSorvexPadRight, 0 none
  uint64_t hold_start;
  uint64_t last_repeat;
};

static void rewind_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_RIGHT: snes_rewind_step(+1); break;
    case SDLK_LEFT: snes_rewind_step(-1); break;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: snes_rewind_close(); break;
    case SDLK_RETURN:
    case SDLK_SPACE: rewind_commit(); break;
    default: break;
  }
}

// A held direction steps at once, again after 350 ms, then every 90 ms.
static void rewind_pad(RewindHold* h, uint32_t mask, uint64_t now) {
  const uint32_t pressed = mask & ~h->previous;
  if (pressed & kSorvexPadLeft) snes_rewind_step(-1);
  if (pressed & kSorvexPadRight) snes_rewind_step(+1);
  // Asked again before each button because an earlier action in the same pump may have closed the
  // filmstrip: with A and B pressed together, B does nothing once A's commit has closed it.
  if ((pressed & kSorvexPadA) && snes_rewind_is_open()) rewind_commit();
  if ((pressed & kSorvexPadB) && snes_rewind_is_open()) snes_rewind_close();
  const uint32_t d = mask & (kSorvexPadLeft | kSorvexPadRight);
  // Left and right together cancel the repeat. When one is let go, the other starts a new hold and
  // waits the full delay again.
  if (d == 0 || d == (kSorvexPadLeft | kSorvexPadRight)) {
    h->held = 0;
  } else if (d == h->held) {
    // A direction pressed at 1000 ms can repeat from 1350 on. If that pump runs at 1353, the next
    // step comes at 1443 or later, as the interval counts from the actual step.
    if (now - h->hold_start > 349 && now - h->last_repeat > 89) {
      snes_rewind_step(d == kSorvexPadLeft ? -1 : +1);
      h->last_repeat = now;
    }
  } else {
    h->held = d;
    h->hold_start = h->last_repeat = now;
  }
  h->previous = mask;
}

void rewind_loop(SorvexPresenter* presenter, int* running, SDL_GameController** pads) {
  fprintf(stderr,
          "[sorvex-overlay] rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right "
          "scrub, A or Enter commits)\n");
  uint32_t pumps = 0;
  RewindHold hold = {};
  while (snes_rewind_is_open() && *running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT)
        *running = 0;
      else if (e.type == SDL_KEYDOWN)
        rewind_key(e.key.keysym.sym);
      else if (pads)
        SorvexGamepadEvent(pads, &e);
    }
    // A quit closes the filmstrip too, so it isn't left open when the loop ends.
    if (!*running) snes_rewind_close();
    if (g_sorvex_loop_services.selftest_pump_tick) g_sorvex_loop_services.selftest_pump_tick(pumps);
    const uint64_t now = platform_tick_count_ms();
    // Key events or the self-test tick may have closed the filmstrip since the loop condition was
    // tested.
    if (snes_rewind_is_open()) rewind_pad(&hold, SorvexOverlayPadMask(pads ? *pads : nullptr), now);
    const uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    if (!snes_rewind_overlay_image(&pixels, &width, &height)) pixels = nullptr;
    if (g_sorvex_loop_services.present_frame) g_sorvex_loop_services.present_frame(presenter, pixels, width, height, 0);
    SDL_Delay(8);
    pumps++;
  }
  fprintf(stderr, "[sorvex-overlay] rewind filmstrip CLOSED after %u pumps - guest resuming\n", pumps);
  // Records the buttons still down at the close, such as the A that has just committed.
  g_overlay_release_mask |= SorvexOverlayPadMask(pads ? *pads : nullptr);
}
