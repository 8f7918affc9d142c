// What coverage capture costs the interpreted frame: the busy synthetic
// cartridge (frame_busy) run through RtlRunFrame with capture off and then
// on (cost table fed on every instruction, sites journaled, checkpoints on
// the wall clock), best of five batches each, taking turns in one process. Documents go
// to a temporary folder that is removed afterwards.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/interp/interp_bridge.h"
#include "snes/snes.h"
#include "test_game.h"
#include "bench/bench_args.h"

static double frames_per_s(int frames) {
  const uint64_t t0 = platform_clock_now_ns();
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
  const double secs = static_cast<double>(platform_clock_now_ns() - t0) / 1e9;
  return secs > 0 ? frames / secs : 0;
}

int main(int argc, char** argv) {
  const int frames =
      static_cast<int>(bench_arg_count(argc, argv, "bench_coverage [FRAMES]  (frames per batch, 1..1000000)", 300, 1000000));
  std::vector<uint8_t> rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/frame_busy.sfc");
  if (rom.size() != 524288) {
    fprintf(stderr, "bench_coverage: cannot read %s (build the test cartridges)\n", SORVEX_TEST_ROM_DIR "/frame_busy.sfc");
    return 1;
  }
  char dir[] = "/tmp/sorvex-bench-coverage-XXXXXX";
  if (platform_make_temp_dir(dir) != 0) {
    fprintf(stderr, "bench_coverage: cannot make a temporary folder\n");
    return 1;
  }
  setenv("SNESHALCYN_COVERAGE_DIR", dir, 1);
  test_game_reset_state();
  RtlRegisterGame(&g_test_game_info);
  if (!SnesInit(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "bench_coverage: cannot build the machine\n");
    return 1;
  }
  frames_per_s(60);  // warm-up: boot and the first second of guest time
  // Off and on batches take turns, so that a busy machine slows both alike.
  double off = 0, on = 0;
  for (int batch = 0; batch < 5; batch++) {
    const double a = frames_per_s(frames);
    tier2_capture_configure(0, -1, 1);
    const double b = frames_per_s(frames);
    tier2_capture_configure(0, -1, 0);
    if (a > off) off = a;
    if (b > on) on = b;
  }
  const uint64_t dropped = tier2_capture_dropped_costs();
  printf("frames_per_s_capture_off: %.0f frames/s\n", off);
  printf("frames_per_s_capture_on: %.0f frames/s\n", on);
  printf("coverage_capture_overhead_pct: %.1f %%\n", off > 0 ? (off - on) / off * 100.0 : 0.0);
  printf("dropped_cost_samples: %llu samples\n", static_cast<unsigned long long>(dropped));
  snes_free(g_snes);
  g_snes = nullptr;
  tier2_capture_reset_state();
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  return 0;
}
