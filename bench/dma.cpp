// DMA throughput: bytes per second of a general DMA that moves a whole bank
// from work RAM to VRAM inside one $420B write, and HDMA lines per second of
// the beam's table walker (four channels, direct and indirect).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "bench/bench_args.h"

static uint8_t s_ram[0x20000];

static void channel(Snes* s, int ch, uint8_t dmap, uint8_t bAdr, uint32_t src24, uint16_t size) {
  const uint16_t base = static_cast<uint16_t>(0x4300 + ch * 16);
  const uint8_t bytes[7] = {dmap, bAdr, static_cast<uint8_t>(src24), static_cast<uint8_t>(src24 >> 8),
                            static_cast<uint8_t>(src24 >> 16), static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
  for (int i = 0; i < 7; i++) snes_write(s, base + i, bytes[i]);
}

static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static double general_dma_bytes_per_s(Snes* s) {
  // Guest time is charged elsewhere; only the transfer loop is measured.
  snes_set_master_clock_charge_hook([](Snes*, uint64_t) {});
  double bytes = 0, elapsed = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed < 1.0) {
    ppu_write(s->ppu, 0x15, 0x80);
    channel(s, 0, 0x01, 0x18, 0x7E0000, 0);  // 65,536 bytes to $2118/$2119
    snes_writeReg(s, 0x420B, 0x01);
    bytes += 65536;
    elapsed = seconds_since(start);
  }
  snes_set_master_clock_charge_hook(nullptr);
  return bytes / elapsed;
}

static double hdma_lines_per_s(Snes* s) {
  // Repeat entries of 16 lines: every line transfers on every channel.
  for (int i = 0; i < 14; i++) {
    s_ram[0x1000 + i * 5] = 0x90;
    for (int k = 1; k < 5; k++) s_ram[0x1000 + i * 5 + k] = static_cast<uint8_t>(i * 16 + k);
    s_ram[0x1100 + i * 3] = 0x90;
    s_ram[0x1100 + i * 3 + 1] = 0x00;
    s_ram[0x1100 + i * 3 + 2] = 0x20;
  }
  s_ram[0x1000 + 14 * 5] = 0;
  s_ram[0x1100 + 14 * 3] = 0;
  channel(s, 0, 0x04, 0x0D, 0x7E1000, 0);  // BG1/BG2 scroll, 4 bytes
  channel(s, 1, 0x02, 0x0F, 0x7E1000, 0);
  channel(s, 2, 0x41, 0x26, 0x7E1100, 0);  // indirect window positions
  channel(s, 3, 0x43, 0x1B, 0x7E1100, 0);  // indirect Mode 7 matrix
  snes_write(s, 0x4327, 0x7E);
  snes_write(s, 0x4337, 0x7E);
  snes_writeReg(s, 0x420C, 0x0F);
  double lines = 0, elapsed = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed < 1.0) {
    dma_initHdma(s->dma);
    for (int line = 0; line < 224; line++) dma_doHdma(s->dma);
    lines += 224;
    elapsed = seconds_since(start);
  }
  return lines / elapsed;
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_dma");
  for (size_t i = 0; i < sizeof s_ram; i++) s_ram[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  Snes* s = snes_init(s_ram);
  if (!s) return 1;
  snes_reset(s, true);
  printf("dma_general_bytes_per_s: %.0f bytes/s\n", general_dma_bytes_per_s(s));
  printf("dma_hdma_lines_per_s: %.0f lines/s\n", hdma_lines_per_s(s));
  snes_free(s);
  return 0;
}
