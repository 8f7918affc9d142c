// Widescreen and overlay settings: what each setter validates and stores, and
// what a change of the extra space clears and keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "snes/ppu.h"
#include "tests/snes/ppu_test_scene.h"

namespace {

using PpuWs = PpuRecord;

// Calls the widescreen and overlay setters on a reset record and reads the stored fields back; no
// line is drawn. Band tables hold four layers per slot, so an entry sits at slot * 4 + layer, and
// the setters without a slot argument use slot 0. Bad input is clamped, masked, ignored or turned
// into an empty band, depending on the setter, and the tests pin down which. This first test also
// fixes an order for callers: extra space first, bands afterwards, because a change of the space
// wipes them.
TEST_F(PpuWs, ExtraSpaceCapsAt272AndClearsEveryBandButKeepsHudHintsMaskAndWiden) {
  const uint8_t hints[16] = {0x81};
  static uint32_t surf[256];
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerClamp(p, 1);
  PpuSetWidescreenLayerMirror(p, 2);
  PpuSetWidescreenLayerRepeat(p, 4);
  PpuSetWidescreenLayerClampBand(p, 0, 1, 9);
  PpuSetWidescreenLayerRepeatBand(p, 1, 1, 9);
  PpuSetWidescreenLayerStretchBand(p, 2, 1, 9);
  // Slot 1 of layer 3 is entry 1 * 4 + 3 = 7. The world mirror below lands in entry 6 and the
  // elastic band in entry 5 * 4 + 3 = 23.
  PpuSetWidescreenLayerAnchorBandSlot(p, 1, 3, 1, 9, 5, 200);
  PpuSetWidescreenLayerMarginGap(p, 0, 3, 4);
  PpuSetWidescreenLayerViewportInset(p, 1, 2, 3);
  PpuSetWidescreenLayerWorldMirrorBandSlot(p, 1, 2, 1, 9, 100, 900);
  const PpuElasticSegment seg[1] = {{0, 256, -8, 264}};
  ASSERT_EQ(PpuSetWidescreenLayerElasticBandSlot(p, 5, 3, 1, 9, seg, 1), 1);
  PpuSetWidescreenWindowExpansion(p, 0x3F, 3);
  PpuSetWidescreenHudSplit(p, 20, 40, 200);
  PpuSetWidescreenHudAlwaysVisible(p, 1);
  PpuSetWsHudOamShiftRange(p, 4, 8);
  PpuWsSetOamLeftHints(p, hints);
  PpuSetWidescreenLayerMask(p, 0x5);
  PpuSetWidescreenBg3Widen(p, 30);
  PpuSetMode2LayerCapture(p, 0);
  ASSERT_EQ(PpuBindOverlaySurface(p, 2, surf, 1024), 1);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 2, 0, 0, 10, 10, 1));

  // Settings that tell a layer how to fill the side columns are dropped here. HUD, sprite hints,
  // layer mask, widening and captures stay, which is checked from hud_split on.
  PpuSetExtraSpace(p, 300);
  EXPECT_EQ(p->extra_space, 272);
  EXPECT_EQ(p->extra_left, 272);
  EXPECT_EQ(p->extra_right, 272);
  EXPECT_EQ(p->ws_layer_clamp | p->ws_layer_mirror | p->ws_layer_repeat, 0);
  EXPECT_EQ(p->ws_clamp_end[0] | p->ws_repeat_end[1] | p->ws_stretch_end[2], 0);
  EXPECT_EQ(p->ws_anchor_x1[7] | p->ws_gap_left[0] | p->ws_inset_right[1], 0);
  EXPECT_EQ(p->ws_wmirror_x1[6], 0);
  EXPECT_EQ(p->ws_elastic_count[23], 0);
  EXPECT_EQ(p->ws_elastic_seg[23][0].dst_x1, 0);
  EXPECT_EQ(p->ws_window_expansion | p->ws_window_expansion_mode, 0);
  EXPECT_EQ(p->hud_split, 0x80 | 20);
  EXPECT_EQ(p->hud_oam_band_line, 20);
  EXPECT_EQ(p->hud_oam_shift_count, 8);
  EXPECT_EQ(p->ws_oam_left_hints_on, 1);
  EXPECT_EQ(p->ws_oam_left_hints[0], 0x81);
  EXPECT_EQ(p->ws_layer_mask, 0x5);
  EXPECT_EQ(p->ws_bg3_widen, 30);
  EXPECT_EQ(p->mode2_capture_layer, 1);
  EXPECT_EQ(p->overlay_captures[2].x1, 10);

  PpuSetWidescreenLayerClampBand(p, 0, 1, 9);
  // The centred form stores the 40 but opens neither side, and it wipes the bands as well.
  PpuSetExtraSpaceCentered(p, 40);
  EXPECT_EQ(p->extra_space, 40);
  EXPECT_EQ(p->extra_left, 0);
  EXPECT_EQ(p->extra_right, 0);
  EXPECT_EQ(p->ws_clamp_end[0], 0);
  PpuSetExtraSpace(p, 0);
  EXPECT_EQ(p->extra_space, 0);
  PpuSetExtraSpace(p, -5);
  EXPECT_EQ(p->extra_left, 0);
}

