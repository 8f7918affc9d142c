// The lobby's mods as the room shows them: the Lobby Mods modal (the host
// picks the features everyone runs; a guest reads the plan, fetches what
// is missing from the host and learns why the match cannot start) and the
// Mod files needed prompt for files the plan's mods take from the local
// player's own copies of other games. Failures land in the mod-operation
// message; nothing here is retried.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_lobby_snapshot.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"
#include "launcher/ui/launcher_pick.h"

namespace {

// Both popups rebuild their content on each draw: rows are copied from the provider or the netplay
// table into local structs, sealed, filtered and then drawn, so a click takes effect through a
// callback and shows when the data is next read. The Lobby Mods modal is driven by
// lobby_mods_request on the model and splits into a host view, which switches features, and a
// guest view, which reads the plan and starts downloads. Both views report through mod_message,
// drawn beneath them. The files prompt has its own state, the two statics below, which remember
// whether it is open and which missing files it last saw.
constexpr float kWrap = 520;

bool s_lobby_files_open = false;
std::string s_lobby_files_seen;

void set_message(LauncherModel* m, const char* text) { safe_copy(m->np.mod_message, sizeof m->np.mod_message, text); }

void wrapped(const LauncherColor& c, const char* text) { np_text_wrapped(c, text, kWrap); }

// ---- Host view ----

void host_feature_row(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np,
                      const HalcynLauncherCModProvider* p, const HalcynLauncherCModFeature& f) {
  // The checkbox label is the same in every row, and two packages may use the same feature id, so
  // both ids go on the stack to keep the widgets apart.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  // A local copy for the checkbox to flip. When the provider refuses the change nothing is stored,
  // and the box falls back to the provider's value on the next read.
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##en", &on)) {
    if (p->enable && p->enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
      // Comes after the provider has accepted the change, so the room is told about the new set
      // and not the old one.
      if (np && np->push_match_caps) np->push_match_caps(np->context);
      if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    } else {
      // The provider's own words are preferred; a missing callback, a null or an empty text gives
      // the general sentence instead.
      const char* why = p->last_error ? p->last_error(p->user) : nullptr;
      set_message(m, why && why[0] ? why : "The mod operation failed.");
    }
  }
  ImGui::SameLine();
  if (f.attention) {
    np_text(t->warn, "!");
    if (f.status[0] && ImGui::IsItemHovered()) np_tooltip(f.status);
    ImGui::SameLine();
  }
  np_text(t->text, f.name);
  if (f.package_name[0] || f.version[0]) {
    ImGui::SameLine();
    char info[200];
    snprintf(info, sizeof info, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.version);
    np_text(t->text_muted, info);
  }
  // Uses the state read before the click, so a feature just switched on shows its options once the
  // list is read again.
  if (f.enabled && f.option_count > 0 && p->option_get) {
    ImGui::Indent(24);
    for (int k = 0; k < f.option_count; k++) {
      HalcynLauncherCModOption o{};
      // One option that cannot be read is skipped without ending the list.
      if (!p->option_get(p->user, f.package_id, f.id, k, &o)) continue;
      launcher_mod_seal(&o);
      draw_mod_feature_option(m, &f, &o);
    }
    ImGui::Unindent(24);
  }
  ImGui::Separator();
  ImGui::PopID();
  ImGui::PopID();
}

void host_view(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np,
               const HalcynLauncherCModProvider* p) {
  wrapped(t->text_muted, np_tr("Everyone in this lobby runs the mods you pick here."));
  ImGui::Spacing();
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
  const int n = p->feature_count ? p->feature_count(p->user) : 0;
  int drawn = 0;
  for (int i = 0; i < n; i++) {
    HalcynLauncherCModFeature f{};
    // A provider without feature_get makes every pass skip, which leaves the list empty rather
    // than calling through null.
    if (!p->feature_get || !p->feature_get(p->user, i, &f)) continue;
    launcher_mod_seal(&f);
    if (!launcher_mod_feature_listed(p, &f)) continue;
    host_feature_row(m, t, np, p, f);
    drawn++;
  }
  if (drawn == 0)
    np_text(t->text_muted, np_tr(launcher_mod_listed_feature_count(p) ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                                      : "No mod features installed."));
  ImGui::EndChild();
}

// ---- Guest view ----

bool get_plan_row(const HalcynLauncherCNetplayCallbacks* np, int i, HalcynLauncherCNetplayLobbyMod* row) {
  *row = HalcynLauncherCNetplayLobbyMod{};
  // The row was cleared just above, so a failed read leaves no text from an earlier one. The texts
  // come through the table and are sealed one by one before anything treats them as C strings.
  if (!np->lobby_mods_get || !np->lobby_mods_get(np->context, i, row)) return false;
  np_seal(row->id);
  np_seal(row->version);
  np_seal(row->name);
  np_seal(row->status);
  np_seal(row->files);
  np_seal(row->features);
  return true;
}

