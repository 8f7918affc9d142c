// Legacy whole-line renderer: Mode 7 direct colour and EXTBG ordering, colour
// math against a backdrop sub screen, clipping, brightness, hi-res half pixels,
// 8-bpp direct colour with palette bits in mode 4, and the window test.
#include "snes/ppu_legacy.h"

#include <gtest/gtest.h>

#include "snes/ppu.h"
#include "tests/snes/ppu_test_scene.h"

namespace {

struct Legacy : PpuScene {
  void m7_reg(uint8_t reg, uint16_t v) {
    w(reg, v & 0xFF);
    w(reg, v >> 8);
  }
  // Mode 7 plane of tile 0 everywhere; tile 0's pixels all have colour c.
  void mode7_plane(uint8_t c) {
    for (uint16_t a = 0; a < 64; a++) vram(a, (uint16_t)(c << 8));
    w(0x05, 0x07);
    m7_reg(0x1B, 0x0100);
    m7_reg(0x1C, 0);
    m7_reg(0x1D, 0);
    m7_reg(0x1E, 0x0100);
  }
  void coldata(int r, int g, int b) {
    w(0x32, (uint8_t)(0x20 | r));
    w(0x32, (uint8_t)(0x40 | g));
    w(0x32, (uint8_t)(0x80 | b));
  }
  int resolve(int x, int screen, int* r, int* g, int* b) { return ppu_resolve_pixel(p, x, 10, screen, r, g, b); }
  static uint32_t expand(int r, int g, int b, int bright = 15) {
    auto e = [bright](int c) { return (uint32_t)(((c << 3) | (c >> 2)) * bright / 15); };
    return e(r) << 16 | e(g) << 8 | e(b);
  }
};

TEST_F(Legacy, Mode7DirectColourAndBrightness) {
  hide_all_sprites();
  mode7_plane(0xFF);
  w(0x2C, 0x01);
  w(0x30, 0x01);  // direct colour
  int r, g, b;
  EXPECT_EQ(resolve(3, 0, &r, &g, &b), 0);
  EXPECT_EQ(r, 28);
  EXPECT_EQ(g, 28);
  EXPECT_EQ(b, 24);
  struct Case {
    uint8_t inidisp;
    uint32_t pixel;
  } cases[] = {{0x0F, 0xE7E7C6}, {0x00, 0x000000}, {0x08, expand(28, 28, 24, 8)}, {0x8F, 0x000000}};
  for (const Case& c : cases) {
    w(0x00, c.inidisp);
    ppu_runLine(p, 5);
    EXPECT_EQ(at(5, 0), c.pixel) << (int)c.inidisp;
    EXPECT_EQ(at(5, 255), c.pixel) << (int)c.inidisp;
  }
}

TEST_F(Legacy, ExtBgPriorityBitSortsAroundSprites) {
  color(0x01, 0x001F);
  color(0x90, 0x03E0);  // sprite colour
  color(0x81, 0x7C00);  // would be BG1's colour for the same byte
  w(0x33, 0x40);        // EXTBG
  int r, g, b;
  const int x = 20;
  struct Case {
    uint8_t plane;
    uint8_t tm;
    uint16_t obj;
    int layer;
    const char* why;
  } cases[] = {
      {0x81, 0x12, 0x6490, 1, "BG2 with bit 7 covers an OBJ priority 1 pixel"},
      {0x01, 0x12, 0x6490, 4, "BG2 without bit 7 lies below OBJ priority 1"},
      {0x01, 0x12, 0x2490, 4, "and below OBJ priority 0"},
      {0x01, 0x12, kPpuBackdrop, 1, "with no sprite BG2 shows"},
      {0x01, 0x13, 0x2490, 0, "BG1 shows all 8 bits above OBJ priority 0"},
  };
  for (const Case& c : cases) {
    mode7_plane(c.plane);
    w(0x2C, c.tm);
    p->obj_line[x + kPpuLineOrigin] = c.obj;
    EXPECT_EQ(resolve(x, 0, &r, &g, &b), c.layer) << c.why;
  }
  mode7_plane(0x81);
  w(0x2C, 0x12);
  p->obj_line[x + kPpuLineOrigin] = kPpuBackdrop;
  resolve(x, 0, &r, &g, &b);
  EXPECT_EQ(r, 31) << "BG2 under EXTBG takes the low 7 bits: CGRAM 1";
}

TEST_F(Legacy, ColourMathWithABackdropSubScreenUsesColdataAndNeverHalves) {
  hide_all_sprites();
  mode7_plane(0x00);  // transparent plane: main and sub are backdrop
  color(0, 10);       // backdrop red 10
  coldata(4, 0, 0);
  w(0x2C, 0x00);
  w(0x2D, 0x00);
  w(0x31, 0x60);  // add, half, backdrop
  struct Case {
    uint8_t cgwsel;
    uint32_t pixel;
    const char* why;
  } cases[] = {
      {0x03, expand(14, 0, 0), "COLDATA stands in for the backdrop sub pixel: no halving"},
      {0x01, expand(7, 0, 0), "fixed colour as the operand halves"},
      {0xC1, expand(4, 0, 0), "clipped to black before math, halving off"},
      {0xF1, expand(0, 0, 0), "clipped and math never"},
      {0x31, expand(10, 0, 0), "math never"},
  };
  for (const Case& c : cases) {
    w(0x30, c.cgwsel);
    ppu_runLine(p, 7);
    EXPECT_EQ(at(7, 100), c.pixel) << c.why;
  }
}

TEST_F(Legacy, SpritesWithPalettes0To3NeverTakeColourMath) {
  mode7_plane(0x00);
  color(0x90, 0x000A);  // sprite colour: red 10
  coldata(4, 0, 0);
  w(0x2C, 0x10);
  w(0x30, 0x00);
  w(0x31, 0x3F);  // add COLDATA on every layer
  struct Case {
    uint16_t obj;
    uint32_t pixel;
    const char* why;
  } cases[] = {
      {0x2490, expand(14, 0, 0), "palettes 4-7 (layer 4) add"},
      {0x2690, expand(10, 0, 0), "palettes 0-3 (layer 6) stay as they are"},
  };
  for (const Case& c : cases) {
    for (int x = 0; x < 256; x++) p->obj_line[x + kPpuLineOrigin] = c.obj;
    ppu_draw_whole_line_legacy(p, 7);
    EXPECT_EQ(at(7, 30), c.pixel) << c.why;
  }
}

TEST_F(Legacy, HiResModesSampleOddHalfPixelsOnTheMainScreenEvenOnTheSub) {
  hide_all_sprites();
  w(0x07, 0x04);  // BG1 map at word $0400
  w(0x09, 0x08);  // BG3 (mode 6 offsets) at $0800: all zero
  w(0x0B, 0x00);  // BG1 characters at 0
  fill_map(0x0400, 0x0000);
  // A 16-pixel tile (tiles 0 and 1): even columns colour 1, odd columns colour 2.
  for (int t = 0; t < 2; t++) tile(0, t, 4, [](int col, int) { return (col & 1) ? 2 : 1; });
  color(1, 0x001F);
  color(2, 0x03E0);
  w(0x2C, 0x01);
  w(0x2D, 0x01);
  for (uint8_t mode : {5, 6}) {
    w(0x05, mode);
    int r, g, b;
    for (int x : {0, 7, 8, 200}) {
      EXPECT_EQ(resolve(x, 0, &r, &g, &b), 0);
      EXPECT_EQ(g, 31) << "mode " << (int)mode << " main at " << x;
      EXPECT_EQ(resolve(x, 1, &r, &g, &b), 0);
      EXPECT_EQ(r, 31) << "mode " << (int)mode << " sub at " << x;
    }
    ppu_runLine(p, 9);
    EXPECT_EQ(at(9, 40), expand(0, 31, 0)) << "mode " << (int)mode << " draws the main half pixel";
  }
}

TEST_F(Legacy, Mode4DirectColourTakesThePaletteBits) {
  hide_all_sprites();
  w(0x05, 0x04);
  w(0x07, 0x04);
  fill_map(0x0400, (uint16_t)(7 << 10 | 1));  // tile 1, palette bits 111
  solid(0, 1, 8, 0x01);
  w(0x2C, 0x01);
  w(0x30, 0x01);
  int r, g, b;
  EXPECT_EQ(resolve(50, 0, &r, &g, &b), 0);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 4);
  w(0x30, 0x00);
  color(1, 0x1234);
  EXPECT_EQ(resolve(50, 0, &r, &g, &b), 0);
  EXPECT_EQ(r, 0x1234 & 31) << "without direct colour the index is the colour number";
}

