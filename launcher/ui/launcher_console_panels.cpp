// Panels that serve other consoles' hosts and that this game never shows:
// the Transfer Pak cards, the system (BIOS) panel, the solar sensor panel
// and the online identity panel. Each is reached only through a profile or
// host offer that this game's host does not make.
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_settings_rules.h"
#include "launcher/ui/launcher_ui_internal.h"

namespace {

// The cartridge-information record a host's pak inspector fills.
struct TpakInfo {
  char title[64];
  char save_summary[48];
  char save_id[32];
  int32_t cart_type;  // 1..4
  int32_t reserved;
};
// Text of 64 + 48 + 32 bytes and two 4-byte integers make 152. `pak_body_transfer` copies the
// record as raw bytes, so a changed layout would misread every field after the change.
static_assert(sizeof(TpakInfo) == 152, "pak information record");

const char* tr(const char* text) { return launcher_i18n_text(text); }

void texture_or_gap(const LauncherTexture* tex, float w, float h) {
  // Without a usable texture a blank of the requested size is laid out instead, so the items after
  // it have space to follow.
  if (tex && tex->id && tex->width > 0 && tex->height > 0) image_fit(tex, w, h);
  else ImGui::Dummy(ImVec2(w, h));
}

void elided(const char* text, float width, const LauncherColor& c) {
  char out[512];
  elide_left(text, width, out, sizeof out);
  // The text goes through "%s" because file names may contain percent signs.
  ImGui::TextColored(theme_vec4(c), "%s", out);
}

void muted_label(const char* text, const LauncherTheme* t) {
  // Lowers the text to the baseline of framed widgets, so the label lines up with the button or
  // slider that follows on the same row.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr(text));
  ImGui::SameLine(0, t->space_m);
}

void at_right(float w) {
  ImGui::SameLine();
  const float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - w;
  // Moves only to the right. At x 120 with 300 left, a 96 wide item goes to 324; an item 350 wide
  // would land at 70, on top of the label, so it stays where it is.
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

// The edit state must outlive a frame, since ImGui redraws the rows each time. The sizes 16 and 8
// are repeated as `cap` in the `solar_text_row` calls and must match them.
char s_zip_buf[16], s_cc_buf[8];
bool s_zip_editing = false, s_cc_editing = false;

// One editable text row of the solar panel.
void solar_text_row(LauncherModel* m, const LauncherTheme* t, const char* label, const char* entry, char* buf,
                    int cap, bool* editing, const char* stored, const char* empty_text, float min_w, const char* suffix,
                    void (*save)(LauncherModel*, const char*)) {
  muted_label(label, t);
  char save_id[32], cancel_id[32], edit_id[32];
  // ImGui derives a widget's id from its whole label but shows only the part before "##". The
  // suffix keeps the Save, Cancel and Edit buttons of the two rows apart.
  snprintf(save_id, sizeof save_id, "%s%s", tr("Save"), suffix);
  snprintf(cancel_id, sizeof cancel_id, "%s%s", tr("Cancel"), suffix);
  snprintf(edit_id, sizeof edit_id, "%s%s", tr("Edit"), suffix);
  if (*editing) {
    // Leaves room for two 78 wide buttons and two gaps. With 400 available and a gap of 8 the
    // field gets 228; with 200 it would get 28, so `min_w` is used.
    const float w = ImGui::GetContentRegionAvail().x - 156 - 2 * t->space_s;
    ImGui::SetNextItemWidth(w > min_w ? w : min_w);
    const bool enter = ImGui::InputText(entry, buf, (size_t)cap, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, t->space_s);
    // Enter in the field counts as Save. Until then the typed text is only in `buf` and the stored
    // setting is unchanged.
    if (ImGui::Button(save_id, ImVec2(78, 28)) || enter) {
      save(m, buf);
      *editing = false;
    }
    ImGui::SameLine(0, t->space_s);
    // Cancel need not reset `buf`, because Edit fills it again from the stored value.
    if (ImGui::Button(cancel_id, ImVec2(78, 28))) *editing = false;
    return;
  }
  if (stored[0]) ImGui::TextColored(theme_vec4(t->text), "%s", stored);
  else ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr(empty_text));
  at_right(78);
  if (ImGui::Button(edit_id, ImVec2(78, 28))) {
    snprintf(buf, (size_t)cap, "%s", stored);
    *editing = true;
  }
}

}  // namespace