TEST_F(PpuWs, SideSpaceStaysWithinTheExtraSpace) {
  PpuSetExtraSpace(p, 32);
  // Both sides are clamped to 0 up to the extra space: -5 becomes 0 and 1000 becomes 32.
  PpuSetExtraSideSpace(p, -5, 1000);
  EXPECT_EQ(p->extra_left, 0);
  EXPECT_EQ(p->extra_right, 32);
  PpuSetExtraSideSpace(p, 7, 31);
  EXPECT_EQ(p->extra_left, 7);
  EXPECT_EQ(p->extra_right, 31);
}

TEST(WsEnv, ExtraOverrideIsCappedAndReadOncePerProcess) {
  const char* raw = getenv("SNESHALCYN_WS_EXTRA");
  int expect = -1;
  if (raw && *raw) expect = std::min(atoi(raw), 272);
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = raw ? raw : "";
  // The expected value comes from the environment as found, so the check also holds when an
  // earlier call in this process has already filled the cache.
  EXPECT_EQ(PpuWsExtraOverride(), expect);
  setenv("SNESHALCYN_WS_EXTRA", "17", 1);
  EXPECT_EQ(PpuWsExtraOverride(), expect);  // cached from the first read
  if (raw)
    setenv("SNESHALCYN_WS_EXTRA", saved.c_str(), 1);
  else
    unsetenv("SNESHALCYN_WS_EXTRA");
}

TEST_F(PpuWs, HudSplitAndSpriteBandNeedOrderedEdges) {
  // The left edge has to be above 0 and below the right one, otherwise split and band become 0
  // while the edges are stored anyway. 0xFF lines are cut to 0x7F, since bit 7 of hud_split is the
  // always-visible flag.
  struct Case {
    uint8_t lines, left, right, split, band;
  } cases[] = {{20, 40, 200, 20, 20}, {20, 0, 200, 0, 0}, {20, 200, 40, 0, 0}, {20, 40, 40, 0, 0}, {0xFF, 1, 2, 0x7F, 0x7F}};
  for (const Case& c : cases) {
    PpuSetWidescreenHudSplit(p, c.lines, c.left, c.right);
    EXPECT_EQ(p->hud_split, c.split) << (int)c.lines << " " << (int)c.left << " " << (int)c.right;
    EXPECT_EQ(p->hud_oam_band_line, c.band);
    EXPECT_EQ(p->hud_oam_left_edge, c.left);
    EXPECT_EQ(p->hud_oam_right_edge, c.right);
  }
  PpuSetWidescreenHudAlwaysVisible(p, 1);
  PpuSetWidescreenHudSplit(p, 9, 10, 20);
  EXPECT_EQ(p->hud_split, 0x80 | 9);  // bit 7 kept
  PpuSetWidescreenHudAlwaysVisible(p, 0);
  EXPECT_EQ(p->hud_split, 9);
  PpuSetWsHudOamBand(p, 50, 0, 20);
  EXPECT_EQ(p->hud_oam_band_line, 0);
  EXPECT_EQ(p->hud_oam_right_edge, 20);
  PpuSetWsHudOamBand(p, 50, 10, 20);
  EXPECT_EQ(p->hud_oam_band_line, 50);
}

