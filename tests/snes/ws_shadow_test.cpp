// Widescreen world-tilemap shadow: inert while off, the game's tilemap writes
// and the per-frame window capture, host prefills and forced tiles, lookups
// for margin columns and the periodic fold. The shadow is process-wide, so the
// fixture resets it before and after each test.
#include "snes/ws_shadow.h"

#include <gtest/gtest.h>

#include "runtime/common_cpu_infra.h"
#include "snes/ppu.h"

namespace {

struct WsShadow : ::testing::Test {
  Ppu* p = nullptr;
  int32_t saved_frame = 0;
  void SetUp() override {
    WsShadowReset();
    saved_frame = snes_frame_counter;
    p = ppu_init();
    ASSERT_NE(p, nullptr);
    ppu_reset(p);
  }
  void TearDown() override {
    WsShadowReset();
    snes_frame_counter = saved_frame;
    ppu_free(p);
  }
  // Layer 0 active for one frame at the given world position.
  void activate(int x, int y) {
    WsShadowSetWorld(0, x, y);
    EXPECT_EQ(WsShadowFrame(p), 2);
  }
  int cell(int x, int y, uint16_t* tile = nullptr) {
    uint16_t t = 0;
    const int r = WsShadowDebugCell(0, x, y, &t);
    if (tile) *tile = t;
    return r;
  }
  uint64_t stat(int which) {
    WsShadowMarginStats s;
    WsShadowGetMarginStats(0, &s);
    return s.counter[which];
  }
};

TEST_F(WsShadow, BothLayersOffChangeNothingAndGiveDefaults) {
  WsShadowSetWorld(0, 0, 0);  // requested and allocated, but no frame made it active
  p->vram[0] = 0x1234;
  WsShadowOnVramWrite(0, 0x1234);
  uint16_t t = 0;
  EXPECT_EQ(WsShadowLookupWorldTile(0, 0, 0, &t), 0);
  EXPECT_EQ(WsShadowLayerActive(0), 0);
  EXPECT_EQ(WsShadowLayerActive(1), 0);
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, 0, 0x77), 0x77);
  EXPECT_EQ(WsShadowTile(5, -8, 0, 0, 0, 0x77), 0x77);
  WsShadowMarginStats s;
  WsShadowGetMarginStats(7, &s);
  for (uint64_t v : s.counter) EXPECT_EQ(v, 0u);
  EXPECT_EQ(WsShadowWorldX(3), 0);
}

TEST_F(WsShadow, FrameCopiesTheLiveWindowAndActivatesForOneFrame) {
  p->bg_sc[0] = 0x04;  // tilemap at 0x0400, 32 columns
  p->vram[0x0400 + 2 * 32 + 1] = 0x0123;  // live cell (1, 2)
  WsShadowSetWorld(0, 800, 16);
  WsShadowSetScroll(0, 0, 0);  // the live window starts at tilemap cell (0, 0)
  EXPECT_EQ(WsShadowFrame(p), 2);
  EXPECT_EQ(WsShadowLayerActive(0), 1);
  uint16_t t = 0;
  ASSERT_EQ(WsShadowLookupWorldTile(0, 100 + 1, 2 + 2, &t), 1);
  EXPECT_EQ(t, 0x0123);
  EXPECT_EQ(WsShadowFrame(p), 1);  // no new request: inactive again
  EXPECT_EQ(WsShadowLayerActive(0), 0);
}

