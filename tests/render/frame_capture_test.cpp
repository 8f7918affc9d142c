// Frame capture and render views: slot alternation, what a capture keeps,
// capture files, and the pane capture of a versus player.
#include "render/frame_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_camera.h"
#include "snes/ppu.h"

namespace {

// Drives render views through whole frames, loads capture files into them, and builds a pane
// view's frame from a main view's finished capture. A frame runs as Begin, then scanlines 1 to
// 224, then End, and becomes ready at End. Each view alternates between two slots, with current
// naming the one in use, so several tests compare current before and after a call to see whether a
// slot was consumed. CaptureTest holds the main view with its PPU, work RAM and stock pixels;
// PaneTest builds on it with a race frame, a camera, a machine and a separate world RAM.
struct ViewDeleter {
  void operator()(SorvexRenderView* v) const { SorvexRenderViewDestroy(v); }
};
using ViewPtr = std::unique_ptr<SorvexRenderView, ViewDeleter>;

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.reset(SorvexRenderViewCreate());
    ASSERT_NE(view_, nullptr);
    ppu_ = std::make_unique<Ppu>();
    wram_.assign(kSorvexCaptureWram, 0);
    native_.assign(256 * 224, 0);
  }
  // One frame: lines [first, last] captured with INIDISP = tag.
  void Frame(uint32_t number, uint8_t tag, int first = 1, int last = 224) {
    // The tag goes into work RAM, INIDISP and the first stock pixel, so a test can tell which
    // frame each kind of copied data came from.
    wram_[0] = tag;
    SorvexRenderViewBeginFrame(view_.get(), wram_.data(), number);
    ppu_->inidisp = tag;
    for (int line = first; line <= last; line++) SorvexRenderViewCaptureLine(view_.get(), ppu_.get(), line);
    native_[0] = tag;
    SorvexRenderViewEndFrame(view_.get(), ppu_.get(), native_.data());
  }
  std::string TempFile(const char* name, size_t bytes, uint8_t ready) {
    const std::string path = ::testing::TempDir() + "sorvex_capture_" + name + ".bin";
    std::vector<uint8_t> data(bytes, 0x5A);
    // The ready byte is planted just when the file is long enough to contain it, which keeps the
    // write inside the vector for short files.
    if (bytes > offsetof(SorvexFrameCapture, ready)) data[offsetof(SorvexFrameCapture, ready)] = ready;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
  }
  ViewPtr view_;
  std::unique_ptr<Ppu> ppu_;
  std::vector<uint8_t> wram_;
  std::vector<uint32_t> native_;
};

}  // namespace

TEST_F(CaptureTest, SlotsAlternateAndUncapturedLinesKeepTwoFramesAgo) {
  EXPECT_FALSE(SorvexRenderViewHasFrame(view_.get()));
  Frame(1, 0x01);
  // Frames 1 and 2 take different slots, and frame 3 returns to the slot of frame 1.
  const uint32_t first = view_->current;
  Frame(2, 0x02);
  EXPECT_NE(view_->current, first);
  SorvexRenderViewBeginFrame(view_.get(), wram_.data(), 3);
  EXPECT_EQ(view_->current, first);
  EXPECT_FALSE(SorvexRenderViewHasFrame(view_.get())) << "not ready between Begin and End";
  // No line was captured for frame 3, so its slot still holds the registers written by frame 1. A
  // tag of 2 below would mean the wrong slot, and 0 would mean that Begin had cleared the lines.
  SorvexRenderViewEndFrame(view_.get(), ppu_.get(), native_.data());
  ASSERT_TRUE(SorvexRenderViewHasFrame(view_.get()));
  const SorvexFrameCapture* slot = SorvexRenderViewCurrent(view_.get());
  EXPECT_EQ(slot->frame, 3u);
  EXPECT_EQ(slot->lines[0].regs.inidisp, 0x01) << "the lines of two frames ago";
  EXPECT_EQ(slot->lines[223].regs.inidisp, 0x01);
}

