// The settings page's audio panel (sample rate, volume, output device,
// high-quality SPU, MSU-1 music, language), the hotkeys panel with its
// capture buttons, and the input panel of multitap and stylus consoles.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_settings_rules.h"

namespace {

// Draws the panels in ImGui's immediate mode: a frame reads the model, lays out the widgets and,
// when one was used, calls a launcher_model function to make the change. Widgets edit local
// copies, so the model stays the one place where a value lives. The panel functions open and close
// the child window around their content, while draw_audio_controls draws the audio content without
// one. The soundtrack part shares one file picker between its Browse button and its custom choice.
const char* tr(const char* text) { return launcher_i18n_text(text); }

// The callback holds the bare model pointer, so the model must still exist when it runs. A null
// path leaves the setting as it was.
void pick_msu_file(LauncherModel* m) {
  ui_pick_file(m, "Select MSU-1 music file", {"*.msu"}, "MSU-1 music",
               [m](const char* path) { if (path) launcher_model_set_msu1_dir(m, path); });
}

// Shows the current path and a Browse button; packs selects a file picker instead of a folder
// picker, and both results go to the same setting. The path is shortened to the room left beside
// the 78 wide button, but never below 50.
void msu1_folder_row(LauncherModel* m, const LauncherTheme* t, bool packs) {
  const float room = ImGui::GetContentRegionAvail().x - 78 - t->space_s;
  char shown[192];
  elide_left(m->settings.msu1_dir[0] ? m->settings.msu1_dir : tr("(not set)"), room > 50 ? room : 50, shown,
             sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", shown);
  ImGui::SameLine();
  // Puts the button at the right edge: with the cursor at 200 and 300 left, it starts at 422. The
  // cursor is not moved back when the row is too narrow, which would lay the button over the path.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78;
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  ImGui::PushID("msu_browse");
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30))) {
    if (packs) pick_msu_file(m);
    else ui_pick_folder(m, "Select MSU-1 music folder",
                        [m](const char* path) { if (path) launcher_model_set_msu1_dir(m, path); });
  }
  ImGui::PopID();
}

void msu1_block(LauncherModel* m, const LauncherTheme* t) {
  bool on = m->settings.msu1_enabled != 0;
  // The checkbox flips the local copy; the model changes through the toggle, and the next frame
  // reads the result.
  if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  if (launcher_model_setting_unsaved(m, &m->settings.msu1_enabled) || launcher_model_setting_unsaved(m, &m->settings.msu1_dir))
    settings_unsaved_mark(t);
  if (m->msu1_note && m->msu1_note[0]) {
    ImGui::SameLine(0, 6);
    ImGui::TextColored(theme_vec4(t->accent), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
      ImGui::TextUnformatted(m->msu1_note);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  // A host that hides the picker still gets the checkbox and the note above.
  if (m->host && m->host->hide_soundtrack_picker) return;
  const bool packs = m->msu1_packs && m->msu1_pack_count > 0;
  if (packs) {
    // A negative index means that no listed pack is chosen, and the combo then shows "Custom...".
    const int chosen = msu1_chosen_pack(m);
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##msu_soundtrack", chosen >= 0 ? m->msu1_packs[chosen].label : tr("Custom..."))) {
      for (int i = 0; i < m->msu1_pack_count; i++) {
        // The index goes into the ImGui id so that two packs with the same label stay separate
        // items.
        ImGui::PushID(i);
        if (ImGui::Selectable(m->msu1_packs[i].label, i == chosen)) launcher_model_set_msu1_pack(m, m->msu1_packs[i].id);
        ImGui::PopID();
      }
      if (ImGui::Selectable(tr("Custom..."), !m->settings.msu1_pack[0])) audio_choose_custom_soundtrack(m);
      ImGui::EndCombo();
    }
    // An empty pack id stands for the custom choice, so the path row appears here just for that
    // case.
    if (!m->settings.msu1_pack[0]) msu1_folder_row(m, t, true);
    return;
  }
  ImGui::SameLine(0, 14);
  msu1_folder_row(m, t, false);
}

}  // namespace

