// The framework's IPS and BPS patch utility: applies a patch to a ROM image
// in memory into a new buffer bounded by a size limit, and names every
// failure by one of six status codes. Unlike the course packs' applier, an
// IPS truncation here only ever shortens the output. Part of the
// framework's toolkit.
#pragma once
#include <cstddef>
#include <cstdint>

enum SnesRomPatchStatus {
  SNES_ROM_PATCH_OK = 0,
  SNES_ROM_PATCH_INVALID = 1,
  SNES_ROM_PATCH_WRONG_SOURCE = 2,
  SNES_ROM_PATCH_BAD_CHECKSUM = 3,
  SNES_ROM_PATCH_TOO_LARGE = 4,
  SNES_ROM_PATCH_NO_MEMORY = 5,
};

// 1 IPS, 2 BPS, 0 neither.
int snes_rom_patch_detect(const uint8_t* patch, size_t length);
// On status 0 *out holds a malloc'd image of *out_length bytes, which the
// caller frees; on any other status *out is null and *out_length 0.
int snes_rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                         size_t limit, uint8_t** out, size_t* out_length);
const char* snes_rom_patch_status_text(int status);
