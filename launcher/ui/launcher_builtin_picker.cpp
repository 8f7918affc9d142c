// The launcher's own file, folder and save browser, for when no desktop
// dialog can run: one folder listed at a time (folders first, then the
// matching files, each in case-blind name order), a typed folder path, Up
// and Home, and one confirm button whose meaning follows the mode. Paths
// that do not fit the browser's fields are refused, never cut, so a cut
// path can never name (and overwrite) another file.
#include <dirent.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"

namespace fs = std::filesystem;

// The one picker's whole state: a request fills it, the browser's actions edit it, and a finish
// resets it to defaults. Every function below works on it directly, so only one request can be
// pending, and opening another drops the first without calling its callback.
BuiltinPickerState g_picker;

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder. A missing or unreadable
// path is simply false.
bool is_dir(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The cast matters: bytes of UTF-8 names above 127 may be negative as plain char, which tolower
// must not be given.
std::string lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string file_name(const std::string& p) { return fs::path(p).filename().string(); }

// Stores a path in a field when it fits; else logs and leaves the field.
template <size_t N>
bool store(char (&field)[N], const std::string& path) {
  // The size must stay below N to leave room for the terminator: a field of 8 bytes takes 7
  // characters.
  if (path.size() >= N) {
    fprintf(stderr, "[picker] path longer than %zu bytes ignored: %.80s...\n", N - 1, path.c_str());
    return false;
  }
  memcpy(field, path.c_str(), path.size() + 1);
  return true;
}

void set_error(const char* text) { snprintf(g_picker.error, sizeof g_picker.error, "%s", text); }

// The error_code overload does not throw when the working folder has been removed; "." stands in
// then.
std::string current_folder() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

// The starting folder of a request; a start file is also selected.
std::string start_folder(LauncherModel* m, const std::string& start) {
  // Returns the file's folder and, except when picking folders, puts the file in the name field. A
  // bare "game.z64" has an empty parent, which the caller replaces with the working folder.
  auto from_file = [](const std::string& file) {
    if (g_picker.mode != 2) store(g_picker.name, file);
    return fs::path(file).parent_path().string();
  };
  if (!start.empty()) {
    if (is_file(start)) return from_file(start);
    if (is_dir(start)) return start;
  }
  // With no usable start path, the order is the current ROM's folder, the folder holding the
  // AppImage, HOME, then the working folder. HOME is not checked here; the caller tests whatever
  // comes back.
  const char* rom = m ? launcher_model_rom_path(m) : nullptr;
  if (rom && is_file(rom)) return from_file(rom);
  const char* appimage = getenv("HALCYN_APPIMAGE_PATH");
  if (appimage) {
    const std::string parent = fs::path(appimage).parent_path().string();
    if (is_dir(parent)) return parent;
  }
  if (const char* home = getenv("HOME")) return home;
  return current_folder();
}

// Only while the modal's contents are drawn does a finish close the popup:
// a confirm from outside a frame must not touch the toolkit.
bool finish_closes_popup = false;

// The popup is closed before the callback runs, while the toolkit's current popup is still this
// one.
void finish(const char* path) {
  if (finish_closes_popup) ImGui::CloseCurrentPopup();
  builtin_picker_finish(path);
}

}  // namespace

void open_builtin_picker(LauncherModel* m, PickRequest request) {
  // The reset clears the previous request's name, error and overwrite question. The mode must be
  // set before start_folder runs, since that reads it to decide whether to preselect a file.
  g_picker = BuiltinPickerState{};
  g_picker.open = true;
  g_picker.mode = request.mode;
  g_picker.embedded = request.embedded;
  g_picker.patterns = std::move(request.patterns);
  g_picker.description = std::move(request.description);
  g_picker.on_done = std::move(request.on_done);
  const char* fallback = request.mode == 2 ? "Select folder" : request.mode == 1 ? "Save file" : "Select file";
  snprintf(g_picker.title, sizeof g_picker.title, "%s", request.title.empty() ? fallback : request.title.c_str());
  std::string folder = start_folder(m, request.start_path);
  if (!is_dir(folder)) folder = current_folder();
  // A folder too long for the field is replaced by the working folder, not shortened.
  if (!store(g_picker.folder, folder)) store(g_picker.folder, current_folder());
  g_picker.focus_name = true;
}

