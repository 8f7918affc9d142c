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

// One line of the file: its bytes as they were (kept on rewrite), its own
// line end, and what the readers make of it, by the same line reader and
// parser they use.
struct RawLine {
  std::string text;    // the line's bytes, its end aside
  std::string ending;  // "\n", "\r\n", "" (an unterminated last line) or "\r"
  IniLineKind kind;
  std::string name;    // section name or key
  size_t value_begin, value_end;  // a key line's value, as the readers cut it
};

RawLine classify(const char* data, size_t size, const IniLineReader& r, char* buf, bool too_long) {
  RawLine out;
  size_t n = r.raw_end - r.raw_begin;
  const bool lf = r.raw_end < size && data[r.raw_end] == '\n';
  const bool cr = n > 0 && data[r.raw_begin + n - 1] == '\r';
  out.text.assign(data + r.raw_begin, cr ? --n : n);
  out.ending.assign(cr ? "\r\n" : "\n", (cr ? 1u : 0u) + (lf ? 1u : 0u));
  out.kind = kIniOther;  // a line the readers skip is nothing to the writer
  out.value_begin = out.value_end = 0;
  if (too_long) return out;
  IniLine l = ini_parse_line(buf);
  out.kind = l.kind;
  if (l.name) out.name = l.name;
  if (l.kind == kIniKeyValue) {
    // The value's place in the line's own bytes: what the reader saw ends
    // at a NUL; after the '=' and its blanks, up to a ';' or '#', trailing
    // blanks aside.
    const char* t = out.text.data();
    const size_t seen = strnlen(t, out.text.size());
    size_t b = (size_t)((const char*)memchr(t, '=', seen) - t) + 1;
    while (b < seen && blank(t[b])) b++;
    size_t e = b;
    while (e < seen && t[e] != ';' && t[e] != '#') e++;
    while (e > b && blank(t[e - 1])) e--;
    out.value_begin = b, out.value_end = e;
  }
  return out;
}

bool same_name(const RawLine& line, const char* name) { return strcasecmp(line.name.c_str(), name) == 0; }

// The line end a new line takes: the file's first one, else LF.
std::string new_ending(const std::vector<RawLine>& lines) {
  for (const RawLine& l : lines)
    if (l.ending == "\n" || l.ending == "\r\n") return l.ending;
  return "\n";
}

RawLine made_line(const std::string& text, IniLineKind kind, const std::string& ending) {
  RawLine l;
  l.text = text, l.ending = ending, l.kind = kind;
  l.value_begin = l.value_end = 0;
  return l;
}

void insert_line(std::vector<RawLine>* lines, size_t at, const RawLine& line) {
  // The line before it gains a line end if it was the unterminated last one
  // (a lone CR there stays, and an LF follows it).
  std::string* before = at > 0 ? &(*lines)[at - 1].ending : nullptr;
  if (before && before->empty()) *before = line.ending;
  else if (before && *before == "\r") before->push_back('\n');
  lines->insert(lines->begin() + (long)at, line);
}

// The first live line of the key in [begin, end), else end. A
// commented-out "# key = ..." is the user's note, never the key's line.
size_t find_key(const std::vector<RawLine>& lines, size_t begin, size_t end, const char* key) {
  for (size_t i = begin; i < end; i++)
    if (lines[i].kind == kIniKeyValue && same_name(lines[i], key)) return i;
  return end;
}

// After the last non-blank line of [begin, end), else at begin.
size_t after_last_line(const std::vector<RawLine>& lines, size_t begin, size_t end) {
  size_t after = begin;
  for (size_t i = begin; i < end; i++)
    if (lines[i].kind != kIniBlank) after = i + 1;
  return after;
}

size_t find_section(const std::vector<RawLine>& lines, const char* section) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].kind == kIniSection && same_name(lines[i], section)) return i;
  return lines.size();
}

size_t section_end(const std::vector<RawLine>& lines, size_t head) {
  size_t end = head + 1;
  while (end < lines.size() && lines[end].kind != kIniSection) end++;
  return end;
}

// Sets the key in the lines; anywhere: the key's first copy in the whole
// file counts, as section-blind readers take it.
// whole: the key's line becomes "key = value" whatever it held.
void set_key(std::vector<RawLine>* lines, const char* section, const char* key, const char* value, bool anywhere,
             bool whole) {
  const std::string ending = new_ending(*lines);
  const std::string assign = std::string(key) + " = " + value;
  const size_t head = section ? find_section(*lines, section) : lines->size();
  size_t hit = lines->size();
  if (anywhere) {
    hit = find_key(*lines, 0, lines->size(), key);
  } else {
    // The readers take the key's first copy under any header of the
    // section's name, so that is the copy set.
    for (size_t at = head; at < lines->size() && hit == lines->size(); at++) {
      if ((*lines)[at].kind != kIniSection || !same_name((*lines)[at], section)) continue;
      const size_t end = section_end(*lines, at);
      const size_t found = find_key(*lines, at + 1, end, key);
      if (found < end) hit = found;
    }
  }
  if (hit < lines->size()) {
    RawLine& l = (*lines)[hit];
    if (l.kind == kIniKeyValue && !whole) {
      // The line keeps its own spelling, spacing and trailing comment.
      if (l.text.compare(l.value_begin, l.value_end - l.value_begin, value) == 0) return;
      l.text.replace(l.value_begin, l.value_end - l.value_begin, value);
    } else {
      l.text = assign;
    }
    return;
  }
  if (!section) {
    size_t first_head = 0;
    while (first_head < lines->size() && (*lines)[first_head].kind != kIniSection) first_head++;
    insert_line(lines, after_last_line(*lines, 0, first_head), made_line(assign, kIniKeyValue, ending));
    return;
  }
  if (head == lines->size()) {
    if (!lines->empty() && !lines->back().text.empty()) insert_line(lines, lines->size(), made_line("", kIniBlank, ending));
    insert_line(lines, lines->size(), made_line(std::string("[") + section + "]", kIniSection, ending));
    insert_line(lines, lines->size(), made_line(assign, kIniKeyValue, ending));
    return;
  }
  insert_line(lines, after_last_line(*lines, head + 1, section_end(*lines, head)),
              made_line(assign, kIniKeyValue, ending));
}