// ---- Transfer Pak ---------------------------------------------------------------------------

void pak_remove_cartridge(LauncherModel* m, int port) {
  // Clear first, then look at what state the port is left in: toggling without that test could
  // switch off a pak that is still enabled.
  launcher_model_clear_tpak(m, port);
  // The port stays a Transfer Pak, now empty.
  if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme* t, int port) {
  const ImVec2 o = ImGui::GetCursorPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  // The card is capped at 420, and 100 of it belongs to the cartridge picture on the left. 500
  // available gives a column of 320, 300 gives 200, and 150 would give 50, which is raised to 80.
  const float inner = (avail < 420 ? avail : 420) - 100;
  const float bw = inner > 80 ? inner : 80;
  texture_or_gap(&g_art.carts[5], 88, 112);
  const char* rom = m->settings.tpak_rom[port];
  TpakInfo info;
  memcpy(&info, m->tpak_info[port], sizeof info);
  // The record comes in as raw bytes, so each text is given a terminator before it is printed as a
  // string.
  info.title[sizeof info.title - 1] = info.save_summary[sizeof info.save_summary - 1] = 0;
  info.save_id[sizeof info.save_id - 1] = 0;
  const bool valid = m->tpak_info_valid[port] != 0;
  // Index 0 is the fallback picture. A type outside 1 to 4, such as 7, an invalid record or an
  // empty slot all end there, which also keeps the array index in range.
  const int type = rom[0] && valid && info.cart_type >= 1 && info.cart_type <= 4 ? info.cart_type : 0;
  ImGui::SetCursorPos(ImVec2(o.x + 100, o.y));
  texture_or_gap(&g_art.carts[type], 28, 28);
  // The text starts 32 to the right of the button column, beside the small picture, so it has that
  // much less width.
  const float text_w = bw - 32;
  ImGui::SetCursorPos(ImVec2(o.x + 132, o.y + 2));
  // The title from the record is preferred; if the record is invalid or has no title, the ROM's
  // file name stands in.
  if (rom[0]) elided(valid && info.title[0] ? info.title : lm_file_part(rom), text_w, t->text);
  else elided(tr("Empty"), text_w, t->text_muted);
  ImGui::SetCursorPos(ImVec2(o.x + 132, o.y + 2 + ImGui::GetTextLineHeight() + 4));
  char second[160];
  if (rom[0] && valid && info.save_summary[0]) {
    // At most 47 + 9 + 31 bytes plus the terminator, so the line fits in `second` uncut.
    if (info.save_id[0]) snprintf(second, sizeof second, "%s  \xC2\xB7  ID %s", info.save_summary, info.save_id);
    else snprintf(second, sizeof second, "%s", info.save_summary);
  } else {
    snprintf(second, sizeof second, "%s", tr(rom[0] ? "No save data" : "No cartridge"));
  }
  elided(second, text_w, t->text_muted);
  ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 48));
  // The pick callback holds `m` and `port` by value, so `m` must still exist when it runs. A null
  // path leaves the slot as it was.
  if (ImGui::Button(tr(rom[0] ? "Change cartridge..." : "Insert cartridge..."), ImVec2(bw, 28)))
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char* path) { if (path) launcher_model_set_tpak_rom(m, port, path); });
  if (!rom[0]) {
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
    return;
  }
  ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 80));
  if (ImGui::Button(tr("Remove"), ImVec2(bw, 26))) pak_remove_cartridge(m, port);
  // 122 is below the 112 high picture, so the save controls can use the card's full width.
  ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Battery save"));
  const char* save = m->settings.tpak_save[port];
  // An empty save path means that the runtime picks the file; "Use default" below returns to that
  // by storing an empty path.
  elided(save[0] ? lm_file_part(save) : "Default (runtime chooses)", ImGui::GetContentRegionAvail().x, t->text);
  const float half = (ImGui::GetContentRegionAvail().x - t->space_s) / 2;
  if (ImGui::Button(tr("Browse save..."), ImVec2(half, 26)))
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                 [m, port](const char* path) { if (path) launcher_model_set_tpak_save(m, port, path); });
  ImGui::SameLine(0, t->space_s);
  if (ImGui::Button(tr("Use default"), ImVec2(half, 26))) launcher_model_set_tpak_save(m, port, "");
}

