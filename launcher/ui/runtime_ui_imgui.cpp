// The runtime menu's window renderer over Dear ImGui: the section list, the
// page's entries with their value, range buttons and text editor, the
// footer with the status line and "Resume", and the toast window.
#include "launcher/ui/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The scale multiplies the theme's own alpha, so a colour that is already translucent stays
// translucent in proportion.
ImVec4 rui_col(const LauncherColor& c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }

// Only spacings, radii and row height take the layout's scale k; colours are left as the theme has
// them.
LauncherTheme rui_theme(const HalcynRuntimeUi* ui, float k) {
  LauncherTheme t;
  launcher_theme_by_name(&t, ui->config.theme);
  for (float* f : {&t.space_s, &t.space_m, &t.space_l, &t.radius_s, &t.radius_l, &t.row_h}) *f *= k;
  return t;
}

// Elapsed time into 60 Hz status ticks; the fraction is carried.
void rui_status_advance(HalcynRuntimeUi* ui, float dt) {
  if (dt <= 0.0f || ui->status_frames <= 0) return;
  // With dt 0.025, t is 1.5: one tick is taken off and 0.5 carried. The next 0.025 gives 2.0, so
  // two ticks go and nothing is carried. Without the carry, frames shorter than a tick would never
  // count down.
  float t = 60.0f * dt + ui->status_carry;
  // Expiry also clears the carry, so the next status message does not start with a leftover
  // fraction.
  if (t >= float(ui->status_frames)) {
    ui->status_frames = 0;
    ui->status_carry = 0.0f;
    return;
  }
  int whole = int(t);
  ui->status_frames -= whole;
  ui->status_carry = t - float(whole);
}

// Action and text items return before the numeric read, because their text does not come from an
// integer value. The result is cut to the buffer by snprintf.
void rui_value_text(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, char* out, size_t size) {
  if (item->kind == kHalcynUiAction) {
    std::snprintf(out, size, "OPEN");
    return;
  }
  if (item->kind == kHalcynUiText) {
    halcyn_runtime_ui_current_text(ui, item, out, size);
    if (!out[0]) std::snprintf(out, size, "(not set)");
    return;
  }
  int32_t v = 0;
  if (!halcyn_runtime_ui_current_value(ui, item, &v)) {
    std::snprintf(out, size, "Unavailable");
    return;
  }
  // A choice without a label table falls through to the plain number, while a value its table has
  // no label for reads "Unavailable".
  if (item->kind == kHalcynUiToggle) {
    std::snprintf(out, size, "%s", v ? "On" : "Off");
  } else if (item->kind == kHalcynUiChoice && item->choice_labels) {
    const char* label = runtime_ui_choice_label(item, v);
    std::snprintf(out, size, "%s", label ? label : "Unavailable");
  } else if (item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0) {
    // This setting is kept in hundredths: 125 prints as "1.25x".
    std::snprintf(out, size, "%.2fx", double(v) / 100.0);
  } else {
    std::snprintf(out, size, "%d", int(v));
  }
}

// The single-column page passes enter_on_click as 1, so a click moves into the section. The
// two-column list passes 0, where a click only changes the page beside it. Hovering another
// section previews it in both cases.
void draw_sections(HalcynRuntimeUi* ui, const LauncherTheme& t, int enter_on_click) {
  for (size_t s = 0; s < ui->section_count; s++) {
    ImGui::PushID(int(s));
    const bool clicked = ImGui::Selectable(ui->sections[s], ui->section == s, 0, ImVec2(0, t.row_h));
    // The hover branch below also tests ui->section != s, which keeps a resting mouse from
    // entering the same section again on every frame.
    if (clicked && enter_on_click) {
      halcyn_runtime_ui_enter_section(ui, s);
    } else if (clicked || (ImGui::IsItemHovered() && ui->section != s)) {
      // Switches the page shown beside the list, focus staying where it is.
      const int keep = ui->in_section;
      halcyn_runtime_ui_enter_section(ui, s);
      ui->in_section = keep;
    }
    ImGui::PopID();
  }
}

// Callers select before they call halcyn_runtime_ui_adjust_current, which gets no index and so
// relies on the cursor set here.
void rui_select(HalcynRuntimeUi* ui, size_t i) {
  ui->cursor = i;
  ui->in_section = 1;
}

