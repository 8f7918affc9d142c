// One session of the game program from the command line to the exit code.
#include "game/session.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "framework/host_paths.h"
#include "framework/host_report.h"
#include "framework/snes_rewind.h"
#include "game/capture/capture.h"
#include "game/capture/diagnostics.h"
#include "game/capture/diagnostics_budget.h"
#include "game/input_config.h"
#include "game/loop_services.h"
#include "game/main_loop.h"
#include "runtime/rtl_host.h"
#include "game/startup.h"
#include "game/versus_transitions.h"
#include "game/present/video_settings.h"
#include "game/present/window_setup.h"
#include "sorvex_identity.h"

namespace {

// Takes one session through start-up, device opening, logging, the main loop and the shutdown.
// run_game sets the order: both start-up steps return -1 to go on or an exit code to stop, and a
// session stopped there reaches neither the devices nor SorvexShutdown. The settings pass through
// one SorvexDeviceConfig into the window, audio and input calls. Diagnostics start after the
// devices, because the host record describes the renderer and window that were really opened.
SorvexDeviceConfig device_config(const SorvexSession& s) {
  SorvexDeviceConfig c = {};
  c.window_scale = s.settings.window_scale;
  snprintf(c.shader, sizeof c.shader, "%s", s.settings.shader_path);
  c.linear_filtering = s.settings.linear_filter != 0;
  c.audio_freq = s.settings.audio_freq;
  c.volume = s.settings.volume;
  c.enable_audio = s.settings.enable_audio;
  c.source_p1 = s.settings.source[0];
  snprintf(c.guid_p1, sizeof c.guid_p1, "%s", s.settings.pad_guid[0]);
  c.deadzone_p1 = s.settings.deadzone[0];
  c.vs_menu = s.vs_menu;
  c.online = s.online;
  return c;
}

// The window comes first because the fullscreen switch and the viewport work on it. The viewport
// is updated after the fullscreen events are pumped, so it follows the final size.
void open_devices(SorvexSession* s, SorvexDevices* d) {
  const SorvexDeviceConfig config = device_config(*s);
  SorvexDevicesCreateWindow(d, &config);
  // A Mode 7 comparison stays windowed whatever the fullscreen setting says.
  if (s->settings.fullscreen && !g_compare_mode7) {
    SDL_SetWindowFullscreen(d->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_PumpEvents();  // SDL2 has no window sync; the transition settles with the events
  }
  SorvexLoopServicesInstall(&d->presenter);
  g_sorvex_loop_services.set_presentation_sync();
  SorvexDevicesUpdateViewport(d);
  SorvexDevicesOpenAudio(&config);
  SorvexStartupLoopSwitches(s);
  SorvexDevicesOpenInputs(d, &config);
}

// The performance log's folder: "diagnostics" beside the program.
void log_folder(char* out, size_t cap) {
  if (!sneshalcyn_exe_dir_path("diagnostics", out, cap)) snprintf(out, cap, "diagnostics");
}

// Earlier runs beyond the budget go once this run's own files are locked.
void keep_diagnostics_budget(const SorvexSession& s) {
  const SorvexDiagnosticsBudget budget = SorvexDiagnosticsBudgetRead(g_config_path);
  char folder[1024];
  log_folder(folder, sizeof folder);
  SorvexDiagnosticsPrune(s.diagnostics_dir, &budget);
  // The two folders differ when SORVEX_DIAGNOSTICS_DIR is set, and then each is pruned. Otherwise
  // both come from the same fallback and one pass is enough.
  if (strcmp(folder, s.diagnostics_dir) != 0) SorvexDiagnosticsPrune(folder, &budget);
}

void diagnostics_start(SorvexSession* s, SorvexDevices* d) {
  // An empty variable counts as unset. The fallback is the folder beside the program, then a
  // relative one.
  if (const char* dir = getenv("SORVEX_DIAGNOSTICS_DIR"); dir && *dir)
    snprintf(s->diagnostics_dir, sizeof s->diagnostics_dir, "%s", dir);
  else if (!sneshalcyn_exe_dir_path("diagnostics", s->diagnostics_dir, sizeof s->diagnostics_dir))
    snprintf(s->diagnostics_dir, sizeof s->diagnostics_dir, "diagnostics");
  // The replay is loaded before the capture starts, because SorvexCaptureReplayActive below keeps
  // a replayed run from being captured again. A replay that cannot load ends the program, while a
  // capture that cannot start only prints a line.
  if (!SorvexCaptureReplayLoad()) Die("Unable to restore diagnostic replay");
  s->diagnostics = g_video.Diagnostics || s->cmd.profile_mode7;
  if (!SorvexCaptureStart(g_video.CrashReplay && !SorvexCaptureReplayActive(), s->diagnostics_dir, &g_video))
    fprintf(stderr, "[sorvex-replay] Cannot start capture in %s; gameplay continues.\n", s->diagnostics_dir);
  if (*SorvexCaptureDirectory()) host_report_set_output_directory(SorvexCaptureDirectory());
  // The host record serves both the crash capture and the performance log, so it is skipped only
  // when both are off.
  if (!s->diagnostics && !g_video.CrashReplay) return;

  SorvexHostInfo host = {};
  SorvexGraphicsNames names;
  SorvexDevicesGraphicsNames(d, &names);
  host.version = kBuildVersion;
  host.revision = SORVEX_REVISION_TEXT;
  host.framework_revision = SORVEX_FRAMEWORK_REVISION_TEXT;
  host.ui_revision = SORVEX_UI_REVISION_TEXT;
  host.gpu = names.gpu;
  host.gpu_vendor = names.vendor;
  host.graphics_driver = names.driver;
  host.build_type = "Release";
  host.compiler = "GNU " __VERSION__;
  host.backend = d->uses_gl ? "OpenGL" : (d->presenter.renderer ? "SDL" : "none");
  host.shader_path = s->settings.shader_path[0] ? s->settings.shader_path : nullptr;
  host.shader_loaded = d->uses_gl && s->settings.shader_path[0];
  host.linear_filter = s->settings.linear_filter != 0;
  host.audio_enabled = s->settings.enable_audio != 0;
  host.rewind_enabled = snes_rewind_enabled() != 0;
  // Without OpenGL there is no swap interval to ask for; -99 lies outside SDL's values of -1, 0
  // and 1.
  host.vsync = d->uses_gl ? SDL_GL_GetSwapInterval() : -99;
  host.allocated_scale = (uint32_t)d->hd_scale;
  SorvexCaptureHost(&host, d->window_width, d->window_height, s->settings.aspect);
  host_report_breadcrumb("Renderer=%s scale=%u output=%dx%d vsync=%d shader=%s", host.backend,
                         host.allocated_scale, d->window_width, d->window_height, host.vsync,
                         host.shader_path ? host.shader_path : "");
  // With crash replay alone the work ends here: the host is recorded but no performance log
  // starts.
  if (!s->diagnostics) return;
  char folder[1024];
  log_folder(folder, sizeof folder);
  SorvexDiagnosticsStart(true, folder, &host);
  if (s->cmd.profile_mode7) SorvexDiagnosticsEvent("mode7_profile", 1);
}

}  // namespace

int run_game(int argc, char** argv) {
  static SorvexSession session;
  static SorvexDevices devices;
  static SorvexLoop loop;
  // main can call run_game again in the same process, and statics keep their values between calls,
  // so each session starts from fresh objects.
  session = SorvexSession{};
  devices = SorvexDevices{};
  loop = SorvexLoop{};
  SorvexSession* s = &session;
  // Zero also stops the session: quitting in the launcher returns 0, so the test is for rc >= 0
  // and not for a nonzero value.
  if (const int rc = SorvexStartupPrepare(s, argc, argv); rc >= 0) return rc;
  if (const int rc = SorvexStartupConsole(s); rc >= 0) return rc;
  open_devices(s, &devices);
  // The benchmark's seconds count from here, so they include the diagnostics start and the loop
  // preparation but not the opening of the devices.
  loop.start_time = SorvexClockNow();
  loop.display_hz = SorvexLoopDisplayHz(devices.window);
  loop.target_hz = SorvexLoopTargetHz(loop.display_hz);
  diagnostics_start(s, &devices);
  keep_diagnostics_budget(*s);
  SorvexLoopPrepare(&loop, s, &devices);
  SorvexVersusShellOpenControls(&loop);
  SorvexLoopRun(&loop);
  return SorvexShutdown(&loop);
}
