// Simplified HDMA walker: a frame driver that draws the picture line by line
// itself walks each enabled HDMA channel's table with one SimpleHdma record,
// set up from the DMA unit's channel registers at the start of the frame and
// advanced once per visible line, writing straight into the picture unit.
// Tables and indirect data are read from work RAM and the ROM image only.
#pragma once
#include <cstdint>

struct DmaChannel;

struct SimpleHdma {
  const uint8_t* table;     // next table byte; null: channel finished
  const uint8_t* indirect;  // next indirect data byte (indirect mode)
  uint8_t line_count;       // bit 7 repeat mode, bits 0-6 lines left
  uint8_t mode;             // bit 6 indirect, bits 0-2 transfer pattern
  uint8_t b_address;        // low byte of the destination $21xx
  uint8_t indirect_bank;
};

// Switches the machine's beam HDMA off (when a machine exists).
void SimpleHdma_Init(SimpleHdma* walker, const DmaChannel* channel);
void SimpleHdma_DoLine(SimpleHdma* walker);
