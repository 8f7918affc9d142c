// HD frame record: limits, deduplicated pictures and tile maps, line
// validation, sealing with fitted camera runs, the plane transform, views and
// copies between frames.
#include "snes/hd_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The seed fills the first four bytes and the rest stays zero, so equal seeds give byte-equal
// pictures that a frame can share and different seeds give distinct ones. Seed 0 is the all-zero
// picture.
std::vector<uint8_t> picture(uint32_t seed) {
  std::vector<uint8_t> p(kHdPictureBytes, 0);
  memcpy(p.data(), &seed, sizeof seed);
  return p;
}

// The line record l lives on the heap and is reused from call to call, so a test that fills it by
// hand calls clear_line first or inherits the previous fields. TearDown may pass a null f, which
// the destroy call accepts.
struct HdFrameTest : ::testing::Test {
  SnesHdFrame* f = nullptr;
  std::unique_ptr<SnesHdLine> l = std::make_unique<SnesHdLine>();
  void TearDown() override { SnesHdFrameDestroy(f); }

  // Overwrites f without destroying the old frame, so a test that calls it again must destroy f
  // first. The picture added by default takes index 0, the index a cleared line refers to; without
  // it a camera line would be refused.
  void make(int w, int n, bool with_picture = true) {
    f = SnesHdFrameCreate(w, n);
    ASSERT_NE(f, nullptr);
    if (with_picture) {
      ASSERT_EQ(SnesHdFrameAddPicture(f, picture(0).data()), 0);
    }
  }
  void clear_line() { *l = SnesHdLine{}; }
  void native(int index) {
    clear_line();
    l->kind = kHdKindNative;
    ASSERT_TRUE(SnesHdFrameSetLine(f, index, l.get()));
  }
  void native_all() {
    for (uint32_t i = 0; i < f->lineCount; i++) native((int)i);
  }
  // A camera line: the four matrix values, centre and scrolls at 0 unless given.
  void cam(int index, int line, double a, double b = 0, double c = 0, double d = 256, uint16_t key = 0) {
    // The eight camera values are the four matrix entries, then centre x and y, then horizontal
    // and vertical scroll. The line number is separate from the row index, because runs and fits
    // go by the line number.
    clear_line();
    l->kind = kHdKindCamera;
    l->lineNumber = (uint16_t)line;
    l->runKey = key;
    const double v[8] = {a, b, c, d, 0, 0, 0, 0};
    memcpy(l->camera, v, sizeof v);
    ASSERT_TRUE(SnesHdFrameSetLine(f, index, l.get()));
  }
  // Returns the plane position at the line's start in elements 0 and 1 and the step per column in
  // 2 and 3. The parameter x is the position within the line, from 0 up to but not including 1. A
  // refusal is recorded as a failure but does not stop the test.
  std::vector<double> transform(int line, double x) {
    double out[4] = {};
    EXPECT_TRUE(SnesHdFrameTransform(f, line, x, out));
    return {out[0], out[1], out[2], out[3]};
  }
};

// Widths run from 1 to 1024 and line counts from 1 to 512. The pairs sit on both sides of each
// limit, and the refused ones also pass a null frame to the destroy call.
TEST_F(HdFrameTest, CreateKeepsWidthAndLineLimits) {
  struct Case {
    int w, n;
    bool ok;
  } cases[] = {{1, 1, true}, {1024, 512, true}, {1025, 1, false}, {1, 513, false}, {0, 1, false}, {1, 0, false}};
  for (const Case& c : cases) {
    SnesHdFrame* g = SnesHdFrameCreate(c.w, c.n);
    EXPECT_EQ(g != nullptr, c.ok) << c.w << "x" << c.n;
    if (g) {
      EXPECT_EQ(g->sampling, 1u);
    }
    SnesHdFrameDestroy(g);
  }
  make(8, 1, false);
  // Sampling accepts 4 and refuses 0 and 5. Sealing freezes it, so the later request for 2 must
  // leave the 4 in place.
  EXPECT_FALSE(SnesHdFrameSetSampling(f, 0));
  EXPECT_FALSE(SnesHdFrameSetSampling(f, 5));
  EXPECT_TRUE(SnesHdFrameSetSampling(f, 4));
  native_all();
  ASSERT_TRUE(SnesHdFrameSeal(f));
  EXPECT_FALSE(SnesHdFrameSetSampling(f, 2));
  EXPECT_EQ(f->sampling, 4u);
  SnesHdFrameDestroy(nullptr);
  EXPECT_EQ(SnesHdFrameAddPicture(nullptr, picture(0).data()), -1);
  EXPECT_FALSE(SnesHdFrameSeal(nullptr));
}

