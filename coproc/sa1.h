// SA-1 coprocessor: the calls the cartridge and the scheduler make of the
// chip. INTERIM: this build has no chip yet; sa1_create answers null and
// every other call accepts null and does nothing (reads answer 0, pointers null).
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct Sa1;

// The chip reads the cartridge's ROM and RAM buffers; it does not own them.
Sa1* sa1_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize);
void sa1_destroy(Sa1* chip);
void sa1_reset(Sa1* chip);
void sa1_sync(Sa1* chip, uint64_t masterClock);
// The main CPU's current 24-bit bus address, for bus arbitration.
void sa1_set_cpu_bus_address(Sa1* chip, uint32_t address);
void sa1_saveload(Sa1* chip, SaveLoadHandler* h);
uint8_t sa1_cpu_read(Sa1* chip, uint8_t bank, uint16_t address, uint8_t openBus);
void sa1_cpu_write(Sa1* chip, uint8_t bank, uint16_t address, uint8_t value);
uint8_t* sa1_cpu_memory_ptr(Sa1* chip, uint8_t bank, uint16_t address);
int sa1_cpu_irq_pending(Sa1* chip);
