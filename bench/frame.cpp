// Interpreted frames per second: the frame_busy cartridge (a main loop that
// never waits, touching work RAM, DMA channel registers and the VRAM and
// colour ports; NMI every frame) run through RtlRunFrame and the test game
// record, wholly in the interpreter, without drawing. Rollback re-simulation
// needs a wide margin over real time (60 frames/s).
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "runtime/interp/interp_bridge.h"
#include "snes/snes.h"
#include "test_game.h"
#include "bench/bench_args.h"

static double frames_per_s(int frames) {
  const uint64_t t0 = platform_clock_now_ns();
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
  const uint64_t t1 = platform_clock_now_ns();
  const double secs = static_cast<double>(t1 - t0) / 1e9;
  return secs > 0 ? frames / secs : 0;
}

int main(int argc, char** argv) {
  // Fewer frames under a profiler.
  const int frames = static_cast<int>(bench_arg_count(argc, argv, "bench_frame [FRAMES]  (frames per batch, 1..1000000)", 600, 1000000));
  std::vector<uint8_t> rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/frame_busy.sfc");
  if (rom.size() != 524288) {
    fprintf(stderr, "bench_frame: cannot read %s (build the test cartridges)\n", SORVEX_TEST_ROM_DIR "/frame_busy.sfc");
    return 1;
  }
  test_game_reset_state();
  RtlRegisterGame(&g_test_game_info);
  if (!SnesInit(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "bench_frame: cannot build the machine\n");
    return 1;
  }
  frames_per_s(60);  // warm-up: boot and the first second of guest time
  // Best of five batches: the figure is what one core gives, not what a
  // busy machine leaves over.
  const uint64_t steps0 = g_interp_bridge_steps;
  const uint16_t nmis0 = static_cast<uint16_t>(g_ram[0] | g_ram[1] << 8);
  double best = 0;
  for (int batch = 0; batch < 5; batch++) {
    const double fps = frames_per_s(frames);
    if (fps > best) best = fps;
  }
  const int total = 5 * frames;
  const uint16_t nmis = static_cast<uint16_t>((g_ram[0] | g_ram[1] << 8) - nmis0);
  if (nmis != static_cast<uint16_t>(total)) fprintf(stderr, "bench_frame: unexpected: %u NMIs in %d frames\n", nmis, total);
  printf("frames_per_s: %.0f frames/s\n", best);
  printf("realtime_factor: %.1f x\n", best / 60.0988);
  printf("guest_instructions_per_frame: %.0f instructions\n",
         static_cast<double>(g_interp_bridge_steps - steps0) / total);
  snes_free(g_snes);
  g_snes = nullptr;
  return 0;
}
