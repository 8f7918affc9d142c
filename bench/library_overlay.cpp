// The course library overlay on a 512 x 448 frame with the league menu on
// screen: the caption found on BG1, five cup rows in the guest's glyphs,
// counter, class panel and prompt. The overlay runs on every presented frame.
//   bench_library_overlay [RUNS]   (default 2000, at most 100000)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_args.h"
#include "content/catalog.h"
#include "content/course.h"
#include "content/pack_loader.h"
#include "game/course_library.h"
#include "game/library_overlay.h"
#include "snes/ppu.h"

int main(int argc, char** argv) {
  const unsigned runs =
      static_cast<unsigned>(bench_arg_count(argc, argv, "bench_library_overlay [RUNS]", 2000, 100000));
  SorvexTracksInit("", 0);
  static CpPack pack;
  snprintf(pack.id, sizeof pack.id, "bench");
  pack.cup_count = 32;
  for (uint32_t c = 0; c < 32; ++c) {
    snprintf(pack.cups[c].id, sizeof pack.cups[c].id, "c%u", c);
    snprintf(pack.cups[c].name, sizeof pack.cups[c].name, "A LONG CUP NAME %u", c);
  }
  tracks_append(&pack, static_cast<SorvexCourse*>(calloc(1, sizeof(SorvexCourse))));
  SorvexTracksRuntimeSelect(10);
  auto ppu = std::make_unique<Ppu>();
  memset(ppu.get(), 0, sizeof(Ppu));
  ppu->inidisp = 0x0F;
  ppu->tm = 1;
  const uint16_t caption[6] = {205, 198, 175, 200, 214, 198};
  for (int i = 0; i < 6; ++i) ppu->vram[5 * 32 + 14 + i] = caption[i];
  for (int i = 0x3810; i < 0x4000; ++i) ppu->vram[i] = static_cast<uint16_t>(i * 0x9E37);
  for (int i = 0; i < 256; ++i) ppu->cgram[i] = static_cast<uint16_t>(i * 0x111);
  std::vector<uint8_t> ram(0x20000, 0);
  ram[0x54] = 1;
  ram[0x55] = 4;
  std::vector<uint32_t> frame(512 * 448, 0xFF202020u);
  tracks_overlay_draw(frame.data(), 512, 448, 512 * 4, ram.data(), ppu.get(), 0);  // warm-up, log line
  double best = 1e30;
  for (unsigned i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    tracks_overlay_draw(frame.data(), 512, 448, 512 * 4, ram.data(), ppu.get(), i);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (us < best) best = us;
  }
  printf("library_overlay_us: %.1f us\n", best);
  tracks_clear();
  return 0;
}
