// The settings page (view 1): the registry's settings panels placed in one
// or two columns, and the video panel with every display option the host
// offers, one labelled row each, in the compact or the extended order.
#include "launcher/ui/launcher_settings_page.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_settings_rules.h"

// Lays out the settings page and draws the video options as labelled rows. draw_settings decides
// the column count, stores it in this flag and then draws the panels, using the bottom of finished
// children to place later ones; panel_video_draw reads the flag, so it has to be set first.
// draw_display_controls gets the list of video rows, and draw_row turns each into widgets through
// shared row helpers. Values are read from the model every frame; changes go back through
// launcher_model calls, except in a few rows that write the model's fields directly.
bool g_settings_two_col = false;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Belongs to the item drawn last, so it must directly follow its control. ImGui reports a disabled
// item as not hovered unless asked otherwise; even_disabled asks, for tips that should still show
// on a greyed control.
void tip(const char* text, bool even_disabled = false) {
  if (ImGui::IsItemHovered(even_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", text);
}

// Whether the setting's last change could not be written.
bool unsaved(const LauncherModel* m, const void* field) { return launcher_model_setting_unsaved(m, field) != 0; }

// Draws the whole row and answers true on the frame of a click. Because the call is what draws the
// row, putting it behind a condition also hides the row. The label gets the same w as the button,
// which lines the button up with the right edge.
bool row_button(const LauncherTheme* t, const char* label, const char* text, float w = 150, bool not_saved = false) {
  settings_row_label(label, w, t, not_saved);
  return ImGui::Button(text, ImVec2(w, 30));
}

// The box works on a copy of the value; a click calls toggle and the model does the change. field
// is the address of the setting, used as the key for the "Not saved" mark; null leaves the mark
// out.
void row_checkbox(const char* label, const char* id, bool on, void (*toggle)(LauncherModel*), LauncherModel* m,
                  const LauncherTheme* t, const void* field = nullptr) {
  settings_row_label(label, ImGui::GetFrameHeight(), t, field && unsaved(m, field));
  bool v = on;
  if (ImGui::Checkbox(id, &v)) toggle(m);
}

// A combo over a table whose value goes back to the model every frame.
int row_table_combo(const char* label, const char* id, const SettingsChoice* table, int count, int shown,
                    const LauncherTheme* t, bool not_saved) {
  settings_row_label(label, 150, t, not_saved);
  ImGui::SetNextItemWidth(150);
  // Without a click the answer is shown itself, so callers can hand the result to the model
  // unconditionally.
  int value = shown;
  if (ImGui::BeginCombo(id, tr(settings_choice_text(table, count, shown)))) {
    for (int i = 0; i < count; i++)
      if (ImGui::Selectable(tr(table[i].text), table[i].value == shown)) value = table[i].value;
    ImGui::EndCombo();
  }
  return value;
}

// A transparent child of the page: of the given height, or growing with
// its content for a height of 0. Answers nothing; the end gives its bottom.
void begin_clear_child(const char* id, float w, float h) {
  // Popped in end_clear_child, which must get the same h: the height also decides which kind of
  // child is closed.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (h > 0) ImGui::BeginChild(id, ImVec2(w, h), false);
  else ui_auto_child_begin(id, w, false);
}

float end_clear_child(float h) {
  if (h > 0) ImGui::EndChild();
  else ui_auto_child_end();
  ImGui::PopStyleColor();
  // The child just ended is ImGui's last item, so this is its bottom edge in screen coordinates,
  // as SetCursorScreenPos takes them.
  return ImGui::GetItemRectMax().y;
}

// A panel that was not found, or has no draw function, is passed over without output.
void draw_panel(const LauncherPanel* p, LauncherModel* m, const LauncherTheme* t) {
  if (p && p->draw) p->draw(m, t);
}

// ---- Row details -------------------------------------------------------------------------------

void quality_block(LauncherModel* m, const LauncherTheme* t) {
  // Runs before quality_preset is read below, so the combo shows the preset as this call leaves
  // it.
  launcher_model_quality_track(m);
  const float g = t->space_s;
  const float w = 110 > 58 - g ? 110 : 58 - g;
  // The reserved width covers the combo, the gap and the 92-wide button: with a gap of 8 that is
  // 110 + 8 + 92 = 210.
  settings_row_label("Graphics preset", w + g + 92, t);
  ImGui::BeginGroup();
  ImGui::SetNextItemWidth(w);
  // 0 reads "Detected", 1 to 4 are the selectable presets and 5 is "Custom".
  const int cur = m->settings.quality_preset;
  const char* preview = cur == 0 ? tr("Detected") : launcher_model_quality_label(cur);
  if (ImGui::BeginCombo("##quality_preset", preview)) {
    for (int p = 1; p <= 4; p++) {
      // Preset p is offered when bit p - 1 of the mask is set; a mask of binary 1010 lists presets
      // 2 and 4.
      if (!((m->quality_preset_mask >> (p - 1)) & 1)) continue;
      char label[96];
      if (p == m->quality_detected) snprintf(label, sizeof label, "%s (%s)", launcher_model_quality_label(p), tr("detected"));
      else snprintf(label, sizeof label, "%s", launcher_model_quality_label(p));
      if (ImGui::Selectable(label, p == cur)) launcher_model_quality_select(m, p);
    }
    // Listed so that the open combo shows the current state, but disabled: Custom cannot be picked
    // from here.
    if (cur == 5) ImGui::Selectable(tr("Custom"), true, ImGuiSelectableFlags_Disabled);
    ImGui::EndCombo();
  }
  tip("Sets every graphics option below for your hardware.\nChange any of them and the preset becomes Custom;\nyour "
      "choices are then kept until you pick a preset again.\nDynamic resolution still steps down if a frame runs late.");
  ImGui::SameLine(0, g);
  // Without a detection callback the button is greyed, and its tip still shows.
  const bool can = m->quality_detect != nullptr;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(tr("Re-detect"), ImVec2(92, 0))) launcher_model_quality_redetect(m);
  ImGui::EndDisabled();
  tip("Detect this computer again and apply the preset it suits.", true);
  ImGui::EndGroup();
  // The range check keeps a base outside the four presets from being named.
  if (cur == 5 && m->settings.quality_base >= 1 && m->settings.quality_base <= 4)
    ImGui::TextColored(theme_vec4(t->text_muted), "%s %s", tr("Custom, based on"),
                       launcher_model_quality_label(m->settings.quality_base));
}

// Draws three checkboxes from one table whose value pointers lead into m->settings, so a click
// writes the setting directly. The table is rebuilt on each draw.
void render_thread_block(LauncherModel* m, const LauncherTheme* t) {
  struct Box {
    const char* label;
    const char* id;
    int32_t* value;
    const char* tip;
    bool child;
  };
  const Box boxes[3] = {
      {"Render thread", "##render_thread", &m->settings.render_thread,
       "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
       "glitches. Applies at next launch.",
       false},
      {"Present thread", "##present_thread", &m->settings.present_thread,
       "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
       "thread. Applies at next launch.",
       true},
      {"Smooth motion", "##frame_generation", &m->settings.smooth_motion,
       "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
       "of delay. Needs Render thread. Applies at next launch.",
       true},
  };
  for (const Box& b : boxes) {
    settings_row_label(b.label, 150, t);
    // Asked again for each child row, after the first box may have written its new value. A greyed
    // child keeps its stored value and just cannot be changed.
    const bool off = b.child && !launcher_model_render_pipeline_children_enabled(m);
    ImGui::BeginDisabled(off);
    bool v = *b.value != 0;
    if (ImGui::Checkbox(b.id, &v)) *b.value = v ? 1 : 0;
    ImGui::EndDisabled();
    tip(b.tip, b.child);
  }
}

void dynamic_res_rows(LauncherModel* m, const LauncherTheme* t) {
  settings_row_label("Dynamic resolution", 150, t);
  bool v = m->settings.dynamic_res != 0;
  if (ImGui::Checkbox("##dynamic_resolution", &v)) m->settings.dynamic_res = v ? 1 : 0;
  tip("Steps down when the game misses frame budgets, then returns to full resolution when there is room.");
  // Reads the setting again after the checkbox, so the second row appears or goes in the same
  // frame as the click.
  if (!m->settings.dynamic_res) return;
  const int shown = settings_dynamic_min_shown(m->dynamic_res_min);
  settings_row_label("Lowest resolution", 150, t);
  ImGui::SetNextItemWidth(150);
  // The 4 is the table's length written by hand, while the loop below takes the length from the
  // array itself; a longer table needs both to agree.
  if (ImGui::BeginCombo("##dynamic_resolution_min", settings_choice_text(kDynamicResMin, 4, shown))) {
    // The minimum is written on a click alone, so a stored value that is displayed as another one
    // stays as it is until the user chooses.
    for (const SettingsChoice& c : kDynamicResMin)
      if (ImGui::Selectable(c.text, c.value == shown)) m->dynamic_res_min = c.value;
    ImGui::EndCombo();
  }
}

void scanline_rows(LauncherModel* m, const LauncherTheme* t) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Scanlines"));
  // These rows set the control right after the label instead of using settings_row_label, which
  // would push it to the right edge.
  ImGui::SameLine(0, t->space_m);
  bool v = m->settings.scanlines != 0;
  if (ImGui::Checkbox("##scanlines", &v)) launcher_model_toggle_scanlines(m);
  tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
      "when the\nwindow is at least twice the console's line count tall.");
  // The strength slider belongs to an active effect and is left out while scanlines are off.
  if (!m->settings.scanlines) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Scanline strength"));
  ImGui::SameLine(0, t->space_m);
  ImGui::PushID("scanline_strength");
  int pct = launcher_model_scanline_strength_pct(m);
  ImGui::SetNextItemWidth(150);
  // The range starts at 1, not 0: turning the effect off is the checkbox's job.
  if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
  ImGui::PopID();
}