TEST_F(Legacy, Mode4OffsetPerTileUsesOneEntryForEitherDirection) {
  hide_all_sprites();
  w(0x05, 0x04);
  w(0x07, 0x04);  // BG1 map at $0400
  w(0x09, 0x08);  // BG3 map (the offsets) at $0800
  for (int t = 1; t <= 3; t++) {
    solid(0, t, 8, t);
    color(t, (uint16_t)t);
  }
  vram(0x0400 + 1 * 32 + 2, 1);  // row 1, column 2
  vram(0x0400 + 1 * 32 + 3, 2);  // row 1, column 3
  vram(0x0400 + 2 * 32 + 2, 3);  // row 2, column 2
  w(0x2C, 0x01);
  struct Case {
    uint16_t entry;  // BG3 entry of screen column 1, read for column 2
    int red;
    const char* why;
  } cases[] = {
      {0x0000, 1, "no offset"},
      {0x2008, 2, "horizontal: eight pixels on"},
      {0xA008, 3, "bit 15: vertical, map y = entry + line"},
      {0x4008, 1, "bit 14 belongs to BG2"},
  };
  for (const Case& c : cases) {
    vram(0x0800 + 1, c.entry);
    int r, g, b;
    EXPECT_EQ(resolve(16, 0, &r, &g, &b), 0) << c.why;
    EXPECT_EQ(r, c.red) << c.why;
  }

  // The column counts on the screen: a scroll that wraps the map past 1023 keeps the offsets.
  w16(0x0D, 0x3F8);
  vram(0x0400 + 1 * 32 + 0, 3);
  vram(0x0800 + 0, 0x2008);  // BG3 column 0, read for screen column 1
  int r, g, b;
  EXPECT_EQ(resolve(8, 0, &r, &g, &b), 0);
  EXPECT_EQ(r, 1) << "map x 1024 wraps to 0, moved eight pixels on to tile column 2";
}