TEST_F(CaptureTest, CaptureCopiesRegistersMemoriesAndIgnoresBadLines) {
  ppu_->m7x = 0x1234;
  ppu_->cgwsel = 0x77;
  // The array values sit in the last element of each memory, so a copy that stops short is
  // noticed.
  ppu_->cgram[255] = 0x7C00;
  ppu_->oam_high[31] = 0xAB;
  ppu_->vram[32767] = 0xBEEF;
  wram_[0x1FFFF] = 0x42;
  native_[256 * 224 - 1] = 0x00123456;
  SorvexRenderViewBeginFrame(view_.get(), wram_.data(), 9);
  // Scanlines count from 1 to 224, so 0 and 225 fall just outside. The call hands back the PPU
  // pointer it was given even when it stores nothing, and null for a null PPU.
  EXPECT_EQ(SorvexRenderViewCaptureLine(view_.get(), ppu_.get(), 0), ppu_.get());
  EXPECT_EQ(SorvexRenderViewCaptureLine(view_.get(), ppu_.get(), 225), ppu_.get());
  EXPECT_EQ(SorvexRenderViewCaptureLine(view_.get(), nullptr, 5), nullptr);
  SorvexRenderViewCaptureLine(view_.get(), ppu_.get(), 224);
  SorvexRenderViewEndFrame(view_.get(), nullptr, native_.data());
  EXPECT_FALSE(SorvexRenderViewHasFrame(view_.get())) << "End without a PPU is ignored";
  // The ignored End left the frame open, so a second End with a PPU can still complete it.
  SorvexRenderViewEndFrame(view_.get(), ppu_.get(), native_.data());
  const SorvexFrameCapture* s = SorvexRenderViewCurrent(view_.get());
  // Scanline 224 is stored at index 223; the index is the scanline minus one.
  EXPECT_EQ(s->lines[223].regs.m7x, 0x1234);
  EXPECT_EQ(s->lines[223].regs.cgwsel, 0x77);
  EXPECT_EQ(s->lines[223].cgram[255], 0x7C00);
  EXPECT_EQ(s->lines[223].oam_high[31], 0xAB);
  EXPECT_EQ(s->lines[0].regs.m7x, 0) << "line 1 was never captured";
  EXPECT_EQ(s->vram[32767], 0xBEEF);
  EXPECT_EQ(s->wram[0x1FFFF], 0x42);
  EXPECT_EQ(SorvexRenderViewStockFrame(view_.get())[256 * 224 - 1], 0x00123456u);
}

TEST_F(CaptureTest, ResetKeepsTheStockFrame) {
  Frame(1, 0x01);
  Frame(2, 0x02);
  SorvexRenderViewReset(view_.get());
  EXPECT_FALSE(SorvexRenderViewHasFrame(view_.get()));
  // Reset withdraws the ready frame, yet the stock pixels still carry the tag of frame 2, the last
  // one completed.
  EXPECT_EQ(SorvexRenderViewStockFrame(view_.get())[0], 0x02u);
}

TEST_F(CaptureTest, LoadCaptureTakesExactlyOneSlot) {
  Frame(1, 0x01);
  const uint32_t before = view_->current;
  const std::string missing = ::testing::TempDir() + "sorvex_capture_missing/none.bin";
  EXPECT_EQ(SorvexRenderViewLoadCapture(view_.get(), missing.c_str()), 0);
  EXPECT_EQ(view_->current, before) << "an unopenable file changes nothing";
  EXPECT_TRUE(SorvexRenderViewHasFrame(view_.get()));
  // A file one byte short and a file one byte too long are both refused, but unlike an unopenable
  // file they have already moved the view to its other slot.
  for (size_t size : {sizeof(SorvexFrameCapture) - 1, sizeof(SorvexFrameCapture) + 1}) {
    SCOPED_TRACE(size);
    // A refused load leaves the view without a ready frame, so each round starts from a complete
    // one.
    Frame(1, 0x01);
    const uint32_t at = view_->current;
    EXPECT_EQ(SorvexRenderViewLoadCapture(view_.get(), TempFile("bad", size, 1).c_str()), 0);
    EXPECT_NE(view_->current, at) << "the other slot is current";
    EXPECT_FALSE(SorvexRenderViewHasFrame(view_.get()));
  }
  // The load goes into the slot that is not current. Marking that slot as a pane capture
  // beforehand shows that loading clears the mark.
  view_->pane[view_->current ^ 1] = 1;
  EXPECT_EQ(SorvexRenderViewLoadCapture(view_.get(), TempFile("good", sizeof(SorvexFrameCapture), 0).c_str()), 1);
  EXPECT_TRUE(SorvexRenderViewHasFrame(view_.get())) << "ready whatever the file held";
  EXPECT_EQ(view_->pane[view_->current], 0);
  // 0x5A is the fill byte of TempFile, so the work RAM came from the file.
  EXPECT_EQ(SorvexRenderViewCurrent(view_.get())->wram[100], 0x5A);
  EXPECT_EQ(SorvexRenderViewLoadCapture(nullptr, missing.c_str()), 0);
}

TEST(CaptureMain, SupersampleKeepsItsFactorOnBadValues) {
  const int old = SorvexRendererSupersample();
  EXPECT_EQ(SorvexRendererSetSupersample(3), 1);
  EXPECT_EQ(SorvexRendererSetSupersample(0), 0);
  EXPECT_EQ(SorvexRendererSetSupersample(5), 0);
  EXPECT_EQ(SorvexRendererSupersample(), 3);
  // The factor belongs to the renderer and not to a view, so the old value is put back for the
  // tests that follow.
  SorvexRendererSetSupersample(old);
  EXPECT_EQ(SorvexRendererWorkerCount(), 1u) << "no pool before an HD draw";
}

