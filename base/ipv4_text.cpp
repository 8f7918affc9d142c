// Dotted IPv4 address texts (see ipv4_text.h).
#include "base/ipv4_text.h"

#include <cstdio>

int ipv4_text_private(const char* text) {
  if (!text) return 0;
  // %u would also accept signs and leading blanks, so they are refused first.
  for (const char* p = text; *p; p++)
    if (!(*p >= '0' && *p <= '9') && *p != '.') return 0;
  unsigned a, b, c, d;
  char extra;
  // The %c catches trailing text: "10.0.0.1.5" converts five items, not four.
  if (sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4) return 0;
  if (a > 255 || b > 255 || c > 255 || d > 255) return 0;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}
