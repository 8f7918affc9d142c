// Chat word filter (see the header). The table holds folded code points so
// the scan compares folded text with folded entries; word edges are judged
// on the text's own characters, where capitals and digits count as
// non-letters. Fixed arrays only: no allocation per line.
#include "net/online/chat_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxEntries = 1024;
constexpr int kEntryLen = 32;
constexpr int kMaxCodePoints = 1024;

// Our own short list, one entry a line; "~" marks a fragment.
const char k_words_text[] =
    "ass\n"
    "arse\n"
    "bitch\n"
    "bastard\n"
    "dick\n"
    "prick\n"
    "slut\n"
    "whore\n"
    "twat\n"
    "~fuck\n"
    "~cunt\n"
    "~wank\n"
    "~shit\n";

struct Entry {
  uint32_t cp[kEntryLen];
  int len;
  int fragment;
};

struct Table {
  int loaded;
  int on;
  int count;
  Entry entries[kMaxEntries];
};

Table g_table;
uint32_t g_raw[kMaxCodePoints];     // the text's code points (invalid bytes repaired to U+FFFD)
// The text as matched: ignorable characters left out, the rest folded;
// g_kept_raw holds each kept character as written and g_kept_at its place
// in g_raw, so a match masks everything it spans, the ignorables too.
uint32_t g_folded[kMaxCodePoints];
uint32_t g_kept_raw[kMaxCodePoints];
int g_kept_at[kMaxCodePoints];

const char k_map[] = "aaaaaaaceeeeiiiidnooooo/ouuuuytsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
const char k_ext_a[] =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiijjjjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuu"
    "uuuuuuwwyyyzzzzzzs";
static_assert(sizeof k_map == 65, "Latin-1 map covers U+00C0-U+00FF");
static_assert(sizeof k_ext_a == 129, "Extended-A map covers U+0100-U+017F");

uint32_t fold_ascii(uint32_t c) {
  switch (c) {
    case '!': case '1': return 'i';
    case '$': case '5': return 's';
    case '+': case '7': return 't';
    case '0': return 'o';
    case '3': return 'e';
    case '4': case '@': return 'a';
    case '|': return 'l';
    default: return c;
  }
}

// Lower-case Cyrillic and Greek letters that pass for Latin ones: the Latin
// letter, else 0.
uint32_t look_alike(uint32_t c) {
  static const struct {
    uint16_t from;
    char to;
  } kMap[] = {
      {0x430, 'a'}, {0x432, 'b'}, {0x435, 'e'}, {0x43A, 'k'}, {0x43C, 'm'}, {0x43D, 'h'}, {0x43E, 'o'},
      {0x440, 'p'}, {0x441, 'c'}, {0x442, 't'}, {0x443, 'y'}, {0x445, 'x'}, {0x455, 's'}, {0x456, 'i'},
      {0x457, 'i'}, {0x458, 'j'}, {0x4BB, 'h'}, {0x4CF, 'l'}, {0x501, 'd'}, {0x51B, 'q'}, {0x51D, 'w'},
      {0x3B1, 'a'}, {0x3B2, 'b'}, {0x3B5, 'e'}, {0x3B7, 'n'}, {0x3B9, 'i'}, {0x3BA, 'k'}, {0x3BD, 'v'},
      {0x3BF, 'o'}, {0x3C1, 'p'}, {0x3C4, 't'}, {0x3C5, 'u'}, {0x3C7, 'x'}, {0x3C9, 'w'}, {0x3F2, 'c'},
      {0x3F3, 'j'},
  };
  for (const auto& m : kMap)
    if (m.from == c) return (uint32_t)m.to;
  return 0;
}

// Characters that change nothing a reader sees between two letters: zero-
// width spaces and joiners, the word joiner, the byte-order mark, the soft
// hyphen, and combining marks. They are left out before matching.
int ignorable(uint32_t c) {
  return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF || c == 0xAD || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

uint32_t fold_base(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0x400 && c <= 0x40F) c += 80;  // Cyrillic capitals with marks: their lower forms
  if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) c += 32;
  if (c < 128) return fold_ascii(c);
  if (c == 0x20AC) return 'e';
  if (c >= 0xC0 && c <= 0xFF) {
    if (c == 0xDE || c == 0xFE) return 't';
    char m = k_map[c - 0xC0];
    return m == '/' ? c : (uint32_t)m;
  }
  if (c >= 0x100 && c <= 0x17F) return (uint32_t)k_ext_a[c - 0x100];
  switch (c) {
    case 0x386: case 0x3AC: return 0x3B1;
    case 0x388: case 0x3AD: return 0x3B5;
    case 0x389: case 0x3AE: return 0x3B7;
    case 0x38A: case 0x3AF: return 0x3B9;
    case 0x38C: case 0x3CC: return 0x3BF;
    case 0x38E: case 0x3CD: return 0x3C5;
    case 0x38F: case 0x3CE: return 0x3C9;
    case 0x3C2: return 0x3C3;
    case 0x401: case 0x451: return 0x435;
    case 0x404: return 0x454;
    case 0x406: return 0x456;
    case 0x407: return 0x457;
    case 0x490: return 0x491;
    default: break;
  }
  if (c >= 0xFF01 && c <= 0xFF20) return fold_ascii(c - 0xFF01 + 33);
  if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + 'a';
  if (c >= 0xFF3B && c <= 0xFF5E) {
    uint32_t a = c - 0xFF3B + 91;
    return a == '|' ? 'l' : a;
  }
  return c;
}

