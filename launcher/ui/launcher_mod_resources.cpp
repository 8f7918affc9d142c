// A mod feature's file resources: the "Files" section of the detail pane,
// choosing a resource through a picker, the walk through required ones
// still missing, the folder URLs the desktop's opener takes, and the links
// the Mods page draws. Links come from package data, so only http and https
// ones are opened; the one file: URL opened is that of an existing folder.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// How long the desktop's opener may take to hand the URL on (ms). One that
// is still running then has started what opens it (a file manager that
// runs in the foreground) and is left to run.
constexpr uint32_t kOpenerWaitMs = 2000;
// xdg-open's exit status when no program on this desktop can open the URL.
constexpr int kXdgNoHandler = 3;

// xdg-open from PATH, waited for: SDL_OpenURL forks and answers success
// before any opener has run, so it cannot tell whether one exists.
int desktop_open_url(const char* url, char* error, size_t size) {
  // The list ends with a null pointer and starts with the program's own name, as argv does.
  const char* const argv[] = {"xdg-open", url, nullptr};
  // Starts as a failure, so a result that leaves it unset is not taken for exit status 0 or for
  // kXdgNoHandler.
  int code = 1;
  const int r = platform_process_start_wait("xdg-open", argv, kOpenerWaitMs, &code);
  if (r == PLATFORM_START_RUNNING || (r == PLATFORM_START_EXITED && code == 0)) return 0;
  // Kept apart from other failures so that open_folder can show the path for the user to open by
  // hand, which helps when there is no opener but not when one broke.
  if (r == PLATFORM_START_NOT_FOUND || code == kXdgNoHandler) {
    snprintf(error, size, "%s", r == PLATFORM_START_NOT_FOUND ? "xdg-open was not found" : "no program opens it");
    return kLauncherOpenNoOpener;
  }
  snprintf(error, size, "xdg-open failed (exit status %d)", code);
  return kLauncherOpenFailed;
}

// Null selects desktop_open_url.
LauncherUrlOpener s_opener = nullptr;

bool is_folder_kind(const char* kind) { return strcmp(kind, "directory") == 0 || strcmp(kind, "folder") == 0; }

// All three calls are needed together: listing, reading and storing. Without them the "Files"
// section and the walk through missing files are both skipped.
bool resource_slots(const HalcynLauncherCModProvider* p) { return p && p->resources && p->resource_get && p->resource_set; }

// Clears the record first, so fields the provider leaves alone read as empty. The record is used
// only when the result is not zero.
int resource_fetch(const HalcynLauncherCModProvider* p, const char* package_id, const char* feature_id, int index,
                   HalcynLauncherCModResource* out) {
  memset(out, 0, sizeof *out);
  const int r = p->resource_get(p->user, package_id, feature_id, index, out);
  if (r) launcher_mod_seal(out);
  return r;
}

// The translated format must take exactly one %s. The argument must not point into mods_status,
// since snprintf does not allow its source and target to overlap.
void status_printf(LauncherModel* m, const char* format, const char* arg) {
  snprintf(m->mods_status, sizeof m->mods_status, tr(format), arg);
}

// Skips launcher_link_url_allowed, which would refuse a file: URL. What stands in for it is
// launcher_directory_url, which gives a URL only for a directory that exists now.
void open_folder(LauncherModel* m, const HalcynLauncherCModResource& r) {
  std::string url, error;
  if (!launcher_directory_url(r.path, &url, &error)) {
    if (!error.empty()) status_printf(m, "Could not open folder: %s", error.c_str());
    return;
  }
  char why[256] = "";
  const int opened = launcher_open_url(url.c_str(), why, sizeof why);
  if (opened == 0) {
    status_printf(m, "%s opened.", r.label);
    return;
  }
  if (opened == kLauncherOpenNoOpener) {
    status_printf(m, "No file manager found; the folder is %s", r.path);
    return;
  }
  status_printf(m, "Could not open folder: %s", why[0] ? why : tr("The system folder opener failed."));
}

