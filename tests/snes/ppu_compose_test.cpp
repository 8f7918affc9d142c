// Sprites, per-mode drawing (Mode 7, capture, overlays) and the line composer.
#include <gtest/gtest.h>

#include "snes/ppu.h"
#include "tests/snes/ppu_test_scene.h"

namespace {

constexpr uint16_t kObjChr = 0x4000;
constexpr uint16_t kBg1Map = 0x0400, kBg1Chr = 0x1000;

struct PpuObj : PpuScene {
  void SetUp() override {
    PpuScene::SetUp();
    w(0x01, 0x02);  // sprites at 0x4000, sizes 8/16
    hide_all_sprites();
    w(0x2C, 0x10);
  }
  void solid_obj_tiles(int first, int count, int c) {
    for (int t = first; t < first + count; t++) solid(kObjChr, t, 4, c);
  }
  void job(int line, int draw = 0) { PpuRunLineJob(p, line, draw, 0); }
};

TEST_F(PpuObj, RangeOverAt33Sprites) {
  solid_obj_tiles(0, 1, 1);
  for (int n = 0; n < 33; n++) sprite(n, n * 7, 10, 0, 0);
  job(11);
  EXPECT_EQ(p->range_over, 1);
  EXPECT_EQ(p->time_over, 0);
  EXPECT_EQ(obj_at(217), 0x2681);  // sprite 31
  EXPECT_EQ(obj_at(228), kPpuBackdrop);  // the 33rd is not listed
  EXPECT_EQ(ppu_read(p, 0x3E), 0x41);
  p->render_flags |= 8;
  p->range_over = 0;
  job(11);
  EXPECT_EQ(p->range_over, 0);
  EXPECT_EQ(obj_at(228), 0x2681);
  // A new frame (line 0) clears the flags.
  p->range_over = 1;
  job(0);
  EXPECT_EQ(p->range_over, 0);
}

TEST_F(PpuObj, OffscreenWrappedSpriteIsNotCounted) {
  solid_obj_tiles(0, 32, 1);
  sprite(0, 256, 10, 0, 0, true);  // X = 256, 16 pixels: x = -256
  for (int n = 1; n <= 32; n++) sprite(n, n * 7, 10, 0, 0);
  job(11);
  EXPECT_EQ(p->range_over, 0);
  EXPECT_EQ(obj_at(228), 0x2681);
}

TEST_F(PpuObj, TimeOverCutsTheFirstListedSprite) {
  w(0x01, 0x02 | (2 << 5));  // sizes 8/64
  solid_obj_tiles(0, 128, 1);
  for (int n = 0; n < 5; n++) sprite(n, 100, 10, 0, (uint8_t)(n == 0 ? 0x02 : 0x00), true);
  job(11);
  EXPECT_EQ(p->time_over, 1);
  EXPECT_EQ(p->line_has_objects, 1);
  EXPECT_EQ(obj_at(100), 0x2691);  // sprite 0 keeps its first two slivers
  EXPECT_EQ(obj_at(115), 0x2691);
  EXPECT_EQ(obj_at(116), 0x2681);  // then the earlier-drawn sprite 1 shows
  p->render_flags |= 8;
  p->time_over = 0;
  job(11);
  EXPECT_EQ(p->time_over, 0);
  EXPECT_EQ(obj_at(163), 0x2691);
}

TEST_F(PpuObj, PriorityRotationPutsTheStartSpriteOnTop) {
  solid_obj_tiles(0, 1, 1);
  sprite(7, 50, 10, 0, 0x02);  // palette 1
  sprite(8, 54, 10, 0, 0x04);  // palette 2
  job(11);
  EXPECT_EQ(obj_at(55), 0x2691);  // sprite 7 scanned first
  w(0x02, 0x10);
  w(0x03, 0x80);
  job(11);
  EXPECT_EQ(obj_at(55), 0x26A1);  // sprite 8 scanned first
}

TEST_F(PpuObj, VerticalFlipSizesAndKeys) {
  w(0x01, 0x02 | (1 << 5));  // sizes 8/32
  for (int r = 0; r < 4; r++) solid_obj_tiles(r * 16, 4, r + 1);
  sprite(0, 20, 10, 0, 0x80 | 0x30 | 0x08, true);  // vflip, priority 3, palette 4
  job(11);                                         // row 0 of the sprite
  EXPECT_EQ(obj_at(20), 0xE400 | (128 + 64 + 4));
  EXPECT_EQ(obj_at(51), 0xE400 | (128 + 64 + 4));
  EXPECT_EQ(obj_at(52), kPpuBackdrop);
  sprite(0, 20, 10, 0, 0x08, true);
  job(11);
  EXPECT_EQ(obj_at(20), 0x2400 | (128 + 64 + 1));

  // Size codes 6 and 7 give 16- and 32-pixel squares.
  for (int code : {6, 7}) {
    w(0x01, (uint8_t)(0x02 | (code << 5)));
    sprite(0, 20, 10, 0, 0, code == 7);
    job(11);
    int size = code == 6 ? 16 : 32;
    EXPECT_NE(obj_at(20 + size - 1), kPpuBackdrop) << code;
    EXPECT_EQ(obj_at(20 + size), kPpuBackdrop) << code;
  }
}

TEST_F(PpuObj, SpriteLayeringAgainstBg3) {
  // Priority-0 sprite under a high-priority mode-1 BG3 tile, over a low one.
  w(0x05, 0x01);
  w(0x09, 0x0C);
  w(0x0C, 0x03);
  w(0x2C, 0x14);
  solid(0x3000, 1, 2, 1);
  fill_map(0x0C00, 0x0001 | 0x2000);
  solid_obj_tiles(0, 1, 1);
  sprite(0, 40, 10, 0, 0);
  job(11, 1);
  EXPECT_EQ(p->main_line[40 + kPpuLineOrigin] >> 8, 0x32);
  fill_map(0x0C00, 0x0001);
  job(11, 1);
  EXPECT_EQ(p->main_line[40 + kPpuLineOrigin] >> 8, 0x26);
}

TEST_F(PpuObj, ForcedBlankBlackRowNoObjects) {
  solid_obj_tiles(0, 1, 1);
  sprite(0, 0, 0, 0, 0);
  w(0x00, 0x8F);
  job(1, 1);
  EXPECT_EQ(p->line_has_objects, 0);
  for (int x = 0; x < 256; x++) ASSERT_EQ(at(1, x), 0u) << x;
}

TEST_F(PpuObj, RunLineStateSetsFlagsWithoutPixels) {
  solid_obj_tiles(0, 1, 1);
  for (int n = 0; n < 33; n++) sprite(n, n * 7, 10, 0, 0);
  ppu_runLineState(p, 11);
  EXPECT_EQ(p->range_over, 1);
  EXPECT_EQ(at(11, 0), 0xDEADBEEFu);
}

TEST_F(PpuObj, OverlayCaptureOfSprites) {
  solid_obj_tiles(0, 1, 1);
  color(128 + 1, 31);
  sprite(0, 10, 0, 0, 0);
  sprite(1, 20, 0, 0, 0);
  sprite(2, 120, 0, 0, 0);
  sprite(3, 150, 0, 0, 0);
  // Sprites 1-3 go to a 128-pixel surface only (exclusive), over columns 0..199 of lines 1-9.
  std::vector<uint32_t> surf(128 * 8, 0x12345678);
  p->overlay_surface[4] = surf.data();
  p->overlay_pitch[4] = 512;
  p->overlay_captures[4] = {0, 200, 0, 9, 1, 1, 3, 0};
  ppu_runLine(p, 3);
  EXPECT_EQ(at(3, 10), 0xFF0000u);
  EXPECT_EQ(at(3, 20), 0u);  // excluded from the screen
  EXPECT_EQ(p->overlay_obj_line[20 + kPpuLineOrigin], 0x2681);
  EXPECT_EQ(p->overlay_obj_line[10 + kPpuLineOrigin], 0);  // outside the OAM range
  EXPECT_EQ(surf[2 * 128 + 20], 0xFFFF0000u);
  EXPECT_EQ(surf[2 * 128 + 10], 0u);
  EXPECT_EQ(surf[2 * 128 + 127], 0xFFFF0000u);
  EXPECT_EQ(surf[3 * 128 + 22], 0x12345678u);  // column 150 lies beyond the surface width
  // Without the exclusive flag the sprites stay on the screen too.
  p->overlay_captures[4].flag = 0;
  ppu_runLine(p, 3);
  EXPECT_EQ(at(3, 20), 0xFF0000u);
}

// ---- Composer: tables and colour math ----

struct PpuComp : PpuScene {
  void SetUp() override {
    PpuScene::SetUp();
    hide_all_sprites();
  }
};

TEST_F(PpuComp, BrightnessAndMosaicTables) {
  ppu_runLine(p, 1);
  EXPECT_EQ(p->brightness_table[31], 255);
  EXPECT_EQ(p->brightness_table[16], 132);
  EXPECT_EQ(p->brightness_table[62], 255);
  EXPECT_EQ(p->half_table[63], p->brightness_table[31]);
  w(0x00, 0x00);
  w(0x06, 0x20);
  ppu_runLine(p, 1);
  for (int v = 0; v < 63; v++) ASSERT_EQ(p->brightness_table[v], 0) << v;
  EXPECT_EQ(p->mosaic_table[5], 3);
  EXPECT_EQ(p->mosaic_table[6], 6);
}

TEST_F(PpuComp, LineZeroStartsTheFrame) {
  p->time_over = 1;
  uint8_t parity = p->field_parity;
  ppu_runLine(p, 0);
  EXPECT_EQ(p->field_parity, parity ^ 1);
  EXPECT_EQ(p->time_over, 0);
  EXPECT_EQ(p->mosaic_start_line, 1);
  EXPECT_EQ(at(1, 0), 0xDEADBEEFu);
}

struct MathCase {
  const char* name;
  uint8_t cgwsel, cgadsub;
  uint16_t fixed;
  uint32_t expect;
};

TEST_F(PpuComp, ColourMathOnBackdrop) {
  color(0, 20 | (4 << 5));  // red 20, green 4
  const MathCase cases[] = {
      {"add clamps", 0x00, 0x20, 31, 0xFF2100},
      {"add half", 0x00, 0x60, 31, (206u << 16) | (16u << 8)},
      {"subtract floors", 0x00, 0xA0, 31 | (2 << 5), (0u << 16) | (16u << 8)},
      {"no math", 0x00, 0x00, 31, 0xA52100},
      {"main never kept", 0xC0, 0x00, 31, 0},
      {"fixed shows unhalved", 0xC0, 0x60, 31, 0xFF0000},
      {"math never", 0x30, 0x20, 31, 0xA52100},
  };
  for (const MathCase& c : cases) {
    w(0x30, c.cgwsel);
    w(0x31, c.cgadsub);
    w(0x32, 0xE0);
    w(0x32, (uint8_t)(0x20 | (c.fixed & 31)));
    w(0x32, (uint8_t)(0x40 | ((c.fixed >> 5) & 31)));
    ppu_runLine(p, 5);
    EXPECT_EQ(at(5, 128), c.expect) << c.name;
  }
}

TEST_F(PpuComp, SubScreenAddAndSpritePaletteRule) {
  w(0x05, 0x01);
  w(0x07, kBg1Map >> 8);
  w(0x08, 0x08);
  w(0x0B, 0x21);
  solid(kBg1Chr, 1, 4, 1);
  solid(0x2000, 1, 4, 2);
  fill_map(kBg1Map, 0x0001);
  fill_map(0x0800, 0x0001);
  color(1, 10);        // BG1: red 10
  color(2, 10 << 10);  // BG2: blue 10
  w(0x2C, 0x01);
  w(0x2D, 0x02);
  w(0x30, 0x02);  // add the sub screen
  w(0x31, 0x01);  // on BG1
  ppu_runLine(p, 3);
  EXPECT_EQ(at(3, 0), (82u << 16) | 82u);
  w(0x31, 0x41);  // halved
  ppu_runLine(p, 3);
  EXPECT_EQ(at(3, 0), (41u << 16) | 41u);

  // Sprites with palettes 0-3 never take part in colour math.
  w(0x01, 0x02);
  solid(0x4000, 0, 4, 1);
  color(128 + 1, 31);
  color(128 + 64 + 1, 31);
  w(0x2C, 0x10);
  w(0x2D, 0x00);
  w(0x30, 0x00);
  w(0x31, 0x10);
  w(0x32, 0x80 | 31);  // fixed blue 31
  sprite(0, 10, 2, 0, 0x00);
  sprite(1, 30, 2, 0, 0x08);
  ppu_runLine(p, 3);
  EXPECT_EQ(at(3, 10), 0xFF0000u);
  EXPECT_EQ(at(3, 30), 0xFF00FFu);
}

TEST_F(PpuComp, ColourWindowKeepsMainOnlyInside) {
  color(0, 31);
  w(0x25, 0x20);  // colour window: window 1 enabled
  w(0x26, 100);
  w(0x27, 149);
  w(0x30, 0x40);  // main colour kept only inside the window
  ppu_runLine(p, 1);
  EXPECT_EQ(at(1, 99), 0u);
  EXPECT_EQ(at(1, 100), 0xFF0000u);
  EXPECT_EQ(at(1, 149), 0xFF0000u);
  EXPECT_EQ(at(1, 150), 0u);
}

TEST_F(PpuComp, WholeLineRendererCases) {
  struct Case {
    const char* name;
    uint8_t bgmode, setini, cgwsel;
    uint32_t flags;
  } cases[] = {{"mode 5", 5, 0, 0, 1}, {"mode 7 direct colour", 7, 0, 1, 1}, {"mode 7 extbg", 7, 0x40, 0, 1},
               {"flags 0", 1, 0, 0, 0}};
  for (const Case& c : cases) {
    px.assign(px.size(), 0xDEADBEEF);
    w(0x05, c.bgmode);
    w(0x33, c.setini);
    w(0x30, c.cgwsel);
    p->render_flags = c.flags;
    p->main_line[kPpuLineOrigin] = 0xBEEF;
    ppu_runLine(p, 7);
    EXPECT_EQ(p->main_line[kPpuLineOrigin], 0xBEEF) << c.name;  // not drawn by the fast composer
    EXPECT_NE(at(7, 0), 0xDEADBEEFu) << c.name;                  // but by the whole-line renderer
  }
  p->render_flags = 1;
  w(0x05, 1);
  w(0x33, 0);
  w(0x30, 0);
  ppu_runLine(p, 7);
  EXPECT_EQ(at(7, 0), 0u);
}

TEST_F(PpuComp, ExtraObjectsMergeWithTheirOwnColour) {
  int16_t pix[4] = {(int16_t)0x801F, (int16_t)0x801F, 0, (int16_t)0xFC00};
  PpuExtraObject o{};
  o.x = 50;
  o.first_line = 0;
  o.width = 4;
  o.lines = 1;
  o.stride = 4;
  o.priority = 3;
  o.order = 1;
  o.pixels = pix;
  PpuSetExtraObjects(p, &o, 1);
  w(0x2C, 0x10);
  ppu_runLine(p, 1);
  EXPECT_EQ(p->line_has_objects, 1);
  EXPECT_EQ(at(1, 50), 0xFF0000u);
  EXPECT_EQ(at(1, 52), 0u);
  EXPECT_EQ(at(1, 53), 0x0000FFu);
  ppu_runLine(p, 2);  // outside its rows
  EXPECT_EQ(p->line_has_objects, 0);
  PpuSetExtraObjects(p, nullptr, 5);
  EXPECT_EQ(p->extra_object_count, 0u);
}

// Fills VRAM and CGRAM through the ports with a fixed pseudo-random pattern.
static void noise_scene(PpuScene& s, uint32_t seed) {
  s.w(0x15, 0x80);
  s.w(0x16, 0);
  s.w(0x17, 0);
  for (int i = 0; i < 32768; i++) {
    seed = seed * 1103515245u + 12345u;
    s.w(0x18, (uint8_t)(seed >> 16));
    s.w(0x19, (uint8_t)(seed >> 24));
  }
  s.w(0x21, 0);
  for (int i = 0; i < 256; i++) {
    seed = seed * 1103515245u + 12345u;
    s.w(0x22, (uint8_t)(seed >> 16));
    s.w(0x22, (uint8_t)(seed >> 24) & 0x7F);
  }
  s.w(0x05, 0x01);
  s.w(0x07, 0x10);
  s.w(0x08, 0x20);
  s.w(0x09, 0x30);
  s.w(0x0B, 0x54);
  s.w(0x0C, 0x06);
  s.w(0x2C, 0x13);
  s.w(0x2D, 0x06);
}

TEST_F(PpuComp, SpanEdgesDoNotChangeColourMath) {
  // The row is composed span by span, eight pixels at a time inside a span and
  // one at a time at its ends: where the colour window cuts the line must not
  // change any pixel when the window has no effect.
  noise_scene(*this, 11);
  hide_all_sprites();
  struct Case {
    uint8_t inidisp, cgwsel, cgadsub;
  } cases[] = {{0x0F, 0x02, 0x43}, {0x0F, 0x02, 0xC3}, {0x07, 0x00, 0x3F}, {0x0C, 0x02, 0x9F}, {0x0F, 0x02, 0x00}};
  for (const Case& c : cases) {
    w(0x00, c.inidisp);
    w(0x30, c.cgwsel);
    w(0x31, c.cgadsub);
    w(0x32, 0x20 | 9);
    w(0x32, 0x80 | 30);
    w(0x25, 0x00);
    ppu_runLine(p, 5);
    std::vector<uint32_t> whole(px.begin() + 4 * 256, px.begin() + 5 * 256);
    w(0x25, 0x20);  // colour window 1 over 3..249: spans 0..2, 3..249, 250..255
    w(0x26, 3);
    w(0x27, 249);
    ppu_runLine(p, 5);
    for (int x = 0; x < 256; x++) ASSERT_EQ(at(5, x), whole[x]) << "x " << x << " cgadsub " << (int)c.cgadsub;
  }
}

// One output pixel computed straight from the colour window, colour math and
// brightness rules, from the main and sub words the composer left in the record.
static uint32_t reference_pixel(const Ppu* p, int x) {
  auto in = [x](int l, int r) { return l <= x && x <= r; };
  const int nib = p->wobjsel >> 4;
  const bool en1 = nib & 2, en2 = nib & 8;
  const bool w1 = en1 && (in(p->wh[0], p->wh[1]) != ((nib & 1) != 0));
  const bool w2 = en2 && (in(p->wh[2], p->wh[3]) != ((nib & 4) != 0));
  bool win = w1 || w2;
  if (en1 && en2) {
    const int logic = (p->wobjlog >> 2) & 3;
    win = logic == 0 ? (w1 || w2) : logic == 1 ? (w1 && w2) : logic == 2 ? (w1 != w2) : (w1 == w2);
  }
  auto pick = [win](int sel) { return sel == 0 || (sel == 1 && win) || (sel == 2 && !win); };
  const bool keep = pick(p->cgwsel >> 6), math = pick((p->cgwsel >> 4) & 3);
  const uint16_t mw = p->main_line[x + kPpuLineOrigin], sw = p->sub_line[x + kPpuLineOrigin];
  const int code = (mw >> 8) & 0xF;
  const uint16_t main = keep ? p->cgram[mw & 0xFF] & 0x7FFF : 0;
  const bool on = math && code < 6 && ((p->cgadsub >> code) & 1);
  const bool use_sub = p->cgwsel & 2, sub_empty = (sw & 0xFF) == 0;
  const uint16_t second = (use_sub && !sub_empty) ? p->cgram[sw & 0xFF] & 0x7FFF : p->fixed_color & 0x7FFF;
  const bool halve = on && (p->cgadsub & 0x40) && keep && !(use_sub && sub_empty);
  const int b = p->inidisp & 15;
  uint32_t out = 0;
  for (int ch = 0; ch < 3; ch++) {
    int v = (main >> (5 * ch)) & 31;
    if (on) {
      const int s = (second >> (5 * ch)) & 31;
      v = (p->cgadsub & 0x80) ? (v > s ? v - s : 0) : v + s;
      v = halve ? v >> 1 : (v > 31 ? 31 : v);
    }
    const uint32_t c8 = (uint32_t)((v << 3) | (v >> 2));
    out |= (((c8 * b * 0x8889u) >> 16) >> 3) << (16 - 8 * ch);
  }
  return out;
}

TEST_F(PpuComp, ComposedRowsMatchTheColourRulesPixelByPixel) {
  // Random scenes (three layers, sprites, sub screen) under random colour math,
  // colour window and brightness settings, checked against the plain rules.
  noise_scene(*this, 21);
  w(0x01, 0x62);  // sprites 16/32 at 0x4000
  w(0x2C, 0x17);
  w(0x2D, 0x17);
  uint32_t seed = 99;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (uint8_t)(seed >> 16);
  };
  for (int n = 0; n < 128; n++) sprite(n, rnd(), rnd() % 200, rnd(), rnd(), rnd() & 1);
  for (int round = 0; round < 60; round++) {
    w(0x00, (uint8_t)(rnd() % 16));
    w(0x30, (uint8_t)(rnd() & 0xF2));
    w(0x31, rnd());
    w(0x32, (uint8_t)(0x20 | (rnd() & 31)));
    w(0x32, (uint8_t)(0x40 | (rnd() & 31)));
    w(0x32, (uint8_t)(0x80 | (rnd() & 31)));
    w(0x25, (uint8_t)(rnd() & 0xF0));
    for (int i = 0; i < 4; i++) w((uint8_t)(0x26 + i), rnd());
    w(0x2B, (uint8_t)(rnd() & 0x0C));
    const int line = 1 + rnd() % 224;
    ppu_runLine(p, line);
    for (int x = 0; x < 256; x++)
      ASSERT_EQ(at(line, x), reference_pixel(p, x)) << "round " << round << " x " << x;
  }
}