void draw_pak_card(LauncherModel* m, const LauncherTheme* t, int port, float width) {
  char outer[16], inner[16];
  snprintf(outer, sizeof outer, "pk%d", port);
  snprintf(inner, sizeof inner, "pak%d", port);
  // One transparent background serves both nested children, so it is popped only after both have
  // ended.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ui_auto_child_begin(outer, width, false);
  ui_auto_child_begin(inner, width);
  // The cards repeat the same button labels; the port number in the id stack keeps them distinct.
  ImGui::PushID(port);
  char title[96];
  snprintf(title, sizeof title, "%s %d - %s", tr("PLAYER"), port + 1,
           tr(launcher_model_tpak_enabled(m, port) ? "Transfer Pak" : "None"));
  // Changes ASCII a to z only. Bytes of multi-byte UTF-8 characters in a translated title are
  // outside that range and stay intact.
  for (char* c = title; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  eyebrow_tracked(title);
  if (launcher_model_tpak_enabled(m, port)) pak_body_transfer(m, t, port);
  ImGui::PopID();
  ui_auto_child_end();
  ui_auto_child_end();
  ImGui::PopStyleColor();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t) {
  int ports[4];
  const int n = tpak_panel_ports(m, ports);
  // With no ports there is nothing to lay out, and the row calculation is not asked to divide the
  // width among zero cards.
  if (!n) return;
  const float gap = t->space_m;
  float card_w = 0;
  const int per = tpak_cards_per_row(ImGui::GetContentRegionAvail().x, gap, n, &card_w);
  for (int k = 1; k <= n; k++) {
    draw_pak_card(m, t, ports[k - 1], card_w);
    // Stops before any spacing after the last card, as a trailing SameLine would pull the next
    // item up beside it. With three cards and two per row: card 1 continues the row, card 2 ends
    // it with a gap, card 3 stops here.
    if (k == n) break;
    if (k % per == 0) ImGui::Dummy(ImVec2(0, gap));
    else ImGui::SameLine(0, gap);
  }
}

// ---- System and BIOS ------------------------------------------------------------------------

void draw_system_controls(LauncherModel* m, const LauncherTheme* t) {
  eyebrow_tracked(tr("SYSTEM"));
  // This function has two exits, and each must pop this style variable.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 8));
  const char* file = m->host && m->host->bios_file_name && m->host->bios_file_name[0] ? m->host->bios_file_name : nullptr;
  const char* chosen = m->settings.bios_path;
  const float g = t->space_s;
  muted_label("BIOS", t);
  // A host that names its BIOS file gets this layout and returns early. A null or empty name falls
  // through to the layout chosen by the settings profile.
  if (file) {
    const float w = ImGui::GetContentRegionAvail().x - 120 - g;
    const char* value = chosen[0] ? chosen : tr(m->bios_ready ? "Found automatically" : "Not selected");
    elided(value, w > 50 ? w : 50, chosen[0] ? t->text : t->text_muted);
    at_right(120);
    if (ImGui::Button(tr("Select BIOS..."), ImVec2(120, 34))) {
      char title[192];
      // The name is limited so that "Select ", up to 159 bytes of it and the terminator fit in the
      // 192 bytes of `title`.
      snprintf(title, sizeof title, "Select %.*s", utf8_fit(file, 159), file);
      request_bios_picker(m, title, false);
    }
    char status[320];
    bool warn = false;
    bios_status_text(m, status, sizeof status, &warn);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_vec4(warn ? t->warn : t->ok), "%s", status);
    ImGui::PopTextWrapPos();
    if (chosen[0]) {
      // An empty path drops the chosen file, and the search described in the tooltip takes over.
      if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Forget this file and look for %s automatically (beside the game, then in bios/).", file);
    }
    ImGui::PopStyleVar();
    return;
  }
  const bool gba = settings_profile_is(m, "gba"), psx = settings_profile_is(m, "psx");
  const float w = ImGui::GetContentRegionAvail().x - 96 - g;
  // The placeholder tells what applies with no file chosen: the gba profile requires one, the
  // others name OpenBIOS.
  elided(chosen[0] ? chosen : tr(gba ? "Retail GBA BIOS required" : "OpenBIOS"), w > 50 ? w : 50,
         chosen[0] ? t->text : t->text_muted);
  at_right(96);
  if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
  if (psx) {
    // With no file chosen OpenBIOS is already in use, so the button is greyed out instead of
    // hidden and its tooltip says why.
    ImGui::BeginDisabled(!chosen[0]);
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the explanation
    // matters most in that state.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", chosen[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    if (m->host && m->host->pgo_optimize) {
      ImGui::Dummy(ImVec2(0, 14));
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                         "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                         "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
      ImGui::PopTextWrapPos();
      ImGui::Dummy(ImVec2(0, 8));
      // A disc that was chosen but not verified is enough to enable the button.
      const bool disc = launcher_model_rom_verified(m) || m->rom_chosen;
      const bool busy = m->job_running != 0;
      ImGui::BeginDisabled(!disc || busy);
      if (ImGui::Button(tr("Optimize FMV Playback"))) launcher_model_request_pgo_optimize(m);
      ImGui::EndDisabled();
      // The reasons are tested in order: a running job is named first, even if no disc is selected
      // either.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", busy ? "A build job is already running."
                                : !disc ? "Select a disc image first."
                                        : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                          "existing generated C (no setup wizard).");
    }
  } else if (chosen[0]) {
    // Outside the psx profile the button appears only when there is a selection to remove.
    if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                  : "Stop using this BIOS and go back to the one included with this build.");
  }
  ImGui::PopStyleVar();
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* t) {
  ui_auto_child_begin("system", 0);
  draw_system_controls(m, t);
  ui_auto_child_end();
}

