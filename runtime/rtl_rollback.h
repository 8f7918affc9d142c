// Rollback snapshots and the execution residue: the RollbackResidue record
// (18,608 bytes, "RBRS" version 8) that holds the runtime's own execution
// state beside the machine stream (guest CPU record, APU port queue, pacing,
// refresh accounting, bridge state, PPU latches, pending HDMA start), the
// rollback snapshot (plain snapshot + game block + length + residue), its
// bound, the netplay forms with the DSP output ring blanked, and the
// execution-state record that save states carry in the game's extra block.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadHandler;

constexpr size_t kRollbackResidueSize = 18608;
constexpr size_t kRollbackResidueV6Size = 18576;  // no APU frame clock
constexpr size_t kRollbackTrailerSize = kRollbackResidueSize + 4;
constexpr uint64_t kRollbackFixedBound = 1067188;

// Field offsets inside the record (little-endian; gaps are zero).
enum : size_t {
  RBRS_MAGIC = 0,
  RBRS_VERSION = 4,
  RBRS_CPU = 8,  // 56-byte CpuState image
  RBRS_APU_QUEUE = 64,
  RBRS_MASTER_CLOCK = 16504,
  RBRS_APU_PACE = 16512,
  RBRS_APU_LAST_SYNC_CYCLES = 16520,
  RBRS_APU_LAST_SYNC_MASTER = 16528,
  RBRS_APU_FRAME_START = 16536,
  RBRS_MAIN_CPU_CYCLES = 16544,
  RBRS_FRAME_COUNTER = 16552,
  RBRS_FRAME_TIME_VALID = 16556,
  RBRS_BRIDGE = 16560,  // 1,024 bytes reserved
  RBRS_MEMSEL = 17584,
  RBRS_LAST_HDMAEN = 17585,
  RBRS_APU_DRIVING = 17586,
  RBRS_REFRESH_PHASE = 17592,
  RBRS_REFRESH_UPTO = 17600,
  RBRS_HDMA_PENDING = 17608,
  RBRS_PPU = 17616,  // 960 bytes reserved
  RBRS_FRAME_CLOCK = 18576,
};

struct RollbackResidue {
  uint8_t bytes[kRollbackResidueSize];
};

void rtl_rb_residue_capture(RollbackResidue* record);
// Checks the record (magic, version, every index and flag) and applies it
// only when it passes: 1 applied, 0 refused with nothing changed.
int rtl_rb_residue_apply(const RollbackResidue* record);
// The checks alone; `version` 6 records are checked without the frame clock.
bool rtl_rb_residue_valid(const uint8_t* record, size_t size);

uint64_t RtlRollbackSaveToMemory(uint8_t* buf, uint64_t size);
int RtlRollbackLoadFromMemory(const uint8_t* buf, uint64_t size);
uint64_t RtlRollbackSnapshotBound();
uint64_t RtlNetplaySnapshotToMemory(uint8_t* buf, uint64_t size);
uint64_t RtlNetplaySnapshotHashedBytes(uint64_t total);
int RtlSaveSnapshotRingBlanked(const char* path);

uint64_t RtlExecutionStateSize();
void RtlSaveExecutionState(SaveLoadHandler* h);
int RtlLoadExecutionState(SaveLoadHandler* h);
void RtlApplyExecutionState();
int RtlExecutionStateValid(const uint8_t* bytes, uint64_t size);
