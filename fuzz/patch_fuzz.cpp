// Fuzzes the bounded IPS/BPS applier of the course packs, over the input
// framing both patch targets share (patch_fuzz_input.h).
#include <cstdlib>

#include "content/import/patch.h"
#include "patch_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PatchFuzzInput in;
  if (!patch_fuzz_input(data, size, &in)) return 0;
  std::vector<uint8_t>& source = in.source;
  std::vector<uint8_t>& patch = in.patch;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  char msg[128];
  const uint8_t* patch_bytes = patch.empty() ? data : patch.data();
  if (cp_patch_apply(source.data(), source.size(), patch_bytes, patch.size(), &out, &out_len, msg, sizeof msg)) {
    if (!out || out_len < 1 || out_len > CP_PATCH_MAX_IMAGE) abort();
    // Touch both ends so that a short allocation shows up under ASan.
    volatile uint8_t sink = out[0] ^ out[out_len - 1];
    (void)sink;
    free(out);
  } else if (out) {
    abort();
  }
  return 0;
}
