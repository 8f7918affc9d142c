// The guest register layer: every guest access to the I/O window $2000-$5FFF
// comes here from the bus. Brings the machine's beam up to the guest clock
// where a register depends on it, routes to the picture unit, audio ports,
// work-RAM port, CPU registers, DMA, MSU-1 and cartridge chips, and resolves
// guest ROM addresses to host pointers (RomPtr) with the g_fail latch.
#pragma once
#include <cstdint>

struct Snes;
struct Cpu;
struct Dma;

extern Snes* g_snes;
extern Cpu* g_snes_cpu;
extern Dma* g_dma;
// Raised by the first ROM address the cartridge cannot map; never cleared.
extern uint8_t g_fail;

// Owned by the interpreter bridge and the guest-scope runs.
extern int32_t g_interp_apu_driving;  // 1 while the interpreter drives the APU pacing
extern uint8_t s_guest_scope_active;  // 1 while a scoped guest routine runs

uint8_t ReadRegOpenBus(uint16_t address, uint8_t open_bus);
uint8_t ReadReg(uint16_t address);
void WriteReg(uint16_t address, uint8_t value);
uint16_t ReadRegWord(uint16_t address);
void WriteRegWord(uint16_t address, uint16_t value);
void halcyn_write_internal_reg(uint16_t address, uint8_t value);
uint8_t halcyn_read_internal_reg(uint16_t address);

// Host pointer for a guest ROM address; never null.
const uint8_t* RomPtr(uint32_t address24);
const uint8_t* SnesRomPtr(uint32_t address24);
// Indirect guest pointers: through the 16-bit word at work RAM[offset] in the
// data bank, or through a 3-byte guest pointer.
const uint8_t* IndirPtrDB(uint16_t offset, uint16_t index);
const uint8_t* IndirPtr_Slow(const uint8_t* pointer3, uint16_t index);
void MemCpy(void* dst, const void* src, uint32_t length);
int Unreachable();
