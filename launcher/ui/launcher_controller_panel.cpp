// The dashboard's controller panel (one player card at a time, with a tab
// row for several players) and the assist tools page (view 5): the host's
// assist switch, the fast-forward speed and the host's shortcut table.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_controls.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_settings_rules.h"
#include "launcher/ui/launcher_ui_internal.h"

namespace {

// Draws the card of the selected player with its pak card beside or below it, and separately the
// assist page with its switch, speed slider and shortcut table. The selected tab outlives the
// frame here and is clamped against the visible player count before the tabs and cards use it.
// Each frame reads the model afresh, and a click calls a model function or writes a model field.
// Pushed colours, IDs and child regions must be closed in matching pairs within the frame.
int s_player_tab = 0;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Both paths push exactly four colours, so callers can follow with a fixed PopStyleColor(4). The
// shown tab uses the accent for all three button states and so doesn't react to hovering; assigned
// matters just for the other tabs.
void push_tab_colours(bool shown, bool assigned, const LauncherTheme* t) {
  if (shown) {
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
      ImGui::PushStyleColor(c, theme_vec4(t->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->on_accent));
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Button, theme_vec4(t->control));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_vec4(t->control_hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_vec4(t->accent));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(assigned ? t->text : t->text_muted));
}

void connection_mark(int source, const LauncherTheme* t, float width) {
  const bool on = source != 0;
  const char* word = tr(on ? "connected" : "not assigned");
  const float line = ImGui::GetTextLineHeight();
  // Centres a 10 wide circle, an 8 gap and the word. With width 150 and a word 62 wide the group
  // is 80, so it starts 35 right of the cursor.
  const float start = ImGui::GetCursorPosX() + (width - (10 + 8 + ImGui::CalcTextSize(word).x)) * 0.5f;
  const float top = ImGui::GetCursorPosY();
  const float text_y = top + (32 - line) * 0.5f;
  ImGui::SetCursorPos(ImVec2(start, text_y));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + 5, at.y + line * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (on) dl->AddCircleFilled(centre, 5, theme_u32(t->ok));
  else dl->AddCircle(centre, 5, theme_u32(t->text_muted), 0, 1.5f);
  // The word sits on the circle's line, whatever the row's frame offset.
  dl->AddText(ImVec2(at.x + 18, at.y), theme_u32(on ? t->ok : t->text_muted), word);
  // Draw list calls don't move the layout cursor, so this claims the space. With a line height of
  // 16 the text starts 8 down and the dummy is 24 high, ending at 32 like the Configure button
  // beside it.
  ImGui::Dummy(ImVec2(18 + ImGui::CalcTextSize(word).x, 32 - (text_y - top)));
}

}  // namespace

int controller_panel_player() { return s_player_tab; }

