// JSON string escaping shared by the performance log and the capture.
#include "game/capture/json_text.h"

#include <cstring>

// One byte's escaped form into esc; its length.
static size_t escape_byte(unsigned char c, char esc[8]) {
  if (c < 0x20) return static_cast<size_t>(snprintf(esc, 8, "\\u%04x", c));
  if (c == '"' || c == '\\') {
    esc[0] = '\\';
    esc[1] = static_cast<char>(c);
    return 2;
  }
  esc[0] = static_cast<char>(c);
  return 1;
}

bool sorvex_json_put(FILE* f, const char* text) {
  if (fputc('"', f) == EOF) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; p++) {
    char esc[8];
    const size_t n = escape_byte(*p, esc);
    if (fwrite(esc, 1, n, f) != n) return false;
  }
  return fputc('"', f) != EOF;
}

size_t sorvex_json_escape(const char* text, char* out, size_t cap, size_t stop) {
  if (!out || cap == 0) return 0;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p && n < stop; p++) {
    char esc[8];
    const size_t k = escape_byte(*p, esc);
    // The >= keeps a byte for the terminator: with cap 4, two letters and a quote end as the two
    // letters, since 2 + 2 reaches 4. `stop` is tested only before each byte, so an escape may
    // pass it by up to five.
    if (n + k >= cap) break;
    memcpy(out + n, esc, k);
    n += k;
  }
  out[n] = 0;
  return n;
}
