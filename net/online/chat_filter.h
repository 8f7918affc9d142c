// Chat word filter: masks blocked words in UTF-8 text with asterisks, in
// place, after folding case, accents and look-alike characters. Entries are
// whole words (matched between non-letters) or fragments (matched anywhere).
// The word table is built into the program and loaded on first use, with
// the switch HNET_CHAT_FILTER; main thread only (shared scratch arrays).
#pragma once
#include <cstddef>

// Number of masked matches; 0 when nothing changed (filter off, empty or
// invalid UTF-8 text, or more than 1,024 code points).
int hnet_chat_filter_apply(char* text, size_t size);
// Copies source (cut to size - 1 bytes; empty for null) and filters the copy.
int hnet_chat_filter_copy(const char* source, char* dest, size_t size);
int hnet_chat_filter_enabled();
int hnet_chat_filter_word_count();
