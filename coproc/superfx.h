// SuperFX (GSU) coprocessor: the calls the cartridge, the scheduler and the
// dump writers make of the chip, and the host-side extensions around it (PC
// hooks, the process-wide job log, presentation replays and the widescreen
// re-render). The record itself is private to coproc/ (superfx_internal.h).
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct SuperFx;

// One run of the chip; stop is 0 while it still runs.
struct SuperFxJob {
  uint64_t startMaster;
  uint64_t stopMaster;
  uint32_t pc24;
};

// A PC hook: called before the instruction at address (PBR << 16 | PC) runs.
struct SuperFxHook;
typedef void (*SuperFxHookFn)(SuperFx* chip, uint32_t address, void* user, const SuperFxHook* entry);
struct SuperFxHook {
  uint32_t address;  // 24 bits used
  SuperFxHookFn fn;
  void* user;
};

// Presentation replay callbacks: begin answers non-zero to arm the replay;
// done receives the copy that ran to STOP, or null when it did not stop.
typedef int (*SuperFxReplayBeginFn)(void* user, SuperFx* live, uint8_t* ramCopy);
typedef void (*SuperFxReplayDoneFn)(void* user, SuperFx* copy);

// ---- Core -------------------------------------------------------------------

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
int superfx_is_running(const SuperFx* chip);
// The IRQ line: set when the chip stops unmasked, cleared by a read of $3031.
int superfx_irq_line(const SuperFx* chip);
uint16_t superfx_reg(const SuperFx* chip, int n);
void superfx_set_reg(SuperFx* chip, int n, uint16_t value);
uint8_t superfx_ram_peek(const SuperFx* chip, uint16_t offset);

// ---- Host extensions ---------------------------------------------------------

int superfx_set_pc_hook(SuperFx* chip, uint32_t address, SuperFxHookFn fn, void* user);
void superfx_clear_pc_hooks(SuperFx* chip);
void superfx_hook_redirect(SuperFx* chip, uint16_t address);
// Copies up to max of the newest runs into dst, oldest first; answers the count.
int superfx_job_log(SuperFxJob* dst, int max);
void superfx_set_enhancement_mode(SuperFx* chip, int mode);
int superfx_get_enhancement_mode(const SuperFx* chip);
int superfx_set_presentation_replay(SuperFx* chip, uint8_t bank, uint16_t address, SuperFxReplayBeginFn begin,
                                    SuperFxReplayDoneFn done, void* user);
int superfx_replay_snapshot(const SuperFx* src, uint8_t* ram, SuperFx* dst);
int superfx_replay_snapshot_with_hooks(const SuperFx* src, uint8_t* ram, SuperFx* dst, const SuperFxHook* hooks,
                                       int count);
void superfx_set_widescreen(SuperFx* chip, int extraColumns, uint8_t bank, uint16_t address, uint16_t leftWord,
                            uint16_t rightWord, int height);
void superfx_set_widescreen_replay_zero_words(SuperFx* chip, const uint16_t* addresses, int count);
void superfx_latch_widescreen_frame(SuperFx* chip);
int superfx_get_widescreen_frame(const SuperFx* chip, const uint8_t** colour, const uint8_t** coverage, int* width,
                                 int* height);