TEST_F(PpuComp, MarginsZeroWriteExactlyTheConsoleColumns) {
  noise_scene(*this, 5);
  hide_all_sprites();
  w(0x30, 0x02);
  w(0x31, 0x41);
  std::vector<uint32_t> wide(512 * 4, 0xDEADBEEF);
  PpuBeginDrawing(p, wide.data(), 2048, 1);
  ppu_runLine(p, 2);
  const uint32_t* row = &wide[512];
  for (int x = 256; x < 512; x++) ASSERT_EQ(row[x], 0xDEADBEEFu) << x;
  std::vector<uint32_t> plain(row, row + 256);
  // With margins the console columns move right by extra_space and stay the same picture.
  PpuSetExtraSpace(p, 16);
  ppu_runLine(p, 2);
  for (int x = 0; x < 256; x++) ASSERT_EQ(row[16 + x], plain[x]) << x;
  EXPECT_EQ(row[288], 0xDEADBEEFu);
}

TEST_F(PpuComp, DetachedLineLeavesTheLiveStateAlone) {
  Ppu* saved = g_ppu;
  g_ppu = p;
  Ppu* q = ppu_init();
  ppu_reset(q);
  std::vector<uint32_t> qpx(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(q, qpx.data(), 1024, 1);
  ppu_write(q, 0x00, 0x0F);
  ppu_write(q, 0x21, 0);
  ppu_write(q, 0x22, 31);
  ppu_write(q, 0x22, 0);
  static int calls;
  calls = 0;
  PpuSetWidescreenLineEnhancer(q, [](Ppu*, int, int, void*) { calls++; }, nullptr);
  q->extra_left = 8;  // the enhancer would run for a widened line
  q->range_over = 1;
  PpuDrawDetachedLine(q, 5);
  EXPECT_EQ(qpx[4 * 256], 0xFF0000u);
  EXPECT_EQ(calls, 0);
  EXPECT_NE(q->line_enhancer, nullptr);  // put back afterwards
  EXPECT_EQ(q->range_over, 1);
  PpuDrawDetachedLine(q, 241);  // above 240: ignored
  PpuDrawDetachedLine(p, 5);    // the machine's own picture: ignored
  EXPECT_EQ(at(5, 0), 0xDEADBEEFu);
  ppu_free(q);
  g_ppu = saved;
}

TEST_F(PpuComp, SpriteHistoryMarksSmallMoves) {
  auto frame = [&]() {
    PpuRunLineJob(p, 0, 0, 0);
    PpuRunLineJob(p, 1, 0, 0);
  };
  sprite(3, 40, 10, 0, 0);
  frame();  // first sample: known, no motion
  EXPECT_EQ(p->oam_hist_line, 1);
  EXPECT_EQ(p->oam_hist_x[3], 40);
  EXPECT_EQ(p->oam_hist_motion[3], 0);
  sprite(3, 45, 10, 0, 0);
  frame();
  EXPECT_EQ(p->oam_hist_motion[3], 4);
  frame();  // still: counts down
  EXPECT_EQ(p->oam_hist_motion[3], 3);
  sprite(3, 100, 10, 0, 0);  // a jump of more than 31 columns also counts down
  frame();
  EXPECT_EQ(p->oam_hist_motion[3], 2);
  sprite(3, 104, 10, 1, 0);  // another tile: a new signature starts over
  frame();
  EXPECT_EQ(p->oam_hist_motion[3], 0);
  sprite(3, 300, 10, 1, 0);  // X above 255 wraps to the left
  frame();
  EXPECT_EQ(p->oam_hist_x[3], 300 - 512);
}

// ---- Mode 7, capture planes, overlay lines ----

struct PpuMode7 : PpuScene {
  void SetUp() override {
    PpuScene::SetUp();
    mode7_identity();
  }
  uint16_t line1(int x) {
    ppu_runLine(p, 1);
    return main_at(x);
  }
};

TEST_F(PpuMode7, IdentityPlaneAndOutsideModes) {
  EXPECT_EQ(line1(3), 0x5000 + 13);
  EXPECT_EQ(line1(8), kPpuBackdrop);  // tile 0 is transparent here
  w16(0x0D, 0x1FF8);                  // M7HOFS -8
  EXPECT_EQ(line1(8), 0x5000 + 10);
  EXPECT_EQ(line1(0), kPpuBackdrop);
  vram(8, 0x2100);  // tile 0, row 1, column 0
  w(0x1A, 0x80);    // outside the plane: transparent
  EXPECT_EQ(line1(0), kPpuBackdrop);
  w(0x1A, 0xC0);  // outside the plane: tile 0
  EXPECT_EQ(line1(0), 0x5021);
  EXPECT_EQ(line1(8), 0x5000 + 10);
}

TEST_F(PpuMode7, HorizontalFlipFromSpanStart) {
  vram(30, 0x0002);                      // map (30, 0) = tile 2
  vram(2 * 64 + 8 + 5, (uint16_t)(77 << 8));  // plane x 245, y 1
  w(0x1A, 0x01);
  w(0x23, 0x02);  // BG1 window 1 over 0..9
  w(0x26, 0);
  w(0x27, 9);
  w(0x2E, 0x01);
  EXPECT_EQ(line1(10), 0x5000 + 77);
  EXPECT_EQ(line1(9), kPpuBackdrop);
  EXPECT_EQ(line1(250), 0x5000 + 15);  // position 5
}

TEST_F(PpuMode7, SpritesMergeOverThePlane) {
  w(0x01, 0x02);
  solid(0x4000, 0, 4, 1);
  w(0x2C, 0x11);
  sprite(0, 0, 0, 0, 0x00);  // priority 0: below the plane's key 0x50
  sprite(1, 8, 0, 0, 0x00);  // over a transparent part of the plane
  EXPECT_EQ(line1(3), 0x5000 + 13);
  EXPECT_EQ(line1(8), 0x2681);
  sprite(0, 0, 0, 0, 0x20);  // priority 2: above
  EXPECT_EQ(line1(3), 0xA681);
}

TEST_F(PpuMode7, LayerCaptureMode1) {
  w(0x05, 0x01);
  w(0x07, kBg1Map >> 8);
  w(0x08, 0x08);
  w(0x0B, 0x21);
  tile(kBg1Chr, 1, 4, [](int col, int) { return col == 0 ? 0 : 3; });
  solid(0x2000, 1, 4, 5);
  fill_map(kBg1Map, 0x0001 | (2 << 10));
  fill_map(0x0800, 0x0001 | (1 << 10));
  w(0x2C, 0x03);
  PpuSetMode2LayerCapture(p, 1);
  ppu_runLine(p, 4);
  EXPECT_EQ(p->mode2_capture[3][0], 16 + 5);
  EXPECT_EQ(p->mode2_bg1_palette[3][0], 32);  // every visited column, opaque or not
  EXPECT_EQ(p->mode2_bg1_palette[3][1], 32);
  PpuSetMode2LayerCapture(p, 0);
  ppu_runLine(p, 4);
  EXPECT_EQ(p->mode2_capture[3][0], 0);
  EXPECT_EQ(p->mode2_capture[3][1], 32 + 3);
}

TEST_F(PpuMode7, OverlayCaptureExclusiveRectangle) {
  w(0x05, 0x01);
  w(0x07, kBg1Map >> 8);
  w(0x0B, 0x01);
  solid(kBg1Chr, 1, 4, 1);
  fill_map(kBg1Map, 0x0001);
  color(1, 31);
  std::vector<uint32_t> surf(256 * 4, 0x12345678);
  ASSERT_EQ(PpuBindOverlaySurface(p, 0, surf.data(), 1024), 1);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 0, 10, 1, 10, 1, 1));  // columns 10..19 of line 2
  ppu_runLine(p, 2);
  EXPECT_EQ(at(2, 9), 0xFF0000u);
  EXPECT_EQ(at(2, 10), 0u);  // only on the overlay inside the rectangle
  EXPECT_EQ(at(2, 19), 0u);
  EXPECT_EQ(at(2, 20), 0xFF0000u);
  EXPECT_EQ(surf[256 + 10], 0xFFFF0000u);
  EXPECT_EQ(surf[256 + 9], 0u);  // row cleared, outside the rectangle
  ppu_runLine(p, 3);             // line outside y0..y1-1
  EXPECT_EQ(at(3, 10), 0xFF0000u);
}

