// The main HD renderer's frame capture as the shell's frame drawing uses it:
// two capture slots, one being filled while the other holds the last complete
// frame (its number, the frame-start work RAM and the native 256 x 224
// picture). This unit holds the least of the renderer: it captures frames but
// does not draw them at raised resolution.
#pragma once
#include <cstdint>

struct Ppu;

// Starts a capture in the other slot with the frame number and work RAM image.
void SorvexRendererBeginFrame(const uint8_t* ram, uint32_t frame);
// Notes the per-line state of line 1..224 in the capture being filled.
void SorvexRendererCaptureLine(Ppu* ppu, int line);
// Completes the capture with the native frame (256 x 224, pitch 1024 bytes).
void SorvexRendererEndFrame(Ppu* ppu, const uint32_t* pixels);
// True when the current slot holds a complete frame.
bool SorvexRendererHasFrame();
// Forgets every captured frame.
void SorvexRendererReset();

// Read access to the current complete capture (null without one).
struct SorvexRendererCapture {
  uint32_t frame;
  uint32_t lines_captured;  // lines 1..224 noted by SorvexRendererCaptureLine
  uint8_t ram[0x20000];
  uint32_t pixels[256 * 224];
};
const SorvexRendererCapture* SorvexRendererCurrent();
