// Save-state modes and slot-file probes (see save_state_modes.h).
#include "game/state/save_state_modes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/features/feature_layer.h"
#include "game/state/state_guard.h"
#include "game/state/state_trailer.h"
#include "game/versus/versus.h"
#include "runtime/snapshot_guard.h"
#include "platform/files.h"

// Works out which kind of session a snapshot came from and whether the running session may load
// it. The mode is one byte in a trailer near the snapshot's end, found through a probe that gives
// the trailer's size, the byte's offset and the two values it must begin with. To judge a slot
// file, the code reads it whole, takes the snapshot out of any envelope and probes it in memory.
// Versus sessions then rely on the preflight; others compare modes and, with a track pack active,
// the catalog hash too.
const SorvexStateProbe kSorvexStateTrailer = {kSorvexTrailerSize, kSorvexTrailerMode, kSorvexTrailerMagic,
                                              kSorvexTrailerVersion};

// Versus wins over a track pack, and both win over the satellite and MSU-1 flags. The sum in the
// last line relies on the enum's numbering: with both flags on, 1 + 1 + 2 = 4, the combined mode.
int SorvexStateModeCurrent() {
  if (SorvexLocalEnabled()) return kSorvexModeVersus;
  if (SorvexTracksStateActive()) return kSorvexModeTrackPack;
  return kSorvexModeStock + (SorvexZephaneActive() ? 1 : 0) + (SorvexMsuActive() ? 2 : 0);
}

const char* SorvexStateModeName(int mode) {
  switch (mode) {
    case kSorvexModeStock: return "stock";
    case kSorvexModeZephane: return "BS Sorvex Zephane";
    case kSorvexModeStockMsu: return "stock + MSU-1";
    case kSorvexModeZephaneMsu: return "BS Sorvex Zephane + MSU-1";
    case kSorvexModeTrackPack: return "track pack";
    case kSorvexModeVersus: return "versus";
    default: return "untagged";
  }
}

int SorvexStateModeCompatible(int snapshot_mode, int session_mode) {
  if (snapshot_mode == kSorvexModeUntagged)
    return session_mode == kSorvexModeStock || session_mode == kSorvexModeZephane;
  return snapshot_mode == session_mode;
}

// The top byte is cast before its shift because 0x80 or more shifted by 24 would overflow a signed
// int. Bytes 78 56 34 12 give 0x12345678.
static uint32_t get_u32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Magic and version fill the first eight bytes, so the mode byte must lie behind them and still
// inside the trailer. Both probes index by these fields without checking them again.
static bool probe_valid(const SorvexStateProbe* probe) {
  return probe && probe->size > 8 && probe->mode_offset >= 8 && probe->mode_offset < probe->size;
}

static int mode_of_byte(uint8_t b) { return b >= 1 && b <= 6 ? b : 0; }

int SorvexStateProbeBytes(const uint8_t* data, uint64_t length, const SorvexStateProbe* probe, int* mode) {
  if (!data || !probe_valid(probe) || length < probe->size) return 0;
  // With 100 bytes of data and a 40-byte trailer, t points at byte 60.
  const uint8_t* t = data + (length - probe->size);
  if (get_u32(t) != probe->magic || get_u32(t + 4) != probe->version) return 0;
  if (mode) *mode = mode_of_byte(t[probe->mode_offset]);
  return 1;
}

int SorvexStateProbeFile(const char* path, const SorvexStateProbe* probe, int* mode) {
  if (!path || !*path || !probe_valid(probe)) return 0;
  FILE* f = platform_file_open_regular_note(path, "savestate");
  if (!f) return 0;
  uint8_t head[8];
  uint8_t byte = 0;
  int ok = 0;
  if (fseeko(f, 0, SEEK_END) == 0) {
    const off_t size = ftello(f);
    const off_t start = size - static_cast<off_t>(probe->size);
    // The order of this chain matters: the file is known to be at least as long as the trailer
    // before the seek to start, which would be negative for a shorter one.
    ok = size >= 0 && static_cast<uint64_t>(size) >= probe->size && fseeko(f, start, SEEK_SET) == 0 &&
         fread(head, 1, 8, f) == 8 && fseeko(f, start + static_cast<off_t>(probe->mode_offset), SEEK_SET) == 0 &&
         fread(&byte, 1, 1, f) == 1 && get_u32(head) == probe->magic && get_u32(head + 4) == probe->version;
  }
  fclose(f);
  if (ok && mode) *mode = mode_of_byte(byte);
  return ok;
}

