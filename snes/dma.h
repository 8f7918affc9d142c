// DMA unit: the eight channels of $4300-$437F, general DMA ($420B) and HDMA
// ($420C). INTERIM: the registers are stored and read back and the enables
// recorded; transfers are not carried out yet (dma_cycle answers idle at once).
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadHandler;

// One channel; 26 bytes, stored byte for byte in the state stream.
struct DmaChannel {
  uint8_t bAdr;
  uint8_t reserved0;
  uint16_t aAdr;
  uint8_t aBank;
  uint8_t reserved1;
  uint16_t size;  // 0 means 65,536; HDMA indirect address
  uint8_t indBank;
  uint8_t reserved2;
  uint16_t tableAdr;
  uint8_t repCount;
  uint8_t scratchB;  // $43xB and $43xF
  uint8_t dmaActive;
  uint8_t hdmaActive;
  uint8_t mode;
  uint8_t fixed;
  uint8_t decrement;
  uint8_t indirect;
  uint8_t fromB;
  uint8_t dmapBit5;
  uint8_t doTransfer;
  uint8_t terminated;
  uint8_t offIndex;
  uint8_t reserved3;
};
static_assert(sizeof(DmaChannel) == 26, "channel record is 26 bytes");
static_assert(offsetof(DmaChannel, size) == 6 && offsetof(DmaChannel, mode) == 16);

struct Dma {
  Snes* snes;
  uint8_t hdmaPendingInit;
  DmaChannel channels[8];
  int32_t waitCycles;
  uint8_t busy;
};

Dma* dma_init(Snes* snes);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
uint8_t dma_read(Dma* dma, uint16_t address);
void dma_write(Dma* dma, uint16_t address, uint8_t value);
void dma_startDma(Dma* dma, uint8_t value, bool isHdma);
bool dma_cycle(Dma* dma);
void dma_doHdma(Dma* dma);
void dma_initHdma(Dma* dma);
void dma_saveload(Dma* dma, SaveLoadHandler* h);