// Compares the file name alone, ignoring case. Only a leading star is a wildcard: "*.z64" accepts
// "GAME.Z64", while "a*.z64" matches just a file of that literal name. No patterns, or an empty
// one, accept everything.
bool builtin_picker_matches(const char* path) {
  if (g_picker.patterns.empty()) return true;
  const std::string name = lower(file_name(path ? path : ""));
  for (const std::string& raw : g_picker.patterns) {
    const std::string pat = lower(raw);
    if (pat.empty() || pat == "*" || pat == "*.*") return true;
    if (name == pat) return true;
    if (pat[0] == '*') {
      const std::string tail = pat.substr(1);
      // The size test keeps the subtraction from wrapping on names shorter than the tail. For
      // "game.z64" and ".z64" the comparison starts at 8 - 4 = 4.
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
  }
  return false;
}

void builtin_picker_finish(const char* path) {
  // The callback is moved out and the state reset before it is called, so a callback that opens
  // another picker keeps its new request. For the same reason path must not point into g_picker,
  // whose fields are already reset when the callback reads it. Null means cancelled.
  std::function<void(const char*)> done = std::move(g_picker.on_done);
  g_picker = BuiltinPickerState{};
  if (done) done(path);
}

// Reads the folder afresh on each call, and the drawing code calls it once a frame, so changes on
// disk show up by themselves.
std::vector<PickerEntry> builtin_picker_list() {
  std::vector<PickerEntry> out;
  DIR* d = opendir(g_picker.folder);
  if (!d) {
    // An error already showing is kept, so this message does not replace a more specific one on
    // the next frame.
    if (!g_picker.error[0]) set_error("Unable to open this folder.");
    return out;
  }
  const std::string base = g_picker.folder;
  // Avoids a doubled slash at the root: "/" gives "/roms", not "//roms".
  const std::string sep = !base.empty() && base.back() == '/' ? "" : "/";
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const std::string path = base + sep + e->d_name;
    bool dir = e->d_type == DT_DIR;
    // A link's entry type says nothing about its target, and some file systems report no type at
    // all; both need a stat to tell folders from files.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;  // a broken link
      dir = S_ISDIR(st.st_mode);
    }
    if (g_picker.mode == 2 && !dir) continue;
    if (!dir && !builtin_picker_matches(path.c_str())) continue;
    out.push_back({path, dir});
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return lower(file_name(a.path)) < lower(file_name(b.path));
  });
  return out;
}

void builtin_picker_folder_entered() {
  if (is_dir(g_picker.folder)) g_picker.error[0] = 0;
  else set_error("That folder does not exist or cannot be opened.");
}

// "/home/user" goes to "/home", and "/" stays where it is. A relative single name such as "roms"
// has an empty parent and is left alone. The name is cleared because it may hold the full path of
// a file in the folder being left.
void builtin_picker_up() {
  const std::string parent = fs::path(g_picker.folder).parent_path().string();
  if (parent.empty()) return;
  if (store(g_picker.folder, parent)) g_picker.name[0] = g_picker.error[0] = 0;
}

void builtin_picker_home() {
  const char* home = getenv("HOME");
  if (home && store(g_picker.folder, home)) g_picker.name[0] = g_picker.error[0] = 0;
}

// A clicked file puts its full listed path in the name field, which is also what the list compares
// to highlight the selected row.
void builtin_picker_click(const PickerEntry& entry) {
  if (entry.is_dir) {
    if (store(g_picker.folder, entry.path)) g_picker.name[0] = g_picker.error[0] = 0;
  } else if (store(g_picker.name, entry.path)) {
    g_picker.error[0] = 0;
  }
}

// Agreement to overwrite was given for the earlier name, so an edited one must be asked about
// again.
void builtin_picker_name_edited() { g_picker.confirm_overwrite = false; }

const char* builtin_picker_confirm_label() {
  if (g_picker.mode == 2) return "Use this folder";
  if (g_picker.mode == 1) return g_picker.confirm_overwrite ? "Overwrite" : "Save here";
  return "Use selected file";
}

