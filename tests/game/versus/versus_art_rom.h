// The synthetic "art ROM" of the versus drawing tests: a 512 KiB LoROM image
// with every graphics item the native HUD atlas, the HUD elements and the
// machine sprites read (planar tiles, palettes, the sprite run list, the
// background stream, sprite layouts, texts, part lists and machine graphics
// in banks $08-$0F), plus optional 4 MiB vehicle-pack images carrying the
// 1,414-byte portrait blocks. Tiles carry their own number in their first
// row, so a probe can tell which tile was drawn.
#pragma once
#include <cstdint>
#include <vector>

#include "game/versus/race/sorvex_machine.h"
#include "game/versus/sorvex_ui.h"

class ArtRom {
 public:
  ArtRom();
  // Image 0 the cartridge, 1-3 the vehicle packs (allocated on first write).
  void Set8(uint32_t address, uint8_t value, uint32_t image = 0);
  void Set16(uint32_t address, uint16_t value, uint32_t image = 0);
  uint8_t Get8(uint32_t address, uint32_t image = 0) const;
  void Colour(uint32_t address, uint16_t bgr, uint32_t image = 0) { Set16(address, bgr, image); }
  // 64 indexes as a planar tile of 1..4 bits.
  void Tile(uint32_t address, uint32_t bits, const uint8_t pixels[64], uint32_t image = 0);
  // The pack image of a group with the catalog's row offsets (so its machines are available).
  void Pack(uint32_t group);
  SorvexRomReader Reader(uint8_t flags = 0) { return SorvexRomReader{&ArtRom::Read, this, flags}; }
  const std::vector<uint8_t>& Cartridge() const { return images_[0]; }

 private:
  static uint8_t Read(void* user, uint32_t address);
  std::vector<uint8_t> images_[4];
};

// Tile k's indexes: row 0 carries k's bits as `top`, rows 1-7 the value `fill`.
void ArtIdTile(uint32_t k, uint8_t top, uint8_t fill, uint8_t out[64]);
// The colour the art ROM stores for palette slot n (never black, never 0).
uint16_t ArtColour(uint32_t n);
uint32_t ArtWide(uint16_t bgr);
// Part lists of eight 16 x 16 parts for every part set, tiles and palettes in
// every slot's bank and the own machine's groups: every machine a visible sprite.
void ArtRaceSprites(ArtRom& rom);

// A target of w x h pixels at a scale, cleared to `fill`.
struct ArtTarget {
  ArtTarget(int32_t w, int32_t h, int32_t scale, uint32_t fill = 0xFF101010u);
  SorvexUiTarget target() { return SorvexUiTarget{pixels.data(), width, height, scale}; }
  // The target pixel at native (x, y) (the top-left pixel of its block).
  uint32_t At(int32_t x, int32_t y) const { return pixels[(y * scale) * width + x * scale]; }
  // The tile number a tile's first row carries, read back at native (x, y):
  // a bit is set where the pixel differs from `background` (0: the fill).
  uint32_t Id(int32_t x, int32_t y, uint32_t background = 0) const;
  uint32_t Crc() const;
  bool Untouched() const;
  std::vector<uint32_t> pixels;
  int32_t width, height, scale;
  uint32_t fill;
};
