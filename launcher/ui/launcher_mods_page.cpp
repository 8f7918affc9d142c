// The Mods page (view 4): its composition (ROM patch row, presets, load
// failures, the Features / Installed packages switch), the "Installed
// packages" view with install, versions, removal and package options, and
// the author line with its links that the features view shares.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

using Provider = HalcynLauncherCModProvider;

// The five slots the features view can't do without. If one is null the provider is treated as
// package-only: draw_mods_page forces the packages view, and package_detail shows the enable box
// and options on the package itself.
bool feature_mode(const Provider* p) {
  return p->feature_count && p->feature_get && p->option_get && p->enable && p->set_option;
}

// Zeroes the record first, so fields a provider leaves unfilled read as 0 or empty text, and seals
// it only on success. A caller must test the result before it reads `out`. The package_get slot is
// called untested here; draw_mod_packages checks it before any helper runs.
int package_fetch(const Provider* p, int index, HalcynLauncherCModPackage* out) {
  memset(out, 0, sizeof *out);
  const int r = p->package_get(p->user, index, out);
  if (r) launcher_mod_seal(out);
  return r;
}

// A null slot, a null answer and an empty string all lead to the fallback, so the result is
// non-null as long as the fallback is.
const char* provider_text(const char* (*slot)(void*), void* user, const char* fallback) {
  const char* text = slot ? slot(user) : nullptr;
  return text && text[0] ? text : fallback;
}

void load_failures(const LauncherTheme* t, const Provider* p) {
  // Both slots are needed: the count alone gives nothing to show. With zero failures the function
  // returns before drawing, so no stray separator is left on the page.
  if (!p->diagnostic_count || !p->diagnostic) return;
  const int n = p->diagnostic_count(p->user);
  if (n <= 0) return;
  char title[128];
  snprintf(title, sizeof title,
           tr(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                       tr("These are not installed. Fix the manifest and restart, or run: ravlet validate <path>"));
    for (int i = 0; i < n; i++) {
      HalcynLauncherCModDiagnostic d;
      memset(&d, 0, sizeof d);
      // A record the provider can't fill is skipped, though it still counts in the title's number.
      if (!p->diagnostic(p->user, i, &d)) continue;
      launcher_mod_seal(&d);
      ImGui::PushID(i);
      ImGui::TextColored(theme_vec4(t->warn), "%s", d.message);
      if (d.subject[0]) ImGui::TextWrapped("%s", d.subject);
      ImGui::PopID();
    }
    ImGui::Spacing();
  }
  ImGui::Separator();
  ImGui::Spacing();
}

