// HD frame region rendering: enlargement of native lines, resampling of plane
// lines (texel addressing, snapping, the three transform kinds), the sample
// colour path, supersampling, the overlay blend, the memo bypass and
// concurrent readers of one sealed frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "snes/hd_frame.h"

namespace {

// Picture whose tile map is all tile 1; pixel (c, r) of tile 1 is pix(c, r), every other tile's pixel is 0x70.
std::vector<uint8_t> picture_of(const std::function<uint8_t(int, int)>& pix) {
  // Tile map and pixels share the buffer: the low byte of each word is a map cell and the high
  // byte a tile pixel. Pixel (2, 1) of tile 1 is at byte 2 x (64 + 8 + 2) + 1 = 149.
  std::vector<uint8_t> p(kHdPictureBytes, 0);
  for (int n = 0; n < 16384; n++) p[2 * n] = 1;
  for (int t = 0; t < 256; t++)
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++) p[2 * (t * 64 + r * 8 + c) + 1] = t == 1 ? pix(c, r) : 0x70;
  return p;
}

// Widens five bits to eight by repeating the top three bits at the bottom, so 31 becomes 255 and
// 20 becomes 165.
uint8_t expand(unsigned c5) { return (uint8_t)((c5 << 3) | (c5 >> 2)); }
// The top byte stays 0, as it does in rendered plane pixels, so results can be compared as whole
// words.
uint32_t rgb(unsigned r5, unsigned g5, unsigned b5) {
  return ((uint32_t)expand(r5) << 16) | ((uint32_t)expand(g5) << 8) | expand(b5);
}

struct HdRegionTest : ::testing::Test {
  SnesHdFrame* f = nullptr;
  std::unique_ptr<SnesHdLine> l = std::make_unique<SnesHdLine>();
  void TearDown() override { SnesHdFrameDestroy(f); }

  // Destroys the frame before it, so loops can call it freely. The line record l is not reset, and
  // a test may set the same line again in the new frame.
  void make(int w, int n, const std::vector<uint8_t>& pic) {
    SnesHdFrameDestroy(f);
    f = SnesHdFrameCreate(w, n);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(SnesHdFrameAddPicture(f, pic.data()), 0);
  }
  // Palette: index i is red i & 31, green (i >> 5), blue 1.
  void plane_defaults(int line_number) {
    *l = SnesHdLine{};
    l->kind = kHdKindCamera;
    l->lineNumber = (uint16_t)line_number;
    l->visibleStart = 0;
    l->visibleEnd = 256;
    l->brightness = 15;
    // Colours are 15-bit with red lowest. Index 0x85 gives red 5 and green 4, so a test can tell
    // from the colour which index was looked up.
    for (int i = 0; i < 256; i++) l->palette[i] = (uint16_t)((i & 31) | ((i >> 5) << 5) | (1 << 10));
    for (uint32_t x = 0; x < f->width; x++) {
      // The plane is on the main screen and the competing layer is not compared, so layerPixel has
      // no say until a test sets kHdWinCmpMain.
      l->windowFlags[x] = kHdWinMain;
      l->layerPixel[x] = 0x0500;
    }
    const double cam[8] = {256, 0, 0, 256, 0, 0, 0, 0};  // identity plane
    memcpy(l->camera, cam, sizeof cam);
  }
  void set(int index) { ASSERT_TRUE(SnesHdFrameSetLine(f, index, l.get())); }
  void native_line(int index, uint32_t base) {
    *l = SnesHdLine{};
    l->kind = kHdKindNative;
    // Base plus column makes neighbouring pixels differ, so a sample from the wrong column or line
    // shows up.
    for (uint32_t x = 0; x < f->width; x++) l->native[x] = 0xFF000000u | (base + x);
    set(index);
  }
  std::vector<uint32_t> render(int scale, int x0, int y0, int w, int h) {
    // The fill value makes a pixel that the renderer fails to write stand out in the comparison.
    std::vector<uint32_t> out((size_t)w * h, 0xDEADBEEF);
    EXPECT_TRUE(SnesHdFrameRenderRegion(f, scale, x0, y0, w, h, out.data(), 4u * w));
    return out;
  }
};