// The text's lines, edited by `edit`, joined again (the BOM kept): a
// malloc'd copy or null.
template <class Edit>
char* edit_lines(const char* text, size_t size, size_t* out_size, Edit edit) {
  try {
    std::vector<RawLine> lines;
    IniLineReader r;
    ini_lines_begin_text(&r, text, size);
    std::vector<char> buf(kIniLineMax);
    bool too_long = false;
    while (ini_next_raw(&r, buf.data(), buf.size(), &too_long))
      lines.push_back(classify(text, size, r, buf.data(), too_long));
    edit(&lines);
    std::string out;
    if (size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) out = "\xEF\xBB\xBF";
    for (const RawLine& line : lines) out += line.text + line.ending;
    char* copy = static_cast<char*>(malloc(out.size() + 1));
    if (!copy) return nullptr;
    memcpy(copy, out.data(), out.size() + 1);
    *out_size = out.size();
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

char* set_key_text(const char* text, size_t size, const char* section, const char* key, const char* value,
                   bool anywhere, bool whole, size_t* out_size) {
  return edit_lines(text, size, out_size,
                    [&](std::vector<RawLine>* lines) { set_key(lines, section, key, value, anywhere, whole); });
}

}  // namespace

char* ini_text_set_key(const char* text, size_t size, const char* section, const char* key, const char* value,
                       size_t* out_size) {
  return set_key_text(text, size, section, key, value, false, false, out_size);
}

char* ini_text_set_key_line(const char* text, size_t size, const char* section, const char* key, const char* value,
                            size_t* out_size) {
  return set_key_text(text, size, section, key, value, false, true, out_size);
}

char* ini_text_set_key_anywhere(const char* text, size_t size, const char* section, const char* key,
                                const char* value, size_t* out_size) {
  return set_key_text(text, size, section, key, value, true, false, out_size);
}

char* ini_text_set_first_line(const char* text, size_t size, const char* line, size_t* out_size) {
  const char* lf = static_cast<const char*>(memchr(text, '\n', size));
  size_t end = lf ? (size_t)(lf - text) : size;
  if (end > 0 && text[end - 1] == '\r') end--;  // the line keeps its own end
  const size_t n = strlen(line);
  const bool empty = size == 0;
  const size_t total = n + (empty ? 1 : size - end);
  char* out = static_cast<char*>(malloc(total + 1));
  if (!out) return nullptr;
  memcpy(out, line, n);
  if (empty) out[n] = '\n';
  else memcpy(out + n, text + end, size - end);
  out[total] = 0;
  *out_size = total;
  return out;
}

char* ini_text_set_prefixed_line(const char* text, size_t size, const char* prefix, const char* line,
                                 size_t* out_size) {
  const size_t n = strlen(prefix);
  return edit_lines(text, size, out_size, [&](std::vector<RawLine>* lines) {
    // Only the last such line, the one the reader takes: earlier copies
    // and their comments are the user's.
    for (size_t i = lines->size(); i-- > 0;) {
      RawLine& l = (*lines)[i];
      if (l.text.size() >= kIniLineMax || l.text.compare(0, n, prefix) != 0) continue;
      l.text = line;
      return;
    }
    insert_line(lines, lines->size(), made_line(line, kIniOther, new_ending(*lines)));
  });
}

char* ini_text_put_line(const char* text, size_t size, size_t index, const char* line, size_t* out_size) {
  return edit_lines(text, size, out_size, [&](std::vector<RawLine>* lines) {
    if (index < lines->size()) (*lines)[index].text = line;
    else insert_line(lines, lines->size(), made_line(line, kIniOther, new_ending(*lines)));
  });
}

char* ini_text_remove_section(const char* text, size_t size, const char* section, size_t* out_size) {
  return edit_lines(text, size, out_size, [&](std::vector<RawLine>* lines) {
    bool in = false;
    std::vector<RawLine> kept;
    for (RawLine& l : *lines) {
      if (l.kind == kIniSection) in = same_name(l, section);
      if (!in) kept.push_back(std::move(l));
    }
    *lines = std::move(kept);
  });
}

char* ini_text_remove_key(const char* text, size_t size, const char* section, const char* key, size_t* out_size) {
  return edit_lines(text, size, out_size, [&](std::vector<RawLine>* lines) {
    bool in = false;
    std::vector<RawLine> kept;
    for (RawLine& l : *lines) {
      if (l.kind == kIniSection) in = same_name(l, section);
      if (!(in && l.kind == kIniKeyValue && same_name(l, key))) kept.push_back(std::move(l));
    }
    *lines = std::move(kept);
  });
}
