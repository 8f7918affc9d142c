// ICE texts: SDP filtering and candidate line reading for the agent.
#include "net/online/ice_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int hnet_ice_is_relay_line(const char* line) { return line && strstr(line, " typ relay") != nullptr; }

static int is_blank(char c) { return c == ' ' || c == '\t'; }

// A line whose first non-blank text starts a candidate attribute.
static int is_candidate_line(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && is_blank(p[i])) i++;
  const char* a = "a=candidate:";
  const char* b = "candidate:";
  // i never passes n, so n - i cannot wrap. The length is tested before each memcmp so that a
  // short line is not read past its end.
  return (n - i >= strlen(a) && memcmp(p + i, a, strlen(a)) == 0) ||
         (n - i >= strlen(b) && memcmp(p + i, b, strlen(b)) == 0);
}

static int line_has_relay(const char* p, size_t n) {
  const char* needle = " typ relay";
  size_t k = strlen(needle);
  for (size_t i = 0; i + k <= n; i++)
    if (memcmp(p + i, needle, k) == 0) return 1;
  return 0;
}

// Walks text line by line with p and appends the kept lines at w. Lines that are no candidates
// pass through too, empty ones included, and a last line without a line end gains an LF.
int hnet_ice_filter_non_relay(const char* text, char* out, size_t size) {
  if (!text || !out || !size) return -1;
  size_t w = 0;
  const char* p = text;
  while (*p) {
    size_t n = strcspn(p, "\r\n");
    if (!is_candidate_line(p, n) || line_has_relay(p, n)) {
      if (w + n + 1 + 1 > size) return -1;  // the line, its LF and the final NUL
      memcpy(out + w, p, n);
      w += n;
      out[w++] = '\n';
    }
    p += n;
    // CRLF is one line end; taken as two, it would add an empty line to out.
    if (*p == '\r' && p[1] == '\n') p += 2;
    else if (*p) p++;
  }
  out[w] = 0;
  return 0;
}

// Reads a dotted IPv4 text of four parts 0-255 into a host-order value.
static int parse_ipv4(const char* s, unsigned* out) {
  unsigned v = 0;
  for (int part = 0; part < 4; part++) {
    if (*s < '0' || *s > '9') return -1;
    unsigned n = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
      n = n * 10 + (unsigned)(*s++ - '0');
      // Stopping at the fourth digit or above 255 keeps n from overflowing on a long run of
      // digits.
      if (++digits > 3 || n > 255) return -1;
    }
    v = v << 8 | n;
    if (part < 3 && *s++ != '.') return -1;
  }
  if (*s) return -1;
  *out = v;
  return 0;
}

// The class comes from the first two parts of the address alone: one that starts 172.20 has b0 172
// and b1 20 and gives 1, while 172.32 gives 0.
int hnet_ice_candidate_address_class(const char* line) {
  if (!line) return -1;
  const char* p = line;
  if (strncmp(p, "a=", 2) == 0) p += 2;
  if (strncmp(p, "candidate:", 10) == 0) p += 10;
  char field[128] = "";
  for (int f = 0; f < 5; f++) {
    while (is_blank(*p)) p++;
    if (!*p) return -1;
    size_t n = strcspn(p, " \t");
    // An overlong field is cut to 127 bytes, while p still moves past all of it, so the field
    // count stays right.
    size_t keep = n < sizeof field - 1 ? n : sizeof field - 1;
    memcpy(field, p, keep);
    field[keep] = 0;
    p += n;
  }
  unsigned a;
  if (parse_ipv4(field, &a) != 0) return -1;
  unsigned b0 = a >> 24, b1 = (a >> 16) & 255;
  int priv = b0 == 10 || b0 == 127 || (b0 == 169 && b1 == 254) || (b0 == 172 && b1 >= 16 && b1 <= 31) ||
             (b0 == 192 && b1 == 168);
  return priv ? 1 : 0;
}

const char* hnet_ice_candidate_type(const char* line) {
  if (!line) return nullptr;
  // Static strings, so the result outlives the call and needs no free. The first match in this
  // order wins.
  static const char* const kTypes[] = {"relay", "srflx", "prflx", "host"};
  for (const char* t : kTypes) {
    char needle[16];
    snprintf(needle, sizeof needle, " typ %s", t);
    if (strstr(line, needle)) return t;
  }
  return nullptr;
}

const char* hnet_ice_path_kind(const char* local_line, const char* remote_line) {
  const char* l = hnet_ice_candidate_type(local_line);
  const char* r = hnet_ice_candidate_type(remote_line);
  if ((l && !strcmp(l, "relay")) || (r && !strcmp(r, "relay"))) return "relay";
  if (r) return r;
  if (l) return l;
  return "unknown";
}
