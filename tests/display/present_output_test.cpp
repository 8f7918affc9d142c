// The output path on both presentation paths, read back from the X server:
// the on-screen display's place and scale, the overlay rectangles, GPU HD
// frames and their fallback, an empty window and the swap-interval lines.
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "game/present/present_output.h"
#include "render/hd_gpu.h"
#include "runtime/common_cpu_infra.h"
#include "xvfb_display.h"

namespace {

// The parameter picks the path: true for GL, false for SDL's renderer. A test calls Open first,
// because the other helpers work on the window it makes, and calls Screen before At.
struct PresentOutput : DisplayTest, ::testing::WithParamInterface<bool> {
  bool gl_path() const { return GetParam(); }
  void Open(int scale) {
    // The video settings go in before Make, which builds the window from them; the assertion then
    // confirms that the wanted path came up, so a GL case cannot pass on the other renderer.
    g_video.Mode7Enabled = gl_path() ? 1 : 0;
    g_video.Mode7Scale = 1;
    Make(Config(scale));
    ASSERT_EQ(devices.uses_gl, gl_path());
  }
  void Resize(int w, int h) {
    SDL_SetWindowSize(devices.window, w, h);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(devices.window, &info));
    XWindowAttributes attr{};
    // A resize under X takes effect some time after the request, so the server itself is asked for
    // the size until it matches. The zeroed attr makes the first pass run, and 1000 passes of 10
    // ms bound the wait at roughly ten seconds.
    for (int i = 0; i < 1000 && (attr.width != w || attr.height != h); i++) {
      SDL_PumpEvents();
      XSync(info.info.x11.display, False);
      XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attr);
      SDL_Delay(10);
    }
    ASSERT_EQ(attr.width, w);
    SorvexDevicesUpdateViewport(&devices);
    // The drawable takes the new size at the next swap.
    present_frame(&devices.presenter, nullptr, 0, 0, 0);
  }
  // Also records the width of the picture read, which At needs to find a row. Pixels come back as
  // 0xRRGGBB without alpha.
  std::vector<uint32_t> Screen() {
    int w = 0, h = 0;
    std::vector<uint32_t> px = XScreenPixels(devices.window, &w, &h);
    width = w;
    return px;
  }
  // Row by row, unchecked: in a 1000 wide window (100, 450) is index 450100. The width is that of
  // the latest Screen call, so px must come from it.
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
  // Finds the first pixel in row order that is opaque, so blending leaves its colour unchanged,
  // and not black, so it stands out from the empty background. The break leaves only the inner
  // loop; the ix test ends the outer one.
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
  // At k = 2 one image pixel covers a 2 x 2 block, and both ends of its diagonal are checked. For
  // image pixel (3, 5) these are (18, 22) and (19, 23).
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
  // One flat opaque colour, so however the 4 x 4 image is stretched or filtered, a covered pixel
  // reads pure green.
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
  // In this 500 high window the display is drawn at scale 1, so the image offset is added to 12
  // without doubling.
  auto osd_shown = [&](const std::vector<uint32_t>& px) { return At(px, 12 + ix, 12 + iy) == osd_colour; };

  present_frame(&devices.presenter, green, 4, 4, 0);
  std::vector<uint32_t> px = Screen();
  // The bottom third of 500 rows starts near row 333 and the destination spans columns 55 to 943.
  // Thus (100, 450) is inside, row 200 is too high and column 40 is too far left.
  EXPECT_EQ(At(px, 100, 450), 0x00FF00u);
  EXPECT_EQ(At(px, 100, 200), 0u) << "above the bottom third";
  EXPECT_EQ(At(px, 40, 450), 0u) << "left of the destination";
  EXPECT_TRUE(osd_shown(px)) << "the filmstrip keeps the display";

  present_frame(&devices.presenter, green, 4, 4, 1);
  px = Screen();
  EXPECT_EQ(At(px, 500, 250), 0x00FF00u);
  // Column 100 lies inside the 16:9 destination but left of the menu's 166, so this tells the two
  // rectangles apart.
  EXPECT_EQ(At(px, 100, 250), 0u) << "outside the menu's 4:3 rectangle";
  EXPECT_FALSE(osd_shown(px)) << "no display over the browser";
}

