// ROM preparation of the feature layer: SorvexVehiclesPrepare with all three
// vehicle packs and every rule row (synthetic packs and filler rule rows over
// the test cartridge and a synthetic satellite image), which builds four
// 4 MiB cohort images and their digests.
//   bench_rom_prepare [RUNS]   (default 5, at most 50)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench_args.h"
#include "tests/game/feature_data_fixture.h"

int main(int argc, char** argv) {
  const unsigned runs = static_cast<unsigned>(bench_arg_count(argc, argv, "bench_rom_prepare [RUNS]", 5, 50));
  TempDir dir;
  Bytes stock;
  SatelliteImage sat;
  if (!vehicle_bench_scene(dir, "bench_rom_prepare", &stock, &sat)) return 1;
  const SorvexRuleProfile profile = {kSorvexRuleMask, 2, 2, 2, 7, 15, 1, {}};
  double best = 1e30;
  char msg[256];
  for (unsigned i = 0; i < runs; i++) {
    SorvexGameplayConfigure(&profile, false, false);
    if (!SorvexVehiclesLoad(stock.data(), stock.size(), msg, sizeof msg)) {
      fprintf(stderr, "bench_rom_prepare: %s\n", msg);
      return 1;
    }
    uint8_t* image = owned_copy(Bytes(sat.image, sat.image + sat.size));
    size_t size = sat.size;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = SorvexVehiclesPrepare(&image, &size, msg, sizeof msg);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    free(image);
    if (!ok) {
      fprintf(stderr, "bench_rom_prepare: %s\n", msg);
      return 1;
    }
    if (ms < best) best = ms;
  }
  printf("vehicle_prepare_ms: %.1f ms\n", best);
  return 0;
}
