// The picture unit's own HD capture: after each drawn line the composer hands
// the finished row to a bound HD frame (PpuSetHdFrameCapture) or to a capture
// object that builds, seals and publishes one HD frame per picture. Mode 7
// lines carry the plane's picture, transform, palette and colour-math
// settings; all other lines only their native pixels.
#pragma once
#include <cstdint>

struct Ppu;
struct SnesHdFrame;

struct SnesHdCapture {
  Ppu* ppu;                // bound picture unit, or none
  SnesHdFrame* building;   // frame being filled
  SnesHdFrame* completed;  // last sealed frame
  uint32_t lineCount;      // lines per frame, 1-240
  uint32_t frameWidth;     // 256 + 2 x extra_space of the frame being filled
  uint32_t lastLine;
  uint32_t sampling;  // for new frames (0 means 1)
  uint8_t captureFailed;
};

SnesHdCapture* SnesHdCaptureCreate();
void SnesHdCaptureDestroy(SnesHdCapture* capture);
bool SnesHdCaptureSetSampling(SnesHdCapture* capture, int n);
// Destroys both frames and clears lastLine and captureFailed; the binding stays.
void SnesHdCaptureReset(SnesHdCapture* capture);
bool SnesHdCaptureBind(SnesHdCapture* capture, Ppu* ppu, int lines);
SnesHdFrame* SnesHdCaptureFrame(SnesHdCapture* capture);
bool PpuSetHdFrameCapture(Ppu* ppu, SnesHdFrame* frame);
// Per drawn line 1..lineCount of the bound unit.
void SnesHdCaptureLine(SnesHdCapture* capture, Ppu* ppu, int line);
// Captures drawn line `line` (1-240) into record `index`, from target column `column`.
bool SnesHdFrameCaptureLine(SnesHdFrame* frame, int index, Ppu* ppu, int line, int column, bool skipSecondWindow);
// The unit's free: when the capture is bound to ppu, destroys its frames and clears binding, frames and counters.
void SnesHdCaptureOnPpuFree(SnesHdCapture* capture, Ppu* ppu);