// Draws one widget per option and sends a changed value back at once. Nothing is kept between
// frames: each option is read from the provider again on the next frame, so a refused change shows
// the provider's own value again.
void package_options(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCModPackage& pkg) {
  const Provider* p = m->mod_provider;
  char group[sizeof(HalcynLauncherCModOption::group)] = "";
  for (int i = 0; i < pkg.option_count; i++) {
    HalcynLauncherCModOption o;
    memset(&o, 0, sizeof o);
    if (!p->package_option_get || !p->package_option_get(p->user, &pkg, i, &o)) continue;
    launcher_mod_seal(&o);
    if (m->mod_search[0]) {
      // Reuses the package search for an option by putting its label and its tooltip plus group
      // into a copy of the package. Label "Speed", tooltip "Frame rate" and group "Video" are
      // searched as "Speed", the package id, the authors, then "Frame rate Video". Id and authors
      // stay in the copy, so a query that hits either keeps every option.
      HalcynLauncherCModPackage probe = pkg;
      safe_copy(probe.name, sizeof probe.name, o.label);
      safe_copy(probe.description, sizeof probe.description, (std::string(o.tooltip) + " " + o.group).c_str());
      if (!mod_text_matches(m->mod_search, &probe)) continue;
    }
    // A heading is drawn where the group differs from that of the option drawn before it, so the
    // provider's order matters: groups A, A, B, A give three headings. The search test comes
    // first, so a group with no matching option gets no heading.
    if (strcmp(o.group, group) != 0) {
      safe_copy(group, sizeof group, o.group);
      ImGui::Spacing();
      ImGui::TextColored(theme_vec4(t->accent), "%s", o.group[0] ? o.group : tr("General"));
      ImGui::Separator();
    }
    ImGui::PushID(o.id);
    // The widgets edit this copy, not the record, so package_set_option receives the option as it
    // was read together with the new text.
    char value[128];
    safe_copy(value, sizeof value, o.value);
    bool changed = false;
    // Kind 0 is a checkbox stored as text: exactly "true" is on, anything else is off. Kind 1 is a
    // choice and kind 3 free text; every other kind, 2 included, is drawn as an integer.
    if (o.kind == 0) {
      bool on = strcmp(value, "true") == 0;
      if (ImGui::Checkbox(o.label, &on)) {
        safe_copy(value, sizeof value, on ? "true" : "false");
        changed = true;
      }
    } else if (o.kind == 1) {
      changed = draw_mod_choice_option(&o, value, [&](int k, HalcynLauncherCModChoice* c) {
        return p->package_choice_get && p->package_choice_get(p->user, &pkg, &o, k, c);
      });
    } else if (o.kind == 3) {
      changed = draw_mod_text_option(&o, value);
    } else {
      changed = draw_mod_integer_option(&o, value);
    }
    // Refers to the last item submitted, so it has to come straight after the option widget,
    // before anything else is drawn.
    if (ImGui::IsItemHovered() && o.tooltip[0]) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(420);
      ImGui::TextUnformatted(o.tooltip);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
    // A missing slot counts as a failed change, so the user sees an error and not a silent loss.
    if (changed && (!p->package_set_option || !p->package_set_option(p->user, &pkg, &o, value))) mod_set_error(m);
    ImGui::PopID();
  }
}

