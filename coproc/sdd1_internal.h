// S-DD1 record and the decoder interface its two source files share: the
// chip (sdd1.cpp: registers, mapping, DMA and CPU-read decompression, state
// block, diagnostics) and the decoder (sdd1_decode.cpp). Nothing outside
// coproc/ includes this header.
#pragma once
#include <cstdint>

#include "coproc/sdd1.h"

struct Sdd1DmaChannel {
  uint8_t active;
  uint32_t sourceStart;
  uint32_t streamAddress;
  uint32_t remaining;
  uint8_t ready;
  uint8_t* buffer;  // owned
  uint32_t bufferSize;
  uint32_t position;
};

struct Sdd1CpuRead {
  uint32_t source;
  uint16_t count;  // 0 means 65536
  uint8_t armed;
  uint8_t* buffer;  // owned
  uint32_t bufferSize;
  uint32_t position;
};

struct Sdd1 {
  uint8_t r4800, r4801;
  uint8_t bank[4];  // $4804-$4807, value & $8F
  uint8_t* rom;
  uint32_t romSize;
  Sdd1DmaChannel dma[8];
  Sdd1CpuRead cpu[8];
};

// Where the decoder takes its bytes: the bank-mapped ROM (addresses wrap at
// 24 bits) or a memory buffer (bytes past its end read 0).
struct Sdd1Source {
  Sdd1* chip;  // ROM form when set
  const uint8_t* buf;
  uint32_t size;
};

// Decodes `length` bytes (0 means 65536) starting at `start` (a 24-bit address
// or a buffer index) into out; answers the read position after the last bit.
uint32_t sdd1_decode(const Sdd1Source& src, uint32_t start, uint32_t length, uint8_t* out);

// Diagnostics switch (SNESHALCYN_SDD1_DEBUG, read once) and the per-bit
// decoder lines it prints.
bool sdd1_debug_on();
