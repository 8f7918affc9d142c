// The launcher window's user interface over Dear ImGui: the back end and
// run loop (`launcher_backend_run`), the frame of one view (`draw_ui`), the
// process-wide theme pointer and commit-job record the pages read, and the
// back end's test hooks.
#pragma once
#include <cstdint>

#include "launcher/launcher_theme.h"

struct LauncherModel;
struct LauncherPlatform;

// The active theme of this run (set by the back end).
extern const LauncherTheme* g_th;

// Runs the window until an action is set or it is closed: 1 play, 2 quit,
// 3 relaunch.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
const char* launcher_backend_name();

// One whole frame: backdrop, header, the view's page, footer, modals.
void draw_ui(LauncherModel* model, const LauncherTheme* theme, int logical_w, int logical_h);
// Forgets what the frames of an earlier window run saw (whether rows were
// left unsaved); called as a run begins.
void draw_ui_begin_run();
// The footer (PLAY, NETPLAY and the rest); drawn by the footer's own file.
void draw_footer(LauncherModel* model, const LauncherTheme* theme);

// Test hook of the back end: a run in place of the window. The entry then
// opens no platform; an answer of 0 stands for a window that did not open.
using LauncherBackendRunFn = int (*)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
void launcher_backend_set_run_for_test(LauncherBackendRunFn fn);
LauncherBackendRunFn launcher_backend_run_for_test();
// Test hook of the frame: called with each modal's title, in drawing order,
// on every frame the modals are drawn.
void launcher_frame_set_modal_hook_for_test(void (*hook)(const char* modal));
