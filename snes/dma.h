// DMA unit: the eight channels of $4300-$437F, general DMA (started by a
// $420B write and run to its end inside that write) and HDMA (enables from
// $420C, table start at each frame, one transfer step per visible line).
// Transfers go through the machine's own bus; an S-DD1 decompression stream
// stands in for the A bus when that chip claims a channel. The machine charges
// the general DMA's duration (dma_general_duration) before running it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
  uint8_t mode;  // transfer pattern 0-7
  uint8_t fixed;
  uint8_t decrement;
  uint8_t indirect;
  uint8_t fromB;
  uint8_t dmapBit5;
  uint8_t doTransfer;
  uint8_t terminated;
  uint8_t offIndex;  // position within the pattern 0-3
  uint8_t reserved3;
};
static_assert(sizeof(DmaChannel) == 26, "channel record is 26 bytes");
static_assert(offsetof(DmaChannel, size) == 6 && offsetof(DmaChannel, mode) == 16);
static_assert(offsetof(DmaChannel, offIndex) == 24 && std::is_trivially_copyable_v<DmaChannel>);

struct Dma {
  Snes* snes;
  uint8_t hdmaPendingInit;  // bit n: channel n loads its first descriptor at its next HDMA line
  DmaChannel channels[8];
  int32_t waitCycles;
  uint8_t busy;
};

constexpr size_t kDmaStateSize = 222;
constexpr size_t kDmaLegacyStateSize = 216;

// Bytes per transfer unit and B-bus offsets of unit positions 0-3, by pattern.
extern const uint8_t kDmaUnitBytes[8];
extern const uint8_t kDmaBOffsets[8][4];

// Told of the VRAM target of every general DMA to $2118/$2119 (bank, address, VRAM word address, size).
typedef void (*DmaVramNotifyHook)(uint8_t bank, uint16_t address, uint16_t vram_word, uint16_t size);

Dma* dma_init(Snes* snes);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
uint8_t dma_read(Dma* dma, uint16_t address);
void dma_write(Dma* dma, uint16_t address, uint8_t value);
// isHdma false: arm general DMA ($420B); true: record the HDMA enables ($420C).
void dma_startDma(Dma* dma, uint8_t value, bool isHdma);
// One step of general DMA; true while a DMA was in progress at entry.
bool dma_cycle(Dma* dma);
void dma_initHdma(Dma* dma);
void dma_doHdma(Dma* dma);
uint8_t dma_hdma_pending_init_get(const Dma* dma);
void dma_hdma_pending_init_set(Dma* dma, uint8_t mask);
void dma_saveload(Dma* dma, SaveLoadHandler* h);
// A restored pattern and its position index 8- and 4-entry tables: false when
// any of the eight records holds a value past them.
bool dma_channels_valid(const DmaChannel* channels);
void dma_set_vram_notify_hook(DmaVramNotifyHook fn);

// Master clocks a $420B write of value takes: 12 + 8 x (bytes + 1) per enabled channel.
uint64_t dma_general_duration(const Dma* dma, uint8_t value);

// Routines kept for other frame drivers (no caller in this build).
bool dma_doDma(Dma* dma);
void dma_primeHdmaFirstLine(Dma* dma);
uint32_t dma_hdmaMasterEstimate(const Dma* dma);
bool dma_source_is_offmap(uint8_t cartType, uint8_t fromB, uint8_t bank, uint16_t address);
