// Why a chosen cartridge image is not the expected one, in the words the
// launcher shows and the game prints when it refuses a cartridge: one set of
// sentences for both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What opening and reading a chosen cartridge image gave: the stat and
// open outcome (errno values, 0 when fine), whether it is a regular file,
// its size, and whether its hashes matched the host's expectations.
struct LmRomOpenResult {
  int stat_errno;
  int regular;
  int open_errno;
  int read_errno;
  int64_t size;
  int hashes_matched;
};

// Looks at the path before opening it and opens it only as a regular file
// (a FIFO or a device would block or never end); fills r's stat, open and
// size parts (size -1 when unknown) and returns the file at its end, or
// null with the open's one-line reason in `why` (may be null) and errno
// kept from the open.
FILE* lm_rom_open(const char* path, LmRomOpenResult* r, char* why, size_t why_size);

// The reason line for a result ("file not found", "wrong size: ..."), empty
// when the image is the expected one. `expected_size` 0 skips the size rule;
// `name` names the expected image ("the NAME ROM has ...").
void lm_rom_verdict_reason(const LmRomOpenResult* r, uint64_t expected_size, const char* name, char* out,
                           size_t size);
