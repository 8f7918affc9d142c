// The controller configuration view (view 2): one player's input source,
// pak, mouse, motion and camera sections, the binding table (the general
// grid or the PlayStation pad and keyboard tables) with the auto map, the
// light gun and the host's shortcut table. Captures are model state; the
// back end ends them (launcher_controls.cpp).
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_controls.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_settings_rules.h"

// Builds the settings view of one player as a stack of bordered sections, the source section first
// and the others when the model's flags allow them. A binding button starts a capture in the
// model, and on later frames compares itself with the capture fields to see whether it is the one
// waiting. Auto Map chains such captures, and its position survives between frames in the two
// variables here. The rename windows and saved notes also keep state at file level. The shortcut
// rows and their texts are shared with the assist page.
int s_automap_i = -1;
// -1 in both means no run is active. The index is the next step to start, so during a capture it
// is already one past the button being mapped. A run advances only while its own player is on
// view.
int s_automap_player = -1;

namespace {

// rename_modal tells ImGui that its buffer holds 64 bytes, so these sizes must not drop below
// that.
char s_snes_rename_buf[64], s_n64_rename_buf[64], s_rename_buf[64];
bool s_snes_rename_open = false, s_n64_rename_open = false, s_rename_open = false;
// End times on ImGui's clock, in seconds; 0 means no note has been asked for yet.
double s_n64_saved_until = 0, s_profile_saved_until = 0, s_kb_profile_saved_until = 0;

const char* const kActionLabels[12] = {"Look up",    "Look down",       "Look left",      "Look right",
                                       "Roll left",  "Roll right",      "Zoom in",        "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Bralith 3D"};
// Fixed display text matched to kActionLabels by row, not read from any binding.
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// Button ids listed column by column, eight to a column, with each id from 0 to 23 present once.
// Entry 8 opens the second column and holds id 6.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The result indexes the per-player arrays, so any value outside 0 to 7 is pulled to the nearest
// end.
int cur_player(const LauncherModel* m) { return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player; }

// A gamepad source with an empty GUID counts as no pad: the profile buttons are disabled and the
// PlayStation layout shows its keyboard table.
bool on_pad_with_guid(const LauncherModel* m, int p) { return m->settings.source[p] == 2 && m->settings.pad_guid[p][0]; }

const char* button_name(const LauncherModel* m, int index) {
  const LauncherSystemProfile* pr = m->profile;
  if (!pr) return launcher_button_name(index);
  // The profile is searched by id, because a button's place in the list need not equal its id.
  for (int i = 0; i < pr->button_count; i++)
    if (pr->buttons[i].id == index) return pr->buttons[i].name;
  return "?";
}

// Ends on the same line, so the widget drawn next sits to the right of the label.
void field_label(const char* text, const LauncherTheme* t) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr(text));
  ImGui::SameLine(0, t->space_m);
}

void key_name(int code, char* out, int size) {
  // Codes below 1 mean no key. SDL gives an empty name for scancodes it can't name, and those read
  // as unbound too.
  const char* name = code >= 1 ? SDL_GetScancodeName((SDL_Scancode)code) : "";
  snprintf(out, size, "%s", name && name[0] ? name : "(unbound)");
}

// Tints the resting colour alone, for a button whose capture is running, and pops it before the
// caller acts on the click.
bool accent_button(bool on, const char* label, ImVec2 size, const LauncherTheme* t) {
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec4(t->accent));
  const bool clicked = ImGui::Button(label, size);
  if (on) ImGui::PopStyleColor();
  return clicked;
}

