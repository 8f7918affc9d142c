// PPU HD line capture: one drawn line into a bound HD frame, the lines that
// stay native-only, the per-pixel window flags, and the capture object that
// builds, seals and publishes one frame per picture.
#include "snes/hd_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "snes/hd_frame.h"
#include "snes/ppu.h"
#include "tests/snes/ppu_test_scene.h"

namespace {

struct HdCapture : PpuScene {
  SnesHdFrame* frame = nullptr;
  SnesHdCapture* cap = nullptr;

  void SetUp() override {
    PpuScene::SetUp();
    mode7_identity();
    color(13, 0x1234);
  }
  void TearDown() override {
    SnesHdCaptureDestroy(cap);
    p->hd_frame = nullptr;
    SnesHdFrameDestroy(frame);
    PpuScene::TearDown();
  }
  void attach(int lines = 224) {
    frame = SnesHdFrameCreate(256, lines);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(PpuSetHdFrameCapture(p, frame));
  }
  void run_picture(const std::function<void(int)>& before_line = nullptr) {
    ppu_runLine(p, 0);
    for (int line = 1; line <= 224; line++) {
      if (before_line) before_line(line);
      ppu_runLine(p, line);
    }
  }
};

TEST_F(HdCapture, AttachedFrameGetsThePlaneOfEachMode7Line) {
  attach();
  ppu_runLine(p, 1);
  ppu_runLine(p, 2);
  const SnesHdLine& l = frame->lines[0];
  ASSERT_EQ(l.kind, kHdKindCamera);
  EXPECT_EQ(l.lineNumber, 1);
  EXPECT_EQ(l.camera[0], 256.0);
  EXPECT_EQ(l.camera[3], 256.0);
  EXPECT_EQ(l.brightness, 15);
  EXPECT_EQ(l.palette[13], 0x1234);
  EXPECT_EQ(l.visibleStart, 0);
  EXPECT_EQ(l.visibleEnd, 256);
  EXPECT_EQ(l.firstColumn, 0);
  const int32_t af[6] = {0, 256, 256, 0, 0, 256};
  EXPECT_EQ(0, memcmp(l.affineFixed, af, sizeof af));
  EXPECT_EQ(l.native[3], at(1, 3));
  EXPECT_EQ(l.layerPixel[3], kPpuBackdrop);
  EXPECT_EQ(frame->lines[1].lineNumber, 2);
  // Unchanged video memory is captured once; a write gives a second picture.
  EXPECT_EQ(frame->pictureCount, 1u);
  EXPECT_EQ(0, memcmp(frame->pictures[0]->bytes, p->vram, kHdPictureBytes));
  vram(5, 0x0002);
  ppu_runLine(p, 3);
  EXPECT_EQ(frame->pictureCount, 2u);
  EXPECT_EQ(frame->lines[2].pictureIndex, 1);
  // Sealed or failed frames cannot be attached.
  SnesHdFrame* sealed = SnesHdFrameCreate(8, 1);
  SnesHdLine* one = new SnesHdLine{};
  one->kind = kHdKindNative;
  ASSERT_TRUE(SnesHdFrameSetLine(sealed, 0, one));
  ASSERT_TRUE(SnesHdFrameSeal(sealed));
  EXPECT_FALSE(PpuSetHdFrameCapture(p, sealed));
  EXPECT_EQ(p->hd_frame, frame);
  EXPECT_TRUE(PpuSetHdFrameCapture(p, nullptr));
  SnesHdFrameDestroy(sealed);
  delete one;
}

TEST_F(HdCapture, FlipsScrollsAndCentreFillTheTransform) {
  attach();
  w(0x1A, 0x03);      // both flips
  w16(0x0D, 0x1FF8);  // M7HOFS -8
  w16(0x1F, 0x0004);  // centre X 4
  ppu_runLine(p, 10);
  const SnesHdLine& l = frame->lines[9];
  ASSERT_EQ(l.kind, kHdKindCamera);
  EXPECT_EQ(l.planeFlags, 0x03);
  EXPECT_EQ(l.camera[4], 4.0);
  EXPECT_EQ(l.camera[6], -8.0);
  // h = wrap(-8 - 4) = -12; line 255 - 10 = 245; start + 255 steps, negated steps.
  const int32_t af[6] = {4 * 256 - 12 * 256 + 255 * 256, 245 * 256, -256, 0, 0, -256};
  EXPECT_EQ(0, memcmp(l.affineFixed, af, sizeof af));
}

TEST_F(HdCapture, LinesWithoutAPlainPlaneStayNativeOnly) {
  static uint32_t surf[256 * 240];
  struct Case {
    const char* what;
    std::function<void(HdCapture&)> edit;
    uint8_t kind;
  } cases[] = {
      {"plain mode 7", [](HdCapture&) {}, kHdKindCamera},
      {"mode 1", [](HdCapture& t) { t.w(0x05, 0x01); }, kHdKindNative},
      {"forced blank", [](HdCapture& t) { t.w(0x00, 0x8F); }, kHdKindNative},
      {"interlace", [](HdCapture& t) { t.w(0x33, 0x01); }, kHdKindNative},
      {"pseudo hi-res", [](HdCapture& t) { t.w(0x33, 0x08); }, kHdKindNative},
      {"h flip alone", [](HdCapture& t) { t.w(0x1A, 0x01); }, kHdKindCamera},
      {"h flip with outside bits", [](HdCapture& t) { t.w(0x1A, 0x81); }, kHdKindNative},
      {"outside bits alone", [](HdCapture& t) { t.w(0x1A, 0xC0); }, kHdKindCamera},
      {"EXTBG with v flip and outside bits", [](HdCapture& t) { t.w(0x33, 0x40), t.w(0x1A, 0x82); }, kHdKindNative},
      {"EXTBG with v flip", [](HdCapture& t) { t.w(0x33, 0x40), t.w(0x1A, 0x02); }, kHdKindCamera},
      {"line enhancer", [](HdCapture& t) { PpuSetWidescreenLineEnhancer(t.p, [](Ppu*, int, int, void*) {}, nullptr); },
       kHdKindNative},
      {"HUD always visible", [](HdCapture& t) { PpuSetWidescreenHudAlwaysVisible(t.p, 1); }, kHdKindNative},
      {"overlay rectangle over the line",
       [](HdCapture& t) {
         PpuBindOverlaySurface(t.p, 1, surf, 1024);
         PpuSetOverlayCapture(t.p, 1, 0, 4, 10, 2, 0);
       },
       kHdKindNative},
      {"overlay rectangle elsewhere",
       [](HdCapture& t) {
         PpuBindOverlaySurface(t.p, 1, surf, 1024);
         PpuSetOverlayCapture(t.p, 1, 0, 6, 10, 2, 0);
       },
       kHdKindCamera},
  };
  for (const Case& c : cases) {
    p->hd_frame = nullptr;
    SnesHdFrameDestroy(frame);
    ppu_free(p);
    SetUp();
    c.edit(*this);
    attach();
    ppu_runLine(p, 5);
    EXPECT_EQ(frame->lines[4].kind, c.kind) << c.what;
    EXPECT_EQ(frame->lines[4].native[7], at(5, 7)) << c.what;
  }
  PpuClearOverlayBindings(p);
}

TEST_F(HdCapture, SkippingTheSecondWindowIgnoresOverlaySurfacesOneAndFour) {
  static uint32_t surf[256 * 240];
  attach();
  ppu_runLine(p, 5);
  PpuBindOverlaySurface(p, 4, surf, 1024);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 4, 0, 0, 256, 224, 0));
  EXPECT_TRUE(SnesHdFrameCaptureLine(frame, 0, p, 5, 0, true));
  EXPECT_EQ(frame->lines[0].kind, kHdKindCamera);
  EXPECT_TRUE(SnesHdFrameCaptureLine(frame, 0, p, 5, 0, false));
  EXPECT_EQ(frame->lines[0].kind, kHdKindNative);
  // Refusals: line 0 or 241, an index past the frame, a target too narrow for the frame.
  EXPECT_FALSE(SnesHdFrameCaptureLine(frame, 0, p, 0, 0, true));
  EXPECT_FALSE(SnesHdFrameCaptureLine(frame, 0, p, 241, 0, true));
  EXPECT_FALSE(SnesHdFrameCaptureLine(frame, 224, p, 5, 0, true));
  EXPECT_FALSE(SnesHdFrameCaptureLine(frame, 0, p, 5, 1, true));
  PpuClearOverlayBindings(p);
}

