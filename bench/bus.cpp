// Guest-bus throughput: byte reads per second from work RAM and from LoROM
// ROM through cpu_read8, on a machine with a 512 KiB cartridge.
#include <chrono>
#include <cstdio>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/cart.h"
#include "snes/snes.h"

template <typename F>
static double reads_per_second(F&& body, uint64_t reads) {
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(reads) / s;
}

int main() {
  std::vector<uint8_t> rom(0x80000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 13);
  Snes* snes = snes_init(g_ram);
  if (!snes || !cart_load(snes->cart, CART_LOROM, rom.data(), static_cast<uint32_t>(rom.size()), 0x2000)) {
    fprintf(stderr, "bench_bus: cannot build the machine\n");
    return 1;
  }
  g_snes = snes;
  g_rom = snes->cart->rom;
  g_sram = snes->cart->sram;
  g_sram_size = static_cast<int32_t>(snes->cart->sramSize);
  cpu_state_init(&g_cpu, g_ram);

  constexpr uint64_t kReads = 200000000;
  volatile uint32_t sink = 0;
  const double wram = reads_per_second(
      [&] {
        uint32_t acc = 0;
        for (uint64_t i = 0; i < kReads; i++)
          acc += cpu_read8(&g_cpu, (i & 0x10000) ? 0x7F : 0x7E, static_cast<uint16_t>(i * 7));
        sink = acc;
      },
      kReads);
  constexpr uint64_t kRomReads = kReads / 4;
  const double romr = reads_per_second(
      [&] {
        uint32_t acc = 0;
        for (uint64_t i = 0; i < kRomReads; i++)
          acc += cpu_read8(&g_cpu, static_cast<uint8_t>(0x80 | (i >> 12 & 0x0F)), static_cast<uint16_t>(0x8000 | (i * 7)));
        sink = acc;
      },
      kRomReads);
  (void)sink;
  printf("bus_wram_reads: %.0f reads/s\n", wram);
  printf("bus_rom_reads: %.0f reads/s\n", romr);
  g_snes = nullptr;
  snes_free(snes);
  return 0;
}
