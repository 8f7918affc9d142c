// The "Features" view of the Mods page: the grouped, sorted feature list
// with a switch per feature, "Disable all", the detail pane (author line,
// links, camera note, files, validation, options), the option widgets the
// lobby room draws too, and the preset combo at the top of the page. The
// list and every record are rebuilt from the provider each frame.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_mods.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

const char kExperimentalNote[] =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char kDeveloperNote[] =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// The text widgets share one editing id and one edit buffer; the integer
// widgets keep a value and the text it came from per widget id.
ImGuiID s_text_editing = 0;
char s_text_buffer[128];
struct IntegerEdit {
  int64_t value = 0;
  std::string text;
};
// An entry is made on a widget's first draw and is not removed here. draw_mod_feature_option
// pushes the option's id before drawing; any other caller has to push distinct ids too, or two
// integer options would share one entry and overwrite each other's edit.
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;

// The calls tested here are the ones this view uses without another look. The others (install, the
// diagnostics, choice_get, last_error) are optional, and are tested at the point of use, so a new
// use of one of them needs its own test.
bool features_ready(const HalcynLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_get && p->option_get && p->enable && p->set_option;
}

void value_copy(char (&buffer)[128], const char* value) { safe_copy(buffer, sizeof buffer, value); }

// The text is printed unformatted, so a percent sign in a package's tooltip is shown as it stands.
void tooltip_wrapped(const char* text) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void status_line(LauncherModel* m, const LauncherTheme* t) {
  if (!m->mods_status[0]) return;
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->warn));
  // Zero wraps at the right edge of the window rather than at a fixed width, so a long provider
  // error stays readable.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(m->mods_status);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void maturity_mark(const LauncherTheme* t, int maturity) {
  // Other values draw nothing and skip the SameLine at the end too, so what the caller draws next
  // starts where the mark would have been.
  if (maturity != 1 && maturity != 2) return;
  ImGui::TextColored(theme_vec4(maturity == 1 ? t->warn : t->highlight), "%s", maturity == 1 ? "EXP" : "DEV");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s\n%s", tr(maturity == 1 ? "EXPERIMENTAL" : "DEVELOPER"),
                      tr(maturity == 1 ? kExperimentalNote : kDeveloperNote));
  ImGui::SameLine();
}

// One switch row of the list, under the package and feature ids.
void feature_row(LauncherModel* m, const LauncherTheme* t, const ModFeatureListItem& row) {
  const HalcynLauncherCModProvider* p = m->mod_provider;
  const HalcynLauncherCModFeature& f = row.feature;
  // Feature ids need to be unique only within their package, so both ids go on the stack; every
  // row uses the same "##enabled" label.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##enabled", &on)) {
    // The tick is a local copy of the provider's state. If the provider refuses the switch, the
    // next frame reads the old state and the box springs back, leaving the error in the status
    // line. Only a successful switch to on starts the walk through missing files.
    if (!p->enable(p->user, f.package_id, f.id, on ? 1 : 0)) mod_set_error(m);
    else if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", tr(f.enabled ? "Disable" : "Enable"), f.name);
  ImGui::SameLine();
  if (f.attention) {
    ImGui::TextColored(theme_vec4(t->warn), "!");
    if (ImGui::IsItemHovered() && f.status[0]) ImGui::SetTooltip("%s", f.status);
    ImGui::SameLine();
  }
  maturity_mark(t, f.maturity);
  char label[320];
  // Two lines: the name, then the package and version, for example "Free Look" over "Camera Pack
  // 1.2". A package without a name shows its id, and the two spaces appear only when there is a
  // version. Overlong text is cut to the buffer.
  snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
           f.version[0] ? "  " : "", f.version);
  // The selection is the provider's index, not the position in the sorted and filtered rows, so
  // searching does not change which feature it means.
  if (ImGui::Selectable(label, row.index == m->mod_selected_feature, 0, ImVec2(0, 44)))
    m->mod_selected_feature = row.index;
  ImGui::PopID();
  ImGui::PopID();
}

