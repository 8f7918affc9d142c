// The INI key writer: sets one key of one section and keeps every other
// byte as it was (a key that already holds the value writes nothing). It
// finds the section and key by the readers' own line reader and parser, so
// it updates the copy they read. Beside it, the same in-place edit for the
// launcher's section-blind files and one-line sidecars. The file is replaced
// through a ".tmp" sibling and a rename, so a failed write (or a crash)
// leaves the old file whole; a file that exists but cannot be read whole is
// not written at all, since rewriting it from nothing would drop every other
// setting.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/halcyn_launcher.h"
#include "base/ini_lines.h"
#include "platform/files.h"

namespace {

bool single_line(const char* s) { return !strchr(s, '\r') && !strchr(s, '\n'); }

// The file's text ("" when there is none); false with the reason when it
// exists but cannot be read whole.
bool read_text(const char* path, std::string* text, std::string* why) {
  size_t length = 0;
  uint8_t* data = ReadWholeFile(path, &length);
  if (!data) {
    const int e = errno;
    if (e == ENOENT) return true;
    // A FIFO, device or folder in the file's place is the user's: never
    // rewritten from nothing.
    *why = e == EINVAL || e == EISDIR ? "not regular" : strerror(e);
    return false;
  }
  text->assign(reinterpret_cast<const char*>(data), length);
  free(data);
  return true;
}

std::string s_ini_error, s_ini_error_path;

// Keeps the reason a write failed; stderr gets each new reason once, not
// once for every key of a save.
int note_text(const char* path, const std::string& text) {
  if (text != s_ini_error) fprintf(stderr, "[launcher] %s\n", text.c_str());
  s_ini_error = text;
  s_ini_error_path = path;
  return 0;
}

int write_failed(const char* path, const char* reason) {
  return note_text(path, std::string("Could not save settings to ") + path + ": " + reason);
}

}  // namespace

const char* launcher_ini_last_error() { return s_ini_error.c_str(); }

// The platform says "not saved: ..." for a file it will not replace, and
// "cannot <verb> PATH: REASON" otherwise, where PATH is the file that failed
// (the ".tmp" when it was the ".tmp"): both are kept in the user's words.
int launcher_ini_note_write_failure(const char* path, const char* platform_error) {
  if (!path) path = "";
  if (!platform_error || !*platform_error) return write_failed(path, "the file cannot be replaced");
  if (strncmp(platform_error, "not saved: ", 11) == 0) return note_text(path, platform_error);
  const char* what = platform_error;
  if (strncmp(what, "cannot ", 7) == 0) {
    const char* space = strchr(what + 7, ' ');
    if (space) what = space + 1;
  }
  return note_text(path, std::string("Could not save settings to ") + what);
}
void launcher_ini_clear_error() { s_ini_error.clear(), s_ini_error_path.clear(); }

void launcher_ini_note_write_success(const char* path) {
  if (path && s_ini_error_path == path) launcher_ini_clear_error();
}

int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!value) value = "";
  if (!path || !*path || !section || !key || !*key) return 0;
  // One line each, or the file would gain lines the next read mistakes for keys.
  if (!single_line(section) || !single_line(key) || !single_line(value) || strchr(section, ']')) return 0;
  // A value the readers would cut short is not written as if it were whole.
  if (!ini_value_storable(value))
    return write_failed(path, (std::string("the value of ") + key + " holds ';' or '#', which the file reads as a comment").c_str());
  const std::string assign = std::string(key) + " = " + value;
  const std::string header = std::string("[") + section + "]";
  if (assign.size() >= kIniLineMax || header.size() >= kIniLineMax)
    return write_failed(path, (std::string("the value of ") + key + " is longer than a settings line").c_str());
  std::string old, why;
  errno = 0;
  if (!read_text(path, &old, &why)) {
    if (why == "not regular") return note_text(path, std::string("not saved: ") + path + " is not a regular file");
    return write_failed(path, why.c_str());
  }
  size_t out_size = 0;
  char* out = ini_text_set_key(old.data(), old.size(), section, key, value, &out_size);
  if (!out) return write_failed(path, "out of memory");
  if (out_size == old.size() && memcmp(out, old.data(), out_size) == 0) {
    free(out);  // the file already holds the value: nothing to write
    return 1;
  }
  char err[4400] = "";
  const int rc = platform_file_write_atomic(path, out, out_size, err, sizeof err);
  free(out);
  if (rc != 0) return launcher_ini_note_write_failure(path, err);
  launcher_ini_note_write_success(path);
  return 1;
}

namespace {

// Reads the file for an edit: its bytes ("" when nothing is there, with
// `fresh` in `text` then), else false with the reason in err.
bool edit_read(const char* path, const char* fresh, std::string* before, std::string* text, char* err,
               size_t err_cap) {
  std::string why;
  errno = 0;
  if (!read_text(path, before, &why)) {
    if (why == "not regular") snprintf(err, err_cap, "not saved: %s is not a regular file", path);
    else snprintf(err, err_cap, "cannot read %s: %s", path, why.c_str());
    return false;
  }
  *text = *before;
  if (before->empty() && fresh && platform_path_absent(path)) *text = fresh;
  return true;
}

// Takes an editor's result (malloc'd, n bytes) as the new text; false when
// the editor ran out of memory.
bool edit_take(char* out, size_t n, const char* path, std::string* text, char* err, size_t err_cap) {
  if (!out) {
    snprintf(err, err_cap, "cannot write %s: out of memory", path);
    return false;
  }
  text->assign(out, n);
  free(out);
  return true;
}

int edit_write(const char* path, const std::string& before, const std::string& text, char* err, size_t err_cap) {
  if (text == before) return 1;
  return platform_file_write_atomic(path, text.data(), text.size(), err, err_cap) == 0 ? 1 : 0;
}

}  // namespace

int launcher_file_set_keys(const char* path, const char* fresh, int count, const char* const* keys,
                           const char* const* values, char* err, size_t err_cap) {
  if (err && err_cap) err[0] = 0;
  char scratch[8];
  if (!err || !err_cap) err = scratch, err_cap = sizeof scratch;
  if (!path || !path[0]) return 0;
  std::string before, text;
  if (!edit_read(path, fresh, &before, &text, err, err_cap)) return 0;
  for (int i = 0; i < count; i++) {
    size_t n = 0;
    char* out = ini_text_set_key_anywhere(text.data(), text.size(), nullptr, keys[i], values[i], &n);
    if (!edit_take(out, n, path, &text, err, err_cap)) return 0;
  }
  return edit_write(path, before, text, err, err_cap);
}

int launcher_file_set_first_line(const char* path, const char* line, char* err, size_t err_cap) {
  if (err && err_cap) err[0] = 0;
  char scratch[8];
  if (!err || !err_cap) err = scratch, err_cap = sizeof scratch;
  if (!path || !path[0] || !line) return 0;
  std::string before, text;
  if (!edit_read(path, nullptr, &before, &text, err, err_cap)) return 0;
  size_t n = 0;
  char* out = ini_text_set_first_line(text.data(), text.size(), line, &n);
  if (!edit_take(out, n, path, &text, err, err_cap)) return 0;
  return edit_write(path, before, text, err, err_cap);
}
