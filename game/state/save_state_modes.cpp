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

const SorvexStateProbe kSorvexStateTrailer = {kSorvexTrailerSize, kSorvexTrailerMode, kSorvexTrailerMagic,
                                              kSorvexTrailerVersion};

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

static uint32_t get_u32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

static bool probe_valid(const SorvexStateProbe* probe) {
  return probe && probe->size > 8 && probe->mode_offset >= 8 && probe->mode_offset < probe->size;
}

static int mode_of_byte(uint8_t b) { return b >= 1 && b <= 6 ? b : 0; }

int SorvexStateProbeBytes(const uint8_t* data, uint64_t length, const SorvexStateProbe* probe, int* mode) {
  if (!data || !probe_valid(probe) || length < probe->size) return 0;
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
    ok = size >= 0 && static_cast<uint64_t>(size) >= probe->size && fseeko(f, start, SEEK_SET) == 0 &&
         fread(head, 1, 8, f) == 8 && fseeko(f, start + static_cast<off_t>(probe->mode_offset), SEEK_SET) == 0 &&
         fread(&byte, 1, 1, f) == 1 && get_u32(head) == probe->magic && get_u32(head + 4) == probe->version;
  }
  fclose(f);
  if (ok && mode) *mode = mode_of_byte(byte);
  return ok;
}

// A guarded file's payload under the identity it was written with (so the
// mode of a versus file can be named in a session that cannot load it).
static int envelope_mode(const char* path, const char* identity, int* mode) {
  uint64_t size = 0;
  uint8_t* bytes = local_state_file(path, &size);
  if (!bytes) return 0;
  char own[kSnapshotGuardIdentitySize + 1] = {};
  if (!identity && size >= kSnapshotGuardHeaderSize) memcpy(own, bytes + 16, kSnapshotGuardIdentitySize);
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  const char* expect = identity ? identity : own;
  int ok = snes_snapshot_guard_identity_valid(expect) &&
           snes_snapshot_guard_open(bytes, size, expect, &payload, &length) &&
           SorvexStateProbeBytes(payload, length, &kSorvexStateTrailer, mode);
  free(bytes);
  return ok;
}

static bool file_is_envelope(const char* path) {
  FILE* f = platform_file_open_regular_note(path, "savestate");
  if (!f) return false;
  char magic[8];
  const bool yes = fread(magic, 1, 8, f) == 8 && memcmp(magic, "RSGUARD\x01", 8) == 0;
  fclose(f);
  return yes;
}

int SorvexStateFileMode(const char* path, int* mode) {
  if (!path || !*path) return 0;
  if (SorvexLocalEnabled()) return envelope_mode(path, sorvex_snapshot_identity(), mode);
  SorvexStateProbe probe = kSorvexStateTrailer;
  if (SorvexTracksStateActive()) probe.size += kSorvexCourseSavesStateSize + 32;
  if (SorvexStateProbeFile(path, &probe, mode)) return 1;
  return file_is_envelope(path) && envelope_mode(path, nullptr, mode);
}

static bool catalog_identity_matches(const char* path) {
  FILE* f = platform_file_open_regular_note(path, "savestate");
  if (!f) return false;
  uint8_t stored[32];
  uint8_t live[32];
  const off_t back = static_cast<off_t>(kSorvexCourseSavesStateSize + 32);
  bool same = fseeko(f, 0, SEEK_END) == 0 && ftello(f) >= back && fseeko(f, -back, SEEK_END) == 0 &&
              fread(stored, 1, 32, f) == 32;
  fclose(f);
  if (!same) return false;
  SorvexTracksActiveHash(live);
  return memcmp(stored, live, 32) == 0;
}

int SorvexStateFileAcceptable(const char* path) {
  if (!path || !*path) return 0;
  if (SorvexLocalEnabled()) {
    uint64_t size = 0;
    uint8_t* bytes = local_state_file(path, &size);
    if (!bytes) return 0;
    const uint8_t* payload = nullptr;
    uint64_t length = 0;
    const int ok = snes_snapshot_guard_open(bytes, size, sorvex_snapshot_identity(), &payload, &length) &&
                   sorvex_snapshot_preflight(payload, length);
    free(bytes);
    return ok;
  }
  int mode = 0;
  if (!SorvexStateFileMode(path, &mode) || !SorvexStateModeCompatible(mode, SorvexStateModeCurrent())) return 0;
  return !SorvexTracksStateActive() || catalog_identity_matches(path);
}
