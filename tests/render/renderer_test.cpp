// HD line renderer: refusals, interpolation at the presentation fraction,
// HD line kinds, the course tilemap cache, the worker pool, allocation
// failures and golden pictures of a synthetic race frame.
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "render/render_workers.h"
#include "render_fixtures.h"
#include "base/crc32.h"
#include "snes/hd_frame.h"

namespace {

uint32_t g_processors = 4;
uint32_t fake_processors() { return g_processors; }
// Stands in for the renderer's allocator and refuses each request, whatever its size.
void* failing_alloc(size_t, size_t) { return nullptr; }

// Lets a unique_ptr own a prepared frame, so that a failed assertion that leaves the test early
// still destroys it.
struct FrameDeleter {
  void operator()(SnesHdFrame* f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

// Starts from all ones and inverts the result, the usual CRC-32 convention. It runs over the
// pixels' bytes as they lie in memory, 4 for each pixel.
uint32_t Crc(const std::vector<uint32_t>& px) { return ~crc32_update(0xFFFFFFFFu, px.data(), px.size() * 4); }

// Supersampling, the processor seam, the worker variable and the allocator
// are process-wide: each test sets them and puts them back.
class RendererTest : public ::testing::Test {
 protected:
  // Supersampling is set to 1 and the processor count to 4, so that a test starts from the same
  // state whatever ran before it. Tests that need other values set them after this.
  void SetUp() override {
    old_ss_ = SorvexRendererSupersample();
    SorvexRendererSetSupersample(1);
    const char* env = getenv("SNESHALCYN_RENDER_WORKERS");
    had_env_ = env != nullptr;
    if (env) env_ = env;
    unsetenv("SNESHALCYN_RENDER_WORKERS");
    g_processors = 4;
    SnesRenderWorkersSetProcessorSource(fake_processors);
  }
  void TearDown() override {
    SorvexRendererSetSupersample(old_ss_);
    SnesRenderWorkersSetProcessorSource(nullptr);
    SorvexRendererSetAllocator(nullptr);
    if (had_env_) setenv("SNESHALCYN_RENDER_WORKERS", env_.c_str(), 1);
  }
  // Draws one native picture of width by 224 pixels. The buffer starts as 0xDEADBEEF, so a pixel
  // the draw left out would show up in comparisons and checksums.
  std::vector<uint32_t> Draw(SorvexRenderView* v, int width, double f) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * 224, 0xDEADBEEF);
    const SorvexViewport vp = Viewport(width);
    EXPECT_EQ(SorvexRenderViewDraw(v, out.data(), &vp, f), 1);
    return out;
  }
  // Returns the HD frame description, or null when the renderer refuses; callers check for null
  // before they read lines. The native picture is drawn into a local buffer and dropped, so only
  // the returned frame outlives the call.
  FramePtr Prepare(SorvexRenderView* v, int width = 342, double f = 1) {
    std::vector<uint32_t> native(static_cast<size_t>(width) * 224);
    const SorvexViewport vp = Viewport(width);
    return FramePtr(SorvexRenderViewPrepareHd(v, native.data(), &vp, f));
  }
  int old_ss_ = 1;
  bool had_env_ = false;
  std::string env_;
};

}  // namespace

// A refused draw must leave the output as it was, so the buffer is filled with a marker before
// each bad width and checked in full afterwards. Its 700 columns hold even the widest width tried.
TEST_F(RendererTest, WidthsOutsideTheViewportRuleAreRefusedUntouched) {
  ViewPtr v = RaceView();
  std::vector<uint32_t> out(700 * 224, 0xDEADBEEF);
  SorvexViewport vp = Viewport(300);
  // The picture is centred on the 256 native columns: (300 - 256) / 2 = 22 extra columns on the
  // left.
  EXPECT_EQ(vp.left_extension, 22);
  EXPECT_EQ(SorvexRenderViewDraw(v.get(), out.data(), &vp, 1), 1);
  // One odd width, one below 256 and one just above 684, the widest that the golden test draws.
  for (int width : {301, 255, 686}) {
    std::fill(out.begin(), out.end(), 0xDEADBEEF);
    vp = Viewport(width);
    // The extension is set to match the width, rounded toward zero (22, 0 and 215).
    vp.left_extension = (width - 256) / 2;
    EXPECT_EQ(SorvexRenderViewDraw(v.get(), out.data(), &vp, 1), 0) << width;
    for (uint32_t px : out) ASSERT_EQ(px, 0xDEADBEEFu) << width;
  }
  vp = Viewport(342);
  EXPECT_EQ(SorvexRenderViewDraw(v.get(), nullptr, &vp, 1), 0);
  EXPECT_EQ(SorvexRenderViewDraw(nullptr, out.data(), &vp, 1), 0);
  SorvexRenderViewReset(v.get());
  EXPECT_EQ(SorvexRenderViewDraw(v.get(), out.data(), &vp, 1), 0) << "no ready capture";
}

