// The launcher's file pickers over the desktop's dialogs (zenity or
// kdialog): default titles, the filter handed to the dialog, the check that
// a chosen file really matches the filter (a dialog lets the user type any
// name), and the picker probe an outside harness uses
// (HALCYN_UI_PICKER_SELFTEST). The "try" forms tell a bad buffer (-1) from
// a cancel (0); the plain forms answer 0 for both.
#pragma once

#include "platform/dialogs.h"

// 1 when a desktop dialog tool exists (or a test dialog is installed).
int launcher_native_file_picker_available();
int launcher_pick_rom(char* buf, int size);
int launcher_try_pick_folder(const char* title, char* buf, int size);
int launcher_pick_folder(const char* title, char* buf, int size);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buf, int size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                       int size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, int size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buf, int size);
// 1 when the probe ran (the entry then answers "no launcher").
int launcher_file_picker_selftest();

// Whether a chosen path passes the open-file filter (count 0: no check).
int launcher_picker_filter_accepts(const char* path, const char* const* patterns, int count);

constexpr const char* kLauncherPickerRefusal =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

// Test seams: a dialog in place of the desktop's (null puts it back), and
// the warning box in place of SDL's.
using LauncherDialogFn = int (*)(PlatformDialogKind kind, const char* title, const PlatformFileFilter* filters,
                                 int filter_count, char* out, size_t size);
void launcher_pickers_set_dialog_for_test(LauncherDialogFn fn);
using LauncherMessageBoxFn = void (*)(const char* title, const char* text);
void launcher_pickers_set_message_box_for_test(LauncherMessageBoxFn fn);
