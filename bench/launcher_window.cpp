// One frame of the launcher window's dashboard on a private X server with
// Mesa's software GL at 1100 x 880: the toolkit frame, draw_ui, and the GL
// draw of its lists, finished before the clock stops. The mean over a few
// hundred frames after a warm-up is the figure.
// Then the whole window at rest on each page a user can leave open: the
// launcher's own run loop in a child process, led to the page by its
// scripted driver and left there ("stay"), and the CPU time that process
// spends over 8 s with no input (all its threads, the software GL's among
// them), in percent of one core. The netplay pages run over the fake
// netplay table in the states a user leaves them in: nothing connected on
// the mode page, the lobby server connected with no rooms, the LAN list
// listening, and a room of one; Mods and custom content over the fake
// providers with one package and one content type, and the Mods page with
// its search field focused (the caret blinks).
// Last, the game program's own Mods page (its real Mods provider) drawing
// frame after frame under its script, with no lap callout recordings set
// and with two 25 s recordings set in sorvex-video.ini: the page checks a
// recording once, so the two figures match.
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <fcntl.h>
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
#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"
#include "tests/fakes/fake_content_provider.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/fakes/fake_netplay_table.h"
#include "tests/game/wav_file.h"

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

struct IdlePage {
  const char* name;    // the figure's name
  const char* script;  // leads the window there and leaves it open
};

const IdlePage kIdlePages[] = {
    {"dashboard", "wait:3;stay"},
    {"settings", "view:settings;wait:3;stay"},
    {"controller", "view:controller;wait:3;stay"},
    {"mods", "view:mods;wait:3;stay"},
    {"mods_search_focused", "view:mods;wait:3;click:273,163;wait:3;stay"},
    {"custom_content", "view:custom_content;wait:3;stay"},
    {"netplay_mode", "view:netplay_mode;wait:3;stay"},
    {"lobby_browser", "view:netplay_online;wait:3;stay"},
    {"lan_direct_ip", "view:netplay_lan;wait:3;stay"},
    {"room_no_peers", "view:lobby;wait:3;stay"},
};

// The launcher window as the idle child runs it, on one page (in its own
// process: this one's SDL already holds a connection to the server).
int idle_child(const char* page) {
  HalcynLauncherCHost host{};
  host.title = "Sorvex Veloria";
  host.system_name = "SUPER NINTENDO";
  host.ini_path = "config.ini";
  host.offers_shaders = 1;
  FakeModsProvider mods;
  mods.script.packages = {fake_mod_package("sv", "Sorvex")};
  mods.script.features = {fake_mod_feature("sv", "ghost", "GHOST RACER REPLAYS", "Racing", 1)};
  FakeContentProvider content(kFakeContentGame);
  HalcynLauncherCCustomContentType type{};
  snprintf(type.id, sizeof type.id, "file");
  content.script.types = {type};
  host.mod_provider = &mods.table;
  host.content_provider = &content.table;
  FakeNetplayTable np;
  np.set_text("player_name", "Ann");
  host.netplay_on = 1;
  host.netplay = &np.table;
  const std::string name = page;
  if (name == "lobby_browser") np.set_int("connected", 1);
  if (name == "room_no_peers") {
    np.set_int("in_lobby", 1);
    np.set_int("is_host", 1);
    np.set_int("lobby_max_slots", 2);
    np.set_int("member_count", 1);
    np.set_int("mod_xfer_progress", -1);
  }
  for (const IdlePage& p : kIdlePages)
    if (name == p.name) setenv("LNG_SCRIPT", p.script, 1);
  HalcynLauncherCSettings settings{};
  char out[1024];
  halcyn_launcher_run_window("launcher bench", &settings, &host, ".", nullptr, out, sizeof out);
  return 0;
}

// One page's idle CPU share of one core over 8 s, in percent.
double idle_cpu_pct(const char* page) {
  char folder[] = "/tmp/bench-launcher-XXXXXX";
  if (!mkdtemp(folder)) return -1;
  setenv("BENCH_LAUNCHER_IDLE_CHILD", folder, 1);
  setenv("BENCH_LAUNCHER_IDLE_PAGE", page, 1);
  char* const args[] = {const_cast<char*>("bench_launcher_window"), nullptr};
  // The child's standard output would repeat the load lines of this one.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int rc = posix_spawn(&child, "/proc/self/exe", &quiet, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&quiet);
  unsetenv("BENCH_LAUNCHER_IDLE_CHILD");
  unsetenv("BENCH_LAUNCHER_IDLE_PAGE");
  if (rc != 0) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(4));  // opened, fonts built, the page reached
  const double before = process_cpu_s(child);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const double after = process_cpu_s(child);
  // A window that closed before the end measured nothing.
  int status = 0;
  const bool ended = waitpid(child, &status, WNOHANG) == child;
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::filesystem::remove_all(folder);
  if (ended || before < 0 || after < 0) {
    fprintf(stderr, "bench_launcher_window: the %s page's window %s\n", page, ended ? "closed early" : "was not measured");
    return -1;
  }
  return (after - before) * 100.0 / 8.0;
}

