// DMA unit: channel registers, general DMA steps, HDMA table walking by the
// beam, the rollback residue accessors and the 222-byte state block (with the
// 216-byte legacy form). The machine routes $420B/$420C and $43xx here and
// charges the general DMA's time first.
#include "snes/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/sdd1.h"
#include "base/saveload.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"
#include "snes/snes.h"
#include "snes/snes_state.h"

// Moves bytes between the A bus and the B bus for eight channels, in two ways. Register writes
// fill the channel records, and dma_startDma then arms general DMA or records the HDMA enables.
// dma_cycle takes general DMA one step further, a wait or a byte, until busy clears; dma_initHdma
// loads the table heads and dma_doHdma then handles one line per call. Both use the same live
// records, so addresses and counts change as transfers run, and A-to-B bytes of both pass through
// dma_transfer_byte.
const uint8_t kDmaUnitBytes[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Short patterns are repeated to four entries, so general DMA can step offIndex through 0-3
// whatever the unit size. Pattern 1 at $18 gives $18, $19, $18, $19.
const uint8_t kDmaBOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

static DmaVramNotifyHook g_vram_notify_hook = nullptr;

// ------------------------------------------------------------ debug lines

static bool dma_debug_on() {
  // -1 means not yet looked up. The variable's presence alone counts, and a change after the first
  // call is not seen.
  static int on = -1;
  if (on < 0) on = getenv("SNESHALCYN_DMA_DEBUG") != nullptr;
  return on != 0;
}

// Bounded counters of the debug lines: one per kind.
enum { kDbgAdrLo, kDbgAdrHi, kDbgBank, kDbgSdd1Arm, kDbgChannel, kDbgSdd1Byte, kDbgCgram, kDbgKinds };
static int s_dbg_count[kDbgKinds];
static const int kDbgLimit[kDbgKinds] = {40, 40, 40, 20, 50, 30, 30};

// Uses up one line of the kind's limit. Callers with a further condition test it first, so an
// event they would not print costs nothing. The counts belong to the process and survive
// dma_reset.
static bool dma_debug_take(int kind) {
  if (!dma_debug_on() || s_dbg_count[kind] >= kDbgLimit[kind]) return false;
  s_dbg_count[kind]++;
  return true;
}

// ---------------------------------------------------------------- record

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
  // Mode 7 with the five flags below set makes $43x0 read back as $FF, like the registers above.
  // The running state (dmaActive, hdmaActive, terminated, offIndex) stays 0, so a reset channel is
  // idle.
  c->mode = 7;
  c->fixed = 1;
  c->decrement = 1;
  c->indirect = 1;
  c->fromB = 1;
  c->dmapBit5 = 1;
}

// The record starts zeroed; the $FF register pattern comes from dma_reset. The machine pointer is
// borrowed, and dma_free leaves it alone. Returns null when the allocation fails.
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

// Bits 4-6 of the address pick the channel and bits 0-3 the register: $4325 is the low size byte
// of channel 2. The fields are the live counters, so a read after a transfer shows the position it
// reached.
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
  const int ch = (address >> 4) & 7;
  DmaChannel& c = dma->channels[ch];
  const unsigned reg = address & 0xF;
  switch (reg) {
    // Splits the byte into fields of 0 or 1 that dma_read shifts back together; a flag stored with
    // a larger value would spill into its neighbours there.
    case 0x0:
      c.mode = value & 7;
      c.fixed = (value >> 3) & 1;
      c.decrement = (value >> 4) & 1;
      c.dmapBit5 = (value >> 5) & 1;
      c.indirect = (value >> 6) & 1;
      c.fromB = (value >> 7) & 1;
      break;
    case 0x1: c.bAdr = value; break;
    case 0x2:
      c.aAdr = (c.aAdr & 0xFF00) | value;
      if (dma_debug_take(kDbgAdrLo))
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, reg, value, c.aAdr);
      break;
    case 0x3:
      c.aAdr = static_cast<uint16_t>((c.aAdr & 0x00FF) | value << 8);
      if (dma_debug_take(kDbgAdrHi))
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, reg, value, c.aAdr);
      break;
    case 0x4: {
      const uint8_t was = c.aBank;
      c.aBank = value;
      if (dma_debug_take(kDbgBank))
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, reg, value, was,
                c.aBank, c.aAdr);
      break;
    }
    case 0x5: c.size = (c.size & 0xFF00) | value; break;
    case 0x6: c.size = static_cast<uint16_t>((c.size & 0x00FF) | value << 8); break;
    case 0x7: c.indBank = value; break;
    case 0x8: c.tableAdr = (c.tableAdr & 0xFF00) | value; break;
    case 0x9: c.tableAdr = static_cast<uint16_t>((c.tableAdr & 0x00FF) | value << 8); break;
    case 0xA: c.repCount = value; break;
    case 0xB:
    case 0xF: c.scratchB = value; break;
    default: break;
  }
}

