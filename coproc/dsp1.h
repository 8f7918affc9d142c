// DSP-1 coprocessor (an NEC uPD77C25 running the user's 8 KiB firmware):
// the calls the cartridge makes of the chip, and its queries. The record is
// private to coproc/ (dsp1_internal.h); the high-level command functions
// are in dsp1_hle.h.
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct Dsp1;

Dsp1* dsp1_create();
// Looks for the 8 KiB firmware image ($SNESHALCYN_DSP1_ROM, then the usual
// names in the working folder, then beside the cartridge image at path when
// given). False when none loads; the chip then stays idle.
bool dsp1_load_firmware(Dsp1* chip, const char* path);
// One candidate file: false when it is missing, of the wrong size or unread.
bool dsp1_load_firmware_file(Dsp1* chip, const char* path);
void dsp1_destroy(Dsp1* chip);
void dsp1_reset(Dsp1* chip);
// Runs the firmware up to the master clock (7.6 MHz against 21.477272 MHz,
// the remainder carried).
void dsp1_sync(Dsp1* chip, uint64_t masterClock);
void dsp1_saveload(Dsp1* chip, SaveLoadHandler* h);
// The master clock the chip was last run up to (host-only: not in the block).
void dsp1_set_sync_clock(Dsp1* chip, uint64_t masterClock);
// Port 0: data, 1: status (read only).
uint8_t dsp1_read(Dsp1* chip, uint8_t port);
void dsp1_write(Dsp1* chip, uint8_t port, uint8_t value);

// Queries (0 for a null chip).
const char* dsp1_build_implementation();
int dsp1_firmware_loaded(const Dsp1* chip);
int dsp1_hle_active(const Dsp1* chip);
uint64_t dsp1_instructions_executed(const Dsp1* chip);
uint64_t dsp1_host_reads(const Dsp1* chip);
uint64_t dsp1_host_writes(const Dsp1* chip);
uint64_t dsp1_command_count(const Dsp1* chip, uint8_t command);
// Byte address: word (address >> 1) & $FF, odd addresses the high byte.
uint8_t dsp1_read_data_ram(const Dsp1* chip, uint16_t address);
void dsp1_write_data_ram(Dsp1* chip, uint16_t address, uint8_t value);
