// The launcher footer: a thin rule, the view's own control on the left and
// the action buttons on the right, above all PLAY, where the launcher hands
// over to the game (ROM patch, then the Mods provider's commit, directly or
// through the commit job, then the play action). The lobby browser gets
// its netplay actions instead.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_netplay.h"

namespace {

// Translates a literal through the i18n lookup. A "##" suffix in a label is part of the text
// looked up, as in "Actions##np_footer".
const char* tr(const char* text) { return launcher_i18n_text(text); }

// Paints straight into the window's draw list, so the cursor does not move and draw_footer places
// the controls itself. The corner colours run clockwise from the top left, so the line goes from a
// faint border colour on the left to the stronger highlight on the right.
void rule(const LauncherTheme* t, float width) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(a, ImVec2(a.x + width, a.y + 1.5f), theme_u32(t->border, 0.2f),
                                                      theme_u32(t->highlight, 0.7f), theme_u32(t->highlight, 0.7f),
                                                      theme_u32(t->border, 0.2f));
}

// Must be called right after the Automatch control, because ImGui's hover test looks at the last
// item. A disabled item does not normally count as hovered, hence the flag: the tooltip is also
// needed while the entry is disabled.
void automatch_tip(const NpAutomatchEntry& entry) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && entry.tooltip)
    ImGui::SetTooltip("%s", tr(entry.tooltip));
}

// The narrow footer's menu. It calls the same np_footer_* functions as the wide row of buttons, so
// an action added to one layout has to be added to the other. Browse mode 2 swaps Join Direct for
// Automatch in both.
void lobby_actions(LauncherModel* m, const NpAutomatchEntry& entry) {
  if (ImGui::Selectable(tr("Host Lobby"))) np_footer_host(m);
  if (ImGui::Selectable(tr("Network Settings"))) np_footer_network_settings(m);
  if (ImGui::Selectable(tr("Refresh"))) np_footer_refresh(m);
  if (m->np.browse_mode != 2) {
    if (ImGui::Selectable(tr("Join Direct"))) np_footer_join_direct(m);
  } else {
    if (ImGui::Selectable(entry.label, false, entry.enabled ? 0 : ImGuiSelectableFlags_Disabled))
      np_footer_automatch(m);
    automatch_tip(entry);
  }
}

void lobby_footer(LauncherModel* m, const LauncherTheme* t, float left, float top, float width) {
  NpAutomatchEntry entry;
  np_automatch_entry(m, &entry);
  // The wide row needs 190 + 10 + 170 + 10 + 120 = 500 on the left and 190 on the right, 690 in
  // all. At the limit of 708 that leaves 18 between the groups; a wider button means raising the
  // limit too.
  if (width < kFooterLobbyWideWidth) {
    ImGui::SetCursorPos(ImVec2(left, top));
    if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      // The fixed-size child lets the entries scroll instead of making the popup taller.
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
      lobby_actions(m, entry);
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(left, top));
  if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, 46), true, false)) np_footer_host(m);
  ImGui::SameLine(0, 10);
  if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46))) np_footer_network_settings(m);
  ImGui::SameLine(0, 10);
  if (ImGui::Button(tr("Refresh"), ImVec2(120, 46))) np_footer_refresh(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Reload server lobbies and rescan LAN/Direct IP"));
  // The last button is placed from the right edge, independent of how far the left group reaches.
  ImGui::SetCursorPos(ImVec2(left + width - 190, top));
  if (m->np.browse_mode != 2) {
    if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46))) np_footer_join_direct(m);
    return;
  }
  if (neon_cta("##np_automatch", entry.label, ImVec2(190, 46), entry.enabled, false)) np_footer_automatch(m);
  automatch_tip(entry);
  // Centred under the Automatch button, whose middle lies 95 (half of 190) in from the right edge,
  // and 2 below its bottom. Only the wide layout shows this text.
  if (entry.waiting[0]) {
    const ImVec2 size = ImGui::CalcTextSize(entry.waiting);
    ImGui::SetCursorPos(ImVec2(left + width - 95 - size.x * 0.5f, top + 46 + 2));
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", entry.waiting);
  }
}

// Moving keyboard focus along the footer's buttons (Start, the right face
// button or Backspace). The buttons are noted as they are drawn; the next
// one after the focused button gets the focus, and the first one when the
// focus is elsewhere.
bool s_focus_requested = false;
// The request as taken over by focus_begin for the current draw; focus_apply consumes it.
bool s_focus_now = false;
// Ids of the footer's buttons in drawing order, refilled on each draw. The order here is the order
// in which focus travels.
ImGuiID s_focus_ids[4];
int s_focus_count = 0;

// Takes the pending request and empties the list, so a request lasts for one draw of the footer.
// The lobby views return from draw_footer before focus_apply, and a request made there is dropped,
// not kept for the next view.
void focus_begin() {
  s_focus_now = s_focus_requested;
  s_focus_requested = false;
  s_focus_count = 0;
}

// Reads the id of the last submitted item, so it has to follow its button directly. Beyond four
// entries a button is still drawn but is left out of the focus round.
void focus_stop() {
  if (s_focus_count < 4) s_focus_ids[s_focus_count++] = ImGui::GetItemID();
}

