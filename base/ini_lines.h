// The one INI line reader every settings file shares (config.ini, the
// video, key, window and bindings files), so that they all split a file
// into lines and lines into sections and keys by the same rules:
// - a UTF-8 byte-order mark at the start of the file is dropped;
// - a line ends at LF; one CR before it is dropped; an unterminated last
//   line is a line;
// - a NUL byte ends its own line's text (the rest up to LF is dropped) and
//   never the next line;
// - every reader and the writer take lines of up to kIniLineMax - 1
//   characters; a longer line is skipped whole: its tail is never read as
//   a line of its own;
// - a section name is trimmed of blanks; a "[" line without "]" is not a
//   header and changes no section;
// - a value ends at its first ';' or '#' (ini_value_text);
// - the first copy of a key in a section wins (IniSeen tracks that), which
//   is the copy the INI key writer updates.
// Nothing here opens a file or prints.
#pragma once
#include <cstddef>
#include <cstdio>

// The line buffer every reader of a settings file uses.
constexpr size_t kIniLineMax = 4096;

// Reads from an open file, or from text in memory (the writer's copy of
// the file). For memory, raw_begin/raw_end give the bytes of the line last
// returned (after a BOM, before its LF), so that a writer can keep it as
// it was.
struct IniLineReader {
  FILE* f;
  const char* data;
  size_t size, pos;
  size_t raw_begin, raw_end;
  bool started;  // the BOM check has run
};

inline void ini_lines_begin(IniLineReader* r, FILE* f) {
  *r = IniLineReader{};
  r->f = f;
}
inline void ini_lines_begin_text(IniLineReader* r, const char* data, size_t size) {
  *r = IniLineReader{};
  r->data = data;
  r->size = size;
}

// The next line into buf (NUL-ended, at most cap - 1 characters, no LF or
// trailing CR); false at the end of the file or on a read error.
bool ini_next_line(IniLineReader* r, char* buf, size_t cap);
// The same, but a line too long for buf is returned too, empty and with
// *too_long set, so that a writer sees every line (and readers none of it).
bool ini_next_raw(IniLineReader* r, char* buf, size_t cap, bool* too_long);

// One line taken apart, pointing into the line (which is changed in place).
enum IniLineKind { kIniBlank, kIniComment, kIniSection, kIniKeyValue, kIniOther };
struct IniLine {
  IniLineKind kind;
  char* name;   // section name, or key (blanks trimmed)
  char* value;  // value of a key line (blanks trimmed), else null
};
// Blank and tab trimmed; comments start with '#' or ';'; "[name]" is a
// section (text after ']' ignored); "key = value" splits at the first '='.
IniLine ini_parse_line(char* line);

// The value rule every reader applies: the value ends at its first ';' or
// '#' and trailing blanks go. Changes value in place and returns it.
char* ini_value_text(char* value);
// Whether a writer may store the value: a value that holds ';' or '#', a
// CR or an LF would not read back as written.
bool ini_value_storable(const char* value);

// The one INI key writer's text step: the file's text with section/key set
// to value. The first copy of the key under any header of that section,
// as the readers find it, gets the new value in place of its old one (the
// line keeps its own key spelling, spacing, trailing comment and line end);
// else "key = value" is added after the last non-blank line of the
// section's first header; else
// the section is added at the end. A commented-out "# key = ..." line is a
// comment like any other: it is never taken as the key. A key that already holds the value changes nothing.
// Every other byte is kept as it was: comments, blank lines, unknown keys,
// other sections, CR LF or LF line ends, a BOM, a missing last line end (a
// line added after it gives it one). A new line ends as the file's first
// line does. A malloc'd text the caller frees (its size in *out_size), or
// null when memory runs out. The caller has checked the names and value
// (single lines, ini_value_storable, no ']' in section).
char* ini_text_set_key(const char* text, size_t size, const char* section, const char* key, const char* value,
                       size_t* out_size);
// The same, but the key's line becomes "key = value" even when it already
// holds the value (its line end kept): for a store that writes its key line
// in its own form (the player name).
char* ini_text_set_key_line(const char* text, size_t size, const char* section, const char* key, const char* value,
                            size_t* out_size);
// The same for files whose readers take a key's first copy wherever it
// stands (the window size, video and network settings): that copy is the
// one set. A key not there goes at the end of `section` as above, or with a
// null section after the last line before the first header.
char* ini_text_set_key_anywhere(const char* text, size_t size, const char* section, const char* key,
                                const char* value, size_t* out_size);
// For one-line files whose readers take the first line (rom.cfg): that line
// replaced by `line`, its line end and every later byte kept; an empty text
// gives line and LF. Malloc'd as above, or null.
char* ini_text_set_first_line(const char* text, size_t size, const char* line, size_t* out_size);
// For files whose readers go by whole "key=value" lines and take the last
// (loader.cfg): the last line that starts with `prefix` ("key=") becomes
// `line`, keeping its line end (earlier ones stay as they are); with none,
// `line` is added at the end.
// Malloc'd as above, or null.
char* ini_text_set_prefixed_line(const char* text, size_t size, const char* prefix, const char* line,
                                 size_t* out_size);

// For a store dropping what it no longer holds (a deleted profile): every
// section of that name with all its lines, or every live line of the key in
// sections of that name, removed; every other byte kept. Malloc'd as
// above, or null.
char* ini_text_remove_section(const char* text, size_t size, const char* section, size_t* out_size);
char* ini_text_remove_key(const char* text, size_t size, const char* section, const char* key, size_t* out_size);
// For readers with rules of their own (the video settings): line `index`
// of the text, counted as ini_next_raw counts them, replaced by `line`,
// its line end kept; an index past the last line adds the line at the end.
// Malloc'd as above, or null.
char* ini_text_put_line(const char* text, size_t size, size_t index, const char* line, size_t* out_size);

// The keys already taken, so that only a key's first copy is applied:
// returns true the first time a (section, key) pair is seen, ignoring ASCII
// case. Holds up to kIniSeenMax pairs; past that every pair counts as new.
constexpr int kIniSeenMax = 512;
struct IniSeen {
  unsigned long long hashes[kIniSeenMax];  // 64-bit FNV-1a of "section\0key", lower case
  int count;
};
inline void ini_seen_reset(IniSeen* s) { s->count = 0; }
bool ini_seen_first(IniSeen* s, const char* section, const char* key);