TEST_F(PpuMode7, MosaicRunsAndLines) {
  for (int c = 0; c < 8; c++) vram((uint16_t)(64 + c), (uint16_t)((20 + c) << 8));  // tile 1 row 0
  w(0x06, 0x31);  // size 4 on BG1
  ppu_runLine(p, 1);  // line 1 shows plane row 0
  EXPECT_EQ(main_at(0), 0x5000 + 20);
  EXPECT_EQ(main_at(3), 0x5000 + 20);
  EXPECT_EQ(main_at(4), 0x5000 + 24);
  EXPECT_EQ(main_at(7), 0x5000 + 24);
  w(0x06, 0x30);  // the BG1 bit decides, not the size
  ppu_runLine(p, 1);
  EXPECT_EQ(main_at(3), 0x5000 + 10 + 3);
}

TEST_F(PpuMode7, CaptureMode2FromOffsetPerTile) {
  w(0x05, 0x02);
  w(0x07, 0x04);  // BG1 map 0x0400
  w(0x08, 0x08);  // BG2 map 0x0800
  w(0x09, 0x0C);  // BG3 map 0x0C00: no offsets
  w(0x0B, 0x21);
  tile(0x1000, 1, 4, [](int col, int) { return col == 0 ? 0 : 3; });
  solid(0x2000, 1, 4, 5);
  fill_map(0x0400, 0x0001 | (2 << 10));
  fill_map(0x0800, 0x0001 | (1 << 10));
  w(0x2C, 0x03);
  PpuSetMode2LayerCapture(p, 0);
  ppu_runLine(p, 6);
  EXPECT_EQ(p->mode2_capture[5][0], 0);
  EXPECT_EQ(p->mode2_capture[5][1], 32 + 3);
  EXPECT_EQ(p->mode2_bg1_palette[5][0], 32);
  PpuSetMode2LayerCapture(p, 1);
  ppu_runLine(p, 6);
  EXPECT_EQ(p->mode2_capture[5][0], 16 + 5);
  EXPECT_EQ(p->mode2_bg1_palette[5][1], 32);
}

}  // namespace
