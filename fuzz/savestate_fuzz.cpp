// Fuzzes the save-state loader: slot files are the player's own, and a
// peer's arrive the same way. Byte 0 picks the game record: bit 0 set, one
// that guards its snapshots (only an intact envelope of its identity may
// load); clear, one with plain snapshots (a slot file's envelope, or the
// older plain form). The rest is the file. A refused load must leave the
// machine exactly as it was; after one that loads, the base snapshot is
// loaded back, so every input starts from the same machine.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_snapshot_console()) __builtin_trap();
  static const std::vector<uint8_t> base = [] {
    fuzz_snapshot_game(false);
    return fuzz_snapshot_bytes();
  }();
  if (size < 1 || base.empty()) return 0;
  fuzz_snapshot_game(data[0] & 1);
  // An exact-size heap copy, so that a read past the end is caught.
  const size_t n = size - 1;
  uint8_t* file = static_cast<uint8_t*>(malloc(n ? n : 1));
  memcpy(file, data + 1, n);
  const std::vector<uint8_t> before = fuzz_machine_image();
  if (!RtlLoadSnapshotFromMemory(file, n)) {
    if (fuzz_machine_image() != before) __builtin_trap();
  } else {
    fuzz_snapshot_game(false);
    if (!RtlLoadSnapshotFromMemory(base.data(), base.size())) __builtin_trap();
  }
  free(file);
  return 0;
}
