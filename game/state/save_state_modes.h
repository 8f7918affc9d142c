// Save-state modes: which kind of session a snapshot was taken in (one byte
// of the game trailer), their names and compatibility, and the probes that
// read a slot file's mode from its trailer without loading it.
#pragma once
#include <cstdint>

enum : int {
  kSorvexModeUntagged = 0,
  kSorvexModeStock = 1,
  kSorvexModeZephane = 2,
  kSorvexModeStockMsu = 3,
  kSorvexModeZephaneMsu = 4,
  kSorvexModeTrackPack = 5,
  kSorvexModeVersus = 6,
};

// Where a trailer's mode byte lies: the trailer is the last `size` bytes,
// starting with the magic and the version (both u32, little-endian).
struct SorvexStateProbe {
  uint64_t size;
  uint64_t mode_offset;
  uint32_t magic;
  uint32_t version;
};

extern const SorvexStateProbe kSorvexStateTrailer;

int SorvexStateModeCurrent();
// Every number outside 1..6 is "untagged".
const char* SorvexStateModeName(int mode);
// Untagged snapshots load into stock and satellite sessions; any other only
// into a session of its own mode.
int SorvexStateModeCompatible(int snapshot_mode, int session_mode);

// 1 when the buffer ends in a trailer matching the probe; *mode is its mode
// byte when 1..6, else 0.
int SorvexStateProbeBytes(const uint8_t* data, uint64_t length, const SorvexStateProbe* probe, int* mode);
int SorvexStateProbeFile(const char* path, const SorvexStateProbe* probe, int* mode);
// 1 and the mode a slot file records; 0 when none can be read.
int SorvexStateFileMode(const char* path, int* mode);
// 1 when the slot file may be loaded into the running session.
int SorvexStateFileAcceptable(const char* path);
