// Moderation list (see halcyn_moderation.h). The labels are other players'
// names, so control characters are stripped from ids and labels before they
// are stored: a name holding a line break must not write lines of its own
// into the file. A save edits the file in place, so the user's own lines
// stay.
#include "launcher/social/halcyn_moderation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/ini_lines.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace {

struct ModerationEntry {
  char id[kModerationIdSize];
  char label[kModerationLabelSize];
  int level;  // 1 ignored, 2 blocked
};

ModerationEntry s_entries[kModerationMaxEntries];
int s_count = 0;
char s_path[1024];
bool s_loaded = false;

const char* const kHeader[] = {
    "# Players you have chosen not to hear from, or not to meet.",
    "#",
    "# The key on the left is an opaque account id from the lobby server.",
    "# The name on the right is only a LABEL, so this file is readable --",
    "# it is never matched on, and it is whatever the player was last",
    "# called. Renaming does not escape this list, and nobody inherits an",
    "# entry by taking a name.",
    "#",
    "#   [ignored]  their chat is hidden",
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to",
    "#              pair you",
    "#",
    "# Written by the launcher; safe to edit by hand while it is closed.",
};

// Copies text without its control characters, cut on a character when it
// does not fit in size - 1 bytes: half a character would be written back.
void copy_clean(char* out, size_t size, const char* text, size_t length) {
  std::string kept;
  for (size_t i = 0; i < length && text[i]; i++)
    if ((unsigned char)text[i] >= 32) kept += text[i];
  utf8_copy_text(out, size, kept);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return is_blank(c) || c == '\r' || c == '\n'; }

// Trims [*begin, *end) in place of leading blanks and trailing blanks and line ends.
void trim(const char** begin, const char** end) {
  while (*begin < *end && is_blank(**begin)) ++*begin;
  while (*end > *begin && is_trailing((*end)[-1])) --*end;
}

// One line by the shared line parser. Section names are compared exactly
// (another letter case is not a section); an id without '=' has no label.
struct ModerationTable {
  ModerationEntry* entries;
  int* count;
  std::string* values = nullptr;  // optional: each entry's label as the file writes it, uncut
};

void read_line(char* line, int* section, ModerationTable t) {
  const IniLine l = ini_parse_line(line);
  if (l.kind == kIniSection) {
    *section = strcmp(l.name, "ignored") == 0 ? 1 : strcmp(l.name, "blocked") == 0 ? 2 : 0;
    return;
  }
  if (*section == 0 || *t.count >= kModerationMaxEntries) return;
  const char* id = nullptr;
  const char* label = "";
  if (l.kind == kIniKeyValue) {
    id = l.name;
    label = ini_value_text(l.value);
  } else if (l.kind == kIniOther) {
    const char* begin = line;
    const char* end = line + strlen(line);
    trim(&begin, &end);
    if (*begin == '[') return;  // a header without "]" is no entry either
    line[end - line] = 0;
    id = begin;
  }
  const size_t id_length = id ? strlen(id) : 0;
  if (id_length == 0 || id_length > kModerationIdSize - 1) return;
  ModerationEntry* e = &t.entries[*t.count];
  *e = ModerationEntry{};
  copy_clean(e->id, sizeof e->id, id, id_length);
  if (!e->id[0]) return;
  // The first line of an id gives its level and label, as in every
  // settings file; a later copy is the user's line and no second entry.
  for (int i = 0; i < *t.count; i++)
    if (strcmp(t.entries[i].id, e->id) == 0) return;
  copy_clean(e->label, sizeof e->label, label, strlen(label));
  e->level = *section;
  if (t.values) t.values[*t.count] = label;
  ++*t.count;
}

// The table as the reader makes it of a text.
void read_text(const std::string& text, ModerationTable t) {
  *t.count = 0;
  static char line[kIniLineMax];
  IniLineReader reader;
  ini_lines_begin_text(&reader, text.data(), text.size());
  int section = 0;
  while (*t.count < kModerationMaxEntries && ini_next_line(&reader, line, sizeof line)) read_line(line, &section, t);
}

int find(const char* id) {
  if (!id || !id[0]) return -1;
  for (int i = 0; i < s_count; i++) {
    if (strcmp(s_entries[i].id, id) == 0) return i;
  }
  return -1;
}

const char* section_of(int level) { return level == 1 ? "ignored" : "blocked"; }

// A label as the file can hold it: the reader ends a value at ';' or '#'
// and trims blanks, so the label is stored as it will read back.
std::string stored_label(const char* label) {
  std::string out(label, strcspn(label, ";#"));
  const size_t b = out.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return out.substr(b, out.find_last_not_of(" \t") - b + 1);
}

