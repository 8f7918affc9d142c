// The keyboard pad of a player (through the key bindings file) and the
// quick-save and quick-load inputs; gamepads are game/gamepad.h.
#pragma once

#include <cstdint>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;
union SDL_Event;

// Scancodes of QuickSaveKey and QuickLoadKey (only 1..511 count) and the pad
// binding codes of QuickSavePad and QuickLoadPad: save first, then load.
extern int g_quick_keys[2];
extern int g_quick_pads[2];

constexpr int kSorvexKeyStateBytes = 512;

// Player index 0..3: that player's 12-bit pad mask from the keyboard. The
// quick keys never press a pad button.
int keyboard_guest_input_for_player(int player);
// Bit 0 while the quick-save input is held, bit 1 while the quick-load input
// is held (keyboard keys and gamepad shortcuts alike).
uint32_t SorvexQuickActionsHeld(SDL_GameController* pad);

// The UI self-test's 512-byte virtual key array: read in place of the real
// keyboard while SORVEX_TEST_LOCAL_UI_KEYBOARD is set (null: none).
void SorvexKeyboardSetLocalUiKeys(const uint8_t* keys);
// Key presses are kept from their down event until a pad read after the
// next event pump (see SorvexGamepadLatchEvent): the event handler latches,
// each pump first drops what a pad read has seen.
void SorvexKeyboardLatchEvent(const SDL_Event* event);
void SorvexKeyboardLatchPump();
// Test seam: a 512-byte key state read in place of SDL's (null restores it).
void SorvexKeyboardSetStateOverride(const uint8_t* keys);
