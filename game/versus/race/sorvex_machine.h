// Machine catalog of the native versus race: the twelve machines (names,
// table groups, table slots, roster order of the selection screen), the
// selection movement, and the ROM reader through which every native versus
// step reads cartridge and vehicle-pack tables, with its per-group wrapping.
// Pure table code: no state, no allocation.
#pragma once
#include <cstdint>

// Read-only view of the stock cartridge (image 0) and the vehicle-pack
// images of groups 1-3. Address bits 0-23 are a SNES bus address, bits 24-31
// the image; a reader returns 0 for an image it does not hold.
struct SorvexRomReader {
  uint8_t (*read)(void* user, uint32_t address);
  void* user;
  uint8_t flags;  // below 16: bit m = stock machine m takes pack tables
};

// What a group reader's user data points at. The caller owns it (a local of
// the calling step); the group reader must not outlive it.
struct SorvexGroupReader {
  SorvexRomReader inner;
  uint32_t group;  // 1-3
};

constexpr uint32_t kSorvexMachineCount = 12;

uint32_t SorvexMachineSlot(uint32_t machine);
uint32_t SorvexMachineGroup(uint32_t machine);
// The effective table group: 0 = stock tables and stock rules.
uint32_t SorvexMachineProfile(const SorvexRomReader& reader, uint32_t machine);
const char* SorvexMachineName(uint32_t machine);
uint32_t SorvexMachineAt(uint32_t position);
uint32_t SorvexMachineIndex(uint32_t machine);

// Selection pad bits (12-bit pad word).
enum : uint32_t {
  kSorvexPadSelect = 0x04,
  kSorvexPadUp = 0x10,
  kSorvexPadDown = 0x20,
  kSorvexPadLeft = 0x40,
  kSorvexPadRight = 0x80,
};
uint32_t SorvexMachineMove(uint32_t machine, uint32_t pressed, int32_t* direction);

// The reader of the machine's table group: the plain inner reader for group
// 0, else a group reader over `wrapper`. Returns `*out`.
SorvexRomReader SorvexMachineTables(SorvexRomReader* out, SorvexGroupReader* wrapper, const SorvexRomReader& reader,
                                    uint32_t machine);
bool SorvexMachineIsGroupReader(const SorvexRomReader& reader);
bool SorvexMachineAvailable(const SorvexRomReader& reader, uint32_t machine);

inline uint8_t SorvexRomRead8(const SorvexRomReader& reader, uint32_t address) {
  return reader.read ? reader.read(reader.user, address) : 0;
}
// Little-endian word at address, address + 1 (the bank does not change).
inline uint16_t SorvexRomRead16(const SorvexRomReader& reader, uint32_t address) {
  const uint32_t next = (address & 0xFFFF0000u) | ((address + 1) & 0xFFFFu);
  return static_cast<uint16_t>(SorvexRomRead8(reader, address) | (SorvexRomRead8(reader, next) << 8));
}
