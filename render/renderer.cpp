// Frame capture of the main renderer (see renderer.h).
#include "render/renderer.h"

#include <cstring>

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
