// The built-in GL presenter under a private X server: the exact-nearest
// mapping read back for each aspect, overlays, the parity checks and the
// pane grid, each with the GL state it must leave as it found it.
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "game/present/present_output.h"
#include "render/hd_gpu.h"
#include "xvfb_display.h"

namespace {

struct GlPresenterTest : DisplayTest {
  void SetUp() override {
    DisplayTest::SetUp();
    // A skip in the base SetUp returns from the base function alone, so it is asked for again
    // here; without this line Make would run with no display behind it.
    if (IsSkipped()) return;
    g_video.Mode7Enabled = 1;  // the GL 4.0 path
    g_video.Mode7Scale = 1;
    Make(Config());
    ASSERT_TRUE(devices.uses_gl);
  }
  SorvexGlPresenter* gl() { return &devices.gl; }
};

// Packs a texel's own position into its colour: red holds the low eight bits of x, green holds y,
// blue the bits of x above eight. Texel(300, 10) is 0x2C0A01, since 300 is 256 + 44. Frames wider
// than 256 therefore still give every column its own colour, as long as y stays below 256.
uint32_t Texel(int x, int y) { return static_cast<uint32_t>((x & 0xFF) << 16 | y << 8 | x >> 8); }

TEST_F(GlPresenterTest, ExactNearestMapsEveryPixelForEachAspect) {
  g_video.EnhancedRenderer = 1;
  const int W = 768, H = 576;
  for (int aspect = 0; aspect <= 4; aspect++) {
    g_video.Aspect = aspect;
    SorvexViewport vp;
    SorvexCalculateViewport(&vp, &g_video, W, H);
    // The frame width comes from the viewport and may differ between aspects, so the image, the
    // upload and the expected columns below are all sized from it rather than from a constant.
    const int fw = vp.frame_width;
    std::vector<uint32_t> image(static_cast<size_t>(fw) * 224);
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < fw; x++) image[static_cast<size_t>(y) * fw + x] = Texel(x, y);
    sorvex_gl_upload_frame(gl(), image.data(), fw, 224);
    SorvexRect d;
    SorvexDestination(&d, &vp, W, H);
    // The destination rectangle counts from the top of the window, GL from the bottom. With d.y =
    // 10 and d.height = 500 in a 576-line window the lower edge is at GL row 66.
    const int Y = H - d.y - d.height;
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    sorvex_gl_draw_texture(gl(), gl()->frame_texture.name, d.x, Y, d.width, d.height, false, true);
    std::vector<uint32_t> back(static_cast<size_t>(d.width) * d.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL_BGRA bytes read into a little-endian uint32_t give 0xAARRGGBB, the same layout Texel
    // builds, so the two compare without swapping channels.
    glReadPixels(d.x, Y, d.width, d.height, GL_BGRA, GL_UNSIGNED_BYTE, back.data());
    int mismatches = 0;
    for (int py = 0; py < d.height; py++) {
      // glReadPixels delivers the lowest row first, while image rows count from the top, so the
      // row number is turned over before mapping it.
      const int top = d.height - 1 - py;
      // Nearest sampling at the pixel's centre, (top + 0.5) * 224 / height, with both sides
      // doubled to stay in integers. At height 576, row 2 gives 1120 / 1152 = 0 and row 3 gives
      // 1568 / 1152 = 1. Sampling at the pixel's edge instead would move these steps and show up
      // as mismatches.
      const int ty = (2 * top + 1) * 224 / (2 * d.height);
      for (int px = 0; px < d.width; px++) {
        const int tx = (2 * px + 1) * fw / (2 * d.width);
        if ((back[static_cast<size_t>(py) * d.width + px] & 0xFFFFFF) != Texel(tx, ty)) mismatches++;
      }
    }
    EXPECT_EQ(mismatches, 0) << SorvexAspectName(aspect) << " " << d.width << "x" << d.height << " from " << fw;
  }
}

struct OverlayState {
  GLint viewport[4], program, texture, active;
  GLboolean blend;
  bool operator==(const OverlayState& o) const {
    // Compared field by field, with memcmp for the array alone, so padding after the GLboolean
    // cannot make two equal states differ.
    return memcmp(viewport, o.viewport, sizeof viewport) == 0 && program == o.program && texture == o.texture &&
           active == o.active && blend == o.blend;
  }
};
OverlayState ReadOverlayState() {
  OverlayState s{};
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  // This is the binding of whichever unit is active, so the texture field means something only
  // together with the active field read next.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
  s.blend = glIsEnabled(GL_BLEND);
  return s;
}

TEST_F(GlPresenterTest, OverlayBlendsIntoItsRectangleAndAnEmptyOneTouchesNothing) {
  // An unusual viewport, so that a draw which set its own and put back the full window would be
  // noticed.
  glViewport(1, 2, 3, 4);
  const OverlayState before = ReadOverlayState();
  const uint32_t px[4] = {0x80FF0000, 0x80FF0000, 0x80FF0000, 0x80FF0000};
  const SorvexRect r{10, 20, 40, 30};
  // Two ways of being empty: real pixels with a width of 0, then a real size with no pixels. Both
  // must return before any texture is made or state changed.
  sorvex_gl_draw_overlay(gl(), px, 0, 2, &r, 576);
  sorvex_gl_draw_overlay(gl(), nullptr, 2, 2, &r, 576);
  EXPECT_TRUE(ReadOverlayState() == before);
  EXPECT_EQ(gl()->overlay_texture.name, 0u) << "nothing made for an empty image";

  glViewport(0, 0, 768, 576);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  sorvex_gl_draw_overlay(gl(), px, 2, 2, &r, 576);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  uint32_t inside = 0, outside = 0;
  // Row 34 from the top is GL row 576 - 35 = 541. The rectangle covers columns 10 to 49 and rows
  // 20 to 49 from the top, so (30, 34) lies inside it; the second read, at row 59 from the top,
  // lies below it.
  glReadPixels(30, 576 - 35, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &inside);  // top-left origin (30, 34)
  glReadPixels(30, 576 - 60, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &outside);
  // Red 255 at alpha 0x80 over black gives 255 * 128 / 255 = 128, so the colour is weighted by its
  // alpha while blending. The tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 128, 2);
  EXPECT_EQ(inside & 0xFFFF, 0u);
  EXPECT_EQ(outside & 0xFFFFFF, 0u);
}

struct PackState {
  GLint active, texture, pack_buffer, row_length, alignment;
};
PackState ReadPackState() {
  PackState s{};
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.pack_buffer);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &s.row_length);
  glGetIntegerv(GL_PACK_ALIGNMENT, &s.alignment);
  return s;
}

