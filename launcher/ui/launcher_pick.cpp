// File pick requests: the desktop dialog first, the built-in browser when
// the desktop has none or it cannot run, and the requests the game panel,
// the BIOS rows and the setup wizard build.
#include "launcher/ui/launcher_pick.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"

// Set when the desktop dialog could not give an answer. ui_pick does not test it, so a later
// request still tries the desktop dialog first.
bool g_native_picker_failed = false;

namespace {

// Holds the desktop dialog's answer, and the next such pick overwrites it. A callback that needs
// the path for longer must copy it.
char g_pick_buf[512];

// False for a null or empty path and for a folder. stat follows symbolic links, so a link to a
// file counts as a file.
bool regular_file(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// With a desktop dialog, on_done runs before this function returns; otherwise the whole request
// moves on to the built-in browser. Callers must not rely on either timing.
void ui_pick(LauncherModel* m, PickRequest request) {
  if (launcher_native_file_picker_available()) {
    // These pointers refer to the strings inside `request`, so it must not be moved or changed
    // until the dialog call is over.
    std::vector<const char*> patterns;
    for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    const char* description = request.description.empty() ? nullptr : request.description.c_str();
    const int count = (int)patterns.size();
    const char* const* list = count ? patterns.data() : nullptr;
    // A mode other than 0, 1 or 2 keeps -1 and so goes to the built-in browser.
    int r = -1;
    if (request.mode == 1) r = launcher_try_pick_save_file(title, list, count, description, g_pick_buf, sizeof g_pick_buf);
    else if (request.mode == 2) r = launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf);
    else if (request.mode == 0) r = launcher_try_pick_file(title, list, count, description, g_pick_buf, sizeof g_pick_buf);
    // 1 means a path was picked and 0 that the dialog ran without a pick, which the callback sees
    // as null. Both are final; any other result falls through to the built-in browser.
    if (r == 1 || r == 0) {
      if (request.on_done) request.on_done(r == 1 ? g_pick_buf : nullptr);
      return;
    }
    g_native_picker_failed = true;
  }
  open_builtin_picker(m, std::move(request));
}

void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> on_done) {
  PickRequest r;
  if (title) r.title = title;
  r.patterns = std::move(patterns);
  if (description) r.description = description;
  r.on_done = std::move(on_done);
  ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_done) {
  PickRequest r;
  r.mode = 2;
  if (title) r.title = title;
  r.on_done = std::move(on_done);
  ui_pick(m, std::move(r));
}

void request_bios_picker(LauncherModel* m, const char* title, bool embedded) {
  PickRequest r;
  r.title = title && title[0] ? title : "Select BIOS file";
  const HalcynLauncherCHost* h = m ? m->host : nullptr;
  // The host's patterns count only when there is a list with a positive count; null entries in it
  // are skipped. Otherwise the two default patterns apply.
  if (h && h->bios_patterns && h->bios_pattern_count > 0) {
    for (int i = 0; i < h->bios_pattern_count; i++)
      if (h->bios_patterns[i]) r.patterns.emplace_back(h->bios_patterns[i]);
    r.description = h->bios_filter && h->bios_filter[0] ? h->bios_filter : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
  }
  if (m && m->settings.bios_path[0]) r.start_path = m->settings.bios_path;
  r.embedded = embedded;
  r.on_done = [m](const char* path) {
    if (path) launcher_model_request_bios_path(m, path);
  };
  ui_pick(m, std::move(r));
}

// Differs from request_rom_picker only in where the path goes: the callback keeps the slot number
// by value. A null path leaves the slot as it was.
void request_disc_slot_picker(LauncherModel* m, int slot, const char* title, const char* const* patterns, int count,
                              const char* description, bool embedded) {
  PickRequest r = rom_pick_request(m, title, patterns, count, description, embedded);
  r.on_done = [m, slot](const char* path) {
    if (path) launcher_model_set_disc_path(m, slot, path);
  };
  ui_pick(m, std::move(r));
}

// Builds the request without on_done; the caller adds it before ui_pick, or the picked path goes
// nowhere.
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool embedded) {
  PickRequest r;
  r.title = title && title[0] ? title : "Select game file";
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) r.patterns.emplace_back(patterns[i]);
  if (description) r.description = description;
  r.embedded = embedded;
  const char* rom = m ? launcher_model_rom_path(m) : nullptr;
  const char* hint = getenv("HALCYN_DISC_HINT");
  // The current game wins over the HALCYN_DISC_HINT environment variable, and each counts only if
  // it names an existing regular file. If neither does, start_path stays empty.
  if (regular_file(rom)) r.start_path = rom;
  else if (regular_file(hint)) r.start_path = hint;
  return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool embedded) {
  PickRequest r = rom_pick_request(m, title, patterns, count, description, embedded);
  r.on_done = [m](const char* path) {
    if (path) launcher_model_set_rom(m, path);
  };
  ui_pick(m, std::move(r));
}
