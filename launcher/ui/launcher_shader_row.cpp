// The shader row of the video panel and the preset list behind it: a walk
// of "assets/shaders" for .glsl and .glslp files (private "_" and "."
// parts skipped), their labels, and which preset a stored path names. The
// launcher only stores the chosen path; the game's renderer reads the files.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_settings_page.h"

namespace fs = std::filesystem;

// Finds the shader files on disk, turns them into labelled entries and draws the row that picks
// one. draw_shader_row rescans into this shared list before it works out the preview, so files
// added while the launcher is open show up without a restart. Picking an entry passes through
// shader_stored_text, which shortens the path, and shader_path_matches later recognises that short
// form against the full paths held here. Each scan replaces the list, so references into it must
// not be kept across a refresh.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// Used instead of the asset folder while s_root_seam is set. The flag is separate so that an empty
// override still counts as one.
std::string s_root_for_test;
bool s_root_seam = false;

// Uses the type the directory walk already knows where it can. A symlink, or an entry of unknown
// type, is asked again with the link followed, so a link to a regular file counts and a broken
// link does not.
bool regular_file(const fs::directory_entry& e) {
  std::error_code ec;
  const fs::file_status known = e.symlink_status(ec);
  if (!ec && fs::status_known(known) && !fs::is_symlink(known)) return fs::is_regular_file(known);
  ec.clear();
  const fs::file_status followed = e.status(ec);
  return !ec && fs::is_regular_file(followed);
}

// Checks folders as well as the file name: "crt/_lib/blur.glsl" is private because of "_lib".
// Callers pass a path relative to the root, so a dot folder above the root hides nothing.
bool private_part(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string s = part.string();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

}  // namespace

// The asset lookup is kept after the first call that yields a path. The returned pointer belongs
// to a static string and must not be freed; an override's text changes with the next override.
const char* shader_presets_root() {
  static std::string root;
  if (s_root_seam) return s_root_for_test.c_str();
  if (root.empty()) root = asset("assets/shaders");
  return root.c_str();
}

// Null ends the override and brings the asset folder back.
void shader_presets_set_root_for_test(const char* root) {
  s_root_seam = root != nullptr;
  s_root_for_test = root ? root : "";
}

// Drops the extension, turns separators into spaces and capitalises each word:
// "crt/scan-lines.glslp" becomes "Crt Scan Lines". Two files differing only in extension therefore
// share a label.
std::string shader_preset_label(const std::string& relative) {
  fs::path p(relative);
  std::string label = p.replace_extension().generic_string();
  bool start = true;
  for (char& c : label) {
    if (c == '-' || c == '/' || c == '_') c = ' ';
    if (start && isalpha((unsigned char)c)) c = (char)toupper((unsigned char)c);
    // Set after the separator was replaced, so the letter following a "-", "/" or "_" starts a
    // word.
    start = isspace((unsigned char)c) != 0;
  }
  return label;
}

// Empties the list first, so a null, missing or unreadable root leaves no stale entries. An error
// during the walk ends it and keeps what was found so far.
void shader_presets_scan(const char* root_text, std::vector<ShaderPresetEntry>* out) {
  out->clear();
  const fs::path root(root_text ? root_text : "");
  std::error_code ec;
  const fs::file_status st = fs::status(root, ec);
  if (ec || !fs::status_known(st) || !fs::exists(st)) return;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    if (!regular_file(e)) continue;
    std::string ext = e.path().extension().string();
    // Lowercased so that "CRT.GLSL" is accepted too.
    for (char& c : ext) c = (char)tolower((unsigned char)c);
    if (ext != ".glsl" && ext != ".glslp") continue;
    std::error_code rel_ec;
    const fs::path rel = fs::relative(e.path(), root, rel_ec);
    if (rel_ec || rel.empty() || private_part(rel)) continue;
    out->push_back({shader_preset_label(rel.generic_string()), e.path().generic_string()});
  }
  // Directory order is unspecified; sorting by label bytes keeps the menu steady between scans.
  std::sort(out->begin(), out->end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return strcmp(a.label.c_str(), b.label.c_str()) < 0; });
}

void refresh_shader_presets() { shader_presets_scan(shader_presets_root(), &g_shader_presets); }

// Compares the files on disk, not their spelling, so a relative and an absolute path to one file
// match. The stored path is tried as it stands, then as an asset path; a file that does not exist
// matches nothing.
bool shader_path_matches(const char* entry_path, const char* stored) {
  if (!entry_path || !stored || !stored[0]) return false;
  std::error_code ec;
  if (fs::equivalent(entry_path, stored, ec) && !ec) return true;
  ec.clear();
  return fs::equivalent(entry_path, asset(stored), ec) && !ec;
}

