// HD line renderer: turns a captured frame into pictures for presentation.
// Every visible line is re-composed at the viewport width (256 to 684
// columns) with real content in the side bands, the whole course read from
// the game's course map, the Mode 7 camera and the machine sprites
// interpolated at the presentation fraction, and every Mode 7 line handed to
// the HD rasteriser as an HD frame record line, rasterised on the worker pool
// at up to ten times the resolution with supersampling, or prepared for the
// GPU. The main renderer draws its static view; versus panes draw theirs.
// Captures and views: frame_capture.h.
#pragma once
#include <cstdint>

#include "render/frame_capture.h"

struct SnesHdFrame;
struct SnesRenderWorkers;
struct SorvexViewport;

// A sealed HD frame record of w x 224 source pixels at `scale` into hd (rows
// of w x scale pixels) on the pool (null: the caller alone), which takes
// bands of 8 source lines in turn; 1 when every band rendered.
int SorvexRenderHdFrame(SnesRenderWorkers* pool, const SnesHdFrame* frame, int w, int scale, uint32_t* hd);

// 1x (w x 224) into out; 0 when refused (no ready capture, bad width).
int SorvexRendererDraw(uint32_t* out, const SorvexViewport* viewport, double fraction);
int SorvexRenderViewDraw(SorvexRenderView* view, uint32_t* out, const SorvexViewport* viewport, double fraction);
// At scale x supersampling into hd (rows of w x scale pixels, 224 x scale
// rows, `capacity` pixels); the 1x picture also goes to native when given.
int SorvexRendererDrawPresentation(uint32_t* native, uint32_t* hd, uint64_t capacity, const SorvexViewport* viewport,
                                   double fraction, int scale);
int SorvexRenderViewDrawPresentation(SorvexRenderView* view, uint32_t* native, uint32_t* hd, uint64_t capacity,
                                     const SorvexViewport* viewport, double fraction, int scale);
int SorvexRendererDrawHd(uint32_t* hd, uint64_t capacity, const SorvexViewport* viewport, double fraction, int scale);
// The 1x picture into native and a new unsealed HD frame record of it (the
// caller seals, renders or copies, and destroys it); null on failure.
SnesHdFrame* SorvexRendererPrepareHd(uint32_t* native, const SorvexViewport* viewport, double fraction);
SnesHdFrame* SorvexRenderViewPrepareHd(SorvexRenderView* view, uint32_t* native, const SorvexViewport* viewport,
                                       double fraction);