TEST_F(PpuWs, SpriteShiftRangesStayInsideOam) {
  // A range is cut at the end of OAM: 20 sprites from 120 leave 128 - 120 = 8. A start of 128 or a
  // count of 0 gives the empty range 0, 0. The second range follows the same rules in its own
  // fields.
  struct Case {
    int first, count, want_first, want_count;
  } cases[] = {{120, 20, 120, 8}, {128, 5, 0, 0}, {5, 0, 0, 0}, {0, 300, 0, 128}, {10, 4, 10, 4}};
  for (const Case& c : cases) {
    PpuSetWsHudOamShiftRange(p, c.first, c.count);
    EXPECT_EQ(p->hud_oam_shift_first, c.want_first) << c.first << "," << c.count;
    EXPECT_EQ(p->hud_oam_shift_count, c.want_count) << c.first << "," << c.count;
    PpuSetWsHudOamShiftRange2(p, c.first, c.count);
    EXPECT_EQ(p->hud_oam_shift2_first, c.want_first);
    EXPECT_EQ(p->hud_oam_shift2_count, c.want_count);
  }
  PpuSetWsHudOamShift(p, 200);
  EXPECT_EQ(p->hud_oam_shift_first, 0);
  EXPECT_EQ(p->hud_oam_shift_count, 128);
  PpuSetWsHudOamShift(p, 3);
  EXPECT_EQ(p->hud_oam_shift_count, 3);
}

TEST_F(PpuWs, OamHintSetsSwitchOnWithBitsAndOffWithNull) {
  // One bit per sprite: sprite n is bit n & 7 of byte n >> 3, so 127 is bit 7 of byte 15. Null
  // switches the set off and also clears its bits.
  uint8_t bits[16] = {};
  bits[15] = 0x80;  // sprite 127
  PpuWsSetOamRightHints(p, bits);
  EXPECT_EQ(p->ws_oam_right_hints_on, 1);
  EXPECT_EQ(p->ws_oam_right_hints[15], 0x80);
  PpuWsSetOamRightHints(p, nullptr);
  EXPECT_EQ(p->ws_oam_right_hints_on, 0);
  EXPECT_EQ(p->ws_oam_right_hints[15], 0);
  EXPECT_EQ(p->ws_oam_left_hints_on, 0);
}

TEST_F(PpuWs, LayerBandsIgnoreBadLayersAndSlotsAndClearInvalidRanges) {
  PpuSetWidescreenLayerMask(p, 0xFF);
  EXPECT_EQ(p->ws_layer_mask, 0xF);
  PpuSetWidescreenLayerClampBand(p, 4, 1, 9);
  PpuSetWidescreenLayerMarginGap(p, 4, 1, 9);
  EXPECT_EQ(p->ws_gap_right[3], 0);
  PpuSetWidescreenLayerRepeatBand(p, 3, 9, 1);  // empty bands are stored as given
  EXPECT_EQ(p->ws_repeat_start[3], 9);

  PpuSetWidescreenLayerAnchorBand(p, 2, 5, 100, 10, 200);
  EXPECT_EQ(p->ws_anchor_x1[2], 200);
  struct Case {
    uint8_t start, end, x0, x1;
  } bad[] = {{100, 5, 10, 200}, {5, 100, 0, 200}, {5, 100, 200, 10}};
  for (const Case& c : bad) {
    // A valid band goes in first, so the zeros afterwards prove that a bad range clears the entry
    // and does not just leave it alone.
    PpuSetWidescreenLayerAnchorBand(p, 2, 5, 100, 10, 200);
    PpuSetWidescreenLayerAnchorBand(p, 2, c.start, c.end, c.x0, c.x1);
    EXPECT_EQ(p->ws_anchor_start[2] | p->ws_anchor_end[2] | p->ws_anchor_x0[2] | p->ws_anchor_x1[2], 0);
  }
  PpuSetWidescreenLayerAnchorBandSlot(p, 2, 0, 5, 100, 10, 200);  // slot 2 ignored
  EXPECT_EQ(p->ws_anchor_x1[0], 0);
  PpuSetWidescreenLayerAnchorBandSlot(p, 1, 0, 5, 100, 10, 200);
  EXPECT_EQ(p->ws_anchor_x1[4], 200);

  PpuSetWidescreenLayerWorldMirrorBand(p, 1, 0, 50, 300, 2000);
  EXPECT_EQ(p->ws_wmirror_x1[1], 2000);
  PpuSetWidescreenLayerWorldMirrorBand(p, 1, 0, 50, 2000, 300);
  EXPECT_EQ(p->ws_wmirror_end[1] | p->ws_wmirror_x0[1] | p->ws_wmirror_x1[1], 0);
  PpuSetWidescreenLayerWorldMirrorBandSlot(p, 1, 3, 0, 50, 1, 2);
  EXPECT_EQ(p->ws_wmirror_x1[7], 2);

  PpuSetWidescreenWindowExpansion(p, 0xFF, 0xFF);
  EXPECT_EQ(p->ws_window_expansion, 0x3F);
  EXPECT_EQ(p->ws_window_expansion_mode, 3);
}

