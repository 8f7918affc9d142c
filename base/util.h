// Text utilities: in-place tokenisers for configuration-like text, lookups
// in packed blocks and a BPS patch applier. Dependency-free; the whole-file
// read lives with the other file services (platform/files.h), the growable
// byte buffer with the runtime (runtime/byte_array.h), as both may end the
// program or touch the OS.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Text (ASCII; "blank" is space or tab) --------------------------------
// A cursor is a char* the tokenisers advance; they end tokens by writing NUL
// into the text. A null cursor value means no text is left.
char* NextDelim(char** cursor, char ch);
char* NextLineStripComments(char** cursor);
// Empty token at the end of the text; null when the cursor value is null.
char* NextPossiblyQuotedString(char** cursor);
// Ends the key in place and returns the value, or null (line unchanged) when
// the line has no '='.
char* SplitKeyValue(char* line);
const char* SkipPrefix(const char* text, const char* prefix);
int StringEqualsNoCase(const char* a, const char* b);
const char* StringStartsWithNoCase(const char* text, const char* prefix);
// 0/1, false/true, no/yes, off/on, case ignored, whole text only. With out:
// stores the value and answers whether it was recognised. Without out:
// answers the value (true only for a recognised true word).
bool ParseBool(const char* text, bool* out);
// The rule of the on/off diagnostic switches: set, non-empty and not
// starting with '0' (text is the variable's value, null when unset).
bool SwitchTextOn(const char* text);
// Directory part of path (through its last '/' or '\') followed by name;
// malloc'd, caller frees; null when memory runs out.
char* ReplaceFilenameWithNewPath(const char* path, const char* name);

// ---- Packed blocks --------------------------------------------------------
struct MemBlk {
  const uint8_t* ptr;
  uint64_t size;
};
// Entry `index` of a packed index block, or (null, 0).
MemBlk FindIndexInMemblk(MemBlk block, int index);
// Data for a 24-bit address through a packed address map, or null.
const uint8_t* FindAddrInMemblk(MemBlk block, uint32_t address);

// ---- BPS ------------------------------------------------------------------
// Applies a BPS patch; the new target is malloc'd (caller frees) and its
// size stored in *target_len_out. Null on any fault of the patch.
uint8_t* ApplyBps(const uint8_t* source, size_t source_len, const uint8_t* patch, size_t patch_len,
                  size_t* target_len_out);
