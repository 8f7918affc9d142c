// One frame of the launcher window's dashboard on a private X server with
// Mesa's software GL at 1100 x 880: the toolkit frame, draw_ui, and the GL
// draw of its lists, finished before the clock stops. The mean over a few
// hundred frames after a warm-up is the figure; the loop idles at 16 ms.
// Then the whole window at rest: the launcher's own run loop in a child
// process on the dashboard, and the CPU time that process spends over 10 s
// with no input (all its threads, the software GL's among them).
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>

#include "bench/bench_args.h"
#include "launcher/halcyn_launcher.h"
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

// The process's user plus system time in seconds, from /proc.
double process_cpu_s(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char buf[2048];
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char* p = strrchr(buf, ')');  // the name may hold spaces
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state ppid pgrp session tty tpgid flags minflt
  // cminflt majflt cmajflt utime stime.
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// The launcher window as the idle child runs it (in its own process: this
// one's SDL already holds a connection to the server).
int idle_child() {
  HalcynLauncherCHost host{};
  host.title = "Sorvex Veloria";
  host.system_name = "SUPER NINTENDO";
  host.ini_path = "config.ini";
  HalcynLauncherCSettings settings{};
  char out[1024];
  halcyn_launcher_run_window("launcher bench", &settings, &host, ".", nullptr, out, sizeof out);
  return 0;
}

// The idle dashboard's CPU share of one core over 10 s, in percent.
double idle_cpu_pct() {
  char folder[] = "/tmp/bench-launcher-XXXXXX";
  if (!mkdtemp(folder)) return -1;
  setenv("BENCH_LAUNCHER_IDLE_CHILD", folder, 1);
  char* const args[] = {const_cast<char*>("bench_launcher_window"), nullptr};
  pid_t child = 0;
  const int rc = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ);
  unsetenv("BENCH_LAUNCHER_IDLE_CHILD");
  if (rc != 0) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(3));  // opened, fonts built, first frames drawn
  const double before = process_cpu_s(child);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double after = process_cpu_s(child);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(folder);
  if (before < 0 || after < 0) return -1;
  return (after - before) * 100.0 / 10.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* folder = getenv("BENCH_LAUNCHER_IDLE_CHILD")) return chdir(folder) == 0 ? idle_child() : 2;
  bench_args_none(argc, argv, "bench_launcher_window");
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) {
    fprintf(stderr, "bench_launcher_window: %s\n", why.c_str());
    return 1;
  }
  // First, while this process has no window or GL threads to fork with.
  const double idle = idle_cpu_pct();
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "launcher bench", 1100, 880)) {
    fprintf(stderr, "bench_launcher_window: the window did not open\n");
    return 1;
  }
  const double ms = frame_ms(&p);
  launcher_platform_close(&p);
  x.Stop();
  printf("launcher_frame_ms: %.2f ms\n", ms);
  printf("launcher_idle_cpu_pct: %.2f %%\n", idle);
  return 0;
}