TEST_F(HdFrameTest, PicturesAreSharedAndThe513thFailsTheFrame) {
  make(8, 1, false);
  EXPECT_EQ(SnesHdFrameAddPicture(f, picture(7).data()), 0);
  EXPECT_EQ(SnesHdFrameAddPicture(f, picture(7).data()), 0);
  // Seed 7, added twice, took only index 0, so these 511 new seeds get indexes 1 to 511 and fill
  // the frame to exactly 512.
  for (uint32_t i = 1; i < 512; i++) ASSERT_EQ(SnesHdFrameAddPicture(f, picture(1000 + i).data()), (int)i);
  EXPECT_EQ(f->pictureCount, 512u);
  EXPECT_FALSE(f->failed);
  EXPECT_EQ(SnesHdFrameAddPicture(f, picture(99999).data()), -1);
  EXPECT_TRUE(f->failed);
  // A failed frame refuses everything, even an equal picture, and is neither sealed nor viewed.
  EXPECT_EQ(SnesHdFrameAddPicture(f, picture(7).data()), -1);
  // This native line would be accepted by a healthy frame, so the refusal can come only from the
  // failed state.
  clear_line();
  l->kind = kHdKindNative;
  EXPECT_FALSE(SnesHdFrameSetLine(f, 0, l.get()));
  EXPECT_FALSE(SnesHdFrameSeal(f));
  SnesHdView v;
  EXPECT_FALSE(SnesHdFrameView(f, &v));
}

TEST_F(HdFrameTest, PictureHashGoesWordByWord) {
  // Swapping the two bytes of one word changes the picture and its hash.
  std::vector<uint8_t> a = picture(0), b = picture(0);
  // Bytes 10 and 11 are the two halves of one 16-bit word. A hash that merely summed bytes would
  // give both pictures the same value.
  a[10] = 1;
  b[11] = 1;
  EXPECT_NE(SnesHdPictureHash(a.data()), SnesHdPictureHash(b.data()));
  make(8, 1, false);
  EXPECT_EQ(SnesHdFrameAddPicture(f, a.data()), 0);
  EXPECT_EQ(SnesHdFrameAddPicture(f, b.data()), 1);
  EXPECT_EQ(f->pictures[0]->hash, SnesHdPictureHash(a.data()));
}

TEST_F(HdFrameTest, TilemapsArePowersOfTwoAndThe17thIsRefusedWithoutFailing) {
  make(8, 1);
  // The buffer is large enough for the biggest shape allowed, 1024 x 512, so the accepted calls
  // below stay within it.
  std::vector<uint8_t> cells(1024 * 512, 3);
  // Three limits, one per call: a width of 3 is no power of two, 2048 is past the greatest width
  // and 1024 past the greatest height.
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 3, 4), -1);
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 2048, 1), -1);
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 1, 1024), -1);
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 1024, 512), 0);
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 1024, 512), 0);
  // The same cells in another shape are another tile map.
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 4, 2), 1);
  // 4 x 2 and 2 x 4 both read the same eight cells, so only the stored shape can tell them apart.
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 2, 4), 2);
  // Indexes 0 to 2 are taken, so thirteen more maps bring the count to 16. Changing the first cell
  // keeps them from being shared.
  for (int i = 3; i < 16; i++) {
    cells[0] = (uint8_t)i;
    ASSERT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 8, 8), i);
  }
  // A value not used before rules out a match with a stored map, so the refusal comes from the
  // limit. Unlike one picture too many, it leaves the frame usable, and it still seals.
  cells[0] = 200;
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 8, 8), -1);
  EXPECT_FALSE(f->failed);
  native_all();
  EXPECT_TRUE(SnesHdFrameSeal(f));
  EXPECT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 1, 1), -1);  // sealed
}

