// S-DSP throughput: frames computed per second with all eight voices playing
// looping BRR samples, pitch modulation, noise and the FIR echo on; also the
// share of one core that real time (32,040 frames/s) costs, and the same with
// the voice-subset side mix active, and of the whole audio unit (SPC700
// running its boot program's port-polling loop plus the S-DSP scene).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "snes/apu.h"
#include "snes/audio_shadow.h"
#include "snes/dsp.h"

static void setup_scene(Dsp* d, uint8_t* ram) {
  auto wr = [&](uint8_t r, uint8_t v) { dsp_write(d, r, v); };
  wr(0x5D, 0x02);
  for (int v = 0; v < 8; v++) {
    uint16_t addr = (uint16_t)(0x1000 + v * 0x100);
    for (int b = 0; b < 16; b++) {
      uint16_t a = (uint16_t)(addr + 9 * b);
      ram[a] = (uint8_t)(0xB0 | ((b & 3) << 2) | (b == 15 ? 3 : 0));
      for (int i = 1; i <= 8; i++) ram[(uint16_t)(a + i)] = (uint8_t)(v * 31 + b * 17 + i * 7);
    }
    uint16_t e = (uint16_t)(0x200 + 4 * v);
    ram[e] = addr & 0xFF;
    ram[e + 1] = addr >> 8;
    ram[e + 2] = addr & 0xFF;
    ram[e + 3] = addr >> 8;
    uint8_t base = (uint8_t)(v * 16);
    wr(base + 0, 50);
    wr(base + 1, 50);
    wr(base + 2, (uint8_t)(0x40 + v * 13));
    wr(base + 3, (uint8_t)(0x0C + v));
    wr(base + 4, (uint8_t)v);
    wr(base + 5, 0x8F);
    wr(base + 6, 0xE0);
  }
  wr(0x0C, 127);
  wr(0x1C, 127);
  wr(0x2C, 64);
  wr(0x3C, 64);
  wr(0x0D, 0x50);
  wr(0x4D, 0xFF);
  wr(0x2D, 0x04);  // pitch modulation on voice 2
  wr(0x3D, 0x80);  // noise on voice 7
  wr(0x6D, 0x60);
  wr(0x7D, 0x04);
  const uint8_t fir[8] = {0x0C, 0x21, 0x2B, 0x2B, 0x13, 0xFE, 0xF3, 0xF9};
  for (int k = 0; k < 8; k++) wr((uint8_t)(k * 16 + 0x0F), fir[k]);
  wr(0x6C, 0x1C);
  wr(0x4C, 0xFF);
}

static double measure(bool side) {
  std::unique_ptr<uint8_t[]> ram(new uint8_t[65536]());
  Dsp* d = dsp_init(ram.get());
  dsp_reset(d);
  setup_scene(d, ram.get());
  if (side) dsp_set_output_voices(d, 0xC0);
  const int frames = 32040 * 20;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    dsp_cycle(d);
    if ((i & 1023) == 0) dsp_advance(d, dsp_available(d));  // a consumer keeps the ring from filling
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  dsp_free(d);
  return frames / s;
}

// Audio-unit cycles per second of emulated time (32 per output frame).
static double measure_unit() {
  Apu* apu = apu_init();
  apu_reset(apu);
  setup_scene(apu->dsp, apu->ram);
  const uint64_t cycles = 32040ull * 32 * 10;
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t done = 0; done < cycles; done += 10000) {
    apu_runCycles(apu, 10000);
    dsp_advance(apu->dsp, dsp_available(apu->dsp));
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  apu_free(apu);
  return cycles / s;
}

int main() {
  double fps = measure(false);
  double side = measure(true);
  printf("dsp_frames_per_s: %.0f\n", fps);
  printf("dsp_core_share_at_realtime: %.3f %%\n", 32040.0 / fps * 100.0);
  printf("dsp_side_mix_frames_per_s: %.0f\n", side);
  double unit = measure_unit();
  printf("apu_unit_cycles_per_s: %.0f\n", unit);
  printf("apu_unit_core_share_at_realtime: %.3f %%\n", 32040.0 * 32 / unit * 100.0);
  return 0;
}
