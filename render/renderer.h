// The main HD renderer's frame capture as the shell's frame drawing uses it:
// two capture slots, one being filled while the other holds the last complete
// frame (its number, the frame-start work RAM and the native 256 x 224
// picture), and its drawing for presentation.
// INTERIM: this unit holds the least of the renderer: it captures frames,
// draws the captured native picture (centred, black margins in a widened
// view), and "HD" draws are that picture repeated per pixel; it prepares no
// GPU HD frame records.
#pragma once
#include <cstdint>

struct Ppu;
struct SnesHdFrame;
struct SorvexViewport;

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

// Draws the current capture for the viewport into a frame of
// viewport->frame_width x 224 pixels (pitch frame width x 4); nothing
// without a complete capture.
void SorvexRendererDraw(uint32_t* pixels, const SorvexViewport* viewport, double alpha);
// The capture at HD scale 1..10 into (width x scale) x (224 x scale) pixels;
// false for a frame width outside 256..684, a bad scale, too small a
// capacity or no capture. The native frame is drawn too.
bool SorvexRendererDrawPresentation(uint32_t* pixels, uint32_t* hd_pixels, uint64_t capacity,
                                    const SorvexViewport* viewport, double alpha, int scale);
// A new unsealed HD frame record of the capture; null when it cannot be made.
SnesHdFrame* SorvexRendererPrepareHd(uint32_t* pixels, const SorvexViewport* viewport, double alpha);
