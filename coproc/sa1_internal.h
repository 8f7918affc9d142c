// SA-1 record and the helpers its source files share: the core (sa1.cpp:
// life cycle, both CPUs' views of the cartridge, registers, interrupts,
// timer, run loop, state block) and the units its registers drive
// (sa1_units.cpp: DMA, character conversion, arithmetic, bit reader).
// Nothing outside coproc/ includes this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "coproc/sa1.h"
#include "runtime/interp/interp816.h"

#pragma pack(push, 1)
// Register block (128 bytes, part of the save format; reserved bytes zero
// except nmiServed, see sa1.cpp).
struct Sa1Regs {
  uint8_t irqFromMainBit, wait, held, nmiFromMainBit, msgToSa1;  // $2200
  uint8_t mainIrqEnable, mainCcIrqEnable;                       // $2201
  uint8_t nmiServed;  // the pending NMI has been entered (edge latch)
  uint16_t resetVector, nmiVector, irqVector;                    // $2203-$2208
  uint8_t irqToMainBit, mainIrqSwitch, mainNmiSwitch, msgToMain;  // $2209
  uint8_t enIrqFromMain, enTimer, enDma, enNmi;                  // $220A
  uint16_t mainNmiVector, mainIrqVector;                         // $220C-$220F
  uint8_t timerLinear, timerV, timerH;                           // $2210
  uint8_t reserved29;
  uint16_t hCompare, vCompare;  // $2212-$2215
  uint8_t blockLo[4];           // $2220-$2223 bit 7
  uint8_t blockMb[4];           // $2220-$2223 bits 0-2
  uint8_t mainWindowBank;       // $2224
  uint8_t sa1Bitmap, sa1WindowBank;  // $2225
  uint8_t mainBwEnable, sa1BwEnable;  // $2226, $2227
  uint8_t protExp;                    // $2228
  uint8_t mainIramEnable, sa1IramEnable;  // $2229, $222A
  uint8_t dmaEnable, dmaPriority, dmaCc, dmaCcType1, dmaDestBw, dmaSource;  // $2230
  uint8_t ccEnd, ccWidth, ccDepth;                                          // $2231
  uint8_t reserved59;
  uint32_t dmaSrc, dmaDst;  // 24 bits each
  uint16_t dmaCount;        // 0 means 65536
  uint8_t bitmap2bpp;       // $223F
  uint8_t brf[16];          // $2240-$224F
  uint8_t mathCumulative, mathDivide;  // $2250
  uint8_t reserved89;
  int16_t mathA, mathB;
  uint8_t reserved94[2];
  uint64_t mathResult;  // 40 bits
  uint8_t mathOverflow;
  uint8_t vlAuto, vlBits, vlOffset;
  uint32_t vlAddress;
  uint8_t pendMainIrq, pendCcIrq, pendIrqFromMain, pendTimer, pendDma, pendNmi;
  uint16_t latchH, latchV;
  uint8_t reserved122[6];
};

// Everything sa1_saveload moves after the CPU registers, in stream order.
struct Sa1Saved {
  Sa1Regs reg;
  uint8_t iram[2048];
  uint64_t clock;
  uint64_t instructions;
  uint32_t h;
  uint16_t v;
  uint8_t brfRow, cc1, openBus, intKind;
  uint32_t wait;
  uint32_t mainBus;
};
#pragma pack(pop)
static_assert(sizeof(Sa1Regs) == 128, "SA-1 register block");
static_assert(offsetof(Sa1Regs, resetVector) == 8 && offsetof(Sa1Regs, irqToMainBit) == 14 &&
                  offsetof(Sa1Regs, mainNmiVector) == 22 && offsetof(Sa1Regs, timerLinear) == 26 &&
                  offsetof(Sa1Regs, hCompare) == 30 && offsetof(Sa1Regs, blockLo) == 34 &&
                  offsetof(Sa1Regs, mainWindowBank) == 42 && offsetof(Sa1Regs, sa1IramEnable) == 49 &&
                  offsetof(Sa1Regs, dmaEnable) == 50 && offsetof(Sa1Regs, ccEnd) == 56 &&
                  offsetof(Sa1Regs, dmaSrc) == 60 && offsetof(Sa1Regs, dmaCount) == 68 &&
                  offsetof(Sa1Regs, brf) == 71 && offsetof(Sa1Regs, mathCumulative) == 87 &&
                  offsetof(Sa1Regs, mathA) == 90 && offsetof(Sa1Regs, mathResult) == 96 &&
                  offsetof(Sa1Regs, mathOverflow) == 104 && offsetof(Sa1Regs, vlAddress) == 108 &&
                  offsetof(Sa1Regs, pendMainIrq) == 112 && offsetof(Sa1Regs, latchH) == 118,
              "SA-1 register block layout");
static_assert(sizeof(Sa1Saved) + INTERP816_SAVE_BLOCK_SIZE == 2238, "SA-1 state block");
static_assert(std::is_trivially_copyable_v<Sa1Saved>);

// The SA-1's CPU: the interpreter record stepped over this chip's bus.
struct Sa1Cpu : Interp816State {};

struct Sa1 {
  Sa1Saved st;
  Sa1Cpu* cpu;
  uint8_t* rom;
  uint32_t romSize;
  uint8_t* bw;
  uint32_t bwSize;
  // Observer: not saved, kept by reset.
  Sa1ObserverFn observer;
  void* observerUser;
  uint32_t watch[4];
  uint32_t watchCount;
  uint64_t observed;
};

// ---- Core helpers (sa1.cpp) ---------------------------------------------------

// AND with size - 1 for a power of two, else the remainder.
inline uint32_t sa1_mod(uint32_t a, uint32_t size) {
  return (size & (size - 1)) == 0 ? a & (size - 1) : a % size;
}
// ROM through the block mapping with the main CPU's replacement vectors.
uint8_t sa1_rom_read(Sa1* c, uint8_t bank, uint16_t address, uint8_t openBus);
// ROM offset of a mapped address, or -1.
int64_t sa1_rom_offset(const Sa1* c, uint8_t bank, uint16_t address);
uint8_t sa1_bw_read(Sa1* c, uint32_t byteAddress);
// Under the write protection.
void sa1_bw_write(Sa1* c, uint32_t byteAddress, uint8_t v);

// ---- Units (sa1_units.cpp) --------------------------------------------------------

// $2230-$225B writes (SA-1 side; the main CPU reaches $2231-$2237 only).
void sa1_unit_write(Sa1* c, uint16_t address, uint8_t v);
// $2306-$230D reads.
uint8_t sa1_unit_read(Sa1* c, uint16_t address);
// A main-CPU read of BW-RAM while character conversion 1 runs.
uint8_t sa1_cc1_read(Sa1* c, uint32_t byteAddress);
