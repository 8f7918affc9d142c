// Bounded patch applier (IPS and BPS under fixed size bounds) and the
// activation of patch-based packs, which requires both the source ROM and
// the patched result to match the digests the pack names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "content/catalog.h"

enum : uint32_t {
  CP_PATCH_MAX_IMAGE = 16u * 1024 * 1024,  // source and output images
  CP_PATCH_MAX_PATCH = 32u * 1024 * 1024,
  CP_PATCH_MIN_PATCH = 8,
};

// Applies an IPS or BPS patch. On success *out is a new malloc'd buffer the
// caller frees; on failure nothing is allocated.
bool cp_patch_apply(const uint8_t* source, size_t source_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                    size_t* out_len, char* msg, size_t msg_size);

// Reads the patch file and applies it to rom, activating the result only
// when the ROM matches the pack's source digest and the output matches its
// target (or one of its alternates). rom is never changed.
bool cp_pack_apply(const CpPack* pack, const uint8_t* rom, size_t rom_len, const char* patch_path, uint8_t** out,
                   size_t* out_len, char* msg, size_t msg_size);
