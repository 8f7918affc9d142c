// The input framing of the two patch appliers' fuzz targets (the course
// packs' and the framework's): a flag byte, a 16-bit source length (the
// source is a fixed pattern), then the patch. Flag bit 0 fixes a BPS patch's
// source and patch CRCs, so the fuzzer reaches the action decoder instead of
// stopping at the checksum; the other bits are the target's own.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/crc32.h"

struct PatchFuzzInput {
  uint8_t flags;
  std::vector<uint8_t> source;
  std::vector<uint8_t> patch;
};

inline void patch_fuzz_put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// False for inputs too short to frame.
inline bool patch_fuzz_input(const uint8_t* data, size_t size, PatchFuzzInput* in) {
  if (size < 3) return false;
  in->flags = data[0];
  const size_t source_len = (size_t)(data[1] | (data[2] << 8)) % 4096 + 1;
  in->source.resize(source_len);
  for (size_t i = 0; i < source_len; i++) in->source[i] = (uint8_t)(i * 31 + 7);
  in->patch.assign(data + 3, data + size);
  std::vector<uint8_t>& p = in->patch;
  if ((in->flags & 1) && p.size() > 15 && memcmp(p.data(), "BPS1", 4) == 0) {
    uint8_t* footer = p.data() + p.size() - 12;
    patch_fuzz_put_le32(footer, crc32_compute(in->source.data(), in->source.size()));
    patch_fuzz_put_le32(footer + 8, crc32_compute(p.data(), p.size() - 4));
  }
  return true;
}