// A centred, auto-sized modal with a name entry; true when confirmed.
bool rename_modal(const char* title, const char* prompt, const char* id, char* buf, bool* open) {
  // Callers just set the flag, and the popup is opened here, where the same ID stack is in force
  // as for BeginPopupModal. It must therefore be called every frame, not just on the click.
  if (*open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!*open) return false;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centred when it appears and not afterwards, so the user can move the window.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  bool keep = true, confirmed = false;
  if (!ImGui::BeginPopupModal(title, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Closing by the title bar can make the call return false. The flag has to be cleared then, or
    // the next frame would open the window again.
    if (!keep) *open = false;
    return false;
  }
  ImGui::TextUnformatted(tr(prompt));
  ImGui::SetNextItemWidth(320);
  const bool enter = ImGui::InputText(id, buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) *open = false;
  ImGui::SameLine();
  ImGui::BeginDisabled(!buf[0]);
  // Enter arrives from the text field and bypasses the disabled OK button, so the empty name is
  // tested again here.
  if ((ImGui::Button(tr("OK"), ImVec2(120, 0)) || enter) && buf[0]) confirmed = true;
  ImGui::EndDisabled();
  if (!keep) *open = false;
  if (confirmed) *open = false;
  // ImGui wants the popup closed between its begin and end calls, so the flag is settled first.
  // The name is reported as confirmed in this one frame and the caller must act on it at once.
  if (!*open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return confirmed;
}

void right_edge(float w) {
  // With a content edge of 800 and w of 130 the control starts at 670. If the cursor is already at
  // 700 it stays there, so in a narrow window the control follows its neighbour instead of
  // covering it.
  const float x = ImGui::GetWindowContentRegionMax().x - w;
  if (ImGui::GetCursorPosX() < x) ImGui::SetCursorPosX(x);
}

void saved_note(double until, const LauncherTheme* t) {
  if (ImGui::GetTime() < until) ImGui::TextColored(theme_vec4(t->highlight), "%s", tr("Input Profile Saved!"));
}

// ---- Sections ---------------------------------------------------------------------------------

void source_section(LauncherModel* m, const LauncherTheme* t, int p) {
  const bool psx = settings_profile_is(m, "psx");
  // Asked for only while the display name is empty, so a name that is already filled in is not
  // looked up again on each frame.
  if (psx && on_pad_with_guid(m, p) && !m->pad_display_name[p][0]) launcher_binds_hydrate_psx_pad_names(m);
  ImGui::TextColored(theme_vec4(t->highlight), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  ImGui::Spacing();
  field_label("Input source", t);
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  // Read after the combo, which may have changed the source in this frame, so the buttons below
  // follow the new choice.
  const bool pad = on_pad_with_guid(m, p);
  if (settings_profile_is(m, "snes")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    // The launcher_binds calls that take a player count from one, while the launcher_model calls
    // count from zero, hence the p + 1.
    if (ImGui::Button(tr("Save Profile"))) launcher_binds_save_snes_gamepad(m, p + 1);
    if (pad && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", "Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (ImGui::Button(tr("Rename"))) {
      // The current name is copied in when the button is pressed, not on each frame, which would
      // overwrite what the user types.
      snprintf(s_snes_rename_buf, sizeof s_snes_rename_buf, "%s", m->pad_display_name[p]);
      s_snes_rename_open = true;
    }
    ImGui::SameLine();
    right_edge(130);
    if (ImGui::Button(tr("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, p + 1);
    if (pad && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", "Forget this controller's saved profile. The mapping in use is not changed.");
    ImGui::EndDisabled();
    // Kept outside the disabled block, so that block does not cover the window's text field and
    // buttons.
    if (rename_modal("Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
                     &s_snes_rename_open))
      launcher_binds_rename_snes_gamepad(m, p + 1, s_snes_rename_buf);
  } else if (settings_profile_is(m, "n64")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    if (ImGui::Button(tr("Save Profile"))) {
      launcher_binds_save_n64_gamepad(m, p + 1);
      // Saved at time 10.0, the note shows until 12.5. A second save in between restarts the
      // period.
      s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Rename Gamepad"))) {
      snprintf(s_n64_rename_buf, sizeof s_n64_rename_buf, "%s", m->pad_display_name[p]);
      s_n64_rename_open = true;
    }
    ImGui::SameLine();
    right_edge(130);
    if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_n64_gamepad(m, p + 1);
    if (pad && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Forget this controller's saved mapping, name and deadzone.");
    ImGui::EndDisabled();
    saved_note(s_n64_saved_until, t);
    if (rename_modal("Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
                     &s_n64_rename_open))
      launcher_binds_rename_n64_gamepad(m, p + 1, s_n64_rename_buf);
  } else if (psx) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    if (ImGui::Button(tr("Rename Gamepad"))) {
      snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_display_name[p]);
      s_rename_open = true;
    }
    ImGui::SameLine();
    right_edge(130);
    if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
    ImGui::EndDisabled();
    if (rename_modal("Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_buf, &s_rename_open))
      launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
  }
  field_label("Deadzone", t);
  // The slider edits a copy and the model gets the value through its setter. The upper end depends
  // on the stored value, and the clamp flag holds typed numbers to the same range.
  int dz = m->settings.deadzone[p];
  ImGui::SetNextItemWidth(240);
  if (ImGui::SliderInt("##dz", &dz, 0, deadzone_slider_max(m->settings.deadzone[p]), "%d%%",
                       ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, dz);
}

void mouse_section(LauncherModel* m, const LauncherTheme* t) {
  eyebrow_tracked(tr("MOUSE"));
  field_label("Sensitivity", t);
  float s = m->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##msens", &s, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, s);
  // These copies just feed the checkboxes; a click asks the model to flip its own value, so the
  // copies are not written back.
  bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
  if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
  // Without a profile the count is 0, so the combo offers just None and the profile pointer is not
  // followed.
  const int count = m->profile ? m->profile->button_count : 0;
  for (int row = 0; row < 3; row++) {
    ImGui::PushID(row);
    field_label(kMouseRows[row], t);
    const int bind = m->settings.mouse_binds[row];
    ImGui::SetNextItemWidth(200);
    // The bind is a position in the profile's button list, unlike the ids button_name looks up. A
    // position outside the list, such as 5 with four buttons, shows as None.
    if (ImGui::BeginCombo("##mbtn", bind < 0 || bind >= count ? "None" : m->profile->buttons[bind].name)) {
      if (ImGui::Selectable("None", bind < 0)) launcher_model_set_mouse_bind(m, row, -1);
      for (int b = 0; b < count; b++)
        if (ImGui::Selectable(m->profile->buttons[b].name, b == bind)) launcher_model_set_mouse_bind(m, row, b);
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
}

void motion_section(LauncherModel* m, const LauncherTheme* t) {
  eyebrow_tracked(tr("MOTION"));
  field_label("Gyro sensitivity", t);
  float g = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##gyrosens", &g, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, g);
  const LauncherGamepadInfo* found = nullptr;
  // The meter follows the first player's pad, which matches the view showing this section for that
  // player alone.
  if (m->settings.source[0] == 2) {
    const char* guid = m->settings.pad_guid[0];
    for (int i = 0; i < g_pad_count && !found; i++) {
      const LauncherGamepadInfo& pad = g_pads[i];
      const bool guid_eq = guid[0] && pad.guid[0] && strcmp(pad.guid, guid) == 0;
      uint32_t id = 0;
      // With a live pad id, a match on either the id or the GUID will do; without one the GUID
      // must match. An empty GUID matches nothing, and the search stops at the first hit.
      if (player_pad_id(m, 0, &id) ? pad.instance_id == id || guid_eq : guid_eq) found = &pad;
    }
  }
  const char* message = "No gyro controller detected";
  float rate = 0, w = 0;
  if (found && found->gyro_valid) {
    message = found->name;
    rate = found->gyro_rate;
    // The sign flips and the result is limited to 1536 either way. At sensitivity 1, a rate of 2
    // gives -256, and a rate of 20 gives -2560, which is cut to -1536.
    w = rate * -128.0f * m->settings.gyro_sensitivity;
    w = w < -1536 ? -1536 : w > 1536 ? 1536 : w;
  } else if (found) {
    message = "Selected controller has no gyro sensor";
  }
  ImGui::TextUnformatted(tr(message));
  const float width = ImGui::GetContentRegionAvail().x < 360 ? ImGui::GetContentRegionAvail().x : 360;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // Reserves layout space for the meter, which is painted straight into the draw list. ImGui
  // doesn't accept a zero size here, hence the minimum of 1.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(width > 1 ? width : 1, 26));
  const ImVec2 b(a.x + width, a.y + 26);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, theme_u32(t->control), t->radius_s);
  dl->AddRect(a, b, theme_u32(t->border), t->radius_s, 0, 1);
  const float cx = (a.x + b.x) * 0.5f;
  for (int i = -2; i <= 2; i++) {
    // Ticks sit a fifth of the width apart: for 360 they fall at -144, -72, 0, 72 and 144 from the
    // centre.
    const float x = cx + (float)i * width * 0.2f;
    dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), theme_u32(i == 0 ? t->text_muted : t->border), i == 0 ? 2.f : 1.f);
  }
  // Full output reaches the edge. With a width of 360, an output of 768 puts the needle 360 * 0.5
  // * 0.5 = 90 right of the centre.
  const float nx = cx + width * (w / 1536.0f) * 0.5f;
  // The bar can run to either side of the centre, so its corners are sorted to keep the left one
  // first. At zero there is no bar, but the needle below is still drawn.
  if (w != 0) dl->AddRectFilled(ImVec2(nx < cx ? nx : cx, a.y + 9), ImVec2(nx < cx ? cx : nx, b.y - 9), theme_u32(t->accent), 3);
  dl->AddLine(ImVec2(nx, a.y + 3), ImVec2(nx, b.y - 3), theme_u32(found && found->gyro_valid ? t->ok : t->warn), 3);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", w, rate);
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                     tr("A compatible controller motion sensor is used automatically. Mouse drag remains available "
                        "as a fallback."));
  ImGui::PopTextWrapPos();
}

bool camera_feature_enabled(const LauncherModel* m) {
  const HalcynLauncherCModProvider* mp = m->mod_provider;
  // A provider without both callbacks counts as having no camera feature.
  if (!mp || !mp->feature_count || !mp->feature_get) return false;
  const int n = mp->feature_count(mp->user);
  for (int i = 0; i < n; i++) {
    HalcynLauncherCModFeature f;
    // Cleared before each call, so a field the provider leaves alone reads as zero and not as the
    // previous feature's value.
    memset(&f, 0, sizeof f);
    if (mp->feature_get(mp->user, i, &f) && f.enabled && f.camera) return true;
  }
  return false;
}

void camera_section(LauncherModel* m, const LauncherTheme* t) {
  // Refreshed before the table, which reads camera_labels.
  launcher_binds_refresh_camera(m);
  eyebrow_tracked(tr("3D CAMERA"));
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                     "Active while the enabled Bralith mod is running. Right-stick look is the gamepad default; "
                     "keyboard actions use the numpad.");
  ImGui::PopTextWrapPos();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Action", 0, 1.2f);
    ImGui::TableSetupColumn("Keyboard", 0, 1.0f);
    ImGui::TableSetupColumn("Gamepad default", 0, 1.0f);
    ImGui::TableHeadersRow();
    // The 12 rows index kActionLabels, kPadDefaults and camera_labels together, and the row number
    // is also the action handed to the capture. Changing the count means changing all of them.
    for (int row = 0; row < 12; row++) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(kActionLabels[row]);
      ImGui::TableNextColumn();
      const bool cap = m->camera_capture_active && m->camera_capture_action == row;
      if (accent_button(cap, cap ? "[ press a key... ]" : m->camera_labels[row], ImVec2(-1, 0), t))
        launcher_model_begin_camera_capture(m, row);
      ImGui::TableNextColumn();
      ImGui::TextColored(theme_vec4(t->text_muted), "%s", kPadDefaults[row]);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
  if (m->camera_capture_active) ImGui::TextColored(theme_vec4(t->warn), "%s", kListening);
}

// ---- General bindings layout -------------------------------------------------------------------

bool pad_mode_on(const LauncherModel* m, int p) {
  // A gamepad source is not enough by itself: bindings must live in the settings, or the profile
  // must allow gamepad bindings. Otherwise the keys are shown.
  return m->settings.source[p] == 2 && (m->binds_in_settings || (m->profile && m->profile->gamepad_bindings));
}

void automap_drive(LauncherModel* m, int p, bool pad_mode, int total, bool grid) {
  // Tested before the capture check below, because Escape during a capture has to end the whole
  // run and not just move on to the next button.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
    s_automap_i = s_automap_player = -1;
    return;
  }
  // Waits for the current button; the run resumes on the first frame after its capture has ended.
  if (m->capture_active) return;
  uint32_t device = 0;
  // A button still held from the previous step would be taken for the next one, so the pad must
  // come to rest first.
  if (player_pad_id(m, p, &device) && pad_mode && !launcher_input_gamepad_at_rest(device)) return;
  // Tested at the start of a later call, not right after the last step begins, so the run stays
  // active until the final capture has finished.
  if (s_automap_i >= total) {
    s_automap_i = s_automap_player = -1;
    return;
  }
  const int button = grid ? m->profile->bind_order[s_automap_i] : s_automap_i;
  // Advanced before the capture starts; the status line in general_bindings relies on this and
  // steps back by one.
  s_automap_i++;
  if (pad_mode) launcher_model_begin_pad_capture(m, button);
  else launcher_model_begin_capture(m, button);
}

void general_bindings(LauncherModel* m, const LauncherTheme* t, int p) {
  const bool held = m->binds_in_settings != 0;
  // Bindings held in the settings have one key slot. A profile with more than two slots still gets
  // two buttons per cell, as the loop below draws two.
  const int slots = held ? 1 : (m->profile && m->profile->key_slots > 1 ? m->profile->key_slots : 1);
  const bool pad_mode = pad_mode_on(m, p);
  const bool inputs = held || (m->profile && m->profile->gamepad_bindings);
  ImGui::TextColored(theme_vec4(t->highlight), inputs ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
                     p + 1);
  ImGui::Spacing();
  // Done before the cells are drawn, since they read the model's key and pad labels.
  launcher_binds_refresh(m);
  const int count = launcher_model_active_button_count(m, p);
  float widest = 0;
  for (int i = 0; i < count; i++) {
    const float w = ImGui::CalcTextSize(button_name(m, i)).x;
    widest = w > widest ? w : widest;
  }
  // The label column is the widest name plus 20, but at least 70: a widest name of 40 gives 70,
  // one of 80 gives 100. With 70, a column is 70 + 160 + 16 = 246 for one slot, or 328 for two.
  const float label_w = widest + 20 > 70 ? widest + 20 : 70;
  float unit = slots == 1 ? 160 : 118;
  float column_w = slots == 1 ? label_w + 160 + 16 : label_w + 118 + 6 + 118 + 16;
  int columns = 1;
  // Called for the column count alone; the button it returns is not used.
  bind_grid_button(m->profile, count, 0, ImGui::GetContentRegionAvail().x, column_w, &columns);
  const bool grid = bind_grid_fixed(m->profile, count);
  // A console's fixed grid keeps its columns in a narrow window: the
  // binding buttons narrow instead of running past the section's edge.
  const float fit = ImGui::GetContentRegionAvail().x / (float)columns - 2 * ImGui::GetStyle().CellPadding.x - 1;
  if (grid && column_w > fit) {
    // One slot, a label width of 70 and a fit of 200 leave 200 - 70 - 16 = 114 for the button, and
    // the column becomes 200. A button isn't narrowed below 60.
    const float spare = fit - label_w - 16 - (slots == 1 ? 0 : 6);
    unit = (slots == 1 ? spare : spare * 0.5f) > 60 ? (slots == 1 ? spare : spare * 0.5f) : 60;
    column_w = label_w + 16 + (slots == 1 ? unit : 2 * unit + 6);
  }
  if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
    for (int j = 0; j < count; j++) {
      // Here j is the cell's position and b the button shown in it; everything below, the ImGui ID
      // included, goes by b.
      const int b = bind_grid_button(m->profile, count, j, ImGui::GetContentRegionAvail().x, column_w, nullptr);
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      const char* name = button_name(m, b);
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(theme_vec4(t->text_muted), "%s", name);
      const float nw = ImGui::CalcTextSize(name).x;
      // Pads from the end of the name to the label width so that the buttons line up: a name of 50
      // in a label width of 100 gets a gap of 50.
      ImGui::SameLine(0, label_w - nw > 6 ? label_w - nw : 6);
      // Shortcut captures use the same index field with their own numbering, so they are excluded,
      // or an unrelated button here would light up.
      const bool mine = m->capture_active && !m->assist_capture && m->capture_index == b;
      if (slots == 1 && pad_mode) {
        ImGui::PushID("pad");
        const bool cap = mine && m->capture_pad;
        char text[96];
        // Bindings held in the settings are turned into text from their codes on each frame; the
        // others use labels already stored in the model.
        if (held) settings_pad_label(m->settings.pad_binds[p][b], text, sizeof text);
        else snprintf(text, sizeof text, "%s", m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)");
        if (accent_button(cap, cap ? "[ press a button... ]" : text, ImVec2(unit, 0), t))
          launcher_model_begin_pad_capture(m, b);
        ImGui::PopID();
      } else if (slots == 1) {
        const bool cap = mine && !m->capture_pad;
        char text[96];
        if (held) key_name(m->settings.key_binds[p][b], text, sizeof text);
        else snprintf(text, sizeof text, "%s", m->key_labels[p][b]);
        if (accent_button(cap, cap ? "[ press a key... ]" : text, ImVec2(unit, 0), t)) launcher_model_begin_capture(m, b);
      } else {
        for (int s = 0; s < 2; s++) {
          ImGui::PushID(s);
          if (s) ImGui::SameLine(0, 6);
          const bool cap = mine && !m->capture_pad && m->capture_slot == s;
          // Slot 0 is the primary key and slot 1 the alternate, each with its own label array.
          const char* label = s ? m->alt_key_labels[p][b] : m->key_labels[p][b];
          if (accent_button(cap, cap ? "[ press a key... ]" : label, ImVec2(unit, 0), t))
            launcher_model_begin_capture_slot(m, b, s);
          ImGui::PopID();
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // The two stores have separate reset calls, and the player counts from zero in one and from one
  // in the other.
  auto reset = [&]() {
    if (held) launcher_model_reset_player_bindings(m, p);
    else launcher_binds_reset_player(m, p + 1);
  };
  // A fixed grid is mapped in its own reading order, one step per cell; otherwise the steps are
  // the button indices themselves.
  const int total = grid ? m->profile->bind_columns * m->profile->bind_rows : count;
  if (s_automap_i >= 0 && s_automap_player == p) {
    automap_drive(m, p, pad_mode, total, grid);
    if (ImGui::Button("Cancel Auto Map")) s_automap_i = s_automap_player = -1;
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) reset();
    // The drive or the Cancel button may have ended the run just above. The status text needs a
    // valid step, so this frame stops here and the normal buttons return on the next.
    if (s_automap_i < 0) return;
    const int k = s_automap_i;
    // Steps back to the button being captured: an index of 3 means step 2. Before the first
    // capture starts the index is 0, which gives -1, and button 0 stands in for the name.
    const int step = k - 1 >= 0 && k - 1 < total ? k - 1 : -1;
    const int shown = step < 0 ? 0 : grid ? m->profile->bind_order[step] : step;
    uint32_t device = 0;
    // True between two captures while the pad still has something held, the same state that makes
    // automap_drive wait.
    const bool waiting = pad_mode && player_pad_id(m, p, &device) && !m->capture_active &&
                         !launcher_input_gamepad_at_rest(device);
    char line[160];
    automap_status_text(k, total, button_name(m, shown), pad_mode, waiting, line, sizeof line);
    ImGui::TextColored(theme_vec4(waiting ? t->warn : t->accent), "%s", line);
    return;
  }
  if (ImGui::Button("Auto Map All")) {
    // Just marks the run as started; the first capture begins when automap_drive is called on the
    // next frame.
    s_automap_i = 0;
    s_automap_player = p;
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) reset();
  if (m->capture_active && !m->assist_capture) ImGui::TextColored(theme_vec4(t->warn), "%s", kListening);
}

// ---- PlayStation bindings layout --------------------------------------------------------------

// The PlayStation tables: 3 columns of 8 rows in kPsxGamepadBindOrder, each
// cell the button's name and then `cell`'s controls under the button's id.
template <class Cell>
void psx_table(const char* id, const LauncherModel* m, const LauncherTheme* t, float label_w, float column_w,
               Cell cell) {
  // EndTable may be called only when BeginTable returned true, so a clipped table leaves here.
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
  for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 3; c++) {
      // ImGui fills a table row by row while the order array lists columns, so the position is
      // converted: row 1 of the third column is entry 2 * 8 + 1 = 17, which is id 9.
      const int b = kPsxGamepadBindOrder[c * 8 + r];
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(theme_vec4(t->text_muted), "%s", button_name(m, b));
      ImGui::SameLine(label_w);
      cell(b);
      ImGui::PopID();
    }
  ImGui::EndTable();
}

void psx_pad_table(LauncherModel* m, const LauncherTheme* t, int p, float label_w) {
  ImGui::TextColored(theme_vec4(t->highlight), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  uint32_t device = 0;
  // Looked up once for the whole table and shared by the cells and Map All. Without a known device
  // the at-rest test is skipped.
  const bool known = player_pad_id(m, p, &device);
  psx_table("psx_pad_binds", m, t, label_w, label_w + 140 + 16, [&](int b) {
    const bool cap = m->capture_active && m->capture_pad && !m->assist_capture && m->capture_index == b;
    const char* text = cap ? (m->capture_release_wait ? "[ release button... ]" : "[ press a button... ]")
                           : (m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)");
    if (accent_button(cap, text, ImVec2(140, 0), t)) {
      // Choosing a single button ends a Map All run. Both flags are cleared before the capture
      // starts because the release wait may be set again just after it.
      m->map_all_active = 0;
      m->capture_release_wait = 0;
      launcher_model_begin_pad_capture(m, b);
      // An input already held when the capture starts would count as the answer, so the capture is
      // marked to wait for its release. The active test covers a capture that did not start.
      if (m->capture_active && known && !launcher_input_gamepad_at_rest(device)) m->capture_release_wait = 1;
    }
  });
  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    // The first capture of a Map All run needs the same release wait as a single one.
    if (m->capture_active && known && !launcher_input_gamepad_at_rest(device)) m->capture_release_wait = 1;
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine();
  right_edge(120);
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, p + 1);
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  if (m->capture_active && m->capture_pad && !m->assist_capture) {
    const char* suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    if (m->capture_release_wait)
      ImGui::TextColored(theme_vec4(t->warn), "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
    else
      ImGui::TextColored(theme_vec4(t->warn), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                         m->capture_index > 23 ? "?" : button_name(m, m->capture_index), suffix);
  }
  saved_note(s_profile_saved_until, t);
}

void psx_key_table(LauncherModel* m, const LauncherTheme* t, int p, float label_w) {
  ImGui::TextColored(theme_vec4(t->highlight), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::SameLine();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                     "  (click to rebind, right-click to clear; yellow = bound more than once)");
  auto label_of = [&](int b, int s) -> const char* { return s ? m->alt_key_labels[p][b] : m->key_labels[p][b]; };
  auto shared = [&](const char* label) {
    // Compares label text over all 24 buttons and both slots of this player. The cell itself is
    // counted, so a key used once gives 1, and the same key as one button's primary and another's
    // alternate gives 2.
    int n = 0;
    for (int b = 0; b < 24; b++)
      for (int s = 0; s < 2; s++) n += strcmp(label_of(b, s), label) == 0;
    return n > 1;
  };
  // Each cell holds two buttons of 112 with a gap of 6, plus 16 of spare room.
  psx_table("psx_key_binds", m, t, label_w, label_w + 224 + 6 + 16, [&](int b) {
    for (int s = 0; s < 2; s++) {
      ImGui::PushID(s);
      if (s) ImGui::SameLine(0, 6);
      const bool cap =
          m->capture_active && !m->capture_pad && !m->assist_capture && m->capture_index == b && m->capture_slot == s;
      const char* label = label_of(b, s);
      const bool bound = label[0] != 0;
      // Empty labels are left out, or all the unbound slots would count as sharing one key.
      const bool dup = bound && shared(label);
      const char* text = cap ? "[ press... ]" : bound ? label : s ? "-" : "(unbound)";
      // Kept in a constant so that the push and the pop agree even if the click in between starts
      // a capture.
      const bool tinted = !cap && (dup || (!bound && s));
      if (tinted) ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(dup ? t->warn : t->text_muted));
      if (accent_button(cap, text, ImVec2(112, 0), t)) {
        // Rebinding one slot by hand ends a Map All run, which would otherwise carry on from this
        // button.
        m->map_all_active = 0;
        launcher_model_begin_capture_slot(m, b, s);
      }
      if (tinted) ImGui::PopStyleColor();
      // The clear is ignored while any capture is running. Passing 0 unbinds the slot, as codes
      // below 1 mean no key.
      if (bound && !m->capture_active && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(m, p + 1, b, s, 0);
      if (!cap && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                          s ? "Alternate" : "Primary", bound ? label : "(unbound)");
      ImGui::PopID();
    }
  });
  if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine();
  right_edge(120);
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_keyboard(m, p + 1);
    s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  if (m->capture_active && !m->capture_pad && !m->assist_capture)
    ImGui::TextColored(theme_vec4(t->warn), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                       m->capture_slot ? "an alternate key / mouse button" : "a key",
                       m->capture_index > 23 ? "?" : button_name(m, m->capture_index),
                       m->map_all_active ? " \xE2\x80\x94 Map All" : "");
  saved_note(s_kb_profile_saved_until, t);
}

void psx_bindings(LauncherModel* m, const LauncherTheme* t, int p) {
  float widest = 0;
  for (int b = 0; b < 24; b++) {
    const float w = ImGui::CalcTextSize(button_name(m, b)).x;
    widest = w > widest ? w : widest;
  }
  // The same label width goes to whichever table is drawn, so the first column doesn't jump when
  // the source changes.
  const float label_w = widest + 20 > 90 ? widest + 20 : 90;
  if (on_pad_with_guid(m, p)) psx_pad_table(m, t, p, label_w);
  else psx_key_table(m, t, p, label_w);
}

void zapper_section(LauncherModel* m, const LauncherTheme* t) {
  ImGui::TextColored(theme_vec4(t->accent), "ZAPPER (LIGHT GUN)");
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", "The mouse is the Zapper: move to aim, left-click to fire.");
  ImGui::Dummy(ImVec2(0, 4));
  // Both boxes show the model's state, and a click asks the model to flip it.
  bool a = m->zapper_mouse_on != 0, b = m->zapper_crosshair_on != 0;
  if (ImGui::Checkbox("Mouse acts as the Zapper", &a)) launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &b)) launcher_model_toggle_zapper_crosshair(m);
}

void shortcut_section(LauncherModel* m, const LauncherTheme* t) {
  const bool assist = m->offers_assist_tools != 0;
  ImGui::TextColored(theme_vec4(t->highlight), "%s", assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
  ImGui::SameLine();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                     assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
  // Decides the column count of the table, the headers and the cells in shortcut_rows, so they
  // can't disagree.
  const bool pad_col = assist_pad_column_available(m) != 0;
  if (ImGui::BeginTable("controller_assist_binds", pad_col ? 3 : 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Action", 0, 1.1f);
    ImGui::TableSetupColumn("Keyboard", 0, 1.0f);
    if (pad_col) ImGui::TableSetupColumn("Controller", 0, 1.0f);
    ImGui::TableHeadersRow();
    // The width of -1 stretches each button across its cell, as these columns scale with the
    // window.
    shortcut_rows(m, pad_col, -1, "[ key... ]", "[ button... ]");
    ImGui::EndTable();
  }
  shortcut_note(m, t, pad_col);
  if (m->capture_active && m->assist_capture) ImGui::TextColored(theme_vec4(t->warn), "%s", kListening);
}

// A bordered section that grows with its content.
template <class Fn>
void section(const char* id, Fn body) {
  // The body runs before this returns, so the callers' lambdas can capture locals by reference.
  ui_auto_child_begin(id, 0);
  body();
  ui_auto_child_end();
}

}  // namespace

// Gives code outside the unnamed namespace the same key text as the binding table.
void assist_key_text(int code, char* out, int size) { key_name(code, out, size); }

void shortcut_rows(LauncherModel* m, bool pad_col, float width, const char* key_wait, const char* pad_wait) {
  // The caller must have a table open with two columns, or three with pad_col, and assist_labels
  // must not be null when the count is above zero. No more than eight rows are drawn; a null label
  // gives an empty name.
  for (int i = 0; i < m->assist_count && i < 8; i++) {
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(m->assist_labels[i] ? m->assist_labels[i] : "");
    char text[112];
    // The first pass draws the keyboard cell, and the second the controller cell when that column
    // exists.
    for (int pad = 0; pad <= (pad_col ? 1 : 0); pad++) {
      ImGui::TableNextColumn();
      // The row matches only if the capture is also of this cell's kind, so waiting for a key
      // doesn't light up the controller button next to it.
      const bool cap = m->capture_active && m->assist_capture && (m->capture_pad != 0) == (pad != 0) &&
                       m->capture_index == i;
      if (pad) assist_pad_text(m, m->settings.assist_pads[i], text, sizeof text);
      else assist_key_text(m->settings.assist_keys[i], text, sizeof text);
      // Both cells can show the same text, such as an unbound key and pad, and ImGui would then
      // take them for one button without separate IDs.
      ImGui::PushID(pad ? "pad" : "key");
      if (ImGui::Button(cap ? (pad ? pad_wait : key_wait) : text, ImVec2(width, 0)))
        launcher_model_begin_assist_capture(m, i, pad);
      ImGui::PopID();
    }
    ImGui::PopID();
  }
}

void shortcut_note(const LauncherModel* m, const LauncherTheme* t, bool pad_col) {
  // Gives the chord hint when the controller column is shown, and otherwise the reason it is
  // hidden: a gamepad is chosen but not available, or none is chosen.
  if (pad_col) {
    draw_assist_pad_chord_hint(m, t);
    return;
  }
  ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                     m->settings.source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                                : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

void assist_pad_text(const LauncherModel* m, int code, char* out, int size) {
  char label[96];
  settings_pad_label(code, label, sizeof label);
  // On the PlayStation profile, codes 1 to 999 are shown with the select button in front; 0 and
  // codes from 1000 up keep the plain label.
  if (settings_profile_is(m, "psx") && code >= 1 && code <= 999) snprintf(out, size, "select + %s", label);
  else snprintf(out, size, "%s", label);
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) { draw_controller_config_view(m, t); }

void draw_controller_config_view(LauncherModel* m, const LauncherTheme* t) {
  // Clamped once here and handed to the sections, which index per-player arrays without checking
  // again.
  const int p = cur_player(m);
  section("cfg_src", [&] { source_section(m, t, p); });
  if (p < launcher_model_pak_ports(m))
    section("cfg_pak", [&] {
      eyebrow_tracked(tr("CONTROLLER PAK"));
      ImGui::PushID(p);
      // The picker sits inside the player's ID, so the widgets of different players stay distinct.
      pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
      ImGui::PopID();
      if (launcher_model_tpak_enabled(m, p)) {
        ImGui::Dummy(ImVec2(0, 8));
        pak_body_transfer(m, t, p);
      }
    });
  // Tied to the selected player's source being 1, so switching that player to a gamepad removes
  // the section.
  if (m->offers_mouse && m->settings.source[p] == 1) section("cfg_mouse", [&] { mouse_section(m, t); });
  if (m->offers_gyro && p == 0) section("cfg_motion", [&] { motion_section(m, t); });
  // The provider is asked again on every frame this player is on view, so enabling or disabling a
  // camera mod takes effect without reopening the view.
  if (p == 0 && camera_feature_enabled(m)) section("cfg_camera", [&] { camera_section(m, t); });
  // Leaves out everything below, so the light gun and shortcut sections vanish along with the
  // binding table.
  if (m->hide_bindings) return;
  section("cfg_binds", [&] {
    if (settings_profile_is(m, "psx")) psx_bindings(m, t, p);
    else general_bindings(m, t, p);
  });
  if (m->offers_zapper) section("cfg_zapper", [&] { zapper_section(m, t); });
  // The label array is checked here because shortcut_rows indexes it without a test of its own.
  if (m->assist_count > 0 && m->assist_labels) section("cfg_assist_binds", [&] { shortcut_section(m, t); });
}