// Slot 1 holds the current frame and slot 0 the one before it. Blending needs a finite fraction
// and two slots that follow each other; otherwise the result must equal the plain current picture,
// pixel for pixel.
TEST_F(RendererTest, FractionOneNonFiniteOrNoContinuityDrawsTheCurrentFrame) {
  ViewPtr v = RaceView();
  const std::vector<uint32_t> current = Draw(v.get(), 342, 1);
  EXPECT_EQ(Draw(v.get(), 342, std::numeric_limits<double>::quiet_NaN()), current);
  EXPECT_EQ(Draw(v.get(), 342, std::numeric_limits<double>::infinity()), current);
  // Shows that the two slots do differ on screen. Without this check the equalities below would
  // also hold for a renderer that never blends.
  EXPECT_NE(Draw(v.get(), 342, 0.5), current) << "continuity blends";
  v->slots[0].frame = 5;  // not the frame before
  EXPECT_EQ(Draw(v.get(), 342, 0.5), current);
  // Back to the frame just before slot 1, which is number 11, so that the heading alone breaks the
  // continuity.
  v->slots[0].frame = 10;
  v->slots[0].wram[0xAC] = 11 + 17;  // heading jumped too far
  EXPECT_EQ(Draw(v.get(), 342, 0.5), current);
}

TEST_F(RendererTest, FractionZeroWithContinuityShowsThePreviousCamera) {
  ViewPtr v = RaceView();
  const std::vector<uint32_t> at0 = Draw(v.get(), 342, 0);
  // The previous frame drawn as the current one.
  ViewPtr p = RaceView();
  // Slot 0 is copied over slot 1 and renumbered 11, so this view draws the older capture at
  // fraction 1, with no blending involved.
  p->slots[1] = p->slots[0];
  p->slots[1].frame = 11;
  const std::vector<uint32_t> previous = Draw(p.get(), 342, 1);
  for (int i = 48; i < 224; i++)
    ASSERT_EQ(memcmp(&at0[i * 342], &previous[i * 342], 342 * 4), 0) << "Mode 7 line " << i;
  FramePtr hd = Prepare(v.get(), 342, 0);
  ASSERT_NE(hd, nullptr);
  for (int i = 48; i < 224; i++) {
    const SorvexRegisterBlock& r = v->slots[0].lines[i].regs;
    const SnesHdLine& l = hd->lines[i];
    ASSERT_EQ(l.kind, kHdKindCamera) << i;
    // The camera array holds the four matrix values first, then the centre in 4 and 5 and the
    // scroll offsets in 6 and 7. Centre and offsets are 13-bit signed registers, so they are
    // extended before the comparison.
    EXPECT_EQ(l.camera[0], r.m7_matrix[0]);
    EXPECT_EQ(l.camera[1], r.m7_matrix[1]);
    EXPECT_EQ(l.camera[4], SorvexMode7Signed13(r.m7x));
    EXPECT_EQ(l.camera[7], SorvexMode7Signed13(r.m7vofs));
  }
}

TEST_F(RendererTest, ForcedBlankLinesAreBlackKindOneLines) {
  ViewPtr v = RaceView();
  v->slots[1].lines[30].regs.inidisp = 0x8F;
  v->slots[1].lines[120].regs.inidisp = 0x8F;
  const std::vector<uint32_t> out = Draw(v.get(), 342, 1);
  for (int i : {30, 120})
    for (int c = 0; c < 342; c++) ASSERT_EQ(out[i * 342 + c], 0u) << i << " " << c;
  FramePtr hd = Prepare(v.get());
  ASSERT_NE(hd, nullptr);
  for (int i : {30, 120}) {
    EXPECT_EQ(hd->lines[i].kind, kHdKindNative);
    EXPECT_EQ(hd->lines[i].native[100], 0u);
  }
  // The neighbour of a blanked line keeps its camera, so the kind is chosen line by line.
  EXPECT_EQ(hd->lines[121].kind, kHdKindCamera);
}

