// The INI key writer: sets one key of one section and keeps every other
// line as it was. The file is replaced through a ".tmp" sibling and a rename,
// so a failed write (or a crash) leaves the old file whole; a file that exists
// but cannot be read whole is not written at all, since rewriting it from
// nothing would drop every other setting.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "platform/files.h"

namespace {

constexpr size_t kAssignMax = 767;  // longest assignment line
constexpr size_t kHeaderMax = 95;   // longest section header line

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && is_blank(s[i])) i++;
  return i;
}

bool blank_line(const std::string& s) { return skip_blanks(s, 0) == s.size(); }

bool same_ci(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

// The name of a section header line, taken literally; false for other lines.
bool header_name(const std::string& line, std::string* name) {
  const size_t b = skip_blanks(line, 0);
  if (b >= line.size() || line[b] != '[') return false;
  const size_t close = line.find(']', b + 1);
  *name = line.substr(b + 1, close == std::string::npos ? std::string::npos : close - b - 1);
  return true;
}

// Whether the text at `i` is the key, then optional blanks, then "=".
bool assigns_key(const std::string& line, size_t i, const char* key, size_t key_len) {
  if (line.size() - i < key_len || !same_ci(line.c_str() + i, key, key_len)) return false;
  i = skip_blanks(line, i + key_len);
  return i < line.size() && line[i] == '=';
}

bool live_assignment(const std::string& line, const char* key, size_t key_len) {
  const size_t i = skip_blanks(line, 0);
  return (i >= line.size() || line[i] != '#') && assigns_key(line, i, key, key_len);
}

bool commented_assignment(const std::string& line, const char* key, size_t key_len) {
  size_t i = skip_blanks(line, 0);
  if (i < line.size() && line[i] == '#') i = skip_blanks(line, i + 1);
  return assigns_key(line, i, key, key_len);
}

bool single_line(const char* s) { return !strchr(s, '\r') && !strchr(s, '\n'); }

// The file's lines (LF split, one trailing CR dropped, no empty last piece);
// false when the file exists but cannot be read whole.
bool read_lines(const char* path, std::vector<std::string>* lines) {
  struct stat st;
  if (stat(path, &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  size_t length = 0;
  uint8_t* data = ReadWholeFile(path, &length);
  if (!data) return false;
  const char* text = reinterpret_cast<const char*>(data);
  // A byte-order mark is not part of the first line, as the readers see it.
  size_t pos = length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  while (pos < length) {
    const char* lf = static_cast<const char*>(memchr(text + pos, '\n', length - pos));
    size_t end = lf ? (size_t)(lf - text) : length;
    const size_t next = lf ? end + 1 : length;
    if (end > pos && text[end - 1] == '\r') end--;
    lines->emplace_back(text + pos, end - pos);
    pos = next;
  }
  free(data);
  return true;
}

std::string s_ini_error, s_ini_error_path;

// Keeps the reason a write failed; stderr gets each new reason once, not
// once for every key of a save.
int write_failed(const char* path, const char* reason) {
  const std::string text = std::string("Could not save settings to ") + path + ": " + reason;
  if (text != s_ini_error) fprintf(stderr, "[launcher] %s\n", text.c_str());
  s_ini_error = text;
  s_ini_error_path = path;
  return 0;
}

}  // namespace

const char* launcher_ini_last_error() { return s_ini_error.c_str(); }

int launcher_ini_note_write_failure(const char* path, const char* platform_error) {
  const char* reason = platform_error ? strrchr(platform_error, ':') : nullptr;
  return write_failed(path ? path : "", reason && reason[1] ? reason + 2 : "the file cannot be replaced");
}
void launcher_ini_clear_error() { s_ini_error.clear(), s_ini_error_path.clear(); }

int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!value) value = "";
  if (!path || !*path || !section || !key || !*key) return 0;
  // One line each, or the file would gain lines the next read mistakes for keys.
  if (!single_line(section) || !single_line(key) || !single_line(value) || strchr(section, ']')) return 0;
  std::vector<std::string> lines;
  errno = 0;
  if (!read_lines(path, &lines)) return write_failed(path, errno ? strerror(errno) : "the file cannot be read whole");

  std::string assign = std::string(key) + " = " + value;
  if (assign.size() > kAssignMax) assign.resize(kAssignMax);
  std::string header = std::string("[") + section + "]";
  if (header.size() > kHeaderMax) header.resize(kHeaderMax);

  const size_t section_len = strlen(section), key_len = strlen(key);
  size_t head = lines.size();
  std::string name;
  for (size_t i = 0; i < lines.size() && head == lines.size(); i++)
    if (header_name(lines[i], &name) && name.size() == section_len && same_ci(name.c_str(), section, section_len))
      head = i;

  if (head == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    lines.push_back(assign);
  } else {
    size_t end = head + 1;
    while (end < lines.size() && !header_name(lines[end], &name)) end++;
    size_t hit = end;
    for (size_t i = head + 1; i < end && hit == end; i++)
      if (live_assignment(lines[i], key, key_len)) hit = i;
    for (size_t i = head + 1; i < end && hit == end; i++)
      if (commented_assignment(lines[i], key, key_len)) hit = i;
    if (hit != end) {
      lines[hit] = assign;
    } else {
      size_t after = head + 1;
      for (size_t i = head + 1; i < end; i++)
        if (!blank_line(lines[i])) after = i + 1;
      lines.insert(lines.begin() + (long)after, assign);
    }
  }

  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  char err[768] = "";
  if (platform_file_write_atomic(path, out.data(), out.size(), err, sizeof err) != 0) {
    // The platform's text is "what PATH: REASON"; the reason is what is new.
    return launcher_ini_note_write_failure(path, err);
  }
  if (s_ini_error_path == path) launcher_ini_clear_error();
  return 1;
}
