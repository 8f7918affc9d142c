// The INI key writer: sets one key of one section and keeps every other
// line as it was. It finds the section and key by the readers' own line
// reader and parser, so it updates the copy they read. The file is replaced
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
  char err[4400] = "";
  const int rc = platform_file_write_atomic(path, out, out_size, err, sizeof err);
  free(out);
  if (rc != 0) return launcher_ini_note_write_failure(path, err);
  if (s_ini_error_path == path) launcher_ini_clear_error();
  return 1;
}
