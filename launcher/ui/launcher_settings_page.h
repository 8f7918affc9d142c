// The settings page (view 1) and its panels: the page layout in one or two
// columns, the video panel with its rows, the shader row and preset scan,
// the audio, hotkeys and input panels. The deciding rules live in
// launcher_settings_rules.h.
#pragma once
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;

// True when this frame's settings page was laid out in two columns.
extern bool g_settings_two_col;

void draw_settings(LauncherModel* m, const LauncherTheme* t);
void panel_video_draw(LauncherModel* m, const LauncherTheme* t);
void draw_display_controls(LauncherModel* m, const LauncherTheme* t);
void row_window_scale(LauncherModel* m, const LauncherTheme* t);
void row_fullscreen(LauncherModel* m, const LauncherTheme* t);
void row_run_ahead(LauncherModel* m, const LauncherTheme* t);
void draw_aspect_row(LauncherModel* m, const LauncherTheme* t);
// A labelled row: the label in `text_muted` (followed by "Not saved" in
// `warn` while the row's last change could not be written), then the
// cursor placed so a control `control_w` wide ends at the panel's right
// edge.
void settings_row_label(const char* label, float control_w, const LauncherTheme* t, bool unsaved = false);
// The "Not saved" mark on the current line, for rows without that label.
void settings_unsaved_mark(const LauncherTheme* t);

void panel_audio_draw(LauncherModel* m, const LauncherTheme* t);
void draw_audio_controls(LauncherModel* m, const LauncherTheme* t);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t);
void panel_input_draw(LauncherModel* m, const LauncherTheme* t);

// ---- Shader presets ----
struct ShaderPresetEntry {
  std::string label;
  std::string path;
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
// Rescans asset("assets/shaders") (fixed on the first call).
void refresh_shader_presets();
// The scan of one root into `out`, sorted by label.
void shader_presets_scan(const char* root, std::vector<ShaderPresetEntry>* out);
// The label of a path relative to the root ("crt/crt-lottes.glslp" gives
// "Crt Crt Lottes").
std::string shader_preset_label(const std::string& relative);
bool shader_path_matches(const char* entry_path, const char* stored);
// The text stored when a preset is chosen.
std::string shader_stored_text(const LauncherModel* m, const std::string& entry_path);
// The combo's preview: the matching preset's label, else "Custom" or "None".
std::string shader_preview(const LauncherModel* m);
// Test seam: the scan root in place of asset("assets/shaders") (null: real).
void shader_presets_set_root_for_test(const char* root);
const char* shader_presets_root();
void draw_shader_row(LauncherModel* m, const LauncherTheme* t);
// "Folder": makes the presets folder with its parents and opens it in the
// desktop's file manager; the note says which happened, or why not.
bool shader_folder_open(std::string* note);
// The soundtrack combo's "Custom...": clears the id, asks for a .msu file.
void audio_choose_custom_soundtrack(LauncherModel* m);
