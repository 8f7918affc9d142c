// Paths beside the executable, the start-up step that makes its folder the
// current directory, and the remembered ROM path in rom.cfg. Every function
// answers 1 on success and 0 on failure; callers fall back to names relative
// to the current directory.
#pragma once
#include <cstddef>

int sneshalcyn_abspath(const char* path, char* out, size_t size);
int sneshalcyn_exe_path(char* out, size_t size);
int sneshalcyn_exe_basename(char* out, size_t size);
// The executable's folder (with its trailing separator) followed by `name`.
int sneshalcyn_exe_dir_path(const char* name, char* out, size_t size);
int sneshalcyn_anchor_to_exe_dir();
int sneshalcyn_rom_cache_read(char* out, size_t size);
int sneshalcyn_rom_cache_write(const char* path);

// Test seam: the executable path the functions above see (null: the real one).
void sneshalcyn_set_exe_path_for_test(const char* path);
