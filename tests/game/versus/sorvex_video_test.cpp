// The split-screen versus video: the record and its allocation failures,
// the capture (history, interpolation, finish poses, arrival drop), the
// layouts and their refusals, the HD records on the video's pool, the
// per-pixel blend, the overlay's order, shadow and mini-map, the centre
// messages, menus, results timing and time texts, and that no draw touches
// the world.
#include "game/versus/sorvex_video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/versus/race/sorvex_camera.h"
#include "game/versus/sorvex_video_internal.h"
#include "game/versus/versus.h"
#include "base/crc32.h"
#include "snes/hd_frame.h"
#include "snes/ppu.h"
#include "tests/game/versus/versus_video_fixture.h"

namespace {

// Lets a unique_ptr release a record through SnesHdFrameDestroy, so an ASSERT that leaves the test
// early does not leak it.
struct FrameDeleter {
  void operator()(SnesHdFrame* f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

uint32_t Crc(const std::vector<uint32_t>& p) { return crc32_compute(p.data(), p.size() * 4); }

// The picture is filled with 0x12345678 first, so a refused draw can be told from one that wrote
// black. The draw's return value is handed on through `result` and not checked here; a caller that
// leaves it out ignores a refusal.
std::vector<uint32_t> Draw(SorvexVersusVideo* v, int width, int scale, double alpha = 1.0, int* result = nullptr) {
  const SorvexViewport vp = Viewport(width);
  std::vector<uint32_t> out(static_cast<size_t>(scale) * scale * width * 448, 0x12345678u);
  const int r = SorvexVersusVideoDraw(v, out.data(), out.size(), &vp, alpha, scale);
  if (result) *result = r;
  return out;
}

// Rows of a quadrant of a grid picture are all zero.
bool QuadrantBlack(const std::vector<uint32_t>& out, int width, int scale, int quadrant) {
  const int w = width * scale, half = w / 2, lines = 224 * scale;
  for (int y = 0; y < lines; y++)
    for (int x = 0; x < half; x++)
      if (out[static_cast<size_t>((quadrant / 2) * lines + y) * w + (quadrant & 1) * half + x] != 0) return false;
  return true;
}

// ---- Record ---------------------------------------------------------------------

TEST(VersusVideoRecord, NullVideoDoesNothing) {
  uint32_t px[4] = {};
  const SorvexViewport vp = Viewport(256);
  SnesHdFrame* frames[4] = {};
  ArtRom rom;
  SorvexVersusSession* w = nullptr;
  EXPECT_EQ(SorvexVersusVideoCapture(nullptr, nullptr, w, rom.Reader()), 0);
  EXPECT_EQ(SorvexVersusVideoDrawPlayer(nullptr, px, 4, &vp, 1, 1, 0), 0);
  EXPECT_EQ(SorvexVersusVideoDraw(nullptr, px, 4, &vp, 1, 1), 0);
  EXPECT_EQ(SorvexVersusVideoDrawCombined(nullptr, px, px, 4, &vp, 1, 1, -1), 0);
  EXPECT_EQ(SorvexVersusVideoPrepareHd(nullptr, px, &vp, 1, 0), nullptr);
  EXPECT_EQ(SorvexVersusVideoPrepareHdGrid(nullptr, px, &vp, 1, frames), 0);
  EXPECT_EQ(SorvexVersusVideoWorkerCount(nullptr), 1u);
  // The calls without a result pass by returning; a null video or null arguments must not be
  // followed.
  SorvexVersusVideoReset(nullptr);
  SorvexVersusVideoDestroy(nullptr);
  SorvexVersusVideoCourseHud(nullptr, nullptr, nullptr);
  SorvexVersusVideoLiveMenu(nullptr, 1);
  SorvexVersusVideoMenu(nullptr, 1, 1);
  EXPECT_EQ(SorvexVersusVideoResultsReady(nullptr, 0), 0);
}

TEST(VersusVideoRecord, CreateFreesWhatItMadeWhenAnyAllocationFails) {
  // Failing the first to the sixth allocation in turn takes creation through a different
  // half-built record each time, and each must end in null.
  for (unsigned nth = 1; nth <= 6; nth++) {
    SorvexVersusVideoFailAllocation(nth);
    EXPECT_EQ(SorvexVersusVideoCreate(), nullptr) << nth;
  }
  // 0 switches the forced failure off again; it has to come before the creation that is meant to
  // succeed.
  SorvexVersusVideoFailAllocation(0);
  VideoPtr v(SorvexVersusVideoCreate());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->valid, 0);
  for (SorvexRenderView* view : v->views) EXPECT_NE(view, nullptr);
}

class VersusVideo : public ::testing::Test {
 protected:
  // Captures twice with one step between, so the video has a previous frame to blend from and
  // interpolate is 1. The ASSERTs leave this helper but not the test.
  void Make(uint32_t players) {
    race = std::make_unique<VideoRace>(players);
    ASSERT_TRUE(race->video);
    ASSERT_EQ(race->Capture(), 1);
    race->Step();
    ASSERT_EQ(race->Capture(), 1);
  }
  // Both accessors go through `race` on each call, because several tests replace it and a pointer
  // kept from before would dangle.
  SorvexVersusVideo* v() { return race->video.get(); }
  SorvexVersusSession& w() { return *race->world; }
  std::unique_ptr<VideoRace> race;
};

TEST_F(VersusVideo, HeadCopiesTheLeadingPartOnly) {
  Make(2);
  EXPECT_EQ(memcmp(&v()->head, &w(), sizeof v()->head), 0);
  EXPECT_EQ(v()->head.frame, 101u);
  EXPECT_EQ(v()->previous_head.frame, 100u);
  EXPECT_EQ(v()->valid, 1);
  EXPECT_EQ(v()->interpolate, 1);
  // The head is compared byte for byte with the start of the session, so it has to end at or
  // before `spawn`.
  EXPECT_LE(sizeof(SorvexVersusHead), offsetof(SorvexVersusSession, spawn));
}

TEST_F(VersusVideo, InterpolatesOnlyConsecutiveContinuousFrames) {
  // The limits are tried from both sides: a move of 128 still blends and 129 does not. The wrap
  // case adds 8100 modulo 8192, which is 92 backwards the short way round, so it blends.
  Make(2);
  struct Case {
    const char* what;
    void (*change)(SorvexVersusSession&);
    uint8_t expect;
  } cases[] = {
      {"next frame", [](SorvexVersusSession&) {}, 1},
      {"frame skipped", [](SorvexVersusSession& s) { s.frame++; }, 0},
      {"key changed", [](SorvexVersusSession& s) { s.key[0] ^= 1; }, 0},
      {"race state changed", [](SorvexVersusSession& s) { s.race_state = kSorvexRaceFinished; }, 0},
      {"x jump 129", [](SorvexVersusSession& s) { s.machines[1].state.x += 127; }, 0},
      {"x wraps by 8192", [](SorvexVersusSession& s) { s.machines[0].state.x = static_cast<uint16_t>((s.machines[0].state.x + 8100) & 8191); }, 1},
      {"y jump 129", [](SorvexVersusSession& s) { s.machines[0].state.y += 129; }, 0},
      {"y 128 stays", [](SorvexVersusSession& s) { s.machines[0].state.y += 128; }, 1},
      {"recovery changed", [](SorvexVersusSession& s) { s.machines[1].state.recovery++; }, 0},
  };
  for (const Case& c : cases) {
    race = std::make_unique<VideoRace>(2);
    ASSERT_EQ(race->Capture(), 1);
    race->Step();
    // The change comes after the step, which has already moved the frame on by one; the extra
    // frame++ therefore makes a gap of two.
    c.change(w());
    ASSERT_EQ(race->Capture(), 1) << c.what;
    EXPECT_EQ(v()->interpolate, c.expect) << c.what;
  }
}

TEST_F(VersusVideo, FirstCaptureAfterResetNeverInterpolates) {
  Make(2);
  SorvexVersusVideoReset(v());
  EXPECT_EQ(v()->valid, 0);
  EXPECT_EQ(v()->interpolate, 0);
  // With no valid capture the draw is refused and the filler stays in the first pixel.
  EXPECT_EQ(Draw(v(), 256, 1)[0], 0x12345678u);
  race->Step();
  ASSERT_EQ(race->Capture(), 1);
  // One capture after a reset has nothing before it to blend from; the second one turns
  // interpolation back on.
  EXPECT_EQ(v()->interpolate, 0);
  race->Step();
  ASSERT_EQ(race->Capture(), 1);
  EXPECT_EQ(v()->interpolate, 1);
}

TEST_F(VersusVideo, AtlasLoadsAllMachinesForPackMachinesOrFlags) {
  race = std::make_unique<VideoRace>(2);
  for (uint32_t group = 1; group <= 3; group++) race->rom.Pack(group);
  ASSERT_EQ(race->Capture(), 1);
  // Having the pack images in the ROM is not enough: players on machines 0 and 1 leave the atlas
  // partly loaded.
  EXPECT_NE(v()->ui.loaded_mask, 0xFFF);
  // Byte 2 of the key is player 0's machine. Choosing machine 4 makes the capture load all twelve,
  // one bit each in 0xFFF.
  w().key[2] = 4;
  ASSERT_EQ(race->Capture(), 1);
  EXPECT_EQ(v()->ui.loaded_mask, 0xFFF);
  race = std::make_unique<VideoRace>(2);
  for (uint32_t group = 1; group <= 3; group++) race->rom.Pack(group);
  // The video is called directly because the reader flag must be 1. The race is new, so the full
  // mask cannot be left over from the first half.
  ASSERT_EQ(SorvexVersusVideoCapture(v(), race->main.get(), &w(), race->rom.Reader(1)), 1);
  EXPECT_EQ(v()->ui.loaded_mask, 0xFFF);
}

TEST_F(VersusVideo, FinishedPlayerDrawnFromItsFinishPose) {
  race = std::make_unique<VideoRace>(2);
  w().machines[1].finish_state = kSorvexFinishDone;
  w().machines[1].finish_tick = 590;
  ASSERT_EQ(race->Capture(), 1);
  SorvexMachineState pose;
  const SorvexRomReader reader = race->rom.Reader();
  // The pose wanted is the one ten ticks after the finish. Its return value is the opacity at
  // which the machine is drawn.
  const int alpha = SorvexCameraFinishPose(&pose, &w().machines[1].state, &reader, 10);
  EXPECT_EQ(v()->alphas[1], static_cast<uint32_t>(alpha));
  EXPECT_EQ(memcmp(&v()->poses[1], &pose, sizeof pose), 0);
  EXPECT_EQ(v()->alphas[0], 255u);
  // Slots 0-3 are the players and traffic starts at 4, so 255 here and 0 in slot 5 tell a present
  // traffic machine from an absent one.
  EXPECT_EQ(v()->alphas[4], 255u);  // the present traffic machine
  EXPECT_EQ(v()->alphas[5], 0u);
  auto expected = std::make_unique<SorvexMachineSprite>();
  // The viewer is player 0's live state and the subject is the pose. sprites[0][1] is therefore
  // what pane 0 shows of player 1. make_unique zeroes the expected sprite first, so memcmp does
  // not read unset bytes.
  ASSERT_EQ(SorvexShipBuild(expected.get(), &w().machines[0].state, &pose, reader), 1);
  EXPECT_EQ(memcmp(expected.get(), &v()->sprites[0][1], sizeof *expected), 0);
}

TEST_F(VersusVideo, ArrivalDropsTheSpritesDuringTheCountdown) {
  // These put the arrival at its start, 48 frames in and 68 frames in, the last frame before the
  // drop ends.
  for (uint32_t countdown : {248u, 200u, 180u}) {
    race = std::make_unique<VideoRace>(2);
    w().race_state = kSorvexRaceCountdown;
    w().countdown = countdown;
    ASSERT_EQ(race->Capture(), 1);
    SorvexMachineState own = w().machines[0].state;
    // During the countdown the player's own machine is drawn with this fixed pose and attribute,
    // so the expected sprite is built from the same values.
    own.pose = 5;
    own.sprite_attribute = 3;
    auto expected = std::make_unique<SorvexMachineSprite>();
    ASSERT_EQ(SorvexShipBuild(expected.get(), &own, &own, race->rom.Reader()), 1);
    int drop = 0;
    // The offset shrinks as size_step grows: a step of 4 keeps 12/16 of it. It is multiplied
    // before the division so that the fraction is not lost early.
    if (countdown > 179)
      drop = SorvexCameraArrivalOffset(static_cast<int>(248 - countdown)) *
             (16 - static_cast<int>(expected->size_step)) / 16;
    EXPECT_EQ(v()->sprites[0][0].top, expected->top + drop) << countdown;
    // The row moves with the top, so whatever uses the row keeps in step with the dropped sprite;
    // the chosen frame does not change.
    EXPECT_EQ(v()->sprites[0][0].row, expected->row + drop) << countdown;
    EXPECT_EQ(v()->sprites[0][0].frame, expected->frame);
  }
}

TEST_F(VersusVideo, FailedCaptureInvalidatesEveryDraw) {
  Make(2);
  // Clearing ready on the current slot of the main record makes the next capture fail, although
  // the two before it succeeded.
  race->main->slots[race->main->current].ready = 0;
  race->Step();
  EXPECT_EQ(race->Capture(), 0);
  EXPECT_EQ(v()->valid, 0);
  EXPECT_EQ(v()->interpolate, 0);
  // Starts at 1 so that the 0 checked below has to come from the draw.
  int result = 1;
  Draw(v(), 256, 1, 1, &result);
  EXPECT_EQ(result, 0);
  uint32_t native[256 * 448];
  const SorvexViewport vp = Viewport(256);
  EXPECT_EQ(SorvexVersusVideoPrepareHd(v(), native, &vp, 1, -1), nullptr);
  // A failed capture empties the render views as well, so an earlier good frame cannot be shown by
  // mistake.
  for (SorvexRenderView* view : v()->views) EXPECT_FALSE(SorvexRenderViewHasFrame(view));
}

// ---- Layout ------------------------------------------------------------------------

TEST_F(VersusVideo, StackedPairHasTheSeparatorAndRefusesShortBuffers) {
  Make(2);
  for (int scale : {1, 2}) {
    int result = 0;
    const std::vector<uint32_t> out = Draw(v(), 320, scale, 1, &result);
    ASSERT_EQ(result, 1);
    for (int r = 223 * scale; r < 224 * scale; r++)
      for (int x = 0; x < 320 * scale; x++) ASSERT_EQ(out[static_cast<size_t>(r) * 320 * scale + x], 0xFF000000u);
  }
  const SorvexViewport vp = Viewport(256);
  std::vector<uint32_t> out(256 * 448, 7);
  EXPECT_EQ(SorvexVersusVideoDraw(v(), out.data(), out.size() - 1, &vp, 1, 1), 0);
  EXPECT_EQ(SorvexVersusVideoDrawPlayer(v(), out.data(), 256 * 224 - 1, &vp, 1, 1, 0), 0);
  EXPECT_EQ(SorvexVersusVideoDrawPlayer(v(), out.data(), out.size(), &vp, 1, 1, 2), 0);
  EXPECT_EQ(SorvexVersusVideoDrawCombined(v(), nullptr, out.data(), out.size() - 1, &vp, 1, 1, -1), 0);
  for (int width : {255, 685}) {
    const SorvexViewport bad = Viewport(width);
    // The buffer is larger than either width needs, so the width is what gets refused. A
    // two-player picture may be 256 to 684 wide.
    std::vector<uint32_t> big(685 * 448 * 4, 7);
    EXPECT_EQ(SorvexVersusVideoDraw(v(), big.data(), big.size(), &bad, 1, 1), 0);
  }
  EXPECT_EQ(SorvexVersusVideoDraw(v(), out.data(), out.size(), &vp, 1, 11), 0);
  // The refusals at width 256 were all given `out`, and none of them may write part of a picture
  // before returning 0.
  for (uint32_t p : out) ASSERT_EQ(p, 7u);
}

TEST_F(VersusVideo, ThreePlayerGridLeavesQuadrantThreeBlack) {
  Make(3);
  int result = 0;
  const std::vector<uint32_t> out = Draw(v(), 512, 2, 1, &result);
  ASSERT_EQ(result, 1);
  EXPECT_TRUE(QuadrantBlack(out, 512, 2, 3));
  EXPECT_FALSE(QuadrantBlack(out, 512, 2, 2));

  const SorvexViewport vp = Viewport(512);
  // The filler is 5 and not 0, so the black of quadrant 3 has to be written by the draw.
  std::vector<uint32_t> native(512 * 448, 5), scaled(512 * 448 * 4, 5);
  ASSERT_EQ(SorvexVersusVideoDrawCombined(v(), native.data(), scaled.data(), scaled.size(), &vp, 1, 2, -1), 1);
  EXPECT_TRUE(QuadrantBlack(native, 512, 1, 3));
  EXPECT_TRUE(QuadrantBlack(scaled, 512, 2, 3));
  // Asking for the native picture in the same call must not change the scaled one.
  EXPECT_EQ(scaled, out);

  SnesHdFrame* frames[4];
  std::vector<uint32_t> hd(512 * 448, 5);
  // The result counts the records made. The fourth entry is set to null, and SnesHdFrameDestroy is
  // then called on it like the others.
  ASSERT_EQ(SorvexVersusVideoPrepareHdGrid(v(), hd.data(), &vp, 1, frames), 3);
  EXPECT_EQ(frames[3], nullptr);
  EXPECT_TRUE(QuadrantBlack(hd, 512, 1, 3));
  for (SnesHdFrame* f : frames) SnesHdFrameDestroy(f);
}

TEST_F(VersusVideo, GridWidthsAndCapacity) {
  Make(4);
  // A grid is two panes wide, so its limits are twice those of one pane: 512 and 1368 are the ends
  // of the range, and these lie just outside.
  for (int width : {511, 1369}) {
    const SorvexViewport vp = Viewport(width);
    std::vector<uint32_t> out(static_cast<size_t>(width) * 448, 9);
    EXPECT_EQ(SorvexVersusVideoDraw(v(), out.data(), out.size(), &vp, 1, 1), 0) << width;
  }
  for (int width : {512, 1368}) {
    const SorvexViewport vp = Viewport(width);
    std::vector<uint32_t> out(static_cast<size_t>(width) * 448, 9);
    // One pixel short is refused without a write; the same buffer at its full size is then
    // accepted.
    EXPECT_EQ(SorvexVersusVideoDraw(v(), out.data(), out.size() - 1, &vp, 1, 1), 0) << width;
    for (uint32_t p : out) ASSERT_EQ(p, 9u);
    EXPECT_EQ(SorvexVersusVideoDraw(v(), out.data(), out.size(), &vp, 1, 1), 1) << width;
  }
  // A grid pane: the 256-column picture centred by (width / 4) - 128.
  EXPECT_EQ(1368 / 4 - 128, 214);
}

TEST_F(VersusVideo, AlphaRules) {
  Make(2);
  ASSERT_EQ(v()->interpolate, 1);
  // 1.0 shows the newest capture and 0.0 the one before it. They must differ, or the comparisons
  // below would prove nothing about clamping.
  const std::vector<uint32_t> now = Draw(v(), 256, 1, 1.0), before = Draw(v(), 256, 1, 0.0);
  EXPECT_NE(now, before);
  // NaN fails ordinary range comparisons, so it needs its own treatment; like values above 1 it
  // falls back to the newest capture.
  EXPECT_EQ(Draw(v(), 256, 1, NAN), now);
  EXPECT_EQ(Draw(v(), 256, 1, 1.5), now);
  EXPECT_EQ(Draw(v(), 256, 1, INFINITY), now);
  EXPECT_EQ(Draw(v(), 256, 1, -0.5), before);
  v()->interpolate = 0;
  EXPECT_EQ(Draw(v(), 256, 1, 0.25), now);
}

TEST_F(VersusVideo, PrepareHdGivesPaneAndPairRecords) {
  Make(2);
  const SorvexViewport vp = Viewport(256);
  std::vector<uint32_t> native(256 * 448);
  // 0 asks for one pane of 224 lines and -1 for the stacked pair of 448.
  for (int pane : {0, -1}) {
    FramePtr f(SorvexVersusVideoPrepareHd(v(), native.data(), &vp, 1, pane));
    ASSERT_TRUE(f);
    // The record is sealed before its rows are viewed, the same order that Rows keeps.
    ASSERT_TRUE(SnesHdFrameSeal(f.get()));
    SnesHdView view;
    ASSERT_TRUE(SnesHdFrameView(f.get(), &view));
    EXPECT_EQ(view.lineCount, pane == -1 ? 448u : 224u);
    for (uint32_t x = 0; x < 256; x++) EXPECT_EQ(view.lines[0].native[x], native[x]);
    if (pane == -1) {
      EXPECT_EQ(view.lines[223].overlay[10], 0xFF000000u);
      EXPECT_EQ(view.lines[223].native[10], 0xFF000000u);
    }
    bool any = false;
    for (uint32_t l = 0; l < view.lineCount; l++)
      for (uint32_t x = 0; x < 256; x++) {
        // Where the overlay is opaque the native picture shows it unchanged.
        const uint32_t o = view.lines[l].overlay[x];
        if (o >> 24 == 0xFF) {
          ASSERT_EQ(o, native[l * 256 + x]) << l << " " << x;
        }
        any |= o != 0;
      }
    // An empty overlay would pass the comparison above without testing it, so at least one overlay
    // pixel must be set.
    EXPECT_TRUE(any);
  }
  EXPECT_EQ(SorvexVersusVideoPrepareHd(v(), native.data(), &vp, 1, 2), nullptr);
  EXPECT_EQ(SorvexVersusVideoPrepareHd(v(), nullptr, &vp, 1, 0), nullptr);
}

TEST_F(VersusVideo, GridHdRefusesOddWidthsAndNeverGivesAPartialSet) {
  Make(4);
  std::vector<uint32_t> native(1367 * 448);
  // The first entry starts as a made-up address that is only compared, not followed. A refused
  // call has to set all four to null, since a caller might destroy what it finds there.
  SnesHdFrame* frames[4] = {reinterpret_cast<SnesHdFrame*>(1), nullptr, nullptr, nullptr};
  // 1367 lies inside the grid's width range but cannot be split into two equal panes.
  const SorvexViewport odd = Viewport(1367);
  EXPECT_EQ(SorvexVersusVideoPrepareHdGrid(v(), native.data(), &odd, 1, frames), 0);
  for (SnesHdFrame* f : frames) EXPECT_EQ(f, nullptr);
  const SorvexViewport vp = Viewport(1024);
  // When the fourth allocation fails, three records may already exist; the caller must still get 0
  // and four nulls, not a partial set.
  for (unsigned nth = 1; nth <= 4; nth++) {
    SorvexVersusVideoFailAllocation(nth);
    EXPECT_EQ(SorvexVersusVideoPrepareHdGrid(v(), native.data(), &vp, 1, frames), 0) << nth;
    SorvexVersusVideoFailAllocation(0);
    for (SnesHdFrame* f : frames) EXPECT_EQ(f, nullptr);
  }
  EXPECT_EQ(SorvexVersusVideoPrepareHdGrid(v(), native.data(), &vp, 1, frames), 4);
  for (SnesHdFrame* f : frames) SnesHdFrameDestroy(f);
}

// The records' native and overlay rows, line by line.
std::vector<uint32_t> Rows(SnesHdFrame* f) {
  // Seals the record and copies its rows, so the result stays usable after the record is
  // destroyed. Each line gives `width` native pixels and then `width` overlay pixels.
  EXPECT_TRUE(SnesHdFrameSeal(f));
  SnesHdView view;
  EXPECT_TRUE(SnesHdFrameView(f, &view));
  std::vector<uint32_t> rows;
  for (uint32_t l = 0; l < view.lineCount; l++) {
    rows.insert(rows.end(), view.lines[l].native, view.lines[l].native + view.width);
    rows.insert(rows.end(), view.lines[l].overlay, view.lines[l].overlay + view.width);
  }
  return rows;
}

// The grid's HD records and its scale-1 picture (both drawn on the video's
// pool) are the same on one worker and on four.
TEST_F(VersusVideo, GridHdIsTheSameOnOneAndFourWorkers) {
  Make(4);
  const SorvexViewport vp = Viewport(768);
  std::vector<uint32_t> results[2];
  // Both passes use the same capture at alpha 0.5. The shared native picture, the four records in
  // pane order and the drawn picture are joined into one list, so a single comparison covers them.
  for (uint32_t i = 0; i < 2; i++) {
    ASSERT_EQ(SorvexVersusVideoUseWorkers(v(), i == 0 ? 1 : 4), 1);
    EXPECT_EQ(SorvexVersusVideoWorkerCount(v()), i == 0 ? 1u : 4u);
    int drawn = 0;
    const std::vector<uint32_t> picture = Draw(v(), 768, 1, 0.5, &drawn);
    ASSERT_EQ(drawn, 1);
    std::vector<uint32_t> native(768 * 448);
    SnesHdFrame* frames[4];
    ASSERT_EQ(SorvexVersusVideoPrepareHdGrid(v(), native.data(), &vp, 0.5, frames), 4);
    results[i] = native;
    for (SnesHdFrame* f : frames) {
      const std::vector<uint32_t> rows = Rows(f);
      results[i].insert(results[i].end(), rows.begin(), rows.end());
      SnesHdFrameDestroy(f);
    }
    results[i].insert(results[i].end(), picture.begin(), picture.end());
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(VersusVideo, Goldens) {
  // The checksums pin complete blended pictures: 320 wide for the pair and 640 for the grid, which
  // gives panes of 320 in both cases. A deliberate change to the drawing needs new values.
  struct Case {
    uint32_t players;
    int scale;
    uint32_t crc;
  } cases[] = {{2, 1, 1010905846u}, {2, 2, 2393498166u}, {3, 1, 3912181480u},
                {3, 2, 1195477012u}, {4, 1, 360182174u},  {4, 2, 3416200390u}};
  for (const Case& c : cases) {
    Make(c.players);
    int result = 0;
    const std::vector<uint32_t> out = Draw(v(), c.players > 2 ? 640 : 320, c.scale, 0.5, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Crc(out), c.crc) << c.players << " players at scale " << c.scale;
  }
}

TEST_F(VersusVideo, DrawingNeverTouchesTheWorld) {
  Make(4);
  const uint64_t before = SorvexVersusHash(&w());
  // The digest leaves out bytes the save image does not code, such as unused_107 in a machine
  // state, so the raw bytes are compared as well.
  std::vector<uint8_t> bytes(sizeof(SorvexVersusSession));
  memcpy(bytes.data(), &w(), bytes.size());
  Draw(v(), 640, 2, 0.5);
  const SorvexViewport vp = Viewport(640);
  std::vector<uint32_t> native(640 * 448), scaled(640 * 448 * 4);
  SorvexVersusVideoDrawCombined(v(), native.data(), scaled.data(), scaled.size(), &vp, 0.5, 2, -1);
  SnesHdFrame* frames[4];
  ASSERT_EQ(SorvexVersusVideoPrepareHdGrid(v(), native.data(), &vp, 0.5, frames), 4);
  for (SnesHdFrame* f : frames) SnesHdFrameDestroy(f);
  EXPECT_EQ(SorvexVersusHash(&w()), before);
  EXPECT_EQ(memcmp(bytes.data(), &w(), bytes.size()), 0);
}

// ---- Blend --------------------------------------------------------------------------

TEST(VersusVideoBlend, RowsOfFourMatchTheScalarReference) {
  // Scale 4: one native pixel is four rows of four, each with its own
  // destination, so six calls cover every destination of every channel.
  std::vector<uint32_t> px(4 * 4 * 224 * 4);
  // Rounds to the nearest value by adding 127 before dividing by 255: 0 under 255 at opacity 128
  // gives (32640 + 127) / 255 = 128. With `acc` the opacity adds to the alpha already there;
  // without it the result is opaque.
  auto ref = [](uint32_t d, uint32_t c, uint32_t a, bool acc) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) out |= (((d >> s & 255) * (255 - a) + (c >> s & 255) * a + 127) / 255) << s;
    const uint32_t alpha = acc ? a + ((d >> 24) * (255 - a) + 127) / 255 : 255;
    return out | alpha << 24;
  };
  for (uint32_t c = 0; c < 256; c++)
    for (uint32_t a = 1; a < 255; a++)
      for (bool acc : {false, true})
        for (uint32_t k = 0; k < 6; k++) {
          uint32_t dst[16];
          for (uint32_t i = 0; i < 16; i++) {
            // d runs 0, 3, 6 up to 285 and the three channels take d, d + 1 and d + 2, so between
            // them the values 0 to 255 all occur. The destination alpha shifts with `a` to give
            // the accumulating form varied input.
            const uint32_t d = 48 * k + 3 * i;
            dst[i] = (d & 255) << 16 | ((d + 1) & 255) << 8 | ((d + 2) & 255) | ((d + 7 * a) & 255) << 24;
            // A row is 4 native pixels * scale 4 = 16 wide, so i = 6 lands at index 17, the second
            // row and second column of the block.
            px[(i / 4) * 16 + (i & 3)] = dst[i];
          }
          const uint32_t col = 0xFF000000u | c << 16 | c << 8 | c;
          video_fade_rect(px.data(), 4, 0, 0, col, a, 4, acc);
          for (uint32_t i = 0; i < 16; i++)
            if (px[(i / 4) * 16 + (i & 3)] != ref(dst[i], col, a, acc))
              FAIL() << std::hex << dst[i] << " " << c << " " << a << " " << acc;
        }
}

TEST(VersusVideoBlend, SolidOpacityAndClipping) {
  std::vector<uint32_t> px(8 * 224, 0x11223344u);
  video_fade_rect(px.data(), 8, 3, 5, 0xFFABCDEFu, 255, 1, false);
  EXPECT_EQ(px[5 * 8 + 3], 0xFFABCDEFu);
  video_fade_rect(px.data(), 8, 2, 5, 0xFFABCDEFu, 0, 1, false);
  EXPECT_EQ(px[5 * 8 + 2], 0x11223344u);
  const std::vector<uint32_t> copy = px;
  // Each point lies one step outside an edge. Without clipping, x = 8 would land on the first
  // column of the next row, and y = 224 would be past the end of the buffer.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{8, 0}, std::pair{0, -1}, std::pair{0, 224}})
    video_fade_rect(px.data(), 8, x, y, 0xFFFFFFFFu, 128, 1, false);
  EXPECT_EQ(px, copy);
}

// ---- Overlay --------------------------------------------------------------------------

class VersusOverlay : public VersusVideo {
 protected:
  void SetUp() override {
    Make(2);
    // The sprites of both captures are cleared, so a test draws what it places itself and does not
    // blend from an old position.
    memset(v()->sprites, 0, sizeof v()->sprites);
    memset(v()->previous_sprites, 0, sizeof v()->previous_sprites);
    memset(&v()->ui, 0, sizeof v()->ui);  // no HUD: the atlas is not ready
    pixels.assign(256 * 224, 0xFF000000u);
  }
  // Places a sprite in pane 0's list: slot 0 is the pane's own machine, 1 a rival and 4 the first
  // traffic machine. Only the first eight pixels of the top row are coloured, so each probe has
  // one known edge; x is the middle, 32 from the left.
  SorvexMachineSprite& Sprite(uint32_t slot, int32_t left, int32_t top, int32_t row, uint32_t colour) {
    SorvexMachineSprite& s = v()->sprites[0][slot];
    s.valid = 1;
    s.left = left;
    s.top = top;
    s.row = row;
    s.x = left + 32;
    s.size_step = 4;
    for (int i = 0; i < 8; i++) s.pixels[i] = colour;  // first row, eight pixels
    return s;
  }
  void Overlay(double alpha = 1.0) { video_overlay(v(), pixels.data(), 256, 0, 0, alpha, 1, false); }
  uint32_t At(int x, int y) const { return pixels[y * 256 + x]; }
  std::vector<uint32_t> pixels;
};

// By row alone the order would be own (5), traffic (100), rival (200). Column 10 shows the own
// machine on top in spite of its row, and column 19 is covered by traffic alone, which spans 12 to
// 19.
TEST_F(VersusOverlay, SortedByRowWithTheOwnMachineLast) {
  Sprite(0, 10, 20, 5, 0xFF0000AAu);    // own, nearest the horizon
  Sprite(1, 10, 20, 200, 0xFF0000BBu);  // rival, below
  Sprite(4, 12, 20, 100, 0xFF0000CCu);  // traffic
  v()->alphas[4] = 255;
  Overlay();
  EXPECT_EQ(At(10, 20), 0xFF0000AAu);
  EXPECT_EQ(At(19, 20), 0xFF0000CCu);
  // Rival over traffic by row: without the own machine the rival wins.
  v()->sprites[0][0].valid = 0;
  // The pixels are reset because Overlay draws over whatever the first call left.
  pixels.assign(pixels.size(), 0xFF000000u);
  Overlay();
  EXPECT_EQ(At(12, 20), 0xFF0000BBu);
}

TEST_F(VersusOverlay, RetiredPlayerOnlyExplodes) {
  Sprite(1, 10, 20, 300, 0xFF0000BBu);
  v()->head.machines[1].finish_state = kSorvexFinishRetired;
  Overlay();
  // Without an atlas no explosion can be drawn, so the untouched background shows that the retired
  // machine's sprite was left out.
  EXPECT_EQ(At(10, 20), 0xFF000000u);
}

TEST_F(VersusOverlay, LongMovesAreNotBlended) {
  struct Case {
    // A move of 63 across is blended: halfway between 37 and 100 is 68.5, drawn at 69. From 64
    // across or 32 down the sprite jumps to its new place. The last case starts at 120 and is
    // drawn at 110.
    int32_t dx, dy;
    int32_t at;  // expected left at alpha 0.5
  } cases[] = {{63, 0, 100 - 31}, {64, 0, 100}, {0, 32, 100}, {-20, 0, 110}};
  for (const Case& c : cases) {
    pixels.assign(pixels.size(), 0xFF000000u);
    Sprite(1, 100, 60, 300, 0xFF0000BBu);
    v()->previous_sprites[0][1] = v()->sprites[0][1];
    v()->previous_sprites[0][1].left = 100 - c.dx;
    v()->previous_sprites[0][1].top = 60 - c.dy;
    Overlay(0.5);
    EXPECT_EQ(At(c.at, 60), 0xFF0000BBu) << c.dx << " " << c.dy;
    // The column just before must be background, which pins the left edge exactly.
    EXPECT_EQ(At(c.at - 1, 60), 0xFF000000u) << c.dx << " " << c.dy;
  }
}

TEST_F(VersusOverlay, ShadowEllipse) {
  // The sprite's pixels are 0 and draw nothing, so the shadow is seen alone. It is centred on x =
  // 68 + 32 = 100 and on row 118, two above the sprite's row, with reach F across and G down.
  SorvexMachineSprite& s = Sprite(1, 68, 10, 120, 0);
  s.size_step = 3;  // F = 10, G = 3
  v()->alphas[1] = 200;
  Overlay();
  // 200 * 160 / 255 is 125, so the shadow colour over black gives 0xFF08080C.
  const uint32_t opacity = 200 * 160 / 255;
  auto blended = [&](uint32_t d) {
    uint32_t out = 0xFF000000u;
    const uint32_t c = 0xFF101018u;
    for (int sh = 0; sh < 24; sh += 8) out |= (((d >> sh & 255) * (255 - opacity) + (c >> sh & 255) * opacity + 127) / 255) << sh;
    return out;
  };
  EXPECT_EQ(At(100, 118), blended(0xFF000000u));
  EXPECT_EQ(At(110, 118), blended(0xFF000000u));
  EXPECT_EQ(At(111, 118), 0xFF000000u);
  EXPECT_EQ(At(100, 121), blended(0xFF000000u));
  EXPECT_EQ(At(100, 122), 0xFF000000u);
  EXPECT_EQ(At(110, 119), 0xFF000000u);  // i = 10, j = 1 lies outside
}

TEST_F(VersusOverlay, MiniMapIsTakenOnceWithMarkersOwnLast) {
  auto ppu = std::make_unique<Ppu>();
  memset(ppu.get(), 0, sizeof *ppu);
  std::vector<uint8_t> wram(kSorvexWramSize, 0);
  // Stores a 16-bit value low byte first, as the SNES keeps it in work RAM.
  auto set = [&](uint32_t a, uint16_t value) {
    wram[a] = static_cast<uint8_t>(value);
    wram[a + 1] = static_cast<uint8_t>(value >> 8);
  };
  // Tile 0x1E0, row 0: index 1 in column 0 (plane 0, bit 7).
  ppu->vram[0x4000 + 0x1E0 * 16] = 0x0080;
  // Object palettes start at colour 128, so 129 is colour 1 of the first. 0x001F is full red in
  // the SNES's 15-bit format, which becomes 0xFFFF0000 in the map.
  ppu->cgram[129] = 0x001F;
  // Marker tile 0x10 in object palette 9: index 1 (a colour) except row 1, index 2 (black).
  for (int r = 0; r < 8; r++) ppu->vram[0x4000 + 0x10 * 16 + r] = r == 1 ? 0xFF00 : 0x00FF;
  ppu->cgram[9 * 16 + 1] = 0x7FFF;
  set(0x0252, 0x0210);
  set(0x0AD9, 16 + 40);
  set(0x0ADB, 152 + 30);
  set(0x0262, 0x01E1);
  SorvexVersusVideoCourseHud(v(), ppu.get(), wram.data());
  // 0x01E1 is not the expected tile number, so nothing is taken yet and a later call may still
  // succeed; 0x03E0 masked to nine bits is 0x1E0 and is accepted.
  EXPECT_EQ(v()->map_built, 0);
  set(0x0262, 0x03E0);  // masked to nine bits
  SorvexVersusVideoCourseHud(v(), ppu.get(), wram.data());
  ASSERT_EQ(v()->map_built, 1);
  EXPECT_EQ(v()->map[0][0], 0xFFFF0000u);
  EXPECT_EQ(v()->map[0][1], 0u);
  EXPECT_EQ(v()->map_origin_x, 40);
  EXPECT_EQ(v()->map_origin_y, 30);
  // In the marker 2 stands for the player's colour and 1 for black, so the colours can be filled
  // in for each player when it is drawn.
  EXPECT_EQ(v()->marker[0][0], 2);
  EXPECT_EQ(v()->marker[1][0], 1);
  // Turning the palette entry green shows that a map once built is not read again.
  ppu->cgram[129] = 0x03E0;
  SorvexVersusVideoCourseHud(v(), ppu.get(), wram.data());
  EXPECT_EQ(v()->map[0][0], 0xFFFF0000u) << "taken once";

  // Both markers on one spot: the own player's (colour index 2) last.
  v()->ui.ui_palettes[2][3] = 0xFF00AA00u;
  v()->ui.ui_palettes[1][3] = 0xFF0000AAu;
  for (uint32_t p = 0; p < 2; p++) {
    v()->head.machines[p].state.x = 5 << 7;
    v()->head.machines[p].state.y = 7 << 7;
  }
  Overlay();
  EXPECT_EQ(At(16, 152), 0xFFFF0000u);
  // The map is turned on its side: world y / 128 = 7 moves the marker right and x / 128 = 5 moves
  // it up. With the origin (40, 30) and the map's corner (16, 152) that gives (63, 177).
  const int mx = 7 + 40 + 16, my = 30 - 5 + 152;
  EXPECT_EQ(At(mx, my), 0xFF00AA00u);
  EXPECT_EQ(At(mx, my + 1), 0xFF000000u);
  // A retired player loses its marker, which uncovers the rival's on the same spot.
  v()->head.machines[0].finish_state = kSorvexFinishRetired;
  Overlay();
  EXPECT_EQ(At(mx, my), 0xFF0000AAu);
}

// ---- Messages, menus and results ----------------------------------------------------------

class VersusMessages : public VersusVideo {
 protected:
  void SetUp() override { Make(2); }
  // Draws the overlay and then the menu over opaque black at scale 1, so the tests can compare
  // complete panes.
  std::vector<uint32_t> Pane(int pane = 0) {
    std::vector<uint32_t> px(256 * 224, 0xFF000000u);
    video_overlay(v(), px.data(), 256, 0, pane, 1, 1, false);
    video_menu(v(), px.data(), 256, 1, pane);
    return px;
  }
  // The same pane with what the message should add drawn by hand.
  std::vector<uint32_t> With(std::vector<uint32_t> px, int32_t w, const char* text, uint32_t colour = 2) {
    const SorvexUiTarget t{px.data(), 256, 224, 1};
    SorvexUiFrame(&v()->ui, t, (256 - w) / 2, 64, w, 40);
    SorvexUiCenter(&v()->ui, t, 76, text, 1, colour);
    return px;
  }
};

TEST_F(VersusMessages, CountdownNumbers) {
  v()->head.race_state = kSorvexRaceCountdown;
  v()->head.countdown = 182;
  const std::vector<uint32_t> plain = Pane();
  // 181 shows no number yet: the "3" starts at exactly 180 frames and the "1" is on screen at 60.
  v()->head.countdown = 181;
  EXPECT_EQ(Pane(), plain);
  v()->head.countdown = 180;
  EXPECT_EQ(Pane(), With(plain, 40, "3"));
  v()->head.countdown = 60;
  EXPECT_EQ(Pane(), With(plain, 40, "1"));
  v()->head.suspended = 1;
  EXPECT_EQ(Pane(), plain);
}

TEST_F(VersusMessages, ReadyAndFinished) {
  v()->head.race_state = kSorvexRaceWaiting;
  // Suspending hides the message and leaves the rest of the pane, which gives a baseline in the
  // same race state.
  v()->head.suspended = 1;
  const std::vector<uint32_t> plain = Pane(1);
  v()->head.suspended = 0;
  EXPECT_EQ(Pane(1), With(plain, 72, "READY", 1));
  v()->head.race_state = kSorvexRaceRunning;
  v()->head.machines[1].finish_state = kSorvexFinishDone;
  v()->head.suspended = 1;
  // Finishing changes more of the pane than the message, so a second baseline is needed.
  const std::vector<uint32_t> finished_plain = Pane(1);
  v()->head.suspended = 0;
  EXPECT_EQ(Pane(1), With(finished_plain, 96, "FINISHED", 1));
}

TEST_F(VersusMessages, HudPositions) {
  memset(v()->sprites, 0, sizeof v()->sprites);
  SorvexVersusMachine& m = v()->head.machines[1];
  m.laps = 7;  // shown as at most 5
  m.state.boosts = 2;
  m.state.motion = 0x08;
  const SorvexNativeUi* ui = &v()->ui;
  // The two HUD styles place the instruments at x = 120 or 144 and the boosts at (240, 8) or (208,
  // 208); the other items keep their places.
  for (uint8_t pack : {0, 1}) {
    v()->ui.pack_hud = pack;
    std::vector<uint32_t> expect(256 * 224, 0xFF000000u);
    const SorvexUiTarget t{expect.data(), 256, 224, 1};
    SorvexUiPit(ui, t, 0, &m.state);
    SorvexUiPlayerTag(ui, t, 8, 1, 2, 1);
    SorvexUiText(ui, t, 32, 5, "LAP 5", 0, 1);
    char clock[9];
    video_time_text(clock, v()->head.race_tick);
    SorvexUiRaceClock(ui, t, 8, 23, clock);
    SorvexUiRaceInstruments(ui, t, pack ? 256 - 136 : 256 - 112, 0, m.state.energy, SorvexDisplaySpeed(m.state.speed),
                            static_cast<uint32_t>(v()->head.frame));
    if (pack) SorvexUiBoosts(ui, t, 256 - 16, 8, 2, true);
    else SorvexUiBoosts(ui, t, 256 - 48, 208, 2, true);
    SorvexUiMachine(ui, t, 256 - 80, 204, m.state.machine, 1);
    SorvexUiText(ui, t, 8, 45, "RANK", 0, 1);
    // The rank is worked out from the rules copy, not from the head that supplies the other
    // values.
    SorvexUiText(ui, t, 48, 40, std::to_string(SorvexVersusRank(v()->rules, 1)).c_str(), 1, 1);
    SorvexUiLapNotice(ui, t, m.laps, static_cast<uint32_t>(v()->head.race_tick - m.lap_start_tick), false);
    // Guards against both panes matching simply because nothing was drawn.
    EXPECT_NE(expect, std::vector<uint32_t>(256 * 224, 0xFF000000u));
    EXPECT_EQ(Pane(1), expect) << "pack HUD " << int(pack);
  }
}

// A player who finished must have been done for 90 ticks and a retired one for 48, counting the
// extra ticks passed in. Results wait for both: at 9 extra the retired player has 49 but the
// finisher only 89.
TEST(VersusResults, WaitForTheFinishToShow) {
  auto w = std::make_unique<SorvexVersusSession>();
  memset(w.get(), 0, sizeof *w);
  w->key[6] = 2;
  w->race_state = kSorvexRaceFinished;
  w->race_tick = 1000;
  w->machines[0].finish_state = kSorvexFinishDone;
  w->machines[0].finish_tick = 1000 - 80;
  w->machines[1].finish_state = kSorvexFinishRetired;
  w->machines[1].finish_tick = 1000 - 40;
  EXPECT_EQ(SorvexVersusVideoResultsReady(w.get(), 8), 0);  // 88 and 48
  EXPECT_EQ(SorvexVersusVideoResultsReady(w.get(), 9), 0);  // 89
  EXPECT_EQ(SorvexVersusVideoResultsReady(w.get(), 10), 1);  // 90 and 50
  w->machines[1].finish_tick = 1000 - 37;
  EXPECT_EQ(SorvexVersusVideoResultsReady(w.get(), 10), 0);  // retired 47
  EXPECT_EQ(SorvexVersusVideoResultsReady(w.get(), 11), 1);  // 48
  // A suspended race shows its results at once, since its clock would not reach the limits.
  w->suspended = 1;
  EXPECT_EQ(SorvexVersusVideoResultsReady(w.get(), 0), 1);
  // A count of 0 leaves nobody to wait for, so the answer is ready without delay.
  w->key[6] = 0;
  w->suspended = 0;
  EXPECT_EQ(SorvexVersusVideoResultsReady(w.get(), 0), 1);
}

TEST_F(VersusMessages, ResultsItemsAloneAndInTheGrid) {
  v()->head.race_state = kSorvexRaceFinished;
  v()->head.suspended = 1;
  v()->head.winner = 1;
  // A selection outside the items keeps the highlight from changing any row, so the grid's extra
  // item is the one difference.
  v()->menu_selection = 5;  // none highlighted
  const std::vector<uint32_t> alone = Pane();
  v()->grid = 1;
  const std::vector<uint32_t> in_grid = Pane();
  v()->grid = 0;
  // The third item's row (144 + 48) differs only inside the grid.
  auto row_same = [&](int y0, int y1) {
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < 256; x++)
        if (alone[y * 256 + x] != in_grid[y * 256 + x]) return false;
    return true;
  };
  // The first two items and all above them are the same, and the third row is where the panes
  // part; the comparison below then covers the rest of the pane.
  EXPECT_TRUE(row_same(0, 192));
  EXPECT_FALSE(row_same(192, 208));
  std::vector<uint32_t> expect = alone;
  SorvexUiText(&v()->ui, SorvexUiTarget{expect.data(), 256, 224, 1}, 128 - 80, 192, "MAIN MENU", 1, 2);
  EXPECT_EQ(in_grid, expect);
}

TEST_F(VersusMessages, PauseMenuBelongsToItsOwner) {
  v()->head.race_state = kSorvexRaceRunning;
  const std::vector<uint32_t> plain = Pane(1);
  SorvexVersusVideoLiveMenu(v(), 1);
  // Owners are numbered from 1, so 1 means pane 0 and 2 means pane 1; the menu must not appear in
  // the other player's pane.
  EXPECT_EQ(Pane(1), plain) << "pane 1 does not own the menu";
  SorvexVersusVideoLiveMenu(v(), 2);
  SorvexVersusVideoMenu(v(), 1, 0);
  std::vector<uint32_t> expect = plain;
  const SorvexUiTarget t{expect.data(), 256, 224, 1};
  SorvexUiFrame(&v()->ui, t, 256 - 184, 4, 176, 72);
  SorvexUiText(&v()->ui, t, 256 - 176, 12, "RACE CONTINUES", 0, 1);
  const char* items[4] = {"CONTINUE", "RESTART RACE", "CHANGE RACE", "MAIN MENU"};
  // The items are 10 rows apart from y = 28. Selection 1 is RESTART RACE at y = 38, which takes
  // colour 1 and has the mirrored pointer tile beside it.
  for (int i = 0; i < 4; i++) SorvexUiText(&v()->ui, t, 256 - 160, 28 + 10 * i, items[i], 0, i == 1 ? 1 : 2);
  SorvexUiTile(&v()->ui, t, 256 - 176, 38, 47, 1, true, false);
  EXPECT_EQ(Pane(1), expect);
}

TEST(VersusVideoTime, Texts) {
  // Times use the SNES rate of about 60.0988 frames a second, and hundredths are cut off, not
  // rounded: 3605 frames are 59.985 seconds and show as 59"98. At 60 minutes the small excess over
  // 60.1 has grown to the visible 07.
  struct Case {
    uint64_t frames;
    const char* text;
  } cases[] = {{0, "00'00\"00"}, {61, "00'01\"01"}, {3606, "01'00\"00"}, {3605, "00'59\"98"},
               {216360, "60'00\"07"}, {360660, "00'01\"11"}};  // minutes wrap at 100
  for (const Case& c : cases) {
    // Eight characters and the terminator fill the nine bytes exactly.
    char out[9];
    video_time_text(out, c.frames);
    EXPECT_STREQ(out, c.text) << c.frames;
  }
  char dashed[9];
  video_dashed_time(dashed);
  EXPECT_STREQ(dashed, "--'--\"--");
}

// ---- The traffic diagnostic line (its own ctest process sets the variable) ---------------

class VersusVideoEnv : public VersusVideo {};

TEST_F(VersusVideoEnv, TrafficLinePrintedOncePerPaneOnFourWorkers) {
  if (!getenv("SORVEX_TEST_TRAFFIC_VISIBLE")) GTEST_SKIP() << "runs as its own process";
  Make(4);
  ASSERT_EQ(SorvexVersusVideoUseWorkers(v(), 4), 1);
  // Clears the record of lines already printed, so the count below starts from nothing.
  video_traffic_line_reset();
  // Each pane gets a coloured traffic sprite in its own list, because a line is reported for each
  // pane and not once for the machine.
  for (uint32_t p = 0; p < 4; p++) {
    SorvexMachineSprite& s = v()->sprites[p][4];
    memset(&s, 0, sizeof s);
    s.valid = 1;
    s.left = 40;
    s.top = 100;
    s.row = 150;
    for (int i = 0; i < 64; i++) s.pixels[i] = 0xFF00FF00u;
  }
  v()->alphas[4] = 255;
  v()->head.traffic_view[0].state.x = 1234;
  v()->head.traffic_view[0].state.y = 567;
  const SorvexViewport vp = Viewport(768);
  std::vector<uint32_t> native(768 * 448);
  testing::internal::CaptureStderr();
  // Three rounds give each pane two chances to repeat its line.
  for (int round = 0; round < 3; round++) {
    SnesHdFrame* frames[4];
    ASSERT_EQ(SorvexVersusVideoPrepareHdGrid(v(), native.data(), &vp, 1, frames), 4);
    for (SnesHdFrame* f : frames) SnesHdFrameDestroy(f);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  for (uint32_t p = 0; p < 4; p++) {
    const std::string line = "[traffic-video] pane=" + std::to_string(p) + " npc=0 world=1234,567 visible\n";
    // Each line is searched for on its own, since four workers may print the panes in any order.
    // The second search starts one character later and must find nothing.
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << p;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << p;
  }
  video_traffic_line_reset();
}

}  // namespace
