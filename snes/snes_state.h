// The machine state stream: the whole console as one byte stream, in a fixed
// component order, through a SaveLoadHandler that copies out or fills in.
// Owns the stream version in force and the machine's own blocks (the tail of
// the Snes record, work RAM, the work-RAM port, the joypad latches and the
// beam NMI flag); each component's block belongs to its unit.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadHandler;

constexpr uint32_t kSnesStateVersion = 10;
constexpr uint32_t kSnesStateOldestVersion = 6;
constexpr uint32_t kSnesLegacyDmaBlockSize = 216;
constexpr uint32_t kSnesLegacyMachineBlockSize = 40;
// The picture block begins with "PPU0" and this 32-bit value.
constexpr uint32_t kPpuStateTagValue = 66656;

// Transfers the stream in the handler's direction at the version in force.
void snes_saveload(Snes* snes, SaveLoadHandler* h);
// 0 selects the current version.
void snes_saveload_set_version(uint32_t v);
uint32_t snes_saveload_get_version();

// True when the 8 bytes `ahead` bytes past the handler's position are the
// picture block's tag (needs a look-ahead; false without one).
bool snes_state_ppu_tag_ahead(SaveLoadHandler* h, uint64_t ahead);
