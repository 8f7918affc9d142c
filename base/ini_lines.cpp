// The shared INI line reader: line splitting with the BOM, CR, NUL and
// long-line rules, line parsing, and first-copy-wins key tracking.
#include "base/ini_lines.h"

#include <cctype>
#include <cstring>

bool ini_next_line(IniLineReader* r, char* buf, size_t cap) {
  if (!r || !r->f || !buf || cap == 0) return false;
  for (;;) {
    size_t n = 0;
    bool nul = false, over = false, any = false;
    int c;
    while ((c = getc(r->f)) != EOF) {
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
    buf[n] = 0;
    if (!r->started) {
      r->started = true;
      if (n >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0) {
        memmove(buf, buf + 3, n - 2);
        n -= 3;
      }
    }
    if (over) continue;  // skipped whole
    if (n && buf[n - 1] == '\r') buf[--n] = 0;
    return true;
  }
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
