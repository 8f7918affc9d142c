// Strict UTF-8 decoding and validation.
#include "base/utf8.h"

// Decodes one character from its lead byte, which sets the length and smallest permitted value;
// validation repeats this until the bytes run out or one sequence fails.
size_t utf8_decode(const char* s, size_t n, uint32_t* cp) {
  if (!n) return 0;
  const uint8_t b0 = (uint8_t)s[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  uint32_t v, min;
  if ((b0 & 0xE0) == 0xC0) len = 2, v = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, v = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, v = b0 & 0x07, min = 0x10000;
  else return 0;
  if (n < len) return 0;
  for (size_t i = 1; i < len; i++) {
    const uint8_t b = (uint8_t)s[i];
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // Overlong forms fail on min: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

bool utf8_valid(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    const size_t len = utf8_decode(s + i, n - i, &cp);
    if (!len) return false;
    i += len;
  }
  return true;
}
