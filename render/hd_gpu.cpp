// INTERIM GPU HD renderer (see hd_gpu.h): CPU resampling, GL upload.
#include "render/hd_gpu.h"

#include <epoxy/gl.h>

#include <cstdlib>

#include "platform/clock.h"
#include "snes/hd_frame.h"

struct SnesHdGpu {
  GLuint texture;
  SnesHdGpuStats stats;
};

SnesHdGpu* SnesHdGpuCreate() {
  if (epoxy_gl_version() < 33) return nullptr;
  return static_cast<SnesHdGpu*>(calloc(1, sizeof(SnesHdGpu)));
}

bool SnesHdGpuSupportsAffine(const SnesHdGpu*) { return false; }

static uint32_t max_texture_size() {
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  return v > 0 ? static_cast<uint32_t>(v) : 2048;
}

bool SnesHdGpuAdmit(SnesHdGpu* gpu, uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget,
                    uint32_t* target_width, uint32_t* target_height) {
  if (!gpu || width < 1 || width > 1024 || lines < 1 || lines > 512 || scale < 1 || scale > 64 || budget < 4)
    return false;
  uint64_t w = static_cast<uint64_t>(width) * scale, h = static_cast<uint64_t>(lines) * scale;
  const uint64_t limit = max_texture_size();
  while ((w > limit || h > limit || w * h * 4 > budget) && w > 1 && h > 1) {
    w >>= 1;
    h >>= 1;
  }
  if (w > limit || h > limit || w * h * 4 > budget) return false;
  if (target_width) *target_width = static_cast<uint32_t>(w);
  if (target_height) *target_height = static_cast<uint32_t>(h);
  return true;
}

bool SnesHdGpuRender(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width, uint32_t height,
                     bool visible_samples, uint64_t budget, int, int, const void*, const void*,
                     SnesHdGpuResult* result) {
  SnesHdView view;
  if (!gpu || !result || !SnesHdFrameView(frame, &view)) return false;
  uint32_t w = width, h = height;
  if (visible_samples) {
    const uint64_t limit = max_texture_size();
    if (w == 0 || h == 0 || w > limit || h > limit || static_cast<uint64_t>(w) * h * 4 > budget) return false;
  } else if (!SnesHdGpuAdmit(gpu, view.width, view.lineCount, scale, budget, &w, &h)) {
    return false;
  }
  const uint64_t draw_start = platform_clock_now_ns();
  auto* pixels = static_cast<uint32_t*>(malloc(static_cast<size_t>(w) * h * 4));
  if (!pixels) return false;
  // Each target pixel shows the HD sample under its centre.
  for (uint32_t t = 0; t < h; t++) {
    const int sy = static_cast<int>((2ull * t + 1) * scale * view.lineCount / (2ull * h));
    for (uint32_t r = 0; r < w; r++) {
      const int sx = static_cast<int>((2ull * r + 1) * view.width * scale / (2ull * w));
      uint32_t px = 0;
      SnesHdFrameRenderRegion(frame, static_cast<int>(scale), sx, sy, 1, 1, &px, 4);
      pixels[static_cast<size_t>(t) * w + r] = px;
    }
  }
  const uint64_t upload_start = platform_clock_now_ns();
  if (!gpu->texture) glGenTextures(1, &gpu->texture);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, gpu->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  free(pixels);
  *result = SnesHdGpuResult{gpu->texture, w, h, visible_samples};
  SnesHdGpuStats& st = gpu->stats;
  st.frames++;
  st.timed_frame = st.frames;
  st.upload_bytes = static_cast<uint64_t>(w) * h * 4;
  st.target_bytes = st.upload_bytes;
  st.upload_ns = platform_clock_now_ns() - upload_start;
  st.draw_ns = upload_start - draw_start;
  st.requested_width = view.width * scale;
  st.requested_height = view.lineCount * scale;
  st.width = w;
  st.height = h;
  return true;
}

bool SnesHdGpuReadStats(const SnesHdGpu* gpu, int, SnesHdGpuStats* stats) {
  if (!gpu || !stats) return false;
  *stats = gpu->stats;
  return true;
}

void SnesHdGpuDestroy(SnesHdGpu* gpu) {
  if (!gpu) return;
  if (gpu->texture) glDeleteTextures(1, &gpu->texture);
  free(gpu);
}