void draw_resource(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCModFeature* f,
                   const HalcynLauncherCModResource& r) {
  const HalcynLauncherCModProvider* p = m->mod_provider;
  const bool folder = is_folder_kind(r.kind);
  ImGui::PushID(r.id);
  if (r.required) ImGui::TextUnformatted(r.label);
  else ImGui::Text("%s %s", r.label, tr("(optional)"));
  if (r.description[0]) ImGui::TextWrapped("%s", r.description);
  // Valid is highlighted. Not valid is a warning if the file is required or a path was chosen,
  // since either needs attention. An optional one left unselected is just muted.
  const LauncherColor& state = r.valid ? t->highlight : (r.required || r.path[0]) ? t->warn : t->text_muted;
  ImGui::TextColored(theme_vec4(state), "%s", r.status[0] ? r.status : tr("Not selected"));
  if (r.path[0]) {
    const char* name = lm_file_part(r.path);
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", name);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
  }
  const char* pick_label = folder ? (r.path[0] ? "Change folder" : "Select folder")
                                  : (r.path[0] ? "Change file" : "Select file");
  if (ImGui::Button(tr(pick_label))) pick_mod_feature_resource(m, f->package_id, f->id, &r, nullptr);
  // Only an optional resource can be cleared; a required one can only be changed for another.
  if (!r.required && r.path[0]) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Clear selection"))) {
      if (p->resource_set(p->user, f->package_id, f->id, r.id, "")) {
        status_printf(m, "%s selection cleared. Changes apply on PLAY.", r.label);
      } else {
        mod_set_error(m);
      }
    }
  }
  if (folder && r.path[0]) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Open folder"))) open_folder(m, r);
  }
  ImGui::Spacing();
  ImGui::PopID();
}

}  // namespace

// ---- Folder URLs --------------------------------------------------------------------

