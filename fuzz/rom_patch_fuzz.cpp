// Fuzzes the framework's IPS/BPS utility. Input framed as for the course
// packs' applier: a flag byte, a 16-bit source length (the source is a fixed
// pattern), then the patch; flag bit 0 fixes a BPS patch's source and patch
// CRCs so the action decoder is reached, bit 1 picks a small size limit.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/rom_patch.h"
#include "runtime/crc32.h"

static void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t source_len = (size_t)(data[1] | (data[2] << 8)) % 4096 + 1;
  std::vector<uint8_t> source(source_len);
  for (size_t i = 0; i < source_len; i++) source[i] = (uint8_t)(i * 31 + 7);
  std::vector<uint8_t> patch(data + 3, data + size);
  if ((flags & 1) && patch.size() > 15 && memcmp(patch.data(), "BPS1", 4) == 0) {
    uint8_t* footer = patch.data() + patch.size() - 12;
    put_le32(footer, crc32_compute(source.data(), source.size()));
    put_le32(footer + 8, crc32_compute(patch.data(), patch.size() - 4));
  }
  const size_t limit = (flags & 2) ? 8192 : (16u << 20);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const uint8_t* patch_bytes = patch.empty() ? data : patch.data();
  const int status = snes_rom_patch_apply(source.data(), source.size(), patch_bytes, patch.size(), limit, &out, &out_len);
  if (status == 0) {
    if (!out || out_len > limit) abort();
    if (out_len) {
      // Touch both ends so that a short allocation shows up under ASan.
      volatile uint8_t sink = out[0] ^ out[out_len - 1];
      (void)sink;
    }
    free(out);
  } else if (out || out_len) {
    abort();
  }
  return 0;
}
