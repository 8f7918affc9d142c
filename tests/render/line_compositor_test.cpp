// Line compositor: panorama unfold, the BG3 HUD split, Mode 7 priorities,
// course tiles outside the video RAM window, colour math and brightness,
// backdrop-only rows.
#include <gtest/gtest.h>

#include "render_fixtures.h"

namespace {

class ComposeTest : public ::testing::Test {
 protected:
  ComposeTest() : fx(342) {
    fx.ctx.mode7_scene = true;
    row.assign(684, 0xDEADBEEF);
    for (int n = 0; n < 256; n++)
      for (SorvexLineCapture& l : fx.cur->lines) l.cgram[n] = static_cast<uint16_t>(n);
  }
  SorvexRegisterBlock& R(int i) { return fx.cur->lines[i].regs; }
  // Line i as a Mode 7 line with the identity matrix on the layers `tm`.
  SorvexRegisterBlock& Mode7(int i, uint8_t tm) {
    SorvexRegisterBlock& r = R(i);
    r.inidisp = 15;
    r.bgmode = 7;
    r.tm = tm;
    r.m7_matrix[0] = r.m7_matrix[3] = 256;
    return r;
  }
  const uint32_t* Compose(int i, const uint16_t* objects = nullptr) {
    fx.Stage(i);
    SorvexLineInput in{};
    in.i = i;
    uint16_t regs[8] = {static_cast<uint16_t>(fx.regs.m7_matrix[0]), static_cast<uint16_t>(fx.regs.m7_matrix[1]),
                        static_cast<uint16_t>(fx.regs.m7_matrix[2]), static_cast<uint16_t>(fx.regs.m7_matrix[3]),
                        fx.regs.m7x, fx.regs.m7y, fx.regs.m7hofs, fx.regs.m7vofs};
    SorvexMode7Transform(&in.row, regs, fx.regs.m7sel, i + 1);
    in.ox = ox;
    in.oy = oy;
    in.objects = objects;
    SorvexComposeLine(&fx.ctx, &in, row.data(), &columns);
    return row.data();
  }
  LineFixture fx;
  std::vector<uint32_t> row;
  SorvexLineColumns columns{};
  int32_t ox = 0, oy = 0;
};

uint16_t* Vram(LineFixture& fx) { return fx.cur->vram; }
// Mode 7 picture bytes live in the high bytes; the tilemap keeps its low bytes.
void M7Picture(LineFixture& fx, int tile, uint8_t color) {
  for (int p = 0; p < 64; p++) {
    uint16_t& w = fx.cur->vram[tile * 64 + p];
    w = static_cast<uint16_t>((w & 0xFF) | (color << 8));
  }
}

}  // namespace

TEST_F(ComposeTest, PanoramaUnfoldsTheSkyIntoTheSideBands) {
  SorvexRegisterBlock& r = R(0);
  r.inidisp = 15;
  r.bgmode = 1;
  r.tm = 1;
  r.bg_sc[0] = 121;  // map at 30 << 10, two screens wide
  r.bg_vofs[0] = 92;
  // BG1 pixel (246, 37) alone: map cell (30, 4) -> tile 1, row 5, pixel 6 -> colour 1.
  Vram(fx)[(30 << 10) + 4 * 32 + 30] = 1;
  Vram(fx)[16 + 5] = 0x0002;
  const uint32_t* out = Compose(0);
  EXPECT_EQ(out[43 - 10], Rgb(1)) << "x -10 samples x' 246, y' 37";
  EXPECT_EQ(out[43 - 9], Rgb(0));
  EXPECT_EQ(out[43 - 11], Rgb(0));
  r.bg_vofs[0] = 93;  // not on a strip boundary: no unfold, x' = 1014 shows nothing
  EXPECT_EQ(Compose(0)[43 - 10], Rgb(0));
}

