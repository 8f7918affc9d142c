// Background layers, window spans and the widescreen margin policy.
#include <gtest/gtest.h>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "tests/snes/ppu_test_scene.h"

namespace {

constexpr uint16_t kBg1Map = 0x0400, kBg1Chr = 0x1000;
constexpr uint16_t kBg2Map = 0x0800, kBg2Chr = 0x2000;
constexpr uint16_t kBg3Map = 0x0C00;

struct PpuBg : PpuScene {
  void SetUp() override {
    PpuScene::SetUp();
    w(0x07, kBg1Map >> 8);
    w(0x08, kBg2Map >> 8);
    w(0x09, kBg3Map >> 8);
    w(0x0B, 0x21);  // BG1 chr 0x1000, BG2 chr 0x2000
    w(0x0C, 0x03);  // BG3 chr 0x3000
  }
  // Draws line y of the main screen into main_line.
  void draw(int y) {
    PpuDrawVisibleLine(p, y, 0, 0);  // refresh tables only
    for (int i = 0; i < kPpuLineLen; i++) p->main_line[i] = kPpuBackdrop;
    PpuDrawBackgrounds(p, y, 0);
  }
};

TEST_F(PpuBg, FourBppScrollFlipsAndPalette) {
  w(0x05, 0x01);
  w(0x2C, 0x01);
  tile(kBg1Chr, 1, 4, [](int col, int row) { return row == 1 ? col + 1 : row == 6 ? 10 : 9; });
  fill_map(kBg1Map, 0x0001 | (2 << 10));
  w(0x0D, 3);
  w(0x0D, 0);
  draw(1);
  EXPECT_EQ(main_at(0), 0x8000 + 32 + 4);  // map x 3: fine column 3
  EXPECT_EQ(main_at(4), 0x8000 + 32 + 8);
  EXPECT_EQ(main_at(5), 0x8000 + 32 + 1);  // next tile starts
  EXPECT_EQ(main_at(255), 0x8000 + 32 + 3);
  EXPECT_EQ(p->main_line[256 + kPpuLineOrigin], kPpuBackdrop);  // no margins drawn

  fill_map(kBg1Map, 0x0001 | 0x4000 | 0x2000);  // h flip, high priority
  draw(1);
  EXPECT_EQ(main_at(0), 0xC000 + 5);
  fill_map(kBg1Map, 0x0001 | 0x8000);  // v flip: row 1 becomes row 6
  draw(1);
  EXPECT_EQ(main_at(0), 0x8000 + 10);
  w(0x0E, 7);  // vofs 7: line 1 reads map y 8, row 0 of the next tile row, flipped to 7
  w(0x0E, 0);
  draw(1);
  EXPECT_EQ(main_at(0), 0x8000 + 9);
}

TEST_F(PpuBg, TwoBppMode0PaletteBaseAndEightBppMode3) {
  w(0x05, 0x00);
  w(0x2C, 0x02);
  solid(kBg2Chr, 1, 2, 3);
  fill_map(kBg2Map, 0x0001 | (1 << 10));
  draw(10);
  EXPECT_EQ(main_at(100), 0x7100 + 32 + 4 + 3);

  w(0x05, 0x03);
  w(0x2C, 0x01);
  solid(kBg1Chr, 1, 8, 200);
  fill_map(kBg1Map, 0x0001);
  draw(10);
  EXPECT_EQ(main_at(7), 0x4000 + 200);
}

TEST_F(PpuBg, CharacterAddressWrapsAndEqualKeyKeepsTheWord) {
  w(0x05, 0x01);
  w(0x2C, 0x01);
  w(0x0B, 0x27);  // BG1 characters at 0x7000: tile 0x100 lies at 0x8000, which wraps to 0x0000
  solid(0x0000, 0, 4, 6);
  fill_map(kBg1Map, 0x0100);
  draw(1);
  EXPECT_EQ(main_at(0), 0x8006);
  // The write rule compares with key + palette: an equal word stays, a smaller one is replaced.
  for (int i = 0; i < kPpuLineLen; i++) p->main_line[i] = 0x7FFF;
  p->main_line[kPpuLineOrigin + 3] = 0x8000;
  PpuDrawBackground_4bpp(p, p->main_line, 1, 0, 0, 0xC000, 0x8000);
  EXPECT_EQ(main_at(2), 0x8006);
  EXPECT_EQ(main_at(3), 0x8000);
}

TEST_F(PpuBg, LayerGateAndDebugMask) {
  w(0x05, 0x01);
  solid(kBg1Chr, 1, 4, 1);
  fill_map(kBg1Map, 0x0001);
  w(0x2C, 0x00);
  draw(1);
  EXPECT_EQ(main_at(10), kPpuBackdrop);
  w(0x2C, 0x01);
  g_snes_ppu_dbg_layer_mask = 0xFE;
  draw(1);
  g_snes_ppu_dbg_layer_mask = 0xFF;
  EXPECT_EQ(main_at(10), kPpuBackdrop);
  draw(1);
  EXPECT_EQ(main_at(10), 0x8001);
}

TEST_F(PpuBg, MosaicRepeatsBlockStartPixel) {
  w(0x05, 0x01);
  w(0x2C, 0x01);
  tile(kBg1Chr, 1, 4, [](int col, int row) { return row == 4 ? col + 1 : 15; });
  fill_map(kBg1Map, 0x0001);
  w(0x06, 0x31);  // size 4 on BG1
  draw(5);        // line 5 samples line 4
  for (int x = 0; x < 4; x++) EXPECT_EQ(main_at(x), 0x8001) << x;
  for (int x = 4; x < 8; x++) EXPECT_EQ(main_at(x), 0x8005) << x;
  w(0x06, 0x01);  // size 1: plain renderer even with the layer bit
  draw(4);
  EXPECT_EQ(main_at(3), 0x8004);
}

TEST_F(PpuBg, SixteenPixelTiles) {
  w(0x05, 0x11);
  w(0x2C, 0x01);
  solid(kBg1Chr, 2, 4, 1);
  solid(kBg1Chr, 3, 4, 2);
  solid(kBg1Chr, 18, 4, 3);
  solid(kBg1Chr, 19, 4, 4);
  fill_map(kBg1Map, 0x0002);
  draw(1);
  EXPECT_EQ(main_at(0), 0x8001);
  EXPECT_EQ(main_at(8), 0x8002);
  EXPECT_EQ(main_at(16), 0x8001);
  draw(9);
  EXPECT_EQ(main_at(0), 0x8003);
  EXPECT_EQ(main_at(15), 0x8004);
  fill_map(kBg1Map, 0x0002 | 0x4000);  // h flip swaps the halves
  draw(1);
  EXPECT_EQ(main_at(0), 0x8002);
}

TEST_F(PpuBg, WideMapContinuesInRightBlockNarrowMapWraps) {
  w(0x05, 0x01);
  w(0x2C, 0x01);
  solid(kBg1Chr, 1, 4, 1);
  solid(kBg1Chr, 2, 4, 2);
  fill_map(kBg1Map, 0x0001);
  fill_map(kBg1Map + 1024, 0x0002);
  w(0x0D, 250);
  w(0x0D, 0);
  draw(1);
  EXPECT_EQ(main_at(5), 0x8001);
  EXPECT_EQ(main_at(6), 0x8001);  // narrow map: column 0 of the same block
  w(0x07, (kBg1Map >> 8) | 1);    // wide
  draw(1);
  EXPECT_EQ(main_at(5), 0x8001);
  EXPECT_EQ(main_at(6), 0x8002);
}

TEST_F(PpuBg, OffsetPerTileMode2) {
  w(0x05, 0x02);
  w(0x2C, 0x01);
  solid(kBg1Chr, 1, 4, 1);
  solid(kBg1Chr, 2, 4, 2);
  solid(kBg1Chr, 3, 4, 3);
  fill_map(kBg1Map, 0x0001);
  vram(kBg1Map + 6, 0x0002);           // row 0, column 6
  vram(kBg1Map + 32 + 6, 0x0003);      // row 1, column 6
  fill_map(kBg3Map, 0x0000);
  // BG3 row 31 holds horizontal values (BG3VOFS - 1 wraps), row 0 vertical ones.
  vram(kBg3Map + 31 * 32 + 1, 0x2000 | 32);  // chunk at column 16: scroll 32 for BG1
  vram(kBg3Map + 31 * 32 + 0, 0x4000 | 64);  // BG2's bit only: BG1 keeps its scroll
  draw(1);
  EXPECT_EQ(main_at(0), 0x4001);
  EXPECT_EQ(main_at(8), 0x4001);
  EXPECT_EQ(main_at(16), 0x4002);  // map x 48: column 6
  EXPECT_EQ(main_at(24), 0x4001);
  vram(kBg3Map + 1, 0x2000 | 7);  // vertical value + 1 = 8: map y 9, row 1
  draw(1);
  EXPECT_EQ(main_at(16), 0x4003);
  // The first partial chunk never reads BG3.
  vram(kBg3Map + 31 * 32 + 0, 0x2000 | 40);
  draw(1);
  EXPECT_EQ(main_at(0), 0x4001);
  EXPECT_EQ(main_at(8), 0x4002);
}

TEST_F(PpuBg, PriorityKeysMode1) {
  w(0x05, 0x01);
  w(0x2C, 0x17);
  solid(kBg1Chr, 1, 4, 1);
  solid(kBg2Chr, 1, 4, 2);
  solid(0x3000, 1, 2, 3);
  fill_map(kBg1Map, 0x0001);           // BG1 low
  fill_map(kBg2Map, 0x0001 | 0x2000);  // BG2 high sorts above BG1 low
  fill_map(kBg3Map, 0x0001 | 0x2000);  // BG3 high
  draw(1);
  EXPECT_EQ(main_at(0) >> 8, 0xB1);
  w(0x05, 0x09);  // BG3 priority bit: BG3 high goes in front of everything
  draw(1);
  EXPECT_EQ(main_at(0) >> 8, 0xF2);
}

// One BG pixel word fetched the plain way, column by column (0 when transparent).
static uint16_t reference_bg_word(const Ppu* p, int layer, int bpp, int x, int y, uint16_t hi, uint16_t lo) {
  const bool big = (p->bgmode >> (4 + layer)) & 1;
  const int sh = big ? 4 : 3, fm = big ? 15 : 7;
  const int mx = p->bg_hofs[layer] + x, my = p->bg_vofs[layer] + y;
  const int tc = (mx >> sh) & 63, tr = (my >> sh) & 63;
  const uint8_t sc = p->bg_sc[layer];
  int block = 0;
  if ((sc & 1) && tc >= 32) block += 1;
  if ((sc & 2) && tr >= 32) block += (sc & 1) ? 2 : 1;
  const uint16_t entry = p->vram[(((sc & 0xFC) << 8) + block * 1024 + (tr & 31) * 32 + (tc & 31)) & 0x7FFF];
  int fc = mx & fm, fr = my & fm;
  if (entry & 0x4000) fc = fm - fc;
  if (entry & 0x8000) fr = fm - fr;
  int tile = entry & 0x3FF;
  if (big) tile = (tile + (fc >> 3) + (fr >> 3) * 16) & 0x3FF;
  const int nba = ((layer < 2 ? p->bg12nba : p->bg34nba) >> ((layer & 1) * 4)) & 15;
  int col = 0;
  for (int plane = 0; plane < bpp; plane++) {
    const uint16_t word = p->vram[((nba << 12) + tile * bpp * 4 + (fr & 7) + (plane / 2) * 8) & 0x7FFF];
    col |= ((word >> ((plane & 1) * 8 + 7 - (fc & 7))) & 1) << plane;
  }
  if (!col) return 0;
  const int pal = (entry >> 10) & 7;
  return (uint16_t)(((entry & 0x2000) ? hi : lo) + pal * (bpp == 2 ? 4 : 16) + col);
}

TEST_F(PpuBg, RandomScenesMatchThePlainTileFetch) {
  // Whole tiles go eight pixels at a time, partial ones pixel by pixel: random
  // scrolls, map sizes, tile sizes and tile data must give the plain result.
  uint32_t seed = 5;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (uint16_t)(seed >> 12);
  };
  w(0x15, 0x80);
  w(0x16, 0);
  w(0x17, 0);
  for (int i = 0; i < 32768; i++) {
    uint16_t v = rnd();
    w(0x18, (uint8_t)v);
    w(0x19, (uint8_t)(v >> 8));
  }
  struct Layer {
    int bpp;
    uint16_t hi, lo;
  };
  const Layer mode0[4] = {{2, 0xC000, 0x8000}, {2, 0xB120, 0x7120}, {2, 0x3240, 0x1240}, {2, 0x3160, 0x1160}};
  const Layer mode1[3] = {{4, 0xC000, 0x8000}, {4, 0xB100, 0x7100}, {2, 0x3200, 0x1200}};
  w(0x2C, 0x0F);
  for (int round = 0; round < 40; round++) {
    const bool m0 = round & 1;
    w(0x05, (uint8_t)((m0 ? 0 : 1) | (rnd() & 0xF0)));
    for (int l = 0; l < 4; l++) {
      w((uint8_t)(0x07 + l), (uint8_t)rnd());
      w((uint8_t)(0x0D + 2 * l), (uint8_t)rnd());
      w((uint8_t)(0x0D + 2 * l), (uint8_t)(rnd() & 3));
      w((uint8_t)(0x0E + 2 * l), (uint8_t)rnd());
      w((uint8_t)(0x0E + 2 * l), (uint8_t)(rnd() & 3));
    }
    w(0x0B, (uint8_t)rnd());
    w(0x0C, (uint8_t)rnd());
    const int y = 1 + rnd() % 224;
    draw(y);
    for (int x = 0; x < 256; x++) {
      uint16_t want = kPpuBackdrop;
      for (int l = 0; l < (m0 ? 4 : 3); l++) {
        const Layer& L = m0 ? mode0[l] : mode1[l];
        const uint16_t word = reference_bg_word(p, l, L.bpp, x, y, L.hi, L.lo);
        if (word > want) want = word;
      }
      ASSERT_EQ(main_at(x), want) << "round " << round << " x " << x;
    }
  }
}

