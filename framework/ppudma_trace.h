// PPU/DMA trace hooks. They are told of DMA transfers, frames and interrupts;
// in this system they record nothing, and the post-mortem report shows their
// members as disabled.
#pragma once
#include <cstdint>
#include <cstdio>

struct PpuDmaTraceEntry {
  uint32_t frame;
  uint8_t channel, direction, bank, bAdr;
  uint16_t address;
  uint16_t size;
};
struct PpuDmaFrameSnap;

void ppudma_record_dma(int channel, int direction, uint8_t bank, uint16_t address, uint8_t bAdr,
                       uint32_t size);
void ppudma_frame_snapshot(int frame);
void ppudma_note_interrupt(uint8_t nmi_flag);
void ppudma_set_frame_phase(int phase);
const PpuDmaFrameSnap* ppudma_frame_at(int index);
const PpuDmaTraceEntry* ppudma_dma_at(int index);
int ppudma_frame_count();
int ppudma_dma_count();
int ppudma_dma_collect(int frame, PpuDmaTraceEntry* dst, int max, int* count_out);
// The "ppu_frames", "wram_probes" and "dma_events" members, each disabled.
void ppudma_dump_json(FILE* f);
