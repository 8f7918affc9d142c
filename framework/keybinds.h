// Keyboard bindings of up to eight players (file keybinds.ini): twelve SDL
// scancodes per player, the default file written when it is missing, and the
// reading of a keyboard state array into a player's buttons.
#pragma once

#include <cstdint>

constexpr int kKeybindsPlayers = 8;
constexpr int kKeybindsButtons = 12;

// Button order: a, b, x, y, l, r, start, select, up, down, left, right.
struct KeybindsPlayer {
  uint32_t scancode[kKeybindsButtons];  // 0: unbound
};

// Players 3..8 select that player, 2 player 2, any other value player 1.
void keybinds_init(const char* path);
// The player's held buttons in joypad register order: bit 11 b, 10 y,
// 9 select, 8 start, 7 up, 6 down, 5 left, 4 right, 3 a, 2 x, 1 l, 0 r.
int keybinds_read_player(const uint8_t* state, int player);
// The same in the pad-mask order (bit 0 b ... bit 11 r).
int keybinds_read_player_runner(const uint8_t* state, int player);
// Register order to pad-mask order: bit k becomes bit 11 - k.
int keybinds_register_to_pad(int bits);
int keybinds_get_button(int player, int button);
void keybinds_set_button(int player, int button, int scancode);
void keybinds_reset_player(int player);
KeybindsPlayer* keybinds_get();
int keybinds_button_count();
const char* keybinds_button_name(int index);
void keybinds_save();

// Scancode of a key name as the file spells it (SDL's names, a few common
// spellings, and the newer SDL names of the media keys); 0 when unknown.
int keybinds_scancode_from_name(const char* name);
// The name written for a scancode; "None" when unbound or nameless.
const char* keybinds_scancode_name(int scancode);
