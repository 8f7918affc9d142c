// SA-1 coprocessor: the calls the cartridge and the scheduler make of the
// chip (a second 65816 at half the master clock with its own I-RAM, the ROM
// block mapping, BW-RAM and its bitmap view, the timer, DMA, character
// conversion, the arithmetic unit and the bit reader). The record is private
// to coproc/ (sa1_internal.h).
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct Sa1;

// One watched SA-1 instruction, reported before it runs.
struct Sa1ObserverEvent {
  uint32_t pc;           // program bank << 16 | PC
  uint64_t clock;        // SA-1 master clock before the instruction
  const uint8_t* iram;
  const uint8_t* bwram;  // may be null
  uint32_t iramSize;     // 2048
  uint32_t bwramSize;
  uint16_t x;            // the SA-1's X register
};
typedef void (*Sa1ObserverFn)(void* user, const Sa1ObserverEvent* event);

// The chip reads the cartridge's ROM and RAM buffers; it does not own them.
Sa1* sa1_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize);
void sa1_destroy(Sa1* chip);
void sa1_reset(Sa1* chip);
// Runs the SA-1 until its clock reaches the master clock (the last
// instruction may overshoot; the next call starts from the chip's clock).
void sa1_sync(Sa1* chip, uint64_t masterClock);
// The main CPU's current 24-bit bus address, for bus arbitration.
void sa1_set_cpu_bus_address(Sa1* chip, uint32_t address);
void sa1_saveload(Sa1* chip, SaveLoadHandler* h);
uint8_t sa1_cpu_read(Sa1* chip, uint8_t bank, uint16_t address, uint8_t openBus);
void sa1_cpu_write(Sa1* chip, uint8_t bank, uint16_t address, uint8_t value);
uint8_t* sa1_cpu_memory_ptr(Sa1* chip, uint8_t bank, uint16_t address);
int sa1_cpu_irq_pending(Sa1* chip);

// The SA-1 CPU's own bus (called by its interpreter).
uint8_t sa1_bus_read(Sa1* chip, uint32_t address24);
void sa1_bus_write(Sa1* chip, uint32_t address24, uint8_t value);

// 1-4 watched PCs (each at most $FFFFFF); a null callback clears the
// observer. 0 on bad arguments, leaving the observer as it was.
int sa1_set_observer(Sa1* chip, const uint32_t* pcs, int count, Sa1ObserverFn fn, void* user);
uint64_t sa1_instructions_executed(const Sa1* chip);
uint64_t sa1_master_clock(const Sa1* chip);
