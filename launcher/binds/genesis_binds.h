// The Genesis bind store: the keyboard key and gamepad source of each of
// the twelve six-button-pad inputs for four players, kept in the player
// sections "input.p1".."input.p4" of the game's settings file; only the
// edited player's section is rewritten. Served to Genesis hosts; this
// program never selects the "genesis" profile.
#pragma once

// Pad kinds: 0 unbound, 1 gamepad button, 2 gamepad axis (direction -1/+1).
void hui_genesis_binds_init(const char* path);
int hui_genesis_binds_get_key(const char* path, int player, int input);  // player 0..3, input 0..11
int hui_genesis_binds_get_pad(const char* path, int player, int input, int* kind, int* index, int* direction);
void hui_genesis_binds_set_key(const char* path, int player, int input, int code);
void hui_genesis_binds_set_pad(const char* path, int player, int input, int kind, int index, int direction);
void hui_genesis_binds_reset(const char* path, int player);
