// The machine record: master clock, beam, CPU I/O registers and the console's
// own bus (used by DMA). Owns the Cpu, Apu, Dma, Ppu and Cart records; the
// 128 KiB work RAM belongs to the runtime. Guest code runs elsewhere and tells
// the machine how far guest time has gone (snes_sync_master_clock).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Apu;
struct Dma;
struct Ppu;
struct Cart;
struct SaveLoadHandler;

// Console-side copy of the main processor's registers (the state stream carries it whole).
struct Cpu {
  uint16_t a, x, y, sp, pc, dp;
  uint8_t k, db;
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t reserved;
};
static_assert(sizeof(Cpu) == 24, "Cpu is stored byte for byte");

struct Snes {
  Cpu* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  uint16_t pad1State, pad2State;
  uint8_t joyStrobe;
  uint8_t joyReadCount1, joyReadCount2;
  uint16_t joyLatched1, joyLatched2;
  uint8_t resimulating;
  uint32_t wramPort;
  uint8_t* ram;
  uint8_t beamNmiFlag;
  uint8_t beamNudgeOff;
  uint64_t masterClock;
  // From here to the end: the 96-byte block stored byte for byte in the state stream.
  uint16_t hPos;
  uint16_t vPos;
  uint8_t reserved0[4];
  double apuCatchupCycles;
  uint8_t hIrqEnabled, vIrqEnabled, nmiEnabled;
  uint8_t reserved1;
  uint16_t hTimer, vTimer;
  uint8_t nmiFlag;
  uint8_t irqFlag;
  uint8_t reserved2[2];
  int32_t irqRaisedCount;
  int32_t irqMissedFrames;
  uint16_t irqMissedFrameVTimer;
  uint8_t irqSeenThisFrame;
  uint8_t reserved3;
  int32_t irqLateCount;
  uint32_t irqLateKey;
  uint16_t irqLateLine, irqLateBy;
  int32_t vTimerBehindCount;
  uint32_t vTimerBehindKey;
  uint8_t reserved4[20];
  uint8_t inVblank;
  uint8_t hdmaExternal;
  uint8_t autoJoyEnable;
  uint8_t reserved5;
  uint16_t autoJoyTimer;
  uint8_t wrioLatch;
  uint8_t mulA;
  uint16_t mulResult;
  uint16_t dividend;
  uint16_t divResult;
  uint8_t reserved6[2];
};
constexpr size_t kSnesStateBlockSize = 96;
static_assert(std::is_standard_layout_v<Snes>);
static_assert(sizeof(Snes) - offsetof(Snes, hPos) == kSnesStateBlockSize, "machine block is 96 bytes");
static_assert(offsetof(Snes, apuCatchupCycles) - offsetof(Snes, hPos) == 8);
static_assert(offsetof(Snes, irqRaisedCount) - offsetof(Snes, hPos) == 28);
static_assert(offsetof(Snes, vTimerBehindKey) - offsetof(Snes, hPos) == 56);
static_assert(offsetof(Snes, inVblank) - offsetof(Snes, hPos) == 80);
static_assert(offsetof(Snes, divResult) - offsetof(Snes, hPos) == 92);

constexpr uint32_t kClocksPerLine = 1364;
constexpr uint32_t kLinesPerFrame = 262;
constexpr uint32_t kClocksPerFrame = kClocksPerLine * kLinesPerFrame;  // 357,368
constexpr uint32_t kVblankStartClock = 225 * kClocksPerLine;            // 306,900

extern uint8_t g_sneshalcyn_last_hdmaen;