void versions_combo(LauncherModel* m, const HalcynLauncherCModPackage& pkg) {
  const Provider* p = m->mod_provider;
  // Returns before SameLine, so a package with one version or none leaves the layout untouched.
  if (!p->version_count || !p->version_get || !p->version_select || p->version_count(p->user, &pkg) <= 1) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170);
  if (ImGui::BeginCombo("##mod_version", pkg.version)) {
    const int n = p->version_count(p->user, &pkg);
    for (int i = 0; i < n; i++) {
      HalcynLauncherCModVersion v;
      memset(&v, 0, sizeof v);
      if (!p->version_get(p->user, &pkg, i, &v)) continue;
      launcher_mod_seal(&v);
      ImGui::PushID(i);
      // The && order matters: version_select runs only on the frame the row is clicked, and the
      // error is set only when that call answers 0.
      if (ImGui::Selectable(v.version, v.current != 0) && !p->version_select(p->user, &pkg, v.version))
        mod_set_error(m);
      if (v.current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
}

void remove_button(LauncherModel* m, const HalcynLauncherCModPackage& pkg) {
  const Provider* p = m->mod_provider;
  ImGui::SameLine();
  // The popup id stays untranslated and must match the one given to BeginPopupModal, under the
  // same id stack. This function has to run each frame while the popup is open, or the dialog is
  // not drawn.
  if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
  if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(420);
  ImGui::Text(tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
  ImGui::PopTextWrapPos();
  if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button(tr("Remove"), ImVec2(110, 0))) {
    if (p->remove && p->remove(p->user, &pkg, pkg.version)) {
      // Selection is an index, and the list may be shorter after a removal: 3 becomes 2, while 0
      // stays 0. If the new index is not a listed package, package_list moves the selection on the
      // next frame.
      if (m->mod_selected_package > 0) m->mod_selected_package--;
    } else {
      mod_set_error(m);
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void package_detail(LauncherModel* m, const LauncherTheme* t, bool features) {
  const Provider* p = m->mod_provider;
  const ImVec4 muted = theme_vec4(t->text_muted);
  HalcynLauncherCModPackage pkg;
  // Covers an empty list, an index the provider no longer knows and a package that must not be
  // listed. Past this test `pkg` is filled and sealed.
  if (!package_fetch(p, m->mod_selected_package, &pkg) || !launcher_mod_package_listed(p, &pkg)) {
    ImGui::TextColored(muted, "%s", tr("Install or select a package to configure it."));
    return;
  }
  ImGui::TextColored(theme_vec4(t->highlight), "%s", pkg.name);
  ImGui::SameLine();
  ImGui::TextColored(muted, "%s", pkg.version);
  if (pkg.authors[0]) draw_linkified_mod_author(pkg.authors, pkg.author_links, pkg.author_link_count, t);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  if (pkg.source_url[0]) {
    ImGui::TextColored(muted, "%s", tr("Source: "));
    ImGui::SameLine(0, 0);
    draw_mod_link(pkg.source_label[0] ? pkg.source_label : tr("Project page"), pkg.source_url);
  }
  if (pkg.license[0]) ImGui::TextColored(muted, tr("License: %s"), pkg.license);
  ImGui::Spacing();
  // With a features view, switching and options belong to the features, so the package pane leaves
  // out both the checkbox and the options.
  if (!features) {
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(tr("Enabled"), &on) && (!p->package_enable || !p->package_enable(p->user, &pkg, on ? 1 : 0)))
      mod_set_error(m);
  }
  versions_combo(m, pkg);
  if (pkg.removable) remove_button(m, pkg);
  ImGui::Separator();
  if (!features && pkg.option_count > 0) package_options(m, t, pkg);
}

// Draws the list and repairs the selection. It must run before package_detail, which reads
// mod_selected_package in the same frame.
void package_list(LauncherModel* m, const LauncherTheme* t, bool features) {
  const Provider* p = m->mod_provider;
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  const int n = p->package_count(p->user);
  int first_listed = -1, drawn = 0;
  bool selected_listed = false;
  HalcynLauncherCModPackage pkg;
  for (int i = 0; i < n; i++) {
    if (!package_fetch(p, i, &pkg) || !launcher_mod_package_listed(p, &pkg)) continue;
    if (first_listed < 0) first_listed = i;
    // Noted before the search filter, so typing a query that hides the selected row does not
    // change what the detail pane shows.
    selected_listed |= i == m->mod_selected_package;
    if (!mod_text_matches(m->mod_search, &pkg)) continue;
    drawn++;
    char label[196];
    if (features) snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
    else snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version, tr(pkg.enabled ? "[enabled]" : "[disabled]"));
    // Two packages with the same name and version would otherwise share one widget id; the index
    // keeps them apart.
    ImGui::PushID(i);
    if (ImGui::Selectable(label, i == m->mod_selected_package, 0, ImVec2(0, 52))) m->mod_selected_package = i;
    ImGui::PopID();
    if (pkg.has_notice) ImGui::TextColored(theme_vec4(t->warn), "%s", pkg.notice);
  }
  if (drawn == 0) ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("No matching packages."));
  // Only a selection that is not listed at all is replaced: with 4 selected and packages 1 and 2
  // listed, it becomes 1. With nothing listed it stays, and package_detail shows its hint.
  if (first_listed >= 0 && !selected_listed) m->mod_selected_package = first_listed;
  ImGui::EndChild();
}

}  // namespace

// Needs a model whose provider has an install slot; the callback calls it untested, so callers
// check first, as draw_mod_packages does.
void draw_mod_install_button(LauncherModel* m) {
  const Provider* p = m->mod_provider;
  const char* ext = provider_text(p->install_extension, p->user, ".ravlet");
  const char* filter = provider_text(p->install_filter, p->user, "PSXHalcyn mod package (.ravlet)");
  char label[96], pattern[64];
  snprintf(label, sizeof label, "%s %s", tr("Install"), ext);
  // An extension of ".ravlet" gives the pattern "*.ravlet", so the provider's extension must bring
  // its own dot.
  snprintf(pattern, sizeof pattern, "*%s", ext);
  if (!ImGui::Button(label)) return;
  // The callback holds the raw `m` and `p`, and both must still be valid when the pick is
  // answered. A null path means nothing was picked and leaves the status text alone.
  ui_pick_file(m, tr("Install Mod Package"), {pattern}, filter, [m, p](const char* path) {
    if (!path) return;
    if (p->install(p->user, path))
      safe_copy(m->mods_status, sizeof m->mods_status, tr("Package installed. Changes apply when you press PLAY."));
    else
      mod_set_error(m);
  });
}

// Splits the author text into plain pieces and links by searching it for each link's name, and
// draws the pieces on one line without gaps. Names that don't occur in the text are not shown.
void draw_linkified_mod_author(const char* text, const HalcynLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* t) {
  if (!text || !text[0]) return;
  const ImVec4 muted = theme_vec4(t->text_muted);
  ImGui::TextColored(muted, "%s", tr("by: "));
  const std::string s = text;
  if (count > 8) count = 8;
  size_t pos = 0;
  auto plain = [&](size_t from, size_t to) {
    if (to <= from) return;
    ImGui::SameLine(0, 0);
    const std::string piece = s.substr(from, to - from);
    ImGui::TextColored(muted, "%s", piece.c_str());
  };
  if (count < 1 || !links) {
    plain(pos, s.size());
    return;
  }
  // Each turn takes the earliest name from `pos` on; on a tie the lower index wins. For "Ann and
  // Bob" with links Bob and Ann: Ann is found at 0 and `pos` becomes 3, then " and " is drawn
  // plain, Bob is linked at 8 and `pos` reaches 11, the end.
  while (pos < s.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < count; i++) {
      // An empty name would match at `pos` with length 0, so `pos` would never advance and the
      // loop would not end.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const size_t at = s.find(links[i].name, pos);
      // A name that isn't found gives npos, the largest size_t, which is never below `best`;
      // `which` then stays -1.
      if (at < best) {
        best = at;
        which = i;
      }
    }
    if (which < 0) {
      plain(pos, s.size());
      return;
    }
    plain(pos, best);
    ImGui::SameLine(0, 0);
    // The offset in the text serves as id, so a name that occurs twice gives two separate links.
    ImGui::PushID((int)best);
    draw_mod_link(links[which].name, links[which].url);
    ImGui::PopID();
    pos = best + strlen(links[which].name);
  }
}

