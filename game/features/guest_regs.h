// Register and work-RAM operations shared by the feature layer's pre-opcode
// hooks (rules, vehicles): each leaves the CpuState as the guest instruction
// it stands for would. Work RAM offsets are bank $7E from 0, $7F from 0x10000.
#pragma once
#include <cstdint>

#include "runtime/cpu_state.h"

constexpr uint32_t kGuestBank7F = 0x10000;

inline uint16_t guest_ram16(const uint8_t* ram, uint32_t a) {
  return static_cast<uint16_t>(ram[a] | ram[a + 1] << 8);
}
inline void guest_put16(uint8_t* ram, uint32_t a, uint16_t v) {
  ram[a] = static_cast<uint8_t>(v);
  ram[a + 1] = static_cast<uint8_t>(v >> 8);
}

// A load into the accumulator: the low byte only with M set; N and Z follow.
inline void guest_load_a(CpuState* c, uint16_t v) {
  if (c->M) {
    c->A = static_cast<uint16_t>((c->A & 0xFF00) | (v & 0xFF));
    c->N = v >> 7 & 1;
    c->Z = (v & 0xFF) == 0;
  } else {
    c->A = v;
    c->N = v >> 15 & 1;
    c->Z = v == 0;
  }
}

// A set without touching the flags (the low byte only with M set).
inline void guest_set_a(CpuState* c, uint16_t v) {
  c->A = c->M ? static_cast<uint16_t>((c->A & 0xFF00) | (v & 0xFF)) : v;
}
