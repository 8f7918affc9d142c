// Audio unit: SPC700, S-DSP and the CPU port queue.
// INTERIM: the audio unit is not built yet; this holds only what the machine calls.
#pragma once
#include <cstdint>

struct Apu;
struct SaveLoadHandler;

Apu* apu_init();
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
void apu_runCycles(Apu* apu, uint32_t n);
void apu_saveload(Apu* apu, SaveLoadHandler* h);