TEST_F(ComposeTest, HudAnchoredBg3HugsBothEdges) {
  fx.ctx.hud_anchor = true;
  SorvexRegisterBlock& r = R(60);
  r.inidisp = 15;
  r.bgmode = 1;
  r.tm = 4;
  r.bg_sc[2] = 0x20;  // map at 8 << 10
  r.bg34nba = 0x03;   // characters at 0x3000: tile 0 solid pixel 1
  for (int a = 0; a < 8; a++) Vram(fx)[0x3000 + a] = 0x00FF;
  for (int tx = 0; tx < 32; tx++)
    for (int ty = 0; ty < 32; ty++) Vram(fx)[(8 << 10) + ty * 32 + tx] = static_cast<uint16_t>((tx & 7) << 10);
  const std::vector<uint16_t> built(342, 0);
  const uint32_t* out = Compose(60, built.data());
  EXPECT_EQ(out[341], Rgb(7 * 4 + 1)) << "column 341 shows BG3 x 255";
  EXPECT_EQ(out[10], Rgb(1 * 4 + 1)) << "column 10 shows BG3 x 10";
  for (int c = 128; c <= 213; c++) ASSERT_EQ(out[c], Rgb(0)) << c;
  EXPECT_EQ(out[214], Rgb((128 / 8 % 8) * 4 + 1)) << "x_src 128";
}

TEST_F(ComposeTest, ObjectPriorityAgainstTheModeSevenPlane) {
  Mode7(100, 0x11);
  // The plane is opaque (colour 9) only left of u = 128.
  for (int cell = 0; cell < 16384; cell++) Vram(fx)[cell] = static_cast<uint16_t>((cell & 127) < 16 ? 1 : 0);
  M7Picture(fx, 1, 9);
  std::vector<uint16_t> objects(342, 0);
  objects[43 + 10] = 0x2000 | (6 << 8) | 130;  // priority 0, over the plane
  objects[43 + 200] = 0x2000 | (6 << 8) | 130;  // priority 0, over the backdrop
  objects[43 + 20] = 0x6000 | (6 << 8) | 131;  // priority 1, over the plane
  const uint32_t* out = Compose(100, objects.data());
  EXPECT_EQ(out[43 + 10], Rgb(9)) << "priority 0 lies behind the plane";
  EXPECT_EQ(out[43 + 200], Rgb(130)) << "and in front of the backdrop";
  EXPECT_EQ(out[43 + 20], Rgb(131));
  EXPECT_EQ(out[43 + 30], Rgb(9));
  EXPECT_EQ(columns.flags[43 + 30] & 0x05, 0x05) << "BG1 and objects on main";
}

TEST_F(ComposeTest, CourseTilesReplaceTheVideoRamMapOutsideTheWindow) {
  SorvexRegisterBlock& r = Mode7(100, 0x01);
  M7Picture(fx, 3, 5);
  // Course map: every cell shows tile 3 (block 0, row pointer 0x6000, cells 0x7000).
  uint8_t* bank = fx.cur->wram + 0x10000;
  for (int r2 = 0; r2 < 16; r2++) SetWord(bank, 0x5000 + 2 * r2, 0x6000);
  for (int c = 0; c < 16; c++) SetWord(bank, 0x6000 + 2 * c, 0x7000);
  for (int k = 0; k < 4; k++) bank[0x7000 + k] = 3;
  ox = -2000;  // plane u -> course X u - 2000: column 0 lies far outside 0..1023
  r.m7hofs = static_cast<uint16_t>(-300 & 0x1FFF);
  const uint32_t* plain = Compose(100);
  EXPECT_EQ(plain[0], Rgb(0)) << "course map off: the plane repeats the video RAM map (tile 0)";
  fx.ctx.course_active = true;
  fx.ctx.base = 0x0100;
  const uint32_t* course = Compose(100);
  EXPECT_EQ(course[0], Rgb(5)) << "the course map still shows its tile";
  r.m7sel = 0x80;  // no repeat: outside stays transparent over the course too
  EXPECT_EQ(Compose(100)[0], Rgb(0));
  r.m7sel = 0xC0;  // tile 0 outside
  M7Picture(fx, 0, 7);
  EXPECT_EQ(Compose(100)[0], Rgb(7));
}

