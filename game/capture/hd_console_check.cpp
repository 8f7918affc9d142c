// The HD-against-console self-test: on a Mode 7 race view the console's own
// picture (the PPU's frame the renderer captured) is set against the game's
// renderer at scale 1, against the HD frame record rasterised at scale 1, and
// the CPU's HD picture at scale 4 is measured for resampling (a k x k block
// of one native pixel holding more than one colour). One line per check:
//   [sorvex-hd-console] frame=F compositor_differ=A hd1_differ=B
//   cpu_scale=4 mixed=M blocks=T
// At scale 1 the record samples each pixel's centre and takes half a step
// off its origin, which lands on the console's own sample: A = B = 0 is the
// expected result.
#include "game/capture/hd_console_check.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/present/video_settings.h"
#include "render/frame_capture.h"
#include "render/renderer.h"
#include "snes/hd_frame.h"

uint32_t SorvexHdMixedBlocks(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                             uint32_t source_width, uint32_t source_height, uint32_t* blocks) {
  if (blocks) *blocks = 0;
  if (!pixels || !source_width || !source_height || width < source_width || height < source_height) return 0;
  // Target pixel j shows source pixel ((2j + 1) sw) / (2 w): the pixel a
  // nearest-neighbour enlargement would show there, so that one gives none.
  std::vector<uint32_t> first(static_cast<size_t>(source_width) * source_height);
  std::vector<uint8_t> seen(first.size()), mixed(first.size());
  for (uint32_t y = 0; y < height; y++) {
    const uint64_t sy = (2ull * y + 1) * source_height / (2ull * height);
    for (uint32_t x = 0; x < width; x++) {
      const uint64_t sx = (2ull * x + 1) * source_width / (2ull * width);
      const size_t at = static_cast<size_t>(sy * source_width + sx);
      const uint32_t c = pixels[static_cast<size_t>(y) * stride + x] & 0xFFFFFF;
      if (!seen[at]) {
        seen[at] = 1;
        first[at] = c;
      } else if (first[at] != c) {
        mixed[at] = 1;
      }
    }
  }
  uint32_t n = 0;
  for (uint8_t m : mixed) n += m;
  if (blocks) *blocks = source_width * source_height;
  return n;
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
  uint32_t compositor = 0, hd_differ = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const uint32_t c = console[y * kW + x] & 0xFFFFFF;
      compositor += (native[y * kW + x] & 0xFFFFFF) != c;
      hd_differ += (hd1[y * kW + x] & 0xFFFFFF) != c;
    }
  uint32_t blocks = 0;
  const uint32_t mixed = SorvexHdMixedBlocks(hd4.data(), 4 * kW, 4 * kH, 4 * kW, kW, kH, &blocks);
  fprintf(stderr,
          "[sorvex-hd-console] frame=%u compositor_differ=%u hd1_differ=%u cpu_scale=4 mixed=%u blocks=%u\n",
          static_cast<unsigned>(slot->frame), compositor, hd_differ, mixed, blocks);
}
