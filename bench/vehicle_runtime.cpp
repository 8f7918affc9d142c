// Vehicle runtime: one cohort change with a rival (the 4 MiB copy, the
// tuning capture, the rival's slot and menu_resources with VRAM) and one
// frame of the roster pane (begin, 224 raster lines, end), over the tests'
// synthetic packs and cohort images on a fake console.
//   bench_vehicle_runtime [RUNS]   (default 20, at most 1000)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_args.h"
#include "game/features/feature_layer.h"
#include "game/features/vehicle_runtime.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "tests/game/feature_data_fixture.h"

namespace {

double micros_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned runs = static_cast<unsigned>(bench_arg_count(argc, argv, "bench_vehicle_runtime [RUNS]", 20, 1000));
  TempDir dir;
  Bytes stock;
  SatelliteImage sat;
  if (!vehicle_bench_scene(dir, "bench_vehicle_runtime", &stock, &sat)) return 1;
  const SorvexRuleProfile profile = {kSorvexRuleMask, 2, 2, 2, 7, 15, 1, {}};
  SorvexGameplayConfigure(&profile, false, false);
  char msg[256];
  uint8_t* image = owned_copy(Bytes(sat.image, sat.image + sat.size));
  size_t size = sat.size;
  if (!SorvexVehiclesLoad(stock.data(), stock.size(), msg, sizeof msg) ||
      !SorvexVehiclesPrepare(&image, &size, msg, sizeof msg)) {
    fprintf(stderr, "bench_vehicle_runtime: %s\n", msg);
    return 1;
  }
  auto ppu = std::make_unique<Ppu>();
  memset(ppu.get(), 0, sizeof(Ppu));
  ppu->bg_sc[0] = 0x04;
  Cart cart{};
  cart.type = CART_LOROM;
  cart.rom = image;
  cart.romSize = static_cast<uint32_t>(size);
  Snes snes{};
  snes.cart = &cart;
  snes.ppu = ppu.get();
  g_snes = &snes;

  // The vehicle menu of a practice run with a rival chosen.
  g_ram[0x54] = 1, g_ram[0x55] = 1, g_ram[0x56] = 1, g_ram[0x58] = 1;
  g_ram[0x14CE0] = 1, g_ram[0x14CE8] = 6, g_ram[0x14C84] = 1, g_ram[0x14CE2] = 1;
  double cohort_best = 1e30, frame_best = 1e30;
  fflush(stderr);
  FILE* quiet = freopen("/dev/null", "w", stderr);  // one log line per cohort change
  for (unsigned i = 0; i < runs; i++) {
    g_ram[0x14DFF] = i & 1 ? 10 : 4;  // cohorts 3 and 1 in turn
    const auto t0 = std::chrono::steady_clock::now();
    SorvexVehiclesSync();
    menu_resources(true);
    const double us = micros_since(t0);
    if (us < cohort_best) cohort_best = us;
  }
  for (unsigned i = 0; i < runs; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    SorvexVehiclesBeginFrame(ppu.get(), g_ram);
    for (int line = 0; line < 224; line++) SorvexVehiclesRaster(ppu.get(), g_ram, line);
    SorvexVehiclesEndFrame(ppu.get());
    const double us = micros_since(t0);
    if (us < frame_best) frame_best = us;
  }
  if (!quiet) return 1;
  g_snes = nullptr;
  free(image);
  printf("cohort_switch_us: %.0f us\n", cohort_best);
  printf("vehicle_frame_patch_us: %.0f us\n", frame_best);
  return 0;
}
