// Both overlays on a 512 x 448 frame, as every presented frame runs them:
// the records overlay with the records list of an open records view (three
// cup panels, course rows, footer), and the course library overlay with the
// league menu on screen (the caption found on BG1, five cup rows in the
// guest's glyphs, counter, class panel and prompt).
//   bench_library_overlay [RUNS]   (default 2000, at most 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "bench_args.h"
#include "content/catalog.h"
#include "content/course.h"
#include "content/pack_loader.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/library_overlay.h"
#include "game/features/records_browser.h"
#include "game/features/records_overlay.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_saves.h"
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
    for (uint32_t k = 0; k < 4; ++k) {
      CpCourse& course = pack.courses[pack.course_count++];
      snprintf(course.id, sizeof course.id, "c%u-%u", c, k);
      snprintf(course.name, sizeof course.name, "A LONG COURSE NAME %u", k);
      snprintf(course.cup, sizeof course.cup, "c%u", c);
    }
  }
  tracks_append(&pack, static_cast<SorvexCourse*>(calloc(pack.course_count, sizeof(SorvexCourse))));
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
  // The records list of cups 9-11 in a view over a scratch save RAM.
  static uint8_t sram[2048];
  g_sram = sram;
  g_sram_size = sizeof sram;
  char root[] = "/tmp/bench_library_overlay_XXXXXX";
  if (!mkdtemp(root)) return 1;
  RtlSetSaveRoot(root);
  SorvexTracksSavesInit();
  g_ram[0x54] = 0;
  g_ram[0x55] = 3;
  SorvexRecordsTick();
  std::vector<uint8_t> records(g_ram, g_ram + 0x20000);
  std::vector<uint8_t> rom(0x80000, 0x5A);
  std::vector<uint32_t> frame(512 * 448, 0xFF202020u);
  tracks_overlay_draw(frame.data(), 512, 448, 512 * 4, ram.data(), ppu.get(), 0);  // warm-up, log line
  double best = 1e30;
  for (unsigned i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    records_overlay_draw(frame.data(), 512, 448, 512 * 4, records.data(), ppu.get(), rom.data(), rom.size());
    tracks_overlay_draw(frame.data(), 512, 448, 512 * 4, ram.data(), ppu.get(), i);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (us < best) best = us;
  }
  printf("library_overlay_us: %.1f us\n", best);
  SorvexRecordsViewEnd();
  rmdir(root);
  tracks_clear();
  return 0;
}