TEST_F(HdCapture, WindowFlagsFollowLayersWindowsAndTheColourWindow) {
  attach();
  w(0x2C, 0x13);  // main: BG1, BG2, sprites
  w(0x2D, 0x01);  // sub: BG1
  w(0x2E, 0x01);  // BG1 main through its window
  w(0x23, 0x02);  // BG1 window 1 enabled
  w(0x25, 0x20);  // colour window: window 1
  w(0x26, 0);
  w(0x27, 9);
  w(0x33, 0x40);  // EXTBG: BG2 gives the high-priority form
  ppu_runLine(p, 5);
  const SnesHdLine& l = frame->lines[4];
  ASSERT_EQ(l.kind, kHdKindCamera);
  const uint8_t inside = kHdWinSub | kHdWinCmpMain | kHdWinColor | kHdWinExtMain;
  EXPECT_EQ(l.windowFlags[0], inside);
  EXPECT_EQ(l.windowFlags[9], inside);
  EXPECT_EQ(l.windowFlags[10], inside - kHdWinColor + kHdWinMain);
  EXPECT_EQ(l.modeFlags, 2);
}

// Extra sprites: only a pixel of layer id 4 (colour math on) carries its own
// colour into the capture; id 6 (math off) and plain pixels take the palette.
TEST_F(HdCapture, ExtraSpriteColourIsTakenForLayerIdFourOnly) {
  int16_t pix[16];  // 8 rows of 2: red, blue
  for (int r = 0; r < 8; r++) pix[2 * r] = (int16_t)0x801F, pix[2 * r + 1] = (int16_t)0xFC00;
  PpuExtraObject o[2] = {};
  for (int i = 0; i < 2; i++) {
    o[i].x = 40 + 10 * i;
    o[i].width = 2;
    o[i].lines = 8;
    o[i].stride = 2;
    o[i].priority = 3;
    o[i].order = 1 + i;
    o[i].pixels = pix;
  }
  o[0].color_math = 1;
  color(0x80, 0x0123);
  attach();
  PpuSetExtraObjects(p, o, 2);
  w(0x2C, 0x10);
  ppu_runLine(p, 5);
  const SnesHdLine& l = frame->lines[4];
  ASSERT_EQ(l.kind, kHdKindCamera);
  EXPECT_EQ((l.layerPixel[40] >> 8) & 0xF, 4);
  EXPECT_EQ(l.directColor[40], 0x001F);
  EXPECT_EQ(l.directColor[41], 0x7C00);
  EXPECT_EQ((l.layerPixel[50] >> 8) & 0xF, 6);
  EXPECT_EQ(l.directColor[50], 0x0123);
  EXPECT_EQ(l.directColor[30], p->cgram[l.layerPixel[30] & 0xFF] & 0x7FFF);
  PpuSetExtraObjects(p, nullptr, 0);
}