// ---- Solar sensor and identity ---------------------------------------------------------------

void panel_solar_draw(LauncherModel* m, const LauncherTheme* t) {
  ui_auto_child_begin("solar", 0);
  eyebrow_tracked(tr("SOLAR SENSOR"));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
  muted_label("Light source", t);
  // The width of both 96 wide buttons and the spacing between them; with a spacing of 8 that is
  // 200.
  at_right(96 * 2 + ImGui::GetStyle().ItemSpacing.x);
  // Source 1 is fixed and other values show as live. It is read once, so the ticks and the rows
  // below agree within a frame; a click shows from the next frame on.
  const bool fixed = m->settings.solar_source == 1;
  if (ImGui::Button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Read the current sunlight where you are.");
  ImGui::SameLine();
  if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Hold a chosen level. Makes no network request.");
  if (fixed) {
    muted_label("Level", t);
    at_right(200);
    int level = m->settings.solar_manual_level;
    ImGui::SetNextItemWidth(200);
    // The slider works on a local copy, and the setter runs only in frames where the value
    // changes.
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
  } else {
    solar_text_row(m, t, "Postal code", "##solarzip", s_zip_buf, 16, &s_zip_editing, m->settings.solar_zip,
                   "(not set \xE2\x80\x94 sensor stays dark)", 80, "", launcher_model_set_solar_zip);
    // The "##cc" suffix is needed because the postal code row above uses the bare button labels.
    solar_text_row(m, t, "Country", "##solarcc", s_cc_buf, 8, &s_cc_editing, m->settings.solar_country, "us", 60,
                   "##cc", launcher_model_set_solar_country);
    muted_label("Full sun", t);
    at_right(200);
    // The slider starts from the value `solar_full_sun_shown` returns, not from the raw setting,
    // and nothing is stored until the player moves it.
    int sun = solar_full_sun_shown(m->settings.solar_full_sun);
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, sun);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", "Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
  }
  ImGui::PopStyleVar();
  ui_auto_child_end();
}

void panel_identity_draw(LauncherModel* m, const LauncherTheme* t) {
  ui_auto_child_begin("identity", 0);
  eyebrow_tracked(tr("ONLINE"));
  ImGui::TextUnformatted(tr("Player name"));
  ImGui::SetNextItemWidth(-1);
  // Edits the model's name in place, so there is no Save step and each keystroke takes effect. An
  // empty field shows the hint.
  ImGui::InputTextWithHint("##identity_name", tr("console default"), m->online_name, sizeof m->online_name);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("The name other players see online (the console nickname). Leave empty for the default."));
  if (m->identity_note && m->identity_note[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", m->identity_note);
    ImGui::PopTextWrapPos();
  }
  ui_auto_child_end();
}
