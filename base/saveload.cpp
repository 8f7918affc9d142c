// The save/load stream: memory, file and dry-run transfer functions and the
// handler helpers. Handlers belong to the caller; nothing here allocates or
// prints. A failed handler is sticky: every later transfer does nothing.
#include "base/saveload.h"

#include <cstring>

static SaveLoadFileHandler* as_file(SaveLoadHandler* h) {
  return reinterpret_cast<SaveLoadFileHandler*>(h);
}

void memory_sli_func(SaveLoadHandler* h, void* data, size_t n) {
  if (h->failed) return;
  uint64_t start = h->pos;
  uint64_t end = start + (uint64_t)n;
  if (end < start) {
    h->failed = 1;
    return;
  }
  if (h->base) {
    if (end > h->capacity) {
      h->failed = 1;
      return;
    }
    if (n) {
      if (h->save)
        memcpy(h->base + start, data, n);
      else
        memcpy(data, h->base + start, n);
    }
  } else if (!h->save) {
    h->failed = 1;  // nothing to load from
    return;
  }
  if (h->capture_out && data == h->capture_ptr && (uint64_t)n == h->capture_len)
    *h->capture_out = start;
  h->pos = end;
}

void file_sli_func(SaveLoadHandler* h, void* data, size_t n) {
  SaveLoadFileHandler* f = as_file(h);
  if (f->failed) return;
  size_t moved = f->save ? fwrite(data, 1, n, f->file) : fread(data, 1, n, f->file);
  if (moved != n) f->failed = 1;
}

int memory_sli_peek(SaveLoadHandler* h, uint64_t offset, void* dst, size_t n) {
  if (h->save || h->failed || !h->base) return 0;
  if (h->pos > h->capacity) return 0;
  uint64_t remaining = h->capacity - h->pos;
  if (offset > remaining || (uint64_t)n > remaining - offset) return 0;
  if (n) memcpy(dst, h->base + h->pos + offset, n);
  return 1;
}

void snapshot_check_func(SaveLoadHandler* h, void* data, size_t n) {
  (void)data;
  if (h->failed) return;
  if (h->capacity >= h->pos && h->capacity - h->pos >= (uint64_t)n)
    h->pos += n;
  else
    h->failed = 1;
}

SaveLoadHandler saveload_memory_save(uint8_t* buf, uint64_t capacity) {
  SaveLoadHandler h = {};
  h.func = memory_sli_func;
  h.peek = nullptr;
  h.base = buf;
  h.capacity = buf ? capacity : 0;
  h.save = 1;
  return h;
}

SaveLoadHandler saveload_memory_load(const uint8_t* buf, uint64_t size) {
  SaveLoadHandler h = {};
  h.func = memory_sli_func;
  h.peek = memory_sli_peek;
  // A load never writes through base; the record keeps one pointer type.
  h.base = const_cast<uint8_t*>(buf);
  h.capacity = buf ? size : 0;
  h.save = 0;
  return h;
}

SaveLoadFileHandler saveload_file(FILE* f, bool save) {
  SaveLoadFileHandler h = {};
  h.func = file_sli_func;
  h.peek = nullptr;
  h.file = f;
  h.save = save ? 1 : 0;
  return h;
}

// Out of line: callers pass either record through the common pointer, and
// an inlined copy would let the optimiser size the memory branch's store
// against a file record it cannot rule out.
__attribute__((noinline)) void RtlStateStreamFail(SaveLoadHandler* h) {
  if (!h) return;
  if (h->func == memory_sli_func || h->func == snapshot_check_func)
    h->failed = 1;
  else if (h->func == file_sli_func)
    as_file(h)->failed = 1;
}

bool saveload_failed(SaveLoadHandler* h) {
  if (!h) return true;
  if (h->func == file_sli_func) return as_file(h)->failed != 0;
  return h->failed != 0;
}

int64_t RtlStateBytesRemaining(SaveLoadHandler* h) {
  if (!h) return -1;
  if (h->func == memory_sli_func || h->func == snapshot_check_func) {
    if (h->save || h->failed || h->pos > h->capacity) return -1;
    uint64_t left = h->capacity - h->pos;
    return left > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)left;
  }
  if (h->func == file_sli_func) {
    SaveLoadFileHandler* f = as_file(h);
    if (f->save || f->failed || !f->file) return -1;
    long here = ftell(f->file);
    if (here < 0) return -1;
    if (fseek(f->file, 0, SEEK_END) != 0) return -1;
    long end = ftell(f->file);
    if (fseek(f->file, here, SEEK_SET) != 0) return -1;
    if (end < 0 || end < here) return -1;
    return (int64_t)(end - here);
  }
  return -1;
}