struct WinCase {
  const char* name;
  uint8_t w12sel;
  uint8_t wh[4];
  uint8_t wbglog;
  int count;
  int16_t edges[6];
  uint8_t mask;
};

TEST_F(PpuBg, WindowLogicTable) {
  const WinCase cases[] = {
      {"w1", 0x02, {10, 20, 0, 0}, 0, 3, {0, 10, 21, 256}, 0x2},
      {"w1 inverted", 0x03, {10, 20, 0, 0}, 0, 3, {0, 10, 21, 256}, 0x5},
      {"empty inverted", 0x03, {10, 9, 0, 0}, 0, 1, {0, 256}, 0x1},
      {"empty", 0x02, {10, 9, 0, 0}, 0, 1, {0, 256}, 0x0},
      {"or", 0x0A, {10, 20, 15, 30}, 0, 5, {0, 10, 15, 21, 31, 256}, 0x0E},
      {"and", 0x0A, {10, 20, 15, 30}, 1, 5, {0, 10, 15, 21, 31, 256}, 0x04},
      {"xor", 0x0A, {10, 20, 15, 30}, 2, 5, {0, 10, 15, 21, 31, 256}, 0x0A},
      {"xnor apart", 0x0A, {10, 20, 40, 50}, 3, 5, {0, 10, 21, 40, 51, 256}, 0x15},
      {"w2 only", 0x08, {10, 20, 40, 50}, 3, 3, {0, 40, 51, 256}, 0x2},
      {"full", 0x02, {0, 255, 0, 0}, 0, 1, {0, 256}, 0x1},
  };
  for (const WinCase& c : cases) {
    w(0x23, c.w12sel);
    for (int i = 0; i < 4; i++) w((uint8_t)(0x26 + i), c.wh[i]);
    w(0x2A, c.wbglog);
    PpuWindows win;
    PpuWindows_CalcWithExtra(&win, p, 0, 1, 0, 0);
    ASSERT_EQ(win.count, c.count) << c.name;
    for (int i = 0; i <= c.count; i++) EXPECT_EQ(win.edges[i], c.edges[i]) << c.name << " edge " << i;
    EXPECT_EQ(win.mask, c.mask) << c.name;
  }
}

