// INTERIM raster log: accepts the machine's calls and records nothing yet.
#include "snes/ppu_raster.h"

uint8_t g_ppu_wlog_src = 0;

void ppu_rasterReset() {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterRecord(uint16_t, int, uint8_t) {}
void ppu_wlog_note_reg(uint16_t, uint8_t) {}