TEST_F(PpuWs, ElasticBandsKeepOnlyOrderedSegmentLists) {
  // The second target starts at 100, exactly where the first ends: touching is allowed,
  // overlapping is not. Targets may lie outside 0 to 256, sources may not.
  const PpuElasticSegment good[2] = {{0, 128, -16, 100}, {128, 256, 100, 272}};
  EXPECT_EQ(PpuSetWidescreenLayerElasticBandSlot(p, 2, 1, 10, 50, good, 2), 1);
  const int i = 2 * 4 + 1;
  EXPECT_EQ(p->ws_elastic_count[i], 2);
  EXPECT_EQ(p->ws_elastic_seg[i][1].dst_x1, 272);
  struct Case {
    const char* what;
    PpuElasticSegment seg[2];
    int count;
    uint8_t start, end;
  } bad[] = {
      {"second starts left of the first's end", {{0, 128, -16, 100}, {128, 256, 99, 272}}, 2, 10, 50},
      {"source past 256", {{0, 257, 0, 10}, {}}, 1, 10, 50},
      {"negative source", {{-1, 20, 0, 10}, {}}, 1, 10, 50},
      {"empty target", {{0, 20, 10, 10}, {}}, 1, 10, 50},
      {"empty band", {{0, 20, 0, 10}, {}}, 1, 50, 50},
      {"no segments", {{0, 20, 0, 10}, {}}, 0, 10, 50},
      {"nine segments", {{0, 20, 0, 10}, {}}, 9, 10, 50},
  };
  for (const Case& c : bad) {
    // Stored anew for each case, so that the zeros below can only come from the refusal.
    ASSERT_EQ(PpuSetWidescreenLayerElasticBandSlot(p, 2, 1, 10, 50, good, 2), 1);
    // A count of nine has to be refused before the list is read, as c.seg holds two segments.
    EXPECT_EQ(PpuSetWidescreenLayerElasticBandSlot(p, 2, 1, c.start, c.end, c.seg, c.count), 0) << c.what;
    EXPECT_EQ(p->ws_elastic_start[i] | p->ws_elastic_end[i] | p->ws_elastic_count[i], 0) << c.what;
    EXPECT_EQ(p->ws_elastic_seg[i][1].dst_x1, 0) << c.what;
  }
  EXPECT_EQ(PpuSetWidescreenLayerElasticBandSlot(p, 2, 1, 10, 50, nullptr, 1), 0);
  EXPECT_EQ(PpuSetWidescreenLayerElasticBandSlot(p, 6, 1, 10, 50, good, 2), 0);  // slot 6 ignored
  EXPECT_EQ(PpuSetWidescreenLayerElasticBand(p, 0, 10, 50, good, 2), 1);
  EXPECT_EQ(p->ws_elastic_count[0], 2);
}

