// The moderation list: players the user ignores (chat hidden) or blocks
// (hidden everywhere, and the matchmaker is asked not to pair them), keyed
// by the lobby server's account id, in "moderation.ini" of the launcher's
// base folder. One process-wide table of up to 512 entries; every change
// saves the file. Main thread only.
#pragma once

constexpr int kModerationMaxEntries = 512;
constexpr int kModerationIdSize = 40;
constexpr int kModerationLabelSize = 64;

// Empties the table, sets the path ("%s/moderation.ini", "." for an empty
// folder) and reads the file when it exists; 0.
int halcyn_moderation_load(const char* folder);
// Saves the table (a ".tmp" sibling renamed over the file): a file there is
// edited in place, only the lines of entries that differ from what it reads
// changed; a missing file is written whole. 0, or -1 before any load, when
// it cannot be written, or when it holds a line the list cannot set in place
// (then it is left as it was, with a line on stderr); why (optional) gets
// the sentence naming the file.
int halcyn_moderation_save(char* why = nullptr, int why_size = 0);
// Level of the first entry with the id: 1 ignored, 2 blocked, 0 none.
int halcyn_moderation_level(const char* id);
int halcyn_moderation_is_ignored(const char* id);
int halcyn_moderation_is_blocked(const char* id);
// Adds, changes or (level 0) removes the entry, then saves: 0, or -1 when
// the change cannot be saved (the list is full, or the save fails); then the
// table is as it was and why (optional) holds the sentence for the window.
int halcyn_moderation_set(const char* id, const char* label, int level, char* why = nullptr, int why_size = 0);
int halcyn_moderation_count();
// Copies entry i (every output optional): 1, or 0 outside the table.
int halcyn_moderation_get(int index, char* id, int id_size, char* label, int label_size, int* level);
// The blocked ids joined by ';' as far as they fit whole; the result is
// always the length of the whole list. No buffer (or size 0): nothing written.
int halcyn_moderation_blocked_list(char* buffer, int size);
