// Composer throughput: visible lines per second for a mode 1 scene (three
// layers, 64 sprites, sub-screen colour math) and for a Mode 7 scene, the same
// scenes as EXTBG and hi-res lines (drawn pixel by pixel by the whole-line
// renderer), and the heap allocations made while the lines are drawn (there
// must be none).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "snes/ppu.h"
#include "bench/bench_args.h"

// Counting allocator: this program's malloc family stands in for the C
// library's (glibc lets an executable interpose them), so every allocation of
// the process, operator new included, passes here. Sanitizers own the
// allocator themselves, so their builds leave it alone and print no count.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
#define PPU_BENCH_COUNTS_ALLOCS 0
#else
#define PPU_BENCH_COUNTS_ALLOCS 1
static long s_allocs = 0;
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  s_allocs++;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  s_allocs++;
  return __libc_calloc(n, m);
}
void* realloc(void* q, size_t n) {
  s_allocs++;
  return __libc_realloc(q, n);
}
}
#endif

static void w(Ppu* p, uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }

static void vram_fill(Ppu* p, uint16_t addr, int count, uint32_t seed, uint16_t and_mask, uint16_t or_mask) {
  w(p, 0x15, 0x80);
  w(p, 0x16, addr & 0xFF);
  w(p, 0x17, addr >> 8);
  for (int i = 0; i < count; i++) {
    seed = seed * 1103515245u + 12345u;
    uint16_t v = (uint16_t)(((seed >> 8) & and_mask) | or_mask);
    w(p, 0x18, v & 0xFF);
    w(p, 0x19, v >> 8);
  }
}

static void palette(Ppu* p) {
  w(p, 0x21, 0);
  uint32_t seed = 7;
  for (int i = 0; i < 256; i++) {
    seed = seed * 1103515245u + 12345u;
    w(p, 0x22, (seed >> 8) & 0xFF);
    w(p, 0x22, (seed >> 16) & 0x7F);
  }
}

static void scene_mode1(Ppu* p) {
  w(p, 0x00, 0x0F);
  w(p, 0x05, 0x09);
  w(p, 0x07, 0x04);  // BG1 map 0x0400
  w(p, 0x08, 0x09);  // BG2 map 0x0800, wide
  w(p, 0x09, 0x10);  // BG3 map 0x1000
  w(p, 0x0B, 0x32);  // BG1 chr 0x2000, BG2 chr 0x3000
  w(p, 0x0C, 0x05);  // BG3 chr 0x5000
  vram_fill(p, 0x0400, 1024, 1, 0xFC3F, 0);
  vram_fill(p, 0x0800, 2048, 2, 0xFC3F, 0);
  vram_fill(p, 0x1000, 1024, 3, 0xFC3F, 0);
  vram_fill(p, 0x2000, 64 * 16, 4, 0xFFFF, 0);
  vram_fill(p, 0x3000, 64 * 16, 5, 0xFFFF, 0);
  vram_fill(p, 0x5000, 64 * 8, 6, 0xF0F0, 0);
  vram_fill(p, 0x6000, 256 * 16, 7, 0xFFFF, 0);
  palette(p);
  w(p, 0x01, 0x03);  // sprites at 0x6000, 8/16
  w(p, 0x02, 0);
  w(p, 0x03, 0);
  for (int n = 0; n < 128; n++) {
    int x = (n * 37) % 256, y = n < 64 ? (n * 53) % 224 : 240;
    w(p, 0x04, (uint8_t)x);
    w(p, 0x04, (uint8_t)y);
    w(p, 0x04, (uint8_t)(n * 2));
    w(p, 0x04, (uint8_t)(((n & 7) << 1) | ((n & 3) << 4)));
  }
  for (int i = 0; i < 32; i++) w(p, 0x04, 0xAA);  // all large
  w(p, 0x0D, 13);
  w(p, 0x0D, 0);
  w(p, 0x0F, 77);
  w(p, 0x0F, 0);
  w(p, 0x2C, 0x13);
  w(p, 0x2D, 0x04);
  w(p, 0x30, 0x02);
  w(p, 0x31, 0x43);
}

static void scene_mode7(Ppu* p) {
  w(p, 0x00, 0x0F);
  w(p, 0x05, 0x07);
  w(p, 0x15, 0x00);  // low bytes: the 128x128 map
  w(p, 0x16, 0);
  w(p, 0x17, 0);
  uint32_t seed = 9;
  for (int i = 0; i < 16384; i++) {
    seed = seed * 1103515245u + 12345u;
    w(p, 0x18, (seed >> 16) & 0xFF);
  }
  w(p, 0x15, 0x80);  // high bytes: tile pixels
  w(p, 0x16, 0);
  w(p, 0x17, 0);
  for (int i = 0; i < 16384; i++) {
    seed = seed * 1103515245u + 12345u;
    w(p, 0x19, (seed >> 16) & 0xFF);
  }
  palette(p);
  // Rotated and scaled plane.
  const int16_t m[4] = {0x00B5, (int16_t)0xFF4B, 0x00B5, 0x00B5};
  for (int i = 0; i < 4; i++) {
    w(p, (uint8_t)(0x1B + i), m[i] & 0xFF);
    w(p, (uint8_t)(0x1B + i), (uint8_t)(m[i] >> 8));
  }
  w(p, 0x1F, 0x00);
  w(p, 0x1F, 0x02);
  w(p, 0x20, 0x00);
  w(p, 0x20, 0x02);
  w(p, 0x1A, 0x00);
  w(p, 0x2C, 0x11);
}

static double lines_per_second(Ppu* p, long* allocs) {
  using clock = std::chrono::steady_clock;
#if PPU_BENCH_COUNTS_ALLOCS
  const long allocs_before = s_allocs;
#endif
  long lines = 0;
  auto start = clock::now();
  double elapsed = 0;
  while (elapsed < 1.0) {
    for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
    lines += 224;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  }
#if PPU_BENCH_COUNTS_ALLOCS
  *allocs = s_allocs - allocs_before;
#else
  *allocs = -1;
#endif
  return lines / elapsed;
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_ppu");
  std::vector<uint32_t> pixels(256 * 224);
  Ppu* p = ppu_init();
  if (!p) return 1;
  ppu_reset(p);
  PpuBeginDrawing(p, pixels.data(), 1024, 1);
  long allocs = 0;
  scene_mode1(p);
  printf("ppu_lines_per_s_mode1: %.0f lines/s\n", lines_per_second(p, &allocs));
  if (allocs >= 0) printf("ppu_allocations_mode1: %ld allocations\n", allocs);
  ppu_reset(p);
  scene_mode7(p);
  printf("ppu_lines_per_s_mode7: %.0f lines/s\n", lines_per_second(p, &allocs));
  if (allocs >= 0) printf("ppu_allocations_mode7: %ld allocations\n", allocs);
  // EXTBG and hi-res lines go to the per-pixel whole-line renderer.
  w(p, 0x33, 0x40);
  printf("ppu_lines_per_s_mode7_extbg: %.0f lines/s\n", lines_per_second(p, &allocs));
  if (allocs >= 0) printf("ppu_allocations_mode7_extbg: %ld allocations\n", allocs);
  ppu_reset(p);
  scene_mode1(p);
  w(p, 0x05, 0x05);
  printf("ppu_lines_per_s_mode5: %.0f lines/s\n", lines_per_second(p, &allocs));
  if (allocs >= 0) printf("ppu_allocations_mode5: %ld allocations\n", allocs);
  ppu_free(p);
  return 0;
}
