// DSP-1 record and the helpers its source files share: the chip
// (dsp1.cpp: firmware loading, clock, host ports, timing trace, state
// block) and the instruction set (dsp1_ops.cpp). Nothing outside coproc/
// includes this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "coproc/dsp1.h"
#include "coproc/dsp1_hle.h"

constexpr uint64_t kDsp1Hz = 7600000;
constexpr uint64_t kDsp1MasterHz = 21477272;

#pragma pack(push, 1)
// OV0, OV1, Z, C, S0, S1 of one accumulator.
struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

// Register block (76 bytes).
struct Dsp1Regs {
  uint16_t stack[16];
  uint16_t pc, rp, dp;
  uint8_t sp, reserved39;
  uint16_t si, so, k, l, m, n, a, b, tr, trb, dr;
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siack, soack;
  uint8_t reserved75;
};

// Everything dsp1_saveload moves, in stream order (716 bytes).
struct Dsp1Saved {
  uint16_t ram[256];
  Dsp1Regs reg;
  Dsp1Flags fa, fb;
  int64_t budget;
  uint32_t remainder;
  Dsp1HleState hle;
};
#pragma pack(pop)
static_assert(sizeof(Dsp1Regs) == 76 && sizeof(Dsp1Saved) == 716, "DSP-1 state blocks");
static_assert(offsetof(Dsp1Regs, si) == 40 && offsetof(Dsp1Regs, p0) == 62, "DSP-1 register block layout");
static_assert(std::is_trivially_copyable_v<Dsp1Saved>);

struct Dsp1 {
  Dsp1Saved st;
  uint32_t program[2048];  // 24-bit words
  uint16_t dataRom[1024];
  uint8_t firmwareLoaded;
  uint8_t hleMode;  // fixed 0 in this build
  uint32_t missingWarnings;
  uint8_t inSync;
  uint64_t lastClock;
  uint64_t instructions, hostReads, hostWrites;
  uint64_t commandStarts[256];
  // Timing trace.
  uint8_t traceCommand;
  uint16_t traceStage;
  uint64_t traceMark;  // instruction count at the last host transfer
  uint16_t traceInput[7];
  uint8_t traceInputs;
};

// Status register word: P0, P1 in bits 0-1, EI 7, SIC 8, SOC 9, DRC 10,
// DMA 11, DRS 12 (while DRC is 0), USF0 13, USF1 14, RQM 15.
uint16_t dsp1_status_pack(const Dsp1* c);
// One instruction at PC (dsp1_ops.cpp).
void dsp1_execute(Dsp1* c, uint32_t word);
// Runs the pending budget with a guard of `limit` instructions (the sync
// passes the budget + 4096).
void dsp1_run(Dsp1* c, uint64_t limit);
