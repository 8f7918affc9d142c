// The state guard, the versus identities and preflight (see state_guard.h).
#include "game/state/state_guard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/features/feature_layer.h"
#include "game/game_info.h"
#include "game/state/save_state_modes.h"
#include "game/state/state_trailer.h"
#include "game/versus/versus.h"
#include "runtime/rtl_snapshot.h"
#include "runtime/snapshot_guard.h"
#include "platform/files.h"

// Allocated on the first arm and kept for the process.
static uint8_t* s_state_guard_blob;
// Stays 0 until the buffer exists, then holds its full capacity.
static uint64_t s_state_guard_cap;
// Nonzero only while a guard snapshot is armed; the buffer's old bytes don't count once this is 0.
static uint64_t s_state_guard_len;
static bool s_state_guard_restoring;

void SorvexStateGuardArm() {
  SorvexStateModeRefusedClear();
  // Cleared before anything can fail, so a failed arm leaves no snapshot rather than an outdated
  // one that a restore would load.
  s_state_guard_len = 0;
  if (!s_state_guard_blob) {
    s_state_guard_blob = static_cast<uint8_t*>(malloc(kSorvexGuardCapacity));
    if (!s_state_guard_blob) {
      s_state_guard_cap = 0;
      fprintf(stderr, "[sorvex-state] guard snapshot unavailable (out of memory)\n");
      return;
    }
    s_state_guard_cap = kSorvexGuardCapacity;
  }
  const uint64_t n = RtlSaveSnapshotToMemory(s_state_guard_blob, s_state_guard_cap);
  // A length above the capacity means the snapshot did not fit, so it is treated like a failure.
  if (n == 0 || n > s_state_guard_cap) {
    fprintf(stderr, "[sorvex-state] guard snapshot failed; a refused load cannot be undone this session\n");
    return;
  }
  s_state_guard_len = n;
}

void SorvexStateGuardDisarm() { s_state_guard_len = 0; }
uint64_t SorvexStateGuardLength() { return s_state_guard_len; }
bool SorvexStateGuardRestoring() { return s_state_guard_restoring; }

// Reading the flag also clears it: a second call without a new refusal returns 0.
int SorvexStateGuardTripped() {
  const bool was = SorvexStateModeRefused();
  SorvexStateModeRefusedClear();
  return was ? 1 : 0;
}

void SorvexStateGuardRestore() {
  if (!s_state_guard_len) {
    fprintf(stderr, "[sorvex-state] no guard snapshot; resetting the machine\n");
    session_reset();
    return;
  }
  // Set just around the reload, so that code running during it can tell the undo from an ordinary
  // load.
  s_state_guard_restoring = true;
  if (!RtlLoadSnapshotFromMemory(s_state_guard_blob, s_state_guard_len)) {
    fprintf(stderr, "[sorvex-state] could not restore the pre-load snapshot; resetting\n");
    session_reset();
  }
  s_state_guard_restoring = false;
}

const char* sorvex_snapshot_identity() {
  // Online is asked first because an online session can also count as local, and it needs its own
  // identity.
  if (SorvexOnlineEnabled()) return kSorvexOnlineIdentity;
  if (SorvexLocalEnabled()) return kSorvexLocalIdentity;
  return nullptr;
}

static uint32_t get_u32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// An online payload's block must belong to the running online session, and
// in the race phases (4, 5) agree with the local block that follows it.
static bool online_block_fits(const uint8_t* online, const uint8_t* local) {
  if (!SorvexOnlineValidate(online)) return false;
  const uint8_t* live = SorvexOnlineCompleted();
  if (online[0x28] != live[0x44] || online[0x3f] != live[0x36]) return false;
  const uint8_t phase = online[0x26];
  if (phase != 4 && phase != 5) return true;
  if (get_u32(local + 0x18) != get_u32(online + 0x1c)) return false;
  if (local[0x25] != online[0x3f] || local[0x26] != online[0x40] || local[0x27] != online[0x4c]) return false;
  // Phase 5 also needs a nonzero byte 0x1d in the local block; phase 4 does not.
  return phase != 5 || local[0x1d] != 0;
}

bool sorvex_snapshot_preflight(const uint8_t* payload, uint64_t size) {
  if (!SorvexLocalEnabled()) return true;
  if (!payload) return false;
  uint32_t version = 0;
  // g is the offset of the next block to check. The payload starts with the guest state, followed
  // by the online block in online sessions and then the local block.
  uint64_t g = RtlSnapshotGuestSize(&version);
  const uint64_t f = RtlSaveSnapshotToMemory(nullptr, 0);
  const uint64_t local = SorvexLocalSaveSize();
  if (SorvexOnlineEnabled()) {
    // The length is checked before the blocks are read, as a short payload would put them past its
    // end.
    if (!g || size < g + kSorvexOnlineBlockSize + local) return false;
    if (!online_block_fits(payload + g, payload + g + kSorvexOnlineBlockSize)) return false;
    g += kSorvexOnlineBlockSize;
  }
  // Called without a buffer, the save reports the size a snapshot of this session would have,
  // envelope included. Less that overhead, the payload must match it to the byte.
  if (!g || f <= kSnapshotGuardOverhead || size != f - kSnapshotGuardOverhead) return false;
  if (size < 8 || get_u32(payload + 4) != version) return false;
  if (size < g + local + 12048) return false;
  int mode = 0;
  if (!SorvexStateProbeBytes(payload, size, &kSorvexStateTrailer, &mode) || mode != kSorvexModeVersus) return false;
  SorvexMsuAudioState music;
  // Copied out rather than read in place because the payload's end need not be aligned for the
  // struct.
  memcpy(&music, payload + size - sizeof music, sizeof music);
  if (!SorvexMsuAudioStateValid(&music)) return false;
  return SorvexLocalValidate(payload + g, static_cast<uint32_t>(local)) != 0;
}

uint8_t* local_state_file(const char* path, uint64_t* size) {
  if (size) *size = 0;
  if (!path || !size) return nullptr;
  FILE* f = platform_file_open_regular_note(path, "savestate");
  if (!f) return nullptr;
  uint8_t* bytes = nullptr;
  // Stays -1 when the seek fails, so the range check below rejects it just as it does an empty
  // file with n = 0.
  off_t n = -1;
  if (fseeko(f, 0, SEEK_END) == 0) n = ftello(f);
  if (n >= 1 && static_cast<uint64_t>(n) <= kSorvexStateFileLimit && fseeko(f, 0, SEEK_SET) == 0) {
    bytes = static_cast<uint8_t*>(malloc(static_cast<size_t>(n)));
    // A short read drops the whole buffer, so the caller never gets a partly filled one.
    if (bytes && fread(bytes, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
      free(bytes);
      bytes = nullptr;
    }
  }
  fclose(f);
  if (bytes) *size = static_cast<uint64_t>(n);
  return bytes;
}
