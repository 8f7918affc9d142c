// One frame of the launcher window's dashboard on a private X server with
// Mesa's software GL at 1100 x 880: the toolkit frame, draw_ui, and the GL
// draw of its lists, finished before the clock stops. The mean over a few
// hundred frames after a warm-up is the figure; the loop idles at 16 ms.
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_args.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_ui_internal.h"
#include "tests/display/xvfb_display.h"

namespace {

double frame_ms(LauncherPlatform* p) {
  HalcynLauncherCHost host{};
  host.title = "Sorvex Veloria";
  host.system_name = "SUPER NINTENDO";
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &host, nullptr);
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  LauncherFontPaths fonts;
  launcher_font_paths(&fonts);
  apply_scale(&th, 1.0f, fonts.base, fonts.japanese, fonts.symbols, fonts.emoji);
  constexpr int kWarm = 20, kFrames = 300;
  double total = 0;
  for (int i = 0; i < kWarm + kFrames; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_ui(m.get(), &th, p->logical_w, p->logical_h);
    ImGui::Render();
    glViewport(0, 0, p->pixel_w, p->pixel_h);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    if (i >= kWarm) total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    launcher_platform_present(p);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  return total / kFrames;
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_launcher_window");
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) {
    fprintf(stderr, "bench_launcher_window: %s\n", why.c_str());
    return 1;
  }
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "launcher bench", 1100, 880)) {
    fprintf(stderr, "bench_launcher_window: the window did not open\n");
    return 1;
  }
  const double ms = frame_ms(&p);
  launcher_platform_close(&p);
  x.Stop();
  printf("launcher_frame_ms: %.2f ms\n", ms);
  return 0;
}
