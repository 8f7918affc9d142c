// INTERIM entry points of units the composer calls but that are not built yet:
// the legacy whole-line renderer, the HD line capture and the write log's
// line stamp. Each does nothing; the owning units replace them.
#include "snes/ppu_internal.h"

// Legacy whole-line renderer (modes 4-6, Mode 7 EXTBG/direct colour, render flags without bit 0).
void ppu_draw_whole_line_legacy(Ppu*, int) {}

// HD capture: nothing binds a frame or a capture object yet.
bool SnesHdFrameCaptureLine(SnesHdFrame*, int, Ppu*, int, int, bool) { return false; }
void SnesHdCaptureLine(SnesHdCapture*, Ppu*, int) {}
// Destroys a bound capture's two frames and clears its frame pointers and counters (binding kept).
void SnesHdCaptureReset(SnesHdCapture*) {}
// When the capture is bound to ppu: destroys its frames and clears binding, frames and counters.
void SnesHdCaptureOnPpuFree(SnesHdCapture*, Ppu*) {}

// Write log: the line (line + 1) and current frame that new write-log entries carry.
void ppu_wlog_set_line(int) {}
// Raster log's guest-scope flag (set while guest code runs for a host service).
bool ppu_guestScopeActive() { return false; }
