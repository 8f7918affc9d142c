// The first-run setup wizard and the setup progress modal, for hosts that
// prepare things before the first launch. The texts and the status cut are
// plain functions so they are checked without GL.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// Both modals for one frame: the wizard when the host offers it (which
// shows the progress modal while a job runs), else the progress modal.
void draw_setup_modals(LauncherModel* m, const LauncherTheme* t);
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* t);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* t);

// The media page's sentence for the host's console.
void setup_media_sentence(const LauncherModel* m, char* out, int size);
// "Continue to launcher"'s tooltip while it is disabled.
void setup_continue_tip(const LauncherModel* m, char* out, int size);
// The progress modal's notice: "Please wait — %s is working. …".
void setup_progress_notice(const LauncherModel* m, char* out, int size);
// The status as the two-line block shows it: whole when it fits two lines
// wrapped at `wrap_w`, else the longest prefix ending on a character
// boundary that fits with "…".
void setup_status_fit(const char* text, float wrap_w, char* out, int size);
// Whether a status line is drawn as a warning.
bool setup_status_line_warns(const char* line, int length);