// The editor of the selected text item; Enter stores, Escape drops.
void rui_editor(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, const LauncherTheme& t, ImVec2 row_min,
                ImVec2 row_max, float h, int touch) {
  float row_w = row_max.x - row_min.x;
  // On touch the field takes 42% of the row within 240 to 520 pixels: a row of 1000 gives 420, a
  // row of 500 gives 240.
  float w = touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
  float eh = touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(row_max.x - t.space_m - w, row_min.y + (h - eh) * 0.5f));
  // Focus is requested only while no item is active. Asking on each frame would take it from a
  // widget the user has just pressed.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(w);
  // InputText has no height argument; its height is the font size plus twice the vertical padding.
  // For eh 60 and a 20 pixel font the padding is 20.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (eh - ImGui::GetFontSize()) * 0.5f)));
  bool enter = ImGui::InputText("##edit", ui->edit_buffer, sizeof ui->edit_buffer,
                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  ImGui::PopStyleVar();
  // This asks about the last submitted item, so it has to stay ahead of any further widget.
  bool active = ImGui::IsItemActive();
  if (enter) {
    halcyn_runtime_ui_commit_text(ui, item, ui->edit_buffer);
    ui->editing = 0;
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) || (!active && ImGui::IsAnyItemActive())) {
    // Besides Escape, activating some other item ends the edit, and edit_buffer is not committed.
    // An editor that is merely not active yet stays open, since nothing else is active then.
    ui->editing = 0;
  }
}

void rui_range_buttons(HalcynRuntimeUi* ui, size_t i, const LauncherTheme& t, ImVec2 row_min, ImVec2 row_max,
                       float h, float b, float a, int touch) {
  float bh = touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
  float y = row_min.y + (h - bh) * 0.5f;
  // The pair is laid out from the right edge: with b 38, a 6 and space_s 8, "-" starts 90 pixels
  // in and "+" 46 pixels in, leaving the gap a between them.
  ImGui::SetCursorScreenPos(ImVec2(row_max.x - t.space_s - 2 * b - a, y));
  if (ImGui::Button("-", ImVec2(b, bh))) {
    // The row may not be the current one when its button is pressed, so it becomes current before
    // the step is applied.
    rui_select(ui, i);
    halcyn_runtime_ui_adjust_current(ui, -1, 1, 0);
  }
  ImGui::SetCursorScreenPos(ImVec2(row_max.x - t.space_s - b, y));
  if (ImGui::Button("+", ImVec2(b, bh))) {
    rui_select(ui, i);
    halcyn_runtime_ui_adjust_current(ui, 1, 1, 0);
  }
}

// One item row: the selectable, label, value, hint, editor and buttons.
void rui_item_row(HalcynRuntimeUi* ui, size_t i, const HalcynRuntimeUiItem* item, const LauncherTheme& t, int touch) {
  const float a = touch ? 12.0f : 6.0f;
  char value[128];
  rui_value_text(ui, item, value, sizeof value);
  const bool hinted = item->hint && item->hint[0];
  const float h = t.row_h + (hinted ? t.space_s : 0.0f);
  const float b = touch ? std::max(76.0f, 0.9f * h) : 38.0f;
  const bool range = item->kind == kHalcynUiRange;
  // Width kept free at the right for the two buttons, so that a range's value text ends to their
  // left. It is 0 for other kinds, whose value goes to the row's edge.
  const float u = range ? 2 * b + a + t.space_s : 0.0f;
  const bool enabled = halcyn_runtime_ui_item_enabled(ui, item);
  const bool selected = ui->in_section && ui->cursor == i;
  // A disabled row takes no clicks, and IsItemHovered reports false for it, so the mouse cannot
  // move the cursor onto it.
  ImGui::BeginDisabled(!enabled);
  ImVec2 row_min = ImGui::GetCursorScreenPos();
  // The selectable spans the whole row and is submitted first. AllowItemOverlap lets the editor
  // and the range buttons, placed over it later, receive the mouse.
  if (ImGui::Selectable("##setting", selected, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, h))) {
    rui_select(ui, i);
    // A click on a range row only selects it, as its value has a direction and is changed by "-"
    // and "+". Other kinds act on the click itself.
    if (!range) halcyn_runtime_ui_adjust_current(ui, 1, 1, 0);
  }
  if (ImGui::IsItemHovered()) rui_select(ui, i);
  // The rectangle and the cursor belong to the selectable only until another item is submitted, so
  // both are read here. The editor and buttons are placed from the first, and the second is
  // restored at the end.
  ImVec2 row_max = ImGui::GetItemRectMax();
  ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec4 label = enabled ? rui_col(t.text) : rui_col(t.text_muted, 0.65f);
  dl->AddText(ImVec2(row_min.x + t.space_m, row_min.y + t.space_s), ImGui::GetColorU32(label),
              item->label ? item->label : "");
  // The editor shows only on the selected text row, using the selection as it was before this
  // frame's click or hover.
  const bool editing_here = ui->editing && selected && item->kind == kHalcynUiText;
  if (!editing_here) {
    // The value is right-aligned by its measured width, ending space_m plus the reserved button
    // width from the row's edge.
    float vw = ImGui::CalcTextSize(value).x;
    ImVec4 vc = selected && enabled ? rui_col(t.highlight) : rui_col(t.text_muted);
    dl->AddText(ImVec2(row_max.x - t.space_m - u - vw, row_min.y + t.space_s), ImGui::GetColorU32(vc), value);
  }
  if (hinted)
    dl->AddText(ImVec2(row_min.x + t.space_m, row_min.y + t.space_s + ImGui::GetTextLineHeight() + 2),
                ImGui::GetColorU32(rui_col(t.text_muted)), item->hint);
  if (editing_here) rui_editor(ui, item, t, row_min, row_max, h, touch);
  if (range && enabled) rui_range_buttons(ui, i, t, row_min, row_max, h, b, a, touch);
  // The editor and buttons have moved the cursor inside the row; without this the next row would
  // start from there.
  ImGui::SetCursorScreenPos(after);
  ImGui::EndDisabled();
}

