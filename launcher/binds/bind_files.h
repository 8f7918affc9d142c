// Shared pieces of the launcher's binding files: key names as the files
// spell them (SDL's names plus a few short forms), reading a file line by
// line with a cap on the line length, and replacing a file whole through a
// ".tmp" sibling. A file that exists but cannot be read is never replaced
// by defaults: only a missing file is.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Key-name parsing flags: the PlayStation store also knows "lalt", "ralt",
// "none", "mouse1".."mouse5" and "lmb"/"mmb"/"rmb".
enum { kBindNamesExtended = 1 };

// Scancode (or mouse code 513..517) of a key name; 0 for empty or unknown.
int bindfile_key_from_name(const char* name, int flags);
// The name a file holds for a code: "None" for 0 or a nameless code,
// "Mouse1".."Mouse5" for 513..517 when `mouse` is set.
std::string bindfile_key_name(int code, bool mouse);
// The launcher's label of a key code: "(unbound)" for 0 or a nameless code,
// "Mouse1".."Mouse5", else SDL's name; at most 31 characters.
void bindfile_key_label(int code, char* out, size_t size);

// Opens a regular file for text reading; null otherwise. `*missing` tells
// whether nothing at all is at the path (so defaults may be written).
FILE* bindfile_open(const char* path, bool* missing);
bool bindfile_missing(const char* path);
// Next line of at most `cap` characters by the shared INI line rules (a
// longer line is skipped whole, a NUL ends only its own line), without its
// line end; false at the end of the file.
bool bindfile_next_line(FILE* f, char* buf, size_t cap);
// The whole file as bytes; false when it cannot be read (a missing file
// gives true and an empty text when `missing_ok`). Read again only when the
// file's stamp has changed since the last call for it (the pages call this
// every frame); a fault goes to stderr once per file and reason.
bool bindfile_read_all(const char* path, std::string* out, bool missing_ok);
// Replaces the file with the text through "<path>.tmp": true on success,
// false with the old file untouched.
bool bindfile_write_atomic(const char* path, const std::string& text);

// In-place editing for a store's writer, so that a change writes only the
// lines it changes. The file's bytes now ("" and *missing set when nothing
// is there); false when something is there that cannot be read (a FIFO, a
// folder, a file no one may read), with the reason noted as a failed save.
bool bindfile_edit_read(const char* path, std::string* text, bool* missing);
// Sets section/key to value in the text by the shared INI key writer (the
// key's line keeps its layout; every other byte stays); a null section: the
// key's first copy wherever it stands, for stores without sections. False
// when the value cannot be stored or memory runs out.
bool bindfile_edit_set(std::string* text, const char* section, const char* key, const std::string& value);
// Replaces the file with the text when it differs from `before`: true when
// written or when there was nothing to write.
bool bindfile_edit_write(const char* path, const std::string& before, const std::string& text);

// The next line that holds something: trimmed, not empty and not a "#" or
// ";" comment; null at the end of the file.
char* bindfile_next_entry(FILE* f, char* buf, size_t cap);
// A section header line "[name]": the name, cut in place at "]"; null for
// any other line.
char* bindfile_section(char* line);
// "key = value": split in place at the first "=", both sides trimmed;
// false without "=".
bool bindfile_assignment(char* line, char** key, char** value);

// Trims white space at both ends in place; returns the text.
char* bindfile_trim(char* s);
void bindfile_lower(char* s);