TEST_F(HdFrameTest, SetLineValidatesKindReferencesAndLimits) {
  make(256, 2);
  // Kind 3 limits hold over the whole line, not just at its start. A delta of 3e8 is refused
  // because start 0 plus delta passes 2.56e8 at the bottom. The 1.5e9 case ends at -1.5e9 + 1.5e9
  // = 0, yet is refused for the size of its separate values.
  struct Case {
    const char* what;
    void (*edit)(SnesHdLine*);
    bool ok;
  } cases[] = {
      {"kind 0", [](SnesHdLine* x) { x->kind = 0; }, false},
      {"kind 5", [](SnesHdLine* x) { x->kind = 5; }, false},
      {"brightness 16", [](SnesHdLine* x) { x->brightness = 16; }, false},
      {"tile map 1 of 0", [](SnesHdLine* x) { x->tilemapIndex = 1; }, false},
      {"picture 1 of 1", [](SnesHdLine* x) { x->pictureIndex = 1; }, false},
      {"camera 32768", [](SnesHdLine* x) { x->camera[0] = 32768; }, true},
      {"camera 40000", [](SnesHdLine* x) { x->camera[0] = 40000; }, false},
      {"camera -40000", [](SnesHdLine* x) { x->camera[6] = -40000; }, false},
      {"camera NaN", [](SnesHdLine* x) { x->camera[3] = NAN; }, false},
      {"line 512", [](SnesHdLine* x) { x->lineNumber = 512; }, true},
      {"line 513", [](SnesHdLine* x) { x->lineNumber = 513; }, false},
      {"kind 3 in range", [](SnesHdLine* x) { x->kind = 3, x->planeStart[0] = 2.5e8; }, true},
      // Step 1e6 over 256 columns reaches 2.56e8 exactly at the row's end.
      {"kind 3 end point at limit", [](SnesHdLine* x) { x->kind = 3, x->planeStart[2] = 1e6; }, true},
      {"kind 3 end point past limit", [](SnesHdLine* x) { x->kind = 3, x->planeStart[2] = 1.0001e6; }, false},
      {"kind 3 end point via delta", [](SnesHdLine* x) { x->kind = 3, x->planeDelta[1] = 3e8; }, false},
      {"kind 3 value past 1e9", [](SnesHdLine* x) { x->kind = 3, x->planeDelta[0] = 1.5e9, x->planeStart[0] = -1.5e9; }, false},
      {"kind 3 infinite", [](SnesHdLine* x) { x->kind = 3, x->planeDelta[3] = INFINITY; }, false},
      {"kind 1 ignores the picture", [](SnesHdLine* x) { x->kind = 1, x->pictureIndex = 9; }, true},
  };
  for (const Case& c : cases) {
    clear_line();
    l->kind = kHdKindCamera;
    // Fits are worked out at sealing, so a mask handed in by the caller must not survive. The
    // stored copy is checked for 0 below.
    l->fitMask = 0xF;
    c.edit(l.get());
    EXPECT_EQ(SnesHdFrameSetLine(f, 0, l.get()), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(f->lines[0].fitMask, 0) << c.what;
    }
  }
  // The last case left a valid line in l, so these two refusals are due to the index alone.
  EXPECT_FALSE(SnesHdFrameSetLine(f, 2, l.get()));
  EXPECT_FALSE(SnesHdFrameSetLine(f, -1, l.get()));
}