#ifdef SORVEX_TEST_PROGRAM
// Seconds the program takes to open its launcher on the Mods page, draw
// `frames` frames there under its script and close.
double mods_run_s(const std::string& exe, const TempDir& dir, int frames, int* status) {
  const std::string script = "view:mods;wait:" + std::to_string(frames) + ";quit";
  const auto t0 = std::chrono::steady_clock::now();
  const ProgramRun r = run_program(exe, {"--launcher", dir.file("game.sfc")}, dir.path,
                                   {{"LNG_SCRIPT", script.c_str()}, {"SDL_AUDIODRIVER", "dummy"}});
  *status = r.status;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The Mods page's frame time in ms from two runs (20 and 140 frames), so
// that opening and closing cancel out; -1 when the program failed.
double mods_frame_ms(const std::string& exe, const TempDir& dir) {
  int s1 = 0, s2 = 0;
  const double a = mods_run_s(exe, dir, 20, &s1), b = mods_run_s(exe, dir, 140, &s2);
  if (s1 != 0 || s2 != 0 || b <= a) {
    fprintf(stderr, "bench_launcher_window: the program's Mods page failed (status %d, %d)\n", s1, s2);
    return -1;
  }
  return (b - a) * 1000.0 / 120.0;
}

// The Mods page without recordings and with two 25 s ones set, measured in
// turn three times (a shared machine's load drifts between two blocks of
// runs) and the least of each kept, as load only adds.
bool mods_clip_figures(double* none, double* two) {
  TempDir dir;
  const std::string exe = place_program(SORVEX_TEST_PROGRAM, dir);
  std::error_code ec;
  std::filesystem::copy_file(SORVEX_TEST_ROM_DIR "/shell_program.sfc", dir.file("game.sfc"), ec);
  if (exe.empty() || ec) return false;
  write_text(dir.file("boost.wav"), wav(2, 44100, 25 * 44100, 1000));
  write_text(dir.file("final.wav"), wav(2, 44100, 25 * 44100, 2000));
  const std::string clips =
      "[SorvexVideo]\nLapBoostWav=" + dir.file("boost.wav") + "\nFinalLapWav=" + dir.file("final.wav") + "\n";
  *none = *two = -1;
  for (int round = 0; round < 3; round++) {
    std::filesystem::remove(dir.file("sorvex-video.ini"), ec);
    const double a = mods_frame_ms(exe, dir);
    write_text(dir.file("sorvex-video.ini"), clips);
    const double b = mods_frame_ms(exe, dir);
    if (a < 0 || b < 0) return false;
    if (*none < 0 || a < *none) *none = a;
    if (*two < 0 || b < *two) *two = b;
  }
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (const char* folder = getenv("BENCH_LAUNCHER_IDLE_CHILD")) {
    const char* page = getenv("BENCH_LAUNCHER_IDLE_PAGE");
    return chdir(folder) == 0 && page ? idle_child(page) : 2;
  }
  bench_args_none(argc, argv, "bench_launcher_window");
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) {
    fprintf(stderr, "bench_launcher_window: %s\n", why.c_str());
    return 1;
  }
  // First, while this process has no window or GL threads to fork with.
  double idle[sizeof kIdlePages / sizeof kIdlePages[0]];
  for (size_t i = 0; i < sizeof kIdlePages / sizeof kIdlePages[0]; i++) idle[i] = idle_cpu_pct(kIdlePages[i].name);
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "launcher bench", 1100, 880)) {
    fprintf(stderr, "bench_launcher_window: the window did not open\n");
    return 1;
  }
  const double ms = frame_ms(&p);
  launcher_platform_close(&p);
#ifdef SORVEX_TEST_PROGRAM
  double mods_none = -1, mods_two = -1;
  if (!mods_clip_figures(&mods_none, &mods_two)) fprintf(stderr, "bench_launcher_window: the Mods page was not measured\n");
#endif
  x.Stop();
  printf("launcher_frame_ms: %.2f ms\n", ms);
#ifdef SORVEX_TEST_PROGRAM
  printf("launcher_mods_frame_ms_no_clips: %.2f ms\n", mods_none);
  printf("launcher_mods_frame_ms_two_clips: %.2f ms\n", mods_two);
#endif
  for (size_t i = 0; i < sizeof kIdlePages / sizeof kIdlePages[0]; i++)
    printf("launcher_idle_cpu_pct_%s: %.2f %%\n", kIdlePages[i].name, idle[i]);
  return 0;
}
