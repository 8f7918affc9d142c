// The split-screen versus video of a four-player race: the whole 1,368-wide
// grid drawn at scale 1 (four panes with their overlays) and the grid HD
// preparation on the video's default pool, over the versus tests' synthetic
// race. Medians of 60 frames; the budget of each is one simulated frame
// (16.6 ms).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_args.h"
#include "platform/clock.h"
#include "snes/hd_frame.h"
#include "tests/game/versus/versus_video_fixture.h"

namespace {

double median_ms(std::vector<uint64_t>& ns) {
  std::sort(ns.begin(), ns.end());
  return static_cast<double>(ns[ns.size() / 2]) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_versus_video");
  VideoRace race(4);
  if (!race.video || !race.Capture()) {
    fprintf(stderr, "bench_versus_video: the synthetic race did not capture\n");
    return 1;
  }
  race.Step();
  race.Capture();
  const SorvexViewport vp = Viewport(1368);
  std::vector<uint32_t> out(1368 * 448);
  std::vector<uint64_t> draw, prepare;
  for (int f = 0; f < 60; f++) {
    uint64_t start = platform_clock_now_ns();
    if (!SorvexVersusVideoDraw(race.video.get(), out.data(), out.size(), &vp, 0.5, 1)) return 1;
    draw.push_back(platform_clock_now_ns() - start);
    SnesHdFrame* frames[4];
    start = platform_clock_now_ns();
    if (SorvexVersusVideoPrepareHdGrid(race.video.get(), out.data(), &vp, 0.5, frames) != 4) return 1;
    prepare.push_back(platform_clock_now_ns() - start);
    for (SnesHdFrame* frame : frames) SnesHdFrameDestroy(frame);
  }
  printf("versus_grid_draw_ms: %.3f ms\n", median_ms(draw));
  printf("versus_grid_prepare_hd_ms: %.3f ms\n", median_ms(prepare));
  printf("versus_grid_workers: %u threads\n", SorvexVersusVideoWorkerCount(race.video.get()));
  return 0;
}
