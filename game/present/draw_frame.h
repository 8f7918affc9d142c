// PPU frame drawing: the draw-frame slot of every game-info record. The guest
// frame runs without drawing; this pass puts the PPU and DMA registers back
// into their frame-start state, replays the recorded IRQ raster events at the
// lines where they took effect, performs HDMA line by line, renders lines 0 to
// 224 with the game layer and the HD renderer hooking every line, and then
// puts the end-of-frame state back so the next guest frame continues where
// the program left the PPU. Also owns the bus callbacks of the game's own
// HDMA stepping.
#pragma once
#include <cstdint>

// The native frame while a capture runs: 256 x 224, pitch 1024 bytes.
extern uint32_t s_stock_pixels[256 * 224];

void SorvexDrawPpuFrame();

uint8_t hdma_read_bus(void* context, uint32_t address, uint8_t open_bus);
void hdma_write_bus(void* context, uint8_t reg, uint8_t value);
