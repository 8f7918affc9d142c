// A GSU over a 256 KiB ROM and 128 KiB of game-pak RAM, with helpers to
// place byte-array programs, start the chip through its register window and
// run it to STOP.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "coproc/superfx.h"
#include "coproc/superfx_internal.h"

struct Gsu {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000);
  SuperFx* fx = nullptr;
  uint64_t clock = 0;

  Gsu() { fx = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size()); }
  ~Gsu() { superfx_destroy(fx); }
  Gsu(const Gsu&) = delete;
  Gsu& operator=(const Gsu&) = delete;

  // Bank $00 address $8000-$FFFF (or $0000-$7FFF) is ROM offset address & $7FFF.
  void load(std::initializer_list<uint8_t> program, uint32_t romOffset = 0) {
    std::copy(program.begin(), program.end(), rom.begin() + romOffset);
  }
  void load(const std::vector<uint8_t>& program, uint32_t romOffset = 0) {
    std::copy(program.begin(), program.end(), rom.begin() + romOffset);
  }
  void io(uint16_t address, uint8_t value) { superfx_cpu_write_io(fx, address, value); }
  uint8_t in(uint16_t address) { return superfx_cpu_read_io(fx, address); }
  void start(uint16_t pc) {
    io(0x301E, (uint8_t)pc);
    io(0x301F, (uint8_t)(pc >> 8));
  }
  void sync(uint64_t clocks) {
    clock += clocks;
    superfx_sync(fx, clock);
  }
  // Runs until STOP; false when the chip still runs after maxClocks.
  bool run(uint64_t maxClocks = 50000000) {
    for (uint64_t spent = 0; superfx_is_running(fx) && spent < maxClocks; spent += 10000) sync(10000);
    return !superfx_is_running(fx);
  }
  uint16_t r(int n) const { return superfx_reg(fx, n); }
  uint16_t sfr() const { return fx->s.sfr; }
};
