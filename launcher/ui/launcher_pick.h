// File pick requests and the launcher's built-in file browser. A request
// says what to pick and what to do with the answer; `ui_pick` runs the
// desktop dialog and falls back to the built-in browser (one for the whole
// launcher, `g_picker`) when no desktop dialog can run. The answer always
// arrives through the request's callback: a path, or null for a cancel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;

struct PickRequest {
  int mode = 0;  // 0 open a file, 1 save a file, 2 choose a folder
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  std::string start_path;  // where the built-in browser starts
  bool embedded = false;   // the requester draws the browser itself
  std::function<void(const char* path)> on_done;
};

// Set the first time a desktop dialog cannot run; never cleared.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* m, PickRequest request);
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> on_done);
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_done);
void request_bios_picker(LauncherModel* m, const char* title, bool embedded);
void request_disc_slot_picker(LauncherModel* m, int slot, const char* title, const char* const* patterns, int count,
                              const char* description, bool embedded);

// The game panel's ROM request, without a callback.
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool embedded);
// rom_pick_request with the set-ROM callback, handed to ui_pick.
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool embedded);

// The built-in browser's state; the listing is read again on every draw.
struct BuiltinPickerState {
  bool open = false;
  bool embedded = false;
  bool focus_name = false;
  int mode = 0;
  char title[96] = "Select file";
  char folder[1024] = "";
  char name[1024] = "";
  char error[256] = "";
  bool confirm_overwrite = false;
  std::vector<std::string> patterns;
  std::string description;
  std::function<void(const char*)> on_done;
};
extern BuiltinPickerState g_picker;

struct PickerEntry {
  std::string path;
  bool is_dir;
};

void open_builtin_picker(LauncherModel* m, PickRequest request);
bool builtin_picker_matches(const char* path);
void builtin_picker_finish(const char* path);
// The current folder's rows, folders first, each kind in name order; sets
// the error line when the folder cannot be listed.
std::vector<PickerEntry> builtin_picker_list();
// The browser's actions, as its buttons and fields take them.
void builtin_picker_folder_entered();
void builtin_picker_up();
void builtin_picker_home();
void builtin_picker_click(const PickerEntry& entry);
void builtin_picker_name_edited();
void builtin_picker_confirm();
const char* builtin_picker_confirm_label();
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* t, bool in_popup);
// The frame's modal for a browser not drawn by its requester.
void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme* t);
