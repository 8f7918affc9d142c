// Overlay painter: clipping, the font, the button, alpha blits and the
// aspect fit, probed pixel by pixel.
#include "framework/snes_overlay_draw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws shapes, text and images into small in-memory pixel buffers and checks the result by
// reading single pixels or counting a colour. Canvas owns the pixels row by row in a vector, and
// the tests pass its raw pointer and dimensions to the painter. Each test builds its own canvases,
// so no pixels carry over between them.
struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int width, int height, uint32_t fill = 0) : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  int count(uint32_t c) const {
    int n = 0;
    for (uint32_t p : px) n += p == c;
    return n;
  }
};

TEST(OverlayDraw, ShapesClipAtEveryEdge) {
  // Out-of-range writes would land outside the vector (caught by the sanitizer build).
  Canvas c(20, 20);
  // Columns and rows -5 to 4 are asked for and 0 to 4 remain, which is 25 pixels. The other three
  // shapes stay clear of that corner, so the count holds after all four calls.
  snes_ovl_fill_rect(c.px.data(), 20, 20, -5, -5, 10, 10, 1);
  snes_ovl_fill_disc(c.px.data(), 20, 20, 19, 19, 4, 2);
  snes_ovl_draw_text(c.px.data(), 20, 20, 15, -3, "WW", 3, 2);
  snes_ovl_draw_button(c.px.data(), 20, 20, -10, 12, 'A', 4);
  EXPECT_EQ(c.count(1), 25) << "the visible 5x5 corner";
  EXPECT_EQ(c.at(19, 19), 2u);
  EXPECT_EQ(c.at(15, 19), 2u) << "dx=-4 on the radius";
  EXPECT_EQ(c.at(0, 0), 1u);
  snes_ovl_fill_rect(c.px.data(), 20, 20, 3, 3, 0, 5, 9);
  snes_ovl_fill_disc(c.px.data(), 20, 20, 3, 3, -1, 9);
  // The last two arguments are colour 9 and scale 0. Colour 9 is new to this canvas, so one stray
  // pixel from these three calls would show in the count.
  snes_ovl_draw_char(c.px.data(), 20, 20, 3, 3, 'A', 9, 0);
  EXPECT_EQ(c.count(9), 0) << "empty sizes, negative radius and scale 0 draw nothing";
  snes_ovl_fill_disc(c.px.data(), 20, 20, 10, 10, 0, 9);
  EXPECT_EQ(c.count(9), 1) << "radius 0 is the centre";
}

TEST(OverlayDraw, GlyphsFollowTheFontAndLowerCaseIsUpper) {
  EXPECT_EQ(snes_ovl_glyph('!')[1], 0x3C);
  EXPECT_EQ(snes_ovl_glyph('A')[0], 0x0C);
  EXPECT_EQ(snes_ovl_glyph('0')[3], 0x7B);
  EXPECT_EQ(snes_ovl_glyph('a'), snes_ovl_glyph('A'));
  // Control characters, '[' and bytes above ASCII share the question mark's glyph.
  EXPECT_EQ(snes_ovl_glyph('\n'), snes_ovl_glyph('?'));
  EXPECT_EQ(snes_ovl_glyph('['), snes_ovl_glyph('?'));
  EXPECT_EQ(snes_ovl_glyph(0xC3), snes_ovl_glyph('?'));
  Canvas lower(64, 8), upper(64, 8);
  snes_ovl_draw_text(lower.px.data(), 64, 8, 0, 0, "save", 7, 1);
  snes_ovl_draw_text(upper.px.data(), 64, 8, 0, 0, "SAVE", 7, 1);
  EXPECT_EQ(lower.px, upper.px);
  // The second glyph, 'A', starts at x 8; its row 0 is 0x0C: columns 2 and 3 (bit 0 leftmost).
  EXPECT_EQ(upper.at(8 + 2, 0), 7u);
  EXPECT_EQ(upper.at(8 + 1, 0), 0u);
}