TEST_F(RendererTest, CameraLinesOnlyWithoutMosaicPseudoHiresOrDirectColour) {
  struct Case {
    const char* name;
    void (*change)(SorvexRegisterBlock&);
    uint8_t kind;
  } cases[] = {
      {"plain", [](SorvexRegisterBlock&) {}, kHdKindCamera},
      {"mosaic size 0", [](SorvexRegisterBlock& r) { r.mosaic = 0x01; }, kHdKindCamera},
      {"mosaic", [](SorvexRegisterBlock& r) { r.mosaic = 0x11; }, kHdKindNative},
      {"setini 0", [](SorvexRegisterBlock& r) { r.setini = 0x01; }, kHdKindNative},
      {"setini 3", [](SorvexRegisterBlock& r) { r.setini = 0x08; }, kHdKindNative},
      {"setini 6", [](SorvexRegisterBlock& r) { r.setini = 0x40; }, kHdKindNative},
      {"setini 1", [](SorvexRegisterBlock& r) { r.setini = 0x02; }, kHdKindCamera},
      {"direct colour", [](SorvexRegisterBlock& r) { r.cgwsel = 0x01; }, kHdKindNative},
      {"mode 1", [](SorvexRegisterBlock& r) { r.bgmode = 1; }, kHdKindNative},
  };
  for (const Case& c : cases) {
    ViewPtr v = RaceView();
    c.change(v->slots[1].lines[150].regs);
    FramePtr hd = Prepare(v.get());
    ASSERT_NE(hd, nullptr) << c.name;
    EXPECT_EQ(hd->lines[150].kind, c.kind) << c.name;
  }
  // Outside a race and a course view no line is a camera line.
  ViewPtr v = RaceView();
  v->slots[1].wram[0x54] = 1;
  FramePtr hd = Prepare(v.get());
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(hd->lines[150].kind, kHdKindNative);
}

// Between frames the camera moves in a straight line: a quarter of the way
// from the previous frame's matrix, centre and offsets to the current ones.
TEST_F(RendererTest, AMiddleFractionBlendsTheCameraLinearly) {
  ViewPtr v = RaceView();
  FramePtr hd = Prepare(v.get(), 342, 0.25);
  ASSERT_NE(hd, nullptr);
  for (int i : {48, 100, 223}) {
    const SnesHdLine& l = hd->lines[i];
    ASSERT_EQ(l.kind, kHdKindCamera) << i;
    const double a = 4096 / (i - 40) + 40;  // the same in both frames
    // The centre moves from 500 to 504 and from 600 to 602, so a quarter of the way is 501 and
    // 600.5. The offsets follow the centre, 128 to the left and 176 up.
    const double expected[8] = {a, 0.75, -0.75, a, 501, 600.5, 501 - 128, 600.5 - 176};
    for (int k = 0; k < 8; k++) EXPECT_DOUBLE_EQ(l.camera[k], expected[k]) << "line " << i << " value " << k;
  }
}

// One line record checked field by field at fraction 1, where the values come from slot 1 alone.
TEST_F(RendererTest, CameraLineRecordFields) {
  ViewPtr v = RaceView();
  FramePtr hd = Prepare(v.get(), 342, 1);
  ASSERT_NE(hd, nullptr);
  const SnesHdLine& l = hd->lines[100];
  const SorvexLineCapture& cap = v->slots[1].lines[100];
  // Columns are counted from the native picture's left edge: (342 - 256) / 2 = 43 extra on each
  // side, so they run from -43 up to, but not including, 256 + 43 = 299.
  EXPECT_EQ(l.firstColumn, -43);
  EXPECT_EQ(l.visibleStart, -43);
  EXPECT_EQ(l.visibleEnd, 299);
  // Line numbers start at 1 while the array starts at 0.
  EXPECT_EQ(l.lineNumber, 101);
  EXPECT_EQ(l.pictureIndex, 0);
  // Tilemap indices start at 1, since 0 means that the line has none; picture indices start at 0.
  EXPECT_EQ(l.tilemapIndex, 1);
  EXPECT_EQ(l.brightness, 15);
  EXPECT_EQ(l.fixedColor, 0x0842);
  EXPECT_EQ(memcmp(l.palette, cap.cgram, 512), 0);
  // Scroll of the course map relative to the camera centre of 504 and 602: 1499 across and 900
  // down.
  EXPECT_EQ(l.tilemapScrollX, 2003 - 504);
  EXPECT_EQ(l.tilemapScrollY, 1502 - 602);
  EXPECT_EQ(l.camera[6], 376);
  EXPECT_EQ(hd->pictureCount, 1u);
  EXPECT_EQ(memcmp(hd->pictures[0]->bytes, v->slots[1].vram, 65536), 0);
  EXPECT_EQ(hd->tilemapCount, 1u);
  const uint8_t* cells = SnesHdTilemapCells(hd->tilemaps[0]);
  const uint8_t* bank = v->slots[1].wram + 0x10000;
  // The cells lie in rows of 1024, so (700, 300) is cell 300 * 1024 + 700. Both ends and one point
  // inside are compared with a direct lookup, which takes pixels, hence the factor 8.
  for (auto [tx, ty] : {std::pair{0, 0}, std::pair{700, 300}, std::pair{1023, 511}})
    EXPECT_EQ(cells[ty * 1024 + tx], SorvexCourseTile(bank, 0x0100, 8 * tx, 8 * ty, nullptr));
}