// An installed package the provider hides from its lists stays out of the plan too.
bool plan_row_hidden(const HalcynLauncherCModProvider* p, const HalcynLauncherCNetplayLobbyMod& row) {
  // Only an installed row can be hidden. A mod the player lacks is still shown, since it is what
  // holds up the match, and so is an installed one whose id matches no package in the provider's
  // list.
  if (!row.installed || !p || !p->package_count || !p->package_get) return false;
  const int n = p->package_count(p->user);
  for (int i = 0; i < n; i++) {
    HalcynLauncherCModPackage pkg{};
    if (!p->package_get(p->user, i, &pkg)) continue;
    launcher_mod_seal(&pkg);
    if (strcmp(pkg.id, row.id) == 0) return !launcher_mod_package_listed(p, &pkg);
  }
  return false;
}

// All parts scale with s: at 20 the shaft runs from 3.6 to 11.6, the head from 10 to 15.6 so that
// the two overlap, and the base line lies at 17.2. The stroke is 9% of s but at least 1.
void download_arrow(ImVec2 a, float s, ImU32 col) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float th = s * 0.09f > 1 ? s * 0.09f : 1;
  const float cx = a.x + s * 0.5f;
  dl->AddLine(ImVec2(cx, a.y + s * 0.18f), ImVec2(cx, a.y + s * 0.58f), col, th);
  dl->AddTriangleFilled(ImVec2(cx - s * 0.24f, a.y + s * 0.50f), ImVec2(cx + s * 0.24f, a.y + s * 0.50f),
                        ImVec2(cx, a.y + s * 0.78f), col);
  dl->AddLine(ImVec2(a.x + s * 0.2f, a.y + s * 0.86f), ImVec2(a.x + s * 0.8f, a.y + s * 0.86f), col, th);
}

void plan_row_action(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, int i,
                     const HalcynLauncherCNetplayLobbyMod& row, int progress, bool can_download, float s) {
  const float right = ImGui::GetWindowContentRegionMax().x - s;
  ImGui::SameLine();
  // Moves only to the right: a row whose text already reaches past this point pushes its icon
  // along instead of being drawn over.
  if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
  char tip[320];
  // 0 to 99 means a transfer is running. Other values, such as -1 when there is no progress
  // callback, -2 for a failed download or 100, fall through to the arrow, so a failed row can be
  // tried again.
  if (progress >= 0 && progress <= 99) {
    // The empty overlay replaces ImGui's own percentage text, which would not fit a square this
    // small; the number goes into the tooltip.
    ImGui::ProgressBar((float)progress / 100.0f, ImVec2(s, s), "");
    np_hook_item("##progress", true);
    snprintf(tip, sizeof tip, "Downloading\xE2\x80\xA6 %d%%", progress);
    np_hook_text(tip, theme_u32(t->text));
    if (ImGui::IsItemHovered()) np_tooltip(tip);
    return;
  }
  // Applies to the whole plan rather than to one row, so an installed mod gets the arrow too, with
  // the wording for replacing the copy.
  if (can_download) {
    snprintf(tip, sizeof tip,
             row.installed ? "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not working)"
                           : "Download %s %s from the host",
             row.name, row.version);
    // The button takes the clicks and reserves the square, and the arrow is then painted over its
    // rectangle.
    const bool clicked = ImGui::InvisibleButton("##get", ImVec2(s, s));
    np_hook_item("##get", true);
    const bool hot = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin();
    if (hot)
      ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + s, a.y + s), theme_u32(t->accent, 0.14f), 0.2f * s);
    download_arrow(a, s, theme_u32(hot ? t->accent : t->text));
    if (hot) np_tooltip(tip);
    if (clicked) {
      // A missing callback counts as -1 and shares the general failure text. -2 has its own
      // message because another download is running, and 0 empties the message so an earlier
      // failure does not linger.
      const int r = np->lobby_mods_download_one ? np->lobby_mods_download_one(np->context, i) : -1;
      char msg[256];
      if (r == -2) snprintf(msg, sizeof msg, "Already downloading \xE2\x80\x94 let it finish, then get %s.", row.name);
      else if (r != 0) snprintf(msg, sizeof msg, "Could not start the download for %s.", row.name);
      else msg[0] = 0;
      set_message(m, msg);
    }
    return;
  }
  snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", row.name, row.version);
  // Reserves the same square as the button would, so the greyed arrow lines up with the other rows
  // and can still be hovered.
  ImGui::Dummy(ImVec2(s, s));
  np_hook_item("##get", false);
  download_arrow(ImGui::GetItemRectMin(), s, theme_u32(t->text_muted, 0.45f));
  if (ImGui::IsItemHovered()) np_tooltip(tip);
}

