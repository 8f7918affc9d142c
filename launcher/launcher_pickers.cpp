// The file pickers: each builds the desktop dialog's filter from its
// patterns, runs the dialog into the caller's buffer and, for open-file
// pickers, refuses a typed name the filter does not allow.
#include "launcher/launcher_pickers.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Null means the desktop's own dialog; the same holds for s_message_box and SDL's box.
LauncherDialogFn s_dialog = nullptr;
LauncherMessageBoxFn s_message_box = nullptr;

// Returns 1 with a path in buf; for any other result buf is empty. The patterns are joined with
// semicolons, skipping null and empty ones: "*.cue", "", "*.chd" becomes "*.cue;*.chd".
int run_dialog(PlatformDialogKind kind, const char* title, const char* const* patterns, int count,
               const char* description, char* buf, int size) {
  std::string joined;
  for (int i = 0; patterns && i < count; i++) {
    if (!patterns[i] || !patterns[i][0]) continue;
    if (!joined.empty()) joined += ";";
    joined += patterns[i];
  }
  // Both filter strings may point into joined, so joined must not change until the dialog returns.
  // Without a description the pattern list itself is the label.
  const PlatformFileFilter filter{description && description[0] ? description : joined.c_str(), joined.c_str()};
  const int n = joined.empty() ? 0 : 1;
  const int r = s_dialog ? s_dialog(kind, title, &filter, n, buf, (size_t)size)
                         : platform_dialog_run(kind, title, &filter, n, buf, (size_t)size);
  // A dialog that reports success without a path counts as a cancel, so 1 always comes with a
  // non-empty buffer.
  if (r == 1 && !buf[0]) return 0;
  if (r != 1) buf[0] = '\0';
  return r;
}

void warn_box(const char* title, const char* text) {
  if (s_message_box) s_message_box(title, text);
  else SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

// Also empties a usable buffer, so a caller that ignores the result never reads old text as a
// path.
bool bad_buffer(char* buf, int size) {
  if (!buf || size <= 0) return true;
  buf[0] = '\0';
  return false;
}

}  // namespace

void launcher_pickers_set_dialog_for_test(LauncherDialogFn fn) { s_dialog = fn; }
void launcher_pickers_set_message_box_for_test(LauncherMessageBoxFn fn) { s_message_box = fn; }

int launcher_native_file_picker_available() { return s_dialog || platform_dialog_tool() ? 1 : 0; }

// Compares only the last extension, without regard to case: /discs/Game.CUE passes "*.cue", and
// a.cue.txt does not. "*" and "*.*" pass any name, even one without a dot. Patterns that do not
// start with a star are skipped.
int launcher_picker_filter_accepts(const char* path, const char* const* patterns, int count) {
  if (count <= 0 || !patterns) return 1;
  const char* name = path;
  // Finds the name first, so a dot in a folder, as in /my.cue/readme, is not taken for an
  // extension.
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* ext = strrchr(name, '.');
  for (int i = 0; i < count; i++) {
    const char* pat = patterns[i];
    if (!pat || pat[0] != '*') continue;
    if (strcmp(pat, "*") == 0 || strcmp(pat, "*.*") == 0) return 1;
    if (pat[1] == '.' && pat[2] && ext && strcasecmp(ext, pat + 1) == 0) return 1;
  }
  return 0;
}

// Hands over no patterns, so any file can be chosen and no check follows.
int launcher_pick_rom(char* buf, int size) {
  if (bad_buffer(buf, size)) return 0;
  return run_dialog(PLATFORM_DIALOG_OPEN, "Select game file", nullptr, 0, nullptr, buf, size) == 1;
}

// Passes the dialog's result through, so a caller can tell a cancel from other outcomes;
// launcher_pick_folder reduces that to chosen or not.
int launcher_try_pick_folder(const char* title, char* buf, int size) {
  if (bad_buffer(buf, size)) return -1;
  return run_dialog(PLATFORM_DIALOG_FOLDER, title && title[0] ? title : "Select folder", nullptr, 0, nullptr, buf,
                    size);
}

int launcher_pick_folder(const char* title, char* buf, int size) { return launcher_try_pick_folder(title, buf, size) == 1; }

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buf, int size) {
  if (bad_buffer(buf, size)) return -1;
  const char* shown = title && title[0] ? title : "Select file";
  const int r = run_dialog(PLATFORM_DIALOG_OPEN, shown, patterns, count, description, buf, size);
  if (r != 1) return r;
  // A refused file is answered like a cancel: the user sees the warning, the buffer is emptied and
  // the result is 0.
  if (!launcher_picker_filter_accepts(buf, patterns, count)) {
    warn_box(shown, kLauncherPickerRefusal);
    buf[0] = '\0';
    return 0;
  }
  return 1;
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                       int size) {
  return launcher_try_pick_file(title, patterns, count, description, buf, size) == 1;
}

// The patterns only fill the dialog's filter here. The typed name is not checked against them, so
// a caller that needs a certain extension must look at it.
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, int size) {
  if (bad_buffer(buf, size)) return -1;
  return run_dialog(PLATFORM_DIALOG_SAVE, title && title[0] ? title : "Save file", patterns, count, description, buf,
                    size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buf, int size) {
  return launcher_try_pick_save_file(title, patterns, count, description, buf, size) == 1;
}

// Does nothing while the variable is unset, empty, "0" or "false"; any other value, "FALSE"
// included, opens the real ROM picker and prints the result.
int launcher_file_picker_selftest() {
  const char* v = getenv("HALCYN_UI_PICKER_SELFTEST");
  if (!v || !v[0] || strcmp(v, "0") == 0 || strcmp(v, "false") == 0) return 0;
  printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
  static char path[4096];
  const int r = launcher_pick_rom(path, sizeof path);
  printf("[picker-selftest] result=%d path=[%s]\n", r, r ? path : "");
  printf("[picker-selftest] builtin_fallback=%s\n", "no");
  // Pushes the lines out at once, since output to a pipe is normally held back in a buffer.
  fflush(stdout);
  return 1;
}