// Has two forms: the extended one shows the folder's last part with the full path as a tooltip,
// the compact one shows the path shortened to fit and a Browse button.
void hd_pack_row(LauncherModel* m, const LauncherTheme* t, bool extended) {
  const float g = t->space_s;
  bool v = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(tr(extended ? "HD textures" : "HD texture pack"), &v)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  const char* dir = m->settings.hdpack_dir;
  char shown[192];
  if (extended) {
    // Finds the last path part. A separator counts only if something follows it, so "packs/mm/"
    // gives "mm/" and not an empty string.
    const char* last = dir;
    for (const char* c = dir; *c; c++)
      if ((*c == '/' || *c == '\\') && c[1]) last = c + 1;
    elide_left(dir[0] ? last : tr("(none selected)"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", shown);
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
    return;
  }
  // Leaves space for the 78-wide button and a gap, but gives the path at least 50.
  const float room = ImGui::GetContentRegionAvail().x - 78 - g;
  elide_left(dir[0] ? dir : tr("(not set)"), room > 50 ? room : 50, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", shown);
  ImGui::SameLine();
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78;
  // Moves the button to the right edge, and skips the move when that would draw it back over the
  // path.
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
    ui_pick_folder(m, "Select HD pack folder (contains hires.txt)",
                   [m](const char* path) { if (path) launcher_model_set_hdpack_dir(m, path); });
}

void rewind_rows(LauncherModel* m, const LauncherTheme* t) {
  // The address of rewind_enabled is passed along so that a failed write shows on this row.
  row_checkbox("Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0, launcher_model_toggle_rewind_enabled, m,
               t, &m->settings.rewind_enabled);
  tip("Rewind the last few seconds of play (F8, or Select+R3).\nOn by default. It keeps whole-machine snapshots in "
      "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.");
  // Taken after the checkbox, so the two rows below grey out in the frame of the click. Their tips
  // do not ask for disabled items and stay hidden while rewind is off.
  ImGui::BeginDisabled(!m->settings.rewind_enabled);
  if (row_button(t, "Rewind buffer", launcher_model_rewind_depth_label(m), 150, unsaved(m, &m->settings.rewind_depth)))
    launcher_model_cycle_rewind_depth(m);
  tip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
      "state.\nTakes effect on the next launch.");
  if (row_button(t, "Rewind interval", launcher_model_rewind_interval_label(m), 150,
                 unsaved(m, &m->settings.rewind_interval)))
    launcher_model_cycle_rewind_interval(m);
  tip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
      "sparser.\nTakes effect on the next launch.");
  ImGui::EndDisabled();
}

// Builds a combo from a label callback and calls set with the chosen index straight from the loop.
void list_combo(const char* id, const char* preview, int count, const char* (*label_at)(const LauncherModel*, int),
                int marked, void (*set)(LauncherModel*, int), LauncherModel* m) {
  ImGui::SetNextItemWidth(150);
  if (ImGui::BeginCombo(id, preview)) {
    for (int i = 0; i < count; i++) {
      const char* label = label_at(m, i);
      // Entries without a label are skipped but keep their index: if entry 1 of three is empty,
      // the list shows two lines and the second still sets index 2.
      if (!label || !label[0]) continue;
      // Entries with equal labels would otherwise share one ImGui ID.
      ImGui::PushID(i);
      if (ImGui::Selectable(label, i == marked)) set(m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

// Long hover texts used by draw_row. VSync has two, one for the on/off checkbox and one, with the
// adaptive mode, for the combo.
constexpr const char* kT1 =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
constexpr const char* kT2 =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
constexpr const char* kT3 =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display uses "
    "your monitor's full resolution.\nApplies when the game starts.\nNetplay: your view only; other players are "
    "unaffected.";
constexpr const char* kT4 =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
constexpr const char* kT5 =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are left "
    "alone.";
constexpr const char* kT6 =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";

// Draws one row by its kind. Rows with a single control stand here in full and larger ones call
// their own function; a value without a case draws nothing. extended changes the HD texture row
// and the width of the scaling filter button.
void draw_row(VideoRow row, LauncherModel* m, const LauncherTheme* t, bool extended) {
  const float wide = extended ? 150 : 180;
  switch (row) {
    case kRowWindowScale: row_window_scale(m, t); break;
    case kRowWindowSize:
      if (row_button(t, "Window size", launcher_model_window_size_label(m))) launcher_model_cycle_window_size(m);
      break;
    case kRowRenderThread: render_thread_block(m, t); break;
    case kRowFullscreen: row_fullscreen(m, t); break;
    case kRowScreenLayout:
      // A button's ImGui ID comes from its text, and the text here is the current value. The
      // pushed name keeps the row apart from another button that happens to read the same, and
      // keeps its ID scope tied to the setting.
      ImGui::PushID("screen_layout");
      if (row_button(t, "Screen layout", launcher_model_display_layout_label(m), 180)) launcher_model_cycle_display_layout(m);
      ImGui::PopID();
      break;
    case kRowAspect: draw_aspect_row(m, t); break;
    case kRowIntegerScale:
      row_checkbox("Integer scaling", "##intscale", m->settings.integer_scale != 0, launcher_model_toggle_integer_scale,
                   m, t);
      break;
    case kRowScalingFilter:
      if (row_button(t, "Scaling filter", launcher_model_scaling_filter_label(m), wide)) launcher_model_cycle_scaling_filter(m);
      break;
    case kRowLinearFilter:
      row_checkbox("Linear filtering", "##filter", m->settings.linear_filter != 0, launcher_model_toggle_filter, m, t,
                   &m->settings.linear_filter);
      break;
    case kRowTextureFilter:
      if (row_button(t, "Texture filtering", launcher_model_texture_filter_label(m))) launcher_model_toggle_texture_filter(m);
      break;
    case kRowAffine:
      row_checkbox("Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0,
                   launcher_model_toggle_affine_filter, m, t);
      break;
    case kRowFrameBlend:
      row_checkbox("Frame blending", "##frame_blend", m->settings.frame_blend != 0, launcher_model_toggle_frame_blend, m,
                   t, &m->settings.frame_blend);
      tip(kT1);
      break;
    case kRowRunAhead: row_run_ahead(m, t); break;
    case kRowVsyncCheck:
      // The value 2 means off; any other stored value shows as a ticked box.
      row_checkbox("VSync", "##vsync", m->settings.vsync != 2, launcher_model_toggle_vsync, m, t, &m->settings.vsync);
      tip(kT2);
      break;
    case kRowVsyncCombo: {
      settings_row_label("VSync", 150, t, unsaved(m, &m->settings.vsync));
      ImGui::SetNextItemWidth(150);
      if (ImGui::BeginCombo("##vsync_mode", launcher_model_vsync_label(m))) {
        // Unlike the window scale and fullscreen rows, this one calls the setter on a click alone.
        for (const SettingsChoice& c : kVsync)
          if (ImGui::Selectable(tr(c.text), c.value == m->settings.vsync)) launcher_model_set_vsync(m, c.value);
        ImGui::EndCombo();
      }
      tip(kT6);
      break;
    }
    case kRowShader: draw_shader_row(m, t); break;
    case kRowHdPack: hd_pack_row(m, t, extended); break;
    case kRowRenderer: {
      // The mark is keyed by renderer_name, while the list below marks its entry by
      // renderer_index.
      settings_row_label("Renderer", 150, t, unsaved(m, &m->settings.renderer_name));
      list_combo("##renderer", launcher_model_renderer_label(m), launcher_model_renderer_count(m),
                 launcher_model_renderer_label_at, m->settings.renderer_index, launcher_model_set_renderer, m);
      tip(launcher_model_renderer_label(m));
      const char* note = launcher_model_renderer_note(m);
      if (note && note[0]) ImGui::TextColored(theme_vec4(t->text_muted), "%s", note);
      break;
    }
    case kRowInternalRes: {
      settings_row_label("Internal resolution", 150, t);
      list_combo("##internal_resolution", launcher_model_internal_resolution_label(m),
                 launcher_model_internal_resolution_count(m), launcher_model_internal_resolution_label_at,
                 launcher_model_internal_resolution_index(m), launcher_model_set_internal_resolution, m);
      tip(kT3);
      const char* note = launcher_model_internal_resolution_note(m);
      if (note && note[0]) {
        // A wrap position of 0 wraps the note at the right edge of the content area.
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_vec4(t->text_muted), "%s", note);
        ImGui::PopTextWrapPos();
      }
      break;
    }
    case kRowSupersampling:
      ImGui::PushID("supersampling");
      if (row_button(t, "Supersampling", launcher_model_supersampling_label(m))) launcher_model_cycle_supersampling(m);
      tip(kT4);
      ImGui::PopID();
      break;
    case kRowDynamicRes: dynamic_res_rows(m, t); break;
    case kRowAntialiasing:
      ImGui::PushID("antialiasing");
      if (row_button(t, "Antialiasing", launcher_model_aa_label(m))) launcher_model_cycle_aa(m);
      ImGui::PopID();
      break;
    case kRowFmvFilter:
      ImGui::PushID("fmv_filter");
      // In this case the row shows a fixed, greyed "Nearest" and leaves the stored FMV filter
      // alone, so the user's choice is back once the condition ends.
      if (fmv_row_nearest(m)) {
        settings_row_label("FMV filtering", 150, t);
        ImGui::BeginDisabled();
        ImGui::Button(tr("Nearest"), ImVec2(150, 30));
        ImGui::EndDisabled();
        tip("Antialiasing is off, so video is presented with hard pixels.", true);
      } else if (row_button(t, "FMV filtering", launcher_model_fmv_filter_label(m))) {
        launcher_model_cycle_fmv_filter(m);
      }
      ImGui::PopID();
      break;
    case kRowPerspective:
      row_checkbox("Perspective textures", "##persptex", m->settings.perspective_texturing != 0,
                   launcher_model_toggle_perspective_texturing, m, t);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kT5);
      break;
    case kRowScreenModel:
      if (row_button(t, "Screen model", launcher_model_screen_kind_label(m), 220)) launcher_model_cycle_screen_kind(m);
      break;
    case kRowScanlines: scanline_rows(m, t); break;
    case kRowFrameInterp:
      row_checkbox("Frame interpolation", "##fi", m->settings.frame_interp != 0, launcher_model_toggle_frame_interp, m,
                   t);
      // The test on frame_interp comes first and short-circuits, so the target row is not drawn
      // while interpolation is off.
      if (m->settings.frame_interp && row_button(t, "Presentation target", launcher_model_interp_fps_label(m)))
        launcher_model_cycle_interp_fps(m);
      break;
    case kRowSkipFmv:
      row_checkbox("Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0, launcher_model_toggle_skip_fmv, m, t);
      break;
    case kRowRewind: rewind_rows(m, t); break;
  }
}

}  // namespace

// Goes on the line of the label just drawn. Without a theme it uses a gap of 8 and the normal text
// colour.
void settings_unsaved_mark(const LauncherTheme* t) {
  ImGui::SameLine(0, t ? t->space_s : 8);
  ImGui::AlignTextToFramePadding();
  if (t) ImGui::TextColored(theme_vec4(t->warn), "%s", tr("Not saved"));
  else ImGui::TextUnformatted(tr("Not saved"));
}

// Draws the label and leaves the cursor on the same line, where a control of width control_w will
// end at the right edge. The caller has to draw that control next.
void settings_row_label(const char* label, float control_w, const LauncherTheme* t, bool unsaved) {
  const float s = t ? t->space_m : 16;
  ImGui::AlignTextToFramePadding();
  if (t) ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr(label));
  else ImGui::TextUnformatted(tr(label));
  if (unsaved) settings_unsaved_mark(t);
  // No spacing is added, so the width read next is all that remains after the label and the mark.
  ImGui::SameLine(0, 0);
  // With 280 left and a control of 150 the cursor moves 130. With 160 left the difference is just
  // 10, so the minimum gap s (16 without a theme) is used and the control runs over the edge
  // instead of touching the label.
  const float room = ImGui::GetContentRegionAvail().x - control_w;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room > s ? room : s));
}

