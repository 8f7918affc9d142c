// The one INI line reader every settings file shares (config.ini, the
// video, key, window and bindings files), so that they all split a file
// into lines and lines into sections and keys by the same rules:
// - a UTF-8 byte-order mark at the start of the file is dropped;
// - a line ends at LF; one CR before it is dropped; an unterminated last
//   line is a line;
// - a NUL byte ends its own line's text (the rest up to LF is dropped) and
//   never the next line;
// - a line longer than the caller's buffer is skipped whole: its tail is
//   never read as a line of its own;
// - the first copy of a key in a section wins (IniSeen tracks that), which
//   is the copy the INI key writer updates.
// Nothing here opens a file or prints.
#pragma once
#include <cstddef>
#include <cstdio>

struct IniLineReader {
  FILE* f;
  bool started;  // the BOM check has run
};

inline void ini_lines_begin(IniLineReader* r, FILE* f) {
  r->f = f;
  r->started = false;
}

// The next line into buf (NUL-ended, at most cap - 1 characters, no LF or
// trailing CR); false at the end of the file or on a read error.
bool ini_next_line(IniLineReader* r, char* buf, size_t cap);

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
