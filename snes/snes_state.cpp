// The machine state stream: component order, version rules and the joins
// between component blocks, plus the machine's own blocks. The component
// blocks (CPU registers, audio unit, DMA, picture unit, cartridge, joypads)
// are their units'; this file only calls them in order. Older layouts
// (versions 6 and 7) are recognised by looking ahead for the picture tag.
#include "snes/snes_state.h"

#include <cstddef>
#include <cstring>

#include "base/saveload.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// The version in force: set by the snapshot reader from the header it reads
// and by every writer to the current version.
static uint32_t s_saveload_version = kSnesStateVersion;

void snes_saveload_set_version(uint32_t v) { s_saveload_version = v ? v : kSnesStateVersion; }
uint32_t snes_saveload_get_version() { return s_saveload_version; }

bool snes_state_ppu_tag_ahead(SaveLoadHandler* h, uint64_t ahead) {
  if (!h || !h->peek) return false;
  uint8_t tag[8];
  if (!h->peek(h, ahead, tag, sizeof tag)) return false;
  const uint32_t value = tag[4] | tag[5] << 8 | tag[6] << 16 | static_cast<uint32_t>(tag[7]) << 24;
  return memcmp(tag, "PPU0", 4) == 0 && value == kPpuStateTagValue;
}

static uint8_t* machine_block(Snes* snes) { return reinterpret_cast<uint8_t*>(&snes->hPos); }

// Old 216-byte DMA block: eight channel records, the wait counter, the busy
// flag. Mode and pattern offset index tables by value, so a block that holds
// impossible ones fails the stream instead of reaching the unit.
static void load_legacy_dma(Snes* snes, SaveLoadHandler* h) {
  uint8_t block[kSnesLegacyDmaBlockSize] = {};
  saveload_bytes(h, block, sizeof block);
  if (saveload_failed(h)) return;
  DmaChannel channels[8];
  static_assert(sizeof channels == 208, "legacy channel records");
  memcpy(channels, block, sizeof channels);
  if (!dma_channels_valid(channels)) {
    RtlStateStreamFail(h);
    return;
  }
  if (!snes->dma) return;
  memcpy(snes->dma->channels, channels, sizeof channels);
  int32_t wait;
  memcpy(&wait, block + 208, 4);
  snes->dma->waitCycles = wait;
  snes->dma->busy = block[212] ? 1 : 0;
  snes->dma->hdmaPendingInit = 0;
}

// Stores a loaded machine block. A beam position outside the frame (dot
// 1364 or more, line 262 or more) would make the beam's next move walk lines
// practically forever, so such a block fails the stream instead.
static void store_machine_block(Snes* snes, SaveLoadHandler* h, const uint8_t* block) {
  uint16_t dot, line;
  memcpy(&dot, block, 2);  // hPos opens the block
  memcpy(&line, block + offsetof(Snes, vPos) - offsetof(Snes, hPos), 2);
  if (dot >= kClocksPerLine || line >= kLinesPerFrame) {
    RtlStateStreamFail(h);
    return;
  }
  memcpy(machine_block(snes), block, kSnesStateBlockSize);
}

static void load_machine(Snes* snes, SaveLoadHandler* h) {
  uint8_t block[kSnesStateBlockSize] = {};
  saveload_bytes(h, block, sizeof block);
  if (!saveload_failed(h)) store_machine_block(snes, h, block);
}

// Old 40-byte machine block; every byte it does not carry becomes zero.
static void load_legacy_machine(Snes* snes, SaveLoadHandler* h) {
  uint8_t old[kSnesLegacyMachineBlockSize] = {};
  saveload_bytes(h, old, sizeof old);
  if (saveload_failed(h)) return;
  uint8_t block[kSnesStateBlockSize] = {};
  memcpy(block, old, 26);
  block[80] = old[26] ? 1 : 0;  // inVblank
  block[82] = old[27] ? 1 : 0;  // autoJoyEnable
  memcpy(block + 84, old + 28, 2);
  memcpy(block + 88, old + 32, 8);
  store_machine_block(snes, h, block);
}

void snes_saveload(Snes* snes, SaveLoadHandler* h) {
  if (!snes || !h) return;
  const uint32_t v = s_saveload_version;
  cpu_saveload(snes->cpu, h);
  apu_saveload(snes->apu, h);
  if (v <= 7 && !h->save && snes_state_ppu_tag_ahead(h, kSnesLegacyDmaBlockSize)) {
    load_legacy_dma(snes, h);
    ppu_saveload(snes->ppu, h);
    cart_saveload(snes->cart, h);
    if (v >= 6) load_legacy_machine(snes, h);
  } else {
    dma_saveload(snes->dma, h);
    ppu_saveload(snes->ppu, h);
    cart_saveload(snes->cart, h);
    if (v >= 6) {
      if (h->save) saveload_bytes(h, machine_block(snes), kSnesStateBlockSize);
      else load_machine(snes, h);
    }
  }
  saveload_bytes(h, snes->ram, 0x20000);
  saveload_bytes(h, &snes->wramPort, 4);
  if (v < 7) {
    snes->joyStrobe = 0;
    snes->joyReadCount1 = snes->joyReadCount2 = 0;
    snes->joyLatched1 = snes->joyLatched2 = 0;
  } else {
    saveload_bytes(h, &snes->joyStrobe, 1);
    saveload_bytes(h, &snes->joyReadCount1, 1);
    saveload_bytes(h, &snes->joyReadCount2, 1);
    saveload_bytes(h, &snes->joyLatched1, 2);
    saveload_bytes(h, &snes->joyLatched2, 2);
    if (v >= 8) joypad_saveload(h);
    if (v >= 10) saveload_bytes(h, &snes->beamNmiFlag, 1);
  }
  if (v < 10) snes->beamNmiFlag = 0;
  if (snes->cpu) snes->cpu->e = 0;
}
