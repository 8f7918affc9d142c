// The custom-content page and its import confirmation. The page keeps no
// state: everything comes from the provider's slots and the model's
// custom-content fields, which the frame's poll refreshes before drawing.
// The type and entry records a slot fills are sealed before they are read.
#include "launcher/ui/launcher_custom_content.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

using Provider = HalcynLauncherCCustomContentProvider;

// The provider fills fixed-size arrays; without a terminator, later string reads would run past
// the end. Taking the array by reference supplies its size, and a plain pointer does not compile.
template <size_t N>
void seal(char (&text)[N]) {
  text[N - 1] = 0;
}

bool type_fetch(const Provider* p, int index, HalcynLauncherCCustomContentType* out) {
  // Fields that the provider leaves unset then read as empty. A type without an id counts as not
  // fetched, since the import is started by type id.
  memset(out, 0, sizeof *out);
  if (!p->type(p->context, index, out)) return false;
  seal(out->id);
  seal(out->label);
  seal(out->description);
  seal(out->extensions);
  seal(out->filter_label);
  return out->id[0] != 0;
}

// Unlike a type, an entry with an empty id is kept; entry_row then leaves out its folder button.
bool entry_fetch(const Provider* p, int index, HalcynLauncherCCustomContentEntry* out) {
  memset(out, 0, sizeof *out);
  if (!p->entry(p->context, index, out)) return false;
  seal(out->id);
  seal(out->name);
  seal(out->kind);
  seal(out->description);
  seal(out->path);
  seal(out->status);
  seal(out->badge);
  seal(out->badge_detail);
  return true;
}

