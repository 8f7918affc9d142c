// Audio unit throughput. Prints:
// - S-DSP frames per second with all eight voices playing looping BRR samples
//   and the FIR echo on (plus pitch modulation and noise), with and without
//   the voice-subset side mix;
// - SPC700 instructions per second on a busy program (ALU, indexed memory,
//   MUL/DIV, calls, timer reads);
// - the share of one core the whole unit costs at real time: a driver-like
//   SPC700 program paced by timer 0 that rewrites a DSP register each tick,
//   the eight-voice echo scene, catch-up in 10,000-cycle slices as the machine
//   runs it, and the output path resampling to 48,000 Hz every video frame.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/rtl_host.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_audio.h"
#include "snes/apu.h"
#include "snes/audio_shadow.h"
#include "snes/dsp.h"
#include "snes/snes.h"
#include "snes/spc.h"
#include "bench/bench_args.h"

using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Eight looping 16-block BRR samples (directory at $0200), volumes, ADSR,
// pitch modulation on voice 2, noise on voice 7, echo on all voices with an
// 8 KiB buffer at $6000 and a low-pass FIR; all voices keyed on.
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
  wr(0x2D, 0x04);
  wr(0x3D, 0x80);
  wr(0x6D, 0x60);
  wr(0x7D, 0x04);
  const uint8_t fir[8] = {0x0C, 0x21, 0x2B, 0x2B, 0x13, 0xFE, 0xF3, 0xF9};
  for (int k = 0; k < 8; k++) wr((uint8_t)(k * 16 + 0x0F), fir[k]);
  wr(0x6C, 0x1C);
  wr(0x4C, 0xFF);
}

static double dsp_frames_per_s(bool side) {
  std::unique_ptr<uint8_t[]> ram(new uint8_t[65536]());
  Dsp* d = dsp_init(ram.get());
  dsp_reset(d);
  setup_scene(d, ram.get());
  if (side) dsp_set_output_voices(d, 0xC0);
  const int frames = 32040 * 20;
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < frames; i++) {
    dsp_cycle(d);
    if ((i & 1023) == 0) dsp_advance(d, dsp_available(d));  // keeps the ring from filling
  }
  double s = seconds_since(t0);
  dsp_free(d);
  return frames / s;
}

// Busy loop at $0800:
//   0800 CD 20     outer: mov x,#$20
//   0802 F4 20     inner: mov a,$20+x
//   0804 88 03            adc a,#$03
//   0806 D4 20            mov $20+x,a
//   0808 8D 07            mov y,#$07
//   080A CF               mul ya
//   080B 9E               div ya,x
//   080C 1D               dec x
//   080D D0 F3            bne inner
//   080F 3F 14 08         call sub
//   0812 2F EC            bra outer
//   0814 E4 FD     sub:   mov a,$FD
//   0816 6F               ret
static const uint8_t kBusyProgram[] = {0xCD, 0x20, 0xF4, 0x20, 0x88, 0x03, 0xD4, 0x20, 0x8D, 0x07, 0xCF, 0x9E,
                                       0x1D, 0xD0, 0xF3, 0x3F, 0x14, 0x08, 0x2F, 0xEC, 0xE4, 0xFD, 0x6F};

// Also gives the program's mean cycles per instruction, for the real-time share.
static double spc_instructions_per_s(double* cycles_per_insn) {
  Apu* apu = apu_init();
  apu_reset(apu);
  memcpy(apu->ram + 0x0800, kBusyProgram, sizeof kBusyProgram);
  apu->spc->pc = 0x0800;
  apu->spc->sp = 0xEF;
  const long n = 50000000;
  uint64_t cycles = 0;
  Clock::time_point t0 = Clock::now();
  for (long i = 0; i < n; i++) cycles += (unsigned)spc_runOpcode(apu->spc);
  double s = seconds_since(t0);
  if (cycles == 0) fprintf(stderr, "bench_audio: unexpected: no cycles\n");
  *cycles_per_insn = static_cast<double>(cycles) / n;
  apu_free(apu);
  return n / s;
}

