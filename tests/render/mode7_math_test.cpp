// Mode 7 math: the PPU's transform at integer columns, plane sampling over
// the plane's edge, blending and interpolation across the wrap.
#include "render/mode7_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Takes the registers as matrix A to D, centre X and Y, then scroll H and V. The list must hold
// exactly eight values: fewer leave r partly unset, more run past its end.
SorvexMode7Row transform(std::initializer_list<int> regs, uint8_t m7sel, int line) {
  uint16_t r[8];
  int k = 0;
  for (int v : regs) r[k++] = static_cast<uint16_t>(v);
  SorvexMode7Row row;
  SorvexMode7Transform(&row, r, m7sel, line);
  return row;
}

}  // namespace

TEST(Mode7Math, IdentityTransformAtLineTen) {
  const SorvexMode7Row row = transform({256, 0, 0, 256, 0, 0, 0, 0}, 0, 10);
  EXPECT_EQ(row.u0, 0);
  EXPECT_EQ(row.v0, 2560);
  EXPECT_EQ(row.step_u, 256);
  EXPECT_EQ(row.step_v, 0);
}

TEST(Mode7Math, OffsetClipAndProductRounding) {
  // Bit 13 of the input decides. When set, all bits above the low ten become ones, so 0x2000 gives
  // -1024; when clear, only the low ten stay, so 0x1400 gives 0.
  struct Case {
    int32_t in, out;
  } clips[] = {{0x2000, -1024}, {-1, -1}, {0x1400, 0}, {0x3FF, 1023}};
  for (const Case& c : clips) EXPECT_EQ(SorvexMode7Clip(c.in), c.out) << c.in;
  // A = 1 with H - X = -1: the product -1 adds -64; 63 adds 0.
  EXPECT_EQ(transform({1, 0, 0, 0, 0, 0, 0x1FFF, 0}, 0, 0).u0, -64);
  // Each product loses its low six bits, which rounds down: 63 becomes 0, while -1 becomes -64.
  EXPECT_EQ(transform({63, 0, 0, 0, 0, 0, 1, 0}, 0, 0).u0, 0);
  // X enters as X * 256, sign-extended from 13 bits.
  EXPECT_EQ(transform({0, 0, 0, 0, 0x1FFF, 0, 0x1FFF, 0}, 0, 0).u0, -256);
}

TEST(Mode7Math, HorizontalFlipMovesTheOriginAndNegatesTheStep) {
  const SorvexMode7Row plain = transform({256, 0, 0, 256, 0, 0, 0, 0}, 0, 10);
  const SorvexMode7Row flip = transform({256, 0, 0, 256, 0, 0, 0, 0}, 1, 10);
  // A flipped line starts at column 255 and steps back, so the origin moves by 255 * 256.
  EXPECT_EQ(flip.u0 - plain.u0, 65280);
  EXPECT_EQ(flip.step_u, -256);
  EXPECT_EQ(flip.flags, 1);
  const SorvexMode7Row vflip = transform({256, 0, 0, 256, 0, 0, 0, 0}, 2, 10);
  EXPECT_EQ(vflip.v0, 256 * 245) << "line 255 - 10";
}

TEST(Mode7Math, SampleOutsideThePlane) {
  std::vector<uint8_t> vram(65536, 0);
  // Tile 0 pixel (7, 3) = 0x11; tile 5 in map cell (127, 3) with pixel (7, 3) = 0x22.
  vram[2 * (0 * 64 + 3 * 8 + 7) + 1] = 0x11;
  vram[2 * (3 * 128 + 127)] = 5;
  vram[2 * (5 * 64 + 3 * 8 + 7) + 1] = 0x22;
  // v = 27 is map row 3, pixel row 3. Wrapped, u = 1023 is cell 127, pixel 7, hence tile 5; with
  // 0xC0 the same pixel comes from tile 0 without using the map.
  SorvexMode7Row row{-256, 27 * 256, 256, 0, 0};  // column 0 is u = -1, v = 27
  row.flags = 0x80;
  EXPECT_EQ(SorvexMode7Sample(&row, vram.data(), 0), 0);
  row.flags = 0xC0;
  EXPECT_EQ(SorvexMode7Sample(&row, vram.data(), 0), 0x11);
  row.flags = 0;
  EXPECT_EQ(SorvexMode7Sample(&row, vram.data(), 0), 0x22) << "wraps to u = 1023";
  row.u0 = 1e300;
  EXPECT_EQ(SorvexMode7Sample(&row, vram.data(), 0), SorvexMode7Sample(&row, vram.data(), 0)) << "huge stays defined";
  row.u0 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(SorvexMode7Sample(&row, vram.data(), 0), 0);
}

TEST(Mode7Math, BlendWeights) {
  const SorvexMode7Row a{0, 0, 256, 0, 0}, b{0, 0, 256, 0, 0}, c{0, 0, 256, 0, 0x80};
  const double inf = std::numeric_limits<double>::infinity();
  // Non-finite weights, even minus infinity, give 1, the second row alone, while a finite -0.2
  // clamps to 0. The finite check therefore has to come before the clamp.
  for (double alpha : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1.5, 1.0})
    EXPECT_EQ(SorvexMode7Blend(&a, &b, alpha), 1) << alpha;
  EXPECT_EQ(SorvexMode7Blend(&a, &b, -0.2), 0);
  EXPECT_EQ(SorvexMode7Blend(&a, &b, 0.25), 0.25);
  EXPECT_EQ(SorvexMode7Blend(&a, &c, 0.25), 1) << "differing flags";
}

TEST(Mode7Math, InterpolateTakesTheShortWayUnlessThePlaneDoesNotRepeat) {
  SorvexMode7Row p{262000, 0, 256, 0, 0}, c{100, 0, 0, 0, 0}, out;
  SorvexMode7Interpolate(&out, &p, &c, 0.5);
  // The plane is 1024 * 256 = 262144 wide, so 262000 to 100 across the edge is 244, and half of
  // that is added. Without repeat the path is direct: (262000 + 100) / 2 = 131050.
  EXPECT_EQ(out.u0, 262122);
  EXPECT_EQ(out.step_u, 128);
  p.flags = c.flags = 0x80;
  SorvexMode7Interpolate(&out, &p, &c, 0.5);
  EXPECT_EQ(out.u0, 131050);
  SorvexMode7Interpolate(&out, &p, &c, 0);
  EXPECT_EQ(out.u0, p.u0);
  SorvexMode7Interpolate(&out, &p, &c, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(out.u0, c.u0);
}

TEST(Mode7Math, Project) {
  double col = -1, dist = -1;
  const SorvexMode7Row still{0, 0, 0, 0, 0};
  // A zero step gives the line no direction to project onto.
  EXPECT_FALSE(SorvexMode7Project(&still, 1, 1, &col, &dist));
  const SorvexMode7Row row{0, 2560, 256, 0, 0};  // v = 10 along the line
  // The row advances one pixel per column along v = 10, so the point (40, 13) falls on column 40
  // at distance 3.
  ASSERT_TRUE(SorvexMode7Project(&row, 40, 13, &col, &dist));
  EXPECT_DOUBLE_EQ(col, 40);
  EXPECT_DOUBLE_EQ(dist, 3);
  EXPECT_FALSE(SorvexMode7Project(&row, std::numeric_limits<double>::infinity(), 0, &col, &dist));
}