void write_section(std::string* out, int level) {
  bool any = false;
  for (int i = 0; i < s_count; i++) any = any || s_entries[i].level == level;
  if (!any) return;
  *out += std::string("\n[") + section_of(level) + "]\n";
  for (int i = 0; i < s_count; i++)
    if (s_entries[i].level == level) *out += std::string(s_entries[i].id) + " = " + stored_label(s_entries[i].label) + "\n";
}

std::string whole_text() {
  std::string out;
  for (const char* line : kHeader) out += std::string(line) + "\n";
  write_section(&out, 1);
  write_section(&out, 2);
  return out;
}

// Takes an edit's result (its size in *n) into the text.
bool apply(char* edited, const size_t* n, std::string* text) {
  if (!edited) return false;
  text->assign(edited, *n);
  free(edited);
  return true;
}

int find_in(const ModerationEntry* entries, int count, const char* id) {
  for (int i = 0; i < count; i++)
    if (strcmp(entries[i].id, id) == 0) return i;
  return -1;
}

// Every line of the id dropped from the section (each header of its name).
bool drop_id(std::string* text, int level, const char* id) {
  size_t n = 0;
  return apply(ini_text_remove_key(text->data(), text->size(), section_of(level), id, &n), &n, text);
}

// The table set in the text, touching only the entries that differ from
// what the file reads: a removed entry's lines dropped, a moved one's lines
// dropped from its old section, a new or changed one's line set in its
// section. Every other line (the user's comments, other sections, a second
// copy of an unchanged id) stays. An entry that only moves keeps the
// file's label whole, however long. False when a line cannot be set.
bool edit_text(std::string* text) {
  auto held = std::make_unique<ModerationEntry[]>(kModerationMaxEntries);
  auto values = std::make_unique<std::string[]>(kModerationMaxEntries);
  int held_count = 0;
  read_text(*text, ModerationTable{held.get(), &held_count, values.get()});
  for (int i = 0; i < held_count; i++) {
    const int now = find(held[i].id);
    if (now >= 0 && s_entries[now].level == held[i].level) continue;
    if (!drop_id(text, held[i].level, held[i].id)) return false;
  }
  for (int i = 0; i < s_count; i++) {
    const ModerationEntry& e = s_entries[i];
    const std::string label = stored_label(e.label);
    const int was = find_in(held.get(), held_count, e.id);
    const bool same_label = was >= 0 && label == held[was].label;
    if (same_label && held[was].level == e.level) continue;
    const char* value = same_label ? values[was].c_str() : label.c_str();
    size_t n = 0;
    if (!apply(ini_text_set_key(text->data(), text->size(), section_of(e.level), e.id, value, &n), &n, text))
      return false;
  }
  return true;
}

// Whether the reader makes of the text exactly the table (labels as stored).
bool reads_as(const std::string& text) {
  auto back = std::make_unique<ModerationEntry[]>(kModerationMaxEntries);
  int count = 0;
  read_text(text, ModerationTable{back.get(), &count});
  if (count != s_count) return false;
  for (int i = 0; i < count; i++) {
    const int j = find(back[i].id);
    if (j < 0 || s_entries[j].level != back[i].level || stored_label(s_entries[j].label) != back[i].label) return false;
  }
  return true;
}

// A refusal goes to the log as well as to the window that asked.
int refused(const char* why) {
  fprintf(stderr, "[launcher] %s\n", why);
  return -1;
}

}  // namespace

int halcyn_moderation_load(const char* folder) {
  s_count = 0;
  const char* base = folder && folder[0] ? folder : ".";
  const size_t n = strlen(base);
  snprintf(s_path, sizeof s_path, "%s%smoderation.ini", base, base[n - 1] == '/' ? "" : "/");
  s_loaded = true;
  char why[1200];
  // A FIFO would block the window's start and a device stream for ever.
  FILE* f = platform_file_open_regular_err(s_path, why, sizeof why);
  if (!f) {
    if (errno != ENOENT) fprintf(stderr, "[launcher] moderation list not read: %s\n", why);
    return 0;
  }
  static char line[kIniLineMax];
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  int section = 0;
  while (s_count < kModerationMaxEntries && ini_next_line(&reader, line, sizeof line))
    read_line(line, &section, ModerationTable{s_entries, &s_count});
  fclose(f);
  return 0;
}

