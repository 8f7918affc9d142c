// CX4 coprocessor (HG51B): the calls the cartridge and the runtime make of
// the chip, and its data ROM and diagnostic counters. The record is private
// to coproc/ (cx4_internal.h).
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct Cx4;

// One program run started by the main CPU.
struct Cx4RunRecord {
  uint32_t sequence;
  uint16_t page;
  uint8_t pc;
  uint8_t reserved;
  uint32_t romBase;
};

// ---- Core ---------------------------------------------------------------------

// The chip reads the cartridge's ROM and RAM buffers; it does not own them.
Cx4* cx4_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize);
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
void cx4_irq_acknowledge(Cx4* chip);

// ---- Data ROM and diagnostics ----------------------------------------------------

// path: the cartridge image's path, or null; its folder is searched last.
int cx4_load_firmware(Cx4* chip, const char* path);
void cx4_synthesize_data_rom(Cx4* chip);
int cx4_verify_against_file(Cx4* chip, const char* path);
int cx4_firmware_loaded(const Cx4* chip);
uint32_t cx4_run_ring_count(const Cx4* chip);
int cx4_run_ring_copy(const Cx4* chip, Cx4RunRecord* out, int n);
uint64_t cx4_instructions_executed(const Cx4* chip);
uint64_t cx4_rdrom_hits(const Cx4* chip);
uint64_t cx4_rdrom_block_hits(const Cx4* chip, int quarter);
int cx4_rdrom_distinct(const Cx4* chip);
void cx4_rdrom_index_range(const Cx4* chip, int* lowest, int* highest);
int cx4_locked(const Cx4* chip);
