// One rewind capture (a whole-console snapshot into its preallocated ring
// slot) on the busy synthetic cartridge, after each of its frames.
#include <cstdio>
#include <cstdlib>

#include "bench/bench_args.h"
#include "framework/snes_rewind.h"
#include "platform/clock.h"
#include "snes/snes.h"
#include "test_game.h"

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_rewind");
  std::vector<uint8_t> rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/frame_busy.sfc");
  if (rom.size() != 524288) {
    fprintf(stderr, "bench_rewind: cannot read %s (build the test cartridges)\n", SORVEX_TEST_ROM_DIR "/frame_busy.sfc");
    return 1;
  }
  RtlRegisterGame(&g_test_game_info);
  if (!SnesInit(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "bench_rewind: cannot build the machine\n");
    return 1;
  }
  setenv("SNESHALCYN_REWIND_INTERVAL", "1", 1);
  setenv("SNESHALCYN_REWIND_DEPTH", "60", 1);
  snes_rewind_configure();
  // The first 60 captures allocate their slots; time the ones after.
  for (int i = 0; i < 61; i++) {
    RtlRunFrame(0);
    snes_rewind_note_frame();
  }
  double best = 1e30, total = 0;
  const int rounds = 300;
  for (int i = 0; i < rounds; i++) {
    RtlRunFrame(0);
    const uint64_t t0 = platform_clock_now_ns();
    snes_rewind_note_frame();
    const double us = static_cast<double>(platform_clock_now_ns() - t0) / 1e3;
    total += us;
    if (us < best) best = us;
  }
  printf("rewind_capture_us: %.1f us\n", best);
  printf("rewind_capture_mean_us: %.1f us\n", total / rounds);
  snes_rewind_shutdown();
  snes_free(g_snes);
  return 0;
}
