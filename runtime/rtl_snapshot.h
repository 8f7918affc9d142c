// Plain snapshots: the 8-byte header ("SLTR", or "SLP1" with a DSP-1 on the
// cartridge, then the stream version), the machine state stream and the
// game's extra block, in memory or in files, optionally inside the guard
// envelope. A file is always written inside it (under the game's identity,
// else the file identity); a plain file of the older form still loads. Owns
// the rollback flags (the state generation, which a load bumps, is the frame
// driver's). A load that fails leaves the machine exactly as it was.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadHandler;

constexpr uint64_t kSnapshotHeaderSize = 8;
constexpr uint64_t kSnapshotLoadLimit = 16777216;  // 16 MiB

// Header + machine stream at version 10 (no game block); 0 on failure.
uint64_t RtlSnapshotGuestSize(uint32_t* version_out);
// The same, with the stream offset of the 128 KiB work-RAM transfer.
uint64_t RtlSnapshotGuestLayout(uint32_t* version_out, uint64_t* wram_offset_out);
// Bytes written, 0 on failure; a null buf answers the exact size needed.
uint64_t RtlSaveSnapshotToMemory(uint8_t* buf, uint64_t size);
int RtlSaveSnapshot(const char* path);
int RtlLoadSnapshotFromMemory(const uint8_t* buf, uint64_t size);
int RtlLoadSnapshot(const char* path);
bool RtlIsRollbackLoad();
bool RtlIsRollbackSave();

// For the rollback snapshots: the flags they raise around the inner call.
void rtl_snapshot_set_rollback_save(bool on);
void rtl_snapshot_set_rollback_load(bool on);
// Puts the machine back as it was before the last successful load (the
// rollback load calls it when the game refuses its block). 1 on success.
int rtl_snapshot_undo_last_load();