namespace {

// A main capture of a race frame: lines 0-46 BG mode 1, 47-223 Mode 7.
class PaneTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    pane_.reset(SorvexRenderViewCreate());
    // The capture needs 2 at 0x54 and a nonzero byte at 0x81; the refusal test below changes them
    // to 3 and 0 and is turned down.
    wram_[0x54] = 2;
    wram_[0x81] = 1;
    wram_[0x0CF5] = 0;
    wram_[0x009A] = 1;
    SorvexRenderViewBeginFrame(view_.get(), wram_.data(), 40);
    // Each palette entry gets its own colour, so an entry taken from the wrong index shows up.
    for (int n = 0; n < 256; n++) ppu_->cgram[n] = static_cast<uint16_t>(n * 3);
    // Layers, windows and colour math are all switched on here so that the tests can see the pane
    // capture strip them.
    ppu_->tm = ppu_->ts = 0x17;
    ppu_->tmw = ppu_->tsw = 0x11;
    ppu_->w12sel = ppu_->w34sel = ppu_->wobjsel = 0xFF;
    ppu_->cgwsel = 0xF3;
    ppu_->cgadsub = 0x21;
    for (int line = 1; line <= 224; line++) {
      // Scanlines 1 to 47 are indexes 0 to 46, and scanline 48, index 47, is the first in Mode 7.
      ppu_->bgmode = line <= 47 ? 1 : 7;
      SorvexRenderViewCaptureLine(view_.get(), ppu_.get(), line);
    }
    SorvexRenderViewEndFrame(view_.get(), ppu_.get(), native_.data());
    // Each cell encodes its column and row: rows[5][3] is 3005. A swapped or shifted lookup
    // therefore gives a different number.
    for (int i = 0; i < kSorvexCameraRows; i++)
      for (int k = 0; k < 4; k++) camera_.rows[i][k] = static_cast<int16_t>(1000 * k + i);
    camera_.centre_x = 1100;
    camera_.centre_y = 300;
    camera_.offset_x = 972;
    camera_.offset_y = 124;
    camera_.bg1_hofs = 11;
    camera_.bg1_vofs = 12;
    camera_.bg2_hofs = 13;
    camera_.bg2_vofs = 14;
    camera_.angle = 77;
    machine_.x = 1100;
    machine_.y = 300;
    machine_.damage_timer[0] = 1;  // dim flash on 25, 26, 39
    machine_.damage_timer[1] = 4;  // white on 18-22
    world_.assign(kSorvexCaptureWram, 0);
  }
  ViewPtr pane_;
  SorvexCamera camera_{};
  SorvexMachineState machine_{};
  std::vector<uint8_t> world_;
};

}  // namespace

TEST_F(PaneTest, RefusalsLeaveThePaneUnchanged) {
  const uint32_t before = pane_->current;
  // A view cannot be the source of its own pane capture.
  EXPECT_EQ(SorvexRenderViewCaptureRace(view_.get(), view_.get(), world_.data(), &machine_, &camera_, 41), 0);
  // The first refused positions are 8192 across and 4096 down. Each value is restored before the
  // next call, so one argument at a time is wrong.
  machine_.x = 8192;
  EXPECT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), world_.data(), &machine_, &camera_, 41), 0);
  machine_.x = 1100;
  machine_.y = 4096;
  EXPECT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), world_.data(), &machine_, &camera_, 41), 0);
  machine_.y = 300;
  EXPECT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), nullptr, &machine_, &camera_, 41), 0);
  EXPECT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), world_.data(), &machine_, nullptr, 41), 0);
  for (auto [address, value] : {std::pair{0x54, 3}, std::pair{0x81, 0}}) {
    const uint8_t old = view_->slots[view_->current].wram[address];
    // The byte is changed inside the finished capture, because a write to wram_ would not reach
    // the slot before another frame is captured.
    view_->slots[view_->current].wram[address] = static_cast<uint8_t>(value);
    EXPECT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), world_.data(), &machine_, &camera_, 41), 0);
    view_->slots[view_->current].wram[address] = old;
  }
  // These refusals come before the slot switch, so the pane keeps its current slot.
  EXPECT_EQ(pane_->current, before);
  EXPECT_FALSE(SorvexRenderViewHasFrame(pane_.get()));
}