// Where both renderers cover a mode their pictures must agree pixel for pixel:
// layer order, tile decoding, scrolls, mosaic, sprites and colour math.
TEST_F(Legacy, PlainModesMatchTheLineBufferComposer) {
  uint32_t seed = 12345;
  auto rnd = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < 0x8000; i++) p->vram[i] = (uint16_t)rnd();
  for (int i = 0; i < 256; i++) p->cgram[i] = (uint16_t)(rnd() & 0x7FFF);
  for (int n = 0; n < 8; n++) sprite(n, (int)(rnd() % 256), (int)(rnd() % 200), (int)(rnd() & 255), (uint8_t)rnd());
  w(0x07, 0x11);
  w(0x08, 0x22);
  w(0x09, 0x31);
  w(0x0B, 0x21);
  w(0x0C, 0x43);
  for (uint8_t reg = 0x0D; reg <= 0x12; reg++) w16(reg, (uint16_t)(reg * 37));
  m7_reg(0x1B, 0x0080);
  m7_reg(0x1C, 0x0020);
  m7_reg(0x1D, 0xFFE0);
  m7_reg(0x1E, 0x0100);
  coldata(5, 3, 10);
  struct Case {
    uint8_t bgmode, tm, ts, cgwsel, cgadsub, mosaic, m7sel;
    bool sprites;
  } cases[] = {
      {0, 0x1F, 0, 0, 0, 0, 0, true},       {1, 0x17, 0, 0, 0, 0, 0, true},
      {9, 0x17, 0, 0, 0, 0, 0, true},       {1, 0x17, 0x04, 0x02, 0x03, 0, 0, true},
      {1, 0x17, 0x04, 0x02, 0x43, 0, 0, true}, {1, 0x17, 0x04, 0x02, 0x83, 0, 0, true},
      {1, 0x17, 0, 0, 0x63, 0, 0, true},    {1, 0x13, 0, 0, 0, 0x31, 0, true},
      {0x31, 0x17, 0, 0, 0, 0, 0, true},    {3, 0x13, 0, 0, 0, 0, 0, true},
      {7, 0x11, 0, 0, 0, 0, 0x80, true},    {7, 0x11, 0, 0, 0, 0x31, 0xC3, true},
  };
  for (const Case& c : cases) {
    if (!c.sprites) hide_all_sprites();
    w(0x05, c.bgmode);
    w(0x2C, c.tm);
    w(0x2D, c.ts);
    w(0x30, c.cgwsel);
    w(0x31, c.cgadsub);
    w(0x06, c.mosaic);
    w(0x1A, c.m7sel);
    int differing = 0;
    for (int line = 1; line <= 224; line += 3) {
      p->render_flags = 1;
      ppu_runLine(p, line);
      const std::vector<uint32_t> fast(px.begin() + (line - 1) * 256, px.begin() + line * 256);
      p->render_flags = 0;
      ppu_runLine(p, line);
      for (int x = 0; x < 256; x++) differing += fast[x] != at(line, x);
    }
    EXPECT_EQ(differing, 0) << "mode $" << std::hex << (int)c.bgmode << " math $" << (int)c.cgadsub << " mosaic $"
                            << (int)c.mosaic;
  }
}

TEST_F(Legacy, WindowContainsCombinesTheTwoWindows) {
  w(0x26, 10);
  w(0x27, 20);
  w(0x28, 15);
  w(0x29, 30);
  struct Case {
    uint8_t sel;  // W12SEL nibble for BG1
    uint8_t log;  // WBGLOG bits for BG1
    int x;
    int in;
  } cases[] = {
      {0x0, 0, 12, 0},  {0x2, 0, 12, 1}, {0x2, 0, 25, 0}, {0x3, 0, 25, 1}, {0x8, 0, 25, 1},
      {0xA, 0, 12, 1},  {0xA, 1, 12, 0}, {0xA, 1, 17, 1}, {0xA, 2, 17, 0}, {0xA, 2, 25, 1},
      {0xA, 3, 17, 1},  {0xA, 3, 40, 1}, {0xA, 3, 25, 0},
  };
  for (const Case& c : cases) {
    w(0x23, c.sel);
    w(0x2A, c.log);
    EXPECT_EQ(ppu_window_contains(p, 0, c.x), c.in) << (int)c.sel << "/" << (int)c.log << " at " << c.x;
  }
  w(0x25, 0x20);  // colour window: window 1
  EXPECT_EQ(ppu_window_contains(p, 5, 12), 1);
  EXPECT_EQ(ppu_window_contains(p, 4, 12), 0);
}

}  // namespace
