// INTERIM entry points of a unit the composer calls but that is not built yet:
// the HD line capture. Each does nothing; the owning unit replaces them.
#include "snes/ppu_internal.h"

// HD capture: nothing binds a frame or a capture object yet.
bool SnesHdFrameCaptureLine(SnesHdFrame*, int, Ppu*, int, int, bool) { return false; }
void SnesHdCaptureLine(SnesHdCapture*, Ppu*, int) {}
// Destroys a bound capture's two frames and clears its frame pointers and counters (binding kept).
void SnesHdCaptureReset(SnesHdCapture*) {}
// When the capture is bound to ppu: destroys its frames and clears binding, frames and counters.
void SnesHdCaptureOnPpuFree(SnesHdCapture*, Ppu*) {}
