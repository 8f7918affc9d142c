// PPU/DMA trace hooks: empty by design; the call sites stay so a recorder can
// be dropped in without touching the machine.
#include "framework/ppudma_trace.h"

void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}
void ppudma_frame_snapshot(int) {}
void ppudma_note_interrupt(uint8_t) {}
int ppudma_dma_collect(int, PpuDmaTraceEntry*, int, int* lost_out) {
  if (lost_out) *lost_out = 0;
  return 0;
}