void wrapped(const ImVec4& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

bool import_button(const char* label, float width, const HalcynLauncherCCustomContentType& type) {
  const bool clicked = ImGui::Button(tr(label), ImVec2(width, 34));
  // The buttons sit in a group that may be disabled, and the flag keeps the description readable
  // there.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && type.description[0])
    ImGui::SetTooltip("%s", type.description);
  return clicked;
}

// Step 3 to 5: the content types' buttons and the open-folder button.
void import_row(LauncherModel* m) {
  const Provider* p = m->content_provider;
  bool drawn = false;
  // Importing needs all four callbacks. Without one of them the import buttons are left out, but
  // the folder button below can still appear.
  if (p->start && p->status && p->types && p->type) {
    HalcynLauncherCCustomContentType file{}, folder{}, probe;
    bool has_file = false, has_folder = false;
    const int n = p->types(p->context);
    // Only the first file type and the first folder type get a button. With file A, file B and
    // folder C, the row offers A and C, and the loop stops once both are found.
    for (int i = 0; i < n && !(has_file && has_folder); i++) {
      if (!type_fetch(p, i, &probe)) continue;
      if (probe.folder && !has_folder) folder = probe, has_folder = true;
      else if (!probe.folder && !has_file) file = probe, has_file = true;
    }
    // Blocks a second pick while an import runs, a confirmation is pending or the picker is open,
    // so the pending path and name are not replaced midway.
    const bool disabled = launcher_model_custom_content_busy(m) || m->content_import_pending || g_picker.open;
    ImGui::BeginDisabled(disabled);
    if (has_file && import_button("Import...", 140, file)) content_pick(m, &file);
    if (has_folder) {
      if (has_file) ImGui::SameLine();
      if (import_button("Import folder...", 160, folder)) content_pick(m, &folder);
    }
    ImGui::EndDisabled();
    drawn = has_file || has_folder;
  }
  if (p->openFolder) {
    // Joins the row only if an import button was drawn; otherwise it would attach to whatever came
    // before.
    if (drawn) ImGui::SameLine();
    if (ImGui::Button(tr("Open folder"), ImVec2(140, 34))) launcher_model_custom_content_open_folder(m, "");
  }
}

void review_choice(LauncherModel* m, const HalcynLauncherCCustomContentField& f,
                   HalcynLauncherCCustomContentValue& v) {
  const Provider* p = m->content_provider;
  const float w = std::min(620.0f, ImGui::GetContentRegionAvail().x);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 2));
  const bool table = ImGui::BeginTable("##review_choice_row", 2, ImGuiTableFlags_NoSavedSettings, ImVec2(w, 0));
  // The padding matters only to BeginTable, and popping it here keeps the style stack balanced on
  // the early return too.
  ImGui::PopStyleVar();
  if (!table) return;
  // The label takes 45 % of the row up to 240 pixels: a width of 620 would give 279 and is capped
  // at 240, while 400 gives 180.
  ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, std::min(0.45f * w, 240.0f));
  ImGui::TableSetupColumn("##choice", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextWrapped("%s", f.label[0] ? f.label : f.id);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
  // Fetches one option on demand into the caller's record. False means there is no callback or the
  // provider refused that index, and the option is then skipped.
  auto option_at = [&](int i, HalcynLauncherCCustomContentOption* o) {
    memset(o, 0, sizeof *o);
    if (!p->reviewOption || !p->reviewOption(p->context, f.id, i, o)) return false;
    seal(o->value);
    seal(o->label);
    return true;
  };
  // Starts from the raw value, so a value that matches no option is still shown.
  std::string preview = v.value;
  HalcynLauncherCCustomContentOption o;
  for (int i = 0; i < f.option_count; i++)
    if (option_at(i, &o) && strcmp(o.value, v.value) == 0) {
      preview = o.label[0] ? o.label : o.value;
      break;
    }
  if (ImGui::BeginCombo("##review_choice", preview.c_str())) {
    for (int i = 0; i < f.option_count; i++) {
      if (!option_at(i, &o)) continue;
      const bool selected = strcmp(o.value, v.value) == 0;
      ImGui::PushID(i);
      // The value is stored, not the label, which is display text and may differ from it.
      if (ImGui::Selectable(o.label[0] ? o.label : o.value, selected)) safe_copy(v.value, sizeof v.value, o.value);
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndTable();
}

void review_form(LauncherModel* m, const LauncherTheme* t) {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(theme_vec4(t->highlight), "%s", tr("Review your courses"));
  ImGui::TextWrapped("%s", tr("Check the details below, then import your courses."));
  ImGui::Spacing();
  // A negative count draws no fields, and one above 256 stops at 256.
  const int n = std::clamp(m->review_field_count, 0, 256);
  for (int i = 0; i < n; i++) {
    const HalcynLauncherCCustomContentField& f = m->review_fields[i];
    HalcynLauncherCCustomContentValue& v = m->review_values[i];
    // The field id keeps apart the widgets that share a label, such as "##review_text", from one
    // field to the next.
    ImGui::PushID(f.id);
    if (f.kind == 1) {
      review_choice(m, f, v);
    } else {
      ImGui::TextWrapped("%s", f.label[0] ? f.label : f.id);
      ImGui::SetNextItemWidth(std::min(620.0f, ImGui::GetContentRegionAvail().x));
      // Edits go straight into the model's review values, so they last across frames and are in
      // place when the form is submitted.
      ImGui::InputText("##review_text", v.value, sizeof v.value);
    }
    if (f.help[0]) wrapped(theme_vec4(t->text_muted), f.help);
    // A choice without help text gets no extra gap, so consecutive choice rows stay close
    // together.
    if (f.kind != 1 || f.help[0]) ImGui::Spacing();
    ImGui::PopID();
  }
  if (m->content_message[0]) {
    wrapped(theme_vec4(t->warn), m->content_message);
    ImGui::Spacing();
  }
  if (neon_cta("##review_import", tr("Import courses"), ImVec2(180, 36), m->review_ready != 0, true))
    launcher_model_custom_content_review_submit(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 36))) launcher_model_custom_content_review_cancel(m);
}