// Moving focus would disturb typing, a held control or an open popup at any level, so each of
// these blocks it.
bool focus_may_move() {
  return !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
         !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// Runs after the last button, when the list is complete. With three buttons and focus on index 2,
// (2 + 1) % 3 gives 0, so focus wraps to the first; an id that is not in the list leaves next at 0
// as well.
void focus_apply() {
  const bool requested = s_focus_now;
  s_focus_now = false;
  if (!requested || s_focus_count == 0 || !focus_may_move()) return;
  int next = 0;
  for (int i = 0; i < s_focus_count; i++)
    if (s_focus_ids[i] == ImGui::GetFocusID()) next = (i + 1) % s_focus_count;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGui::SetFocusID(s_focus_ids[next], ImGui::GetCurrentWindow());
  // Show the keyboard highlight and let it take over from mouse hover, as ImGui does for its own
  // navigation.
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

}  // namespace

// A BIOS that blocks play still leaves PLAY enabled, because pressing it is what opens the BIOS
// prompt. A running custom content import disables it in either case.
int footer_play_enabled(const LauncherModel* m) {
  return (launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m)) && !launcher_model_custom_content_busy(m);
}

// The order matters: the BIOS prompt ends the press before any patching, and the commit starts
// only once the ROM patch step has succeeded.
void footer_play(LauncherModel* m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (!launcher_model_prepare_rom_patch(m)) {
    // View 4 is the Mods page, which shows the patch row with this status text, so the user lands
    // where the failure is explained.
    if (m->offers_rom_patch && m->rom_patch_status[0]) launcher_model_set_view(m, 4);
    return;
  }
  launcher_commit_on_play(m, s_launch_commit);
}

void draw_footer(LauncherModel* m, const LauncherTheme* t) {
  focus_begin();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorPos();
  rule(t, width);
  const float top = start.y + 23.75f;
  if (m->view == 7) {
    draw_lobby_footer(m, t, ImVec2(start.x, top), width);
    return;
  }
  if (m->view == 3) {
    lobby_footer(m, t, start.x, top, width);
    return;
  }
  if (m->view == 0) {
    const float box = ImGui::GetFrameHeight();
    ImGui::SetCursorPos(ImVec2(start.x, top + (46 - box) * 0.5f));
    // A local copy: the click only sends a request to the model, and the box follows the stored
    // setting on the next draw.
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorPos(ImVec2(start.x, top + 6));
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    focus_stop();
  }
  // Laid out from the right: with start.x 0 and width 900, PLAY starts at 690 and the second
  // button at 690 - 12 - 170 = 508.
  const float play_x = start.x + width - 210;
  const float second_x = play_x - 12 - 170;
  if (m->close_continues) {
    ImGui::SetCursorPos(ImVec2(second_x, top));
    if (ImGui::Button(tr("QUIT GAME"), ImVec2(170, 46))) m->exit_action = 2;
    focus_stop();
  } else if (m->netplay_enabled && m->view >= 0 && m->view <= 2) {
    ImGui::SetCursorPos(ImVec2(second_x, top));
    if (ImGui::Button(tr("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(m, 8);
    focus_stop();
  }
  // The netplay mode page has no PLAY, but the button noted before it can still take focus.
  if (m->view == 8) {
    focus_apply();
    return;
  }
  ImGui::SetCursorPos(ImVec2(play_x, top));
  const bool enabled = footer_play_enabled(m) != 0;
  if (neon_cta("##play", tr(m->close_continues ? "RESUME" : "PLAY"), ImVec2(210, 46), enabled, true)) footer_play(m);
  focus_stop();
  if (enabled || m->offers_setup_wizard) ImGui::SetItemDefaultFocus();
  // The reason is worked out once and used both for the tooltip and for the line under the button.
  char tip[128] = "";
  if (!enabled) footer_play_disabled_tip(m, tip, sizeof tip);
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", tip);
    // The setup wizard is where a setup host's user gets PLAY going.
    if (m->offers_setup_wizard && ImGui::IsMouseClicked(0)) m->setup_wizard_open = 1;
  }
  // Why PLAY is off, under it where a user looks, not only in a tooltip.
  if (!enabled) cta_reason_line(t, tip, play_x + 210, top + 46);
  focus_apply();
}

// Only sets a flag, so it can be called from input handling outside the footer; repeated calls
// before the next draw count as one.
void footer_request_focus_next() { s_focus_requested = true; }

// The first matching condition wins, so the order ranks the reasons: an import, then no ROM, then
// a setup job, then an unverified ROM. Without a media label the text says "ROM".
void footer_play_disabled_tip(const LauncherModel* m, char* out, int size) {
  const char* media = m->media_label && m->media_label[0] ? m->media_label : "ROM";
  if (launcher_model_custom_content_busy(m)) snprintf(out, size, "%s", "Wait for the current import to finish.");
  else if (!m->rom_chosen) snprintf(out, size, "Select a verified %s first", media);
  else if (m->job_running) snprintf(out, size, "%s", "Wait for the current setup job to finish");
  else if (!launcher_model_rom_verified(m)) snprintf(out, size, "Select a verified %s first", media);
  // A verified ROM held back by its patch row: the row is what to fix.
  else if (m->offers_rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
    snprintf(out, size, "%s", "Select a ROM patch file first, or turn the patch off");
  else snprintf(out, size, "Select a verified %s first", media);
}