TEST_F(WsShadow, GameWritesLandInThePageTheViewportShows) {
  p->bg_sc[0] = 0x04;
  WsShadowSetWorld(0, 300, 0);
  activate(320, 0);  // tile 40: viewport page starts at world column 32, moving east
  struct Case {
    uint32_t addr;
    int wx, wy;
  } cases[] = {
      {0x0400 + 3 * 32 + 10, 32 + 10, 3},  // column 10, at or right of the viewport start
      {0x0400 + 5 * 32 + 2, 64 + 2, 5},    // column 2 is behind the start: ahead, the world moved east
  };
  for (const Case& c : cases) {
    WsShadowOnVramWrite(c.addr, 0x0ABC);
    uint16_t t = 0;
    EXPECT_EQ(WsShadowLookupWorldTile(0, c.wx, c.wy, &t), 1) << c.addr;
    EXPECT_EQ(t, 0x0ABC);
  }
  activate(312, 0);  // moving west now: the same column lands behind the viewport
  WsShadowOnVramWrite(0x0400 + 6 * 32 + 2, 0x0DEF);
  uint16_t t = 0;
  EXPECT_EQ(WsShadowLookupWorldTile(0, 32 + 2, 6, &t), 1);
  EXPECT_EQ(t, 0x0DEF);
  WsShadowOnVramWrite(0x0400 + 1024, 0x0FFF);  // past a 32-column tilemap
  EXPECT_EQ(WsShadowLookupWorldTile(0, 32, 0, &t), 0);
}

TEST_F(WsShadow, PrefillsGiveWayToTheGameAndForcedTilesButNotToEachOther) {
  activate(0, 0);  // the live window covers world cells (0..31, 0..28)
  WsShadowPrefillTile(0, 500, 100, 1);
  uint16_t t = 0;
  EXPECT_EQ(cell(500, 100, &t), 2);
  EXPECT_EQ(t, 1);
  WsShadowPrefillTile(0, 500, 100, 2);  // a prefilled cell takes a different prefill
  EXPECT_EQ(cell(500, 100, &t), 2);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(stat(kWsStatRePrefill), 1u);
  WsShadowForceTile(0, 500, 100, 3);
  EXPECT_EQ(cell(500, 100, &t), 1);
  WsShadowPrefillTile(0, 500, 100, 4);  // the forced tile stays
  EXPECT_EQ(cell(500, 100, &t), 1);
  EXPECT_EQ(t, 3);
  WsShadowOnVramWrite(30 * 32 + 6, 0x0042);  // the game writes tilemap row 30: world cell (6, 30)
  WsShadowPrefillTile(0, 6, 30, 9);
  EXPECT_EQ(cell(6, 30, &t), 1);
  EXPECT_EQ(t, 0x0042);
  WsShadowPrefillTile(0, 4096, 0, 1);
  EXPECT_EQ(stat(kWsStatPrefillOutside), 1u);
  WsShadowInvalidateTile(0, 500, 100);
  EXPECT_EQ(cell(500, 100), 0);
  // Retain history turns the plain prefill and force off.
  WsShadowSetRetainHistory(0, 1);
  WsShadowPrefillTile(0, 700, 100, 1);
  WsShadowForceTile(0, 700, 101, 1);
  EXPECT_EQ(cell(700, 100) + cell(700, 101), 0);
}

TEST_F(WsShadow, ForcedTilesRespectRecentGameWritesUpTo250Frames) {
  WsShadowSetRespectGameWrites(0, 300);  // clamped to 250
  activate(0, 0);
  snes_frame_counter = 10;
  WsShadowOnVramWrite(3, 0x0007);  // cell (3, 0) stamped with frame 10
  struct Case {
    int frame;
    uint16_t tile;
  } cases[] = {{11, 7}, {260, 7}, {261, 0x55}};
  for (const Case& c : cases) {
    snes_frame_counter = c.frame;
    WsShadowForceTile(0, 3, 0, 0x55);
    uint16_t t = 0;
    ASSERT_EQ(cell(3, 0, &t), 1);
    EXPECT_EQ(t, c.tile) << c.frame;
  }
  EXPECT_EQ(stat(kWsStatForceKept), 2u);
}

TEST_F(WsShadow, WestViewportTilesNeedRetainHistoryAndACellLeftOfTheWorld) {
  WsShadowSetRetainHistory(0, 1);
  activate(80, 0);  // world tile 10
  WsShadowForceWestViewportTile(0, 9, 28, 0x11);
  WsShadowForceWestViewportTile(0, 10, 0, 0x11);  // not left of the world x
  WsShadowForceWestViewportTile(0, 9, 29, 0x11);  // below the 29 rows of 8-pixel tiles
  EXPECT_EQ(cell(9, 28), 1);
  EXPECT_EQ(cell(10, 0) + cell(9, 29), 0);
  WsShadowPrefillWestViewportTile(0, 9, 28, 0x22);  // known already
  WsShadowPrefillWestViewportTile(0, 8, 0, 0x22);
  uint16_t t = 0;
  EXPECT_EQ(cell(9, 28, &t), 1);
  EXPECT_EQ(t, 0x11);
  EXPECT_EQ(cell(8, 0, &t), 1);
  EXPECT_EQ(t, 0x22);
  EXPECT_EQ(WsShadowPresentWorldY(0, 0), WsShadowScrollY(0));
}