void feature_list(LauncherModel* m, const LauncherTheme* t, const std::vector<ModFeatureListItem>& rows, int listed) {
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
  // Groups are found as runs of equal names, so the rows must arrive sorted with each group
  // together. The run starts at row i itself, so end is at least i + 1 and the loop moves on.
  // Groups A, A, B give the runs 0 to 1 and 2 to 2.
  for (size_t i = 0; i < rows.size();) {
    const char* group = rows[i].feature.group;
    size_t end = i;
    while (end < rows.size() && strcmp(rows[end].feature.group, group) == 0) end++;
    ImGui::PushID(group[0] ? group : "##general");
    // Set on every frame while there is search text, so a match cannot stay hidden in a collapsed
    // group.
    if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
    const bool open = ImGui::CollapsingHeader(group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen);
    if (open)
      for (size_t k = i; k < end; k++) feature_row(m, t, rows[k]);
    ImGui::PopID();
    i = end;
  }
  // The count taken before the search filter tells the two empty cases apart: 8 listed features
  // and no rows means the search matched none, while 0 listed means there is nothing to search.
  if (rows.empty())
    ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                       tr(listed > 0 ? "No matching features." : "No mod features installed."));
  ImGui::EndChild();
}

void camera_note(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCModFeature& f) {
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(theme_vec4(t->accent), "%s", tr("3D camera controls"));
  if (f.enabled) {
    ImGui::TextWrapped("%s", tr("This mod adds live camera input. Review the current right-stick and keyboard "
                                "bindings before playing."));
    if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
  } else {
    ImGui::TextWrapped("%s", tr("Enable this feature to expose its camera bindings on the Controller page."));
  }
  ImGui::Spacing();
}

void validation(const LauncherTheme* t, const HalcynLauncherCModProvider* p, const HalcynLauncherCModFeature& f) {
  // Both calls are optional; a provider without them gets no "Validation" section, and neither
  // does a feature with a count of zero.
  if (!p->feature_diagnostic_count || !p->feature_diagnostic) return;
  const int n = p->feature_diagnostic_count(p->user, f.package_id, f.id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::TextColored(theme_vec4(t->accent), "%s", tr("Validation"));
  ImGui::Separator();
  const ImVec4 muted = theme_vec4(t->text_muted);
  for (int i = 0; i < n; i++) {
    HalcynLauncherCModDiagnostic d;
    // Cleared for each entry, so a field the provider leaves unset reads as empty instead of
    // showing the previous entry's text.
    memset(&d, 0, sizeof d);
    if (!p->feature_diagnostic(p->user, f.package_id, f.id, i, &d)) continue;
    launcher_mod_seal(&d);
    ImGui::PushID(i);
    ImGui::TextColored(d.severity == 2 ? theme_vec4(t->warn) : muted, "%s", d.message);
    if (d.subject[0]) ImGui::TextColored(muted, tr("Resource: %s"), d.subject);
    // The second name decides whether the line appears. With "a" and "b" it reads "a / b"; with
    // only the second it reads "b", without the slash. A translated format has to keep all three
    // %s in this order.
    if (d.involved_second[0])
      ImGui::TextColored(muted, tr("Also involved: %s%s%s"), d.involved_first, d.involved_first[0] ? " / " : "",
                         d.involved_second);
    ImGui::PopID();
  }
}

void configuration(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCModFeature& f) {
  if (f.option_count <= 0) return;
  const HalcynLauncherCModProvider* p = m->mod_provider;
  ImGui::Spacing();
  ImGui::Separator();
  // The heading last drawn. It starts empty, so leading options without a group follow the
  // separator with no heading; options without a group after a named one get "Configuration".
  // Options are drawn in the provider's order, so a group that is split up gets its heading again.
  char group[sizeof(HalcynLauncherCModOption::group)] = "";
  for (int i = 0; i < f.option_count; i++) {
    HalcynLauncherCModOption o;
    memset(&o, 0, sizeof o);
    if (!p->option_get(p->user, f.package_id, f.id, i, &o)) continue;
    launcher_mod_seal(&o);
    if (strcmp(o.group, group) != 0) {
      safe_copy(group, sizeof group, o.group);
      ImGui::Spacing();
      ImGui::TextColored(theme_vec4(t->accent), "%s", o.group[0] ? o.group : tr("Configuration"));
      ImGui::Separator();
    }
    draw_mod_feature_option(m, &f, &o);
  }
}

// Draws from the caller's copy of the record, so a switch or option changed further down shows in
// the header on the next frame. Sections with nothing to show leave themselves out: files,
// validation and options each test their own counts.
void detail_pane(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCModFeature& f) {
  const ImVec4 muted = theme_vec4(t->text_muted);
  ImGui::TextColored(theme_vec4(t->highlight), "%s", f.name);
  if (f.maturity == 1 || f.maturity == 2) {
    ImGui::SameLine();
    ImGui::TextColored(theme_vec4(f.maturity == 1 ? t->warn : t->highlight), "%s",
                       tr(f.maturity == 1 ? "EXPERIMENTAL" : "DEVELOPER"));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    ImGui::TextColored(muted, "%s", f.group);
  }
  ImGui::TextColored(muted, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                     f.version[0] ? " " : "", f.version);
  if (f.authors[0]) draw_linkified_mod_author(f.authors, f.author_links, f.author_link_count, t);
  if (f.source_url[0]) {
    ImGui::TextColored(muted, "%s", tr("Source: "));
    ImGui::SameLine(0, 0);
    // The URL is package data and is passed on as it is; draw_mod_link checks its scheme when the
    // link is clicked.
    draw_mod_link(f.source_label[0] ? f.source_label : tr("Project page"), f.source_url);
  }
  if (f.maturity == 1 || f.maturity == 2) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(f.maturity == 1 ? t->warn : t->highlight));
    ImGui::TextWrapped("%s", tr(f.maturity == 1 ? kExperimentalNote : kDeveloperNote));
    ImGui::PopStyleColor();
    ImGui::Spacing();
  }
  if (f.description[0]) ImGui::TextWrapped("%s", f.description);
  ImGui::Spacing();
  if (f.camera) camera_note(m, t, f);
  draw_mod_feature_files(m, t, &f);
  if (f.status[0]) {
    ImGui::Spacing();
    ImGui::TextColored(f.attention ? theme_vec4(t->warn) : muted, "%s", f.status);
  }
  validation(t, m->mod_provider, f);
  configuration(m, t, f);
}

}  // namespace

