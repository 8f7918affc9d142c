// Composition of the presented picture: which picture stands for a
// presentation (set-up wait screen, single player at native or CPU HD
// resolution) and the HD-ready state it leaves.
#include <string>
#include <vector>

#include "game/present/draw_frame.h"
#include "game/present/presentation.h"
#include "snes/hd_frame.h"
#include "tests/game/shell_console.h"

namespace {

// Separates drawing from composing. Presentation is deferred, so SorvexDrawPpuFrame only leaves a
// capture, and the test calls SorvexPresent itself and looks at the output and the HD state. The
// output starts filled with 0xDEADBEEF, and that marks the pixels a presentation did not touch.
struct CompositionTest : ShellConsole {
  std::vector<uint32_t> out = std::vector<uint32_t>(1368 * 448, 0xDEADBEEF);
  void BootAndDraw(int frames) {
    Boot("shell_picture.sfc");
    SorvexBeginDrawing(out.data(), 256 * 4);
    SorvexSetDeferredPresentation(true);
    for (int i = 0; i < frames; i++) {
      RtlRunFrame(0);
      SorvexDrawPpuFrame();
    }
  }
};

TEST_F(CompositionTest, VersusWithoutASessionShowsTheWaitScreen) {
  BootAndDraw(1);
  ASSERT_EQ(shell_local_versus(0x0002000000000000ull), 1);
  std::fill(out.begin(), out.end(), 0xDEADBEEF);
  // A ready flag left by an earlier picture must not survive the wait screen, or the old HD image
  // would be shown over it.
  g_sorvex_present.hd_ready = true;
  SorvexPresent(1.0);
  EXPECT_FALSE(g_sorvex_present.hd_ready);
  for (int i = 0; i < 256 * 448; i++) ASSERT_EQ(out[i], 0xFF000000u) << i;
  EXPECT_EQ(out[256 * 448], 0xDEADBEEFu) << "the wait screen is frame width x 448";
}

TEST_F(CompositionTest, CpuHdDrawsTheCaptureAtScaleAndMarksItReady) {
  // Scale 2 needs twice the width and height: 256 x 224 x 4 = 229376 pixels.
  std::vector<uint32_t> hd(256u * 224 * 4, 0);
  Boot("shell_picture.sfc");
  SorvexBeginDrawing(out.data(), 256 * 4);
  SorvexSetDeferredPresentation(true);
  SorvexSetMode7Hd(2, hd.data(), hd.size());
  RtlRunFrame(0);
  SorvexDrawPpuFrame();
  SorvexPresent(1.0);
  ASSERT_TRUE(g_sorvex_present.hd_ready);
  EXPECT_EQ(SorvexHdFrame(), hd.data());
  EXPECT_EQ(SorvexHdScale(), 2);
  const uint32_t* native = SorvexRendererStockFrame();
  // Checks two opposite corners of the 2 x 2 block a native pixel grows into. For x 17 and y 100
  // these are columns 34 and 35 of rows 200 and 201, with 512 pixels to a row.
  for (int y : {0, 100, 223})
    for (int x : {0, 17, 255}) {
      EXPECT_EQ(hd[(2 * y) * 512 + 2 * x], native[y * 256 + x]);
      EXPECT_EQ(hd[(2 * y + 1) * 512 + 2 * x + 1], native[y * 256 + x]);
    }

  // Too small a buffer for the scale: no HD picture, the native one stays.
  SorvexSetMode7Hd(2, hd.data(), hd.size() - 1);
  // One pixel short is already too small. The setter took the buffer, so the refusal happens here,
  // and the same capture is drawn at native size instead.
  SorvexPresent(1.0);
  EXPECT_FALSE(g_sorvex_present.hd_ready);
  EXPECT_EQ(SorvexHdFrame(), nullptr);
  EXPECT_EQ(SorvexHdScale(), 1);
  EXPECT_EQ(memcmp(out.data(), native, 256 * 224 * 4), 0);
}

TEST_F(CompositionTest, GpuHdWithoutOutputOrCpuHdDrawsNothing) {
  BootAndDraw(1);
  SorvexSetGpuHd(true);
  g_sorvex_present.hd_grid[0] = SnesHdFrameCreate(8, 8);
  g_sorvex_present.hd_grid_count = 1;
  // With no output and no CPU HD buffer there is nowhere to put a picture.
  SorvexBeginDrawing(nullptr, 0);
  g_sorvex_present.hd_ready = true;
  SorvexPresent(1.0);
  EXPECT_FALSE(g_sorvex_present.hd_ready);
  EXPECT_EQ(SorvexGpuHdGridCount(), 0u) << "the last presentation's frames are dropped first";
  EXPECT_EQ(SorvexGpuHdFrame(), nullptr);
}

}  // namespace