TEST_F(HdFrameTest, SealNeedsEveryLineAndThenFreezesTheFrame) {
  make(8, 3);
  native(0);
  native(2);
  EXPECT_FALSE(SnesHdFrameSeal(f));
  EXPECT_FALSE(f->sealed);
  native(1);
  EXPECT_TRUE(SnesHdFrameSeal(f));
  EXPECT_FALSE(SnesHdFrameSeal(f));
  EXPECT_FALSE(SnesHdFrameSetLine(f, 0, l.get()));
  EXPECT_EQ(SnesHdFrameAddPicture(f, picture(5).data()), -1);
  // A refusal because of the seal differs from running out of room: it does not mark the frame as
  // failed.
  EXPECT_FALSE(f->failed);
}

// Records made after others were destroyed (whose line arrays are kept for
// reuse, larger or the same size) start with every line unset all the same.
TEST_F(HdFrameTest, ARecordMadeAfterOthersStartsWithEveryLineUnset) {
  for (int n : {224, 224, 100, 224}) {
    make(342, n);
    native_all();
    ASSERT_TRUE(SnesHdFrameSeal(f));
    SnesHdFrameDestroy(f);
    // Clearing f keeps TearDown from destroying the same frame a second time.
    f = nullptr;
  }
  // The sizes now ask for a smaller record first and then for equal ones. A kind left over from
  // the earlier native lines would show in the loop, and would also let the seal with one line set
  // succeed.
  for (int n : {100, 224, 224}) {
    make(342, n);
    for (int i = 0; i < n; i++) ASSERT_EQ(f->lines[i].kind, kHdKindUnset) << n << " line " << i;
    native(0);
    EXPECT_FALSE(SnesHdFrameSeal(f)) << n;
    SnesHdFrameDestroy(f);
    f = nullptr;
  }
}

// Camera values whose reciprocal is exactly linear in the line, except where perturbed.
double recip_line(int line) { return 1.0 / (0.004 + 0.0001 * line); }

TEST_F(HdFrameTest, CameraRunsAreTrimmedToTheirCoreBeforeFitting) {
  make(8, 20);
  native_all();
  // Run of 8 (lines 0-7): one line trimmed at each end, so the perturbed ends do not move the fit.
  for (int i = 0; i < 8; i++) cam(i, 10 + i, recip_line(10 + i) + (i == 0 || i == 7 ? 3.0 : 0.0), 0, 0, 256, 1);
  // Run of 4 (lines 8-11): all four in the core, so the perturbed first line moves the fit.
  for (int i = 8; i < 12; i++) cam(i, 10 + i, recip_line(10 + i) + (i == 8 ? 1.0 : 0.0), 0, 0, 256, 2);
  // Run of 3 (lines 12-14): never fitted.
  for (int i = 12; i < 15; i++) cam(i, 10 + i, recip_line(10 + i), 0, 0, 256, 3);
  // Line numbers run on from 10 to 24 without a gap, so the run keys 1, 2 and 3 are what separates
  // the three runs.
  ASSERT_TRUE(SnesHdFrameSeal(f));
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(f->lines[i].fitMask, 1) << i;
    EXPECT_NEAR(f->lines[i].fitSlope[0], 0.0001, 1e-12) << i;
    EXPECT_NEAR(f->lines[i].fitIntercept[0], 0.004, 1e-10) << i;
    EXPECT_EQ(f->lines[i].fitIntercept[3], 256.0);  // constant component: its value, no bit
    EXPECT_EQ(f->lines[i].fitSlope[3], 0.0);
  }
  for (int i = 8; i < 12; i++) {
    EXPECT_EQ(f->lines[i].fitMask, 1) << i;
    const double expect = (1.0 / recip_line(21) - 1.0 / (recip_line(18) + 1.0)) / 3.0;
    EXPECT_NEAR(f->lines[i].fitSlope[0], expect, 1e-12) << i;
  }
  for (int i = 12; i < 20; i++) EXPECT_EQ(f->lines[i].fitMask, 0) << i;
}

