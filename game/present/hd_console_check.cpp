// The HD-against-console self-test: on a Mode 7 race view the console's own
// picture (the PPU's frame the renderer captured) is set against the game's
// renderer at scale 1, against the HD frame record rasterised at scale 1, and
// the CPU's HD picture at scale 4 is measured for resampling (a k x k block
// of one native pixel holding more than one colour). One line per check:
//   [sorvex-hd-console] frame=F compositor_differ=A hd1_differ=B
//   hd1_outside_neighbourhood=C cpu_scale=4 mixed=M blocks=T
// A pixel of the HD record at scale 1 may differ from the console's by the
// record's half-pixel origin and its fitted camera; such a pixel still shows
// a colour the console shows within one pixel of it, which C counts the
// failures of.
#include "game/present/hd_console_check.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/present/video_settings.h"
#include "render/frame_capture.h"
#include "render/renderer.h"
#include "snes/hd_frame.h"

uint32_t SorvexHdMixedBlocks(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                             uint32_t scale, uint32_t* blocks) {
  uint32_t mixed = 0, n = 0;
  for (uint32_t by = 0; by + scale <= height; by += scale)
    for (uint32_t bx = 0; bx + scale <= width; bx += scale) {
      n++;
      const uint32_t first = pixels[static_cast<size_t>(by) * stride + bx] & 0xFFFFFF;
      bool differs = false;
      for (uint32_t y = 0; y < scale && !differs; y++)
        for (uint32_t x = 0; x < scale && !differs; x++)
          differs = (pixels[static_cast<size_t>(by + y) * stride + bx + x] & 0xFFFFFF) != first;
      mixed += differs;
    }
  if (blocks) *blocks = n;
  return mixed;
}

namespace {

constexpr int kW = 256, kH = 224;

bool all_camera_lines(const SnesHdFrame* frame) {
  SnesHdView view;
  if (!SnesHdFrameView(frame, &view) || view.lineCount != kH) return false;
  for (uint32_t i = 0; i < view.lineCount; i++)
    if (view.lines[i].kind != kHdKindCamera) return false;
  return true;
}

bool near_colour(const uint32_t* console, int x, int y, uint32_t colour) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      const int cx = x + dx, cy = y + dy;
      if (cx < 0 || cy < 0 || cx >= kW || cy >= kH) continue;
      if ((console[cy * kW + cx] & 0xFFFFFF) == colour) return true;
    }
  return false;
}

}  // namespace

void SorvexHdConsoleCheck() {
  static const bool on = getenv("SORVEX_TEST_HD_CONSOLE") != nullptr;
  static uint32_t calls;
  if (!on || calls++ % 90 != 0) return;
  const uint32_t* console = SorvexRendererStockFrame();
  const SorvexFrameCapture* slot = SorvexRenderViewCurrent(SorvexRendererView());
  if (!console || !slot || !slot->ready) return;
  const SorvexViewport vp{kW, 0, 8.0 / 7.0, 0};
  std::vector<uint32_t> native(kW * kH), hd1(kW * kH), hd4(static_cast<size_t>(16) * kW * kH);
  SnesHdFrame* frame = SorvexRendererPrepareHd(native.data(), &vp, 1.0);
  const bool ok = frame && SnesHdFrameSeal(frame) && all_camera_lines(frame) &&
                  SnesHdFrameRenderRegion(frame, 1, 0, 0, kW, kH, hd1.data(), 4 * kW) &&
                  SorvexRendererDrawHd(hd4.data(), hd4.size(), &vp, 1.0, 4);
  SnesHdFrameDestroy(frame);
  if (!ok) return;
  uint32_t compositor = 0, hd_differ = 0, outside = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const uint32_t c = console[y * kW + x] & 0xFFFFFF;
      compositor += (native[y * kW + x] & 0xFFFFFF) != c;
      const uint32_t h = hd1[y * kW + x] & 0xFFFFFF;
      if (h == c) continue;
      hd_differ++;
      outside += !near_colour(console, x, y, h);
    }
  uint32_t blocks = 0;
  const uint32_t mixed = SorvexHdMixedBlocks(hd4.data(), 4 * kW, 4 * kH, 4 * kW, 4, &blocks);
  fprintf(stderr,
          "[sorvex-hd-console] frame=%u compositor_differ=%u hd1_differ=%u hd1_outside_neighbourhood=%u cpu_scale=4 "
          "mixed=%u blocks=%u\n",
          static_cast<unsigned>(slot->frame), compositor, hd_differ, outside, mixed, blocks);
}