TEST_F(PaneTest, ModeSevenFrameTakesTheCameraPaletteAndFlashColours) {
  world_[0x0B00] = 0x77;
  ASSERT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), world_.data(), &machine_, &camera_, 41), 1);
  ASSERT_TRUE(SorvexRenderViewHasFrame(pane_.get()));
  EXPECT_EQ(pane_->pane[pane_->current], 1);
  const SorvexFrameCapture* s = SorvexRenderViewCurrent(pane_.get());
  const SorvexFrameCapture* m = SorvexRenderViewCurrent(view_.get());
  EXPECT_EQ(s->frame, 41u);
  EXPECT_EQ(s->wram[0x0B00], 0x77) << "the world's work RAM";
  EXPECT_EQ(s->wram[0x55], 3);
  EXPECT_EQ(s->wram[0xAC], 77);
  // The position is stored low byte first: 1100 is 0x044C, held as 0x4C then 0x04.
  EXPECT_EQ(s->wram[0x0B70] | (s->wram[0x0B71] << 8), 1100);
  EXPECT_EQ(memcmp(s->vram, m->vram, sizeof s->vram), 0);

  uint8_t identity[256], map[256];
  for (int n = 0; n < 256; n++) identity[n] = static_cast<uint8_t>(n);
  // Rebuilds the expected palette map for the same frame number, 41. map[n] is the entry of the
  // main capture whose colour must arrive at entry n.
  SorvexCameraCoursePalette(map, identity, 0, 1, 41, -1, nullptr);
  for (int i = 0; i < kSorvexCaptureLines; i++) {
    SCOPED_TRACE(i);
    const SorvexRegisterBlock& r = s->lines[i].regs;
    EXPECT_EQ(r.w12sel | r.w34sel | r.wobjsel | r.reserved, 0);
    EXPECT_EQ(r.tmw | r.tsw, 0);
    EXPECT_EQ(r.cgwsel, 0x03);
    EXPECT_EQ(r.ts, 0x03);
    if (i >= 47) {
      EXPECT_EQ(r.tm, 0x03);
      // Camera rows start at scanline 48: index 47 uses row 0 and index 222 uses row 175. Index
      // 223 uses row 175 again, since there is no row of its own for scanline 224.
      const int row = (i == 223 ? 223 : i + 1) - 48;  // scanline 224 takes the row of 223
      EXPECT_EQ(r.m7_matrix[0], camera_.rows[row][0]);
      EXPECT_EQ(r.m7_matrix[3], camera_.rows[row][3]);
      EXPECT_EQ(r.m7x, 1100);
      EXPECT_EQ(r.m7vofs, 124);
      EXPECT_EQ(r.cgadsub, 0);
    } else {
      EXPECT_EQ(r.tm, 0x03);
      EXPECT_EQ(r.cgadsub, 0);
      EXPECT_EQ(r.bg_hofs[0], 11);
      EXPECT_EQ(r.bg_vofs[1], 14);
    }
    for (int n : {0, 50, 80, 200}) EXPECT_EQ(s->lines[i].cgram[n], m->lines[i].cgram[map[n]]) << n;
    for (int n = 18; n <= 22; n++) EXPECT_EQ(s->lines[i].cgram[n], 0x7FFF);
    // Shifting right halves the three 5-bit channels at once, and the mask 0x3DEF drops the bit
    // that slides from one channel into the next. White, 0x7FFF, becomes 0x3DEF, which is 15 in
    // each channel.
    for (int n : {25, 26, 39}) EXPECT_EQ(s->lines[i].cgram[n], (m->lines[i].cgram[map[n]] >> 1) & 0x3DEF);
  }
}

TEST_F(PaneTest, CustomCourseGroupsComeFromTheWorld) {
  world_[0x2001] = 1;
  world_[0x2411] = 1;
  world_[0x2412] = 64;  // base (64 >> 1) + 16 = 48
  ASSERT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), world_.data(), &machine_, &camera_, 41), 1);
  uint8_t identity[256], map[256];
  for (int n = 0; n < 256; n++) identity[n] = static_cast<uint8_t>(n);
  const uint8_t table[] = {64};
  // The expected map is built from the same value, 64, that the world holds at 0x2412, so entry 48
  // matches when the capture reads its groups from there.
  SorvexCameraCoursePalette(map, identity, 0, 1, 41, 1, table);
  EXPECT_EQ(SorvexRenderViewCurrent(pane_.get())->lines[100].cgram[48], view_->slots[view_->current].lines[100].cgram[map[48]]);
}

TEST_F(PaneTest, CameraRefusalMidwayLeavesTheNewSlotNotReady) {
  view_->slots[view_->current].lines[10].regs.bgmode = 7;  // scanline 11 has no camera row
  const uint32_t before = pane_->current;
  // The missing row is met while the lines are being built, after the pane has moved to its other
  // slot. The slot therefore changes, unlike in the earlier refusals, and must not read as ready.
  EXPECT_EQ(SorvexRenderViewCaptureRace(pane_.get(), view_.get(), world_.data(), &machine_, &camera_, 41), 0);
  EXPECT_NE(pane_->current, before);
  EXPECT_FALSE(SorvexRenderViewHasFrame(pane_.get()));
}