// For "SUPER NINTENDO" the result is rebuilt under "assets/shaders", for example
// "assets/shaders/crt/a.glsl"; other systems get a path relative to the working directory. When no
// relative path can be formed, the entry's path is stored whole.
std::string shader_stored_text(const LauncherModel* m, const std::string& entry_path) {
  std::error_code ec;
  const bool snes = m->system_name && strcmp(m->system_name, "SUPER NINTENDO") == 0;
  const fs::path base = snes ? fs::path(asset("assets/shaders")) : fs::current_path(ec);
  if (ec) return fs::path(entry_path).generic_string();
  const fs::path rel = fs::relative(entry_path, base, ec);
  if (ec || rel.empty()) return fs::path(entry_path).generic_string();
  return snes ? (fs::path("assets/shaders") / rel).generic_string() : rel.generic_string();
}

// The first matching entry gives the text. "Custom" means a path is stored but matches no scanned
// preset, such as a file browsed from another folder.
std::string shader_preview(const LauncherModel* m) {
  const char* stored = m->settings.shader_path;
  for (const ShaderPresetEntry& e : g_shader_presets)
    if (shader_path_matches(e.path.c_str(), stored)) return e.label;
  return stored[0] ? "Custom" : "None";
}

std::string s_folder_note;

// Creates the folder first, so there is something to open on a fresh install. Each outcome fills
// the note, and two of the three name the folder for opening by hand.
bool shader_folder_open(std::string* note) {
  std::error_code ec;
  const char* root = shader_presets_root();
  fs::create_directories(root, ec);
  std::string url, error;
  if (ec) error = ec.message();
  else launcher_directory_url(root, &url, &error);
  char why[256] = "";
  const int opened = error.empty() ? launcher_open_url(url.c_str(), why, sizeof why) : kLauncherOpenFailed;
  if (opened == 0) {
    *note = std::string("Opened ") + root + " in the file manager.";
    return true;
  }
  if (opened == kLauncherOpenNoOpener) {
    *note = std::string("No file manager found; the folder is ") + root;
    return false;
  }
  // A folder or URL error takes precedence, then the opener's own reason, then a general text.
  if (error.empty()) error = why[0] ? why : "no file manager could be started";
  *note = std::string("Could not open ") + root + ": " + error + ". Add presets to that folder.";
  return false;
}

void draw_shader_row(LauncherModel* m, const LauncherTheme* t) {
  if (!m || !m->offers_shaders) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", launcher_i18n_text("Shader"));
  if (launcher_model_setting_unsaved(m, &m->settings.shader_path)) settings_unsaved_mark(t);
  ImGui::SameLine(0, t->space_m);
  const float g = t->space_s;
  const float avail = ImGui::GetContentRegionAvail().x;
  refresh_shader_presets();
  const std::string preview = shader_preview(m);
  const char* stored = m->settings.shader_path;
  // Leaves room for the three fixed-width buttons and their gaps: 500 available with a gap of 8
  // gives 500 - 214 - 24 = 262. Below 120 the combo stops shrinking.
  const float w = avail - 78 - 72 - 64 - 3 * g;
  ImGui::SetNextItemWidth(w > 120 ? w : 120);
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(launcher_i18n_text("None"), !stored[0])) launcher_model_clear_shader_path(m);
    for (size_t i = 0; i < g_shader_presets.size(); i++) {
      const ShaderPresetEntry& e = g_shader_presets[i];
      // Labels can repeat, so the index keeps the ImGui IDs apart.
      ImGui::PushID((int)i);
      if (ImGui::Selectable(e.label.c_str(), shader_path_matches(e.path.c_str(), m->settings.shader_path)))
        launcher_model_set_shader_path(m, shader_stored_text(m, e.path).c_str());
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path.c_str());
      ImGui::PopID();
    }
    // A disabled entry shows what is in use when no preset in the list can be highlighted.
    if (m->settings.shader_path[0] && preview == "Custom")
      ImGui::Selectable(launcher_i18n_text("Custom"), true, ImGuiSelectableFlags_Disabled);
    ImGui::EndCombo();
  } else if (stored[0] && ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", stored);
  }
  ImGui::SameLine(0, g);
  // A null path leaves the setting as it was. A chosen path is handed over as the picker gives it,
  // without shader_stored_text.
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                 [m](const char* path) { if (path) launcher_model_set_shader_path(m, path); });
  ImGui::SameLine(0, g);
  if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) shader_folder_open(&s_folder_note);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Open assets/shaders to add presets."));
  ImGui::SameLine(0, g);
  ImGui::BeginDisabled(!m->settings.shader_path[0]);
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
  // Wrapped: the note names the folder, which the user may need to find by hand.
  if (!s_folder_note.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->text_muted));
    ImGui::TextWrapped("%s", s_folder_note.c_str());
    ImGui::PopStyleColor();
  }
}
