// Fuzzes the framework's IPS/BPS utility over the input framing both patch
// targets share (patch_fuzz_input.h); flag bit 1 picks a small size limit.
#include <cstdlib>

#include "framework/rom_patch.h"
#include "patch_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PatchFuzzInput in;
  if (!patch_fuzz_input(data, size, &in)) return 0;
  const uint8_t flags = in.flags;
  std::vector<uint8_t>& source = in.source;
  std::vector<uint8_t>& patch = in.patch;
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