// An entry is an item, or a folder when the item is null and a name was filled in. With neither,
// nothing is drawn but the index still counts, so i stays equal to the page's cursor index.
void draw_items(HalcynRuntimeUi* ui, const LauncherTheme& t, int touch) {
  size_t count = halcyn_runtime_ui_page_entry_count(ui);
  for (size_t i = 0; i < count; i++) {
    char name[kHalcynUiFolderSize];
    const HalcynRuntimeUiItem* item = halcyn_runtime_ui_page_entry(ui, i, name, sizeof name);
    // Rows reuse the labels "##setting", "-" and "+"; the index on the ID stack is what keeps
    // their widgets apart.
    ImGui::PushID(int(i));
    if (item) {
      rui_item_row(ui, i, item, t, touch);
    } else if (name[0]) {
      char caption[kHalcynUiFolderSize + 8];
      std::snprintf(caption, sizeof caption, "%s  >", name);
      bool clicked = ImGui::Selectable(caption, ui->in_section && ui->cursor == i, 0, ImVec2(0, t.row_h));
      if (ImGui::IsItemHovered()) rui_select(ui, i);
      if (clicked) {
        rui_select(ui, i);
        if (halcyn_runtime_ui_enter_folder(ui, i)) {
          // The early return has to balance the PushID above. Going on would use a count and
          // indices taken from the page just left.
          ImGui::PopID();
          return;  // the page changed under the loop
        }
      }
    }
    ImGui::PopID();
  }
}

void draw_toast(HalcynRuntimeUi* ui, const LauncherTheme& t) {
  const ImGuiIO& io = ImGui::GetIO();
  // The pivot (0.5, 0) centres the toast horizontally and hangs it space_l below the top edge,
  // whatever size auto-resize gives it.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, t.space_l), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_m));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, rui_col(t.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, rui_col(t.highlight, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, rui_col(t.text));
  // NoInputs lets clicks through to what lies beneath, and NoFocusOnAppearing leaves the focus
  // with the menu when a toast comes up.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##halcyn-runtime-ui-toast", nullptr, flags)) {
    if (ui->toast_title[0]) ImGui::TextColored(rui_col(t.highlight), "%s", ui->toast_title);
    if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
    if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
  }
  // ImGui wants End after Begin even when Begin returns false, so it stands outside the if.
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

