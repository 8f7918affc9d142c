// The guest processor's register record, shared by translated code, the
// interpreter's tier bridge and the guest bus. One instance: g_cpu.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB;
  uint8_t host_return_valid;  // return-address bytes pushed by the caller of a compiled routine
  uint8_t P;                  // packed N V M X D I Z C
  uint8_t M, Xf, E;
  uint8_t N, V, Z, C, I, Dflag;
  uint8_t open_bus;
  uint8_t* ram;
  uint64_t cycles;
  uint64_t master_clock;
  uint64_t insn_master_clock;
};
static_assert(offsetof(CpuState, DB) == 10 && offsetof(CpuState, open_bus) == 23 &&
              offsetof(CpuState, ram) == 24 && offsetof(CpuState, insn_master_clock) == 48 &&
              sizeof(CpuState) == 56, "CpuState layout is shared with translated code");

extern CpuState g_cpu;

void cpu_state_init(CpuState* s, uint8_t* ram);