void row_window_scale(LauncherModel* m, const LauncherTheme* t) {
  const int shown = settings_scale_shown(m->settings.window_scale);
  // Called on every frame with the value on display, so when settings_scale_shown maps the stored
  // scale to another one, the mapped scale is handed to the model without a click.
  launcher_model_set_scale(m, row_table_combo("Window scale", "##window_scale", kScaleChoices, 6, shown, t,
                                              unsaved(m, &m->settings.window_scale)));
}

void row_fullscreen(LauncherModel* m, const LauncherTheme* t) {
  launcher_model_set_fullscreen(
      m, row_table_combo("Fullscreen", "##fullscreen", kFullscreenChoices, 3, m->settings.fullscreen, t,
                         unsaved(m, &m->settings.fullscreen)));
}

void row_run_ahead(LauncherModel* m, const LauncherTheme* t) {
  settings_row_label("Run-ahead", 150, t, unsaved(m, &m->settings.run_ahead));
  ImGui::SetNextItemWidth(150);
  // Starts as the stored depth, so the setter at the end gets an unchanged value on frames without
  // a choice.
  int value = m->settings.run_ahead;
  if (ImGui::BeginCombo("##run_ahead", tr(settings_choice_text(kRunAheadChoices, 5, value)))) {
    for (const SettingsChoice& c : kRunAheadChoices)
      if (ImGui::Selectable(tr(c.text), c.value == m->settings.run_ahead)) value = c.value;
    ImGui::EndCombo();
  }
  tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
      "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
      "netplay,\nwhere a peer's input cannot be predicted.");
  launcher_model_set_run_ahead(m, value);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme* t) {
  if (!aspect_row_shown(m)) return;
  // The callback is optional and may answer null. A name means that a mod decides the aspect
  // ratio, so the row turns into a plain sentence with no button.
  if (const char* owner = m->aspect_owner ? m->aspect_owner() : nullptr) {
    const char* label = m->aspect_row_title && m->aspect_row_title[0] ? m->aspect_row_title : "Aspect ratio";
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_vec4(t->text_muted), "%s: set by the %s's options on the Mods page while it is on.",
                       label, owner);
    ImGui::PopTextWrapPos();
    return;
  }
  const bool experimental = m->aspect_experimental != 0;
  const char* label = m->aspect_row_title && m->aspect_row_title[0] ? m->aspect_row_title : "Aspect ratio";
  // The tag comes after the button, so its text width and the gap of 8 are reserved too; otherwise
  // it would fall outside the right edge.
  const float w = experimental ? 180 + 8 + ImGui::CalcTextSize("EXPERIMENTAL").x : 180;
  settings_row_label(label, w, t, unsaved(m, &m->settings.aspect));
  ImGui::PushID("aspect_ratio");
  if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180, 30))) launcher_model_cycle_aspect(m);
  if (m->aspect_row_note && m->aspect_row_note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->aspect_row_note);
  ImGui::PopID();
  if (experimental) {
    ImGui::SameLine(0, 8);
    ImGui::TextColored(theme_vec4(t->warn), "EXPERIMENTAL");
  }
}

