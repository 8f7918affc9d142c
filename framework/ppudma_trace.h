// PPU/DMA trace hooks. They are told of DMA transfers, frames and interrupts;
// in this system they record nothing.
#pragma once
#include <cstdint>

struct PpuDmaTraceEntry {
  uint32_t frame;
  uint8_t channel, direction, bank, bAdr;
  uint16_t address;
  uint16_t size;
};

void ppudma_record_dma(int channel, int direction, uint8_t bank, uint16_t address, uint8_t bAdr,
                       uint32_t size);
void ppudma_frame_snapshot(int frame);
void ppudma_note_interrupt(uint8_t nmi_flag);
int ppudma_dma_collect(int frame, PpuDmaTraceEntry* dst, int max, int* lost_out);