TEST(OverlayDraw, ButtonIsARimmedDiscWithItsLetter) {
  Canvas c(19, 19);
  // The disc is 19 pixels wide with its centre at (9, 9) and radius 9, so it just fills the
  // canvas.
  snes_ovl_draw_button(c.px.data(), 19, 19, 0, 0, 'B', 0xFF00FF00);
  EXPECT_EQ(c.at(9, 0), 0xFF00FF00u) << "rim at dy = -9";
  EXPECT_EQ(c.at(9, 2), 0xFF171B25u) << "face";
  EXPECT_EQ(c.at(0, 0), 0u) << "outside the disc";
  // 'B' row 0 is 0x3F: columns 0-5 at (5, 5).
  EXPECT_EQ(c.at(5, 5), 0xFF00FF00u);
  // Column 11 is 5 + 6, and bit 6 of 0x3F is clear, so the face shows through beside the letter.
  EXPECT_EQ(c.at(11, 5), 0xFF171B25u);
}

TEST(OverlayDraw, StrokesOfOneRowOrColumn) {
  Canvas c(8, 8);
  // With height 1 the top and bottom edges are the same row. A bottom edge drawn one row too low
  // would raise the count to 10.
  snes_ovl_stroke_rect(c.px.data(), 8, 8, 1, 1, 5, 1, 3);
  EXPECT_EQ(c.count(3), 5);
  Canvas d(8, 8);
  snes_ovl_stroke_rect(d.px.data(), 8, 8, 1, 1, 1, 4, 3);
  EXPECT_EQ(d.count(3), 4);
}

TEST(OverlayDraw, AlphaBlitBlendsChannelsAndSkipsTransparentPixels) {
  Canvas dst(2, 1, 0x10204080);
  const uint32_t src[2] = {0x80FF0000, 0x00123456};
  // The 8 is the row pitch in bytes, two pixels of four bytes. Source alpha 0x80 is 128, leaving
  // weight 127 for the destination: red 143, green 31 and blue 63, each rounded down, with the
  // result's alpha set to 0xFF.
  snes_ovl_blit_panel_rect(dst.px.data(), 8, 2, 1, src, 2, 1, 0, 0, 2, 1);
  // red (255*128 + 0x20*127) / 255, green (0 + 0x40*127) / 255, blue (0 + 0x80*127) / 255.
  EXPECT_EQ(dst.at(0, 0), 0xFF000000u | ((255 * 128 + 0x20 * 127) / 255) << 16 | ((0x40 * 127) / 255) << 8 |
                              ((0x80 * 127) / 255));
  EXPECT_EQ(dst.at(1, 0), 0x10204080u) << "alpha 0 leaves even the destination's alpha";
}

TEST(OverlayDraw, AspectFitFillsOrLeavesEqualBars) {
  std::vector<uint32_t> src(256 * 224, 0xFFFFFFFF);
  Canvas exact(512, 448);
  snes_ovl_blit_panel(exact.px.data(), 512 * 4, 512, 448, src.data(), 256, 224);
  EXPECT_EQ(exact.count(0xFFFFFFFF), 512 * 448);
  // Height limits the scale to 2, so the picture is 512 wide and (640 - 512) / 2 = 64 columns stay
  // untouched on each side.
  Canvas wide(640, 448);
  snes_ovl_blit_panel(wide.px.data(), 640 * 4, 640, 448, src.data(), 256, 224);
  EXPECT_EQ(wide.at(63, 200), 0u);
  EXPECT_EQ(wide.at(64, 200), 0xFFFFFFFFu);
  EXPECT_EQ(wide.at(575, 200), 0xFFFFFFFFu);
  EXPECT_EQ(wide.at(576, 200), 0u);
}

TEST(OverlayDraw, UpscaleAndThumbnailAreNearestNeighbour) {
  const uint32_t src[4] = {1, 2, 3, 4};  // 2x2
  Canvas big(4, 4);
  snes_ovl_upscale_frame(big.px.data(), 16, 4, 4, src, 8, 2, 2);
  EXPECT_EQ(big.at(1, 1), 1u);
  EXPECT_EQ(big.at(2, 1), 2u);
  EXPECT_EQ(big.at(3, 3), 4u);
  std::vector<uint32_t> frame(256 * 224);
  // Each pixel holds its own row and column, so a thumbnail pixel tells which source pixel it was
  // taken from.
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) frame[y * 256 + x] = static_cast<uint32_t>(y << 8 | x);
  std::vector<uint32_t> thumb(kThumbW * kThumbH);
  snes_ovl_thumbnail(thumb.data(), frame.data(), 256, 224);
  EXPECT_EQ(thumb[5 * kThumbW + 7], 0xFF000000u | (10u << 8) | 14u) << "row 5*224/112, column 7*256/128";
}

}  // namespace
