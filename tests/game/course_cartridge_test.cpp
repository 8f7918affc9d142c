// Course hooks on a running console: the course_markers cartridge booted
// through the shell's game-info records (whose session reset installs the
// hooks) runs its stand-ins of the guest stretches in the real interpreter;
// marker bytes show which path each took, and an HD line captured after the
// Mode 7 hook holds the imported characters, not the cartridge's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content/catalog.h"
#include "content/course.h"
#include "game/features/course_library.h"
#include "game/features/library_menu.h"
#include "shell_console.h"
#include "snes/hd_capture.h"
#include "snes/hd_frame.h"
#include "stock_catalog.h"

namespace {

struct CourseCartridge : ShellConsole {
  StockCatalog catalog;
  CpPack pack{};
  SorvexCourse* courses = nullptr;
  SnesHdFrame* hd = nullptr;
  uint32_t pixels[256 * 240] = {};

  void SetUp() override {
    ShellConsole::SetUp();
    catalog.load();
    three_course_pack(&pack);
    courses = static_cast<SorvexCourse*>(calloc(3, sizeof(SorvexCourse)));
    SorvexCourse& k = courses[1];
    for (size_t i = 0; i < sizeof k.pool; ++i) k.pool[i] = static_cast<uint8_t>(i * 3 + 1);
    k.settings = 0xE7;
    k.terrain[0] = 0x12;
    k.terrain[256] = 0x34;
    k.terrain[512] = 0x56;
    memset(k.graphics, 0x22, sizeof k.graphics);
    ASSERT_TRUE(tracks_append(&pack, courses));
    ASSERT_TRUE(SorvexTracksRuntimeSelect(SorvexTracksRuntimeCount() - 1));
  }
  void TearDown() override {
    if (g_snes && g_snes->ppu) PpuSetHdFrameCapture(g_snes->ppu, nullptr);
    SnesHdFrameDestroy(hd);
    ShellConsole::TearDown();
    tracks_clear();
    catalog.restore();
  }
  // One frame with the markers cleared first.
  void frame() {
    memset(g_ram + 0x40, 0, 8);
    testing::internal::CaptureStderr();
    RtlRunFrame(0);
    log = testing::internal::GetCapturedStderr();
  }
  // Draws one Mode 7 line of the unit into the HD frame.
  void capture(int line) {
    Ppu* ppu = g_snes->ppu;
    PpuBeginDrawing(ppu, pixels, 1024, 1);
    ASSERT_TRUE(PpuSetHdFrameCapture(ppu, hd));
    ppu_runLine(ppu, line);
    ASSERT_TRUE(PpuSetHdFrameCapture(ppu, nullptr));
  }
  std::string log;
};

TEST_F(CourseCartridge, HooksRedirectTheGuestAndTheirWritesLand) {
  Boot("course_markers.sfc");
  Ppu* ppu = g_snes->ppu;
  ppu_write(ppu, 0x00, 0x0F);
  ppu_write(ppu, 0x05, 0x07);  // Mode 7 on the main screen, identity transform
  ppu_write(ppu, 0x2C, 0x01);
  for (uint8_t reg : {0x1B, 0x1E}) {
    ppu_write(ppu, reg, 0x00);
    ppu_write(ppu, reg, 0x01);
  }
  hd = SnesHdFrameCreate(256, 224);
  ASSERT_NE(hd, nullptr);

  // No course current yet: every stretch runs as the cartridge has it.
  g_ram[0x30] = 3;
  frame();
  EXPECT_EQ(g_ram[0x40], 0x4C);
  EXPECT_EQ(g_ram[0x41], 0);
  EXPECT_EQ(g_ram[0x44], 0x36);
  EXPECT_EQ(g_ram[0x45], 0xB0);
  EXPECT_EQ(ppu->vram[0] >> 8, 0x11);
  EXPECT_EQ(ppu->vram[300] >> 8, 0);
  capture(1);
  ASSERT_EQ(hd->pictureCount, 1u);

  // Course 2 of the imported cup in play.
  g_ram[0x54] = 1;
  g_ram[0x53] = 1;
  SorvexTracksRefreshPresentation();
  ASSERT_EQ(SorvexTracksCurrentCourse(), &courses[1]);
  const uint32_t changes = ppu->vram_changes;
  frame();
  EXPECT_EQ(g_ram[0x40], 0) << "the course load skips the guest's own";
  EXPECT_EQ(g_ram[0x41], 0xBD) << "and continues at $00:9FBD";
  EXPECT_EQ(g_ram[0x10000], courses[1].pool[0]);
  EXPECT_EQ(g_ram[0x10000 + 100], courses[1].pool[100]);
  EXPECT_EQ(g_ram[0x0CFF], 0x0E - 12);
  EXPECT_EQ(g_ram[0x0CF5], 7);
  EXPECT_NE(log.find("[track-library] load sorvex_library ordinal=1 setting=e7\n"), std::string::npos) << log;
  EXPECT_EQ(g_ram[0x42] & 0x83, 0x03) << "compared with the cup's 3 courses: C and Z set, N clear";
  EXPECT_EQ(g_ram[0x44], 0) << "the terrain step replaces the guest's";
  EXPECT_EQ(g_ram[0x43] & 0x30, 0x30) << "and leaves 8-bit registers at the common exit";
  EXPECT_EQ(g_ram[0x0D70], 0x12);
  EXPECT_EQ(g_ram[0x0D50], 0x34);
  EXPECT_EQ(g_ram[0x00C7], 0x56);
  EXPECT_EQ(g_ram[0x45], 0) << "the Mode 7 hook skips the stock characters";
  EXPECT_EQ(ppu->vram[0] >> 8, 0x22);
  EXPECT_EQ(ppu->vram[300] >> 8, 0x22);
  EXPECT_GT(ppu->vram_changes, changes) << "the hook's VRAM writes count as changes";

  capture(2);
  ASSERT_EQ(hd->pictureCount, 2u) << "the capture does not reuse the stock picture";
  const SnesHdLine& line = hd->lines[1];
  ASSERT_EQ(line.kind, kHdKindCamera);
  const SnesHdPicture* picture = hd->pictures[line.pictureIndex];
  EXPECT_EQ(picture->bytes[1], 0x22);
  EXPECT_EQ(picture->bytes[2 * 300 + 1], 0x22);
  EXPECT_EQ(hd->pictures[hd->lines[0].pictureIndex]->bytes[1], 0x11);
}

}  // namespace
