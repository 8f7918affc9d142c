// SuperFX (GSU) coprocessor: the calls the cartridge, the scheduler and the
// dump writers make of the chip. INTERIM: this build has no chip yet;
// superfx_create answers null and every other call accepts null and does
// nothing (reads answer 0).
#pragma once
#include <cstdint>

struct SaveLoadHandler;

struct SuperFx {
  uint8_t irq;  // IRQ line: set when the chip stops unmasked, cleared by a read of $3031
};

// One run of the chip; stop is 0 while it still runs.
struct SuperFxJob {
  uint64_t startMaster;
  uint64_t stopMaster;
  uint32_t pc24;
};

// The chip reads the cartridge's ROM and RAM buffers; it does not own them.
SuperFx* superfx_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize);
void superfx_destroy(SuperFx* chip);
void superfx_reset(SuperFx* chip);
void superfx_sync(SuperFx* chip, uint64_t masterClock);
void superfx_saveload(SuperFx* chip, SaveLoadHandler* h);
uint8_t superfx_cpu_read_io(SuperFx* chip, uint16_t address);
void superfx_cpu_write_io(SuperFx* chip, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx* chip, uint32_t offset, uint8_t openBus);
uint8_t superfx_cpu_read_ram(SuperFx* chip, uint32_t offset, uint8_t openBus);
void superfx_cpu_write_ram(SuperFx* chip, uint32_t offset, uint8_t value);
// Copies up to max of the newest runs into dst; answers the count.
int superfx_job_log(SuperFxJob* dst, int max);
