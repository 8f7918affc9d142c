// PPU/DMA trace hooks: empty by design; the call sites stay so a recorder can
// be dropped in without touching the machine.
#include "framework/ppudma_trace.h"

void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}
void ppudma_frame_snapshot(int) {}
void ppudma_note_interrupt(uint8_t) {}
void ppudma_set_frame_phase(int) {}
const PpuDmaFrameSnap* ppudma_frame_at(int) { return nullptr; }
const PpuDmaTraceEntry* ppudma_dma_at(int) { return nullptr; }
int ppudma_frame_count() { return 0; }
int ppudma_dma_count() { return 0; }

int ppudma_dma_collect(int, PpuDmaTraceEntry*, int, int* count_out) {
  if (count_out) *count_out = 0;
  return 0;
}

void ppudma_dump_json(FILE* f) {
  if (!f) return;
  fprintf(f, "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n");
  fprintf(f, "  \"wram_probes\": {\"disabled\":true},\n");
  fprintf(f, "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}
