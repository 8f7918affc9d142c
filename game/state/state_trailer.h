// The game's part of every snapshot: the blocks it appends after the machine
// state (online and local versus blocks, the execution residue, the 12,048-
// byte "SVRX" trailer with the whole frame state, and in course-library
// sessions the content identity and the course saves), how it reads them
// back with its refusals, and what it redoes once the runtime has finished a
// load. A refused load is reported to the runtime as loaded; the state-
// loaded callback then puts the guard snapshot back (state_guard.h).
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadHandler;

// The trailer (little-endian; bytes not listed are zero).
constexpr uint64_t kSorvexTrailerSize = 12048;
constexpr uint32_t kSorvexTrailerMagic = 0x58525653;  // "SVRX"
constexpr uint32_t kSorvexTrailerVersion = 2;
enum : size_t {
  kSorvexTrailerCpu = 8,  // 56-byte CpuState image, work-RAM pointer stored as 0
  kSorvexTrailerResumePc = 64,
  kSorvexTrailerNextFrameMaster = 72,
  kSorvexTrailerHostFrames = 80,
  kSorvexTrailerLastLle = 84,
  kSorvexTrailerFrameHdmaen = 88,
  kSorvexTrailerInitialized = 89,
  kSorvexTrailerMemsel = 90,
  kSorvexTrailerLastHdmaen = 91,
  kSorvexTrailerIrqCount = 92,
  kSorvexTrailerMode = 93,
  kSorvexTrailerMenu = 94,  // 2 bytes; bit 7 of byte 95: VS MODE row highlighted
  kSorvexTrailerFrameCounter = 96,
  kSorvexTrailerMainCycles = 104,
  kSorvexTrailerApuCycles = 112,
  kSorvexTrailerPpuStart = 120,
  kSorvexTrailerOamStart = 184,
  kSorvexTrailerHighOamStart = 696,
  kSorvexTrailerDmaStart = 728,
  kSorvexTrailerIrqEvents = 936,  // 16 raster events of 674 bytes
  kSorvexTrailerMsu = 11720,      // 328 bytes
};

void sorvex_state_save_extra(SaveLoadHandler* writer);
bool sorvex_state_load_extra(SaveLoadHandler* reader, uint32_t version);
void sorvex_on_state_loaded(uint32_t version);

// Set by a refused load until the guard is armed again or the refusal is
// reported (SorvexStateGuardTripped).
bool SorvexStateModeRefused();
void SorvexStateModeRefusedClear();

// Test seam: the allocator of the local versus block (null restores calloc).
void SorvexStateSetBlockAllocator(void* (*alloc)(size_t count, size_t size));
void* sorvex_state_block_alloc(size_t count, size_t size);