// ---- Option widgets ----------------------------------------------------------------------

namespace {

// The option's label, then the field's place and width: a 230-pixel field
// at 260 pixels in a wide pane; in a narrow one the field narrows, and goes
// under the label when even that would cut it.
float option_label_and_field(const char* label) {
  // Both are read before the label is drawn, because drawing it moves the cursor. For 600 pixels
  // the field is 230 wide at 260. For 400 it is 220 wide (55 percent), placed at 180 if the label
  // fits in that. For 200 the share is 110, under the 120 minimum, so the field goes below the
  // label at the full 200.
  const float start = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
  ImGui::TextUnformatted(label);
  if (avail >= 260 + 230) {
    ImGui::SameLine(start + 260);
    return 230;
  }
  const float field = avail * 0.55f < 230 ? avail * 0.55f : 230;
  const float label_w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().ItemSpacing.x;
  if (avail - field >= label_w && field >= 120) {
    ImGui::SameLine(start + avail - field);
    return field;
  }
  return avail < 230 ? avail : 230;
}

}  // namespace

// Returns true only on the frame a choice is clicked, with the new text in value; the caller
// stores it. choice_at supplies the choices, so the widget does not need to know about a provider.
bool draw_mod_choice_option(const HalcynLauncherCModOption* o, char value[128], const ModChoiceAt& choice_at) {
  ImGui::SetNextItemWidth(option_label_and_field(o->label));
  auto fetch = [&](int i, HalcynLauncherCModChoice* c) {
    memset(c, 0, sizeof *c);
    if (!choice_at(i, c)) return false;
    launcher_mod_seal(c);
    return true;
  };
  char preview[128];
  // The raw value is the fallback, so a stored value that matches none of the choices is still
  // visible in the closed combo.
  safe_copy(preview, sizeof preview, value);
  HalcynLauncherCModChoice c;
  for (int i = 0; i < o->choice_count; i++)
    if (fetch(i, &c) && strcmp(c.value, value) == 0) {
      safe_copy(preview, sizeof preview, c.label[0] ? c.label : c.value);
      break;
    }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview)) {
    for (int i = 0; i < o->choice_count; i++) {
      if (!fetch(i, &c)) continue;
      const bool selected = strcmp(c.value, value) == 0;
      ImGui::PushID(i);
      if (ImGui::Selectable(c.label, selected)) {
        safe_copy(value, 128, c.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

// Returns true once, when an edited field loses focus, and not for each key typed. Until then
// value is untouched.
bool draw_mod_text_option(const HalcynLauncherCModOption* o, char value[128]) {
  ImGui::SetNextItemWidth(option_label_and_field(o->label));
  const ImGuiID id = ImGui::GetID("##text");
  // While this field is being edited the buffer belongs to the user, and reloading it would undo
  // the typing on each frame. At other times it follows the option, so a value changed elsewhere
  // shows up.
  if (id != s_text_editing) safe_copy(s_text_buffer, sizeof s_text_buffer, o->value);
  ImGui::InputText("##text", s_text_buffer, sizeof s_text_buffer);
  if (ImGui::IsItemActivated()) s_text_editing = id;
  bool taken = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    safe_copy(value, 128, s_text_buffer);
    taken = true;
  }
  // The id test keeps this field from ending an edit that another one has just begun.
  if (ImGui::IsItemDeactivated() && s_text_editing == id) s_text_editing = 0;
  return taken;
}

bool draw_mod_integer_option(const HalcynLauncherCModOption* o, char value[128]) {
  const float field_w = option_label_and_field(o->label);
  const ImGuiID id = ImGui::GetID("##integer");
  IntegerEdit& edit = s_integer_edits[id];
  // Reloads only when the option's text differs from the text last seen, so a half-typed number
  // survives from frame to frame. It also takes back a refused value: after committing "7" over
  // "5", an option that still says "5" no longer matches and the field returns to 5.
  if (edit.text != o->value) {
    edit.value = mod_integer_snap(mod_integer_parse(o->value, o->minimum), o->minimum, o->maximum, 1);
    edit.text = o->value;
  }
  // A step of zero or less counts as 1, which keeps the overflow limits below valid for both
  // directions.
  const int64_t step = o->step > 0 ? o->step : 1;
  // The step buttons are our own: this toolkit's built-in ones trip its
  // edit bookkeeping when a typed value is applied.
  const float button = ImGui::GetFrameHeight(), gap = ImGui::GetStyle().ItemInnerSpacing.x;
  // The group makes the field and both buttons one item, so the caller's hover test for the
  // tooltip covers all three.
  ImGui::BeginGroup();
  ImGui::SetNextItemWidth(field_w - 2 * (button + gap));
  ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, nullptr, nullptr, "%lld");
  // Both states are read here because the buttons drawn next become ImGui's last item.
  const bool left_after_edit = ImGui::IsItemDeactivatedAfterEdit();
  const bool typing = ImGui::IsItemActive();
  ImGui::SameLine(0, gap);
  bool stepped = false;
  if (ImGui::Button("-##integer_step", ImVec2(button, button))) {
    // Stops at the end of the 64-bit range instead of overflowing: with step 10, a value of
    // INT64_MIN + 5 becomes INT64_MIN. The option's own limits are applied afterwards by the snap.
    edit.value = edit.value < INT64_MIN + step ? INT64_MIN : edit.value - step;
    stepped = true;
  }
  ImGui::SameLine(0, gap);
  if (ImGui::Button("+##integer_step", ImVec2(button, button))) {
    edit.value = edit.value > INT64_MAX - step ? INT64_MAX : edit.value + step;
    stepped = true;
  }
  ImGui::EndGroup();
  // Commits when a typed edit has ended, or when a button was pressed while the field was not
  // active. Merely typing returns false, so unfinished numbers do not reach the provider.
  if (!left_after_edit && !(stepped && !typing)) return false;
  edit.value = mod_integer_snap(edit.value, o->minimum, o->maximum, step);
  snprintf(value, 128, "%lld", (long long)edit.value);
  // Records the committed text, so if the option reports the same text next frame there is nothing
  // to reload.
  edit.text = value;
  return true;
}

// Every kind works on a text copy of the value and reports a change; the single set_option call
// below then stores it. Kind 0 is a switch holding "true" or "false", 1 a choice, 3 free text, and
// all others are treated as integers.
void draw_mod_feature_option(LauncherModel* m, const HalcynLauncherCModFeature* f, const HalcynLauncherCModOption* o) {
  const HalcynLauncherCModProvider* p = m->mod_provider;
  ImGui::PushID(o->id);
  char value[128];
  value_copy(value, o->value);
  if (o->read_only) ImGui::BeginDisabled();
  bool changed = false;
  if (o->kind == 0) {
    bool on = strcmp(value, "true") == 0;
    if (ImGui::Checkbox(o->label, &on)) {
      value_copy(value, on ? "true" : "false");
      changed = true;
    }
  } else if (o->kind == 1) {
    changed = draw_mod_choice_option(o, value, [&](int i, HalcynLauncherCModChoice* c) {
      // choice_get is not among the calls features_ready demands. Without it each fetch fails, and
      // the combo shows the raw value with an empty list.
      return p->choice_get && p->choice_get(p->user, f->package_id, f->id, o->id, i, c);
    });
  } else if (o->kind == 3) {
    changed = draw_mod_text_option(o, value);
  } else {
    changed = draw_mod_integer_option(o, value);
  }
  if (o->read_only) ImGui::EndDisabled();
  // Tests the item drawn last, so it must stay directly after the widget. Disabled items normally
  // do not count as hovered; the flag lets a read-only option still explain itself.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && o->tooltip[0]) tooltip_wrapped(o->tooltip);
  if (!o->read_only && changed && !p->set_option(p->user, f->package_id, f->id, o->id, value)) mod_set_error(m);
  ImGui::PopID();
}

// ---- Presets ---------------------------------------------------------------------------------

void draw_mod_presets(LauncherModel* m, const LauncherTheme* t) {
  // The preset calls below are used without a test, so a count other than zero has to mean that
  // the provider is there and has them.
  const int count = launcher_model_preset_count(m);
  if (count == 0) return;
  const HalcynLauncherCModProvider* p = m->mod_provider;
  HalcynLauncherCModPresetState* state = reinterpret_cast<HalcynLauncherCModPresetState*>(&m->settings);
  const char* current_text = p->preset_current(p->user, state);
  char current[sizeof(HalcynLauncherCModPreset::id)] = "";
  const bool has_current = current_text != nullptr;
  // Copied before preset_get runs, so the comparisons do not depend on how long the provider keeps
  // its string. A null pointer means no preset is current, and the combo then reads "Custom".
  if (has_current) safe_copy(current, sizeof current, current_text);
  auto preset_at = [&](int i, HalcynLauncherCModPreset* r) {
    memset(r, 0, sizeof *r);
    if (!p->preset_get(p->user, i, r)) return false;
    launcher_mod_seal(r);
    return true;
  };
  char preview[sizeof(HalcynLauncherCModPreset::label)];
  safe_copy(preview, sizeof preview, tr("Custom"));
  HalcynLauncherCModPreset r;
  for (int i = 0; i < count; i++)
    if (has_current && preset_at(i, &r) && strcmp(r.id, current) == 0) safe_copy(preview, sizeof preview, r.label);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("Preset"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(280);
  if (ImGui::BeginCombo("##mod_preset", preview)) {
    for (int i = 0; i < count; i++) {
      if (!preset_at(i, &r)) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(r.label, has_current && strcmp(r.id, current) == 0)) launcher_model_apply_preset(m, r.id);
      if (ImGui::IsItemHovered() && r.description[0]) ImGui::SetTooltip("%s", r.description);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Individual options remain editable."));
  ImGui::Spacing();
}

// ---- Disable all and the view ------------------------------------------------------------

void mod_disable_all(LauncherModel* m) {
  const HalcynLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->feature_count || !p->feature_get || !p->enable) return;
  const char* done = tr("All mod features disabled. Changes apply on PLAY.");
  const int n = p->feature_count(p->user);
  struct Switch {
    std::string package_id, id;
  };
  // Only the features to switch are kept: a huge count costs no memory.
  std::vector<Switch> targets;
  HalcynLauncherCModFeature f;
  for (int i = 0; i < n; i++) {
    if (!launcher_mod_feature_fetch(p, i, &f)) {
      mod_set_error(m);
      return;
    }
    // Concealed features keep their state, and those already off are left out, so that undoing a
    // failure cannot turn on something the user had off.
    if (f.enabled && !launcher_mod_feature_concealed(p, &f)) targets.push_back({f.package_id, f.id});
  }
  for (size_t k = 0; k < targets.size(); k++) {
    if (p->enable(p->user, targets[k].package_id.c_str(), targets[k].id.c_str(), 0)) continue;
    // The message is saved first because the enable calls that follow may replace the provider's
    // last error.
    char kept[256] = "";
    const char* error = p->last_error ? p->last_error(p->user) : nullptr;
    if (error && error[0]) safe_copy(kept, sizeof kept, error);
    // Turns the earlier ones on again in reverse order. If the third of A, B, C fails, k is 2 and
    // j runs 1, 0: B, then A. With k at 0 the loop does not run. Results are not checked here; the
    // first error is the one reported.
    for (size_t j = k; j-- > 0;) p->enable(p->user, targets[j].package_id.c_str(), targets[j].id.c_str(), 1);
    if (kept[0]) safe_copy(m->mods_status, sizeof m->mods_status, kept);
    else mod_set_error(m);
    return;
  }
  safe_copy(m->mods_status, sizeof m->mods_status, done);
}

void draw_mod_features(LauncherModel* m, const LauncherTheme* t) {
  if (!m || !features_ready(m->mod_provider)) return;
  const HalcynLauncherCModProvider* p = m->mod_provider;
  const int n = p->feature_count(p->user);
  if (p->install) {
    draw_mod_install_button(m);
    ImGui::SameLine();
  }
  if (ImGui::Button(tr("Disable all"))) mod_disable_all(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                           sizeof m->mod_search);
  // Drawn after the buttons and before the list, so "Disable all" reports in the same frame, while
  // an error from a list row or the detail pane appears in the next.
  status_line(m, t);
  ImGui::Spacing();

  std::vector<ModFeatureListItem> rows;
  int listed = 0, first_listed = -1;
  bool selected_listed = false;
  if (n < 1) {
    m->mod_selected_feature = 0;
  } else {
    // Features can disappear between frames: with 5 left, a selection of 7 becomes 4.
    if (m->mod_selected_feature >= n) m->mod_selected_feature = n - 1;
    ModFeatureListItem row;
    for (int i = 0; i < n; i++) {
      row.index = i;
      if (!launcher_mod_feature_fetch(p, i, &row.feature) || !launcher_mod_feature_listed(p, &row.feature)) continue;
      listed++;
      if (first_listed < 0) first_listed = i;
      // Noted before the search test, so a selected feature that the search hides stays selected
      // and its details remain open.
      selected_listed |= i == m->mod_selected_feature;
      if (mod_feature_text_matches(m->mod_search, &row.feature)) rows.push_back(row);
    }
    // A stable sort keeps the provider's order for rows that compare equal, so they do not swap
    // places from one frame to the next.
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    // Moves the selection only when its feature is no longer listed: to the top row shown, or to
    // the first listed feature when the search hides all of them.
    if (listed > 0 && !selected_listed) m->mod_selected_feature = rows.empty() ? first_listed : rows[0].index;
  }
  feature_list(m, t, rows, listed);
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
  HalcynLauncherCModFeature f;
  // Fetched again after the list is drawn, so a row clicked or switched in this frame already
  // shows here. The listed test is repeated because the selection can still point at an unlisted
  // feature when nothing is listed.
  if (n > 0 && launcher_mod_feature_fetch(p, m->mod_selected_feature, &f) && launcher_mod_feature_listed(p, &f))
    detail_pane(m, t, f);
  else
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Install or select a feature to configure it."));
  ImGui::EndChild();
}