TEST_F(PpuWs, ElasticSplitBandSlidesTheOuterColumnsAndStretchesTheBandsBetween) {
  PpuSetExtraSpace(p, 32);
  PpuSetExtraSideSpace(p, 16, 24);
  using Segs = std::vector<std::vector<int>>;
  // The four edges cut the 256 columns into five parts: 0 to a slides left by 16, a to b
  // stretches, b to c stays, c to d stretches and d to 256 slides right by 24. With 40, 100, 150,
  // 220 the stretched parts map 40..100 to 24..100 and 150..220 to 150..244. Parts of zero width
  // are left out, so 0, 100, 100, 256 gives two segments.
  struct Case {
    int a, b, c, d, stored;
    Segs segs;
  } cases[] = {
      {40, 100, 150, 220, 1,
       {{0, 40, -16, 24}, {40, 100, 24, 100}, {100, 150, 100, 150}, {150, 220, 150, 244}, {220, 256, 244, 280}}},
      {0, 100, 100, 256, 1, {{0, 100, -16, 100}, {100, 256, 100, 280}}},
      {50, 50, 200, 100, 1, {{0, 256, 0, 256}}},  // neither pair ordered: identity
      {40, 100, 200, 150, 0, {}},                 // only one pair ordered
      {40, 120, 100, 220, 0, {}},                 // c left of b
      {40, 100, 150, 257, 0, {}},                 // d past 256
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PpuSetWidescreenLayerElasticSplitBandSlot(p, 3, 2, 0, 224, c.a, c.b, c.c, c.d), c.stored) << c.a;
    const int i = 3 * 4 + 2;
    // The cases share one entry, so a count of 0 after a refusal shows that the segments of an
    // earlier case are gone.
    ASSERT_EQ(p->ws_elastic_count[i], c.segs.size()) << c.a;
    for (size_t k = 0; k < c.segs.size(); k++) {
      const PpuElasticSegment& s = p->ws_elastic_seg[i][k];
      EXPECT_EQ((std::vector<int>{s.src_x0, s.src_x1, s.dst_x0, s.dst_x1}), c.segs[k]) << c.a << " segment " << k;
    }
  }
}

TEST_F(PpuWs, Mode2CaptureAndLineEnhancerSetters) {
  // The result is the layer plus one, with 0 for off. Layer 2 is not accepted and switches a
  // running capture off, after which the getter returns null.
  EXPECT_EQ(PpuSetMode2LayerCapture(p, 0), 1);
  EXPECT_EQ(PpuGetMode2LayerCapture(p), &p->mode2_capture[0][0]);
  EXPECT_EQ(PpuSetMode2LayerCapture(p, 1), 2);
  EXPECT_EQ(PpuSetMode2LayerCapture(p, 2), 0);
  EXPECT_EQ(PpuGetMode2LayerCapture(p), nullptr);
  EXPECT_EQ(PpuGetMode2Bg1Palette(p), &p->mode2_bg1_palette[0][0]);
  int ctx = 0;
  // Without a function the context is not kept either.
  PpuSetWidescreenLineEnhancer(p, nullptr, &ctx);
  EXPECT_EQ(p->line_enhancer_ctx, nullptr);
  PpuSetWidescreenLineEnhancer(p, [](Ppu*, int, int, void*) {}, &ctx);
  EXPECT_EQ(p->line_enhancer_ctx, &ctx);
}

TEST_F(PpuWs, OverlaySurfacesNeedAWordAlignedPitchOfAtLeastARow) {
  static uint32_t surf[800 * 4];
  // A row is 256 pixels of 4 bytes, so 1024 is the smallest pitch. The largest is 3200, or 800
  // pixels: 3204 is a multiple of 4 and still refused.
  struct Case {
    uint32_t pitch;
    int ok;
  } cases[] = {{1020, 0}, {1026, 0}, {1024, 1}, {3200, 1}, {3203, 0}, {3204, 0}, {1000, 0}};
  uint32_t stored = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(PpuBindOverlaySurface(p, 3, surf, c.pitch), c.ok) << c.pitch;
    if (c.ok) stored = c.pitch;
    EXPECT_EQ(p->overlay_pitch[3], stored) << c.pitch;  // a refused pitch changes nothing
  }
  EXPECT_EQ(PpuBindOverlaySurface(p, 5, surf, 1024), 0);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 3, 0, 0, 8, 8, 1));
  // A null surface unbinds and returns 1; its pitch is not checked, and the capture is emptied
  // too.
  EXPECT_EQ(PpuBindOverlaySurface(p, 3, nullptr, 0), 1);
  EXPECT_EQ(p->overlay_surface[3], nullptr);
  EXPECT_EQ(p->overlay_pitch[3], 0u);
  EXPECT_EQ(p->overlay_captures[3].x1, 0);
}

