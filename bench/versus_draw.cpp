// The machine sprites of a four-pane versus frame: 8 pictures for each of 4
// views (three rival machines, the own machine assembled from its sprite
// table, four traffic machines from work RAM), every part a 16 x 16 tile
// block, over the versus tests' art ROM. The pictures are rebuilt every
// frame, so the figure is per frame; the budget is 2,000 us.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_args.h"
#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_ship.h"
#include "game/versus/race/sorvex_traffic.h"
#include "platform/clock.h"
#include "tests/game/versus/versus_art_rom.h"


int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_versus_draw");
  ArtRom rom;
  ArtRaceSprites(rom);
  const SorvexRomReader reader = rom.Reader();
  std::vector<uint8_t> wram(kSorvexWramSize, 0);
  for (uint32_t i = 0x6000; i < 0x7800; i++) wram[i] = static_cast<uint8_t>(i * 37);
  for (uint32_t i = 0x7F00; i < 0x8000; i++) wram[i] = static_cast<uint8_t>(i);
  SorvexMachineState machines[4] = {};
  SorvexTrafficMachine traffic[4] = {};
  for (uint32_t p = 0; p < 4; p++) {
    machines[p].machine = static_cast<uint8_t>(p);
    machines[p].x = 1000;
    machines[p].y = 2000;
    machines[p].heading = static_cast<uint16_t>(p * 0x1500);
    machines[p].pose = 128;
    machines[p].altitude = 0x0400;
    traffic[p].state = machines[p];
    traffic[p].state.heading = static_cast<uint16_t>(0x3000 + p * 0x0900);
    traffic[p].present = 1;
  }
  auto sprites = std::make_unique<SorvexMachineSprite[]>(32);
  std::vector<uint64_t> frames;
  uint64_t valid = 0;
  for (uint32_t f = 0; f < 300; f++) {
    const uint64_t start = platform_clock_now_ns();
    for (uint32_t view = 0; view < 4; view++) {
      SorvexMachineSprite* s = &sprites[8 * view];
      for (uint32_t p = 0; p < 4; p++) SorvexShipBuild(&s[p], &machines[view], &machines[p], reader);
      for (uint32_t t = 0; t < 4; t++)
        SorvexShipBumper(&s[4 + t], &machines[view], &traffic[t], wram.data(), reader, (f + t) & 1);
    }
    frames.push_back(platform_clock_now_ns() - start);
    for (uint32_t i = 0; i < 32; i++) valid += sprites[i].valid;
    for (uint32_t p = 0; p < 4; p++) machines[p].heading = static_cast<uint16_t>(machines[p].heading + 0x100);
  }
  std::sort(frames.begin(), frames.end());
  printf("versus_pane_sprites_us: %llu us\n", static_cast<unsigned long long>(frames[frames.size() / 2] / 1000));
  printf("versus_pane_sprites_worst_us: %llu us\n", static_cast<unsigned long long>(frames.back() / 1000));
  printf("versus_pane_sprites_valid: %llu pictures\n", static_cast<unsigned long long>(valid / 300));
  return 0;
}
