// The dashboard: the profile's dashboard panels from the registry, stacked
// in one column below 820 pixels, else the game panel in a 400-pixel left
// column and the controller side (with the save panel) on the right.
#include "launcher/ui/launcher_dashboard.h"

#include <imgui.h>

#include <initializer_list>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_panels.h"

// Looks up five panels by name through find_composed, where null means not offered, and draws
// those it can place in one of three layouts: a single column, two columns, or two columns whose
// right side gives the controller panel its own scrolling area. The globals are hints for the
// panels, so each is set before the draw call it is meant for.
float g_game_visible_h = 0;
bool g_game_fill_h = false;
bool g_save_fill_h = false;

namespace {

// Takes a null row, so optional panels need a test only where spacing goes with them.
void draw_row(const LauncherPanel* row, LauncherModel* m, const LauncherTheme* t) {
  if (row && row->draw) row->draw(m, t);
}

void gap(const LauncherTheme* t) { ImGui::Dummy(ImVec2(0, t->space_m - ImGui::GetStyle().ItemSpacing.y)); }

// The colour pushed here stays in force until end_clear_child pops it, so each call needs its
// match before any return.
void begin_clear_child(const char* id, ImVec2 size, ImGuiWindowFlags flags = 0) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, size, false, flags);
}

void end_clear_child() {
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace

void draw_dashboard(LauncherModel* m, const LauncherTheme* t, int width) {
  g_game_visible_h = ImGui::GetWindowHeight();
  const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
  const LauncherPanel* game = find_composed(list, "game", m);
  const LauncherPanel* ctrl = find_composed(list, "controller", m);
  const LauncherPanel* save = find_composed(list, "save", m);
  const LauncherPanel* tpak = find_composed(list, "tpak", m);
  const LauncherPanel* ident = find_composed(list, "identity", m);

  if (width < kDashboardTwoColumnWidth) {
    if (game) {
      // Cleared here because an earlier two-column frame may have left it true.
      g_game_fill_h = false;
      draw_row(game, m, t);
      if (ctrl) ImGui::Spacing();
    }
    draw_row(ctrl, m, t);
    for (const LauncherPanel* p : {tpak, ident, save}) {
      if (!p) continue;
      ImGui::Spacing();
      draw_row(p, m, t);
    }
    return;
  }
  if (!game && !ctrl) return;
  const float remaining = ImGui::GetContentRegionAvail().y;
  if (game) {
    g_game_fill_h = save == nullptr;
    // The toolkit's children have no automatic height: the column fills.
    begin_clear_child("dash_l", ImVec2(kDashboardGameColumn, 0));
    draw_row(game, m, t);
    end_clear_child();
    if (!ctrl) return;
    ImGui::SameLine(0, t->space_m);
  }
  if (save && launcher_model_visible_player_count(m) >= 3) {
    begin_clear_child("dash_r", ImVec2(0, remaining > 80 ? remaining : 80), ImGuiWindowFlags_NoScrollbar);
    // Holds back 300 pixels and one gap for what follows the controller area: with 700 available
    // and space_m at 16, the controllers get 384 and scroll inside that. Below 416 the minimum of
    // 100 applies.
    const float inner = ImGui::GetContentRegionAvail().y - 300 - t->space_m;
    begin_clear_child("dash_ctrl", ImVec2(0, inner > 100 ? inner : 100));
    draw_row(ctrl, m, t);
    end_clear_child();
    for (const LauncherPanel* p : {tpak, ident}) {
      if (!p) continue;
      gap(t);
      draw_row(p, m, t);
    }
    gap(t);
    // True only during this call, so the save panel sees false in the other layouts.
    g_save_fill_h = true;
    draw_row(save, m, t);
    g_save_fill_h = false;
    end_clear_child();
    return;
  }
  begin_clear_child("dash_r", ImVec2(0, 0));
  draw_row(ctrl, m, t);
  for (const LauncherPanel* p : {tpak, ident, save}) {
    if (!p) continue;
    gap(t);
    draw_row(p, m, t);
  }
  end_clear_child();
}