// ------------------------------------------------------------- transfers

static Cart* dma_cart(const Dma* dma) { return dma->snes ? dma->snes->cart : nullptr; }

// Null unless the cartridge is an S-DD1 one, so a single null test is enough for the callers.
static Sdd1* dma_sdd1(const Dma* dma) {
  Cart* cart = dma_cart(dma);
  return cart && cart->type == CART_SDD1 ? cart->sdd1 : nullptr;
}

// One byte A to B, shared by general DMA and HDMA.
static void dma_transfer_byte(Dma* dma, int ch, uint8_t bank, uint16_t address, uint8_t bAdr) {
  Snes* snes = dma->snes;
  Sdd1* sdd1 = dma_sdd1(dma);
  uint8_t v;
  if (sdd1 && sdd1_dma_active(sdd1, ch)) {
    if (sdd1_dma_wants_position(sdd1, ch)) {
      // Bytes already moved: how far the A-bus address has stepped from the start.
      const DmaChannel& c = dma->channels[ch];
      const uint16_t start = static_cast<uint16_t>(sdd1_dma_src_addr(sdd1, ch));
      // The 16-bit subtraction stays right across a bank wrap: from start $FFF0 to address $0010
      // it gives $20 bytes.
      const uint16_t moved = c.fixed ? 0 : static_cast<uint16_t>(c.decrement ? start - address : address - start);
      sdd1_dma_resume(sdd1, ch, moved);
    }
    v = sdd1_dma_get_byte(sdd1, ch);
    if (dma_debug_take(kDbgSdd1Byte)) fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", ch, bAdr, v);
  } else {
    const uint32_t full = static_cast<uint32_t>(bank) << 16 | address;
    v = snes_read(snes, full);
    if ((bAdr == 0x21 || bAdr == 0x22) && dma_debug_take(kDbgCgram))
      fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", ch, bAdr, v, bank,
              address, full);
  }
  snes_writeBBus(snes, bAdr, v);
}

bool dma_source_is_offmap(uint8_t cartType, uint8_t fromB, uint8_t bank, uint16_t address) {
  return !fromB && (cartType == CART_LOROM || cartType == CART_DSP1) && bank >= 0x80 && address < 0x8000;
}

// Must be asked before the transfer runs, since size counts down to 0. Value $01 with size $0800
// gives 12 + 8 * 2049 = 16,404; size 0 counts as 65,536 bytes. A null unit gives the bare 12.
uint64_t dma_general_duration(const Dma* dma, uint8_t value) {
  uint64_t duration = 12;
  for (int ch = 0; dma && ch < 8; ch++) {
    if (!((value >> ch) & 1)) continue;
    const uint16_t size = dma->channels[ch].size;
    duration += 8ull * ((size ? size : 0x10000u) + 1);
  }
  return duration;
}