TEST_F(HdFrameTest, ASignChangeInsideARunLeavesItUnfitted) {
  make(8, 8);
  // The second value runs -20, -14, -8, -2, 4 and so on to 22. Its reciprocal has no straight line
  // through the zero crossing, and this one component keeps the first, which would fit by itself,
  // from being fitted too. Steps of 6 are small enough to keep the eight lines in one run.
  for (int i = 0; i < 8; i++) cam(i, 10 + i, recip_line(10 + i), -20.0 + 6.0 * i);
  ASSERT_TRUE(SnesHdFrameSeal(f));
  for (int i = 0; i < 8; i++) EXPECT_EQ(f->lines[i].fitMask, 0) << i;
}

TEST_F(HdFrameTest, AToleranceMissFallsBackToLeastSquaresOrToNoFit) {
  // Core lines 1-6; the two-point fit through lines 1 and 6 misses the bump in the middle.
  struct Case {
    double bump;
    bool fitted;
  } cases[] = {{8.0, true}, {12.0, false}};
  for (const Case& c : cases) {
    // make would lose the frame of the round before. In the first round f is null.
    SnesHdFrameDestroy(f);
    make(8, 8);
    // Both end points of the core are 256, so the two-point fit is flat at 256 and misses the
    // middle by the bump. Least squares is flat at the mean reciprocal. For bump 8 that is a value
    // near 261.3, at most 5.3 from a core line, and is kept; for 12 it is near 263.9, up to 7.9
    // off, and no fit remains.
    const double v[8] = {256, 256, 256 + c.bump, 256 + c.bump, 256 + c.bump, 256 + c.bump, 256, 256};
    for (int i = 0; i < 8; i++) cam(i, 10 + i, v[i]);
    ASSERT_TRUE(SnesHdFrameSeal(f));
    EXPECT_EQ(f->lines[3].fitMask, c.fitted ? 1 : 0) << c.bump;
    if (!c.fitted) continue;
    double mean = 0;
    for (int i = 1; i < 7; i++) mean += 1.0 / v[i] / 6.0;
    EXPECT_NEAR(f->lines[3].fitSlope[0], 0.0, 1e-15);
    EXPECT_NEAR(f->lines[3].fitIntercept[0], mean, 1e-15);
  }
}

TEST_F(HdFrameTest, LinesLeaveACameraRunOnAnyMismatch) {
  make(8, 2);
  // Two values match if they are close either in proportion or outright. 380 is 124 from 256, less
  // than half of either. 520 is 264 away, more than half of even the larger. 60 against 0 fails
  // the proportion but is within 64.
  struct Case {
    const char* what;
    void (*edit)(SnesHdLine*);
    bool same;
  } cases[] = {
      {"identical neighbours", [](SnesHdLine*) {}, true},
      {"A within half", [](SnesHdLine* x) { x->camera[0] = 380; }, true},
      {"A past half and 64", [](SnesHdLine* x) { x->camera[0] = 520; }, false},
      {"small values within 64", [](SnesHdLine* x) { x->camera[1] = 60; }, true},
      {"run key", [](SnesHdLine* x) { x->runKey = 1; }, false},
      {"plane flags", [](SnesHdLine* x) { x->planeFlags = 1; }, false},
      {"mode flags", [](SnesHdLine* x) { x->modeFlags = 2; }, false},
      {"line gap", [](SnesHdLine* x) { x->lineNumber = 13; }, false},
      {"centre differs", [](SnesHdLine* x) { x->camera[4] = 0.5; }, false},
      {"kind", [](SnesHdLine* x) { x->kind = kHdKindDouble; }, false},
  };
  SnesHdLine a{};
  a.kind = kHdKindCamera;
  a.lineNumber = 11;
  a.camera[0] = 256;
  a.camera[3] = 256;
  for (const Case& c : cases) {
    SnesHdLine b = a;
    // The number is set before the edit, so that the line gap case can replace 12 with 13.
    b.lineNumber = 12;
    c.edit(&b);
    EXPECT_EQ(hd_same_camera(&a, &b), c.same) << c.what;
  }
}

