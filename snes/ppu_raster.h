// Raster log and PPU write log.
// INTERIM: the calls the machine makes; recording and replay are not built yet.
#pragma once
#include <cstdint>

extern uint8_t g_ppu_wlog_src;  // 0 CPU, 1 DMA, 2 HDMA, 3 raster-log replay

void ppu_rasterReset();
void ppu_rasterFieldBoundary();
void ppu_rasterRecord(uint16_t address, int line, uint8_t value);
void ppu_wlog_note_reg(uint16_t address, uint8_t value);
