// INTERIM audio unit: an empty record until the SPC700 and S-DSP land.
#include "snes/apu.h"

#include <cstdlib>

struct Apu {
  uint64_t cycles;
};

Apu* apu_init() { return static_cast<Apu*>(calloc(1, sizeof(Apu))); }
void apu_free(Apu* apu) { free(apu); }
void apu_reset(Apu* apu) {
  if (apu) apu->cycles = 0;
}
void apu_runCycles(Apu* apu, uint32_t n) {
  if (apu) apu->cycles += n;
}
void apu_saveload(Apu*, SaveLoadHandler*) {}