// The view keeps its course tilemap between frames and counts the rebuilds. A frame must reuse it
// until a byte that went into it, or the map base, differs.
TEST_F(RendererTest, CourseTilemapIsRebuiltOnlyWhenAReadByteChanges) {
  ViewPtr none = RaceView(0);
  FramePtr hd = Prepare(none.get());
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(hd->tilemapCount, 0u) << "base 0 attaches no tilemap";
  EXPECT_EQ(hd->lines[100].tilemapIndex, 0);

  ViewPtr v = RaceView();
  ASSERT_NE(Prepare(v.get()), nullptr);
  EXPECT_EQ(v->tilemap_rebuilds, 1u);
  ASSERT_NE(Prepare(v.get()), nullptr);
  EXPECT_EQ(v->tilemap_rebuilds, 1u) << "reused";
  // XOR with 0xFF changes the byte whatever it held, so the test does not depend on the fixture's
  // contents.
  v->slots[1].wram[0x10000 + 0xF000] ^= 0xFF;  // a byte the course map never read
  ASSERT_NE(Prepare(v.get()), nullptr);
  EXPECT_EQ(v->tilemap_rebuilds, 1u);
  v->slots[1].wram[0x10000 + 0x8000 + 5] ^= 0xFF;  // a tile byte
  FramePtr changed = Prepare(v.get());
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(v->tilemap_rebuilds, 2u);
  // The map base is the word at $00B0. The tile bytes stay as they are, so the new base alone must
  // cause this rebuild.
  SetWord(v->slots[1].wram, 0x00B0, 0x0120);
  ASSERT_NE(Prepare(v.get()), nullptr);
  EXPECT_EQ(v->tilemap_rebuilds, 3u) << "another base";
}

TEST_F(RendererTest, PoolOnlyForTheHdPath) {
  ViewPtr v = RaceView();
  const SorvexViewport vp = Viewport(342);
  // The HD buffer has room for scale 2, four pixels for each native one. At scale 1 only the first
  // quarter is filled, so the comparison below covers just the native size.
  std::vector<uint32_t> native(342 * 224), hd(342 * 224 * 4);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(v.get(), native.data(), hd.data(), hd.size(), &vp, 1, 1), 1);
  EXPECT_EQ(v->pool_tried, 0) << "scale 1 with supersampling 1 never creates a pool";
  EXPECT_EQ(SorvexRenderViewWorkerCount(v.get()), 1u);
  EXPECT_EQ(native, Draw(v.get(), 342, 1)) << "the second output";
  EXPECT_EQ(memcmp(hd.data(), native.data(), native.size() * 4), 0);

  // Supersampling alone is enough to take the HD path: the scale is still 1 in the next draw.
  SorvexRendererSetSupersample(2);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(v.get(), native.data(), hd.data(), hd.size(), &vp, 1, 1), 1);
  EXPECT_EQ(v->pool_tried, 1);
  EXPECT_EQ(SorvexRenderViewWorkerCount(v.get()), 3u) << "4 processors: the default of 3";
  ASSERT_NE(v->worker_scratch, nullptr);
}

