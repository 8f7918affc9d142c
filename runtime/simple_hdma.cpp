// Simplified HDMA walker (see simple_hdma.h). The line counter is one byte
// decremented after every line: a repeat entry of $80 + n transfers on n
// lines, a plain entry of n transfers on its first line and waits n - 1.
#include "runtime/simple_hdma.h"

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"
#include "snes/snes.h"

// The walker's transfer patterns are the DMA unit's own.
static const uint8_t (&kTransferLength)[8] = kDmaUnitBytes;
static const uint8_t (&kBAdrOffsets)[8][4] = kDmaBOffsets;

// Host pointer for a table or data address (work RAM or ROM).
static const uint8_t* hdma_ptr(uint8_t bank, uint16_t address) {
  if (bank == 0x7E) return g_ram + address;
  if (bank == 0x7F) return g_ram + 0x10000 + address;
  if (!(bank & 0x40) && address <= 0x1FFF) return g_ram + address;
  return RomPtr(static_cast<uint32_t>(bank) << 16 | address);
}

// True when n bytes from p lie inside work RAM or the ROM image.
static bool hdma_readable(const uint8_t* p, uint32_t n) {
  if (!p) return false;
  if (p >= g_ram && p < g_ram + sizeof g_ram) return static_cast<uint32_t>(g_ram + sizeof g_ram - p) >= n;
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (g_rom && cart && p >= g_rom && p < g_rom + cart->romSize)
    return static_cast<uint32_t>(g_rom + cart->romSize - p) >= n;
  return false;
}

void SimpleHdma_Init(SimpleHdma* w, const DmaChannel* c) {
  if (!w) return;
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  *w = SimpleHdma{};
  if (!c || !c->hdmaActive) return;
  w->table = hdma_ptr(c->aBank, c->aAdr);
  w->line_count = 0;
  w->mode = static_cast<uint8_t>((c->indirect ? 0x40 : 0) | (c->mode & 7));
  w->b_address = c->bAdr;
  w->indirect_bank = c->indBank;
}

// Next entry: line byte, and in indirect mode the data address. False ends the channel.
static bool hdma_load_entry(SimpleHdma* w) {
  if (!hdma_readable(w->table, 1)) return false;
  w->line_count = *w->table++;
  if (w->line_count == 0) return false;
  if (w->mode & 0x40) {
    if (!hdma_readable(w->table, 2)) return false;
    const uint16_t address = static_cast<uint16_t>(w->table[0] | w->table[1] << 8);
    w->indirect = hdma_ptr(w->indirect_bank, address);
    w->table += 2;
  }
  return true;
}

void SimpleHdma_DoLine(SimpleHdma* w) {
  if (!w || !w->table) return;
  if (w->line_count & 0x7F) {
    if (!(w->line_count & 0x80)) {
      w->line_count--;
      return;
    }
  } else if (!hdma_load_entry(w)) {
    w->table = nullptr;
    return;
  }
  const int pattern = w->mode & 7;
  const bool indirect = (w->mode & 0x40) != 0;
  Ppu* ppu = g_snes && g_snes->ppu ? g_snes->ppu : g_ppu;
  for (int i = 0; i < kTransferLength[pattern]; i++) {
    const uint8_t*& src = indirect ? w->indirect : w->table;
    if (!hdma_readable(src, 1)) {
      w->table = nullptr;
      break;
    }
    const uint8_t v = *src++;
    g_ppu_wlog_src = 2;
    ppu_write(ppu, static_cast<uint8_t>(w->b_address + kBAdrOffsets[pattern][i]), v);
    g_ppu_wlog_src = 0;
  }
  w->line_count--;
}