TEST_F(PpuBg, WindowsWidenedForMargins) {
  PpuSetExtraSpace(p, 16);
  w(0x23, 0x02);
  w(0x26, 0);
  w(0x27, 255);
  PpuWindows win;
  PpuWindows_CalcWithExtra(&win, p, 0, 1, 16, 16);
  EXPECT_EQ(win.count, 1);
  EXPECT_EQ(win.edges[0], -16);
  EXPECT_EQ(win.mask, 1);  // margins masked too
  w(0x26, 1);
  PpuWindows_CalcWithExtra(&win, p, 0, 1, 16, 16);
  ASSERT_EQ(win.count, 2);
  EXPECT_EQ(win.edges[1], 1);
  EXPECT_EQ(win.mask, 0x2);  // left margin drawn
  // A layer in the clamp mask keeps the console extent.
  PpuSetWidescreenLayerClamp(p, 1);
  PpuWindows_Clear(&win, p, 0, 1);
  EXPECT_EQ(win.edges[0], 0);
  EXPECT_EQ(win.edges[1], 256);
}

TEST_F(PpuBg, SplitAndMarginGap) {
  PpuWindows win = {{0, 100, 256}, 2, 0x2};
  int16_t adj[8] = {5, 7};
  PpuWindowsSplit(&win, adj, 100);  // already an edge
  PpuWindowsSplit(&win, adj, 300);  // outside
  EXPECT_EQ(win.count, 2);
  PpuWindowsSplit(&win, adj, 50);
  ASSERT_EQ(win.count, 3);
  EXPECT_EQ(win.edges[1], 50);
  EXPECT_EQ(win.edges[2], 100);
  EXPECT_EQ(win.mask, 0x4);
  EXPECT_EQ(adj[1], 5);
  EXPECT_EQ(adj[2], 7);

  PpuSetExtraSpace(p, 8);
  PpuSetWidescreenLayerMarginGap(p, 0, 3, 4);
  PpuWindows m = {{-8, 264}, 1, 0};
  int16_t a[8] = {};
  PpuApplyMarginGap(p, 0, &m, a);
  ASSERT_EQ(m.count, 3);
  EXPECT_EQ(a[0], -3);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 4);
}

