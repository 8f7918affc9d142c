// Keyboard pad: a copy of the key state with the quick keys cleared, read
// through the key bindings and turned into the pad mask order.
#include "game/input.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "framework/keybinds.h"
#include "game/gamepad.h"

int g_quick_keys[2];
int g_quick_pads[2];

static const uint8_t* s_local_ui_keys;
static const uint8_t* s_state_override;

void SorvexKeyboardSetLocalUiKeys(const uint8_t* keys) { s_local_ui_keys = keys; }
void SorvexKeyboardSetStateOverride(const uint8_t* keys) { s_state_override = keys; }

// Read once per process, like every environment switch.
static bool local_ui_keyboard() {
  static const bool on = getenv("SORVEX_TEST_LOCAL_UI_KEYBOARD") != nullptr;
  return on;
}

// Keys pressed since the last pad read: a tap released again before the
// next read still reads as held once (the state array alone loses it).
static uint8_t s_latched[kSorvexKeyStateBytes];
static bool s_latch_any, s_latch_seen;

void SorvexKeyboardLatchEvent(const SDL_Event* e) {
  if (e->type != SDL_KEYDOWN || e->key.repeat) return;
  const int sc = e->key.keysym.scancode;
  if (sc <= 0 || sc >= kSorvexKeyStateBytes) return;
  s_latched[sc] = 1;
  s_latch_any = true;
}

void SorvexKeyboardLatchPump() {
  if (!s_latch_seen) return;
  memset(s_latched, 0, sizeof s_latched);
  s_latch_any = s_latch_seen = false;
}

// consume: the read is a pad read, after which the next pump drops the latch.
static void keyboard_state(uint8_t* keys, bool consume) {
  memset(keys, 0, kSorvexKeyStateBytes);
  if (local_ui_keyboard()) {
    if (s_local_ui_keys) memcpy(keys, s_local_ui_keys, kSorvexKeyStateBytes);
    return;
  }
  if (s_state_override) {
    memcpy(keys, s_state_override, kSorvexKeyStateBytes);
  } else {
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    if (state && n > 0) memcpy(keys, state, (size_t)(n < kSorvexKeyStateBytes ? n : kSorvexKeyStateBytes));
  }
  if (!s_latch_any) return;
  for (int k = 0; k < kSorvexKeyStateBytes; k++) keys[k] |= s_latched[k];
  if (consume) s_latch_seen = true;
}

static bool quick_key_valid(int scancode) { return scancode >= 1 && scancode < kSorvexKeyStateBytes; }

int keyboard_guest_input_for_player(int player) {
  uint8_t keys[kSorvexKeyStateBytes];
  keyboard_state(keys, true);
  for (int k : g_quick_keys)
    if (quick_key_valid(k)) keys[k] = 0;
  // The bindings answer B in bit 11 down to R in bit 0.
  return keybinds_register_to_pad(keybinds_read_player(keys, player + 1));
}

uint32_t SorvexQuickActionsHeld(SDL_GameController* pad) {
  uint32_t mask = 0;
  SorvexGamepadReadShortcuts(pad, g_quick_pads, 2, &mask);
  uint8_t keys[kSorvexKeyStateBytes];
  keyboard_state(keys, false);
  for (int j = 0; j < 2; j++)
    if (quick_key_valid(g_quick_keys[j]) && keys[g_quick_keys[j]]) mask |= 1u << j;
  return mask;
}
