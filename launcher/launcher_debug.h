// The scripted launcher driver: a script in LNG_SCRIPT ("view:settings;
// shot:a.png;quit") drives the window without a person, one command per
// drawn frame, between drawing and presenting, so a screenshot shows the
// frame just drawn. "await:text:TEXT" holds it until a frame draws TEXT
// (at most a minute and a half); "await:import" and "await:step:TEXT" hold
// it on the import's status, whose every change it prints. Each await says
// how it ended ("[dbg] await ends: ..."), a failed or refused import
// included. A script the launcher closed in the middle of (a match began)
// goes on where it was when the launcher opens again in the same process.
// Also the PNG screenshot of the current read buffer.
#pragma once

struct LauncherModel;
struct LauncherPlatform;

// Loads LNG_SCRIPT once (absent or empty: nothing), every command of it.
void launcher_debug_init();
// Loads a script text as launcher_debug_init loads the variable's.
void launcher_debug_load(const char* script);
int launcher_debug_active();
int launcher_debug_command_count();
const char* launcher_debug_command(int index);
// One frame's step; the script's end sets the model's action to 2.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// The step without a model: only window-level commands run; 1 at the end.
int launcher_debug_step_pending(LauncherPlatform* platform);
// 1 while a loaded script has commands (or waits) left: the window keeps
// drawing frames for it.
int launcher_debug_script_running(void);
// Counts a frame the loop drew (and whether it reached the screen). Once a
// script has ended with "stay", each one prints the counts since then
// ("[dbg] at rest: N drawn, M presented"): how often the window left at
// rest still wakes.
void launcher_debug_note_frame(bool presented);
// The "cuts:LABEL" command: prints each draw command of the last frame that
// reaches past its clip where its window cannot scroll, then the count.
int launcher_report_cut_controls(const char* label);
// The "texts:LABEL" command: prints each run of text the last frame drew,
// read back from its draw lists, with the centre of its box ("[dbg] text:
// LABEL: X,Y: TEXT"), then the count.
// "stay" ends the script without closing the window.
int launcher_report_drawn_text(const char* label);
// 1 when the last frame drew `text` (its runs read joined by blanks).
int launcher_drawn_text_holds(const char* text);
// Screenshot of the rectangle (0, 0, width, height) as an RGB PNG.
int launcher_capture_png(const char* path, int width, int height);
// Drops any loaded script.
void launcher_debug_reset_for_test();