// The caller deletes the returned name. Texture 0 is left bound on the active unit, so call this
// before binding a texture that has to stay there. No pixel unpack buffer may be bound, or GL
// would take px.data() as an offset into it.
uint32_t SolidTexture(uint32_t colour, int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, colour);
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

int CountLines(const std::string& text, const std::string& tag) {
  int n = 0;
  // The search resumes one character after the last hit. A tag that ends in a newline matches at
  // most once in a line, which makes the count one of lines.
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) n++;
  return n;
}

TEST_F(GlPresenterTest, ParityCheckSamplesTheResultAgainstTheCpuRenderer) {
  // The eight pixels all differ, since x adds 0 to 3 and y adds 0 or 8. The centre of the 4 x 2
  // frame falls on pixel (2, 1), whose colour is 0x10203A.
  SnesHdFrame* frame = MakeNativeFrame(4, 2, [](int x, int y) { return 0x102030u + static_cast<uint32_t>(x + 8 * y); });
  ASSERT_NE(frame, nullptr);
  // The centre of the frame: what a 1 x 1 result must show.
  const uint32_t centre = 0x102030u + 2 + 8;
  const uint32_t good = SolidTexture(centre, 1, 1), bad = SolidTexture(0x00FF00, 1, 1);
  SnesHdGpuResult one{good, 1, 1, true}, wrong{bad, 1, 1, true};
  EXPECT_FALSE(sorvex_gl_hd_check(frame, &one, 1, 5)) << "index above 4";
  // With the variable unset even a wrong picture passes, so these two calls have to come before
  // setenv.
  EXPECT_TRUE(sorvex_gl_hd_check(frame, &wrong, 1, 4)) << "no check without the variable";

  SavedEnv env("SORVEX_TEST_HD_PARITY");
  setenv("SORVEX_TEST_HD_PARITY", "1", 1);
  GLuint pack = 0, other = SolidTexture(0, 1, 1);
  glGenBuffers(1, &pack);
  // A bound pack buffer turns the pointer given to a read-back into a buffer offset, and the odd
  // row length and alignment change where rows land. The check must set its own values to read
  // correctly and then restore these.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
  glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, other);
  glPixelStorei(GL_PACK_ROW_LENGTH, 7);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  const PackState before = ReadPackState();

  testing::internal::CaptureStderr();
  EXPECT_TRUE(sorvex_gl_hd_check(frame, &one, 1, 4));
  // Together with the call above this makes 91 passing calls on one size: the first reports
  // because the size is new, the last because it is the 90th after that. The calls between them
  // stay silent.
  for (int i = 0; i < 90; i++) EXPECT_TRUE(sorvex_gl_hd_check(frame, &one, 1, 4));
  // Pane 0 keeps this failing call out of the count of pane=4 lines. It must return false, report
  // every sample as wrong and set g_selftest_failed.
  EXPECT_FALSE(sorvex_gl_hd_check(frame, &wrong, 1, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  env.Restore();

  const PackState after = ReadPackState();
  EXPECT_EQ(after.active, before.active);
  EXPECT_EQ(after.texture, before.texture);
  EXPECT_EQ(after.pack_buffer, before.pack_buffer);
  EXPECT_EQ(after.row_length, 7);
  EXPECT_EQ(after.alignment, 2);
  EXPECT_NE(err.find("[sorvex-hd-parity] scale=1 source=4x2 target=1x1 checked=561 mismatches=0 "
                     "fractional_camera=0 pane=4\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(CountLines(err, "pane=4\n"), 2) << "on the size change and the 90th call after it";
  EXPECT_NE(err.find("checked=561 mismatches=561 fractional_camera=0 pane=0\n"), std::string::npos) << err;
  EXPECT_EQ(g_selftest_failed, 1);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &pack);
  GLuint textures[3] = {good, bad, other};
  glDeleteTextures(3, textures);
  glActiveTexture(GL_TEXTURE0);
  SnesHdFrameDestroy(frame);
}

struct GridState {
  GLint draw_fb, read_fb, active, texture0, unpack;
  GLboolean scissor;
  GLboolean mask[4];
  GLfloat clear[4];
};
GridState ReadGridState() {
  GridState s{};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fb);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fb);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpack);
  s.scissor = glIsEnabled(GL_SCISSOR_TEST);
  glGetBooleanv(GL_COLOR_WRITEMASK, s.mask);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // The binding wanted is unit 0's whichever unit is active, so the unit is switched for one query
  // and switched back; otherwise taking the snapshot would itself change the state.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture0);
  glActiveTexture(static_cast<GLenum>(active));
  return s;
}

