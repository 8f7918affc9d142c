// Feature-layer allocations and their failure seam (see feature_alloc.h).
#include "game/features/feature_alloc.h"

#include <cstdlib>

static unsigned s_fail_countdown;

// Counts down only while armed: after feature_alloc_fail_at(2) the first call passes, the second
// reaches 0 and fails, and later calls run normally.
static bool fails_now() { return s_fail_countdown && --s_fail_countdown == 0; }

void* feature_calloc(size_t size) { return fails_now() ? nullptr : calloc(1, size); }
void* feature_realloc(void* old, size_t size) { return fails_now() ? nullptr : realloc(old, size); }
void feature_alloc_fail_at(unsigned nth) { s_fail_countdown = nth; }
