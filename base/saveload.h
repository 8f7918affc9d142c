// The save/load stream: the one path every component's state moves through.
// A component's *_saveload (component, handler) calls the handler's transfer
// once per field group; the handler decides the direction. Memory and file
// forms; handlers live on the caller's stack and own nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SaveLoadHandler;
typedef void (*SaveLoadFunc)(SaveLoadHandler* h, void* data, size_t n);
typedef int (*SaveLoadPeekFunc)(SaveLoadHandler* h, uint64_t offset, void* dst, size_t n);

// Memory form. The file form (SaveLoadFileHandler) starts with the same
// transfer/peek pair; the transfer function tells the forms apart.
struct SaveLoadHandler {
  SaveLoadFunc func;
  SaveLoadPeekFunc peek;    // memory load form only, else null
  uint8_t* base;            // null in a measuring pass
  uint64_t capacity;
  uint64_t pos;
  uint8_t save;             // 1: components -> stream
  uint8_t failed;           // sticky
  const void* capture_ptr;  // watched transfer (null: off)
  uint64_t capture_len;
  uint64_t* capture_out;    // receives the stream position of the watched transfer
};

struct SaveLoadFileHandler {
  SaveLoadFunc func;
  SaveLoadPeekFunc peek;  // always null
  FILE* file;
  uint8_t save;
  uint8_t failed;
};

// Code that holds a handler of unknown form reads only the shared prefix
// (transfer and peek); the failed flag is found by the form's own layout.
static_assert(offsetof(SaveLoadHandler, func) == offsetof(SaveLoadFileHandler, func) &&
                  offsetof(SaveLoadHandler, peek) == offsetof(SaveLoadFileHandler, peek),
              "both handler forms start with the transfer and peek functions");
static_assert(offsetof(SaveLoadHandler, base) == 2 * sizeof(void*), "memory form fields in order");

void memory_sli_func(SaveLoadHandler* h, void* data, size_t n);
void file_sli_func(SaveLoadHandler* h, void* data, size_t n);
int memory_sli_peek(SaveLoadHandler* h, uint64_t offset, void* dst, size_t n);
void snapshot_check_func(SaveLoadHandler* h, void* data, size_t n);

// Handler set-up helpers (stack objects; nothing to free).
SaveLoadHandler saveload_memory_save(uint8_t* buf, uint64_t capacity);  // buf null: measuring pass
SaveLoadHandler saveload_memory_load(const uint8_t* buf, uint64_t size);
SaveLoadFileHandler saveload_file(FILE* f, bool save);

void RtlStateStreamFail(SaveLoadHandler* h);
// The sticky failed flag of a handler of either form (null counts as failed).
bool saveload_failed(SaveLoadHandler* h);
int64_t RtlStateBytesRemaining(SaveLoadHandler* h);

// Moves n bytes at data through the handler: the call every component makes.
inline void saveload_bytes(SaveLoadHandler* h, void* data, size_t n) { h->func(h, data, n); }