std::string launcher_directory_path_url(const char* path) {
  const std::string t = path ? path : "";
  std::string s = fs::path(t).lexically_normal().string();
  const bool network = t.size() >= 2 && (t[0] == '/' || t[0] == '\\') && (t[1] == '/' || t[1] == '\\');
  for (char& c : s)
    if (c == '\\') c = '/';
  if (network && s.compare(0, 2, "//") != 0) s.insert(0, s[0] == '/' ? "/" : "//");
  std::string url = s.empty() ? "file:///" : s.compare(0, 2, "//") == 0 ? "file:" : s[0] == '/' ? "file://" : "file:///";
  for (size_t i = 0; i < s.size(); i++) {
    // Unsigned, so that bytes above 127 print as two hex digits; a negative value would print as
    // eight and be cut by the buffer. A space becomes %20, and a two-byte UTF-8 letter becomes two
    // escapes.
    const unsigned char c = (unsigned char)s[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    // A colon stays only as the second character with a slash after it, as in "C:/"; elsewhere it
    // is escaped.
    const bool drive = c == ':' && i == 1 && s.size() > 2 && s[2] == '/';
    if (plain || drive) {
      url.push_back((char)c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      url.append(hex);
    }
  }
  return url;
}

// Both outputs are cleared first, so neither keeps text from an earlier call. The path is made
// absolute before the URL is built, because a file: URL has no working directory to be relative
// to.
bool launcher_directory_url(const char* path, std::string* url, std::string* error) {
  url->clear();
  error->clear();
  if (!path || !path[0]) {
    *error = "No folder selected.";
    return false;
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  std::error_code sc;
  if (fs::is_directory(absolute, sc)) {
    *url = launcher_directory_path_url(absolute.c_str());
    return true;
  }
  // A path that is not there is no system error to show.
  const bool missing = sc == std::errc::no_such_file_or_directory || sc == std::errc::not_a_directory;
  *error = sc && !missing ? sc.message() : "The selected folder does not exist.";
  return false;
}

// ---- Opener and links ------------------------------------------------------------------

void launcher_set_url_opener_for_test(LauncherUrlOpener opener) { s_opener = opener; }

// Both folders and links go through here, so a replaced opener sees them all. The error is emptied
// first, which lets callers print it even if the opener writes none. It does not check the URL;
// callers do that beforehand.
int launcher_open_url(const char* url, char* error, size_t size) {
  if (size) error[0] = 0;
  return (s_opener ? s_opener : desktop_open_url)(url, error, size);
}

bool launcher_link_url_allowed(const char* url) {
  if (!url) return false;
  for (const char* scheme : {"http://", "https://"})
    if (strncasecmp(url, scheme, strlen(scheme)) == 0 && url[strlen(scheme)]) return true;
  return false;
}

void draw_mod_link(const char* label, const char* url) {
  if (!ui_text_link(label)) return;
  if (!launcher_link_url_allowed(url)) {
    fprintf(stderr, "[hui] link not opened (only http and https): %.200s\n", url ? url : "");
    return;
  }
  char why[256];
  if (launcher_open_url(url, why, sizeof why) != 0) fprintf(stderr, "[hui] could not open link: %s\n", why);
}

// ---- Error rule, picks and the missing-resource walk ------------------------------------

void mod_set_error(LauncherModel* m) {
  const HalcynLauncherCModProvider* p = m->mod_provider;
  const char* text = p && p->last_error ? p->last_error(p->user) : nullptr;
  char kept[256];
  safe_copy(kept, sizeof kept, text && text[0] ? text : tr("The mod operation failed."));
  safe_copy(m->mods_status, sizeof m->mods_status, kept);
}

// Returns before the user has necessarily chosen; the result arrives through done, with a null
// path when nothing was picked and ok true only if the provider took the path. If the first test
// fails, done is not called.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const HalcynLauncherCModResource* resource,
                               std::function<void(const char* path, bool ok)> done) {
  if (!m || !m->mod_provider || !m->mod_provider->resource_set || !resource) return;
  std::vector<std::string> patterns;
  std::string rest = resource->patterns;
  // Splits at commas and drops empty parts: "*.bin,,*.dat" gives two patterns. Spaces are kept.
  // The step to end + 1 passes the size after the last part, which ends the loop.
  for (size_t at = 0; at <= rest.size();) {
    const size_t comma = rest.find(',', at);
    const size_t end = comma == std::string::npos ? rest.size() : comma;
    if (end > at) patterns.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  const HalcynLauncherCModProvider* p = m->mod_provider;
  // Copied because the callback may run after the caller's record, often a local of one frame, is
  // gone. The model and provider are held as plain pointers and have to outlive the picker.
  const std::string pkg = package_id, feat = feature_id, id = resource->id, label = resource->label;
  auto on_done = [m, p, pkg, feat, id, label, done](const char* path) {
    bool ok = false;
    if (path) {
      ok = p->resource_set(p->user, pkg.c_str(), feat.c_str(), id.c_str(), path) != 0;
      if (ok) snprintf(m->mods_status, sizeof m->mods_status, tr("%s verified. Changes apply on PLAY."), label.c_str());
      else mod_set_error(m);
    }
    // Runs after the status is set, so the walk below can open the next picker or put its own
    // message in place.
    if (done) done(path, ok);
  };
  if (is_folder_kind(resource->kind)) {
    ui_pick_folder(m, resource->label, std::move(on_done));
  } else {
    const char* description = resource->filter_name[0] ? resource->filter_name : nullptr;
    ui_pick_file(m, resource->label, std::move(patterns), description, std::move(on_done));
  }
}

// Opens one picker at a time and continues from its callback. If resources 2 and 3 are required
// and empty, a start at 0 opens 2, and success there resumes at 3. A cancelled picker ends the
// walk with a reminder; a refused path ends it with the provider's error left in place. The
// feature stays enabled in both cases.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first) {
  if (!m || !resource_slots(m->mod_provider)) return;
  const HalcynLauncherCModProvider* p = m->mod_provider;
  const int n = p->resources(p->user, package_id, feature_id);
  HalcynLauncherCModResource r;
  for (int i = first < 0 ? 0 : first; i < n; i++) {
    // Any path counts as chosen here, even one not marked valid; that case is left to the warning
    // colour in the "Files" section.
    if (!resource_fetch(p, package_id, feature_id, i, &r) || !r.required || r.path[0]) continue;
    const std::string pkg = package_id, feat = feature_id, label = r.label;
    pick_mod_feature_resource(m, package_id, feature_id, &r, [m, pkg, feat, label, i](const char* path, bool ok) {
      if (ok) prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
      else if (!path)
        snprintf(m->mods_status, sizeof m->mods_status, tr("%s not selected. Select it under Files before PLAY."),
                 label.c_str());
    });
    return;
  }
}

void draw_mod_feature_files(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCModFeature* f) {
  const HalcynLauncherCModProvider* p = m->mod_provider;
  if (!resource_slots(p)) return;
  const int n = p->resources(p->user, f->package_id, f->id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(theme_vec4(t->accent), "%s", tr("Files"));
  HalcynLauncherCModResource r;
  for (int i = 0; i < n; i++)
    if (resource_fetch(p, f->package_id, f->id, i, &r)) draw_resource(m, t, f, r);
}
