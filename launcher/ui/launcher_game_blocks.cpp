// The game panel's blocks for other consoles and for patching: the disc
// verdict block (verdict line, disc selector, checklist), the BIOS notice,
// the MSU-1 patch offer, and the ROM patch row the Mods view shows.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_ui_internal.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Stands in a checklist cell whose value is unknown or does not apply without a disc.
const char* kDash = "\xE2\x80\x94";

// The wrap position is counted from the window's left side, so the cursor is added to make `width`
// the width of the text itself.
void wrapped(const LauncherColor& c, const char* text, float width) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The outline goes into the draw list and takes no room; the dummy reserves it, so that SameLine
// can put the verdict text beside it.
void empty_square(float size, const LauncherTheme* t) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRect(a, ImVec2(a.x + size, a.y + size), theme_u32(t->border), 2, 0, 1);
  ImGui::Dummy(ImVec2(size, size));
}

// Draws what disc_checklist_rows fills in. The array size matches that function's limit of five
// rows.
void checklist(const LauncherModel* m, const LauncherTheme* t, float width) {
  DiscChecklistRow rows[5];
  const int n = disc_checklist_rows(m, rows);
  // EndTable may be called only when BeginTable returned true, so a table that is not shown ends
  // the function here.
  if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) return;
  const float key = ImGui::CalcTextSize("ISO header").x + 18;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key > 96 ? key : 96);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
  for (int i = 0; i < n; i++) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr(rows[i].key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(rows[i].value);
    ImGui::TableSetColumnIndex(2);
    // A negative mark leaves the cell empty: neither passed nor failed.
    if (rows[i].mark >= 0) state_mark(rows[i].mark == 1, t);
  }
  ImGui::EndTable();
}

}  // namespace

// The result is also the index into g_art.verdict: 0 verified, 1 warnings, 2 failed, 3 unknown. No
// disc and an unrecognised disc share 3, and draw_verdict_block tells them apart by rom_chosen.
// The text is left untranslated for the caller.
int disc_verdict_line(const LauncherModel* m, const char** text) {
  if (!m->rom_chosen) {
    *text = "No disc selected";
    return 3;
  }
  switch (m->disc_identity.status) {
    case 1: *text = "Disc verified"; return 0;
    case 2: *text = "Disc verified (warnings)"; return 1;
    case 3: *text = "Disc verification failed"; return 2;
    default: *text = "Disc not recognized"; return 3;
  }
}

