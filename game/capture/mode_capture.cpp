// Capture restart (see mode_capture.h).
#include "game/capture/mode_capture.h"

#include <cstdio>
#include <cstdlib>

#include "framework/host_paths.h"
#include "framework/host_report.h"
#include "game/capture/capture.h"
#include "game/present/video_settings.h"

// Starts a new capture in the configured folder, else in diagnostics beside the executable, else
// in a relative diagnostics folder. A failed start is only reported, and host reports move to the
// capture's directory when it has one.
void restart_mode_capture() {
  char folder[1024];
  const char* env = getenv("SORVEX_DIAGNOSTICS_DIR");
  if (env && *env) snprintf(folder, sizeof folder, "%s", env);
  else if (!sneshalcyn_exe_dir_path("diagnostics", folder, sizeof folder))
    snprintf(folder, sizeof folder, "diagnostics");
  if (!SorvexCaptureStart(g_video.CrashReplay != 0, folder, &g_video))
    fprintf(stderr, "[sorvex-replay] Unable to restart mode capture\n");
  const char* dir = SorvexCaptureDirectory();
  if (dir && *dir) host_report_set_output_directory(dir);
}