TEST_F(HdFrameTest, TransformRefusesBadPositionsAndOtherKinds) {
  make(8, 3);
  cam(0, 1, 256);
  native(1);
  clear_line();
  l->kind = kHdKindFixed;
  ASSERT_TRUE(SnesHdFrameSetLine(f, 2, l.get()));
  double out[4];
  EXPECT_FALSE(SnesHdFrameTransform(f, 0, 0.5, out));  // unsealed
  ASSERT_TRUE(SnesHdFrameSeal(f));
  // The position range is half open: 0.0 belongs to the line and 1.0 would already be the next
  // one.
  EXPECT_TRUE(SnesHdFrameTransform(f, 0, 0.0, out));
  EXPECT_FALSE(SnesHdFrameTransform(f, 0, 1.0, out));
  EXPECT_FALSE(SnesHdFrameTransform(f, 0, NAN, out));
  EXPECT_FALSE(SnesHdFrameTransform(f, 0, -0.25, out));
  // Native and fixed-point lines have no floating-point transform to return, and index 3 is past
  // the frame's three lines.
  EXPECT_FALSE(SnesHdFrameTransform(f, 1, 0.5, out));
  EXPECT_FALSE(SnesHdFrameTransform(f, 2, 0.5, out));
  EXPECT_FALSE(SnesHdFrameTransform(f, 3, 0.5, out));
}

TEST_F(HdFrameTest, DoubleTransformInterpolatesOverTheLine) {
  make(8, 1);
  clear_line();
  l->kind = kHdKindDouble;
  const double s[4] = {100, 200, 256, -16}, d[4] = {8, -4, 2, 1};
  memcpy(l->planeStart, s, sizeof s);
  memcpy(l->planeDelta, d, sizeof d);
  ASSERT_TRUE(SnesHdFrameSetLine(f, 0, l.get()));
  ASSERT_TRUE(SnesHdFrameSeal(f));
  // Each result is the start plus a quarter of the delta, such as 200 - 4 / 4 = 199. Quarters are
  // exact in binary, so the comparison needs no tolerance.
  EXPECT_EQ(transform(0, 0.25), (std::vector<double>{102, 199, 256.5, -15.75}));
}

TEST_F(HdFrameTest, CameraTransformWrapsScrollsAndAppliesTheFlips) {
  struct Case {
    const char* what;
    double h, cx, v;
    uint8_t flags;
    std::vector<double> out;
  } cases[] = {
      // Identity matrix at line 10, sub-line 0.5: origin (0, 10 x 256) less half a step.
      {"plain", 0, 0, 0, 0, {-128, 2560, 256, 0}},
      {"10-bit wrap", 1030, 0, 0, 0, {6 * 256 - 128, 2560, 256, 0}},
      {"negative scroll", -5, 0, 0, 0, {-5 * 256 - 128, 2560, 256, 0}},
      {"bit 13 sets the sign", 0x2005, 0, 0, 0, {-1019 * 256 - 128, 2560, 256, 0}},
      {"fraction kept", 6.25, 0, 0, 0, {6.25 * 256 - 128, 2560, 256, 0}},
      {"centre", 40, 8, 0, 0, {8 * 256 + 32 * 256 - 128, 2560, 256, 0}},
      {"horizontal flip", 0, 0, 0, 1, {255 * 256 + 128, 2560, -256, 0}},
      {"vertical flip", 0, 0, 3, 2, {-128, (245 + 3) * 256, 256, 0}},
  };
  for (const Case& c : cases) {
    SnesHdFrameDestroy(f);
    make(8, 1);
    clear_line();
    l->kind = kHdKindCamera;
    l->lineNumber = 10;
    l->planeFlags = c.flags;
    const double v[8] = {256, 0, 0, 256, c.cx, 0, c.h, c.v};
    memcpy(l->camera, v, sizeof v);
    ASSERT_TRUE(SnesHdFrameSetLine(f, 0, l.get()));
    ASSERT_TRUE(SnesHdFrameSeal(f));
    EXPECT_EQ(transform(0, 0.5), c.out) << c.what;
  }
}