void plan_row(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, int i,
              const HalcynLauncherCNetplayLobbyMod& row, bool can_download, float s) {
  const int progress = np->lobby_mods_progress_one ? np->lobby_mods_progress_one(np->context, i) : -1;
  // The plan index keeps the repeated "##get" button apart between rows; the same index names the
  // mod in the download and progress calls.
  ImGui::PushID(i);
  np_text(row.installed ? t->ok : t->warn, row.installed ? "OK" : "--");
  ImGui::SameLine();
  np_text(t->text, row.name);
  const char* tail = "";
  // A failed download outranks the row's own status, which in turn outranks the plain "not
  // installed". An installed row without a status shows just its version.
  if (progress == -2) tail = np_tr("download failed");
  else if (row.status[0]) tail = row.status;
  else if (!row.installed) tail = np_tr("not installed");
  char info[400];
  snprintf(info, sizeof info, "%s%s%s%s", row.version, tail[0] ? "  \xE2\x80\x94 " : "", tail,
           row.builtin ? "  [built-in]" : "");
  ImGui::SameLine();
  np_text(t->text_muted, info);
  plan_row_action(m, t, np, i, row, progress, can_download, s);
  if (row.files[0]) {
    ImGui::Indent(24);
    ImGui::PushTextWrapPos(460);
    // Walks the newline-separated list without changing it: "a\nb" gives two passes, and the last
    // piece, having no newline, moves line onto the terminator and ends the loop.
    for (const char* line = row.files; *line;) {
      const char* end = strchr(line, '\n');
      const int len = end ? (int)(end - line) : (int)strlen(line);
      char text[240];
      // A peer's file names: cut on a character, never inside one.
      snprintf(text, sizeof text, "host runs: %.*s", utf8_fit(std::string_view(line, len), sizeof text - 12), line);
      // The 12 bytes held back are the 11 characters of "host runs: " and the terminator, which
      // leaves 228 of the 240 for the name.
      np_text(t->text_muted, text);
      line = end ? end + 1 : line + len;
    }
    ImGui::PopTextWrapPos();
    ImGui::Unindent(24);
  }
  ImGui::Separator();
  ImGui::PopID();
}