TEST_F(HdRegionTest, RefusesBadRectanglesAndUnsealedFramesWritingNothing) {
  make(8, 2, picture_of([](int, int) { return 1; }));
  native_line(0, 0);
  native_line(1, 100);
  // One pattern fills the whole buffer, so the check after the refusals also catches a partial
  // write before a refusal.
  std::vector<uint32_t> buf(64 * 64, 0x5A5A5A5A);
  EXPECT_FALSE(SnesHdFrameRenderRegion(f, 1, 0, 0, 8, 2, buf.data(), 32));  // unsealed
  ASSERT_TRUE(SnesHdFrameSeal(f));
  // At scale 2 the 8 x 2 frame is 16 x 4, so a rectangle of that full size shifted by one column
  // or row no longer fits. Eight pixels need a stride of 32 bytes.
  struct Case {
    const char* what;
    int scale, x0, y0, w, h;
    size_t stride;
  } cases[] = {
      {"scale 0", 0, 0, 0, 8, 2, 32},        {"scale 65", 65, 0, 0, 8, 2, 32},
      {"width past the frame", 2, 1, 0, 16, 4, 64}, {"height past the frame", 2, 0, 1, 16, 4, 64},
      {"stride below 4w", 1, 0, 0, 8, 2, 31}, {"empty width", 1, 0, 0, 0, 2, 32},
      {"negative origin", 1, -1, 0, 4, 2, 32},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(SnesHdFrameRenderRegion(f, c.scale, c.x0, c.y0, c.w, c.h, buf.data(), c.stride)) << c.what;
  EXPECT_FALSE(SnesHdFrameRenderRegion(f, 1, 0, 0, 8, 2, nullptr, 32));
  EXPECT_FALSE(SnesHdFrameRenderRegion(nullptr, 1, 0, 0, 8, 2, buf.data(), 32));
  for (uint32_t v : buf) ASSERT_EQ(v, 0x5A5A5A5Au);
  // Scale 64 is the largest accepted. This call writes to the buffer, so it has to follow the
  // check that nothing was written.
  EXPECT_TRUE(SnesHdFrameRenderRegion(f, 64, 0, 0, 64, 64, buf.data(), 256));
}

TEST_F(HdRegionTest, NativeLinesRepeatEachPixelInScaleBlocks) {
  make(4, 2, picture_of([](int, int) { return 1; }));
  native_line(0, 0x10);
  native_line(1, 0x20);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const std::vector<uint32_t> out = render(2, 0, 0, 8, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(out[y * 8 + x], 0xFF000000u | ((y < 2 ? 0x10u : 0x20u) + x / 2)) << x << "," << y;
  // An offset rectangle at scale 3 starts inside a block.
  const std::vector<uint32_t> part = render(3, 2, 2, 4, 2);
  EXPECT_EQ(part, (std::vector<uint32_t>{0xFF000010, 0xFF000011, 0xFF000011, 0xFF000011, 0xFF000020, 0xFF000021,
                                         0xFF000021, 0xFF000021}));
}

TEST_F(HdRegionTest, CameraPlaneSamplesTexelCentresAtTheOutputResolution) {
  // Pixel index 1 + column + 8 x row of tile 1; palette red = index.
  make(16, 1, picture_of([](int c, int r) { return (uint8_t)(1 + c + 8 * r); }));
  plane_defaults(5);
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  // Scale 2: the first sample of a pixel lies half a texel left and up of its centre.
  const std::vector<uint32_t> out = render(2, 4, 0, 4, 2);
  auto idx = [](int tx, int ty) { return 1 + (tx & 7) + 8 * (ty & 7); };
  const int expect[2][4] = {{idx(1, 4), idx(2, 4), idx(2, 4), idx(3, 4)}, {idx(1, 5), idx(2, 5), idx(2, 5), idx(3, 5)}};
  for (int r = 0; r < 2; r++)
    for (int j = 0; j < 4; j++) {
      const int i = expect[r][j];
      EXPECT_EQ(out[r * 4 + j], rgb(i & 31, i >> 5, 1)) << r << "," << j;
    }
  // Scale 1 shows the native pixels unchanged.
  f->lines[0].native[3] = 0x00ABCDEF;
  // With one sample per pixel at scale 1 the camera line returns its stored native pixel instead
  // of sampling the plane.
  EXPECT_EQ(render(1, 3, 0, 1, 1)[0], 0x00ABCDEFu);
}

TEST_F(HdRegionTest, SamplingTwoGivesTheRoundedMeanWithAlphaZero) {
  make(16, 1, picture_of([](int c, int r) { return (uint8_t)(1 + c + 8 * r); }));
  ASSERT_TRUE(SnesHdFrameSetSampling(f, 2));
  plane_defaults(5);
  // A set nativeWins entry makes column 0 show its native pixel even though the plane is resampled
  // around it.
  l->nativeWins[0] = 1;
  l->native[0] = 0xFF102030;
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const std::vector<uint32_t> out = render(1, 0, 0, 3, 1);
  EXPECT_EQ(out[0], 0x00102030u);  // four equal native samples, alpha dropped
  // Pixel 2 at scale 1 x 2 samples: texels (1..2, 4..5).
  uint32_t sum[3] = {};
  for (int ty = 4; ty <= 5; ty++)
    for (int tx = 1; tx <= 2; tx++) {
      const int i = 1 + tx + 8 * ty;
      const uint32_t c = rgb(i & 31, i >> 5, 1);
      for (int k = 0; k < 3; k++) sum[k] += (c >> (16 - 8 * k)) & 0xFF;
    }
  // Adding 2 before dividing by 4 rounds to nearest. The four reds are 16, 24, 82 and 90, so (212
  // + 2) / 4 = 53. The mean is taken over eight-bit channels, after the widening.
  EXPECT_EQ(out[2], (((sum[0] + 2) / 4) << 16) | (((sum[1] + 2) / 4) << 8) | ((sum[2] + 2) / 4));
}

TEST_F(HdRegionTest, PlaneColumnsOutsideTheVisibleRangeAreBlack) {
  make(16, 1, picture_of([](int, int) { return 9; }));
  plane_defaults(5);
  // Frame column 0 now stands for plane column -4, so the visible columns 0 to 7 land in output
  // pixels 8 to 23 at scale 2. The end of the visible range is exclusive.
  l->firstColumn = -4;
  l->visibleStart = 0;
  l->visibleEnd = 8;
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const std::vector<uint32_t> out = render(2, 0, 0, 32, 1);
  for (int x = 0; x < 32; x++) {
    const int e = x / 2 - 4;
    EXPECT_EQ(out[x], (e >= 0 && e < 8) ? rgb(9, 0, 1) : 0u) << x;
  }
}

TEST_F(HdRegionTest, SampleColourPathFollowsWindowsMathAndBrightness) {
  struct Case {
    const char* what;
    std::function<void(SnesHdLine*)> edit;
    uint32_t expect;
  } cases[] = {
      {"main screen", [](SnesHdLine*) {}, rgb(20, 0, 1)},
      {"brightness 7", [](SnesHdLine* x) { x->brightness = 7; },
       ((uint32_t)(expand(20) * 7 / 15) << 16) | (uint32_t)(expand(1) * 7 / 15)},
      {"plane off the main screen shows the backdrop", [](SnesHdLine* x) { x->windowFlags[0] = 0; }, rgb(0, 0, 1)},
      {"clip always", [](SnesHdLine* x) { x->colorWindowSelect = 0xC0; }, 0},
      {"clip outside the colour window", [](SnesHdLine* x) { x->colorWindowSelect = 0x40; }, 0},
      {"clip outside, pixel inside", [](SnesHdLine* x) { x->colorWindowSelect = 0x40, x->windowFlags[0] |= kHdWinColor; },
       rgb(20, 0, 1)},
      {"clip inside", [](SnesHdLine* x) { x->colorWindowSelect = 0x80, x->windowFlags[0] |= kHdWinColor; }, 0},
      {"add fixed clamps", [](SnesHdLine* x) { x->colorMath = 0x01, x->fixedColor = 31; }, rgb(31, 0, 1)},
      {"add fixed halved", [](SnesHdLine* x) { x->colorMath = 0x41, x->fixedColor = 10 | (3 << 10); }, rgb(15, 0, 2)},
      {"subtract floors at 0", [](SnesHdLine* x) { x->colorMath = 0x81, x->fixedColor = 31 | (1 << 10); }, rgb(0, 0, 0)},
      {"clip always adds the fixed colour unhalved",
       [](SnesHdLine* x) { x->colorWindowSelect = 0xC0, x->colorMath = 0x41, x->fixedColor = 6 << 5; }, rgb(0, 6, 0)},
      {"clip always subtracting gives 0",
       [](SnesHdLine* x) { x->colorWindowSelect = 0xC0, x->colorMath = 0xC1, x->fixedColor = 6; }, 0},
      {"transparent sub screen falls back to fixed, not halved",
       [](SnesHdLine* x) { x->colorWindowSelect = 0x02, x->colorMath = 0x41, x->fixedColor = 4; }, rgb(24, 0, 1)},
      {"sub screen added and halved",
       [](SnesHdLine* x) { x->colorWindowSelect = 0x02, x->colorMath = 0x41, x->windowFlags[0] |= kHdWinSub; },
       rgb(20, 0, 1)},
      {"math only inside the window, pixel outside",
       [](SnesHdLine* x) { x->colorWindowSelect = 0x10, x->colorMath = 0x01, x->fixedColor = 5; }, rgb(20, 0, 1)},
      {"math never", [](SnesHdLine* x) { x->colorWindowSelect = 0x30, x->colorMath = 0x01, x->fixedColor = 5; },
       rgb(20, 0, 1)},
      {"math not enabled for the plane", [](SnesHdLine* x) { x->colorMath = 0x3E, x->fixedColor = 5; }, rgb(20, 0, 1)},
      {"higher layer pixel wins", [](SnesHdLine* x) { x->windowFlags[0] |= kHdWinCmpMain, x->layerPixel[0] = 0x6007; },
       rgb(7, 0, 1)},
      {"lower layer pixel loses", [](SnesHdLine* x) { x->windowFlags[0] |= kHdWinCmpMain, x->layerPixel[0] = 0x2007; },
       rgb(20, 0, 1)},
      {"direct colour of a sprite record",
       [](SnesHdLine* x) { x->windowFlags[0] |= kHdWinCmpMain, x->layerPixel[0] = 0x6480, x->directColor[0] = 3 << 5; },
       rgb(0, 3, 0)},
      {"direct colour id 6 takes no math",
       [](SnesHdLine* x) {
         // The layer id is in bits 8 to 11 of the record, here 6. The math register enables every
         // layer and a fixed red of 31 is set, so a wrongly applied sum would change the red
         // channel.
         x->windowFlags[0] |= kHdWinCmpMain, x->layerPixel[0] = 0x6680, x->directColor[0] = 3 << 5;
         x->colorMath = 0x7F, x->fixedColor = 31;
       },
       rgb(0, 3, 0)},
      // Index 20 = 0b00010100: red bits 2-4 from 4, green bits 2-4 from 2, blue 0.
      {"direct colour mode converts the index", [](SnesHdLine* x) { x->modeFlags = 1; }, rgb(16, 8, 0)},
  };
  // Colour sums work on five-bit channels. Halving an added fixed red of 10 gives (20 + 10) / 2 =
  // 15, while the transparent sub screen case gives 20 + 4 = 24 unhalved. Brightness comes after
  // widening: 165 x 7 / 15 = 77. A uniform picture keeps the sampling position out of the result.
  for (const Case& c : cases) {
    make(4, 1, picture_of([](int, int) { return 20; }));
    plane_defaults(5);
    c.edit(l.get());
    set(0);
    ASSERT_TRUE(SnesHdFrameSeal(f));
    // Output column 1 at scale 2 still belongs to source column 0, the column the cases edit.
    EXPECT_EQ(render(2, 1, 0, 1, 1)[0], c.expect) << c.what;
  }
}

TEST_F(HdRegionTest, ExtbgFormOfTheIndexRaisesItsPriority) {
  // Index 0x85: bit 7 set, so the EXTBG record 0x9105 beats the plane's 0x5085 and shows colour 5.
  make(4, 1, picture_of([](int, int) { return 0x85; }));
  plane_defaults(5);
  l->modeFlags = 2;
  l->windowFlags[0] |= kHdWinExtMain;
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  // Dropping bit 7 turns 0x85 into 5. Had the plane's own record won, index 0x85 would show green
  // 4 as well.
  EXPECT_EQ(render(2, 1, 0, 1, 1)[0], rgb(5, 0, 1));
  // Its layer id is 1: math enabled for id 1 only applies to it.
  make(4, 1, picture_of([](int, int) { return 0x85; }));
  // The record still has the mode and window flags set above, as make does not clear it. Bit 1
  // enables math for layer 1 alone, so red becomes 5 + 2 = 7.
  l->colorMath = 0x02;
  l->fixedColor = 2;
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  EXPECT_EQ(render(2, 1, 0, 1, 1)[0], rgb(7, 0, 1));
}

TEST_F(HdRegionTest, OverlayBlendsPremultipliedColour) {
  make(4, 1, picture_of([](int, int) { return 20; }));
  plane_defaults(5);
  // One opaque and one half-covered overlay pixel. Output columns 2 and 3 show source column 1,
  // and 4 and 5 show column 2.
  l->overlay[1] = 0xFF112233;
  l->overlay[2] = 0x80400000;
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const std::vector<uint32_t> out = render(2, 2, 0, 4, 1);
  EXPECT_EQ(out[0], 0x00112233u);
  const uint32_t base = rgb(20, 0, 1);
  // The overlay colour is already multiplied by its alpha, so only the base is scaled. For red
  // this is (165 x 127 + 64 x 255 + 127) / 255 = 146, where 127 does the rounding.
  auto blend = [](uint32_t c, uint32_t o, uint32_t A) { return (c * (255 - A) + o * 255 + 127) / 255; };
  const uint32_t want = (blend(base >> 16, 0x40, 0x80) << 16) | (blend((base >> 8) & 0xFF, 0, 0x80) << 8) |
                        blend(base & 0xFF, 0, 0x80);
  EXPECT_EQ(out[2], want);
}

TEST_F(HdRegionTest, TheMemoIsBypassedWhereTheComparedLayerPixelIsOpaque) {
  // Same window byte and texel everywhere; only the competing record differs per column.
  make(4, 1, picture_of([](int, int) { return 20; }));
  plane_defaults(5);
  for (int x = 0; x < 4; x++) {
    l->windowFlags[x] |= kHdWinCmpMain;
    // The records 0x6003 to 0x6006 beat the plane. A result remembered by window byte and texel
    // alone would repeat the first column's colour across the line.
    l->layerPixel[x] = (uint16_t)(0x6000 | (3 + x));
  }
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const std::vector<uint32_t> out = render(2, 0, 0, 8, 1);
  for (int x = 0; x < 8; x++) EXPECT_EQ(out[x], rgb(3 + x / 2, 0, 1)) << x;
}

TEST_F(HdRegionTest, FixedPointPlaneSamplesInIntegers) {
  make(8, 1, picture_of([](int c, int) { return (uint8_t)(1 + c); }));
  plane_defaults(5);
  l->kind = kHdKindFixed;
  // The values are 1/256 texels: the start, the step per column and the step per line. The start
  // is used as given, without stepping back half a sample, so column 0 is sampled at 0.5 and 1.0.
  const int32_t af[6] = {128, 5 * 256, 256, 0, 0, 256};  // half a texel right of the grid
  memcpy(l->affineFixed, af, sizeof af);
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const std::vector<uint32_t> out = render(2, 0, 0, 8, 1);
  // The second sample of a column reaches the next texel. For column 7 that is texel 8, which
  // wraps to 0 in the tile.
  for (int x = 0; x < 8; x++) EXPECT_EQ(out[x], rgb(1 + ((x / 2 + x % 2) & 7), 0, 1)) << x;
}

// The integer axes are carried from sample to sample along a row; every sample
// must still land where the per-sample formula puts it, with negative and
// fractional steps and across a native column that the carry skips.
TEST_F(HdRegionTest, FixedPointAxesFollowTheFormulaAlongTheWholeRow) {
  const int32_t cases[][6] = {
      {128, 5 * 256, 256, 0, 0, 256},
      {-300, 2000, -77, 45, 13, -256},
      {1000000, -999, 333, -515, -700, 91},
  };
  // C++ division rounds towards zero, but a texel is found by rounding down: -1 / 256 has to give
  // -1, not 0.
  const auto floor_div = [](int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); };
  for (const auto& af : cases) {
    make(12, 1, picture_of([](int c, int r) { return (uint8_t)(1 + c + 8 * r); }));
    plane_defaults(5);
    l->kind = kHdKindFixed;
    l->firstColumn = -2;
    // The visible range starts together with the frame's first column; left at 0, the first two
    // columns would be black and not compared with the formula.
    l->visibleStart = -2;
    // This column shows its native pixel, so the carried axes have to move across it without being
    // sampled there.
    l->nativeWins[4] = 1;
    l->native[4] = 0x123456;
    memcpy(l->affineFixed, af, sizeof af);
    set(0);
    ASSERT_TRUE(SnesHdFrameSeal(f));
    const int scale = 3;
    const std::vector<uint32_t> out = render(scale, 0, 0, 12 * scale, scale);
    for (int p = 0; p < scale; p++)
      for (int x = 0; x < 12 * scale; x++) {
        const int sc = x / scale, q = x % scale;
        uint32_t expect = 0x123456;
        if (sc != 4) {
          int64_t t[2];
          for (int i = 0; i < 2; i++) {
            const int64_t base = (int64_t)(sc - 2) * af[2 + i] + af[i], t0 = floor_div(base, 256);
            // The whole texels are split off first, and the rest is counted in units of 1 / (256 x
            // scale), which keeps thirds exact. For the first case at column 2, sub-column 2 on
            // the top row, base is 128 and (512 + 384) / 768 rounds down to texel 1.
            t[i] = t0 + floor_div(q * af[2 + i] + scale * (base - 256 * t0) + p * af[4 + i], 256 * scale);
          }
          // Masking with 7 also wraps negative texels correctly, so -1 becomes 7.
          const int idx = 1 + (int)(t[0] & 7) + 8 * (int)(t[1] & 7);
          expect = rgb(idx & 31, idx >> 5, 1);
        }
        EXPECT_EQ(out[(size_t)p * 12 * scale + x], expect) << af[0] << " row " << p << " x " << x;
      }
  }
}

TEST_F(HdRegionTest, DoubleTransformSnapsTexelCoordinatesWithinRoundingNoise) {
  struct Case {
    double error;
    int shift;
  } cases[] = {{1e-12, 0}, {1e-6, -1}};
  for (const Case& c : cases) {
    make(8, 1, picture_of([](int col, int) { return (uint8_t)(1 + col); }));
    plane_defaults(5);
    l->kind = kHdKindDouble;
    // The start lies a hair left of the grid. Rounding down 3 - 1e-12 would give texel 2, so the
    // renderer must snap it to 3. An offset of 1e-6 is a real position and must stay in texel 2.
    const double start[4] = {-c.error * 256, 0, 256, 0};
    memcpy(l->planeStart, start, sizeof start);
    set(0);
    ASSERT_TRUE(SnesHdFrameSeal(f));
    // Sub-column 0 of source column 3 lies exactly on texel 3, less the error.
    EXPECT_EQ(render(2, 6, 0, 1, 1)[0], rgb(1 + 3 + c.shift, 0, 1)) << c.error;
  }
}

TEST_F(HdRegionTest, OutsideThePlaneWrapsFillsWithTileZeroOrIsTransparent) {
  struct Case {
    uint8_t flags;
    unsigned index;
  } cases[] = {{0x00, 1 + 7}, {0xC0, 0x30 + 7}, {0x80, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pic = picture_of([](int col, int) { return (uint8_t)(1 + col); });
    // Tile 0 gets its own colours, so a fill from it can be told from wrapping into tile 1: column
    // 7 holds 0x37 in one and 8 in the other. The transparent case shows palette entry 0.
    for (int r = 0; r < 8; r++)
      for (int col = 0; col < 8; col++) pic[2 * (r * 8 + col) + 1] = (uint8_t)(0x30 + col);  // tile 0
    make(8, 1, pic);
    plane_defaults(5);
    l->planeFlags = c.flags;
    set(0);
    ASSERT_TRUE(SnesHdFrameSeal(f));
    // Source column 0, first sample: texel x = -1.
    EXPECT_EQ(render(2, 0, 0, 1, 1)[0], rgb(c.index & 31, c.index >> 5, 1)) << (int)c.flags;
  }
}

TEST_F(HdRegionTest, LineTilemapReplacesThePicturesOwnWithScroll) {
  // The picture's own map is all zero, so using it by mistake would give index 10 everywhere. Each
  // tile is one flat colour, which makes the chosen cell visible.
  std::vector<uint8_t> pic(kHdPictureBytes, 0);
  for (int t = 0; t < 4; t++)
    for (int k = 0; k < 64; k++) pic[2 * (t * 64 + k) + 1] = (uint8_t)(10 + t);
  make(32, 1, pic);
  const uint8_t cells[4] = {0, 1, 2, 3};  // 2 x 2
  ASSERT_EQ(SnesHdFrameAddTilemap(f, cells, 2, 2), 0);
  plane_defaults(5);  // texel row 4 at sub-row 1 of scale 2: tile row 0
  l->tilemapIndex = 1;
  l->tilemapScrollX = 8;
  set(0);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const std::vector<uint32_t> out = render(2, 0, 1, 64, 1);
  // Tile column ((tx + 8) >> 3) & 1: texels 0-7 use cell 1, 8-15 cell 0, ...
  EXPECT_EQ(out[2 * 3 + 1], rgb(11, 0, 1));
  // Texel 12 plus scroll 8 is 20, tile column 2, which wraps to cell 0 in the two-wide map. Texel
  // 20 gives tile column 3 and so cell 1 again.
  EXPECT_EQ(out[2 * 12 + 1], rgb(10, 0, 1));
  EXPECT_EQ(out[2 * 20 + 1], rgb(11, 0, 1));
}

TEST_F(HdRegionTest, SealedFrameRendersTheSameFromSeveralThreadsAtOnce) {
  make(64, 32, picture_of([](int c, int r) { return (uint8_t)(1 + c + 8 * r); }));
  ASSERT_TRUE(SnesHdFrameSetSampling(f, 2));
  for (int i = 0; i < 32; i++) {
    if (i % 4 == 0) {
      native_line(i, (uint32_t)i * 1000);
      continue;
    }
    plane_defaults(10 + i);
    // The native lines cut the plane lines into runs of three, too short for a fit. Different
    // steps within a run make the renderer interpolate between neighbouring lines, so threads read
    // more than the line they draw.
    l->camera[0] = 200 + 3 * i;
    l->overlay[i] = 0x80402010;
    set(i);
  }
  ASSERT_TRUE(SnesHdFrameSeal(f));
  const int scale = 3, W = 64 * scale, H = 32 * scale;
  const std::vector<uint32_t> whole = render(scale, 0, 0, W, H);
  // Each thread draws a band of 12 rows, which is four source lines, into its own buffer. The
  // frame is what they share.
  std::vector<std::vector<uint32_t>> parts(8, std::vector<uint32_t>((size_t)W * (H / 8)));
  // Plain ints give each thread its own memory location. A vector of bool packs its elements
  // together, and writes from several threads would race.
  std::vector<int> ok(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 3; rep++)
        ok[t] += SnesHdFrameRenderRegion(f, scale, 0, t * (H / 8), W, H / 8, parts[t].data(), 4u * W);
    });
  // Joining comes before the results are read; the comparison below then runs on the main thread
  // against the picture drawn by a single call.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; t++) {
    EXPECT_EQ(ok[t], 3);
    EXPECT_EQ(0, memcmp(parts[t].data(), whole.data() + (size_t)t * W * (H / 8), parts[t].size() * 4)) << t;
  }
}

}  // namespace