TEST_F(PpuBg, MarginsZeroGiveTheConsolePicture) {
  w(0x05, 0x01);
  w(0x2C, 0x01);
  tile(kBg1Chr, 1, 4, [](int col, int) { return col + 1; });
  fill_map(kBg1Map, 0x0001);
  w(0x0D, 5);
  w(0x0D, 0);
  draw(3);
  uint16_t plain[kPpuLineLen];
  memcpy(plain, p->main_line, sizeof plain);
  // Mirror/repeat masks and repeat/stretch bands merge 0..255 one to one when there are no margins.
  PpuSetWidescreenLayerMirror(p, 1);
  draw(3);
  EXPECT_EQ(memcmp(plain, p->main_line, sizeof plain), 0);
  PpuSetWidescreenLayerMirror(p, 0);
  PpuSetWidescreenLayerStretchBand(p, 0, 0, 100);
  draw(3);
  EXPECT_EQ(memcmp(plain, p->main_line, sizeof plain), 0);
}

TEST_F(PpuBg, PaddedMergeMirrorRepeatAndStretch) {
  uint16_t src[kPpuLineLen], dst[kPpuLineLen];
  for (int i = 0; i < kPpuLineLen; i++) src[i] = kPpuBackdrop;
  for (int c = 0; c < 256; c++) src[c + kPpuLineOrigin] = (uint16_t)(0x8000 + c);
  PpuSetExtraSpace(p, 3);
  for (uint16_t& d : dst) d = kPpuBackdrop;
  PpuMergePaddedBackground(p, dst, src, 0, 0);
  EXPECT_EQ(dst[-1 + kPpuLineOrigin], 0x8001);
  EXPECT_EQ(dst[-3 + kPpuLineOrigin], 0x8003);
  EXPECT_EQ(dst[256 + kPpuLineOrigin], 0x8000 + 254);
  EXPECT_EQ(dst[258 + kPpuLineOrigin], 0x8000 + 252);
  EXPECT_EQ(dst[259 + kPpuLineOrigin], kPpuBackdrop);
  for (uint16_t& d : dst) d = kPpuBackdrop;
  PpuMergePaddedBackground(p, dst, src, 1, 0);
  EXPECT_EQ(dst[-1 + kPpuLineOrigin], 0x8000 + 255);
  EXPECT_EQ(dst[256 + kPpuLineOrigin], 0x8000);

  // Stretch through the policy: a stretch band with E = 64 spreads 256 columns over 384.
  w(0x05, 0x01);
  w(0x2C, 0x01);
  tile(kBg1Chr, 1, 4, [](int col, int) { return col + 1; });
  fill_map(kBg1Map, 0x0001);
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerStretchBand(p, 0, 0, 200);
  draw(2);
  EXPECT_EQ(p->main_line[-64 + kPpuLineOrigin], 0x8001);
  EXPECT_EQ(p->main_line[319 + kPpuLineOrigin], 0x8008);
  EXPECT_EQ(p->main_line[-65 + kPpuLineOrigin], kPpuBackdrop);
}

