// The launcher library's frame filters on 1920 x 1080 frames: the frame
// blend averaging every frame with the previous one, and the flash guard
// with black and white frames alternating after a grey first frame: the
// shown picture then stays near the grey, far from both, so every frame of
// the episode is measured and limited. Prints the median in Mpixel/s; then
// the median time of one software-rendered 512 x 448 runtime menu frame
// (every standard item, the System page with its eight rows).
// Usage: bench_runtime_ui [frames]   (default 120, at most 100,000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_args.h"
#include "launcher/runtime_ui/halcyn_flash_guard.h"
#include "launcher/runtime_ui/halcyn_frame_blend.h"
#include "launcher/runtime_ui/halcyn_runtime_settings.h"
#include "launcher/runtime_ui/runtime_ui_sw.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

template <typename Apply>
double mpix_per_second(unsigned long long frames, Apply apply) {
  std::vector<uint32_t> white(size_t(kWidth) * kHeight), black(white.size()), grey(white.size()), frame(white.size());
  for (size_t i = 0; i < white.size(); i++) {
    white[i] = 0xFFF0F0F0u ^ uint32_t(i * 2654435761u & 0x0F0F0F);
    black[i] = 0xFF000000u | uint32_t(i * 40503u & 0x0F0F0F);
    grey[i] = 0xFF808080u;
  }
  std::vector<double> mpix;
  for (unsigned long long f = 0; f < frames; f++) {
    frame = f == 0 ? grey : (f & 1) ? white : black;
    const auto t0 = std::chrono::steady_clock::now();
    apply(frame.data());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (f >= 2 && s > 0) mpix.push_back(double(kWidth) * kHeight / s / 1e6);  // past priming
  }
  std::sort(mpix.begin(), mpix.end());
  return mpix.empty() ? 0 : mpix[mpix.size() / 2];
}

int bench_get_value(void*, const HalcynRuntimeUiItem* item, int32_t* out) {
  *out = item->min;
  return 1;
}

// Median milliseconds of one menu frame drawn over a game frame.
double menu_frame_ms(unsigned long long frames) {
  HalcynRuntimeUiStandardSpec spec{};
  spec.config.title = "Settings";
  spec.config.subtitle = "Sorvex Veloria";
  spec.config.get_value = bench_get_value;
  spec.features = (uint64_t(1) << 22) - 1;
  spec.view_modes = 6;
  HalcynRuntimeUi* ui = halcyn_runtime_ui_create_standard(&spec);
  if (!ui) return 0;
  halcyn_runtime_ui_open(ui);
  halcyn_runtime_ui_enter_section(ui, 3);
  halcyn_runtime_ui_set_toast(ui, "Saved", "State 1");
  constexpr int w = 512, h = 448;
  std::vector<uint32_t> game(size_t(w) * h), frame(game.size());
  for (size_t i = 0; i < game.size(); i++) game[i] = 0xFF000000u | uint32_t(i * 2654435761u & 0xFFFFFF);
  std::vector<double> ms;
  for (unsigned long long f = 0; f < frames; f++) {
    frame = game;
    halcyn_runtime_ui_set_status(ui, "Saved");
    const auto t0 = std::chrono::steady_clock::now();
    halcyn_runtime_ui_render_argb8888(ui, frame.data(), w, h, w * 4);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  halcyn_runtime_ui_destroy(ui);
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long long frames = bench_arg_count(argc, argv, "bench_runtime_ui [frames]", 120, 100000);
  HalcynFrameBlend* blend = halcyn_frame_blend_create();
  HalcynFlashGuard* guard = halcyn_flash_guard_create();
  if (!blend || !guard) return 1;
  const double blend_rate =
      mpix_per_second(frames, [&](uint32_t* px) { halcyn_frame_blend_apply(blend, px, kWidth, kHeight, kWidth * 4); });
  unsigned long long limited = 0;
  const double guard_rate = mpix_per_second(
      frames, [&](uint32_t* px) { limited += halcyn_flash_guard_apply(guard, px, kWidth, kHeight, kWidth * 4); });
  HalcynFlashGuardStats st;
  halcyn_flash_guard_get_stats(guard, &st);
  if (st.episodes != 1) printf("unexpected: %llu flash episodes\n", (unsigned long long)st.episodes);
  printf("frame_blend_mpix_s: %.0f Mpixel/s\n", blend_rate);
  printf("flash_guard_mpix_s: %.0f Mpixel/s\n", guard_rate);
  printf("flash_guard_limited_frames: %llu of %llu\n", limited, frames - 1);
  printf("runtime_menu_sw_ms: %.3f ms\n", menu_frame_ms(frames));
  halcyn_frame_blend_destroy(blend);
  halcyn_flash_guard_destroy(guard);
  return 0;
}
