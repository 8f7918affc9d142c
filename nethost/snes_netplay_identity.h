// The player's netplay name in config.ini beside the program: key
// PlayerName in the "[Netplay]" section, every other line kept as it was.
#pragma once
#include <cstddef>

// 1 with the name when a non-empty PlayerName was found; else 0 with an
// empty buffer (also for a NULL buffer or size 0).
int snes_netplay_identity_load(char* out, size_t size);
// 1 when config.ini was replaced whole; 0 when it could not be written (the
// old file stays) or memory ran out. NULL stores an empty name.
int snes_netplay_identity_store(const char* name);

// The same over an explicit file (the functions above use config.ini).
int snes_netplay_identity_load_file(const char* path, char* out, size_t size);
int snes_netplay_identity_store_file(const char* path, const char* name);
