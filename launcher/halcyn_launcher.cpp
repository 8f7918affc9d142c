// The launcher entry while the launcher window is not part of the build, and
// the INI key writer the game uses to store its settings after the launcher.
#include "launcher/halcyn_launcher.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "runtime/util.h"

static HalcynLauncherWindowFn s_window_for_test = nullptr;

void halcyn_launcher_set_window_for_test(HalcynLauncherWindowFn fn) { s_window_for_test = fn; }

int halcyn_launcher_run_window(const char* window_title, HalcynLauncherCSettings* settings,
                               const HalcynLauncherCHost* host, const char* program_folder,
                               const char* default_rom, char* out, int out_size) {
  if (s_window_for_test)
    return s_window_for_test(window_title, settings, host, program_folder, default_rom, out, out_size);
  return kHalcynLauncherUnavailable;
}

// ---- INI key writer ---------------------------------------------------------

static std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
  return s.substr(b, e - b);
}

static bool same_text(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

// The section a line opens ("[name]"), or false when it opens none.
static bool section_of(const std::string& line, std::string* name) {
  const std::string t = trimmed(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = trimmed(t.substr(1, close - 1));
  return true;
}

// The key of a "key = value" line (comments and blank lines have none).
static bool key_of(const std::string& line, std::string* key) {
  const std::string t = trimmed(line);
  if (t.empty() || t[0] == '#' || t[0] == ';') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = trimmed(t.substr(0, eq));
  return true;
}

// Appends a line to a section that ends here, above its trailing blank lines.
static void insert_before_blank_tail(std::string* out, const std::string& line) {
  size_t cut = out->size();
  while (cut >= 2 && (*out)[cut - 1] == '\n' && (*out)[cut - 2] == '\n') cut--;
  out->insert(cut, line + "\n");
}

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !*path || !section || !key) return;
  std::string text;
  size_t length = 0;
  if (uint8_t* data = ReadWholeFile(path, &length)) {
    text.assign(reinterpret_cast<const char*>(data), length);
    free(data);
  }
  const std::string entry = std::string(key) + "=" + (value ? value : "");
  std::string out;
  bool in_section = false, seen_section = false, written = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(pos, (end == std::string::npos ? text.size() : end) - pos);
    pos = next;
    std::string name;
    if (section_of(line, &name)) {
      // Leaving the section without the key: it goes at the section's end.
      if (in_section && !written) {
        insert_before_blank_tail(&out, entry);
        written = true;
      }
      in_section = same_text(name, section);
      seen_section |= in_section;
      out += line + "\n";
      continue;
    }
    std::string k;
    if (in_section && !written && key_of(line, &k) && same_text(k, key)) {
      out += entry + "\n";
      written = true;
      continue;
    }
    out += line + "\n";
  }
  if (!written) {
    if (!seen_section) {
      if (!out.empty() && out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") != 0) out += "\n";
      out += "[" + std::string(section) + "]\n";
    }
    out += entry + "\n";
  }
  platform_file_write_atomic(path, out.data(), out.size(), nullptr, 0);
}
