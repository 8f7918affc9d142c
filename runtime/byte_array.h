// The growable byte buffer and the string copy the runtime's text code
// uses. Memory exhaustion ends the program through the shell's Die, so they
// live here rather than with the dependency-free helpers of base/.
#pragma once
#include <cstdint>

// Replaces *slot with a fresh copy of text (null clears it).
void StrSet(char** slot, const char* text);

struct ByteArray {
  uint8_t* data;      // owned
  uint64_t size;      // bytes in use
  uint64_t capacity;  // bytes allocated
};
void ByteArray_Resize(ByteArray* array, uint64_t n);
void ByteArray_AppendData(ByteArray* array, const void* bytes, uint64_t n);
void ByteArray_Destroy(ByteArray* array);