void draw_player_panel(LauncherModel* m, const LauncherTheme* t, int player, float width) {
  char title[96];
  player_card_title(m, player, title, sizeof title);
  char id[32];
  snprintf(id, sizeof id, "player%d", player);
  ui_auto_child_begin(id, width);
  ImGui::PushID(player);
  eyebrow_tracked(title);
  const float d = ImGui::GetContentRegionAvail().x;
  const LauncherTexture* pic = &g_art.pad[player_pad_picture(m, player)];
  if (pic->id && pic->width > 0 && pic->height > 0) {
    const ImVec2 size = image_fit_size(pic, 120, 78);
    // A picture as wide as the card or wider stays at the left, since centring it would shift it
    // out past the content edge.
    if (size.x < d) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (d - size.x) * 0.5f);
    image_fit(pic, 120, 78);
  } else {
    ImGui::Dummy(ImVec2(120, 78));  // the picture's place stays
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (m->offers_pad_modes && m->offers_pad_mode_sync) {
    // Used when the profile lists no pad modes of its own.
    const LauncherPadMode fallback[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const bool typed = m->profile && m->profile->pad_mode_count > 0;
    const LauncherPadMode* modes = typed ? m->profile->pad_modes : fallback;
    const int count = typed ? (m->profile->pad_mode_count > 8 ? 8 : m->profile->pad_mode_count) : 2;
    // The gaps come off before the division: with d at 300 and two modes each button is (300 - 4)
    // / 2 = 148 wide.
    const float bw = (d - (float)(count - 1) * 4) / (float)count;
    // Players past the second read the second entry, which keeps the index at 0 or 1.
    const int q = player > 1 ? 1 : player;
    for (int i = 0; i < count; i++) {
      if (i) ImGui::SameLine(0, 4);
      const bool cur = m->settings.pad_mode[q] == modes[i].id;
      push_tab_colours(cur, true, t);
      // With the fallback list, mode 1 can't be chosen while the source is 1. A profile's own
      // modes are never disabled here.
      ImGui::BeginDisabled(modes[i].id == 1 && m->settings.source[player] == 1 && !typed);
      if (ImGui::Button(tr(modes[i].label), ImVec2(bw, 28))) launcher_model_set_pad_mode(m, player, modes[i].id);
      ImGui::EndDisabled();
      ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0, 6));
  }
  ImGui::SetNextItemWidth(d);
  if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, player)))) {
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  const float half = (d - t->space_s) / 2;
  if (ImGui::Button(tr("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, player);
  ImGui::SameLine(0, t->space_s);
  connection_mark(m->settings.source[player], t, half);
  if (player < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, player, d);
  }
  ImGui::PopID();
  ui_auto_child_end();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
  // In this layout the panel draws nothing and leaves the chosen tab as it was.
  if (m->tpak_layout) return;
  int n = launcher_model_visible_player_count(m);
  n = n < 1 ? 1 : n > 8 ? 8 : n;
  // The player count can shrink between frames, so a tab remembered from a larger count must be
  // clamped before it indexes anything.
  s_player_tab = player_tab_clamp(s_player_tab, n);
  if (n > 1) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 600 available, four tabs would get (600 - 12) / 4 = 147 and are cut to 120, while eight
    // get (600 - 28) / 8 = 71.5.
    float w = (avail - (float)(n - 1) * 4) / (float)n;
    w = w < 120 ? w : 120;
    for (int i = 0; i < n; i++) {
      if (i) ImGui::SameLine(0, 4);
      char label[48];
      // ImGui takes the button's identity from the part starting at ###, so translating the
      // visible text doesn't change which button it is.
      snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
      // The colours are chosen before the click below can change the tab, so a newly clicked tab
      // is highlighted from the next frame.
      push_tab_colours(i == s_player_tab, m->settings.source[i] != 0, t);
      if (ImGui::Button(label, ImVec2(w, 30))) s_player_tab = i;
      ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0, t->space_s));
  }
  const float w = ImGui::GetContentRegionAvail().x, g = t->space_m;
  const int p = s_player_tab;
  const bool pak = p < launcher_model_pak_ports(m) && launcher_model_tpak_enabled(m, p);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // The split depends on the port and the width, not on whether the pak is enabled, so the player
  // card keeps its width when the pak card comes or goes. With a gap of 16, two columns start at
  // 616 and get 300 each.
  if (p < launcher_model_pak_ports(m) && w >= 600 + g) {
    ui_auto_child_begin("pc", (w - g) / 2, false);
    draw_player_panel(m, t, p, 0);
    ui_auto_child_end();
    if (pak) {
      ImGui::SameLine(0, g);
      draw_pak_card(m, t, p, (w - g) / 2);
    }
  } else {
    ui_auto_child_begin("pc", w, false);
    draw_player_panel(m, t, p, 0);
    ui_auto_child_end();
    if (pak) {
      ImGui::Dummy(ImVec2(0, g));
      draw_pak_card(m, t, p, w);
    }
  }
  ImGui::PopStyleColor();
}

// ---- Assist tools page --------------------------------------------------------------------

void draw_assist_tools(LauncherModel* m, const LauncherTheme* t) {
  // The page edits the model in place: the switch and the speed are written straight to its
  // fields, while shortcut changes go through captures that shortcut_rows starts.
  ui_auto_child_begin("assist_tools_page", 0);
  eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
  // The checkbox needs a bool, so the int field is copied out and written back as 0 or 1 when the
  // user changes it.
  bool enabled = m->assist_enabled != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled)) m->assist_enabled = enabled ? 1 : 0;
  ImGui::Dummy(ImVec2(0, 6));
  // A null or an empty description falls back to the general text.
  const char* desc = m->assist_description && m->assist_description[0]
                         ? m->assist_description
                         : "This optional host mode enables game-specific convenience features. The game window should "
                           "disclose when it is active.";
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr(desc));
  ImGui::PopTextWrapPos();
  if (assist_speed_slider_shown(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(theme_vec4(t->highlight), "%s", tr("FAST-FORWARD SPEED"));
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Target emulation speed while Fast-forward is held or latched."));
    int v = m->settings.ff_speed;
    ImGui::SetNextItemWidth(360);
    if (ImGui::SliderInt("##assist_fast_forward_speed", &v, m->ff_speed_min, m->ff_speed_max, "%dx"))
      m->settings.ff_speed = v;
  }
  if (assist_shortcut_table_shown(m)) {
    const bool assist = m->offers_assist_tools != 0;
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(theme_vec4(t->highlight), "%s", assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                       assist ? "Global controls; they only operate while Assist Tools is enabled."
                              : "Press a controller button or chord.");
    // The column count given to BeginTable, the columns set up and the cells shortcut_rows emits
    // must all follow this one value.
    const bool pad_col = assist_pad_column_available(m) != 0;
    if (ImGui::BeginTable("assist_binds", pad_col ? 3 : 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
      ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
      if (pad_col) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
      ImGui::TableHeadersRow();
      // A button width of 170 fits inside the fixed 180 columns.
      shortcut_rows(m, pad_col, 170, "[ press a key... ]", "[ press a button... ]");
      ImGui::EndTable();
    }
    shortcut_note(m, t, pad_col);
    if (ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")) launcher_model_reset_assist_bindings(m);
    // Captures for player buttons set capture_active too, so assist_capture keeps this line to
    // shortcut captures.
    if (m->capture_active && m->assist_capture)
      ImGui::TextColored(theme_vec4(t->warn), "%s", "Listening... (Esc cancels, Backspace unbinds)");
  }
  ui_auto_child_end();
}
