// DSP-1 coprocessor: the calls the cartridge makes of the chip.
// INTERIM: this build has no chip yet; dsp1_create answers null and every
// other call accepts null and does nothing (reads answer 0).
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct Dsp1;

Dsp1* dsp1_create();
// path null: look for the 8 KiB program image in the usual places. False
// when none is found; the chip then stays idle.
bool dsp1_load_firmware(Dsp1* chip, const char* path);
void dsp1_destroy(Dsp1* chip);
void dsp1_reset(Dsp1* chip);
void dsp1_sync(Dsp1* chip, uint64_t masterClock);
void dsp1_saveload(Dsp1* chip, SaveLoadHandler* h);
// Register 0: data, 1: status (read only).
uint8_t dsp1_read(Dsp1* chip, uint8_t reg);
void dsp1_write(Dsp1* chip, uint8_t reg, uint8_t value);