TEST_F(HdFrameTest, UnfittedLinesInterpolateTowardsTheirRunNeighbour) {
  make(8, 3);
  cam(0, 10, 256);
  cam(1, 11, 320);
  cam(2, 40, 512);  // not in the run
  ASSERT_TRUE(SnesHdFrameSeal(f));
  ASSERT_EQ(f->lines[0].fitMask, 0);
  EXPECT_EQ(transform(0, 0.25)[2], 256);        // no line before the first
  EXPECT_EQ(transform(0, 0.75)[2], 256 + 16);   // a quarter of the way to line 11
  EXPECT_EQ(transform(1, 0.25)[2], 320 - 16);
  EXPECT_EQ(transform(1, 0.75)[2], 320);        // line 40 is another run
  EXPECT_EQ(transform(2, 0.0)[2], 512);
}

TEST_F(HdFrameTest, FittedLinesEvaluateTheFitAtTheSubLine) {
  make(8, 8);
  for (int i = 0; i < 8; i++) cam(i, 10 + i, recip_line(10 + i));
  ASSERT_TRUE(SnesHdFrameSeal(f));
  // The middle of a line stands for its own number and the start for half a line less, so row 3
  // with line number 13 evaluates the fit at 13 and then at 12.5.
  EXPECT_NEAR(transform(3, 0.5)[2], recip_line(13), 1e-9);
  EXPECT_NEAR(transform(3, 0.0)[2], 1.0 / (0.004 + 0.0001 * 12.5), 1e-9);
}

TEST_F(HdFrameTest, ViewOfASealedFrameCarriesTheByteEstimate) {
  make(342, 224);
  ASSERT_EQ(SnesHdFrameAddPicture(f, picture(1).data()), 1);
  std::vector<uint8_t> cells(16, 1);
  ASSERT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 4, 4), 0);
  ASSERT_TRUE(SnesHdFrameSetSampling(f, 2));
  native_all();
  SnesHdView v;
  EXPECT_FALSE(SnesHdFrameView(f, &v));
  ASSERT_TRUE(SnesHdFrameSeal(f));
  ASSERT_TRUE(SnesHdFrameView(f, &v));
  // The sum is 4042968 bytes. The map adds 524304 although it has just 16 cells, so this part does
  // not shrink with a small map.
  EXPECT_EQ(v.byteEstimate, 224u * 15104 + 2u * 65544 + 524304u + 4280u);
  EXPECT_EQ(v.width, 342u);
  EXPECT_EQ(v.lineCount, 224u);
  EXPECT_EQ(v.pictureCount, 2u);
  EXPECT_EQ(v.tilemapCount, 1u);
  EXPECT_EQ(v.sampling, 2u);
  // The view holds the frame's own pointers, not copies, so it must not be used after the frame is
  // destroyed.
  EXPECT_EQ(v.lines, f->lines);
  EXPECT_EQ(v.pictures[1], f->pictures[1]);
  EXPECT_FALSE(SnesHdFrameView(f, nullptr));
}

