// The GPU HD renderer on Mesa's software GL under a private X server: the
// wall time of one 224-line Mode 7 frame (32 native lines, 192 camera lines
// of a perspective road, colour math and object pixels) at scale 4 drawn
// and finished, the median of many frames (informational: the software
// renderer says little about a real GPU); and the time to read a 20-pass
// shader preset with its pass files, which needs no GL.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "render/glsl_preset.h"
#include "render/hd_gpu.h"
#include "snes/hd_frame.h"
#include "tests/common/temp_dir.h"
#include "tests/display/xvfb_display.h"

namespace {

// At scale 4 the 256 x 224 frame comes out as 1,024 x 896 pixels.
constexpr int kWidth = 256, kLines = 224, kScale = 4;

// Linear congruential step modulo 2^32. The low bits of such a sequence repeat quickly, so they
// are shifted out and 24 bits remain. The fixed seed in make_frame gives every run the same
// picture, palettes and native pixels.
uint32_t rnd(uint32_t* s) {
  *s = *s * 1103515245u + 12345u;
  return *s >> 8;
}

// Returns a sealed frame that the caller must destroy, or null. Sealing happens here, before any
// clock starts, so its cost stays out of the frame figure.
SnesHdFrame* make_frame() {
  SnesHdFrame* f = SnesHdFrameCreate(kWidth, kLines);
  if (!f) return nullptr;
  uint32_t seed = 7;
  std::vector<uint8_t> pic(kHdPictureBytes);
  for (uint8_t& b : pic) b = static_cast<uint8_t>(rnd(&seed));
  SnesHdFrameAddPicture(f, pic.data());
  auto l = std::make_unique<SnesHdLine>();
  for (int i = 0; i < kLines; i++) {
    *l = SnesHdLine{};
    for (int x = 0; x < kWidth; x++) l->native[x] = rnd(&seed) & 0xFFFFFF;
    l->kind = i < 32 ? kHdKindNative : kHdKindCamera;
    l->lineNumber = static_cast<uint16_t>(i + 1);
    l->visibleEnd = kWidth;
    l->brightness = 15;
    l->colorMath = (i & 1) ? 0x01 : 0;
    l->fixedColor = 0x0421;
    for (int k = 0; k < 256; k++) l->palette[k] = static_cast<uint16_t>(rnd(&seed) & 0x7FFF);
    for (int x = 0; x < kWidth; x++) {
      l->windowFlags[x] = kHdWinMain | kHdWinCmpMain | ((x & 64) ? kHdWinColor : 0);
      // Six columns in every 37 (0 to 5, 37 to 42 and so on) get the 0x6480 pixels, whose low four
      // bits follow x; the rest get 0x0500.
      l->layerPixel[x] = (x % 37 < 6) ? static_cast<uint16_t>(0x6480 | (x & 15)) : static_cast<uint16_t>(0x0500);
    }
    // The step shrinks down the screen, which makes the perspective: about 146.3 on the first
    // camera line (i = 32) and 33.2 on the last (i = 223).
    const double k = 8192.0 / (i + 24);
    const double cam[8] = {k, 0, 0, k, 512, 512, 384, 400};
    memcpy(l->camera, cam, sizeof cam);
    SnesHdFrameSetLine(f, i, l.get());
  }
  if (!SnesHdFrameSeal(f)) {
    SnesHdFrameDestroy(f);
    return nullptr;
  }
  return f;
}

// Returns the median in milliseconds, or 0 when the window, context, renderer, frame or first draw
// fails; main takes 0 as failure.
double gpu_frame_ms() {
  // SDL reads these attributes when it creates the window and context, so they have to be set
  // first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_Window* w = SDL_CreateWindow("bench_hd_gpu", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext ctx = w ? SDL_GL_CreateContext(w) : nullptr;
  SnesHdGpu* gpu = ctx ? SnesHdGpuCreate() : nullptr;
  SnesHdFrame* f = make_frame();
  double median = 0;
  if (gpu && f) {
    std::vector<double> ms;
    SnesHdGpuResult res{};
    for (int rep = 0; rep < 24; rep++) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!SnesHdGpuRender(gpu, f, kScale, 0, 0, false, 512ull << 20, 0, 0, nullptr, nullptr, &res)) break;
      // GL calls may return before the drawing is done; without this wait the clock could stop
      // with work still queued.
      glFinish();
      const auto t1 = std::chrono::steady_clock::now();
      // The first four draws are warm-up. A full run leaves 20 samples, and index 10 picks the
      // upper of the two middle ones.
      if (rep >= 4) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    if (!ms.empty()) {
      std::sort(ms.begin(), ms.end());
      median = ms[ms.size() / 2];
    }
  }
  SnesHdFrameDestroy(f);
  // The renderer goes before the context, because GL objects can only be released while their
  // context is current.
  SnesHdGpuDestroy(gpu);
  if (ctx) SDL_GL_DeleteContext(ctx);
  if (w) SDL_DestroyWindow(w);
  return median;
}

double preset_parse_us() {
  TempDir dir;
  // The preset sets A to 0.5, while each pass declares 0.25 as its default. All 20 passes declare
  // the same two parameters.
  std::string preset = "shaders = 20\nparameters = A;B\nA = 0.5\n";
  for (int i = 0; i < 20; i++) {
    const std::string n = std::to_string(i);
    write_text(dir.file("pass" + n + ".glsl"),
               "#pragma parameter A \"A\" 0.25 0.0 1.0\n#pragma parameter B \"B\" 1.0 0.0 2.0\n"
               "#if defined(VERTEX)\nin vec4 VertexCoord;\nvoid main() { gl_Position = VertexCoord; }\n"
               "#elif defined(FRAGMENT)\nout vec4 FragColor;\nuniform float A;\n"
               "void main() { FragColor = vec4(A); }\n#endif\n");
    preset += "shader" + n + " = pass" + n + ".glsl\nscale_type" + n + " = source\nfilter_linear" + n +
              " = true\nwrap_mode" + n + " = clamp_to_edge\n";
  }
  write_text(dir.file("p.glslp"), preset);
  std::vector<double> us;
  for (int rep = 0; rep < 200; rep++) {
    const auto t0 = std::chrono::steady_clock::now();
    GlslShader* s = GlslShader_Parse(dir.file("p.glslp").c_str());
    // The sample is taken before the records are freed, so it covers reading and parsing only.
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (!s) return 0;
    GlslShader_FreeRecords(s);
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_hd_gpu");
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) {
    fprintf(stderr, "bench_hd_gpu: %s\n", why.c_str());
    return 1;
  }
  const double frame = gpu_frame_ms();
  // Stopped before the result is checked, so both exits below leave no X server running; the
  // preset timing needs no display.
  x.Stop();
  if (frame <= 0) {
    fprintf(stderr, "bench_hd_gpu: the GPU HD renderer did not draw\n");
    return 1;
  }
  printf("hd_gpu_frame_ms: %.3f ms\n", frame);
  printf("preset_parse_us: %.1f us\n", preset_parse_us());
  return 0;
}
