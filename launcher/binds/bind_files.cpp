// Key names, capped line reading and whole-file replacement for the
// launcher's binding stores.
#include "launcher/binds/bind_files.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ini_lines.h"
#include "launcher/halcyn_launcher.h"
#include "platform/files.h"

namespace {

struct NamedKey {
  const char* name;
  int code;
};

// Short forms every store accepts, lower case.
constexpr NamedKey kFallbackNames[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225}, {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42},
};
// The PlayStation store's further forms.
constexpr NamedKey kExtendedNames[] = {
    {"lalt", 226}, {"ralt", 230}, {"none", 0},    {"mouse1", 513}, {"mouse2", 514}, {"mouse3", 515},
    {"mouse4", 516}, {"mouse5", 517}, {"lmb", 513}, {"mmb", 514},    {"rmb", 515},
};

}  // namespace

int bindfile_key_from_name(const char* name, int flags) {
  if (!name || !name[0]) return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN) return (int)sc;
  char low[32];
  snprintf(low, sizeof low, "%s", name);
  bindfile_lower(low);
  for (const NamedKey& k : kFallbackNames)
    if (strcmp(low, k.name) == 0) return k.code;
  if (flags & kBindNamesExtended)
    for (const NamedKey& k : kExtendedNames)
      if (strcmp(low, k.name) == 0) return k.code;
  return 0;
}

std::string bindfile_key_name(int code, bool mouse) {
  if (code == 0) return "None";
  if (mouse && code >= 513 && code <= 517) return "Mouse" + std::to_string(code - 512);
  const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)code) : "";
  return n && n[0] ? n : "None";
}

void bindfile_key_label(int code, char* out, size_t size) {
  if (!out || !size) return;
  const char* text = "(unbound)";
  std::string name;
  if (code >= 513 && code <= 517) {
    name = bindfile_key_name(code, true);
    text = name.c_str();
  } else if (code > 0 && code < SDL_NUM_SCANCODES) {
    const char* n = SDL_GetScancodeName((SDL_Scancode)code);
    if (n && n[0]) text = n;
  }
  snprintf(out, size < 32 ? size : 32, "%s", text);
}

namespace {

// The last read of each file the pages read every frame (config.ini and a
// store): the bytes are read again only when the file's stamp changes, and
// a fault is said once per file, reason and change, not once per frame.
struct ReadMemo {
  std::string path;
  PlatformFileStamp stamp;
  bool valid, ok, missing;
  std::string text;
  std::string said;  // the reason last said for this file ("" none)
};
ReadMemo s_memo[4];
int s_memo_next;

ReadMemo* memo_for(const char* path) {
  for (ReadMemo& m : s_memo)
    if (m.path == path) return &m;
  ReadMemo* m = &s_memo[s_memo_next++ % 4];
  *m = ReadMemo{};
  m->path = path;
  return m;
}

void say_unread(const char* path, const char* why) {
  ReadMemo* m = memo_for(path);
  if (m->said == why) return;
  m->said = why;
  fprintf(stderr, "[binds] bindings not read: %s\n", why);
}

}  // namespace

FILE* bindfile_open(const char* path, bool* missing) {
  char why[600];
  FILE* f = path && path[0] ? platform_file_open_regular_err(path, why, sizeof why) : nullptr;
  const bool none = !f && path && path[0] && errno == ENOENT;  // a FIFO or folder is there, not missing
  if (missing) *missing = none;
  if (!f && path && path[0] && !none) say_unread(path, why);
  if (f) memo_for(path)->said.clear();
  return f;
}

bool bindfile_missing(const char* path) {
  // Whatever is there (a folder, a pipe, a file we may not read) is the
  // user's: the defaults go only where nothing is.
  return path && path[0] && platform_path_absent(path);
}

bool bindfile_next_line(FILE* f, char* buf, size_t cap) {
  // The shared INI line rules; a stream not at its start is past its BOM.
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  reader.started = ftell(f) != 0;
  return ini_next_line(&reader, buf, cap + 1);
}

// Entries by the shared parser's rules: comments and blank lines left out,
// and a "[" line without "]" is no header and no entry. Only blanks lead an
// entry, as that parser and the in-place editor skip them: a line led by
// another control character (a lone CR) is neither's header or key, so a
// binding is never saved where it is not read back.
char* bindfile_next_entry(FILE* f, char* buf, size_t cap) {
  while (bindfile_next_line(f, buf, cap)) {
    char* s = buf + strspn(buf, " \t");
    for (size_t n = strlen(s); n && isspace((unsigned char)s[n - 1]);) s[--n] = 0;
    if (!s[0] || s[0] == '#' || s[0] == ';') continue;
    if (s[0] == '[' && !strchr(s, ']')) continue;
    return s;
  }
  return nullptr;
}