void builtin_picker_confirm() {
  if (g_picker.mode == 2) {
    // The folder is copied first because finishing resets g_picker, and the callback would
    // otherwise be handed the cleared field.
    if (is_dir(g_picker.folder)) finish(std::string(g_picker.folder).c_str());
    else set_error("Open an existing folder first.");
    return;
  }
  if (g_picker.mode != 1) {
    // A typed name is taken in the listed folder, as the save mode does.
    const fs::path typed(g_picker.name);
    // With "/roms" listed, "a.z64" becomes "/roms/a.z64"; an absolute path is used as typed. An
    // empty name stays empty and so fails the file test below.
    const std::string chosen =
        typed.is_absolute() || !g_picker.name[0] ? typed.string() : (fs::path(g_picker.folder) / typed).string();
    if (is_file(chosen) && builtin_picker_matches(chosen.c_str())) {
      finish(chosen.c_str());
    } else if (!g_picker.description.empty()) {
      snprintf(g_picker.error, sizeof g_picker.error, "Select an existing file matching: %s",
               g_picker.description.c_str());
    } else {
      set_error("Select an existing file of the right type.");
    }
    return;
  }
  const fs::path typed(g_picker.name);
  // A name ending in a slash, such as "saves/", has no file part and is refused like an empty one.
  if (!g_picker.name[0] || typed.filename().empty()) {
    set_error("Type a file name to save as.");
    return;
  }
  const fs::path target = typed.is_absolute() ? typed : fs::path(g_picker.folder) / typed;
  const std::string parent = target.has_parent_path() ? target.parent_path().string() : g_picker.folder;
  if (!is_dir(parent)) {
    set_error("That folder does not exist.");
    return;
  }
  // The first press on an existing target only raises the question and changes the button to
  // "Overwrite"; the second press passes this test and finishes.
  if (exists(target.string()) && !g_picker.confirm_overwrite) {
    g_picker.confirm_overwrite = true;
    set_error("That file already exists. Press Overwrite to replace it.");
    return;
  }
  finish(target.string().c_str());
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme* t, bool in_popup) {
  finish_closes_popup = in_popup;
  ImGui::TextColored(theme_vec4(t->accent), "%s", g_picker.title);
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", "Built-in browser (no desktop file-picker service required)");
  if (!g_picker.description.empty())
    ImGui::TextColored(theme_vec4(t->text_muted), "Showing: %s", g_picker.description.c_str());
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted(launcher_i18n_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                       ImGuiInputTextFlags_EnterReturnsTrue))
    builtin_picker_folder_entered();
  if (ImGui::Button("Up", ImVec2(82, 30))) builtin_picker_up();
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) builtin_picker_home();
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  const std::vector<PickerEntry> entries = builtin_picker_list();
  // The click is acted on after the loop, so the folder and name stay the same for all rows of
  // this frame. The pointer stays valid because entries is not changed.
  const PickerEntry* clicked = nullptr;
  for (const PickerEntry& e : entries) {
    char label[1400];
    // The toolkit shows the text before "##" and takes the row's identity from the whole label,
    // full path included.
    snprintf(label, sizeof label, "%s%s##%s", e.is_dir ? "[Folder] " : "", file_name(e.path).c_str(), e.path.c_str());
    const bool selected = !e.is_dir && e.path == g_picker.name;
    if (ImGui::Selectable(label, selected, ImGuiSelectableFlags_AllowDoubleClick)) clicked = &e;
  }
  ImGui::EndChild();
  if (clicked) builtin_picker_click(*clicked);
  if (g_picker.mode != 2) {
    ImGui::TextUnformatted(g_picker.mode == 1 ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    // Focus is requested once per opening; asking every frame would keep pulling it back from the
    // folder field and the buttons.
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name))
      builtin_picker_name_edited();
  }
  if (g_picker.error[0]) ImGui::TextColored(theme_vec4(t->warn), "%s", g_picker.error);
  ImGui::Dummy(ImVec2(0, 6));
  // Confirming may already have finished the request and reset the state, so Cancel is skipped in
  // that frame and nothing after this point reads g_picker.
  if (ImGui::Button(builtin_picker_confirm_label(), ImVec2(180, 34))) {
    builtin_picker_confirm();
  } else {
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) finish(nullptr);
  }
  finish_closes_popup = false;
}

void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme* t) {
  // An embedded request gets no modal here.
  if (!g_picker.open || g_picker.embedded) return;
  // Requested on every frame while the picker is open, so g_picker.open decides whether the modal
  // is up.
  ImGui::OpenPopup("##builtin_picker_modal");
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (!ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  draw_builtin_rom_picker_contents(m, t, true);
  ImGui::EndPopup();
}
