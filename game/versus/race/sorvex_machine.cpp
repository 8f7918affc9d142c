// Machine catalog tables, roster movement and the group-reader wrapping.
#include "game/versus/race/sorvex_machine.h"

namespace {

const char* const names[kSorvexMachineCount] = {
    "COBALT WREN", "MOSS IBEX", "SAFFRON HARE", "CRIMSON MANTA", "SLATE OWL",  "RUST KESTREL",
    "BRIGHT VANE", "GRIM KEEL", "V. JASPER",    "SABLE OX",      "PEARL LYNX", "SCARLET ORYX",
};
const uint8_t groups[kSorvexMachineCount] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3};
// Group and slot together identify a machine, so no pair may occur twice. Groups 2 and 3 each use
// two slots, leaving the other two free for the stock machines.
const uint8_t slots[kSorvexMachineCount] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 3, 0, 2};
// Roster position -> machine; three columns of four on the selection screen.
const uint8_t roster[kSorvexMachineCount] = {4, 6, 5, 7, 0, 2, 8, 9, 10, 11, 1, 3};
// The inverse of roster: roster[4] is 0, so entry 0 is 4. Both tables must change together.
const uint8_t roster_position[kSorvexMachineCount] = {4, 10, 5, 11, 0, 2, 1, 3, 6, 7, 8, 9};

uint8_t read_machine(void* user, uint32_t address) {
  const SorvexGroupReader* g = static_cast<const SorvexGroupReader*>(user);
  // Without an inner reader the byte is 0, as for an image that is not held.
  if (!g->inner.read) return 0;
  // The group replaces the image bits of the address, so callers can use plain bus addresses.
  return g->inner.read(g->inner.user, (g->group << 24) | (address & 0xFFFFFFu));
}

}  // namespace

uint32_t SorvexMachineSlot(uint32_t machine) { return machine < kSorvexMachineCount ? slots[machine] : 0; }

uint32_t SorvexMachineGroup(uint32_t machine) { return machine < kSorvexMachineCount ? groups[machine] : 0; }

uint32_t SorvexMachineProfile(const SorvexRomReader& reader, uint32_t machine) {
  // Stock machines 0 and 2 borrow group 2's free slots, 1 and 3 group 3's.
  if (machine < 4 && (reader.flags & (1u << machine))) return (machine & 1) ? 3 : 2;
  return SorvexMachineGroup(machine);
}

const char* SorvexMachineName(uint32_t machine) { return machine < kSorvexMachineCount ? names[machine] : ""; }

// The modulo lets Select step from position 11 back to 0.
uint32_t SorvexMachineAt(uint32_t position) { return roster[position % kSorvexMachineCount]; }

uint32_t SorvexMachineIndex(uint32_t machine) {
  // An unknown machine is treated as machine 0, at position 4.
  return roster_position[machine < kSorvexMachineCount ? machine : 0];
}

uint32_t SorvexMachineMove(uint32_t machine, uint32_t pressed, int32_t* direction) {
  const uint32_t position = SorvexMachineIndex(machine);
  // Positions run down the columns. Machine 4 is at position 0, so Left wraps to column 2,
  // position 8, which is machine 10.
  uint32_t column = position / 4, row = position % 4;
  int32_t dir = 0;
  // Select wins over the arrows, and Left, Right, Up and Down are tested in that order, so one
  // press makes one move.
  if (pressed & kSorvexPadSelect) {
    if (direction) *direction = 1;
    return SorvexMachineAt(position + 1);
  }
  if (pressed & kSorvexPadLeft) {
    // Adding 2 instead of subtracting 1 keeps the unsigned column from going below zero.
    column = (column + 2) % 3;
    dir = -1;
  } else if (pressed & kSorvexPadRight) {
    column = (column + 1) % 3;
    dir = 1;
  } else if (pressed & kSorvexPadUp) {
    row = (row + 3) % 4;
  } else if (pressed & kSorvexPadDown) {
    row = (row + 1) % 4;
  }
  if (direction) *direction = dir;
  return SorvexMachineAt(column * 4 + row);
}

bool SorvexMachineIsGroupReader(const SorvexRomReader& reader) { return reader.read == read_machine; }

SorvexRomReader SorvexMachineTables(SorvexRomReader* out, SorvexGroupReader* wrapper, const SorvexRomReader& reader,
                                    uint32_t machine) {
  const uint32_t group = SorvexMachineProfile(reader, machine);
  SorvexRomReader inner = reader;
  // Unwrapping first keeps group readers from nesting, where the innermost group would overwrite
  // the image bits set by the outer one.
  if (SorvexMachineIsGroupReader(reader)) {
    const SorvexGroupReader* current = static_cast<const SorvexGroupReader*>(reader.user);
    if (current->group == group) {
      *out = reader;
      return *out;
    }
    inner = current->inner;  // copied first: `wrapper` may be the same storage
  }
  // The wrapper is left unset for group 0, so the result does not depend on its lifetime.
  if (group == 0) {
    *out = inner;
    return *out;
  }
  wrapper->inner = inner;
  wrapper->group = group;
  *out = SorvexRomReader{read_machine, wrapper, inner.flags};
  return *out;
}

bool SorvexMachineAvailable(const SorvexRomReader& reader, uint32_t machine) {
  if (machine >= kSorvexMachineCount || !reader.read) return false;
  // Group 0 needs no pack and is accepted without reading a table.
  if (SorvexMachineProfile(reader, machine) == 0) return true;
  SorvexGroupReader wrapper;
  SorvexRomReader tables;
  // A reader without the pack image returns 0 for the probed bytes, so the comparison with 29, 58
  // and 87 fails.
  SorvexMachineTables(&tables, &wrapper, reader, machine);
  // A pack image carries the per-slot row offsets of slots 1-3 like the cartridge.
  return SorvexRomRead8(tables, 0x00FA7A) == 29 && SorvexRomRead8(tables, 0x00FA7B) == 58 &&
         SorvexRomRead8(tables, 0x00FA7C) == 87;
}