// The empty id is set before the picker opens and not in its callback, so closing the picker
// without a path does not bring the earlier pack back.
void audio_choose_custom_soundtrack(LauncherModel* m) {
  launcher_model_set_msu1_pack(m, "");
  pick_msu_file(m);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme* t) {
  eyebrow_tracked(tr("AUDIO"));
  // No profile here hides the sample-rate choice.
  settings_row_label("Sample rate", 150, t, launcher_model_setting_unsaved(m, &m->settings.audio_freq) != 0);
  if (ImGui::Button(launcher_model_freq_label(m), ImVec2(150, 30))) launcher_model_cycle_freq(m);
  settings_row_label("Volume", 150, t, launcher_model_setting_unsaved(m, &m->settings.volume) != 0);
  ImGui::PushID("vol");
  const float x0 = ImGui::GetCursorPosX();
  // Both clicks are remembered and acted on after the row is drawn, outside its id scope.
  const bool minus = ImGui::Button("-", ImVec2(32, 30));
  char text[32];
  audio_volume_text(m->settings.volume, text, sizeof text);
  ImGui::SameLine(0, 6);
  const float slot = ImGui::GetCursorPosX();
  const float tw = ImGui::CalcTextSize(text).x;
  // Centres the number in a slot 74 wide: a text of 30 starts 22 into it.
  ImGui::SetCursorPosX(slot + (74 - tw) * 0.5f);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  // Counted from the row's start, not from the text's end, so the plus button stays 118 from x0
  // and does not shift as the number changes width.
  ImGui::SetCursorPosX(x0 + 32 + 6 + 74 + 6);
  const bool plus = ImGui::Button("+", ImVec2(32, 30));
  ImGui::PopID();
  if (plus) launcher_model_volume_delta(m, 5);
  else if (minus) launcher_model_volume_delta(m, -5);
  if (m->audio_device_count > 0) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Output device"));
    ImGui::SameLine(0, t->space_m);
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
      // An empty device name in the settings means the system default, and choosing that entry
      // passes null.
      if (ImGui::Selectable(tr("(system default)"), !m->settings.audio_device[0]))
        launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->audio_device_count; i++) {
        const char* name = m->audio_devices[i];
        if (!name[0]) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(name, strcmp(name, m->settings.audio_device) == 0)) launcher_model_set_audio_device(m, name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (m->offers_spu_hq) {
    settings_row_label("High-quality SPU", ImGui::GetFrameHeight(), t);
    bool v = m->settings.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &v)) launcher_model_toggle_spu_hq(m);
  }
  if (m->offers_msu1) msu1_block(m, t);
  if (m->language_names && m->language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked(tr("LOCALIZATION"));
    settings_row_label("Language", 150, t);
    if (ImGui::Button(launcher_model_language_label(m), ImVec2(150, 30))) launcher_model_cycle_language(m);
  }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* t) {
  // The flag is kept because the begin and end calls must come from the same pair. The fixed child
  // fills the remaining space and cannot be scrolled by bar or wheel, so content too tall for it
  // would be cut off; tall content and the one-column layout therefore take the growing child.
  const bool grow = audio_panel_tall(m) || !g_settings_two_col;
  if (grow) ui_auto_child_begin("audio", 0);
  else ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_audio_controls(m, t);
  if (grow) ui_auto_child_end();
  else ImGui::EndChild();
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t) {
  ui_auto_child_begin("hotkeys", 0);
  eyebrow_tracked(tr("HOTKEYS"));
  // Bit h set means hotkey h is offered: a mask of 5 draws hotkeys 0 and 2.
  const uint32_t mask = hotkeys_offered(m);
  // The widest translated name is measured before anything is drawn, since the first row already
  // needs it to line up its button.
  float widest = 0;
  for (int h = 0; h < 18; h++)
    if ((mask >> h) & 1) {
      const float w = ImGui::CalcTextSize(tr(launcher_hotkey_name(h))).x;
      widest = w > widest ? w : widest;
    }
  const int columns = hotkeys_columns(ImGui::GetContentRegionAvail().x);
  if (ImGui::BeginTable("hk", columns)) {
    for (int h = 0; h < 18; h++) {
      if (!((mask >> h) & 1)) continue;
      ImGui::TableNextColumn();
      // Buttons can share a label such as "(unbound)", so the hotkey's index keeps their ids
      // apart.
      ImGui::PushID(h);
      const char* name = tr(launcher_hotkey_name(h));
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(theme_vec4(t->text_muted), "%s", name);
      // Pads a short name up to the widest: with 120 as the widest, a name of 80 gets a gap of 56,
      // and the button starts 136 from the name's start.
      ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
      // Held in a local because a click below may start a capture; testing the model again
      // afterwards could pop a colour that was never pushed.
      const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == h;
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec4(t->accent));
      const char* label = m->hotkey_labels[h][0] ? m->hotkey_labels[h] : "(unbound)";
      if (ImGui::Button(capturing ? "[ press... ]" : label, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, h);
      if (capturing) ImGui::PopStyleColor();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ui_auto_child_end();
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* t) {
  ui_auto_child_begin("input", 0);
  eyebrow_tracked(tr("INPUT"));
  // One row of the panel as data: the model functions that say whether to show it, read it and
  // flip it. A further option of this kind needs a new entry and a larger array size.
  struct Row {
    int (*available)(const LauncherModel*);
    int (*enabled)(const LauncherModel*);
    void (*toggle)(LauncherModel*);
    const char* label;
    const char* tip;  // wrapped at 320; null for none
  };
  static const Row kRows[3] = {
      {launcher_model_multitap_available, launcher_model_multitap_enabled, launcher_model_toggle_multitap, "Multitap",
       "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
       "lobbies with 3 or more players always use multitap."},
      {launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
       launcher_model_toggle_multitap_analog, "Multitap analog (hack)",
       "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
       "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby."},
      {launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
       launcher_model_toggle_virtual_stylus, "Virtual Stylus", nullptr},
  };
  bool drawn = false;
  for (const Row& row : kRows) {
    if (!row.available(m)) continue;
    // The gap goes before a row once another has been drawn, so hidden rows leave no stray space.
    if (drawn) ImGui::Dummy(ImVec2(0, t->space_s));
    drawn = true;
    bool v = row.enabled(m) != 0;
    // The toggle flips the setting and takes no wanted value, so it is called when the box still
    // differs from what the model reports.
    if (ImGui::Checkbox(tr(row.label), &v) && v != (row.enabled(m) != 0)) row.toggle(m);
    // The hover test refers to the last item drawn, so it has to follow the checkbox with no other
    // widget between.
    if (row.tip && ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
      ImGui::TextUnformatted(row.tip);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ui_auto_child_end();
}