TEST_F(GlPresenterTest, ThreePaneGridLeavesTheLowerRightBlackAndPutsTheStateBack) {
  SnesHdGpuDestroy(gl()->hd_gpu);  // the window's own, replaced by a fresh one
  gl()->hd_gpu = SnesHdGpuCreate();
  ASSERT_NE(gl()->hd_gpu, nullptr);
  gl()->hd_gpu_scale = 1;
  const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  SorvexPresentationState& p = g_sorvex_present;
  for (int i = 0; i < 3; i++) {
    p.hd_grid[i] = MakeNativeFrame(16, 8, [&](int, int) { return colours[i]; });
    ASSERT_NE(p.hd_grid[i], nullptr);
  }
  p.hd_grid_count = 3;

  GLuint unpack = 0, bound = SolidTexture(0, 1, 1);
  glGenBuffers(1, &unpack);
  // Each setting here would spoil a grid drawn without setting its own: the bound buffer redirects
  // uploads, the mask drops the green of pane 1, and the clear colour would tint the empty cell.
  // The compose step therefore has to override them and put them back.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, bound);
  glActiveTexture(GL_TEXTURE2);
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glClearColor(0.25f, 0.5f, 0.75f, 1.f);
  const GridState before = ReadGridState();

  SavedEnv env("SORVEX_TEST_HD_PARITY");
  setenv("SORVEX_TEST_HD_PARITY", "1", 1);
  testing::internal::CaptureStderr();
  SorvexTextureRef image{};
  const bool ok = present_compose_grid(gl(), 3, 64, 32, true, &image);
  const std::string err = testing::internal::GetCapturedStderr();
  env.Restore();
  const GridState after = ReadGridState();
  // The capture is closed and the variable restored before this assertion, because a failed ASSERT
  // leaves the test at once and would skip both.
  ASSERT_TRUE(ok) << err;
  EXPECT_NE(err.find("[sorvex-grid-parity] panes=3 target=64x32 scale=1 mismatches=0\n"), std::string::npos) << err;
  EXPECT_EQ(after.draw_fb, before.draw_fb);
  EXPECT_EQ(after.read_fb, before.read_fb);
  EXPECT_EQ(after.active, before.active);
  EXPECT_EQ(after.texture0, before.texture0);
  EXPECT_EQ(after.unpack, before.unpack);
  EXPECT_EQ(after.scissor, GL_TRUE);
  EXPECT_EQ(memcmp(after.mask, before.mask, sizeof before.mask), 0);
  EXPECT_EQ(memcmp(after.clear, before.clear, sizeof before.clear), 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  // The result refers to the presenter's own grid texture, so the test does not delete it.
  EXPECT_EQ(image.name, gl()->grid_texture.name);
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 32);
  EXPECT_TRUE(gl()->visible_samples);
  EXPECT_EQ(gl()->effective_hd_scale, 1u);
  std::vector<uint32_t> grid(64 * 32);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, image.name);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, grid.data());
  // Rows of the texture from its first: panes 0 and 1, then pane 2 and the empty cell.
  EXPECT_EQ(grid[5 * 64 + 5] & 0xFFFFFF, colours[0]);
  // Each pane is 32 x 16 in the 64 x 32 target. Row 5, column 40 lies in the upper right one, and
  // row 20, column 5 in the lower left one.
  EXPECT_EQ(grid[5 * 64 + 40] & 0xFFFFFF, colours[1]);
  EXPECT_EQ(grid[20 * 64 + 5] & 0xFFFFFF, colours[2]);
  // Checks all 512 pixels of the unused cell, so a stray edge from a neighbouring pane is found as
  // well as a wrong clear.
  for (int y = 16; y < 32; y++)
    for (int x = 32; x < 64; x++) ASSERT_EQ(grid[y * 64 + x] & 0xFFFFFF, 0u) << x << "," << y;
  glDeleteBuffers(1, &unpack);
  glDeleteTextures(1, &bound);
  SorvexDropGpuHdFrames();
}

}  // namespace
