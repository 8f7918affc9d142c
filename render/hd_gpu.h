// HD frame renderer on the GPU: created in the current GL context (3.3 for
// register lines, 4.0 double precision for perspective lines), it admits a
// frame size against the texture limit and a byte budget, re-samples the
// Mode 7 plane of a sealed HD frame at every output pixel into a target
// texture it owns and keeps video-memory pictures and tilemaps cached on the
// GPU by content. A GL error turns it off for good. Main thread only.
// Size rules are pure functions in hd_gpu_fit.h, the programs in
// hd_gpu_programs.*.
#pragma once
#include <cstdint>

#include "render/hd_gpu_stats.h"

struct SnesHdFrame;
struct SnesHdGpu;

struct SnesHdGpuResult {
  uint32_t texture;  // owned by the renderer, valid until its next render
  uint32_t width, height;
  bool visible_samples;
};

SnesHdGpu* SnesHdGpuCreate();
void SnesHdGpuDestroy(SnesHdGpu* gpu);
// Forgets the cached pictures and tilemaps: the next frame uploads all.
void SnesHdGpuReset(SnesHdGpu* gpu);
bool SnesHdGpuSupportsAffine(const SnesHdGpu* gpu);
bool SnesHdGpuAdmit(SnesHdGpu* gpu, uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget,
                    uint32_t* target_width, uint32_t* target_height);
// Renders into the renderer's target: the admitted raster (full target) or
// width x height (visible samples). Replacement native and overlay rows
// (0x00RRGGBB and premultiplied, pitch in bytes) stand in for the frame's own.
bool SnesHdGpuRender(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height,
                     bool visible_samples, uint64_t budget, int native_pitch, int overlay_pitch,
                     const void* native_rows, const void* overlay_rows, SnesHdGpuResult* result);
// Draws into the current draw framebuffer at width x height.
bool SnesHdGpuDrawLayers(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height,
                         int native_pitch, int overlay_pitch, const void* native_rows, const void* overlay_rows);
bool SnesHdGpuDraw(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height);
// The running figures; with wait set, a pending frame's timer results are
// waited for instead of left to a later call.
bool SnesHdGpuReadStats(SnesHdGpu* gpu, int wait, SnesHdGpuStats* stats);

// Test seams, process-wide (a test sets them and puts them back): limits that
// stand in for the driver's when non-zero, the affine build switched off, a
// GL error raised during the next draws, and a GL version (10 x major +
// minor) standing in for the context's when non-zero.
struct SnesHdGpuTestSeams {
  uint32_t max_texture, array_layers, texture_units;
  bool no_affine;
  bool inject_error;
  int gl_version;
};
void SnesHdGpuSetTestSeams(const SnesHdGpuTestSeams* seams);
