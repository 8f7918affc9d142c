// Strict UTF-8 (RFC 3629): shortest forms only, no surrogates, nothing past
// U+10FFFF. Shared by everything that takes text from outside.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The code point at s[0..n) and its byte count, or 0 for an invalid or
// truncated sequence (then *cp is untouched).
size_t utf8_decode(const char* s, size_t n, uint32_t* cp);
// Whether all n bytes are valid UTF-8.
bool utf8_valid(const char* s, size_t n);

// Back to the last whole UTF-8 character at or before cut.
inline size_t utf8_boundary(std::string_view text, size_t cut) {
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return cut;
}

// text into a fixed field of size bytes, NUL-terminated, cut at a
// character boundary when it does not fit.
inline void utf8_copy_text(char* dst, size_t size, std::string_view text) {
  if (!size) return;
  const size_t n = text.size() < size ? text.size() : utf8_boundary(text, size - 1);
  memcpy(dst, text.data(), n);
  dst[n] = 0;
}
// How many bytes of text (NUL-terminated) fit in max on a character
// boundary: the precision for "%.*s" of a user's text.
inline int utf8_fit(std::string_view text, size_t max) {
  return (int)(text.size() <= max ? text.size() : utf8_boundary(text, max));
}
inline int utf8_fit(const char* text, size_t max) {
  return text ? utf8_fit(std::string_view(text, strnlen(text, max + 1)), max) : 0;
}
template <size_t N>
void utf8_copy_text(char (&dst)[N], std::string_view text) {
  utf8_copy_text(dst, N, text);
}
