// HD frame throughput on one core: region rendering of a whole 342 x 224
// racing-style frame (32 native-only lines on top, 192 Mode 7 camera lines
// with a perspective road below, some sprite pixels and colour math) at scale
// 4, that is 1,368 x 896 output pixels, with supersampling 1 and 2; and the
// time to seal a 224-line Mode 7 frame (camera runs fitted). Times are the
// thread's CPU time, so a busy machine that takes the core away now and then
// does not count against the figures; the exception is the frame time on 1
// and 4 workers (bands of 8 lines handed out in turn), which is wall time, the
// median of many frames. The frame times are also taken with the camera turned
// by 0.5 and 1 rad, where the texel walks cross the plane at a slant.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_args.h"
#include "render/render_workers.h"
#include "render/renderer.h"
#include "snes/hd_frame.h"

namespace {

constexpr int kWidth = 342, kLines = 224, kScale = 4;

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

uint32_t rnd(uint32_t* s) {
  *s = *s * 1103515245u + 12345u;
  return *s >> 8;
}

SnesHdFrame* make_frame(int sampling, int native_lines, double turn = 0.0) {
  SnesHdFrame* f = SnesHdFrameCreate(kWidth, kLines);
  if (!f) return nullptr;
  SnesHdFrameSetSampling(f, sampling);
  uint32_t seed = 99;
  std::vector<uint8_t> pic(kHdPictureBytes);
  for (uint8_t& b : pic) b = (uint8_t)rnd(&seed);
  SnesHdFrameAddPicture(f, pic.data());
  auto l = std::make_unique<SnesHdLine>();
  for (int i = 0; i < kLines; i++) {
    *l = SnesHdLine{};
    for (int x = 0; x < kWidth; x++) l->native[x] = rnd(&seed) & 0xFFFFFF;
    if (i < native_lines) {
      l->kind = kHdKindNative;
      SnesHdFrameSetLine(f, i, l.get());
      continue;
    }
    l->kind = kHdKindCamera;
    l->lineNumber = (uint16_t)(i + 1);
    l->firstColumn = -43;
    l->visibleStart = -43;
    l->visibleEnd = 256 + 43;
    l->brightness = 15;
    l->colorMath = (i & 1) ? 0x01 : 0;
    l->fixedColor = 0x0421;
    for (int k = 0; k < 256; k++) l->palette[k] = (uint16_t)(rnd(&seed) & 0x7FFF);
    for (int x = 0; x < kWidth; x++) {
      l->windowFlags[x] = kHdWinMain | kHdWinCmpMain | ((x & 64) ? kHdWinColor : 0);
      l->layerPixel[x] = (x % 37 < 6) ? (uint16_t)(0x6480 | (x & 15)) : (uint16_t)0x0500;
      l->directColor[x] = (uint16_t)(rnd(&seed) & 0x7FFF);
    }
    const double k = 8192.0 / (i + 24);  // perspective: the road narrows towards the horizon
    // one run: centre and scroll stay; turned, the matrix is the rotation times k
    const double cs = turn == 0.0 ? 1.0 : std::cos(turn), sn = turn == 0.0 ? 0.0 : std::sin(turn);
    const double cam[8] = {k * cs, k * sn, turn == 0.0 ? 0.0 : -k * sn, k * cs, 512, 512, 384, 400};
    memcpy(l->camera, cam, sizeof cam);
    SnesHdFrameSetLine(f, i, l.get());
  }
  return f;
}

double region_mpix_per_s(int sampling) {
  SnesHdFrame* f = make_frame(sampling, 32);
  if (!f || !SnesHdFrameSeal(f)) return 0;
  const int W = kWidth * kScale, H = kLines * kScale;
  std::vector<uint32_t> out((size_t)W * H);
  const double t0 = cpu_seconds();
  int frames = 0;
  double secs = 0;
  do {
    SnesHdFrameRenderRegion(f, kScale, 0, 0, W, H, out.data(), 4u * W);
    frames++;
    secs = cpu_seconds() - t0;
  } while (secs < 1.0);
  SnesHdFrameDestroy(f);
  return (double)W * H * frames / secs / 1e6;
}

// One 1,368 x 896 frame at supersampling 1 on `workers` threads: the
// renderer's own frame job on a worker pool made once, as the renderer keeps
// its pool, which hands out bands of 8 source lines in turn.
double frame_ms(int workers, double turn) {
  SnesHdFrame* f = make_frame(1, 32, turn);
  if (!f || !SnesHdFrameSeal(f)) return 0;
  SnesRenderWorkers* pool = workers > 1 ? SnesRenderWorkersCreate((uint32_t)workers) : nullptr;
  if (workers > 1 && SnesRenderWorkersCount(pool) != (uint32_t)workers) {
    fprintf(stderr, "bench_hd: cannot start %d render workers\n", workers);
    SnesRenderWorkersDestroy(pool);
    SnesHdFrameDestroy(f);
    return 0;
  }
  const int W = kWidth * kScale, H = kLines * kScale;
  std::vector<uint32_t> out((size_t)W * H);
  std::vector<double> ms;
  for (int rep = 0; rep < 40; rep++) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!SorvexRenderHdFrame(pool, f, kWidth, kScale, out.data())) {
      fprintf(stderr, "bench_hd: the frame did not render\n");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  SnesRenderWorkersDestroy(pool);
  SnesHdFrameDestroy(f);
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double seal_us() {
  std::vector<double> us;
  for (int rep = 0; rep < 60; rep++) {
    SnesHdFrame* f = make_frame(1, 0);
    if (!f) return 0;
    const double t0 = cpu_seconds();
    SnesHdFrameSeal(f);
    us.push_back((cpu_seconds() - t0) * 1e6);
    SnesHdFrameDestroy(f);
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    fprintf(stderr, "usage: bench_hd\n");
    return 2;
  }
  printf("hd_region_mpix_s_ss1: %.1f Mpix/s\n", region_mpix_per_s(1));
  printf("hd_region_mpix_s_ss2: %.1f Mpix/s\n", region_mpix_per_s(2));
  printf("hd_seal_us: %.1f us\n", seal_us());
  printf("hd_frame_ms_workers_1: %.2f ms\n", frame_ms(1, 0.0));
  printf("hd_frame_ms_workers_4: %.2f ms\n", frame_ms(4, 0.0));
  printf("hd_frame_ms_workers_1_turn_0_5: %.2f ms\n", frame_ms(1, 0.5));
  printf("hd_frame_ms_workers_4_turn_0_5: %.2f ms\n", frame_ms(4, 0.5));
  printf("hd_frame_ms_workers_1_turn_1_0: %.2f ms\n", frame_ms(1, 1.0));
  printf("hd_frame_ms_workers_4_turn_1_0: %.2f ms\n", frame_ms(4, 1.0));
  return 0;
}
