// One racing frame of the native versus world (four players, four traffic
// machines on the stub cartridge's routines) and one world digest, over the
// versus tests' synthetic course and fake ROM tables. Rollback re-runs eight
// or more frames, each with its digest, inside one 16.6 ms frame.
#include <cstdio>
#include <cstring>

#include "bench/bench_args.h"
#include "game/versus/sorvex_versus.h"
#include "platform/clock.h"
#include "tests/game/versus/versus_fixtures.h"

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_versus");
  FakeRom rom;
  if (!rom.LoadCartridge("versus_traffic")) {
    fprintf(stderr, "bench_versus: cannot read %s/versus_traffic.sfc (build the test cartridges)\n",
            SORVEX_TEST_ROM_DIR);
    return 1;
  }
  rom.StockTables();
  SyntheticCourse course;
  for (uint32_t i = 0; i < 16; i++) course.Checkpoint(i, static_cast<uint16_t>(500 + 400 * i), 2000, 0);
  // Spawn candidates spread along the course, behind and beside the grid.
  for (uint32_t y = 0; y < 32; y++) {
    const uint16_t x = static_cast<uint16_t>((300 + 520 * y) & 0x1FFF);
    course.At(0x1D00 + y) = static_cast<uint8_t>(x);
    course.At(0x1D20 + y) = static_cast<uint8_t>(x >> 8);
    course.At(0x1D40 + y) = 0x00;
    course.At(0x1D60 + y) = static_cast<uint8_t>(0x0B + (y & 3));
    course.At(0x1D80 + y) = 0x10;
  }
  SorvexMachineState spawns[4];
  for (uint32_t p = 0; p < 4; p++) spawns[p] = MakeMachine(0, static_cast<uint16_t>(500 + 60 * p), 2000);
  const SorvexVersusKey key = 3 | uint64_t{1} << 24 | uint64_t{2} << 32 | uint64_t{3} << 40 | uint64_t{4} << 48;
  SorvexVersusSession* w = SorvexVersusCreate(key, course.wram(), spawns, rom.Reader());
  if (!w || !SorvexVersusEnableTraffic(w, course.wram())) {
    fprintf(stderr, "bench_versus: cannot build the world\n");
    return 1;
  }
  for (uint32_t p = 0; p < 4; p++) SorvexVersusReady(w, p, true);
  const int16_t in[4] = {static_cast<int16_t>(kSorvexInputB), static_cast<int16_t>(kSorvexInputB | kSorvexInputLeft),
                         static_cast<int16_t>(kSorvexInputB | kSorvexInputRight), static_cast<int16_t>(kSorvexInputB)};
  for (uint32_t f = 0; f < kSorvexCountdown + 120; f++) SorvexVersusTick(w, in);
  uint32_t traffic = 0;
  for (uint32_t t = 0; t < 4; t++) traffic += w->traffic.active >> t & 1;
  const int rounds = 1000;
  double best = 1e30, total = 0;
  for (int i = 0; i < rounds; i++) {
    const uint64_t t0 = platform_clock_now_ns();
    SorvexVersusTick(w, in);
    const double us = static_cast<double>(platform_clock_now_ns() - t0) / 1e3;
    total += us;
    if (us < best) best = us;
  }
  printf("versus_tick_us: %.1f us\n", total / rounds);
  printf("versus_tick_best_us: %.1f us\n", best);
  printf("versus_traffic_machines: %u machines\n", traffic);
  uint64_t sink = 0;
  best = 1e30;
  total = 0;
  for (int i = 0; i < 200; i++) {
    const uint64_t t0 = platform_clock_now_ns();
    sink ^= SorvexVersusHash(w);
    const double us = static_cast<double>(platform_clock_now_ns() - t0) / 1e3;
    total += us;
    if (us < best) best = us;
  }
  printf("versus_digest_us: %.1f us\n", total / 200);
  printf("versus_digest_best_us: %.1f us\n", best);
  SorvexVersusDestroy(w);
  return sink == 1 ? 3 : 0;  // keeps the digests from being optimised away
}
