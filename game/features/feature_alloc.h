// Allocation of the feature layer's large ROM buffers, with a test seam that
// makes a chosen allocation fail so that every "Cannot allocate" path can be
// shown without exhausting memory.
#pragma once
#include <cstddef>

// calloc / realloc, unless the seam says this one fails.
void* feature_calloc(size_t size);
void* feature_realloc(void* old, size_t size);
// Test seam: the nth allocation from now (1 = the next) fails; 0 disarms.
void feature_alloc_fail_at(unsigned nth);