TEST_F(PpuBg, ExtendedLayerDrawsMarginsDirectly) {
  w(0x05, 0x01);
  w(0x2C, 0x01);
  tile(kBg1Chr, 1, 4, [](int col, int) { return col + 1; });
  fill_map(kBg1Map, 0x0001);
  PpuSetExtraSpace(p, 16);
  draw(2);
  EXPECT_EQ(p->main_line[-16 + kPpuLineOrigin], 0x8001);  // map x -16
  EXPECT_EQ(p->main_line[-1 + kPpuLineOrigin], 0x8008);
  EXPECT_EQ(p->main_line[271 + kPpuLineOrigin], 0x8008);
  EXPECT_EQ(p->main_line[272 + kPpuLineOrigin], kPpuBackdrop);
}

// While a line enhancer is installed, 4-bpp layers keep to their viewport:
// BG1 and BG3 lose the margins, insets narrow it, and under mosaic the clip only
// filters writes (a run still shows the pixel at its own first column).
TEST_F(PpuBg, ViewportClipWhileEnhancerIsSet) {
  w(0x05, 0x01);
  w(0x2C, 0x03);
  tile(kBg1Chr, 1, 4, [](int col, int) { return col + 1; });
  tile(kBg2Chr, 1, 4, [](int col, int) { return col + 1; });
  fill_map(kBg1Map, 0x0001);
  fill_map(kBg2Map, 0x0001);
  PpuSetExtraSpace(p, 8);
  PpuSetWidescreenLineEnhancer(p, [](Ppu*, int, int, void*) {}, nullptr);
  auto bg = [&](int layer, bool mosaic) {
    PpuDrawVisibleLine(p, 2, 0, 0);  // tables
    for (int i = 0; i < kPpuLineLen; i++) p->main_line[i] = kPpuBackdrop;
    const uint16_t hi = layer ? 0xB100 : 0xC000, lo = layer ? 0x7100 : 0x8000;
    (mosaic ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_4bpp)(p, p->main_line, 2, 0, layer, hi, lo);
  };
  bg(0, false);
  EXPECT_EQ(main_at(-1), kPpuBackdrop);
  EXPECT_EQ(main_at(0), 0x8001);
  EXPECT_EQ(main_at(256), kPpuBackdrop);
  bg(1, false);
  EXPECT_EQ(main_at(-1), 0x7108);  // BG2 keeps its margins
  EXPECT_EQ(main_at(256), 0x7101);

  PpuSetWidescreenLayerViewportInset(p, 0, 2, 3);
  bg(0, false);
  EXPECT_EQ(main_at(1), kPpuBackdrop);
  EXPECT_EQ(main_at(2), 0x8003);
  EXPECT_EQ(main_at(252), 0x8005);
  EXPECT_EQ(main_at(253), kPpuBackdrop);

  w(0x06, 0x31);  // mosaic size 4 on BG1: columns 2 and 3 belong to the run sampled at column 0
  bg(0, true);
  EXPECT_EQ(main_at(1), kPpuBackdrop);
  EXPECT_EQ(main_at(2), 0x8001);
  EXPECT_EQ(main_at(3), 0x8001);
  EXPECT_EQ(main_at(4), 0x8005);
  EXPECT_EQ(main_at(253), kPpuBackdrop);
}

