// INTERIM DMA unit: channel registers and enables only. General DMA and HDMA
// transfers are added with the full unit; the machine already charges the
// general DMA's duration before calling dma_cycle.
#include "snes/dma.h"

#include <cstdlib>

static void dma_channel_reset(DmaChannel* c) {
  *c = DmaChannel{};
  c->bAdr = 0xFF;
  c->aAdr = 0xFFFF;
  c->aBank = 0xFF;
  c->size = 0xFFFF;
  c->indBank = 0xFF;
  c->tableAdr = 0xFFFF;
  c->repCount = 0xFF;
  c->scratchB = 0xFF;
  c->mode = 7;
  c->fixed = 1;
  c->decrement = 1;
  c->indirect = 1;
  c->fromB = 1;
  c->dmapBit5 = 1;
}

Dma* dma_init(Snes* snes) {
  Dma* dma = static_cast<Dma*>(calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma* dma) { free(dma); }

void dma_reset(Dma* dma) {
  if (!dma) return;
  for (DmaChannel& c : dma->channels) dma_channel_reset(&c);
  dma->hdmaPendingInit = 0;
  dma->waitCycles = 0;
  dma->busy = 0;
}

uint8_t dma_read(Dma* dma, uint16_t address) {
  if (!dma) return 0;
  const DmaChannel& c = dma->channels[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0x0:
      return static_cast<uint8_t>(c.mode | c.fixed << 3 | c.decrement << 4 | c.dmapBit5 << 5 |
                                  c.indirect << 6 | c.fromB << 7);
    case 0x1: return c.bAdr;
    case 0x2: return c.aAdr & 0xFF;
    case 0x3: return c.aAdr >> 8;
    case 0x4: return c.aBank;
    case 0x5: return c.size & 0xFF;
    case 0x6: return c.size >> 8;
    case 0x7: return c.indBank;
    case 0x8: return c.tableAdr & 0xFF;
    case 0x9: return c.tableAdr >> 8;
    case 0xA: return c.repCount;
    case 0xB:
    case 0xF: return c.scratchB;
    default: return 0;
  }
}

void dma_write(Dma* dma, uint16_t address, uint8_t value) {
  if (!dma) return;
  DmaChannel& c = dma->channels[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0x0:
      c.mode = value & 7;
      c.fixed = (value >> 3) & 1;
      c.decrement = (value >> 4) & 1;
      c.dmapBit5 = (value >> 5) & 1;
      c.indirect = (value >> 6) & 1;
      c.fromB = (value >> 7) & 1;
      break;
    case 0x1: c.bAdr = value; break;
    case 0x2: c.aAdr = (c.aAdr & 0xFF00) | value; break;
    case 0x3: c.aAdr = (c.aAdr & 0x00FF) | value << 8; break;
    case 0x4: c.aBank = value; break;
    case 0x5: c.size = (c.size & 0xFF00) | value; break;
    case 0x6: c.size = (c.size & 0x00FF) | value << 8; break;
    case 0x7: c.indBank = value; break;
    case 0x8: c.tableAdr = (c.tableAdr & 0xFF00) | value; break;
    case 0x9: c.tableAdr = (c.tableAdr & 0x00FF) | value << 8; break;
    case 0xA: c.repCount = value; break;
    case 0xB:
    case 0xF: c.scratchB = value; break;
    default: break;
  }
}

void dma_startDma(Dma* dma, uint8_t value, bool isHdma) {
  if (!dma) return;
  for (int n = 0; n < 8; n++) {
    DmaChannel& c = dma->channels[n];
    const uint8_t bit = (value >> n) & 1;
    if (isHdma) {
      if (bit && !c.hdmaActive) dma->hdmaPendingInit |= 1u << n;
      if (!bit) dma->hdmaPendingInit &= ~(1u << n);
      c.hdmaActive = bit;
    } else {
      c.dmaActive = bit;
    }
  }
  // Nothing is transferred yet, so no general DMA stays in progress.
  if (!isHdma) {
    for (DmaChannel& c : dma->channels) c.dmaActive = 0;
    dma->busy = 0;
  }
}

bool dma_cycle(Dma*) { return false; }
void dma_doHdma(Dma*) {}
void dma_initHdma(Dma*) {}
void dma_saveload(Dma*, SaveLoadHandler*) {}