static void dma_start_general(Dma* dma, uint8_t value) {
  Cart* cart = dma_cart(dma);
  static bool s_offmap_reported = false;
  if (!s_offmap_reported && cart) {
    for (int n = 0; n < 8; n++) {
      const DmaChannel& c = dma->channels[n];
      if (!((value >> n) & 1) || !dma_source_is_offmap(cart->type, c.fromB, c.aBank, c.aAdr)) continue;
      fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
              n, c.aBank, c.aAdr, static_cast<unsigned>(c.size), c.bAdr);
      s_offmap_reported = true;
      break;
    }
  }
  // Overwrites all eight flags, so a channel missing from value is disarmed and value 0 stops
  // general DMA.
  for (int n = 0; n < 8; n++) dma->channels[n].dmaActive = (value >> n) & 1;
  dma->busy = value != 0;
  // At 2 clocks per dma_step, these 16 make eight waiting steps before the first byte.
  if (value) dma->waitCycles += 16;

  Sdd1* sdd1 = dma_sdd1(dma);
  if (dma_debug_on() && cart && cart->type == CART_SDD1) {
    for (int n = 0; n < 8; n++) {
      const DmaChannel& c = dma->channels[n];
      if (!c.dmaActive || !dma_debug_take(kDbgSdd1Arm)) continue;
      fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", n,
              c.mode, c.bAdr, c.aBank, c.aAdr, c.size, sdd1_read(sdd1, 0), sdd1_read(sdd1, 1));
    }
  }
  // The decompression stream has to be set up before the first byte is fetched, from the address
  // and size as they stand at arming.
  if (sdd1) {
    for (int n = 0; n < 8; n++) {
      const DmaChannel& c = dma->channels[n];
      if (c.dmaActive && !c.fromB && c.aBank >= 0xC0)
        sdd1_dma_init(sdd1, n, static_cast<uint32_t>(c.aBank) << 16 | c.aAdr, c.size);
    }
  }
  Ppu* ppu = dma->snes ? dma->snes->ppu : nullptr;
  if (!value || !ppu) return;
  for (int n = 0; n < 8; n++) {
    const DmaChannel& c = dma->channels[n];
    if (!c.dmaActive) continue;
    // Every channel is reported with the VRAM address at arming, before any byte has moved, so a
    // second channel's report does not include the first one's progress. Size is passed raw, with
    // 0 still standing for 65,536.
    if ((c.bAdr == 0x18 || c.bAdr == 0x19) && g_vram_notify_hook)
      g_vram_notify_hook(c.aBank, c.aAdr, ppu->vram_addr, c.size);
    if ((c.bAdr == 0x18 || c.bAdr == 0x19 || c.bAdr == 0x21 || c.bAdr == 0x22) && dma_debug_take(kDbgChannel))
      fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
              n, c.mode, c.bAdr, c.aBank, c.aAdr, c.size, ppu->vram_addr, c.fixed, c.decrement, c.fromB);
  }
}

static void dma_start_hdma(Dma* dma, uint8_t value) {
  for (int n = 0; n < 8; n++) {
    DmaChannel& c = dma->channels[n];
    const uint8_t bit = (value >> n) & 1;
    // Only a change from off to on makes a channel pending. Writing $01 and then $03 marks channel
    // 1 the second time and leaves channel 0 going on in its table.
    if (bit && !c.hdmaActive) dma->hdmaPendingInit |= static_cast<uint8_t>(1u << n);
    if (!bit) dma->hdmaPendingInit &= static_cast<uint8_t>(~(1u << n));
    c.hdmaActive = bit;
  }
}

void dma_startDma(Dma* dma, uint8_t value, bool isHdma) {
  if (!dma) return;
  if (isHdma)
    dma_start_hdma(dma, value);
  else
    dma_start_general(dma, value);
}

// One byte of the lowest armed channel (steps 3-9 of the general DMA step).
static void dma_general_byte(Dma* dma) {
  // The lowest armed number wins on each byte, so a channel runs to its end before a higher one
  // starts.
  int ch = 0;
  while (ch < 8 && !dma->channels[ch].dmaActive) ch++;
  // Reached one step after the last byte and its wait; dma_cycle still returns true for this
  // closing step.
  if (ch == 8) {
    dma->busy = 0;
    return;
  }
  DmaChannel& c = dma->channels[ch];
  // Kept because the last byte's wait replaces the 6 added below instead of adding to it: from 0
  // the channel ends with 14, not 20.
  const int32_t wait_before = dma->waitCycles;
  // Marks the source of bus writes made during the byte: 1 for general DMA, 2 for HDMA, 0 outside
  // both.
  g_ppu_wlog_src = 1;
  const uint8_t bAdr = static_cast<uint8_t>(c.bAdr + kDmaBOffsets[c.mode & 7][c.offIndex & 3]);
  c.offIndex++;
  if (c.fromB) {
    const uint8_t v = snes_readBBus(dma->snes, bAdr);
    snes_write(dma->snes, static_cast<uint32_t>(c.aBank) << 16 | c.aAdr, v);
  } else {
    dma_transfer_byte(dma, ch, c.aBank, c.aAdr, bAdr);
  }
  g_ppu_wlog_src = 0;
  c.offIndex &= 3;
  dma->waitCycles += 6;
  // Sixteen bits with no carry into the bank: $7E:FFFF is followed by $7E:0000.
  if (!c.fixed) c.aAdr = static_cast<uint16_t>(c.decrement ? c.aAdr - 1 : c.aAdr + 1);
  // Decremented before the test, so a size of 0 wraps to $FFFF and the channel moves 65,536 bytes.
  c.size--;
  if (c.size == 0) {
    c.offIndex = 0;
    c.dmaActive = 0;
    dma->waitCycles = wait_before + 14;
  }
}