// Pushes 7 style variables and 11 colours that stay on the stack on return. rui_window pops them
// by those counts, so a push added here must be matched there.
void rui_push_style(const HalcynRuntimeUi* ui, const LauncherTheme& t, int touch) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.radius_s);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.radius_s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_l));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.space_s, t.space_s));
  const ImGuiStyle& st = ImGui::GetStyle();
  // Touch widens the bar to at least 30 pixels: space_l 24 gives 36, space_l 16 gives 30. Without
  // touch the host's own style value is pushed back, which keeps the pop count the same.
  float bar = touch ? std::max(30.0f, 1.5f * t.space_l) : st.ScrollbarSize;
  float grab = touch ? std::max(30.0f, 1.5f * t.space_l) : st.GrabMinSize;
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
  // Opacity fades only the window and child backgrounds; text, borders and controls keep their
  // full theme alpha.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, rui_col(t.bg, 0.98f * ui->opacity));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, rui_col(t.surface, 0.96f * ui->opacity));
  ImGui::PushStyleColor(ImGuiCol_Border, rui_col(t.border));
  ImGui::PushStyleColor(ImGuiCol_Text, rui_col(t.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, rui_col(t.text_muted));
  ImGui::PushStyleColor(ImGuiCol_Header, rui_col(t.control_hover));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, rui_col(t.surface_raised));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, rui_col(t.accent_deep));
  ImGui::PushStyleColor(ImGuiCol_Button, rui_col(t.control));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rui_col(t.control_hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, rui_col(t.accent_deep));
}

// With one column this shows either the section list or the page, chosen by in_section. With two,
// the list has its own child window, so the page is drawn in any case.
void rui_page(HalcynRuntimeUi* ui, const LauncherTheme& t, int touch, bool two_columns) {
  if (ui->in_section || two_columns) {
    // With two columns the section list stays in view, so a way back is needed only inside a
    // folder.
    if (ui->folder[0] || !two_columns) {
      if (ImGui::SmallButton("< Back")) {
        // One press goes up one step: the section is left only when there was no folder to leave.
        if (!halcyn_runtime_ui_leave_folder(ui)) halcyn_runtime_ui_leave_section(ui);
      }
      ImGui::SameLine();
      char crumb[256];
      halcyn_runtime_ui_page_title(ui, crumb, sizeof crumb);
      if (two_columns) ImGui::TextColored(rui_col(t.highlight), "%s", crumb);
      else ImGui::TextUnformatted(crumb);
    }
    ImGui::Separator();
    draw_items(ui, t, touch);
  } else {
    draw_sections(ui, t, 1);
  }
}

// The row height is 0 without touch, which makes ImGui size the button from its text and frame
// padding.
void rui_footer(HalcynRuntimeUi* ui, const LauncherTheme& t, int touch, float row) {
  ImGui::Separator();
  if (touch) {
    ImGui::TextDisabled("Tap a section or setting");
  } else {
    const char* accept = ui->config.accept_label ? ui->config.accept_label : "Select";
    const char* back = ui->config.back_label ? ui->config.back_label : "Back";
    ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate", accept, back);
  }
  if (ui->status_frames > 0) {
    ImGui::SameLine();
    ImGui::TextColored(rui_col(t.highlight), "%s", ui->status_text);
    // The countdown runs only here, so a status message loses time only in frames where the footer
    // shows it.
    rui_status_advance(ui, ImGui::GetIO().DeltaTime);
  }
  float bw = 2 * t.space_l + ImGui::CalcTextSize("Resume").x;
  if (touch) bw = std::max(bw, 320.0f);
  // The offset puts the button against the right edge. If it comes out as 0, SameLine places the
  // button straight after the previous item instead.
  ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - bw));
  if (ImGui::Button("Resume", ImVec2(bw, row))) halcyn_runtime_ui_close(ui);
}

