// Guarded snapshot envelope: building and checking it. Results only;
// nothing is printed.
#include "runtime/snapshot_guard.h"

#include <cstring>

#include "base/crc32.h"

static const uint8_t kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

// Shifting byte by byte fixes the little-endian layout whatever the host's byte order or the
// alignment of p.
static void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= (uint64_t)p[i] << (8 * i);
  return v;
}
static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint32_t get_u32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool snes_snapshot_guard_identity_valid(const char* identity) {
  if (!identity || !identity[0]) return false;
  // The search is bounded to the 32-byte field, so an accepted identity has at most 31 characters
  // and strlen on it cannot exceed the field.
  return memchr(identity, 0, kSnapshotGuardIdentitySize) != nullptr;
}

uint64_t snes_snapshot_guard_finish(uint8_t* buf, uint64_t capacity, uint64_t payload_len, const char* identity) {
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  if (payload_len > UINT64_MAX - kSnapshotGuardOverhead) return 0;  // L + 52 must fit
  uint64_t total = payload_len + kSnapshotGuardOverhead;
  if (!buf) return total;
  if (capacity < total) return 0;
  memcpy(buf, kGuardMagic, 8);
  put_u64(buf + 8, payload_len);
  // The padding must be zero because opening compares all 32 bytes, not just the text.
  memset(buf + 16, 0, kSnapshotGuardIdentitySize);
  memcpy(buf + 16, identity, strlen(identity));
  // The checksum comes last since it covers the finished header as well as the payload. With a
  // payload of 100 bytes it covers 148, is stored at offset 148, and the total is 152.
  put_u32(buf + kSnapshotGuardHeaderSize + payload_len,
          crc32_compute(buf, (size_t)(kSnapshotGuardHeaderSize + payload_len)));
  return total;
}

bool snes_snapshot_guard_present(const uint8_t* buf, uint64_t size) {
  return buf && size >= 8 && memcmp(buf, kGuardMagic, 8) == 0;
}

int snes_snapshot_guard_open(const uint8_t* buf, uint64_t size, const char* identity,
                             const uint8_t** out_payload, uint64_t* out_length) {
  if (!buf || !out_payload || !out_length) return 0;
  if (snes_snapshot_guard_present(buf, size)) {
    if (!snes_snapshot_guard_identity_valid(identity)) return 0;
    // Checked before the subtraction below, which would otherwise wrap for a short buffer.
    if (size < kSnapshotGuardOverhead) return 0;
    uint64_t len = get_u64(buf + 8);
    // The length must match exactly, so a cut-off envelope and one with extra bytes at the end are
    // both refused. A size of 152 demands a stored length of 100.
    if (len != size - kSnapshotGuardOverhead) return 0;
    uint8_t want[kSnapshotGuardIdentitySize] = {};
    memcpy(want, identity, strlen(identity));
    if (memcmp(buf + 16, want, kSnapshotGuardIdentitySize) != 0) return 0;
    // The outputs are written only after this last check, so a refused envelope leaves the
    // caller's variables untouched.
    if (crc32_compute(buf, (size_t)(size - 4)) != get_u32(buf + size - 4)) return 0;
    *out_payload = buf + kSnapshotGuardHeaderSize;
    *out_length = len;
    return 1;
  }
  // Without the magic there is nothing to compare an expected identity with, so the buffer passes
  // only when the caller gave none.
  if (identity) return 0;
  *out_payload = buf;
  *out_length = size;
  return 1;
}
