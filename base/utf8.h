// Strict UTF-8 (RFC 3629): shortest forms only, no surrogates, nothing past
// U+10FFFF. Shared by everything that takes text from outside.
#pragma once
#include <cstddef>
#include <cstdint>

// The code point at s[0..n) and its byte count, or 0 for an invalid or
// truncated sequence (then *cp is untouched).
size_t utf8_decode(const char* s, size_t n, uint32_t* cp);
// Whether all n bytes are valid UTF-8.
bool utf8_valid(const char* s, size_t n);