TEST_P(PresentOutput, EmptyWindowDrawsNothingButPresents) {
  Open(3);
  // The zero size is set on a copy, so the window's own presenter keeps its real one. Both the
  // plain and the overlay call have to cope with it; the test passes when they return.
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
  // With GL the expected text stops at "effective=", since the interval the driver grants can
  // differ from the one requested. The other path must report 0 for both, so its whole line is
  // compared.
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
  SnesHdGpuDestroy(devices.gl.hd_gpu);  // the window's own, replaced by a fresh one
  devices.gl.hd_gpu = SnesHdGpuCreate();
  devices.gl.hd_gpu_scale = 1;
  SorvexSetGpuHd(true);
  // The first bound is the smaller, 442368 against 612864, and ends the loop. Blue here and red in
  // the GPU jobs show which image reached the window.
  for (int i = 0; i < 768 * 576 && i < 1368 * 448; i++) devices.frame_pixels[i] = 0x0000FF;  // the CPU image: blue
  SorvexPresentationState& p = g_sorvex_present;
  testing::internal::CaptureStderr();
  // Two bad frames in a row, each 128 wide where the good one below is 256, are needed to see that
  // the message is not repeated.
  for (int i = 0; i < 2; i++) {
    p.hd_jobs = MakeNativeFrame(128, 224, [](int, int) { return 0xFF0000u; });
    present_frame(&devices.presenter, nullptr, 0, 0, 0);
    EXPECT_FALSE(devices.gl.hd_image_presented);
    SorvexDropGpuHdFrames();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "[sorvex-hd] GPU frame unavailable; presenting the supplied fallback image\n";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // Searching again from one character past the first match finds any second copy of the line.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "once per presenter: " << err;
  int w = 0, h = 0;
  std::vector<uint32_t> px = XScreenPixels(devices.window, &w, &h);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(px[300 * w + 300], 0x0000FFu) << "the CPU image";

  // The same presenter, having just fallen back twice, must take a frame of the right size: a
  // fallback does not shut the GPU path for good.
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

namespace {

// A file that cannot be opened gives an empty vector, which the callers' size assertions catch
// before any pixel is indexed.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  // An int, because a 0xFF byte in a char could not be told from EOF.
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return out;
}

// RGB of pixel (x, y) of a P6 file with the given header length.
uint32_t PpmPixel(const std::vector<uint8_t>& ppm, size_t header, int width, int x, int y) {
  // Three bytes a pixel after the header. With the 15-byte header and width 768, pixel (576, 288)
  // is 15 + 3 * 221760 = 665295.
  const size_t at = header + 3 * (static_cast<size_t>(y) * width + x);
  return static_cast<uint32_t>(ppm[at] << 16 | ppm[at + 1] << 8 | ppm[at + 2]);
}

TEST_F(GpuFrames, ComparisonShowsNativeLeftAndHdRightAndDumpsOnce) {
  g_video.Mode7Enabled = 1;
  g_video.Mode7Scale = 1;
  g_video.Aspect = 0;
  Make(Config(3));
  ASSERT_TRUE(devices.uses_gl);
  SnesHdGpuDestroy(devices.gl.hd_gpu);  // the window's own, replaced by a fresh one
  devices.gl.hd_gpu = SnesHdGpuCreate();
  devices.gl.hd_gpu_scale = 1;
  SorvexSetGpuHd(true);
  g_compare_mode7 = true;
  for (int i = 0; i < 256 * 224; i++) devices.frame_pixels[i] = 0x0000FF;
  // The process id keeps test processes running side by side from writing the same file.
  const std::string dump = testing::TempDir() + "compare_" + std::to_string(getpid()) + ".ppm";
  // Constructed before setenv so that it can put back the earlier value; Restore follows the
  // present, so later frames are not dumped.
  SavedEnv env("SORVEX_COMPARE_DUMP");
  setenv("SORVEX_COMPARE_DUMP", dump.c_str(), 1);
  // These bytes are global, so they are changed for this single present and put back straight
  // after it.
  const uint8_t ram54 = g_ram[0x54], ram55 = g_ram[0x55];
  g_ram[0x54] = 2;
  g_ram[0x55] = 2;
  g_sorvex_present.hd_jobs = MakeNativeFrame(256, 224, [](int, int) { return 0xFF0000u; });
  present_frame(&devices.presenter, nullptr, 0, 0, 0);
  g_ram[0x54] = ram54;
  g_ram[0x55] = ram55;
  env.Restore();
  EXPECT_TRUE(devices.gl.hd_image_presented);
  int w = 0, h = 0;
  const std::vector<uint32_t> px = XScreenPixels(devices.window, &w, &h);
  ASSERT_EQ(w, 768);
  // Each half holds a 384 x 288 picture, 144 rows down.
  EXPECT_EQ(px[288 * w + 192], 0x0000FFu) << "native on the left";
  // The right half starts at column 384 and its middle is 384 + 192 = 576. The picture fills rows
  // 144 to 431, so row 288 is its middle and row 100, checked next, is in the black band above.
  EXPECT_EQ(px[288 * w + 576], 0xFF0000u) << "HD on the right";
  EXPECT_EQ(px[100 * w + 192], 0u);
  const std::vector<uint8_t> ppm = ReadAll(dump);
  const std::string header = "P6\n768 576\n255\n";
  // 15 + 1327104 bytes. This has to be an assertion that stops the test, since PpmPixel does not
  // check its offsets.
  ASSERT_EQ(ppm.size(), header.size() + 768u * 576 * 3);
  EXPECT_EQ(PpmPixel(ppm, header.size(), 768, 576, 288), 0xFF0000u);
  EXPECT_EQ(PpmPixel(ppm, header.size(), 768, 192, 288), 0x0000FFu);
  remove(dump.c_str());
  g_compare_mode7 = false;
  SorvexDropGpuHdFrames();
}

// Each overlay kind names its own dump variable; the window is written
// before the swap, so the dump shows exactly what is presented.
TEST_F(GpuFrames, OverlayDumpsOnEitherPath) {
  // Between them the rows cover both paths and both overlay kinds. The filmstrip's pixel is at row
  // 500 because the bottom third of 576 rows starts at 384; the browser's is the window's centre.
  struct {
    bool gl;
    const char* variable;
    int browser;
    const char* kind;
    int x, y;  // a pixel the overlay covers
  } cases[] = {
      {true, "SORVEX_OVERLAY_DUMP", 1, "save-state browser", 384, 288},
      {false, "SORVEX_REWIND_DUMP", 0, "rewind filmstrip", 384, 500},
  };
  const uint32_t green[1] = {0xFF00FF00};
  for (const auto& k : cases) {
    g_video.Mode7Enabled = k.gl ? 1 : 0;
    g_video.Mode7Scale = 1;
    Make(Config(3));
    ASSERT_EQ(devices.uses_gl, k.gl);
    // The variable's name is part of the file name, so the second case cannot read the dump of the
    // first.
    const std::string dump = testing::TempDir() + "overlay_" + std::to_string(getpid()) + "_" + k.variable + ".ppm";
    SavedEnv env(k.variable);
    setenv(k.variable, dump.c_str(), 1);
    testing::internal::CaptureStderr();
    present_frame(&devices.presenter, green, 1, 1, k.browser);
    const std::string err = testing::internal::GetCapturedStderr();
    env.Restore();
    EXPECT_NE(err.find("[sorvex-overlay] wrote " + dump + " (768x576, " + k.kind + ")\n"), std::string::npos) << err;
    const std::vector<uint8_t> ppm = ReadAll(dump);
    const std::string header = "P6\n768 576\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 768u * 576 * 3) << k.kind;
    EXPECT_EQ(PpmPixel(ppm, header.size(), 768, k.x, k.y), 0x00FF00u) << k.kind;
    remove(dump.c_str());
    // Each case needs a window on a different path, so the loop destroys the devices itself and
    // clears made to match before Make runs again.
    SorvexDevicesDestroy(&devices);
    made = false;
  }
}

}  // namespace
