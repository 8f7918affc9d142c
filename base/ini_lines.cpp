// The shared INI line reader: line splitting with the BOM, CR, NUL and
// long-line rules, line parsing, and first-copy-wins key tracking.
#include "base/ini_lines.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

static int next_byte(IniLineReader* r) {
  if (r->f) return getc(r->f);
  return r->pos < r->size ? (unsigned char)r->data[r->pos++] : EOF;
}

bool ini_next_raw(IniLineReader* r, char* buf, size_t cap, bool* too_long) {
  *too_long = false;
  if (!r || (!r->f && !r->data) || !buf || cap == 0) return false;
  size_t n = 0;
  bool nul = false, over = false, any = false;
  r->raw_begin = r->pos;
  int c;
  while ((c = next_byte(r)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == 0) nul = true;
    if (nul || over) continue;  // the rest of this line only
    if (n + 1 >= cap) {
      over = true;
      continue;
    }
    buf[n++] = (char)c;
  }
  if (!any) return false;
  r->raw_end = c == '\n' ? r->pos - 1 : r->pos;
  buf[n] = 0;
  if (!r->started) {
    r->started = true;
    if (n >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0) {
      memmove(buf, buf + 3, n - 2);
      n -= 3;
      r->raw_begin += 3;
    }
  }
  if (over) {
    buf[0] = 0;
    *too_long = true;
    return true;
  }
  if (n && buf[n - 1] == '\r') buf[--n] = 0;
  return true;
}

bool ini_next_line(IniLineReader* r, char* buf, size_t cap) {
  bool too_long = false;
  while (ini_next_raw(r, buf, cap, &too_long))
    if (!too_long) return true;  // a long line is skipped whole
  return false;
}

static bool blank(char c) { return c == ' ' || c == '\t'; }

static char* trim(char* s) {
  while (blank(*s)) s++;
  size_t n = strlen(s);
  while (n && blank(s[n - 1])) s[--n] = 0;
  return s;
}

IniLine ini_parse_line(char* line) {
  IniLine out = {kIniBlank, nullptr, nullptr};
  char* s = trim(line);
  if (!*s) return out;
  if (*s == '#' || *s == ';') {
    out.kind = kIniComment;
    return out;
  }
  if (*s == '[') {
    char* close = strchr(s + 1, ']');
    if (!close) {
      out.kind = kIniOther;
      return out;
    }
    *close = 0;
    out.kind = kIniSection;
    out.name = trim(s + 1);
    return out;
  }
  char* eq = strchr(s, '=');
  if (!eq) {
    out.kind = kIniOther;
    return out;
  }
  *eq = 0;
  out.kind = kIniKeyValue;
  out.name = trim(s);
  out.value = trim(eq + 1);
  return out;
}

char* ini_value_text(char* value) {
  if (!value) return value;
  value[strcspn(value, ";#")] = 0;
  size_t n = strlen(value);
  while (n && blank(value[n - 1])) value[--n] = 0;
  return value;
}

bool ini_value_storable(const char* value) { return value && !strpbrk(value, ";#\r\n"); }

static unsigned long long fnv(unsigned long long h, const char* s) {
  for (; *s; s++) h = (h ^ (unsigned char)tolower((unsigned char)*s)) * 1099511628211ull;
  return (h ^ 0xFFu) * 1099511628211ull;  // the separator
}

bool ini_seen_first(IniSeen* s, const char* section, const char* key) {
  const unsigned long long h = fnv(fnv(1469598103934665603ull, section ? section : ""), key ? key : "");
  for (int i = 0; i < s->count; i++)
    if (s->hashes[i] == h) return false;
  if (s->count < kIniSeenMax) s->hashes[s->count++] = h;
  return true;
}

namespace {

// One line of the file: its bytes as they were (kept on rewrite) and what
// the readers make of it, by the same line reader and parser they use.
struct RawLine {
  std::string text;
  IniLineKind kind;
  std::string name;    // section name or key
  bool commented_key;  // "# key = value": the place a key was commented out
};

RawLine classify(const char* data, const IniLineReader& r, char* buf, bool too_long) {
  RawLine out;
  out.text.assign(data + r.raw_begin, r.raw_end - r.raw_begin);
  if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
  out.kind = kIniOther;  // a line the readers skip is nothing to the writer
  out.commented_key = false;
  if (too_long) return out;
  char* s = buf;
  while (*s == ' ' || *s == '\t') s++;
  const bool hash = *s == '#';
  IniLine l = ini_parse_line(buf);
  out.kind = l.kind;
  if (l.name) out.name = l.name;
  if (l.kind == kIniComment && hash) {
    IniLine inner = ini_parse_line(s + 1);
    if (inner.kind == kIniKeyValue) out.commented_key = true, out.name = inner.name;
  }
  return out;
}

}  // namespace

char* ini_text_set_key(const char* text, size_t size, const char* section, const char* key, const char* value,
                       size_t* out_size) {
  try {
    std::vector<RawLine> lines;
    IniLineReader r;
    ini_lines_begin_text(&r, text, size);
    std::vector<char> buf(kIniLineMax);
    bool too_long = false;
    while (ini_next_raw(&r, buf.data(), buf.size(), &too_long)) lines.push_back(classify(text, r, buf.data(), too_long));

    const std::string assign = std::string(key) + " = " + value;
    const std::string header = std::string("[") + section + "]";
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size() && head == lines.size(); i++)
      if (lines[i].kind == kIniSection && strcasecmp(lines[i].name.c_str(), section) == 0) head = i;
    if (head == lines.size()) {
      if (!lines.empty() && !lines.back().text.empty()) lines.push_back(RawLine{"", kIniBlank, "", false});
      lines.push_back(RawLine{header, kIniSection, section, false});
      lines.push_back(RawLine{assign, kIniKeyValue, key, false});
    } else {
      size_t end = head + 1;
      while (end < lines.size() && lines[end].kind != kIniSection) end++;
      size_t hit = end;
      for (size_t i = head + 1; i < end && hit == end; i++)
        if (lines[i].kind == kIniKeyValue && strcasecmp(lines[i].name.c_str(), key) == 0) hit = i;
      for (size_t i = head + 1; i < end && hit == end; i++)
        if (lines[i].commented_key && strcasecmp(lines[i].name.c_str(), key) == 0) hit = i;
      if (hit != end) {
        lines[hit].text = assign;
      } else {
        size_t after = head + 1;
        for (size_t i = head + 1; i < end; i++)
          if (lines[i].kind != kIniBlank) after = i + 1;
        lines.insert(lines.begin() + (long)after, RawLine{assign, kIniKeyValue, key, false});
      }
    }
    std::string out;
    for (const RawLine& line : lines) out += line.text + "\n";
    char* copy = static_cast<char*>(malloc(out.size() + 1));
    if (!copy) return nullptr;
    memcpy(copy, out.data(), out.size() + 1);
    *out_size = out.size();
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
