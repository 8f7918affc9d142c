// Heap allocations counted by interposing malloc, calloc and realloc while
// a benchmark loop runs. Include it in exactly one file of a benchmark
// program: it defines the program's allocator entry points.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
static volatile bool s_counting = false;
static volatile uint64_t s_allocs = 0;
extern "C" void* malloc(size_t n) {
  if (s_counting) s_allocs = s_allocs + 1;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
  if (s_counting) s_allocs = s_allocs + 1;
  return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
  if (s_counting) s_allocs = s_allocs + 1;
  return __libc_realloc(p, n);
}
