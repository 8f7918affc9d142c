// CPU HD renderer figures on the synthetic race frame of the renderer tests
// (BG mode 1 sky over Mode 7 road lines, course map, objects): the 1x frame
// draw of a 342-wide picture (target: at most 5,000 us), and the whole
// presentation draw at scale 4 with supersampling 2 on the default worker
// pool (target: at most 16.6 ms, one simulated frame), and the share of it
// that is the frame draw filling the HD frame record. Medians of wall time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_args.h"
#include "render/renderer.h"
#include "snes/hd_frame.h"
#include "tests/render/render_fixtures.h"

namespace {

template <typename F>
double median_us(int runs, F f) {
  std::vector<double> t;
  for (int i = 0; i < runs; i++) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_render");
  ViewPtr view = RaceView();
  const SorvexViewport vp = Viewport(342);
  std::vector<uint32_t> out(342 * 224), native(342 * 224), hd(342u * 224 * 16);
  int ok = 1;
  const double draw = median_us(200, [&] { ok &= SorvexRenderViewDraw(view.get(), out.data(), &vp, 0.5); });
  SorvexRendererSetSupersample(2);
  const double prepare = median_us(50, [&] {
    SnesHdFrame* f = SorvexRenderViewPrepareHd(view.get(), native.data(), &vp, 0.5);
    ok &= f != nullptr;
    SnesHdFrameDestroy(f);
  });
  const double present = median_us(30, [&] {
    ok &= SorvexRenderViewDrawPresentation(view.get(), native.data(), hd.data(), hd.size(), &vp, 0.5, 4);
  });
  if (!ok) {
    fprintf(stderr, "bench_render: a draw was refused\n");
    return 1;
  }
  printf("render_draw_1x_us: %.0f us\n", draw);
  printf("render_prepare_hd_us: %.0f us\n", prepare);
  printf("render_hd_scale4_ms: %.2f ms\n", present / 1000);
  printf("render_workers: %u threads\n", SorvexRenderViewWorkerCount(view.get()));
  return 0;
}
