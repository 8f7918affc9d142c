// Text and file utilities: in-place tokenisers for configuration-like text,
// whole-file reading, a growable byte buffer, lookups in packed blocks and a
// BPS patch applier. Dependency-free apart from the shell's fatal exit,
// which only memory exhaustion reaches.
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
// Replaces *slot with a fresh copy of text (null clears it).
void StrSet(char** slot, const char* text);
// Directory part of path (through its last '/' or '\') followed by name;
// malloc'd, caller frees; null when memory runs out.
char* ReplaceFilenameWithNewPath(const char* path, const char* name);

// ---- Files ----------------------------------------------------------------
// Largest file ReadWholeFile accepts: above every settings file, preset,
// patch, pack entry and ROM image (a few MiB) the program reads.
constexpr uint64_t kReadWholeFileMaxBytes = 64ull << 20;
// Reads a whole file into a malloc'd buffer with a NUL appended; the caller
// frees it. Null when the file cannot be opened, measured or read in full,
// is larger than the cap or its buffer cannot be allocated; the reason goes
// into err when given. Never ends the program.
uint8_t* ReadWholeFile(const char* path, size_t* length_out, char* err = nullptr, size_t err_cap = 0);

// ---- Growable byte buffer -------------------------------------------------
struct ByteArray {
  uint8_t* data;      // owned
  uint64_t size;      // bytes in use
  uint64_t capacity;  // bytes allocated
};
void ByteArray_Resize(ByteArray* array, uint64_t n);
void ByteArray_AppendData(ByteArray* array, const void* bytes, uint64_t n);
void ByteArray_Destroy(ByteArray* array);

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