// In each refused call one argument is wrong: a buffer one pixel short, scales 11 and 0, and no HD
// buffer. The last call passes with the same null native picture, so that argument was not the
// reason for the refusals.
TEST_F(RendererTest, PresentationRefusals) {
  ViewPtr v = RaceView();
  SorvexViewport vp = Viewport(342);
  std::vector<uint32_t> hd(342 * 224 * 4, 0xDEADBEEF);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(v.get(), nullptr, hd.data(), 342u * 224 * 4 - 1, &vp, 1, 2), 0);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(v.get(), nullptr, hd.data(), hd.size(), &vp, 1, 11), 0);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(v.get(), nullptr, hd.data(), hd.size(), &vp, 1, 0), 0);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(v.get(), nullptr, nullptr, hd.size(), &vp, 1, 2), 0);
  for (uint32_t px : hd) ASSERT_EQ(px, 0xDEADBEEFu);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(v.get(), nullptr, hd.data(), hd.size(), &vp, 1, 2), 1);
}

TEST_F(RendererTest, FailedAllocationsRefuseTheDraw) {
  // Set before the view exists, so the view cannot already hold a buffer that it would reuse.
  SorvexRendererSetAllocator(failing_alloc);
  ViewPtr v = RaceView();
  EXPECT_EQ(Prepare(v.get()), nullptr) << "no course tilemap cache";
  // Base 0 needs no course tilemap, which lets the draw get past the first failing allocation and
  // reach the later ones.
  ViewPtr flat = RaceView(0);
  EXPECT_NE(Prepare(flat.get()), nullptr) << "no tilemap needed";
  const SorvexViewport vp = Viewport(342);
  std::vector<uint32_t> hd(342 * 224 * 4, 0xDEADBEEF);
  // The HD path needs a native picture. Given null it has to allocate one and fails; the call
  // below passes its own buffer and succeeds.
  EXPECT_EQ(SorvexRenderViewDrawPresentation(flat.get(), nullptr, hd.data(), hd.size(), &vp, 1, 2), 0)
      << "no temporary native picture";
  std::vector<uint32_t> native(342 * 224);
  EXPECT_EQ(SorvexRenderViewDrawPresentation(flat.get(), native.data(), hd.data(), hd.size(), &vp, 1, 2), 1)
      << "without scratch the pool goes and rows render on the caller";
  EXPECT_EQ(SorvexRenderViewWorkerCount(flat.get()), 1u);
}

// Checksums of the narrowest width, a middle one and the widest, at fractions 1 and 0.5. A change
// to the renderer or to the race fixture that alters one pixel changes them.
TEST_F(RendererTest, GoldenRaceFrames) {
  struct Case {
    int width;
    uint32_t current, halfway;
  } cases[] = {{256, 0x08C5181Fu, 0x779F2DC2u}, {342, 0xCA51B8D1u, 0x61EAA758u}, {684, 0x3306CB36u, 0xA639148Bu}};
  ViewPtr v = RaceView();
  for (const Case& c : cases) {
    EXPECT_EQ(Crc(Draw(v.get(), c.width, 1)), c.current) << c.width;
    EXPECT_EQ(Crc(Draw(v.get(), c.width, 0.5)), c.halfway) << c.width;
  }
  // By hand: column 0 of line 0 at width 342 is screen x -43; BG1 x' = (-43 + 2) & 1023 = 983,
  // y' = 5: map cell 26 holds tile 5 with palette 2, a solid pixel 1: colour 33 of line 0.
  EXPECT_EQ(Draw(v.get(), 342, 1)[0], Rgb(static_cast<uint16_t>((33 * 131) & 0x7FFF)));
}

// The rows are shared out among threads, so the picture must not depend on how many there are. The
// two passes are compared with each other first and then with a fixed checksum.
TEST_F(RendererTest, HdGoldenIsTheSameOnOneAndFourWorkers) {
  SorvexRendererSetSupersample(2);
  const SorvexViewport vp = Viewport(342);
  std::vector<uint32_t> results[2];
  for (int k = 0; k < 2; k++) {
    g_processors = k == 0 ? 1 : 4;
    // 4 processors alone would give 3 workers; the variable raises that to 4.
    if (k == 1) setenv("SNESHALCYN_RENDER_WORKERS", "4", 1);
    // A new view for each pass, so that its pool is created under this pass's settings.
    ViewPtr v = RaceView();
    results[k].assign(342 * 224 * 4, 0);
    std::vector<uint32_t> native(342 * 224);
    ASSERT_EQ(SorvexRenderViewDrawPresentation(v.get(), native.data(), results[k].data(), results[k].size(), &vp, 1, 2), 1);
    EXPECT_EQ(SorvexRenderViewWorkerCount(v.get()), k == 0 ? 1u : 4u);
    unsetenv("SNESHALCYN_RENDER_WORKERS");
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(Crc(results[0]), 0x21F56B29u);
}