uint32_t fold(uint32_t c) {
  const uint32_t f = fold_base(c);
  const uint32_t latin = look_alike(f);
  return latin ? latin : f;
}

int non_letter(uint32_t c) {
  return c <= 96 || (c >= 123 && c <= 127) || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFF00 && c <= 0xFF0F) || c == 160 || c == 161 || c == 183 || c == 191;
}

int inner_separator(uint32_t c) {
  return c == ' ' || c == '\'' || c == '*' || c == ',' || c == '-' || c == '.' || c == '_' || c == 0xA0 || c == 0x2019;
}

// One UTF-8 sequence from p (at most avail bytes): its length, or 0 when it
// is not a valid sequence (cut, overlong, surrogate, past U+10FFFF).
int decode(const unsigned char* p, size_t avail, uint32_t* out) {
  unsigned char b = p[0];
  int n;
  uint32_t c, min;
  if (b < 0x80) {
    *out = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if ((size_t)n > avail) return 0;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *out = c;
  return n;
}

size_t encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | (c >> 6));
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | (c >> 12));
    out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (c >> 18));
  out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

void load_line(const unsigned char* p, size_t n) {
  if (g_table.count >= kMaxEntries) return;
  Entry* e = &g_table.entries[g_table.count];
  memset(e, 0, sizeof *e);
  size_t i = 0;
  if (n > 0 && p[0] == '~') {
    e->fragment = 1;
    i = 1;
  }
  while (i < n) {
    if (p[i] == '\r' || p[i] == ' ') {
      i++;
      continue;
    }
    uint32_t c;
    int k = decode(p + i, n - i, &c);
    if (k == 0) {
      i++;  // a byte that starts no valid sequence
      continue;
    }
    i += (size_t)k;
    if (e->len < kEntryLen) e->cp[e->len++] = fold(c);
  }
  if (e->len > 0) g_table.count++;
}

void load() {
  if (g_table.loaded) return;
  g_table.loaded = 1;
  const char* env = getenv("HNET_CHAT_FILTER");
  g_table.on = !(env && env[0] && strchr("0fFnN", env[0]));
  const unsigned char* p = (const unsigned char*)k_words_text;
  size_t total = sizeof k_words_text - 1;
  size_t start = 0;
  for (size_t i = 0; i <= total && g_table.count < kMaxEntries; i++) {
    if (i == total || p[i] == '\n') {
      load_line(p + start, i - start);
      start = i + 1;
    }
  }
}

// The end position of entry e matched at b, or -1.
int match_at(const Entry* e, int b, int len) {
  if (!e->fragment && b > 0 && !non_letter(g_kept_raw[b - 1])) return -1;
  int l = b;
  for (int k = 0; k < e->len; k++) {
    if (e->len > 3 && k > 0)
      while (l < len && inner_separator(g_folded[l])) l++;
    if (l >= len || g_folded[l] != e->cp[k]) return -1;
    l++;
    if (k == e->len - 1 || e->cp[k + 1] != e->cp[k])
      while (l < len && g_folded[l] == e->cp[k]) l++;
  }
  if (!e->fragment && l < len && !non_letter(g_kept_raw[l])) return -1;
  return l;
}

}  // namespace

int hnet_chat_filter_apply(char* text, size_t size) {
  load();
  if (!g_table.on || g_table.count == 0 || !text || size == 0 || !text[0]) return 0;
  size_t bytes = strnlen(text, size);
  const unsigned char* p = (const unsigned char*)text;
  int raw_len = 0, len = 0;
  bool repaired = false;
  for (size_t i = 0; i < bytes;) {
    if (raw_len == kMaxCodePoints) return 0;
    uint32_t c;
    int k = decode(p + i, bytes - i, &c);
    if (k == 0) {
      // An invalid byte is repaired, never a way around the filter.
      c = 0xFFFD;
      k = 1;
      repaired = true;
    }
    i += (size_t)k;
    g_raw[raw_len] = c;
    if (!ignorable(c)) {
      g_kept_raw[len] = c;
      g_folded[len] = fold(c);
      g_kept_at[len] = raw_len;
      len++;
    }
    raw_len++;
  }
  int matches = 0;
  for (int b = 0; b < len;) {
    if (non_letter(g_folded[b])) {
      b++;
      continue;
    }
    int best = -1;
    for (int i = 0; i < g_table.count; i++) {
      const Entry* e = &g_table.entries[i];
      if (e->cp[0] != g_folded[b]) continue;
      int end = match_at(e, b, len);
      if (end > best) best = end;
    }
    if (best < 0) {
      b++;
      continue;
    }
    for (int i = g_kept_at[b]; i <= g_kept_at[best - 1]; i++) g_raw[i] = '*';
    matches++;
    b = best;
  }
  if (matches == 0 && !repaired) return 0;
  size_t o = 0;
  char seq[4];
  for (int i = 0; i < raw_len; i++) {
    size_t k = encode(g_raw[i], seq);
    if (o + k + 1 > size) break;
    memcpy(text + o, seq, k);
    o += k;
  }
  text[o] = 0;
  return matches;
}

int hnet_chat_filter_copy(const char* source, char* dest, size_t size) {
  if (!dest || size == 0) return 0;
  size_t n = source ? strnlen(source, size - 1) : 0;
  if (n) memcpy(dest, source, n);
  dest[n] = 0;
  return hnet_chat_filter_apply(dest, size);
}

int hnet_chat_filter_enabled() {
  load();
  return g_table.on && g_table.count > 0;
}

int hnet_chat_filter_word_count() {
  load();
  return g_table.count;
}