// Step 6: the import's state, progress and detail, and the review form.
bool status_block(LauncherModel* m, const LauncherTheme* t) {
  // Returns true only when the review form was drawn. The form shows content_message itself, and
  // the caller uses the result to avoid showing it twice.
  const HalcynLauncherCCustomContentStatus& s = m->content_status;
  if (s.state == kContentIdle) {
    // The outcome of a cancel stays in view until the next import.
    if (s.message[0]) {
      ImGui::Spacing();
      wrapped(theme_vec4(t->text_muted), s.message);
    }
    return false;
  }
  ImGui::Spacing();
  const LauncherColor& colour = s.state == kContentFailed ? t->warn : s.state == kContentComplete ? t->ok : t->accent;
  const char* message = s.message;
  // The provider's own message wins; the texts below fill in only when it is empty.
  if (!message[0]) {
    if (s.state == kContentReview) message = tr("A few details need your review.");
    else if (launcher_model_custom_content_busy(m)) message = tr("Importing custom content...");
    else if (s.state == kContentComplete) message = tr("Import complete.");
    else message = tr("Import failed.");
  }
  wrapped(theme_vec4(colour), message);
  if (s.state == kContentImporting) {
    char overlay[32];
    // A negative progress means the amount is unknown: the bar stays empty and reads "Working...".
    // A progress of 40 gives "40%" and a fill of 0.4.
    if (s.progress >= 0) snprintf(overlay, sizeof overlay, "%d%%", s.progress);
    else safe_copy(overlay, sizeof overlay, tr("Working..."));
    ImGui::ProgressBar(s.progress >= 0 ? (float)s.progress / 100.0f : 0.0f, ImVec2(-1, 22), overlay);
  }
  if (s.detail[0]) ImGui::TextWrapped("%s", s.detail);
  // The button needs the provider's reviewCancel callback, so an import cannot be cancelled here
  // without one.
  if (s.state == kContentImporting && m->content_provider->reviewCancel &&
      ImGui::Button(tr("Cancel import"), ImVec2(0, 30)))
    launcher_model_custom_content_cancel(m);
  if (s.state == kContentReview && launcher_model_custom_content_review_available(m)) {
    review_form(m, t);
    return true;
  }
  return false;
}

void entry_row(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCCustomContentEntry& e, int index) {
  const Provider* p = m->content_provider;
  ImGui::PushID(e.id);
  // Entry ids may be empty or repeated, so the index is added to keep each row's button distinct.
  ImGui::PushID(index);
  ImGui::TextUnformatted(e.name[0] ? e.name : e.id);
  if (e.kind[0]) {
    ImGui::SameLine();
    ImGui::TextColored(theme_vec4(t->text_muted), "(%s)", e.kind);
  }
  if (e.description[0]) ImGui::TextWrapped("%s", e.description);
  if (e.status[0]) wrapped(theme_vec4(e.warning ? t->warn : t->text_muted), e.status);
  if (p->openFolder && e.id[0] && ImGui::SmallButton(tr("Open folder")))
    launcher_model_custom_content_open_folder(m, e.id);
  // The hover test refers to the last item drawn: the folder button if there is one, otherwise the
  // text above it. Drawing something in between would move the tooltip.
  if (e.path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path);
  if (e.badge[0]) {
    // The "(?)" mark appears only when there is detail to show, and the hover test after it
    // depends on this text being the last item.
    ImGui::TextColored(theme_vec4(t->warn), "%s%s", e.badge, e.badge_detail[0] ? " (?)" : "");
    if (e.badge_detail[0] && ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
      ImGui::TextUnformatted(e.badge_detail);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::PopID();
  ImGui::PopID();
}

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  // Blank text has to leave here, because the length below is computed from a valid first
  // position.
  if (a == std::string::npos) return "";
  // For "  .zip " the first kept position is 2 and the last is 5, so 4 characters remain.
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

// Derives a default name from the last path component: "/mods/track.v2.zip" becomes "track.v2",
// and the folder "/mods/track.v2/" also gives "track.v2" because only files lose an extension.
// `size` must be at least 1, as size - 1 is used for the text and one byte for the terminator.
void content_display_name(const char* path, bool folder, char* out, size_t size) {
  std::string s = path ? path : "";
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  const size_t cut = s.find_last_of("/\\");
  std::string name = cut == std::string::npos ? s : s.substr(cut + 1);
  if (!folder) {
    const size_t dot = name.find_last_of('.');
    // A dot in first place is kept, so ".pack" does not turn into an empty name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
  }
  // Reached for an empty path or one made of separators only, such as "/".
  if (name.empty()) name = "Custom content";
  // A name cut to fit never ends inside a UTF-8 character.
  size_t n = std::min(name.size(), size - 1);
  while (n > 0 && n < name.size() && ((unsigned char)name[n] & 0xC0) == 0x80) n--;
  memcpy(out, name.data(), n);
  out[n] = 0;
}

// Records the pick without importing; draw_content_import_modal asks for confirmation first. An
// empty or null path changes nothing.
void content_picked(LauncherModel* m, const char* type_id, bool folder, const char* path) {
  if (!path || !path[0]) return;
  // The terminator needs a byte too, so a path as long as the buffer is refused. Cutting it would
  // name a different file.
  if (strlen(path) >= sizeof m->content_pending_path) {
    safe_copy(m->content_message, sizeof m->content_message, tr("The selected path is too long to import."));
    return;
  }
  safe_copy(m->content_pending_type, sizeof m->content_pending_type, type_id);
  safe_copy(m->content_pending_path, sizeof m->content_pending_path, path);
  content_display_name(path, folder, m->content_pending_name, sizeof m->content_pending_name);
  m->content_message[0] = 0;
  // Set once the type, path and name are in place, since this flag is what opens the confirmation.
  m->content_import_pending = 1;
}

void content_pick(LauncherModel* m, const HalcynLauncherCCustomContentType* type) {
  PickRequest r;
  const bool folder = type->folder != 0;
  r.mode = folder ? 2 : 0;
  r.title = folder ? "Import custom content folder" : "Import custom content";
  r.description = type->filter_label;
  const std::string list = type->extensions;
  // Splits the comma-separated list: ".zip, .pak" yields ".zip" and ".pak", and blank pieces are
  // dropped. Without a further comma, `at` ends up at size + 1, which stops the loop.
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = list.find(',', at);
    const size_t end = comma == std::string::npos ? list.size() : comma;
    const std::string piece = trimmed(list.substr(at, end - at));
    if (!piece.empty()) r.patterns.push_back(piece);
    at = end + 1;
  }
  // The id is copied because the callback can run after the caller's type record is gone;
  // import_row passes a local. The model is captured as a pointer and must outlive the picker.
  const std::string id = type->id;
  r.on_done = [m, id, folder](const char* path) { content_picked(m, id.c_str(), folder, path); };
  ui_pick(m, std::move(r));
}

void draw_custom_content(LauncherModel* m, const LauncherTheme* t) {
  if (!launcher_model_custom_content_available(m)) return;
  const Provider* p = m->content_provider;
  ImGui::TextColored(theme_vec4(t->highlight), "%s", tr("Custom Content"));
  if (p->intro_text && p->intro_text[0]) ImGui::TextWrapped("%s", p->intro_text);
  ImGui::Spacing();
  import_row(m);
  const bool review = status_block(m, t);
  if (m->content_message[0] && !review) {
    ImGui::Spacing();
    wrapped(theme_vec4(t->warn), m->content_message);
  }
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(theme_vec4(t->highlight), "%s", tr("Installed content"));
  ImGui::Spacing();
  const int n = p->count(p->context);
  // Also covers a negative count from the provider.
  if (n < 1) {
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("No custom content installed yet."));
    return;
  }
  // One record serves all rows, which works because entry_fetch zeroes it each time. An entry that
  // cannot be fetched is skipped.
  HalcynLauncherCCustomContentEntry e;
  for (int i = 0; i < n; i++)
    if (entry_fetch(p, i, &e)) entry_row(m, t, e, i);
}