// Steps 2-9 of the general DMA step: a pacing wait or one byte.
static void dma_step(Dma* dma) {
  // A restored odd or negative count must not keep the loop going forever.
  if (dma->waitCycles > 0) {
    dma->waitCycles -= 2;
    if (dma->waitCycles < 0) dma->waitCycles = 0;
    return;
  }
  dma_general_byte(dma);
}

bool dma_cycle(Dma* dma) {
  if (!dma || !dma->busy) return false;
  dma_step(dma);
  return true;
}

// Goes by the channel flags and not by busy, so it returns false right after the last byte, with
// that byte's wait still in waitCycles.
bool dma_doDma(Dma* dma) {
  if (!dma) return false;
  bool armed = false;
  for (const DmaChannel& c : dma->channels) armed |= c.dmaActive != 0;
  if (!armed) return false;
  dma_step(dma);
  return true;
}

// ------------------------------------------------------------------ HDMA

static uint8_t dma_bus_read(Dma* dma, uint8_t bank, uint16_t address) {
  return snes_read(dma->snes, static_cast<uint32_t>(bank) << 16 | address);
}

// Reads a count byte and, for an indirect channel, a low-first data address into size. Count 0
// ends the table, and the channel then rests until dma_start_table runs for it again.
static void dma_load_descriptor(Dma* dma, DmaChannel& c) {
  c.repCount = dma_bus_read(dma, c.aBank, c.tableAdr++);
  c.terminated = c.repCount == 0;
  if (c.indirect && !c.terminated) {
    const uint8_t lo = dma_bus_read(dma, c.aBank, c.tableAdr++);
    const uint8_t hi = dma_bus_read(dma, c.aBank, c.tableAdr++);
    c.size = static_cast<uint16_t>(lo | hi << 8);
  }
  // The first line of an entry transfers whatever bit 7 of its count says; that bit decides about
  // the lines after it.
  c.doTransfer = !c.terminated;
}

static void dma_start_table(Dma* dma, int ch) {
  DmaChannel& c = dma->channels[ch];
  // Clearing the bit here stops a channel already loaded at the frame start from being loaded
  // again on its next line. aAdr itself is not moved, so each start begins at the table's head.
  dma->hdmaPendingInit &= static_cast<uint8_t>(~(1u << ch));
  c.tableAdr = c.aAdr;
  dma_load_descriptor(dma, c);
  c.offIndex = 0;
}

void dma_initHdma(Dma* dma) {
  if (!dma) return;
  for (int ch = 0; ch < 8; ch++)
    if (dma->channels[ch].hdmaActive) dma_start_table(dma, ch);
}

// One line's bytes of one channel (direct from the table, or indirect data).
static void dma_hdma_transfer(Dma* dma, int ch) {
  DmaChannel& c = dma->channels[ch];
  const int mode = c.mode & 7;
  for (int j = 0; j < kDmaUnitBytes[mode]; j++) {
    const uint8_t bAdr = static_cast<uint8_t>(c.bAdr + kDmaBOffsets[mode][j]);
    g_ppu_wlog_src = 2;
    // Indirect data is read from indBank with size as the moving address; direct data follows the
    // count byte in the table itself.
    if (c.indirect)
      dma_transfer_byte(dma, ch, c.indBank, c.size++, bAdr);
    else
      dma_transfer_byte(dma, ch, c.aBank, c.tableAdr++, bAdr);
    g_ppu_wlog_src = 0;
  }
}