void guest_view(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np,
                const HalcynLauncherCModProvider* p) {
  wrapped(t->text_muted,
          np_tr("The host picks this lobby's mods. You will run this set when the match starts."));
  ImGui::Spacing();
  // Absent callbacks read as an empty plan, nothing missing, no transfer and no downloads, so the
  // view still draws with a partly filled table.
  const int total = np->lobby_mods_count ? np->lobby_mods_count(np->context) : 0;
  const int missing = np->lobby_mods_missing ? np->lobby_mods_missing(np->context) : 0;
  const int progress = np->mod_xfer_progress ? np->mod_xfer_progress(np->context) : -1;
  const bool can_download = np->lobby_mods_can_download && np->lobby_mods_can_download(np->context) != 0;
  bool other_image = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
  const float s = ImGui::GetTextLineHeight() + 4;
  for (int i = 0; i < total; i++) {
    HalcynLauncherCNetplayLobbyMod row;
    if (!get_plan_row(np, i, &row) || plan_row_hidden(p, row)) continue;
    // Recognised by the word "image" in the status of a mod that is not installed. A provider or
    // table that words this status differently would lose the warning about a different dump.
    if (!row.installed && strstr(row.status, "image")) other_image = true;
    plan_row(m, t, np, i, row, can_download, s);
  }
  if (total <= 0) np_text(t->text_muted, np_tr("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
  ImGui::EndChild();
  char text[400];
  if (missing > 0) {
    ImGui::Spacing();
    snprintf(text, sizeof text, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    wrapped(t->warn, text);
    if (other_image)
      wrapped(t->warn, np_tr("One or more mods target a different dump of this game than yours. Downloading will not "
                             "help \xE2\x80\x94 the host and you need the same disc image."));
    if (can_download) {
      snprintf(text, sizeof text,
               "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
               "that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods from a host "
               "you trust.",
               missing);
      wrapped(t->text_muted, text);
      // While a transfer runs, Cancel takes the place of the download button, so a second Download
      // All cannot be started from here.
      if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar((float)progress / 100.0f, ImVec2(320, 0));
        ImGui::SameLine();
        if (np_button(np_tr("Cancel"), ImVec2(100, 0)) && np->mod_xfer_cancel) np->mod_xfer_cancel(np->context);
      } else if (np_button(np_tr(missing == 1 ? "Download" : "Download All"), ImVec2(200, 0))) {
        const bool started = np->lobby_mods_download && np->lobby_mods_download(np->context) == 0;
        // A successful start clears the message, so an earlier failure does not stay on screen
        // during the new attempt.
        set_message(m, started ? "" : "The download did not start. Leave and re-join to be offered these mods, or "
                                      "install them yourself.");
      }
    } else {
      wrapped(t->text_muted,
              np_tr("This build cannot download mods from the host yet. Install them yourself to play. You can stay "
                    "in the lobby \xE2\x80\x94 the match simply will not start until every player has them."));
    }
    char failed[256] = "";
    // The comma seals the buffer between the call and the test of its first byte, so a failure
    // reported without text draws nothing.
    if (np->mod_xfer_failed && np->mod_xfer_failed(np->context, failed, sizeof failed) && (np_seal(failed), failed[0])) {
      snprintf(text, sizeof text, "Transfer failed: %s", failed);
      wrapped(t->warn, text);
    }
  } else if (total > 0) {
    ImGui::Spacing();
    np_text(t->ok, np_tr("You have every mod this lobby needs."));
  }
}

}  // namespace

void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme* t, bool host) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  const HalcynLauncherCModProvider* p = m->mod_provider;
  if (!np || !p) return;
  const char* title = "Lobby Mods";
  // The request stays set while the modal is wanted, and the popup waits until the file picker is
  // closed before it opens.
  if (m->lobby_mods_request && !g_picker.open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!open) {
    m->lobby_mods_request = 0;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  if (host) host_view(m, t, np, p);
  else guest_view(m, t, np, p);
  if (m->np.mod_message[0]) wrapped(t->warn, m->np.mod_message);
  ImGui::Spacing();
  // Takes the request's address because a flag still set would open the modal again on the next
  // frame.
  if (np_button(np_tr("Close"), ImVec2(120, 0))) np_modal_close(&m->lobby_mods_request);
  ImGui::EndPopup();
}

void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np,
                                bool host) {
  const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, np);
  std::string key;
  // Joins the three ids of each missing file into one string, so that the whole set can be
  // compared with the one seen before.
  for (const LobbyMissingFile& f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
  if (files.empty()) s_lobby_files_open = false;
  else if (key.size() > s_lobby_files_seen.size()) s_lobby_files_open = true;
  // Stored when it shrinks as well, so growth is measured against what is missing now and not
  // against the longest list so far.
  if (key != s_lobby_files_seen) s_lobby_files_seen = key;
  const char* title = "Mod files needed";
  if (s_lobby_files_open && !g_picker.open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  // The title bar's close button writes into the static itself, so it has the same lasting effect
  // as Later.
  if (!ImGui::BeginPopupModal(title, &s_lobby_files_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!s_lobby_files_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  wrapped(t->text, np_tr(host ? "Mods enabled for this lobby use files from your own copy of other games. Select them "
                                "before you start the match."
                              : "The host enabled mods that use files from your own copy of other games. Select them "
                                "so the match can start."));
  ImGui::Spacing();
  for (const LobbyMissingFile& f : files) {
    const std::string id = f.package_id + "/" + f.feature_id + "/" + f.resource.id;
    // The button labels repeat from file to file, so the full id path keeps their ImGui ids
    // distinct.
    ImGui::PushID(id.c_str());
    ImGui::Separator();
    np_text(t->text, f.resource.label);
    ImGui::SameLine();
    char pkg[160];
    snprintf(pkg, sizeof pkg, "(%s)", f.package_name.c_str());
    np_text(t->text_muted, pkg);
    if (f.resource.description[0]) wrapped(t->text_muted, f.resource.description);
    np_text(t->warn, f.resource.status[0] ? f.resource.status : np_tr("Not selected"));
    // A resource can be listed as missing and still have a path, in which case the button offers
    // to change the file.
    if (np_button(np_tr(f.resource.path[0] ? "Change file" : "Select file"), ImVec2(0, 0)))
      pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), &f.resource, nullptr);
    ImGui::PopID();
  }
  ImGui::Separator();
  ImGui::Spacing();
  if (np_button(np_tr("Later"), ImVec2(120, 0))) {
    s_lobby_files_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void lobby_mods_reset_for_test() {
  s_lobby_files_open = false;
  // With nothing remembered, any missing file counts as growth and opens the prompt again.
  s_lobby_files_seen.clear();
}