void draw_content_import_modal(LauncherModel* m, const LauncherTheme* t) {
  const char* title = "Import custom content";
  if (!launcher_model_custom_content_available(m)) return;
  // Opened only when not open yet, so the popup is not started again each frame while the import
  // is pending.
  if (m->content_import_pending && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!m->content_import_pending) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centred only when it appears, so the user can move it afterwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0));
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(tr("Content name"));
  // Focus goes to the name field once; doing this every frame would take it back from the other
  // controls.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##content_name", m->content_pending_name, sizeof m->content_pending_name);
  wrapped(theme_vec4(t->text_muted), m->content_pending_path);
  ImGui::TextWrapped("%s", tr("This content will be checked before anything is installed."));
  // Needs a non-empty name and no running import.
  const bool can = !launcher_model_custom_content_busy(m) && m->content_pending_name[0];
  ImGui::BeginDisabled(!can);
  // The import call runs only on a click. If it fails, `open` stays true, and the window remains
  // with the name as typed and any message below.
  if (ImGui::Button(tr("Import"), ImVec2(120, 34)) &&
      launcher_model_custom_content_import(m, m->content_pending_type, m->content_pending_path,
                                           m->content_pending_name))
    open = false;
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 34))) open = false;
  if (m->content_message[0]) wrapped(theme_vec4(t->warn), m->content_message);
  if (!open) {
    // Import, Cancel and the title bar's close button all end here. If the flag stayed set, the
    // popup would open again on the next frame.
    m->content_import_pending = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
