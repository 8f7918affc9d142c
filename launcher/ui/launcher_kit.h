// The launcher's visual kit, shared by every page: asset paths beside the
// executable, fonts and style at the display scale, the backdrop, the
// glowing call-to-action button, check and cross marks, the spaced eyebrow
// label, left elision of long paths and aspect-preserving pictures; and the
// small helpers that stand in for toolkit calls this ImGui lacks.
#pragma once
#include <cstddef>

#include <imgui.h>

#include "launcher/launcher_textures.h"
#include "launcher/launcher_theme.h"

// A path beside the executable (absolute paths unchanged, "\\" as "/").
// The text lives in a rotating buffer of the kit: copy it to keep it.
const char* asset(const char* path);
// Rebuilds fonts and style: fonts at font_px × scale drawn at 1/scale (the
// toolkit's stand-in for a rasteriser density).
void apply_scale(const LauncherTheme* theme, float scale, const char* base_font, const char* japanese_font,
                 const char* symbol_font, const char* emoji_font);
void draw_crt_background(ImVec2 pos, ImVec2 size);
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);
// Why a call to action is off: a line right-aligned to `right` just below
// `y` (window coordinates), kept inside the window, taking no layout room.
void cta_reason_line(const LauncherTheme* t, const char* text, float right, float y);
void state_mark(bool ok, const LauncherTheme* theme);
void eyebrow_tracked(const char* text);
// Fits the text into the width by cutting its start ("…" and the end).
size_t elide_left(const char* text, float max_width, char* out, size_t size);
void image_fit(const LauncherTexture* texture, float max_w, float max_h);
// The size image_fit gives a texture (the maximum for no picture).
ImVec2 image_fit_size(const LauncherTexture* texture, float max_w, float max_h);

ImU32 theme_u32(const LauncherColor& c, float alpha_scale = 1.0f);
ImVec4 theme_vec4(const LauncherColor& c);

// ---- Stand-ins for newer toolkit calls ----
// An underlined text link in the theme's link colour (`highlight`).
bool ui_text_link(const char* label);
// A group (bordered unless asked otherwise) that grows with its content:
// sized from the height its content took on the previous frame.
void ui_auto_child_begin(const char* id, float width, bool border = true);
void ui_auto_child_end();
// Keeps the navigation cursor visible even after mouse use.
void ui_nav_cursor_always_visible();