int halcyn_moderation_save(char* why, int why_size) {
  char line[1400];
  if (!why || why_size <= 0) why = line, why_size = (int)sizeof line;
  why[0] = 0;
  if (!s_loaded) return -1;
  // In place: only the lines of entries that changed. A file that would not
  // read back as the list (a line the writer cannot set) is the user's and
  // is refused, never rewritten from the template; only a missing file is
  // written whole.
  char err[1200];
  size_t size = 0;
  uint8_t* old = ReadWholeFile(s_path, &size, err, sizeof err);
  if (!old && errno != ENOENT) {
    // A FIFO, device or folder there is the user's: left as it is.
    if (errno == EINVAL || errno == EISDIR) snprintf(why, (size_t)why_size, "Not saved: %s is not a regular file.", s_path);
    else snprintf(why, (size_t)why_size, "Not saved: %s", err);
    return refused(why);
  }
  const bool had = old != nullptr;
  const std::string before = had ? std::string(reinterpret_cast<const char*>(old), size) : std::string();
  free(old);
  std::string text = had ? before : whole_text();
  if (had && (!edit_text(&text) || !reads_as(text))) {
    snprintf(why, (size_t)why_size,
             "Not saved: %s holds a line the list cannot set in place; nothing was changed (edit the file "
             "by hand while the launcher is closed).",
             s_path);
    return refused(why);
  }
  if (had && text == before) return 0;
  if (platform_file_write_atomic(s_path, text.data(), text.size(), err, sizeof err) != 0) {
    snprintf(why, (size_t)why_size, "%s", err);
    if (why[0] >= 'a' && why[0] <= 'z') why[0] = (char)(why[0] - 'a' + 'A');  // a sentence in the window
    return refused(why);
  }
  return 0;
}

int halcyn_moderation_level(const char* id) {
  const int i = find(id);
  return i < 0 ? 0 : s_entries[i].level;
}

int halcyn_moderation_is_ignored(const char* id) { return halcyn_moderation_level(id) != 0 ? 1 : 0; }

int halcyn_moderation_is_blocked(const char* id) { return halcyn_moderation_level(id) == 2 ? 1 : 0; }

int halcyn_moderation_set(const char* id, const char* label, int level, char* why, int why_size) {
  if (why && why_size > 0) why[0] = 0;
  if (!id || !id[0]) return 0;
  char clean_id[kModerationIdSize];
  copy_clean(clean_id, sizeof clean_id, id, strlen(id));
  if (!clean_id[0]) return 0;
  const char* text = label ? label : "";
  const int i = find(clean_id);
  if (i < 0 && level == 0) return 0;
  if (i < 0 && s_count >= kModerationMaxEntries) {
    char full[1200];
    if (!why || why_size <= 0) why = full, why_size = (int)sizeof full;
    snprintf(why, (size_t)why_size, "Not saved: the list in %s already holds %d players.", s_path,
             kModerationMaxEntries);
    return refused(why);
  }
  // The change is undone when the file does not take it: the window must
  // show what the next start will read.
  const ModerationEntry kept = i >= 0 ? s_entries[i] : ModerationEntry{};
  const ModerationEntry last = s_entries[s_count - (s_count > 0)];
  if (i >= 0) {
    if (level != 0) {
      s_entries[i].level = level;
      if (text[0]) copy_clean(s_entries[i].label, sizeof s_entries[i].label, text, strlen(text));
    } else {
      s_entries[i] = s_entries[s_count - 1];
      s_count--;
    }
  } else {
    ModerationEntry* e = &s_entries[s_count++];
    *e = ModerationEntry{};
    memcpy(e->id, clean_id, sizeof clean_id);
    copy_clean(e->label, sizeof e->label, text, strlen(text));
    e->level = level;
  }
  if (halcyn_moderation_save(why, why_size) == 0) return 0;
  if (i < 0) {
    s_count--;
  } else if (level == 0) {
    s_entries[s_count++] = last;
    s_entries[i] = kept;
  } else {
    s_entries[i] = kept;
  }
  return -1;
}

int halcyn_moderation_count() { return s_count; }

int halcyn_moderation_get(int index, char* id, int id_size, char* label, int label_size, int* level) {
  if (index < 0 || index >= s_count) return 0;
  const ModerationEntry& e = s_entries[index];
  if (id && id_size > 0) snprintf(id, (size_t)id_size, "%s", e.id);
  if (label && label_size > 0) snprintf(label, (size_t)label_size, "%s", e.label);
  if (level) *level = e.level;
  return 1;
}

int halcyn_moderation_blocked_list(char* buffer, int size) {
  int total = 0;
  bool first = true;
  bool full = false;
  int used = 0;
  if (buffer && size > 0) buffer[0] = 0;
  for (int i = 0; i < s_count; i++) {
    if (s_entries[i].level != 2) continue;
    const int length = (int)strlen(s_entries[i].id);
    const int piece = length + (first ? 0 : 1);
    total += piece;
    if (buffer && size > 0 && !full) {
      if (used + piece + 1 <= size) {
        if (!first) buffer[used++] = ';';
        memcpy(buffer + used, s_entries[i].id, (size_t)length);
        used += length;
        buffer[used] = 0;
      } else {
        full = true;
      }
    }
    first = false;
  }
  return total;
}