TEST_F(HdCapture, CaptureObjectStartsAtTheFirstMode7LineAndSealsAtTheLast) {
  cap = SnesHdCaptureCreate();
  ASSERT_TRUE(SnesHdCaptureSetSampling(cap, 2));
  EXPECT_FALSE(SnesHdCaptureSetSampling(cap, 5));
  ASSERT_TRUE(SnesHdCaptureBind(cap, p, 224));
  EXPECT_EQ(p->hd_capture, cap);
  run_picture([&](int line) { w(0x05, line < 10 ? 0x01 : 0x07); });
  SnesHdFrame* done = SnesHdCaptureFrame(cap);
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->sealed);
  EXPECT_EQ(done->sampling, 2u);
  EXPECT_EQ(done->lines[0].kind, kHdKindNative);
  EXPECT_EQ(done->lines[8].kind, kHdKindNative);
  EXPECT_EQ(done->lines[8].native[3], at(9, 3));
  EXPECT_EQ(done->lines[9].kind, kHdKindCamera);
  EXPECT_EQ(done->lines[223].kind, kHdKindCamera);
  EXPECT_EQ(cap->building, nullptr);
  // A picture without Mode 7 starts no frame, and the old one is gone at its last line.
  w(0x05, 0x01);
  run_picture();
  EXPECT_EQ(SnesHdCaptureFrame(cap), nullptr);
  // Lines drawn apart from the live job are not captured.
  w(0x05, 0x07);
  for (int line = 1; line <= 224; line++) ppu_drawCapturedLine(p, line, 1);
  EXPECT_EQ(cap->lastLine, 224u);  // from the live picture before
  EXPECT_EQ(SnesHdCaptureFrame(cap), nullptr);
}

TEST_F(HdCapture, AFrameWithoutAPictureIsNeverSealed) {
  cap = SnesHdCaptureCreate();
  ASSERT_TRUE(SnesHdCaptureBind(cap, p, 224));
  w(0x00, 0x8F);  // Mode 7 but forced blank throughout: lines start a frame yet carry no picture
  run_picture();
  EXPECT_EQ(SnesHdCaptureFrame(cap), nullptr);
  EXPECT_EQ(cap->building, nullptr);
}

TEST_F(HdCapture, ResetDropsTheFramesButKeepsTheBindingAndFreeUnbinds) {
  cap = SnesHdCaptureCreate();
  ASSERT_TRUE(SnesHdCaptureBind(cap, p, 224));
  run_picture();
  ASSERT_NE(SnesHdCaptureFrame(cap), nullptr);
  ppu_reset(p);
  EXPECT_EQ(SnesHdCaptureFrame(cap), nullptr);
  EXPECT_EQ(cap->lastLine, 0u);
  EXPECT_EQ(p->hd_capture, cap);
  EXPECT_EQ(cap->ppu, p);

  Ppu* q = ppu_init();
  SnesHdCapture* other = SnesHdCaptureCreate();
  EXPECT_FALSE(SnesHdCaptureBind(other, p, 224));  // p carries another capture
  EXPECT_FALSE(SnesHdCaptureBind(other, q, 0));
  EXPECT_FALSE(SnesHdCaptureBind(other, q, 241));
  ASSERT_TRUE(SnesHdCaptureBind(other, q, 240));
  ppu_free(q);
  EXPECT_EQ(other->ppu, nullptr);
  SnesHdCaptureDestroy(other);

  EXPECT_TRUE(SnesHdCaptureBind(cap, nullptr, 0));
  EXPECT_EQ(p->hd_capture, nullptr);
  EXPECT_EQ(cap->ppu, nullptr);
}

}  // namespace