void dma_doHdma(Dma* dma) {
  if (!dma) return;
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel& c = dma->channels[ch];
    if (!c.hdmaActive) continue;
    if ((dma->hdmaPendingInit >> ch) & 1) {
      dma_start_table(dma, ch);  // a freshly enabled channel transfers from its next line on
      continue;
    }
    if (c.terminated) continue;
    if (c.doTransfer) dma_hdma_transfer(dma, ch);
    // Count $83 transfers on three lines, because bit 7 stays set through $82 and $81, and $80
    // loads the next entry. Count $03 transfers on the first of its three lines. Count $80 drops
    // to $7F and so covers 128 lines with one transfer.
    c.repCount--;
    c.doTransfer = (c.repCount >> 7) & 1;
    if (!(c.repCount & 0x7F)) dma_load_descriptor(dma, c);
  }
}

// Sends the first line's units and then puts the channel records back, so the next dma_doHdma
// transfers from the same table positions. The descriptors must have been loaded already.
void dma_primeHdmaFirstLine(Dma* dma) {
  if (!dma) return;
  DmaChannel saved[8];
  memcpy(saved, dma->channels, sizeof saved);
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel& c = dma->channels[ch];
    if (c.hdmaActive && !c.terminated && c.doTransfer) dma_hdma_transfer(dma, ch);
  }
  memcpy(dma->channels, saved, sizeof saved);
}

uint32_t dma_hdmaMasterEstimate(const Dma* dma) {
  if (!dma) return 0;
  uint32_t per_line = 0;
  bool any = false;
  for (const DmaChannel& c : dma->channels) {
    if (!c.hdmaActive) continue;
    any = true;
    // Counts a transfer on every line without reading the table, so skipped lines are included.
    // One direct pattern 1 channel costs 8 * 2 + 8 = 24 per line, and the total is 224 * 24 + 4160
    // = 9536.
    per_line += 8u * kDmaUnitBytes[c.mode & 7] + (c.indirect ? 16u : 0u) + 8u;
  }
  return any ? 224u * per_line + 4160u : 0;
}

// dma_saveload does not store this mask, so a caller that needs it across a restore carries it
// through this pair.
uint8_t dma_hdma_pending_init_get(const Dma* dma) { return dma ? dma->hdmaPendingInit : 0; }

void dma_hdma_pending_init_set(Dma* dma, uint8_t mask) {
  if (dma) dma->hdmaPendingInit = mask;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook fn) { g_vram_notify_hook = fn; }

// ----------------------------------------------------------- state block

bool dma_channels_valid(const DmaChannel* channels) {
  for (int ch = 0; ch < 8; ch++)
    if (channels[ch].mode > 7 || channels[ch].offIndex > 3) return false;
  return true;
}

void dma_saveload(Dma* dma, SaveLoadHandler* h) {
  if (!dma || !h) return;
  // The old 216-byte block is recognised by the picture block's tag right after it.
  const bool legacy = snes_state_ppu_tag_ahead(h, kDmaLegacyStateSize);
  // Filled from the live unit first, so the same call serves saving and loading. The channels take
  // bytes 0-207; the current form then has two zero bytes before waitCycles at 210, while the old
  // one has it at 208.
  uint8_t block[kDmaStateSize] = {};
  memcpy(block, dma->channels, sizeof dma->channels);
  const size_t wait_at = legacy ? 208 : 210, busy_at = legacy ? 212 : 214;
  memcpy(block + wait_at, &dma->waitCycles, 4);
  block[busy_at] = dma->busy;
  saveload_bytes(h, block, legacy ? kDmaLegacyStateSize : kDmaStateSize);

  // A block with an impossible pattern or position is refused whole.
  DmaChannel channels[8];
  memcpy(channels, block, sizeof channels);
  if (!dma_channels_valid(channels)) {
    RtlStateStreamFail(h);
    return;
  }
  // The live unit is changed from here on only, after the records have passed the check.
  memcpy(dma->channels, channels, sizeof channels);
  memcpy(&dma->waitCycles, block + wait_at, 4);
  dma->busy = block[busy_at] != 0;
  // The old block predates the pending mask: nothing stays pending from the live unit.
  if (legacy) dma->hdmaPendingInit = 0;
}
