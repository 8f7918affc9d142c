// Whole-console frames per second with drawing: the bench_console cartridge
// (Mode 7 with matrix HDMA on every line, 64 sprites, NMI every frame, the
// sound unit running) run by the shell's own game-info record: each frame is
// RtlRunFrame followed by the PPU frame drawing into a 256 x 224 target.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_args.h"
#include "game/present/draw_frame.h"
#include "game/game_info.h"
#include "game/present/presentation_state.h"
#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_frame.h"
#include "platform/files.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

static std::vector<uint8_t> read_file(const char* path) {
  size_t n = 0;
  uint8_t* bytes = ReadWholeFile(path, &n);
  std::vector<uint8_t> out(bytes, bytes ? bytes + n : nullptr);
  free(bytes);
  return out;
}

static double frames_per_s(int frames) {
  const uint64_t t0 = platform_clock_now_ns();
  for (int i = 0; i < frames; i++) {
    RtlRunFrame(0);
    SorvexDrawPpuFrame();
  }
  const double secs = static_cast<double>(platform_clock_now_ns() - t0) / 1e9;
  return secs > 0 ? frames / secs : 0;
}

int main(int argc, char** argv) {
  const int frames = static_cast<int>(
      bench_arg_count(argc, argv, "bench_console [frames per batch, default 300]", 300, 1000000));
  const char* path = SORVEX_TEST_ROM_DIR "/bench_console.sfc";
  std::vector<uint8_t> rom = read_file(path);
  if (rom.size() != 524288) {
    fprintf(stderr, "bench_console: cannot read %s (build the test cartridges)\n", path);
    return 1;
  }
  RtlRegisterGame(SorvexGameInfo());
  if (!SnesInit(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "bench_console: cannot build the machine\n");
    return 1;
  }
  static uint32_t target[256 * 224];
  SorvexBeginDrawing(target, 1024);
  frames_per_s(60);  // boot and the first second of guest time
  double best = 0;
  for (int batch = 0; batch < 5; batch++) {
    const double fps = frames_per_s(frames);
    if (fps > best) best = fps;
  }
  const uint16_t nmis = static_cast<uint16_t>(g_ram[0] | g_ram[1] << 8);
  if (nmis < 5 * frames) printf("unexpected: %u NMIs\n", nmis);
  int lit = 0;
  for (uint32_t px : target) lit += px != 0;
  if (lit < 256 * 224 / 2) printf("unexpected: only %d lit pixels\n", lit);
  if (dsp_read(g_snes->apu->dsp, 0x08) == 0) printf("unexpected: the sound program's voice is silent\n");
  printf("console_fps: %.0f frames/s\n", best);
  snes_free(g_snes);
  g_snes = nullptr;
  return 0;
}
