// CX4 coprocessor: the calls the cartridge and the runtime make of the chip.
// INTERIM: this build has no chip yet; cx4_create answers null and every
// other call accepts null and does nothing (reads answer 0, pointers null).
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct Cx4;

// The chip reads the cartridge's ROM and RAM buffers; it does not own them.
Cx4* cx4_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize);
// path null: look for the data ROM in the usual places.
void cx4_load_firmware(Cx4* chip, const char* path);
void cx4_destroy(Cx4* chip);
void cx4_reset(Cx4* chip);
void cx4_sync(Cx4* chip, uint64_t masterClock);
void cx4_saveload(Cx4* chip, SaveLoadHandler* h);
// The chip's 8-byte clock; nothing without a chip.
void cx4_saveload_clock(Cx4* chip, SaveLoadHandler* h);
uint8_t cx4_read(Cx4* chip, uint16_t address);
void cx4_write(Cx4* chip, uint16_t address, uint8_t value);
uint8_t* cx4_ram_ptr(Cx4* chip, uint16_t address);
bool cx4_owns_bus(Cx4* chip);
uint8_t cx4_read_vector_override(Cx4* chip, uint16_t address);
bool cx4_irq_pending(Cx4* chip);