TEST(ColorMath, FixedColourStandInIsNotHalved) {
  std::vector<uint16_t> cgram(256, 0);
  cgram[0] = 0x0008;  // red 8
  SorvexRegisterBlock r{};
  r.inidisp = 15;
  r.fixed_color = 0x0004;  // red 4
  r.cgwsel = 0x02;
  r.cgadsub = 0x60;  // half, backdrop
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 0x0500, 0x0500, false), Rgb(12)) << "empty sub: fixed, unhalved";
  cgram[5] = 0x0004;
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 0x0500, 0x0105, false), Rgb(6)) << "a sub pixel is halved";
  r.cgwsel = 0;
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 0x0500, 0x0105, false), Rgb(6)) << "fixed colour proper is halved";
  r.cgadsub = 0xA0;
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 0x0500, 0x0500, false), Rgb(4)) << "subtract";
  r.cgadsub = 0x20;
  r.cgwsel = 0x40;  // clip outside the colour window
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 0x0500, 0x0500, false), Rgb(4)) << "clipped, then the fixed colour added";
  r.cgwsel = 0x10;  // math prevented outside
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 0x0500, 0x0500, false), Rgb(8));
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 0x0600 | 5, 0x0500, true), Rgb(4)) << "layer 6 never takes math";
}

TEST(ColorMath, Brightness) {
  std::vector<uint16_t> cgram(256, 0);
  cgram[1] = 31 | (1 << 5);
  SorvexRegisterBlock r{};
  r.inidisp = 15;
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 1, 0x0500, false), 0x00FF0800u);
  r.inidisp = 0;
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 1, 0x0500, false), 0u);
  r.inidisp = 7;
  EXPECT_EQ(SorvexColorMath(&r, cgram.data(), 1, 0x0500, false), ((255u * 7 / 15) << 16) | ((8u * 7 / 15) << 8));
}

TEST_F(ComposeTest, BackdropRowsAndTheNativeCentre) {
  SorvexRegisterBlock& r = R(5);
  r.inidisp = 15;
  fx.cur->lines[5].cgram[0] = 0x001F;
  for (int x = 0; x < 256; x++) fx.cur->native[5 * 256 + x] = 0x123456;
  fx.Stage(5);
  SorvexBackdropLine(&fx.ctx, 5, row.data());
  EXPECT_EQ(row[0], Rgb(0x1F));
  EXPECT_EQ(row[43], 0x123456u);
  EXPECT_EQ(row[298], 0x123456u);
  EXPECT_EQ(row[341], Rgb(0x1F));
  r.cgwsel = 0xF0;
  r.cgadsub = 0x20;
  fx.Stage(5);
  SorvexBackdropLine(&fx.ctx, 5, row.data());
  EXPECT_EQ(row[0], 0u) << "clip always, math always prevented";
  EXPECT_EQ(row[341], 0u);
}

TEST_F(ComposeTest, WindowsWithTheEdgeExtension) {
  SorvexRegisterBlock& r = Mode7(5, 0x01);
  r.tmw = 1;
  r.w12sel = 0x02;  // BG1 window 1
  r.wh[0] = 0;      // left edge 0 stands for -e
  r.wh[1] = 20;
  for (int cell = 0; cell < 16384; cell++) Vram(fx)[cell] = 1;
  M7Picture(fx, 1, 9);
  const std::vector<uint16_t> built(342, 0);  // an object buffer keeps the centre re-composed
  const uint32_t* out = Compose(5, built.data());
  EXPECT_EQ(out[0], Rgb(0)) << "masked from -e";
  EXPECT_EQ(out[43 + 20], Rgb(0));
  EXPECT_EQ(out[43 + 21], Rgb(9));
  r.w12sel = 0x03;  // inverted
  out = Compose(5, built.data());
  EXPECT_EQ(out[0], Rgb(9));
  EXPECT_EQ(out[43 + 21], Rgb(0));
  EXPECT_EQ(out[341], Rgb(0)) << "right edge extends too when inverted";
}