// Writes four fixed rows and sometimes a fifth for the tracks, and returns the count. Another row
// needs a larger array here and in checklist.
int disc_checklist_rows(const LauncherModel* m, DiscChecklistRow rows[5]) {
  const bool disc = m->rom_chosen != 0;
  const LauncherDiscIdentity& id = m->disc_identity;
  int n = 0;
  // The value is copied into the row and cut to fit, so a local buffer may be passed; the key is
  // kept as a pointer and has to outlive the rows. Without a disc each mark becomes -1, so an
  // empty checklist shows no failures.
  auto add = [&](const char* key, const char* value, int mark) {
    rows[n].key = key;
    snprintf(rows[n].value, sizeof rows[n].value, "%s", value);
    rows[n].mark = disc ? mark : -1;
    n++;
  };
  add("Serial", disc && id.game_id[0] ? id.game_id : kDash, id.game_id[0] ? 1 : 0);
  add("Region", disc && id.region[0] ? id.region : kDash, id.region[0] ? 1 : 0);
  add("ISO header", disc ? (m->disc_iso_header_ok ? "OK" : "Mismatch") : kDash, m->disc_iso_header_ok ? 1 : 0);
  const int sbi = m->disc_sbi_state;
  // State 2 gives "OK" with a pass mark and state 1 "Missing" with a fail mark; any other state is
  // "N/A" without a mark.
  add("SBI File", !disc ? kDash : sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A", sbi == 2 ? 1 : sbi == 1 ? 0 : -1);
  // The row appears when there is something to report, a count or a message. With a message and no
  // count the value is the dash.
  if (m->checks_disc_tracks && disc && (m->disc_track_count > 0 || m->disc_tracks_message[0])) {
    char count[16];
    snprintf(count, sizeof count, "%d", m->disc_track_count);
    add("Tracks", m->disc_track_count > 0 ? count : kDash, m->disc_tracks_ok ? 1 : 0);
  }
  return n;
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width) {
  const char* text;
  const int icon = disc_verdict_line(m, &text);
  const LauncherColor bad = {0.945f, 0.322f, 0.322f, 1.0f};
  const LauncherColor& colour = !m->rom_chosen ? t->text_muted : icon == 0 ? t->ok : icon == 2 ? bad : t->warn;
  const LauncherTexture& tex = g_art.verdict[icon];
  const float h = ImGui::GetTextLineHeight() * 1.35f;
  // Keeps the picture's shape: with a line height of 20 it is 27 high, and a 64 by 32 texture
  // comes out 54 wide. Without a texture the space is a square.
  const float w = tex.id && tex.height > 0 ? h * tex.width / tex.height : h;
  const float line_w = w + 6 + ImGui::CalcTextSize(tr(text)).x;
  // Centres icon, gap and text as one unit: in a width of 300, a line of 140 is moved 80 to the
  // right.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - line_w) * 0.5f);
  const float y = ImGui::GetCursorPosY();
  // Falls back in steps: the texture if loaded, else a drawn mark that passes only for status 1,
  // else an empty square when no disc is chosen.
  if (tex.id) ImGui::Image((ImTextureID)(intptr_t)tex.id, ImVec2(w, h));
  else if (m->rom_chosen) state_mark(m->disc_identity.status == 1, t);
  else empty_square(h, t);
  ImGui::SameLine(0, 6);
  // The icon is taller than the text, so the text is lowered by half the difference.
  ImGui::SetCursorPosY(y + (h - ImGui::GetTextLineHeight()) * 0.5f);
  ImGui::TextColored(theme_vec4(colour), "%s", tr(text));
  ImGui::Dummy(ImVec2(0, 8));
  const int discs = launcher_model_disc_count(m);
  // A single disc leaves nothing to choose, so the selector is left out.
  if (discs > 1) {
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::SetNextItemWidth(width);
    const int selected = launcher_model_disc_selected(m);
    if (ImGui::BeginCombo("##disc_selection", launcher_model_disc_label(m, selected))) {
      for (int i = 0; i < discs; i++)
        if (ImGui::Selectable(launcher_model_disc_label(m, i), i == selected)) launcher_model_select_disc(m, i);
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
  }
  checklist(m, t, width);
  if (m->checks_disc_tracks && m->rom_chosen && m->disc_tracks_message[0] && !m->disc_tracks_ok) {
    ImGui::Dummy(ImVec2(0, 4));
    wrapped(t->warn, m->disc_tracks_message, width);
  }
}

// Shows nothing unless the host names a BIOS and the model reports it missing. The model's own
// message, if there is one, goes between the headline and the hint about where to select it.
void draw_bios_notice(LauncherModel* m, const LauncherTheme* t, float width) {
  const HalcynLauncherCHost* h = m->host;
  if (!h || !h->bios_label || !h->bios_label[0] || !launcher_model_bios_missing(m)) return;
  ImGui::Dummy(ImVec2(0, 10));
  char line[192];
  snprintf(line, sizeof line, "%s %s", h->bios_label, tr("required"));
  wrapped(t->warn, line, width);
  if (m->bios_message[0]) wrapped(t->text_muted, m->bios_message, width);
  wrapped(t->text_muted, tr("Select it in Settings > System."), width);
}

void draw_msu1_patch_block(LauncherModel* m, const LauncherTheme* t, float width) {
  // The offer flag alone decides whether the block shows; both buttons leave their outcome to the
  // model.
  if (!m->msu1_patch_offer) return;
  ImGui::Dummy(ImVec2(0, 10));
  // Pushed before the child begins, because its background and border are drawn with them, and
  // both are popped together after it ends.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_vec4(t->surface_raised));
  ImGui::PushStyleColor(ImGuiCol_Border, theme_vec4(t->warn));
  ui_auto_child_begin("msu1_patch_block", width);
  const float inner = ImGui::GetContentRegionAvail().x;
  ImGui::TextColored(theme_vec4(t->warn), "%s", tr("MSU-1 patch available"));
  const char* help = m->msu1_note && m->msu1_note[0]
                         ? m->msu1_note
                         : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                           "never modified)?";
  wrapped(t->text_muted, tr(help), inner);
  ImGui::Dummy(ImVec2(0, 8));
  if (ImGui::Button(tr("Patch ROM"), ImVec2(inner, 32))) launcher_model_apply_msu1_patch(m);
  ImGui::Dummy(ImVec2(0, t->space_xs - ImGui::GetStyle().ItemSpacing.y));
  if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(inner, 32))) launcher_model_skip_msu1_patch(m);
  ui_auto_child_end();
  ImGui::PopStyleColor(2);
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme* t) {
  if (!m || !m->offers_rom_patch) return;
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
  eyebrow_tracked(tr("ROM PATCH"));
  // A local copy: the click asks the model to toggle, and the box is read from the settings again
  // on the next draw.
  bool on = m->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  // Places the two buttons against the right edge: 95 for Browse, 8 between them and 70 for Clear,
  // 173 in all. Changing a button's width means changing this sum.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 95 - 70 - 8);
  if (ImGui::Button(tr("Browse..."), ImVec2(95, 28)))
    ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* path) {
      // A null path leaves the current patch as it was. The callback holds the model's pointer, so
      // the model has to live until the pick has ended.
      if (path) launcher_model_set_rom_patch(m, path);
    });
  ImGui::SameLine(0, 8);
  const char* path = m->settings.rom_patch_path;
  // Clear is greyed out while no patch is set; the disabled scope has to close right after it, or
  // the rest of the row would be greyed out too.
  ImGui::BeginDisabled(!path[0]);
  if (ImGui::Button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  char shown[384];
  // Shortened to the room that is left in the row; the tooltip below gives the full path, but not
  // for the "No patch selected" text.
  elide_left(path[0] ? path : tr("No patch selected"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", shown);
  if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  // The same text makes footer_play switch to this page when preparing the patch fails.
  if (m->rom_patch_status[0]) ImGui::TextColored(theme_vec4(t->accent), "%s", m->rom_patch_status);
  ImGui::EndChild();
}
