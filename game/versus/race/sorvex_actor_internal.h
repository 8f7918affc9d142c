// Helpers shared by the machine-step files of this folder only: angle
// arithmetic in the 0xC000-per-turn convention, work-RAM access and the
// trigonometry tables of the cartridge.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_actor.h"

namespace sorvex_actor {

constexpr int32_t kTurn = 0xC000;  // one turn in angle words
constexpr int32_t kUnits = 192;    // one turn in angle units (high bytes)

// ROM addresses of the trigonometry tables (bank $08).
constexpr uint32_t kSinMagnitude = 0x08EC00;  // cos u at + 48
constexpr uint32_t kCosMagnitude = 0x08EC30;
constexpr uint32_t kSinSign = 0x08ECF0;
constexpr uint32_t kCosSign = 0x08ED20;

inline uint16_t angle_add(uint16_t angle, int32_t delta) {
  int32_t a = (static_cast<int32_t>(angle) + delta) % kTurn;
  return static_cast<uint16_t>(a < 0 ? a + kTurn : a);
}
inline uint8_t units_add(uint32_t unit, int32_t delta) {
  int32_t u = (static_cast<int32_t>(unit) + delta) % kUnits;
  return static_cast<uint8_t>(u < 0 ? u + kUnits : u);
}
// (a - b) mod 192, in units.
inline uint32_t units_diff(uint32_t a, uint32_t b) { return units_add(a, -static_cast<int32_t>(b % kUnits)); }
// The angle between two unit angles, folded to 0-96.
inline uint32_t units_fold(uint32_t a, uint32_t b) {
  const uint32_t d = units_diff(a, b);
  return d > 96 ? kUnits - d : d;
}
inline uint32_t hi(uint16_t word) { return word >> 8; }
inline int16_t s16(uint16_t word) { return static_cast<int16_t>(word); }
inline uint16_t raise_to(uint16_t speed, uint16_t least) { return speed < least ? least : speed; }

inline uint16_t wram16(const uint8_t* wram, uint32_t offset) {
  return static_cast<uint16_t>(wram[offset] | (wram[offset + 1] << 8));
}
// Bank $7F with 16-bit offsets that wrap inside the bank.
inline uint8_t bank7f(const uint8_t* wram, uint32_t offset) { return wram[kSorvexWramBank7F + (offset & 0xFFFF)]; }
inline uint16_t bank7f16(const uint8_t* wram, uint32_t offset) {
  return static_cast<uint16_t>(bank7f(wram, offset) | (bank7f(wram, offset + 1) << 8));
}

// Offset in bank $7F of the cell pointer that covers (x, y) in the course map.
inline uint32_t cell_entry(const uint8_t* wram, uint32_t x, uint32_t y) {
  const uint32_t block = bank7f(wram, wram16(wram, 0x00B0) + ((x >> 8) & 31) + 32 * ((y >> 8) & 15));
  const uint32_t row = bank7f16(wram, 0x5000 + 32 * block + 2 * ((y >> 4) & 15));
  return (row + 2 * ((x >> 4) & 15)) & 0xFFFF;
}

inline uint32_t slot_of(const SorvexMachineState* state) { return SorvexMachineSlot(state->machine); }
inline bool is_pack(const SorvexMachineState* state, const SorvexRomReader& reader) {
  return SorvexMachineProfile(reader, state->machine) != 0;
}
inline bool airborne(const SorvexMachineState* state) { return state->motion & 0x80; }

}  // namespace sorvex_actor