void draw_display_controls(LauncherModel* m, const LauncherTheme* t) {
  eyebrow_tracked(tr("DISPLAY"));
  if (launcher_model_quality_offered(m)) quality_block(m, t);
  // The array has the same size as the limit passed on, and the returned count tells how many
  // entries to draw, in the order given.
  VideoRow rows[kVideoRowMax];
  const int n = video_panel_rows(m, rows, kVideoRowMax);
  const bool extended = video_panel_extended(m);
  for (int i = 0; i < n; i++) draw_row(rows[i], m, t, extended);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* t) {
  // The panel sizes itself to its content when it is tall or the page has one column. Otherwise it
  // fills the fixed-height child that draw_settings opened around it and does not scroll.
  const bool grow = video_panel_tall(m) || !g_settings_two_col;
  const ImGuiWindowFlags fill = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  if (grow) ui_auto_child_begin("disp", 0);
  else ImGui::BeginChild("disp", ImVec2(0, 0), true, fill);
  draw_display_controls(m, t);
  // The same flag picks the matching end call. ImGui wants EndChild after every BeginChild,
  // whatever BeginChild returned.
  if (grow) ui_auto_child_end();
  else ImGui::EndChild();
}

// Places video on the left and audio on the right, or one above the other, then the further panels
// of slot 1 beneath audio and the hotkeys last. Positions are screen coordinates measured from
// where the page starts.
void draw_settings(LauncherModel* m, const LauncherTheme* t) {
  const float s = t->space_m;
  const float avail = ImGui::GetContentRegionAvail().x;
  float c = avail;
  // Decides on two columns and sets the column width c, measuring a long row label in the current
  // font. This has to come before any panel is drawn.
  g_settings_two_col = settings_two_columns(avail, s, ImGui::CalcTextSize("Affine background smoothing").x, &c);
  const bool two = g_settings_two_col;
  // A null-terminated list of panel ids, or null without a profile; the loop further down accepts
  // both.
  const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
  const LauncherPanel* video = find_composed(list, "video", m);
  const LauncherPanel* audio = find_composed(list, "audio", m);
  const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);
  const bool psx = settings_profile_is(m, "psx");
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // v and r hold the bottoms of the video and audio columns. They start at the top of the page, so
  // a missing panel counts as having no height.
  float v = p.y, r = p.y, right_x = p.x;
  if (video) {
    // Side by side, both columns get 240 unless their panel is tall; each side is judged on its
    // own.
    const bool fixed = two && !video_panel_tall(m);
    begin_clear_child("set_l", c, fixed ? 240 : 0);
    draw_panel(video, m, t);
    v = end_clear_child(fixed ? 240 : 0);
  }
  if (audio) {
    if (video) {
      if (two) ImGui::SameLine(0, s);
      else ImGui::SetCursorScreenPos(ImVec2(p.x, v + s));
    }
    // Read after the cursor was placed: it is the right column with two columns and the left edge
    // with one, so the same code stacks further panels under audio in both layouts.
    right_x = ImGui::GetCursorScreenPos().x;
    const bool grow = audio_panel_tall(m) || !two;
    begin_clear_child("set_r", c, grow ? 0 : 240);
    draw_panel(audio, m, t);
    r = end_clear_child(grow ? 0 : 240);
  }
  bool further = false;
  for (const char* const* id = list; id && *id; id++) {
    const LauncherPanel* row = launcher_panel_find(*id);
    if (!row || settings_panel_slot(*id, row->column, psx) != 1) continue;
    if (!launcher_panel_available(row, m)) continue;
    if (audio) {
      char name[48];
      // Each child needs its own ImGui ID, built from the panel's id. The buffer leaves 41
      // characters of it, so longer ids must differ within those.
      snprintf(name, sizeof name, "set_r_%s", *id);
      ImGui::SetCursorScreenPos(ImVec2(right_x, r + s));
      begin_clear_child(name, c, 0);
      draw_panel(row, m, t);
      // Moves the bottom down so that the next panel lands under this one.
      r = end_clear_child(0);
      further = true;
    } else {
      // Without an audio panel there is no column to extend, so the panel is drawn at the current
      // cursor.
      draw_panel(row, m, t);
    }
  }
  // Returns to the left edge below the deeper column: with v = 540, r = 700 and s = 16 the hotkeys
  // start at 716. Without this they would begin under the right column.
  if (audio && further) ImGui::SetCursorScreenPos(ImVec2(p.x, (v > r ? v : r) + s));
  // The "psx" profile gets no hotkeys panel at this spot.
  if (!psx && hotkeys) draw_panel(hotkeys, m, t);
}
