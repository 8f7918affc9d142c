// Small scene builder for the picture unit tests: everything goes through the
// unit's own register ports (VRAM, CGRAM, OAM and display registers).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/ppu.h"

// A reset record without a drawing target.
struct PpuRecord : ::testing::Test {
  Ppu* p = nullptr;
  void SetUp() override {
    p = ppu_init();
    ASSERT_NE(p, nullptr);
    ppu_reset(p);
  }
  void TearDown() override { ppu_free(p); }
};

struct PpuScene : ::testing::Test {
  Ppu* p = nullptr;
  std::vector<uint32_t> px;

  void SetUp() override {
    p = ppu_init();
    ASSERT_NE(p, nullptr);
    ppu_reset(p);
    px.assign(256 * 224, 0xDEADBEEF);
    PpuBeginDrawing(p, px.data(), 1024, 1);
    w(0x00, 0x0F);
  }
  void TearDown() override { ppu_free(p); }

  void w(uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }
  void w16(uint8_t reg, uint16_t v) {
    w(reg, v & 0xFF);
    w(reg, v >> 8);
  }
  void vram(uint16_t addr, uint16_t value) {
    w(0x15, 0x80);
    w(0x16, addr & 0xFF);
    w(0x17, addr >> 8);
    w(0x18, value & 0xFF);
    w(0x19, value >> 8);
  }
  void color(int index, uint16_t bgr) {
    w(0x21, (uint8_t)index);
    w(0x22, bgr & 0xFF);
    w(0x22, bgr >> 8);
  }
  // One tile at bpp 2/4/8 whose pixel (col, row) has colour f(col, row).
  template <typename F>
  void tile(uint16_t chr_base, int tile_no, int bpp, F f) {
    const int wpt = bpp * 4;
    for (int row = 0; row < 8; row++)
      for (int pair = 0; pair < bpp / 2; pair++) {
        uint16_t word = 0;
        for (int col = 0; col < 8; col++) {
          int c = f(col, row);
          word |= (uint16_t)(((c >> (2 * pair)) & 1) << (7 - col));
          word |= (uint16_t)(((c >> (2 * pair + 1)) & 1) << (15 - col));
        }
        vram((uint16_t)(chr_base + tile_no * wpt + row + 8 * pair), word);
      }
  }
  void solid(uint16_t chr_base, int tile_no, int bpp, int c) {
    tile(chr_base, tile_no, bpp, [c](int, int) { return c; });
  }
  // Fills a 32x32 tilemap block with one entry.
  void fill_map(uint16_t base, uint16_t entry) {
    for (int i = 0; i < 1024; i++) vram((uint16_t)(base + i), entry);
  }
  void sprite(int n, int x, int y, int tile_no, uint8_t attr, bool large = false) {
    w(0x02, (uint8_t)(n * 2));
    w(0x03, (uint8_t)((n * 2) >> 8));
    w(0x04, x & 0xFF);
    w(0x04, (uint8_t)y);
    w(0x04, (uint8_t)tile_no);
    w(0x04, attr);
    // High-table byte through the port: a word step covers two bytes, the first kept as it is.
    int byte = n >> 2, sh = (n & 3) * 2;
    uint8_t hb = (uint8_t)((p->oam_high[byte] & ~(3 << sh)) | ((((x >> 8) & 1) | (large ? 2 : 0)) << sh));
    w(0x02, (uint8_t)(byte >> 1));
    w(0x03, 0x01);
    if (byte & 1) w(0x04, p->oam_high[byte & ~1]);
    w(0x04, hb);
    w(0x03, 0x00);
  }
  void hide_all_sprites() {
    for (int n = 0; n < 128; n++) sprite(n, 0, 240, 0, 0);
  }
  // Mode 7 on the main screen with the identity matrix: map (0,0) = tile 1, whose row 1 has colours 10..17.
  void mode7_identity() {
    hide_all_sprites();
    w(0x05, 0x07);
    w(0x2C, 0x01);
    w16(0x1B, 0x0100);
    w16(0x1C, 0);
    w16(0x1D, 0);
    w16(0x1E, 0x0100);
    vram(0, 0x0001);
    for (int c = 0; c < 8; c++) vram((uint16_t)(64 + 8 + c), (uint16_t)((10 + c) << 8));
  }
  uint32_t at(int line, int x) const { return px[(size_t)(line - 1) * 256 + x]; }
  static uint32_t rgb(uint16_t bgr) {
    auto wide = [](int v) { return (uint32_t)((v << 3) | (v >> 2)); };
    return (wide(bgr & 31) << 16) | (wide((bgr >> 5) & 31) << 8) | wide((bgr >> 10) & 31);
  }
  uint16_t main_at(int x) const { return p->main_line[x + kPpuLineOrigin]; }
  uint16_t obj_at(int x) const { return p->obj_line[x + kPpuLineOrigin]; }
};