// Driver-like program at $0800: timer 0 every 32 x 128 cycles; on each tick it
// rewrites voice 0's pitch low byte and does some table work.
//   0800 8F 20 FA         mov $FA,#$20
//   0803 8F 01 F1         mov $F1,#$01
//   0806 E4 FD     wait:  mov a,$FD
//   0808 F0 FC            beq wait
//   080A AB 10            inc $10
//   080C 8F 02 F2         mov $F2,#$02
//   080F FA 10 F3         mov $F3,$10
//   0812 CD 20            mov x,#$20
//   0814 F4 20     inner: mov a,$20+x
//   0816 88 03            adc a,#$03
//   0818 D4 20            mov $20+x,a
//   081A 1D               dec x
//   081B D0 F7            bne inner
//   081D 2F E7            bra wait
static const uint8_t kDriverProgram[] = {0x8F, 0x20, 0xFA, 0x8F, 0x01, 0xF1, 0xE4, 0xFD, 0xF0, 0xFC,
                                         0xAB, 0x10, 0x8F, 0x02, 0xF2, 0xFA, 0x10, 0xF3, 0xCD, 0x20,
                                         0xF4, 0x20, 0x88, 0x03, 0xD4, 0x20, 0x1D, 0xD0, 0xF7, 0x2F, 0xE7};

// Seconds of one core per second of emulated time.
static double unit_core_share() {
  static uint8_t wram[0x20000];
  Snes* snes = snes_init(wram);
  if (!snes) return -1;
  g_snes = snes;
  RtlApuMutexCreate();
  Apu* apu = snes->apu;
  apu_reset(apu);
  setup_scene(apu->dsp, apu->ram);
  memcpy(apu->ram + 0x0800, kDriverProgram, sizeof kDriverProgram);
  apu->spc->pc = 0x0800;
  apu->spc->sp = 0xEF;
  RtlSetAudioOutputRate(48000);
  rtl_audio_output_reset();
  static int16_t out[2 * 1024];
  const int videoFrames = 600;
  const double frameSeconds = 357368.0 / 21477272.0;
  double devicePos = 0;
  Clock::time_point t0 = Clock::now();
  for (int f = 0; f < videoFrames; f++) {
    for (int left = 17088; left > 0; left -= 10000) {
      RtlApuLock();
      apu_runCycles(apu, left < 10000 ? left : 10000);
      RtlApuUnlock();
    }
    double next = (f + 1) * frameSeconds * 48000.0;
    int n = (int)(next - devicePos);
    devicePos += n;
    RtlRenderAudio(out, n, 2);
  }
  double s = seconds_since(t0);
  if (g_apu_timer0_total_ticks < 2000) fprintf(stderr, "bench_audio: unexpected: the driver program did not run\n");
  g_snes = nullptr;
  snes_free(snes);
  return s / (videoFrames * frameSeconds);
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_audio");
  double fps = dsp_frames_per_s(false);
  printf("dsp_frames_8_voices_echo: %.0f frames/s\n", fps);
  printf("dsp_core_share_at_realtime: %.3f %%\n", 32040.0 / fps * 100.0);
  printf("dsp_frames_side_mix: %.0f frames/s\n", dsp_frames_per_s(true));
  double cpi = 0;
  double ips = spc_instructions_per_s(&cpi);
  printf("spc700_instructions: %.0f instructions/s\n", ips);
  // The unit runs 32 cycles per 32,040 Hz output frame.
  printf("spc700_core_share_at_realtime: %.3f %%\n", 32040.0 * 32.0 / cpi / ips * 100.0);
  double share = unit_core_share();
  printf("audio_unit_core_share_at_realtime: %.3f %%\n", share * 100.0);
  return 0;
}
