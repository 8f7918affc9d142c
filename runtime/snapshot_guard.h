// Guarded snapshot envelope: wraps a plain snapshot with a magic, its
// length, a game-mode identity text and a CRC-32 trailer, so a snapshot of
// another mode or a damaged one is refused before any byte reaches the
// machine. Layout (little-endian): magic "RSGUARD\x01" (8), u64 length L
// (8), identity NUL-padded (32), payload (L), u32 CRC-32 of all before (4).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t kSnapshotGuardHeaderSize = 48;
constexpr uint64_t kSnapshotGuardOverhead = 52;  // header + CRC trailer
constexpr size_t kSnapshotGuardIdentitySize = 32;
// The identity a snapshot file carries when the game names none (single
// player): the file still gets its length and CRC, so damage is found when
// it is loaded, while snapshots kept in memory stay plain.
constexpr char kSnapshotFileIdentity[] = "snapshot-file-v1";

// Not null, not empty, and a NUL within the first 32 bytes.
bool snes_snapshot_guard_identity_valid(const char* identity);
// Completes the envelope around the payload already at buf + 48. Returns the
// total size (L + 52), or 0 on failure; with buf null, the size needed.
uint64_t snes_snapshot_guard_finish(uint8_t* buf, uint64_t capacity, uint64_t payload_len, const char* identity);
// True when the buffer starts with the envelope's magic (whole or not).
bool snes_snapshot_guard_present(const uint8_t* buf, uint64_t size);
// 1 when the caller may go on with (*out_payload, *out_length): an intact
// envelope of the expected identity, or a plain buffer when none is expected.
int snes_snapshot_guard_open(const uint8_t* buf, uint64_t size, const char* identity,
                             const uint8_t** out_payload, uint64_t* out_length);
