// CX4 record and the helpers its source files share: the core (cx4.cpp:
// clock, steps, cache, DMA, bus, register window, state blocks), the
// instruction set (cx4_ops.cpp) and the data ROM with the diagnostic
// counters (cx4_rom.cpp). Nothing outside coproc/ includes this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "coproc/cx4.h"

constexpr uint64_t kCx4Hz = 20000000;
constexpr uint64_t kCx4MasterHz = 21477272;
constexpr uint32_t kCx4RunRing = 4096;

#pragma pack(push, 1)
// Register block (112 bytes).
struct Cx4Regs {
  uint16_t pb;
  uint8_t pc;
  uint8_t n, z, c, v;
  uint8_t irqFlag;
  uint32_t a;
  uint16_t p;
  uint16_t reserved14;
  uint64_t mul;
  uint32_t mbr, romData, ramData, mar, dpr;
  uint32_t r[16];
  uint32_t reserved108;
};

// I/O block (84 bytes).
struct Cx4Io {
  uint8_t locked, halted, irqDisable, romConfig;
  uint8_t vectors[32];
  uint8_t romWait, ramWait;
  uint8_t suspended, suspendLength;
  uint8_t cacheLoadPending, slot, lock[2];
  uint32_t tag[2];
  uint32_t romBase;
  uint16_t page;
  uint8_t startPc, reserved59;
  uint8_t dmaPending, reserved61[3];
  uint32_t dmaSource, dmaTarget;
  uint16_t dmaLength, reserved74;
  uint8_t busBusy, busRead, busWrite, busCount;
  uint32_t busAddress;
};

// Everything cx4_saveload moves, in stream order (4,337 bytes).
struct Cx4Saved {
  uint16_t cache[2][256];
  uint8_t ram[3072];
  Cx4Regs reg;
  Cx4Io io;
  uint32_t stack[8];  // (PB << 8) + PC, newest first
  uint8_t irqLine;
  int64_t budget;
  uint32_t remainder;
};
#pragma pack(pop)
static_assert(sizeof(Cx4Regs) == 112 && sizeof(Cx4Io) == 84 && sizeof(Cx4Saved) == 4337, "CX4 state blocks");
static_assert(offsetof(Cx4Io, tag) == 44 && offsetof(Cx4Io, dmaSource) == 64 && offsetof(Cx4Io, busAddress) == 80,
              "CX4 I/O block layout");
static_assert(offsetof(Cx4Regs, r) == 44, "CX4 register block layout");
static_assert(std::is_trivially_copyable_v<Cx4Saved>);

struct Cx4 {
  Cx4Saved st;
  uint32_t dataRom[1024];
  uint8_t dataRomReady;
  uint8_t* rom;
  uint32_t romSize;
  uint8_t* sram;
  uint32_t sramSize;
  uint64_t lastClock;
  uint8_t inSync;
  uint64_t cycles;  // every cycle charged, for diagnostics
  // Run ring and statistics: not saved, kept by reset.
  Cx4RunRecord ring[kCx4RunRing];
  uint32_t ringCount;
  uint64_t instructions;
  uint64_t rdromHits;
  uint64_t blockHits[4];
  uint8_t rdromMap[128];
  uint16_t rdromLowest, rdromHighest;
  uint8_t rdromRangeValid;
  uint8_t rdromWarned;
};

// ---- Core helpers (cx4.cpp) -----------------------------------------------------

void cx4_charge(Cx4* c, uint32_t n);
uint32_t cx4_bus_time(const Cx4* c, uint32_t a);
uint8_t cx4_bus_read(Cx4* c, uint32_t a);
void cx4_bus_write(Cx4* c, uint32_t a, uint8_t v);
void cx4_start_bus(Cx4* c, bool read, uint8_t count);
// Halts from the program side: raises the IRQ unless it is disabled.
void cx4_halt_irq(Cx4* c);
// Advances PC with the page-end rules of a fetch.
void cx4_advance_pc(Cx4* c);
// Data RAM index of an instruction's address: 12 bits, above $BFF less $400.
inline uint32_t cx4_ram_index(uint32_t a) {
  a &= 0xFFF;
  return a > 0xBFF ? a - 0x400 : a;
}

// ---- Instructions (cx4_ops.cpp) ----------------------------------------------------

void cx4_execute(Cx4* c, uint16_t word);

// ---- Data ROM and counters (cx4_rom.cpp) ----------------------------------------------

// RDROM: counts the read and answers the entry.
uint32_t cx4_rdrom(Cx4* c, uint32_t index);
void cx4_note_run(Cx4* c);
