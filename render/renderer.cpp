// Frame capture of the main renderer (see renderer.h).
#include "render/renderer.h"

#include <cstring>

#include "game/video_settings.h"

static SorvexRendererCapture s_slots[2];
static bool s_complete[2];
static int s_current = 0;   // slot of the last complete frame
static int s_filling = -1;  // slot being filled, -1 when none

void SorvexRendererBeginFrame(const uint8_t* ram, uint32_t frame) {
  s_filling = s_current ^ 1;
  SorvexRendererCapture& c = s_slots[s_filling];
  s_complete[s_filling] = false;
  c.frame = frame;
  c.lines_captured = 0;
  if (ram) memcpy(c.ram, ram, sizeof c.ram);
  else memset(c.ram, 0, sizeof c.ram);
}

void SorvexRendererCaptureLine(Ppu*, int line) {
  if (s_filling < 0 || line < 1 || line > 224) return;
  s_slots[s_filling].lines_captured++;
}

void SorvexRendererEndFrame(Ppu*, const uint32_t* pixels) {
  if (s_filling < 0) return;
  SorvexRendererCapture& c = s_slots[s_filling];
  if (pixels) memcpy(c.pixels, pixels, sizeof c.pixels);
  else memset(c.pixels, 0, sizeof c.pixels);
  s_complete[s_filling] = true;
  s_current = s_filling;
  s_filling = -1;
}

bool SorvexRendererHasFrame() { return s_complete[s_current]; }

void SorvexRendererReset() {
  s_complete[0] = s_complete[1] = false;
  s_filling = -1;
}

const SorvexRendererCapture* SorvexRendererCurrent() {
  return s_complete[s_current] ? &s_slots[s_current] : nullptr;
}

void SorvexRendererDraw(uint32_t* pixels, const SorvexViewport* viewport, double) {
  const SorvexRendererCapture* c = SorvexRendererCurrent();
  if (!pixels || !viewport || !c) return;
  const int w = viewport->frame_width, left = (w - 256) / 2;
  if (w < 256 || w > 684) return;
  for (int y = 0; y < 224; y++) {
    uint32_t* row = pixels + static_cast<size_t>(y) * w;
    for (int x = 0; x < left; x++) row[x] = 0;
    memcpy(row + left, c->pixels + y * 256, 256 * 4);
    for (int x = left + 256; x < w; x++) row[x] = 0;
  }
}

bool SorvexRendererDrawPresentation(uint32_t* pixels, uint32_t* hd_pixels, uint64_t capacity,
                                    const SorvexViewport* viewport, double alpha, int scale) {
  if (!pixels || !hd_pixels || !viewport || !SorvexRendererCurrent()) return false;
  const int w = viewport->frame_width;
  if (w < 256 || w > 684 || scale < 1 || scale > 10) return false;
  if (capacity < static_cast<uint64_t>(w) * 224 * scale * scale) return false;
  SorvexRendererDraw(pixels, viewport, alpha);
  const size_t hw = static_cast<size_t>(w) * scale;
  for (int y = 0; y < 224 * scale; y++) {
    const uint32_t* src = pixels + static_cast<size_t>(y / scale) * w;
    uint32_t* dst = hd_pixels + y * hw;
    for (size_t x = 0; x < hw; x++) dst[x] = src[x / scale];
  }
  return true;
}

SnesHdFrame* SorvexRendererPrepareHd(uint32_t*, const SorvexViewport*, double) { return nullptr; }
