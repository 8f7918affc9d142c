// The growable byte buffer and string copy (see byte_array.h).
#include "runtime/byte_array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/rtl_host.h"

// Copies strings and grows byte buffers on the heap, ending the program through Die when memory
// runs out; the old string is freed only after the copy, so text may point into it.
void StrSet(char** slot, const char* text) {
  char* copy = nullptr;
  if (text) {
    size_t n = strlen(text);
    copy = (char*)malloc(n + 1);
    if (!copy) Die("memory allocation failed");
    memcpy(copy, text, n + 1);
  }
  free(*slot);
  *slot = copy;
}


static void bytearray_reserve(ByteArray* a, uint64_t n) {
  if (n <= a->capacity) return;
  // Growing by half plus 8 keeps repeated appends cheap: capacity 0 goes to 8, then 20.
  uint64_t grown = a->capacity + a->capacity / 2 + 8;
  uint64_t cap = n > grown ? n : grown;
  if (cap > SIZE_MAX) Die("memory allocation failed");
  uint8_t* p = (uint8_t*)realloc(a->data, (size_t)cap);
  if (!p) Die("memory allocation failed");
  a->data = p;
  a->capacity = cap;
}

// Shrinking keeps the allocation, and bytes gained by growing are not initialised.
void ByteArray_Resize(ByteArray* array, uint64_t n) {
  bytearray_reserve(array, n);
  array->size = n;
}

void ByteArray_AppendData(ByteArray* array, const void* bytes, uint64_t n) {
  // Checked first, because the sum below could wrap to a small size.
  if (n > UINT64_MAX - array->size) Die("memory allocation failed");
  bytearray_reserve(array, array->size + n);
  if (n) memcpy(array->data + array->size, bytes, (size_t)n);
  array->size += n;
}

void ByteArray_Destroy(ByteArray* array) {
  free(array->data);
  array->data = nullptr;
}
