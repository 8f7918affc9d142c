// A bare SA-1 over a 512 KiB ROM and 64 KiB of BW-RAM, with short names for
// the main CPU's and the SA-1's register accesses and a one-instruction step.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "coproc/sa1.h"
#include "coproc/sa1_internal.h"

struct Sa1Chip {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x80000, 0);
  std::vector<uint8_t> bw = std::vector<uint8_t>(0x10000, 0);
  Sa1* c = nullptr;

  Sa1Chip() { c = sa1_create(rom.data(), (uint32_t)rom.size(), bw.data(), (uint32_t)bw.size()); }
  ~Sa1Chip() { sa1_destroy(c); }
  Sa1Chip(const Sa1Chip&) = delete;
  Sa1Chip& operator=(const Sa1Chip&) = delete;

  // SA-1 code at a bank-$00 ROM address ($8000 and up).
  void code(uint16_t pc, std::initializer_list<uint8_t> bytes) {
    uint32_t at = pc - 0x8000u;
    for (uint8_t b : bytes) rom[at++] = b;
  }
  // Main CPU: reset vector, then leaves reset.
  void start(uint16_t pc) {
    mw(0x2203, (uint8_t)pc);
    mw(0x2204, (uint8_t)(pc >> 8));
    mw(0x2200, 0x00);
  }
  void mw(uint16_t a, uint8_t v) { sa1_cpu_write(c, 0, a, v); }
  uint8_t mr(uint16_t a) { return sa1_cpu_read(c, 0, a, 0x5A); }
  void sw(uint32_t a, uint8_t v) { sa1_bus_write(c, a, v); }
  uint8_t sr(uint32_t a) { return sa1_bus_read(c, a); }
  // Runs exactly one SA-1 step and answers its master clocks.
  uint64_t step() {
    const uint64_t before = sa1_master_clock(c);
    sa1_sync(c, before + 1);
    return sa1_master_clock(c) - before;
  }
  uint16_t pc() const { return c->cpu->regPC; }
};
