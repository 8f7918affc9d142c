// The launcher's keyboard-binding store "keybinds.ini": sixteen named
// buttons for four players as SDL scancodes (0 unbound), for the consoles
// without a bind store of their own (the SNES among them). The game's own
// reader (framework/keybinds) reads the same file; each reads the other's.
#pragma once
#include <cstdint>

constexpr int kHuiKeybindPlayers = 4;
constexpr int kHuiKeybindButtons = 16;

// Resets the four players to the defaults, sets the file path ("keybinds.ini"
// in the folder of `path`, or the current folder), loads the file, or
// writes the default file when there is none.
void halcynui_keybinds_init(const char* path);
int32_t (*halcynui_keybinds_get())[kHuiKeybindButtons];
int halcynui_keybinds_button_count();
// "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left",
// "right", "l2", "r2", "l3", "r3"; "?" outside 0..15.
const char* halcynui_keybinds_button_name(int index);
int halcynui_keybinds_get_button(int player, int button);  // player 1..4
void halcynui_keybinds_set_button(int player, int button, int scancode);
void halcynui_keybinds_reset_player(int player);
// 1 when keybinds.ini was written; 0 with the reason kept as a settings write failure.
int halcynui_keybinds_save();
// The player's held buttons in joypad register order (bit 11 b, 10 y,
// 9 select, 8 start, 7 up, 6 down, 5 left, 4 right, 3 a, 2 x, 1 l, 0 r);
// `state` holds one byte per scancode (SDL_GetKeyboardState).
int halcynui_keybinds_read_player(const uint8_t* state, int player);
// The file path in use (for tests and logs).
const char* halcynui_keybinds_path();
