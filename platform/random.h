// Operating-system randomness (the kernel's getrandom source).
#pragma once
#include <cstddef>
#include <cstdint>

// Fills buf with n random bytes: 0, or -1 when the source failed (the
// buffer is then zeroed, never left half-filled with guessable data).
int platform_random_bytes(void* buf, size_t n);
// A random 32-bit / 64-bit value; 0 when the source failed.
uint32_t platform_random_u32();
uint64_t platform_random_u64();