TEST_F(PpuWs, OverlayCaptureClampsToTheDrawableArea) {
  // The arguments are x, y, width and height, stored as edges: -300 + 400 = 100, and 10 + 300 =
  // 310 is cut to 240. Columns end at 256 + 272 = 528.
  ASSERT_TRUE(PpuSetOverlayCapture(p, 4, -300, 10, 400, 300, 1));
  const PpuOverlayCapture& c = p->overlay_captures[4];
  EXPECT_EQ(c.x0, -272);
  EXPECT_EQ(c.x1, 100);
  EXPECT_EQ(c.y0, 10);
  EXPECT_EQ(c.y1, 240);
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.oam_first, 0);
  EXPECT_EQ(c.oam_count, 128);
  EXPECT_TRUE(PpuSetOverlayCapture(p, 1, 500, -5, 100, 10, 0xFE));
  EXPECT_EQ(p->overlay_captures[1].x1, 528);
  EXPECT_EQ(p->overlay_captures[1].y0, 0);
  EXPECT_EQ(p->overlay_captures[1].flag, 0);
  EXPECT_EQ(p->overlay_captures[1].oam_count, 0);  // only capture 4 has an OAM range
  EXPECT_FALSE(PpuSetOverlayCapture(p, 5, 0, 0, 10, 10, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(p, 0, 0, 0, 0, 10, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(p, 0, 0, 0, 10, -1, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(p, 0, 600, 0, 10, 10, 0));  // right of column 527
  EXPECT_FALSE(PpuSetOverlayCapture(p, 0, 0, 240, 10, 10, 0));  // below line 240
  // x plus width is larger than an int can hold; the rectangle is refused like others right of the
  // picture.
  EXPECT_FALSE(PpuSetOverlayCapture(p, 0, 2147483000, 0, 2000, 10, 0));
}

TEST_F(PpuWs, OverlayOamRangeNeedsACaptureAndStaysInsideOam) {
  EXPECT_FALSE(PpuSetOverlayOamRange(p, 0, 10));  // capture 4 empty
  ASSERT_TRUE(PpuSetOverlayCapture(p, 4, 0, 0, 10, 10, 0));
  EXPECT_FALSE(PpuSetOverlayOamRange(p, 128, 1));
  EXPECT_FALSE(PpuSetOverlayOamRange(p, 0, 0));
  // This range is refused where the sprite shift ranges would be cut: 100 + 29 = 129 is past the
  // 128 sprites, 100 + 28 fits exactly.
  EXPECT_FALSE(PpuSetOverlayOamRange(p, 100, 29));
  EXPECT_TRUE(PpuSetOverlayOamRange(p, 100, 28));
  EXPECT_EQ(p->overlay_captures[4].oam_first, 100);
  EXPECT_EQ(p->overlay_captures[4].oam_count, 28);
}

TEST_F(PpuWs, ClearingCapturesKeepsSurfacesClearingBindingsDropsBoth) {
  static uint32_t surf[256 * 4];
  ASSERT_EQ(PpuBindOverlaySurface(p, 0, surf, 1024), 1);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 0, 0, 0, 10, 10, 0));
  PpuClearOverlayCaptures(p);
  EXPECT_EQ(p->overlay_captures[0].x1, 0);
  EXPECT_EQ(p->overlay_surface[0], surf);
  // Captured again, because the first clear emptied it and the last check would otherwise pass
  // without proving anything.
  ASSERT_TRUE(PpuSetOverlayCapture(p, 0, 0, 0, 10, 10, 0));
  PpuClearOverlayBindings(p);
  EXPECT_EQ(p->overlay_surface[0], nullptr);
  EXPECT_EQ(p->overlay_pitch[0], 0u);
  EXPECT_EQ(p->overlay_captures[0].x1, 0);
}

}  // namespace
