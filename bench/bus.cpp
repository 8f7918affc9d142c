// Guest-bus throughput: byte reads per second from work RAM and from LoROM
// ROM through cpu_read8, on a machine with a 512 KiB cartridge. Runs under
// Google Benchmark; the reporter prints one "name: value unit" line a case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "bench/bench_args.h"

static void bus_wram_reads(benchmark::State& state) {
  uint32_t acc = 0, i = 0;
  for (auto _ : state) {
    // Both work-RAM banks, a stride that walks the whole 64 KiB of each.
    for (int k = 0; k < 1024; k++, i++)
      acc += cpu_read8(&g_cpu, (i & 0x10000) ? 0x7F : 0x7E, static_cast<uint16_t>(i * 7));
  }
  benchmark::DoNotOptimize(acc);
  state.counters["reads"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(bus_wram_reads);

static void bus_rom_reads(benchmark::State& state) {
  uint32_t acc = 0, i = 0;
  for (auto _ : state) {
    // FastROM banks $80-$8F, upper half: the LoROM mapping of 512 KiB.
    for (int k = 0; k < 1024; k++, i++)
      acc += cpu_read8(&g_cpu, static_cast<uint8_t>(0x80 | (i >> 12 & 0x0F)),
                       static_cast<uint16_t>(0x8000 | (i * 7)));
  }
  benchmark::DoNotOptimize(acc);
  state.counters["reads"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(bus_rom_reads);

// Prints "bus_wram_reads: 123456789 reads/s" in place of the library's table.
class LineReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) {
        fprintf(stderr, "%s: %s\n", r.benchmark_name().c_str(), r.error_message.c_str());
        continue;
      }
      auto it = r.counters.find("reads");
      if (it != r.counters.end())
        printf("%s: %.0f reads/s\n", r.benchmark_name().c_str(), it->second.value);
    }
  }
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Google Benchmark takes its own --benchmark_* flags; anything else is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    fprintf(stderr, "usage: bench_bus [--benchmark_filter=REGEX] [other --benchmark_* flags]\n");
    return 2;
  }
  std::vector<uint8_t> rom(0x80000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 13);
  Snes* snes = snes_init(g_ram);
  if (!snes || !cart_load(snes->cart, CART_LOROM, rom.data(), static_cast<uint32_t>(rom.size()), 0x2000)) {
    fprintf(stderr, "bench_bus: cannot build the machine\n");
    snes_free(snes);
    return 1;
  }
  g_snes = snes;
  g_rom = snes->cart->rom;
  g_sram = snes->cart->sram;
  g_sram_size = static_cast<int32_t>(snes->cart->sramSize);
  cpu_state_init(&g_cpu, g_ram);

  LineReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_snes = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  snes_free(snes);
  return 0;
}
