// Synthetic captures for the renderer tests: a race frame built straight
// into a render view's slots (scene bytes, a course map in bank $7F, BG
// mode 1 sky lines over Mode 7 road lines, a few objects), and a draw
// context over a capture for the line-level units. The render benchmark
// draws the same race frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/present/video_settings.h"
#include "render/frame_capture.h"
#include "render/render_internal.h"

struct ViewDeleter {
  void operator()(SorvexRenderView* v) const { SorvexRenderViewDestroy(v); }
};
using ViewPtr = std::unique_ptr<SorvexRenderView, ViewDeleter>;

inline void SetWord(uint8_t* p, uint32_t a, uint16_t v) {
  p[a] = static_cast<uint8_t>(v);
  p[a + 1] = static_cast<uint8_t>(v >> 8);
}

inline SorvexViewport Viewport(int width) {
  return SorvexViewport{width, (width - 256) / 2, width / 224.0, static_cast<uint8_t>(width > 256)};
}

// Every 8x8 object and BG tile of the 4-bit tables at word 0 shows pixel 1.
void FillSolidTiles(uint16_t* vram, uint32_t first_word, uint32_t words);

// Object n of every line of a capture.
void SetObject(SorvexFrameCapture* s, int n, int x9, int y, uint8_t tile, uint8_t attr, bool large = false);
// Every object of every line off screen (X 0x180, Y 128).
void HideObjects(SorvexFrameCapture* s);

// One slot of a race frame: frame number, camera step (moves the view a
// little per step so two steps stay continuous), course map base.
void BuildRaceSlot(SorvexFrameCapture* s, uint32_t frame, int step, uint16_t course_base);
// A view whose previous slot is step 0 (frame 10) and current slot step 1
// (frame 11), both ready.
ViewPtr RaceView(uint16_t course_base = 0x0100);

// A draw context over a capture for the line-level tests.
struct LineFixture {
  std::unique_ptr<SorvexFrameCapture> cur = std::make_unique<SorvexFrameCapture>();
  std::unique_ptr<SorvexFrameCapture> prev = std::make_unique<SorvexFrameCapture>();
  SorvexRegisterBlock regs{};
  SorvexDrawContext ctx{};
  LineFixture(int width);
  // Stages line i's register block as the draw does.
  void Stage(int i) { regs = cur->lines[i].regs; }
};

// 0x00RRGGBB of a BGR555 colour at brightness 15.
inline uint32_t Rgb(uint16_t c) {
  auto x = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return (x(c & 31) << 16) | (x((c >> 5) & 31) << 8) | x((c >> 10) & 31);
}
