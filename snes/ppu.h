// Picture unit: registers, VRAM/CGRAM/OAM and the line renderer.
// INTERIM: holds only what the machine calls until the picture unit lands.
#pragma once
#include <cstdint>

struct Ppu;
struct SaveLoadHandler;

extern Ppu* g_ppu;

Ppu* ppu_init();
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
void ppu_saveload(Ppu* ppu, SaveLoadHandler* h);