TEST_F(WsShadow, MarginColumnsComeFromTheWorldThenTheBlankTileThenTheDefault) {
  activate(800, 0);
  WsShadowForceTile(0, 99, 0, 0x0099);   // one cell west of the viewport
  WsShadowForceTile(0, 132, 0, 0x0132);  // the cell at screen column 256
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, 0, 0xD), 0x0099);
  EXPECT_EQ(WsShadowTile(0, 256, 0, 0, 0, 0xD), 0x0132);
  EXPECT_EQ(WsShadowTile(0, 100, 0, 0, 0, 0xD), 0xD);  // inside the live picture
  EXPECT_EQ(WsShadowTile(0, 248, 0, 0, 0, 0xD), 0xD);  // a whole tile left of column 256
  EXPECT_EQ(WsShadowTile(0, -16, 0, 0, 0, 0xD), 0xD);  // unknown, no blank tile
  WsShadowSetBlankTile(0, 0x0B);
  EXPECT_EQ(WsShadowTile(0, -16, 0, 0, 0, 0xD), 0x0B);
  WsShadowSetBlankTile(0, 0x10000);  // out of range: none
  EXPECT_EQ(WsShadowTile(0, -16, 0, 0, 0, 0xD), 0xD);
  EXPECT_EQ(stat(kWsStatWestHit), 1u);
  EXPECT_EQ(stat(kWsStatEastHit), 1u);
  EXPECT_EQ(stat(kWsStatWestMiss), 3u);
  EXPECT_EQ(stat(kWsStatBlank), 1u);
}

TEST_F(WsShadow, PeriodicFoldRepeatsARowThatRepeatsEvery4Or8Or16Cells) {
  struct Case {
    int period;
    int d;
    int expect_column;  // -1: no fold, the default comes back
  } cases[] = {{4, 37, 1}, {8, 35, 3}, {8, 45, 5}, {16, 40, 8}, {0, 35, -1}};
  for (const Case& c : cases) {
    WsShadowReset();
    for (int col = 0; col < 32; col++)
      p->vram[col] = (uint16_t)(0x100 + (c.period ? col % c.period : col));
    WsShadowSetPeriodicFold(0);
    ASSERT_EQ(WsShadowFrame(p), 2);
    EXPECT_EQ(WsShadowLayerActive(0), 1);
    // Scroll 0: screen column 8 x d is d cells right of the analysed start.
    const uint16_t got = WsShadowTile(0, 8 * c.d, 0, 0, 0, 0xD);
    EXPECT_EQ(got, c.expect_column < 0 ? 0xD : 0x100 + c.expect_column) << c.period << " " << c.d;
  }
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, 0, 0xD), 0xD);  // west of the start: no fold
}

TEST_F(WsShadow, KeepAndWindowSettingsClampTheirRanges) {
  // Nothing reads them back directly; they must not disturb the store.
  WsShadowSetWestKeep(0, 40);
  WsShadowSetEastKeep(0, -3);
  WsShadowSetCaptureCols(0, 40);
  WsShadowSetRejectEastEcho(0, 1);
  WsShadowSetScroll(0, 8, 8);
  activate(0, 0);
  EXPECT_EQ(WsShadowScrollX(0), 0);  // the world position also sets the scroll
  WsShadowSetScroll(0, 8, 16);
  EXPECT_EQ(WsShadowScrollY(0), 16);
  EXPECT_EQ(WsShadowPresentWorldY(0, 0), WsShadowWorldY(0));
  WsShadowExtendEdges(0);
  WsShadowExtendSolidEdges(0);
  WsShadowContinueSeam(0);
  EXPECT_EQ(WsShadowLayerActive(0), 1);
}

}  // namespace
