// The output path on both presentation paths, read back from the X server:
// the on-screen display's place and scale, the overlay rectangles, GPU HD
// frames and their fallback, an empty window and the swap-interval lines.
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "game/present_output.h"
#include "render/hd_gpu.h"
#include "xvfb_display.h"

namespace {

struct PresentOutput : DisplayTest, ::testing::WithParamInterface<bool> {
  bool gl_path() const { return GetParam(); }
  void Open(int scale) {
    g_video.Mode7Enabled = gl_path() ? 1 : 0;
    g_video.Mode7Scale = 1;
    Make(Config(scale));
    ASSERT_EQ(devices.uses_gl, gl_path());
  }
  void Resize(int w, int h) {
    SDL_SetWindowSize(devices.window, w, h);
    for (int i = 0; i < 20; i++) {
      SDL_PumpEvents();
      SDL_Delay(5);
    }
    SorvexDevicesUpdateViewport(&devices);
    // The drawable takes the new size at the next swap.
    present_frame(&devices.presenter, nullptr, 0, 0, 0);
  }
  std::vector<uint32_t> Screen() {
    int w = 0, h = 0;
    std::vector<uint32_t> px = XScreenPixels(devices.window, &w, &h);
    width = w;
    return px;
  }
  uint32_t At(const std::vector<uint32_t>& px, int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  int width = 0;
};

TEST_P(PresentOutput, DisplayIsDrawnAtTwelveTwelveScaledByTheWindowHeight) {
  Open(5);  // 1280 x 960: k = 2
  snes_osd_push("SORVEX", 60000);
  const uint32_t* img = nullptr;
  int iw = 0, ih = 0;
  ASSERT_TRUE(snes_osd_image(&img, &iw, &ih));
  int ix = -1, iy = -1;
  for (int y = 0; y < ih && ix < 0; y++)
    for (int x = 0; x < iw; x++)
      if ((img[y * iw + x] >> 24) == 0xFF && (img[y * iw + x] & 0xFFFFFF) != 0) {
        ix = x;
        iy = y;
        break;
      }
  ASSERT_GE(ix, 0) << "an opaque pixel in the display";
  const uint32_t colour = img[iy * iw + ix] & 0xFFFFFF;
  present_frame(&devices.presenter, nullptr, 0, 0, 0);
  const std::vector<uint32_t> px = Screen();
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(At(px, 12 + 2 * ix, 12 + 2 * iy), colour);
  EXPECT_EQ(At(px, 12 + 2 * ix + 1, 12 + 2 * iy + 1), colour);
  EXPECT_EQ(At(px, 11, 11), 0u);
}

TEST_P(PresentOutput, FilmstripTakesTheBottomThirdAndTheBrowserTheMenuViewport) {
  g_video.EnhancedRenderer = 1;
  g_video.Aspect = 1;  // 16:9 in a 1000 x 500 window: (55, 0, 889, 500); the menu's 4:3: (166, 0, 667, 500)
  Open(3);
  Resize(1000, 500);
  snes_osd_push("SORVEX", 60000);
  const uint32_t green[16] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00,
                              0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00,
                              0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
  const uint32_t* osd = nullptr;
  int ow = 0, oh = 0;
  ASSERT_TRUE(snes_osd_image(&osd, &ow, &oh));
  int ix = -1, iy = -1;
  for (int y = 0; y < oh && ix < 0; y++)
    for (int x = 0; x < ow; x++)
      if ((osd[y * ow + x] >> 24) == 0xFF && (osd[y * ow + x] & 0xFFFFFF) != 0) {
        ix = x;
        iy = y;
        break;
      }
  ASSERT_GE(ix, 0);
  const uint32_t osd_colour = osd[iy * ow + ix] & 0xFFFFFF;
  auto osd_shown = [&](const std::vector<uint32_t>& px) { return At(px, 12 + ix, 12 + iy) == osd_colour; };

  present_frame(&devices.presenter, green, 4, 4, 0);
  std::vector<uint32_t> px = Screen();
  EXPECT_EQ(At(px, 100, 450), 0x00FF00u);
  EXPECT_EQ(At(px, 100, 200), 0u) << "above the bottom third";
  EXPECT_EQ(At(px, 40, 450), 0u) << "left of the destination";
  EXPECT_TRUE(osd_shown(px)) << "the filmstrip keeps the display";

  present_frame(&devices.presenter, green, 4, 4, 1);
  px = Screen();
  EXPECT_EQ(At(px, 500, 250), 0x00FF00u);
  EXPECT_EQ(At(px, 100, 250), 0u) << "outside the menu's 4:3 rectangle";
  EXPECT_FALSE(osd_shown(px)) << "no display over the browser";
}

TEST_P(PresentOutput, EmptyWindowDrawsNothingButPresents) {
  Open(3);
  SorvexPresenter empty = devices.presenter;
  empty.window_width = 0;
  empty.window_height = 0;
  present_frame(&empty, nullptr, 0, 0, 0);
  const uint32_t film[1] = {0xFFFFFFFF};
  present_frame(&empty, film, 1, 1, 0);
  SUCCEED();
}

TEST_P(PresentOutput, SwapIntervalLines) {
  Open(3);
  testing::internal::CaptureStderr();
  set_presentation_sync(gl_path(), devices.presenter.renderer);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string want = gl_path() ? "[sorvex-display] Swap interval requested=" +
                                           std::to_string(SorvexPresentationSwapInterval(&g_video)) + " effective="
                                     : "[sorvex-display] Swap interval requested=0 effective=0\n";
  EXPECT_NE(err.find(want), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Paths, PresentOutput, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Gl" : "SdlRenderer"; });

using GpuFrames = DisplayTest;

TEST_F(GpuFrames, WrongSizedFrameFallsBackOnceAndARightOneIsShown) {
  g_video.Mode7Enabled = 1;
  g_video.Mode7Scale = 1;
  g_video.Aspect = 0;
  Make(Config(3));
  ASSERT_TRUE(devices.uses_gl);
  devices.gl.hd_gpu = SnesHdGpuCreate();
  devices.gl.hd_gpu_scale = 1;
  SorvexSetGpuHd(true);
  for (int i = 0; i < 768 * 576 && i < 1368 * 448; i++) devices.frame_pixels[i] = 0x0000FF;  // the CPU image: blue
  SorvexPresentationState& p = g_sorvex_present;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    p.hd_jobs = MakeNativeFrame(128, 224, [](int, int) { return 0xFF0000u; });
    present_frame(&devices.presenter, nullptr, 0, 0, 0);
    EXPECT_FALSE(devices.gl.hd_image_presented);
    SorvexDropGpuHdFrames();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "[sorvex-hd] GPU frame unavailable; presenting the supplied fallback image\n";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "once per presenter: " << err;
  int w = 0, h = 0;
  std::vector<uint32_t> px = XScreenPixels(devices.window, &w, &h);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(px[300 * w + 300], 0x0000FFu) << "the CPU image";

  p.hd_jobs = MakeNativeFrame(256, 224, [](int, int) { return 0xFF0000u; });
  present_frame(&devices.presenter, nullptr, 0, 0, 0);
  EXPECT_TRUE(devices.gl.hd_image_presented);
  EXPECT_TRUE(devices.gl.visible_samples);
  EXPECT_EQ(devices.gl.effective_hd_scale, 1u);
  px = XScreenPixels(devices.window, &w, &h);
  EXPECT_EQ(px[300 * w + 300], 0xFF0000u) << "the GPU image";
  SorvexDropGpuHdFrames();
}

}  // namespace
