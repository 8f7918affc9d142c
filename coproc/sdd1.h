// S-DD1 coprocessor: the calls the cartridge and the DMA unit make of the
// chip (registers $4800-$4807, the 1 MiB bank mapping of banks $C0-$FF, the
// LoROM window, and the decompressor fed to DMA channels and CPU reads). The
// record is private to coproc/ (sdd1_internal.h).
#pragma once
#include <cstdint>

struct SaveLoadHandler;
struct Sdd1;

// The chip reads the cartridge's ROM buffer; it does not own it. The RAM is
// the cartridge's and the chip ignores it.
Sdd1* sdd1_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize);
void sdd1_destroy(Sdd1* chip);
void sdd1_reset(Sdd1* chip);
// The chip has no clock: nothing to do.
void sdd1_sync(Sdd1* chip, uint64_t masterClock);
void sdd1_saveload(Sdd1* chip, SaveLoadHandler* h);
// Registers $4800-$4807 by index 0-7.
uint8_t sdd1_read(Sdd1* chip, uint8_t index);
void sdd1_write(Sdd1* chip, uint8_t index, uint8_t value);
// ROM offsets, or all ones where the chip maps nothing.
uint32_t sdd1_lorom_window_offset(Sdd1* chip, uint8_t bank, uint16_t address);
uint32_t sdd1_mmc_offset(Sdd1* chip, uint32_t address24);
uint8_t sdd1_mmc_read(Sdd1* chip, uint32_t address24);
// True when the chip supplies the byte itself (decompression output).
bool sdd1_cpu_read(Sdd1* chip, uint32_t address24, uint8_t* out);
void sdd1_dma_init(Sdd1* chip, int channel, uint32_t source24, uint32_t size);
bool sdd1_dma_active(Sdd1* chip, int channel);
uint8_t sdd1_dma_get_byte(Sdd1* chip, int channel);
// A channel restored from a state taken mid-transfer holds no decoded bytes:
// the DMA unit answers how many bytes of the transfer were already moved, and
// the chip decodes the stream again from its start up to there.
bool sdd1_dma_wants_position(Sdd1* chip, int channel);
void sdd1_dma_resume(Sdd1* chip, int channel, uint32_t consumed);
// The chip's copy of a DMA register write ($4300-$437F).
void sdd1_dma_channel_write(Sdd1* chip, uint16_t address, uint8_t value);

// Source start of a channel's transfer (0 for a bad channel).
uint32_t sdd1_dma_src_addr(Sdd1* chip, int channel);
// Decodes `length` bytes (0 means 65536) of the stream in `in` into `out`.
void sdd1_decompress(uint8_t* out, const uint8_t* in, uint32_t inSize, uint32_t length);
// Decodes `count` bytes (0 means 65536, at most outSize) of the stream at a
// bank-mapped address; returns the count used.
uint32_t sdd1_decompress_to_buf(Sdd1* chip, uint32_t address24, uint32_t count, uint8_t* out, uint32_t outSize);
// The same from a copy of the mapped bytes (count + 256 of them).
uint32_t sdd1_test_decompress(Sdd1* chip, uint32_t address24, uint32_t count, uint8_t* out, uint32_t outSize);
