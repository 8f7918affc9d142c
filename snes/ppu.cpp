// INTERIM picture unit: an empty record until the registers and renderer land.
#include "snes/ppu.h"

#include <cstdlib>

struct Ppu {
  uint8_t regs[64];
};

Ppu* g_ppu = nullptr;

Ppu* ppu_init() { return static_cast<Ppu*>(calloc(1, sizeof(Ppu))); }
void ppu_free(Ppu* ppu) { free(ppu); }
void ppu_reset(Ppu*) {}
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  if (ppu && reg < 64) ppu->regs[reg] = value;
}
uint8_t ppu_read(Ppu*, uint8_t) { return 0; }
void ppu_saveload(Ppu*, SaveLoadHandler*) {}
