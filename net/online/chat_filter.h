// Chat word filter: masks blocked words in UTF-8 text with asterisks, in
// place, after leaving out invisible characters (every default-ignorable
// code point, combining marks) and folding styled letters (full-width,
// mathematical, circled, small capitals), case, accents and look-alike
// characters (Cyrillic and Greek among them); long words may be spelt out
// with punctuation between their letters, and with spaces, apostrophes or
// hyphens between single letters only, so two words never read as one; a
// single punctuation mark between two longer runs parts words as a space
// does. A run of digits alone is a number, never a word.
// Invalid UTF-8 is repaired (each bad byte becomes U+FFFD, which a word may
// run across) and the repaired text filtered, so the result is always valid
// UTF-8. Entries are whole words (matched between non-letters, in capitals
// as in small letters; a long one also run into other capitals, as in
// "YOUBITCHNOW"), fragments (anywhere), or
// clean letters and words that hold a blocked entry (a match inside them
// is left alone).
// The word table is built into the program and loaded on first use, with
// the switch HNET_CHAT_FILTER; main thread only (shared scratch arrays).
#pragma once
#include <cstddef>

// Number of masked matches; 0 when none (the text may still have been
// repaired), and 0 with the text unchanged when the filter is off, the text
// empty, or longer than 1,024 code points.
int hnet_chat_filter_apply(char* text, size_t size);
// Copies source (cut to size - 1 bytes on a character boundary; empty for
// null) and filters the copy.
int hnet_chat_filter_copy(const char* source, char* dest, size_t size);
int hnet_chat_filter_enabled();
int hnet_chat_filter_word_count();