TEST_F(PpuBg, Mode0Bg4SortsUnderBg3AndMixesAsBg2) {
  w(0x05, 0x00);
  w(0x0A, 0x10);  // BG4 map 0x1000
  w(0x0C, 0x33);  // BG3 and BG4 chr 0x3000
  solid(0x3000, 1, 2, 1);
  fill_map(kBg3Map, 0x0001);
  fill_map(0x1000, 0x0001);
  w(0x2C, 0x0C);
  draw(1);
  EXPECT_EQ(main_at(0), 0x1200 + 64 + 1);  // same priority: BG3 stays in front
  w(0x2C, 0x08);
  draw(1);
  EXPECT_EQ(main_at(0), 0x1100 + 96 + 1);  // layer identity 1, like BG2
  fill_map(0x1000, 0x0001 | 0x2000);
  w(0x2C, 0x0C);
  draw(1);
  EXPECT_EQ(main_at(0), 0x3100 + 96 + 1);  // a high BG4 tile covers a low BG3 tile
  // Colour math reads the identity: BG4 pixels follow the BG2 bit of CGADSUB.
  color(96 + 1, 10);
  w(0x32, 0x20 | 5);
  w(0x31, 0x02);
  ppu_runLine(p, 1);
  EXPECT_EQ(at(1, 0), rgb(15));
}