void draw_mod_packages(LauncherModel* m, const LauncherTheme* t) {
  // The one place where the two package slots are tested; package_list and package_fetch rely on
  // it.
  if (!m || !m->mod_provider || !m->mod_provider->package_count || !m->mod_provider->package_get) return;
  const Provider* p = m->mod_provider;
  const bool features = feature_mode(p);
  if (p->install) {
    draw_mod_install_button(m);
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
  if (m->mods_status[0]) {
    ImGui::SameLine();
    ImGui::TextColored(theme_vec4(t->warn), "%s", m->mods_status);
  }
  ImGui::Spacing();
  package_list(m, t, features);
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  package_detail(m, t, features);
  ImGui::EndChild();
}

void draw_mods_page(LauncherModel* m, const LauncherTheme* t) {
  draw_rom_patch(m, t);  // a host that patches shows the row with or without mods
  const Provider* p = m->mod_provider;
  if (!p) return;
  draw_mod_presets(m, t);
  load_failures(t, p);
  if (feature_mode(p)) {
    if (ImGui::RadioButton(tr("Features"), m->mods_view == 0)) m->mods_view = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), m->mods_view == 1)) m->mods_view = 1;
    ImGui::Spacing();
  } else {
    // Also corrects a view left at 0, so the features view is never drawn for a provider that
    // lacks its slots.
    m->mods_view = 1;
  }
  if (m->mods_view == 0) draw_mod_features(m, t);
  else draw_mod_packages(m, t);
}