char* bindfile_section(char* line) {
  if (line[0] != '[' || !strchr(line, ']')) return nullptr;
  const IniLine l = ini_parse_line(line);
  return l.kind == kIniSection ? l.name : nullptr;
}

bool bindfile_assignment(char* line, char** key, char** value) {
  const IniLine l = ini_parse_line(line);
  if (l.kind != kIniKeyValue) return false;
  *key = l.name;
  *value = ini_value_text(l.value);
  return true;
}

bool bindfile_read_all(const char* path, std::string* out, bool missing_ok) {
  out->clear();
  if (!path || !path[0]) return false;
  PlatformFileStamp now;
  platform_file_stamp(path, &now);
  ReadMemo* m = memo_for(path);
  // The bytes read before still hold when nothing changed since: a file
  // settled when it was read (a later change shows in its stamp), or
  // anything that is not a file at all.
  const bool still = m->valid && platform_file_stamp_same(&now, &m->stamp) &&
                     (now.kind == kFileNone || now.kind == kFileFolder || now.kind == kFileOther || m->stamp.settled);
  if (!still) {
    // A file changed since its fault was said is named again if still faulty.
    if (!m->valid || !platform_file_stamp_same(&now, &m->stamp)) m->said.clear();
    bool missing = false;
    std::string text;
    FILE* f = bindfile_open(path, &missing);
    bool ok = false;
    if (f) {
      char chunk[4096];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
      ok = !ferror(f);
      fclose(f);
    }
    m = memo_for(path);
    m->stamp = now, m->valid = now.kind != kFileCannotLook;
    m->ok = ok, m->missing = missing, m->text = ok ? text : std::string();
  }
  *out = m->text;
  return m->ok || (m->missing && missing_ok);
}

bool bindfile_write_atomic(const char* path, const std::string& text) {
  if (!path || !path[0]) return false;
  char err[768] = "";
  if (platform_file_write_atomic(path, text.data(), text.size(), err, sizeof err) == 0) {
    launcher_ini_note_write_success(path);
    return true;
  }
  // Said in the window and on stderr, as a failed settings write is.
  launcher_ini_note_write_failure(path, err);
  return false;
}

bool bindfile_edit_read(const char* path, std::string* text, bool* missing) {
  text->clear();
  *missing = false;
  if (!path || !path[0]) return false;
  char why[600] = "";
  FILE* f = platform_file_open_regular_err(path, why, sizeof why);
  if (!f) {
    const int e = errno;
    if (e == ENOENT) return *missing = true;
    // A FIFO, device or folder in the file's place is the user's: never
    // rewritten from nothing.
    if (e == EINVAL || e == EISDIR) launcher_ini_note_write_failure(path, (std::string("not saved: ") + path + " is not a regular file").c_str());
    else launcher_ini_note_write_failure(path, (std::string("not saved: ") + why).c_str());
    return false;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
  const bool ok = !ferror(f);
  fclose(f);
  if (!ok) launcher_ini_note_write_failure(path, (std::string("not saved: cannot read ") + path).c_str());
  return ok;
}

bool bindfile_edit_set(std::string* text, const char* section, const char* key, const std::string& value) {
  if (!ini_value_storable(value.c_str())) return false;
  size_t n = 0;
  char* out = section ? ini_text_set_key(text->data(), text->size(), section, key, value.c_str(), &n)
                      : ini_text_set_key_anywhere(text->data(), text->size(), nullptr, key, value.c_str(), &n);
  if (!out) return false;
  text->assign(out, n);
  free(out);
  return true;
}

bool bindfile_edit_write(const char* path, const std::string& before, const std::string& text) {
  return text == before || bindfile_write_atomic(path, text);
}

char* bindfile_trim(char* s) {
  size_t n = strlen(s);
  while (n && isspace((unsigned char)s[n - 1])) s[--n] = 0;
  size_t i = 0;
  while (s[i] && isspace((unsigned char)s[i])) i++;
  if (i) memmove(s, s + i, n - i + 1);
  return s;
}

void bindfile_lower(char* s) {
  for (; *s; s++) *s = (char)tolower((unsigned char)*s);
}