TEST_F(PpuBg, AnchorBandAndHudSplitSpans) {
  PpuSetExtraSpace(p, 16);
  PpuWindows win;
  int16_t adj[8] = {};
  struct Expect {
    int16_t edges[6];
    int16_t adj[5];
  };
  const Expect anchored = {{-16, -6, 10, 200, 216, 272}, {16, 0, 0, 0, -16}};
  PpuSetWidescreenLayerAnchorBand(p, 0, 5, 100, 10, 200);
  PpuWindows_Clear(&win, p, 0, 50);
  ASSERT_TRUE(ppu_apply_anchor_band(p, 0, 50, &win, adj));
  ASSERT_EQ(win.count, 5);
  EXPECT_EQ(win.mask, 0x0A);
  for (int i = 0; i < 6; i++) EXPECT_EQ(win.edges[i], anchored.edges[i]) << i;
  for (int i = 0; i < 5; i++) EXPECT_EQ(adj[i], anchored.adj[i]) << i;
  PpuWindows_Clear(&win, p, 0, 100);  // line outside the band
  EXPECT_FALSE(ppu_apply_anchor_band(p, 0, 100, &win, adj));
  p->ws_anchor_x0[0] = 0;  // a0 = 0 never anchors
  PpuWindows_Clear(&win, p, 0, 50);
  EXPECT_FALSE(ppu_apply_anchor_band(p, 0, 50, &win, adj));

  // HUD split of BG3: columns 0..39 to the left edge, 200..255 to the right edge.
  PpuSetWidescreenHudSplit(p, 20, 40, 200);
  const Expect hud = {{-16, 24, 40, 200, 216, 272}, {16, 0, 0, 0, -16}};
  PpuWindows_Clear(&win, p, 2, 10);
  ASSERT_TRUE(ppu_apply_hud_split(p, 10, &win, adj));
  for (int i = 0; i < 6; i++) EXPECT_EQ(win.edges[i], hud.edges[i]) << i;
  for (int i = 0; i < 5; i++) EXPECT_EQ(adj[i], hud.adj[i]) << i;
  EXPECT_FALSE(ppu_apply_hud_split(p, 20, &win, adj));  // below the HUD lines only
  // Without the always-visible bit a windowed layer (more than one span) keeps its spans.
  win = {{0, 100, 256}, 2, 0x2};
  EXPECT_FALSE(ppu_apply_hud_split(p, 10, &win, adj));
  PpuSetWidescreenHudAlwaysVisible(p, 1);
  EXPECT_TRUE(ppu_apply_hud_split(p, 10, &win, adj));
}

