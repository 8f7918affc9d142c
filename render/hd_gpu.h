// HD frame renderer on the GPU, as the shell's presenter drives it: create in
// the current GL context, admit a frame size against the texture limit and a
// byte budget, render a sealed HD frame into a texture it owns.
//
// INTERIM: the renderer's own shader pipeline is not built yet. This one
// resamples the frame with the CPU region renderer and uploads the result, so
// every caller path works, and it reports no double-precision Mode 7 program
// (SnesHdGpuSupportsAffine is false), which keeps the game itself on the CPU
// HD path until the real renderer lands.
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
bool SnesHdGpuSupportsAffine(const SnesHdGpu* gpu);
bool SnesHdGpuAdmit(SnesHdGpu* gpu, uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget,
                    uint32_t* target_width, uint32_t* target_height);
bool SnesHdGpuRender(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height,
                     bool visible_samples, uint64_t budget, int reserved0, int reserved1, const void* reserved2,
                     const void* reserved3, SnesHdGpuResult* result);
bool SnesHdGpuReadStats(const SnesHdGpu* gpu, int reserved, SnesHdGpuStats* stats);
void SnesHdGpuDestroy(SnesHdGpu* gpu);