TEST_F(HdFrameTest, CopyRowsRenumbersPicturesAndTilemaps) {
  make(8, 2, false);
  ASSERT_EQ(SnesHdFrameAddPicture(f, picture(1).data()), 0);
  ASSERT_EQ(SnesHdFrameAddPicture(f, picture(2).data()), 1);
  std::vector<uint8_t> cells(4, 9);
  ASSERT_EQ(SnesHdFrameAddTilemap(f, cells.data(), 2, 2), 0);
  cam(0, 1, 256);
  // Tile map numbers in a line count from 1, with 0 for none, so 1 means the map added at index 0.
  // Picture numbers count from 0, so 1 means picture(2). Both are written straight into the frame,
  // which is still open.
  f->lines[0].pictureIndex = 1;
  f->lines[0].tilemapIndex = 1;
  native(1);
  f->lines[1].native[3] = 0x123456;
  ASSERT_TRUE(SnesHdFrameSeal(f));

  SnesHdFrame* dest = SnesHdFrameCreate(8, 5);
  ASSERT_NE(dest, nullptr);
  ASSERT_EQ(SnesHdFrameAddPicture(dest, picture(2).data()), 0);  // already there: shared
  EXPECT_FALSE(SnesHdFrameCopyRows(dest, 4, f));                  // two rows do not fit below row 4
  EXPECT_TRUE(SnesHdFrameCopyRows(dest, 3, f));
  // Source picture(2) is found at index 0 and picture(1) is added at 1, so the copied camera line
  // must change its picture number from 1 to 0.
  EXPECT_EQ(dest->pictureCount, 2u);
  EXPECT_EQ(dest->lines[3].pictureIndex, 0);
  EXPECT_EQ(dest->lines[3].tilemapIndex, 1);
  EXPECT_EQ(dest->lines[4].native[3], 0x123456u);
  SnesHdFrame* narrow = SnesHdFrameCreate(4, 5);
  EXPECT_FALSE(SnesHdFrameCopyRows(narrow, 0, f));
  EXPECT_FALSE(SnesHdFrameCopyRows(f, 0, dest));  // sealed destination, unsealed source
  // One line from column 2 on: the per-pixel planes shift, firstColumn follows.
  EXPECT_TRUE(SnesHdFrameCopyLine(narrow, 1, f, 1, 2));
  // Source column 3 lands in column 3 - 2 = 1.
  EXPECT_EQ(narrow->lines[1].native[1], 0x123456u);
  EXPECT_FALSE(SnesHdFrameCopyLine(narrow, 1, f, 1, 5));  // 4 pixels from column 5 pass the source's 8
  // Four pixels from column 4 end exactly at the source's width of 8.
  EXPECT_TRUE(SnesHdFrameCopyLine(narrow, 0, f, 0, 4));
  EXPECT_EQ(narrow->lines[0].firstColumn, 4);
  // Copying a single line brings the picture that line uses, not the source's whole list: the
  // native line added none and the camera line added picture(2).
  EXPECT_EQ(narrow->pictureCount, 1u);
  EXPECT_EQ(memcmp(narrow->pictures[0]->bytes, picture(2).data(), kHdPictureBytes), 0);
  SnesHdFrameDestroy(narrow);
  SnesHdFrameDestroy(dest);
}

TEST_F(HdFrameTest, OverlayAndNativeRowsNeedAStrideOfTheWidth) {
  make(4, 2);
  std::vector<uint32_t> rows(2 * 6);
  for (size_t i = 0; i < rows.size(); i++) rows[i] = 0xFF000000u | (uint32_t)i;
  // Read with a stride of 5, the second row starts at element 5 and gives 0, 1, 0, 0. The 9 in
  // element 4 is padding past the four columns and must not be taken.
  std::vector<uint8_t> mask = {1, 0, 0, 1, 9, 0, 1, 0, 0, 0};
  EXPECT_FALSE(SnesHdFrameSetOverlay(f, rows.data(), 15));
  EXPECT_TRUE(SnesHdFrameSetOverlay(f, rows.data(), 24));
  // Strides are in bytes. 24 bytes are six pixels, so row 1 starts at value 6; with the 16 bytes
  // used for the native rows below it starts at 4, and column 3 holds 7.
  EXPECT_EQ(f->lines[1].overlay[0], 0xFF000006u);
  EXPECT_FALSE(SnesHdFrameSetNative(f, rows.data(), 24, mask.data(), 3));
  EXPECT_TRUE(SnesHdFrameSetNative(f, rows.data(), 16, mask.data(), 5));
  EXPECT_EQ(f->lines[1].native[3], 0xFF000007u);
  EXPECT_EQ(f->lines[1].nativeWins[1], 1);
  EXPECT_EQ(f->lines[1].nativeWins[2], 0);
  native_all();
  ASSERT_TRUE(SnesHdFrameSeal(f));
  EXPECT_FALSE(SnesHdFrameSetOverlay(f, rows.data(), 24));
}

}  // namespace