// Centred extra space: the console columns stay in the middle and the margins
// open only where a band rule says so, showing only the layers it lets through.
TEST_F(PpuBg, HudBandOpensTheMarginsOfCentredExtraSpace) {
  w(0x05, 0x01);
  w(0x2C, 0x05);  // BG1 and BG3
  solid(0x3000, 1, 2, 1);
  fill_map(kBg3Map, 0x0001);
  solid(kBg1Chr, 1, 4, 2);
  fill_map(kBg1Map, 0x0001);
  color(1, 31);
  color(2, 31 << 5);
  std::vector<uint32_t> wide(288 * 40, 0xDEADBEEF);
  PpuBeginDrawing(p, wide.data(), 288 * 4, 1);
  PpuSetExtraSpaceCentered(p, 16);
  PpuSetWidescreenHudSplit(p, 20, 40, 200);
  auto row = [&](int line) { return &wide[(size_t)(line - 1) * 288]; };
  ppu_runLine(p, 5);  // a HUD line covers the margins; without the always-visible bit they stay black
  EXPECT_EQ(row(5)[0], 0u);
  EXPECT_EQ(row(5)[16], 0x00FF00u);
  PpuSetWidescreenHudAlwaysVisible(p, 1);
  ppu_runLine(p, 5);
  EXPECT_EQ(row(5)[0], 0xFF0000u);  // the BG3 HUD, moved out to the edges
  EXPECT_EQ(row(5)[287], 0xFF0000u);
  EXPECT_EQ(row(5)[16], 0x00FF00u);
  ppu_runLine(p, 30);  // below the HUD: only the console columns are written
  EXPECT_EQ(row(30)[15], 0xDEADBEEFu);
  EXPECT_EQ(row(30)[16], 0x00FF00u);
  EXPECT_EQ(row(30)[272], 0xDEADBEEFu);
}

TEST_F(PpuBg, ElasticAndWorldMirrorMerges) {
  uint16_t src[kPpuLineLen], dst[kPpuLineLen];
  for (int i = 0; i < kPpuLineLen; i++) src[i] = kPpuBackdrop;
  for (int c = 0; c < 256; c++) src[c + kPpuLineOrigin] = (uint16_t)(0x8000 + c);
  PpuSetExtraSpace(p, 16);
  auto at_col = [&](int c) { return (int)dst[c + kPpuLineOrigin] - 0x8000; };

  // One segment spreading 0..255 over -16..271: nearest source to each column centre.
  const PpuElasticSegment seg[2] = {{0, 256, -16, 272}, {10, 5, 0, 8}};  // the second is unusable
  for (uint16_t& d : dst) d = kPpuBackdrop;
  PpuMergeElasticBackground(p, dst, src, seg, 2);
  EXPECT_EQ(at_col(-16), 0);
  EXPECT_EQ(at_col(100), 103);
  EXPECT_EQ(at_col(271), 255);

  // World-mirror band x0 20, x1 100 at scroll 10: screen band 10..89.
  for (uint16_t& d : dst) d = kPpuBackdrop;
  PpuMergeWorldMirroredBackground(p, dst, src, 20, 100, 10);
  EXPECT_EQ(at_col(50), 50);
  EXPECT_EQ(at_col(5), 14);
  EXPECT_EQ(at_col(-16), 35);
  EXPECT_EQ(at_col(95), 84);
  EXPECT_EQ(dst[200 + kPpuLineOrigin], kPpuBackdrop);  // mirrored source outside the band
}

}  // namespace
