// Flat JSON helpers of the lobby code: first-occurrence key readers over
// raw text and the escaping every sender puts between quotes. The server
// dispatcher reads messages with a real parser (net/online/lobby/lobby_dispatch.cpp);
// these remain for senders, sign-in and the host program.
#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"

// Just after the ':' that follows the first quoted occurrence of key.
static const char* value_of(const char* text, const char* key) {
  char quoted[80];
  int n = snprintf(quoted, sizeof quoted, "\"%s\"", key);
  // A key longer than 77 characters does not fit between its quotes in 80 bytes and is treated as
  // absent, so no search runs with a cut key.
  if (n < 0 || (size_t)n >= sizeof quoted) return nullptr;
  const char* at = strstr(text, quoted);
  if (!at) return nullptr;
  const char* colon = strchr(at + n, ':');
  return colon ? colon + 1 : nullptr;
}

static const char* skip_space(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
  return p;
}

// A missing key gives def, but a key whose value does not start with a number gives 0, because the
// digit loop then runs zero times.
int lobby_json_int(const char* text, const char* key, int def) {
  const char* p = value_of(text, key);
  if (!p) return def;
  p = skip_space(p);
  int sign = 1;
  if (*p == '-' || *p == '+') sign = *p++ == '-' ? -1 : 1;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    // Growth stops once v reaches 2147483647, so one more step from below yields at most
    // 21474836469, which long long holds. The clamp after the loop then makes "-9999999999" come
    // out as -2147483647.
    if (v < 0x7fffffffLL) v = v * 10 + (*p - '0');
  }
  if (v > 0x7fffffffLL) v = 0x7fffffffLL;
  return (int)(sign * v);
}

int lobby_json_bool(const char* text, const char* key, int def) {
  const char* p = value_of(text, key);
  if (!p) return def;
  p = skip_space(p);
  if (strncmp(p, "true", 4) == 0) return 1;
  if (strncmp(p, "false", 5) == 0) return 0;
  return def;
}

// There are three outcomes. A missing key empties out and returns it, a value that is not a string
// returns null and leaves out as it was, and a string is unescaped into out.
char* lobby_json_str(const char* text, const char* key, char* out, size_t size) {
  const char* p = value_of(text, key);
  if (!p) {
    if (size) out[0] = 0;
    return out;
  }
  p = skip_space(p);
  if (*p != '"') return nullptr;
  p++;
  size_t o = 0;
  while (*p && *p != '"') {
    char c = *p++;
    if (c == '\\' && *p) {
      char e = *p++;
      c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    }
    // When out is full the scan still runs to the closing quote and the surplus is dropped, with
    // one byte kept for the terminator.
    if (o + 1 < size) out[o++] = c;
  }
  if (size) out[o] = 0;
  return out;
}

// Copies from the opening brace to the one that brings depth back to 0. The result must fit whole:
// on a return of 0, out may hold an unterminated piece and must not be read.
int lobby_json_extract_object(const char* text, const char* key, char* out, size_t size) {
  const char* p = value_of(text, key);
  if (!p) return 0;
  p = skip_space(p);
  if (*p != '{') return 0;
  int depth = 0;
  size_t o = 0;
  for (; *p; p++) {
    if (o + 1 >= size) return 0;
    out[o++] = *p;
    if (*p == '{') depth++;
    if (*p == '}' && --depth == 0) {
      out[o] = 0;
      return o >= 2 ? 1 : 0;
    }
  }
  return 0;
}

int hnet_lobby_json_get_int(const char* text, const char* key, int def) {
  return text && key ? lobby_json_int(text, key, def) : def;
}

int hnet_lobby_json_get_bool(const char* text, const char* key, int def) {
  return text && key ? lobby_json_bool(text, key, def) : def;
}

char* hnet_lobby_json_get_str(const char* text, const char* key, char* out, size_t size) {
  if (out && size > 0) out[0] = 0;
  if (!text || !key || !out || size == 0) return nullptr;
  return lobby_json_str(text, key, out, size);
}

size_t hnet_lobby_json_escape(const char* text, char* out, size_t size) {
  if (!text || !out || size == 0) return 0;
  // Output stops at size - 2 characters. With size 8 the limit is 6, so after five plain
  // characters a quote, which needs two, ends the text instead of leaving a lone backslash.
  size_t limit = size >= 2 ? size - 2 : 0, o = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    char pair = 0;
    switch (*p) {
      case '"': pair = '"'; break;
      case '\\': pair = '\\'; break;
      case '\n': pair = 'n'; break;
      case '\r': pair = 'r'; break;
      case '\t': pair = 't'; break;
      default: break;
    }
    if (pair) {
      if (o + 2 > limit) break;
      out[o++] = '\\';
      out[o++] = pair;
    } else if (*p < 0x20) {
      continue;
    } else {
      if (o + 1 > limit) break;
      out[o++] = (char)*p;
    }
  }
  out[o] = 0;
  return o;
}
