// Native file dialogs through the desktop's own tools: zenity, else
// kdialog, started with posix_spawn and an argument vector (never a shell),
// the chosen path read from their standard output. Where neither tool is
// installed the dialog reports a cancel, and callers fall back to what they
// have (the launcher's built-in browser).
#pragma once
#include <cstddef>

struct PlatformFileFilter {
  const char* name;     // "SNES ROMs (*.sfc;*.smc)"
  const char* pattern;  // "*.sfc;*.smc"
};

// 1 when the user picked an existing file (its path in out, unchanged byte
// for byte), 0 on cancel, when no dialog tool exists or the path does not
// fit.
int platform_dialog_open_file(const char* title, const PlatformFileFilter* filters, int filter_count, char* out,
                              size_t size);
enum PlatformDialogKind : int {
  PLATFORM_DIALOG_OPEN = 0,    // an existing file
  PLATFORM_DIALOG_SAVE = 1,    // a file name to write, new or not
  PLATFORM_DIALOG_FOLDER = 2,  // an existing folder
};

// The general form: 1 with the chosen path in out, 0 when the user
// cancelled (the tool exited non-zero or printed nothing) or the path does
// not fit (logged; never cut), -1 when no dialog tool exists or it could
// not be started. The wait for the user is bounded (ten minutes); at the
// limit the tool is killed and the dialog counts as cancelled.
int platform_dialog_run(PlatformDialogKind kind, const char* title, const PlatformFileFilter* filters,
                        int filter_count, char* out, size_t size);
// The dialog tool that would run ("zenity", "kdialog"), or null.
const char* platform_dialog_tool();