// A slot file's plain snapshot: the file itself when it is plain, or its
// envelope's payload opened under `identity` (null: the identity the file
// names, so the mode of a versus file can be named in a session that cannot
// load it). The bytes to free, or null when there is no intact snapshot.
static uint8_t* slot_snapshot(const char* path, const char* identity, const uint8_t** payload, uint64_t* length) {
  uint64_t size = 0;
  uint8_t* bytes = local_state_file(path, &size);
  if (!bytes) return nullptr;
  char own[kSnapshotGuardIdentitySize + 1] = {};
  const bool enveloped = snes_snapshot_guard_present(bytes, size);
  if (!identity && enveloped && size >= kSnapshotGuardHeaderSize) memcpy(own, bytes + 16, kSnapshotGuardIdentitySize);
  const char* expect = identity ? identity : enveloped ? own : nullptr;
  const bool ok = (!expect || snes_snapshot_guard_identity_valid(expect)) &&
                  snes_snapshot_guard_open(bytes, size, expect, payload, length);
  if (ok) return bytes;
  free(bytes);
  return nullptr;
}

int SorvexStateFileMode(const char* path, int* mode) {
  if (!path || !*path) return 0;
  const bool local = SorvexLocalEnabled();
  SorvexStateProbe probe = kSorvexStateTrailer;
  // With a track pack active, a 32-byte catalog hash and the course saves follow the trailer. The
  // larger size moves the probe's start back over both, while mode_offset still counts from the
  // trailer's first byte.
  if (!local && SorvexTracksStateActive()) probe.size += kSorvexCourseSavesStateSize + 32;
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  uint8_t* bytes = slot_snapshot(path, local ? sorvex_snapshot_identity() : nullptr, &payload, &length);
  if (!bytes) return 0;
  // A snapshot of another kind ends in the plain trailer: its mode is still named.
  const int ok = SorvexStateProbeBytes(payload, length, &probe, mode) ||
                 SorvexStateProbeBytes(payload, length, &kSorvexStateTrailer, mode);
  free(bytes);
  return ok;
}

// The catalog identity a track-pack snapshot ends with is the active one.
static bool catalog_identity_matches(const char* path) {
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  uint8_t* bytes = slot_snapshot(path, nullptr, &payload, &length);
  if (!bytes) return false;
  // Counted from the end of the payload, the course saves come last and the hash lies just before
  // them.
  const uint64_t back = kSorvexCourseSavesStateSize + 32;
  uint8_t live[32];
  SorvexTracksActiveHash(live);
  const bool same = length >= back && memcmp(payload + length - back, live, 32) == 0;
  free(bytes);
  return same;
}

int SorvexStateFileAcceptable(const char* path) {
  if (!path || !*path) return 0;
  if (SorvexLocalEnabled()) {
    const uint8_t* payload = nullptr;
    uint64_t length = 0;
    uint8_t* bytes = slot_snapshot(path, sorvex_snapshot_identity(), &payload, &length);
    const int ok = bytes && sorvex_snapshot_preflight(payload, length);
    free(bytes);
    return ok;
  }
  int mode = 0;
  if (!SorvexStateFileMode(path, &mode) || !SorvexStateModeCompatible(mode, SorvexStateModeCurrent())) return 0;
  // All track packs share mode 5, so equal modes don't prove that the snapshot fits the active
  // catalog; the hash does.
  return !SorvexTracksStateActive() || catalog_identity_matches(path);
}
