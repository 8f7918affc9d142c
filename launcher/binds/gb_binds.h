// The Game Boy bind store: two keyboard keys per Game Boy button as flat
// "keyboard.<button>.<slot>" entries of the game's runtime preferences
// file, whose other lines are kept. A key serves one slot at a time.
// Served to Game Boy hosts; this program never selects "gb" or "gbc".
#pragma once

void hui_gb_binds_init(const char* path);
int hui_gb_binds_get(const char* path, int button);  // button 0..7, slot 0
int hui_gb_binds_get_slot(const char* path, int button, int slot);
void hui_gb_binds_set_slot(const char* path, int button, int slot, int code);
void hui_gb_binds_set(const char* path, int button, int code);
void hui_gb_binds_reset(const char* path);