void rui_window(HalcynRuntimeUi* ui, const ImGuiIO& io, int touch) {
  const float dw = io.DisplaySize.x, dh = io.DisplaySize.y;
  LauncherTheme base;
  launcher_theme_by_name(&base, ui->config.theme);
  // The layout needs the unscaled row height to work out k, so the theme is looked up once plain
  // and then again with the scale applied.
  const RuntimeUiImguiLayout lay = runtime_ui_imgui_layout(dw, dh, touch, base.row_h);
  const LauncherTheme t = rui_theme(ui, lay.k);
  // The background list lies behind all ImGui windows, so this dims the scene but not the menu. A
  // backdrop of 0.5 gives alpha 128.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(dw, dh),
                                                IM_COL32(0, 0, 0, int(std::lround(255.0f * ui->backdrop))));
  ImGui::SetNextWindowPos(ImVec2(dw * 0.5f, dh * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(lay.window_w, lay.window_h), ImGuiCond_Always);
  rui_push_style(ui, t, touch);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings;
  // The menu keeps its own cursor, so ImGui's navigation is off except while text is edited.
  if (!ui->editing) flags |= ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##halcyn-runtime-ui", nullptr, flags)) {
    if (touch) {
      const ImFont* font = ImGui::GetFont();
      const float want = std::clamp(0.036f * std::min(dw, dh), 34.0f, 48.0f);
      const float base_px = font->FontSize * font->Scale * io.FontGlobalScale;
      // The wanted size is 3.6% of the shorter side, from 34 to 48 pixels. A side of 1000 wants
      // 36, so an 18 pixel font is scaled by 2. The lower bound of 1 keeps a larger font from
      // shrinking.
      if (base_px > 0) ImGui::SetWindowFontScale(std::clamp(want / base_px, 1.0f, 4.0f));
    }
    const char* title = ui->config.title ? ui->config.title : "Settings";
    ImGui::TextColored(rui_col(t.highlight), "%s", title);
    if (ui->config.subtitle && ui->config.subtitle[0]) {
      ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(ui->config.subtitle).x));
      ImGui::TextDisabled("%s", ui->config.subtitle);
    }
    ImGui::Separator();
    float row = 0.0f, list_h;
    // Measured after the title and separator, so the list gets what is left once the footer's
    // share is taken off. On touch, 800 available with space_s 10 and row 90 leaves 690.
    float avail = ImGui::GetContentRegionAvail().y;
    if (touch) {
      row = std::max(0.82f * t.row_h, ImGui::GetFrameHeight());
      list_h = avail - (2 * t.space_s + row);
    } else {
      list_h = avail - (ImGui::GetTextLineHeightWithSpacing() + t.space_l + 2);
    }
    if (lay.two_columns) {
      ImGui::BeginChild("##sections", ImVec2(lay.sections_w, list_h), true);
      draw_sections(ui, t, 0);
      // Like End, EndChild is due whatever BeginChild returned.
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("##items", ImVec2(0, list_h), true);
      rui_page(ui, t, touch, true);
      ImGui::EndChild();
    } else {
      ImGui::BeginChild("##content", ImVec2(0, list_h), true);
      rui_page(ui, t, touch, false);
      ImGui::EndChild();
    }
    rui_footer(ui, t, touch, row);
  }
  ImGui::End();
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(7);
  // The toast pushes its own style, so it comes after the menu's has been popped.
  if (halcyn_runtime_ui_toast_visible(ui)) draw_toast(ui, t);
}

}  // namespace

// A null out is returned as null and nothing is looked up.
LauncherTheme* launcher_theme_by_name(LauncherTheme* out, const char* tag) {
  if (out) *out = launcher_theme_for_tag(tag);
  return out;
}

RuntimeUiImguiLayout runtime_ui_imgui_layout(float dw, float dh, int touch, float row_h) {
  RuntimeUiImguiLayout l{};
  const float small = std::min(dw, dh);
  // k brings the theme's row to the touch height: a shorter side of 1200 asks for 102 pixels, so a
  // row_h of 34 gives k 3. A row_h of 0 falls back to 1 rather than dividing by it.
  l.k = touch && row_h > 0 ? std::clamp(0.085f * small, 92.0f, 124.0f) / row_h : 1.0f;
  if (touch) {
    l.margin = std::max(20.0f, 0.025f * small);
    l.window_w = dw - 2 * l.margin;
    l.window_h = dh - 2 * l.margin;
  } else {
    l.window_w = std::min(dw - 48.0f, 780.0f);
    l.window_h = std::min(dh - 48.0f, 680.0f);
  }
  // The window's width decides, not the display's. Without touch a display 688 wide leaves 640 and
  // gets two columns, while 687 gets one.
  l.two_columns = l.window_w >= (touch ? 900.0f : 640.0f);
  l.sections_w = touch ? std::clamp(0.2f * l.window_w, 280.0f, 520.0f) : 190.0f;
  return l;
}

void halcyn_runtime_ui_render_imgui(HalcynRuntimeUi* ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  const ImGuiIO& io = ImGui::GetIO();
  const int touch = (ui->config.flags & kHalcynUiFlagTouch) != 0;
  if (ui->open && io.DisplaySize.x > 0 && io.DisplaySize.y > 0) {
    rui_window(ui, io, touch);
    // rui_window has already drawn the toast. Falling through after "Resume" closed the menu could
    // draw it a second time in the same frame.
    return;
  }
  if (!ui->open && halcyn_runtime_ui_toast_visible(ui)) {
    LauncherTheme base;
    launcher_theme_by_name(&base, ui->config.theme);
    draw_toast(ui, rui_theme(ui, runtime_ui_imgui_layout(io.DisplaySize.x, io.DisplaySize.y, touch, base.row_h).k));
  }
}
