// Chat word filter (see the header). The table holds folded code points so
// the scan compares folded text with folded entries; word edges are judged
// on the text's own characters (after the compatibility fold, so styled
// letters count as the plain ones), where digits count as non-letters and a
// word in capitals is the same word as in small letters; a capital after a
// small letter, or after capitals and before a small letter, begins a word
// ("bitchNow", "YOUBitch"). Fixed arrays only: no allocation per line.
#include "net/online/chat_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/utf8.h"

namespace {

constexpr int kMaxEntries = 1024;
constexpr int kEntryLen = 32;
constexpr int kMaxCodePoints = 1024;

// Our own short list, one entry a line; "~" marks a fragment, "=" a clean
// word that holds a fragment's letters (a place name, a word of another
// language): a fragment inside its letters is left alone, wherever they
// stand. "+" lines are clean whole words, generated from the distribution's
// word lists by scripts/chat-clean-words (see that file).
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
    "~shit\n"
    "=scunthorpe\n"
    "=shiitake\n"
    "=swank\n"
    "=schwank\n"
    "=wankel\n"
#include "net/online/chat_clean_words.inc"
    ;

// What an entry is: blocked (a word, or a fragment), or clean (letters that
// hide a fragment wherever they stand, or a whole word).
enum { kCleanNot = 0, kCleanLetters = 1, kCleanWord = 2 };

struct Entry {
  uint32_t cp[kEntryLen];
  int len;
  int fragment;
  int clean;
  // Blocked entries: the clean entries that hold this entry's letters, as
  // [held_from, held_from + held_count) of the table's held list.
  int held_from, held_count;
};

// A clean entry that holds a blocked entry's letters at offset `at`.
struct Held {
  uint16_t clean;
  uint8_t at;
};
constexpr int kMaxHeld = 4096;

struct Table {
  int loaded;
  int on;
  int count;
  // Most letters begin no blocked entry: the scan passes them without a search.
  uint8_t starts_ascii[128];
  uint8_t starts_other;  // any blocked entry beginning above U+007F
  // The entries of each kind, so a search visits only its own.
  int blocked_count, clean_count;
  uint16_t blocked[kMaxEntries], clean[kMaxEntries];
  int held_total;
  Held held[kMaxHeld];
  Entry entries[kMaxEntries];
};

Table g_table;
uint32_t g_raw[kMaxCodePoints];     // the text's code points (invalid bytes repaired to U+FFFD)
// The text as matched: ignorable characters left out, the rest folded;
// g_kept_raw holds each kept character after the compatibility fold only
// (for edges and separators) and g_kept_at its place in g_raw, so a match
// masks everything it spans, the ignorables too.
uint32_t g_folded[kMaxCodePoints];
uint32_t g_kept_raw[kMaxCodePoints];
int g_kept_at[kMaxCodePoints];

// Latin-1's letters by their base letters; "/" marks the times and divide
// signs.
const char k_map[] = "aaaaaaaceeeeiiiidnooooo/ouuuuytsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
static_assert(sizeof k_map == 65, "Latin-1 map covers U+00C0-U+00FF");
#include "net/online/chat_fold_latin.inc"
static_assert(sizeof k_latin_ext_a == 0x80 + 1, "Extended-A map covers U+0100-U+017F");
static_assert(sizeof k_latin_ext_b == 0xD0 + 1, "Extended-B map covers U+0180-U+024F");
static_assert(sizeof k_latin_additional == 0x100 + 1, "Additional map covers U+1E00-U+1EFF");

// The base letter of c in the generated Latin tables ("A" for a capital,
// "a" for a small letter), or 0.
char latin_base(uint32_t c) {
  char m = 0;
  if (c >= k_latin_ext_a_first && c < k_latin_ext_a_first + sizeof k_latin_ext_a - 1)
    m = k_latin_ext_a[c - k_latin_ext_a_first];
  else if (c >= k_latin_ext_b_first && c < k_latin_ext_b_first + sizeof k_latin_ext_b - 1)
    m = k_latin_ext_b[c - k_latin_ext_b_first];
  else if (c >= k_latin_additional_first && c < k_latin_additional_first + sizeof k_latin_additional - 1)
    m = k_latin_additional[c - k_latin_additional_first];
  return m == '.' ? 0 : m;
}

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
      {0x440, 'p'}, {0x441, 'c'}, {0x442, 't'}, {0x443, 'y'}, {0x445, 'x'}, {0x44C, 'b'}, {0x455, 's'},
      {0x456, 'i'}, {0x457, 'i'}, {0x458, 'j'}, {0x461, 'w'}, {0x4BB, 'h'}, {0x4CF, 'l'}, {0x500, 'd'},
      {0x501, 'd'}, {0x51B, 'q'}, {0x51D, 'w'}, {0x3B1, 'a'}, {0x3B2, 'b'}, {0x3B5, 'e'}, {0x3B7, 'n'},
      {0x3B9, 'i'}, {0x3BA, 'k'}, {0x3BD, 'v'}, {0x3BF, 'o'}, {0x3C1, 'p'}, {0x3C4, 't'}, {0x3C5, 'u'},
      {0x3C7, 'x'}, {0x3C9, 'w'}, {0x3F2, 'c'}, {0x3F3, 'j'},
  };
  for (const auto& m : kMap)
    if (m.from == c) return (uint32_t)m.to;
  return 0;
}

// Characters that change nothing a reader sees between two letters: the
// whole of Unicode's Default_Ignorable_Code_Point set (zero-width spaces
// and joiners, direction marks, embeddings and isolates, invisible
// operators, variation selectors, Hangul fillers, tag characters, the
// soft hyphen, the byte-order mark), combining marks, and U+FFFD, which
// stands for an invalid byte: a word split by any of them is still the
// word. They are left out before matching.
int ignorable(uint32_t c) {
  if (c < 0xAD) return 0;  // most chat text ends here
  if (c < 0x2000)
    return c == 0xAD || (c >= 0x300 && c <= 0x36F) || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 ||
           c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF);
  if (c < 0x10000)
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           (c >= 0x20D0 && c <= 0x20FF) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || c == 0xFFFD;
  return (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Letters drawn in another style that read as plain ones, sorted by code
// point: small capitals, modifier (raised and lowered) letters, and the
// letter-like symbols that fill the holes of the mathematical alphabets.
// Small capitals map to small letters, as they are read.
const struct {
  uint32_t from;
  uint16_t to;
} k_styled[] = {
    {0x0262, 'g'}, {0x026A, 'i'}, {0x0274, 'n'}, {0x0280, 'r'}, {0x028F, 'y'}, {0x0299, 'b'}, {0x029C, 'h'},
    {0x029F, 'l'}, {0x02B0, 'h'}, {0x02B2, 'j'}, {0x02B3, 'r'}, {0x02B7, 'w'}, {0x02B8, 'y'}, {0x02E1, 'l'},
    {0x02E2, 's'}, {0x02E3, 'x'}, {0x1D00, 'a'}, {0x1D04, 'c'}, {0x1D05, 'd'}, {0x1D07, 'e'}, {0x1D0A, 'j'},
    {0x1D0B, 'k'}, {0x1D0C, 'l'}, {0x1D0D, 'm'}, {0x1D0F, 'o'}, {0x1D18, 'p'}, {0x1D1B, 't'}, {0x1D1C, 'u'},
    {0x1D20, 'v'}, {0x1D21, 'w'}, {0x1D22, 'z'}, {0x1D2C, 'A'}, {0x1D2E, 'B'}, {0x1D30, 'D'}, {0x1D31, 'E'},
    {0x1D33, 'G'}, {0x1D34, 'H'}, {0x1D35, 'I'}, {0x1D36, 'J'}, {0x1D37, 'K'}, {0x1D38, 'L'}, {0x1D39, 'M'},
    {0x1D3A, 'N'}, {0x1D3C, 'O'}, {0x1D3E, 'P'}, {0x1D3F, 'R'}, {0x1D40, 'T'}, {0x1D41, 'U'}, {0x1D42, 'W'},
    {0x1D43, 'a'}, {0x1D47, 'b'}, {0x1D48, 'd'}, {0x1D49, 'e'}, {0x1D4D, 'g'}, {0x1D4F, 'k'}, {0x1D50, 'm'},
    {0x1D52, 'o'}, {0x1D56, 'p'}, {0x1D57, 't'}, {0x1D58, 'u'}, {0x1D5B, 'v'}, {0x1D62, 'i'}, {0x1D63, 'r'},
    {0x1D64, 'u'}, {0x1D65, 'v'}, {0x1D9C, 'c'}, {0x1DA0, 'f'}, {0x1DBB, 'z'}, {0x2071, 'i'}, {0x207F, 'n'},
    {0x2090, 'a'}, {0x2091, 'e'}, {0x2092, 'o'}, {0x2093, 'x'}, {0x2095, 'h'}, {0x2096, 'k'}, {0x2097, 'l'},
    {0x2098, 'm'}, {0x2099, 'n'}, {0x209A, 'p'}, {0x209B, 's'}, {0x209C, 't'}, {0x2102, 'C'}, {0x210A, 'g'},
    {0x210B, 'H'}, {0x210C, 'H'}, {0x210D, 'H'}, {0x210E, 'h'}, {0x2110, 'I'}, {0x2111, 'I'}, {0x2112, 'L'},
    {0x2113, 'l'}, {0x2115, 'N'}, {0x2119, 'P'}, {0x211A, 'Q'}, {0x211B, 'R'}, {0x211C, 'R'}, {0x211D, 'R'},
    {0x2124, 'Z'}, {0x2128, 'Z'}, {0x212A, 'K'}, {0x212C, 'B'}, {0x212D, 'C'}, {0x212F, 'e'}, {0x2130, 'E'},
    {0x2131, 'F'}, {0x2133, 'M'}, {0x2134, 'o'}, {0x2139, 'i'}, {0x2145, 'D'}, {0x2146, 'd'}, {0x2147, 'e'},
    {0x2148, 'i'}, {0x2149, 'j'}, {0x2C7C, 'j'}, {0x2C7D, 'V'}, {0xA730, 'f'}, {0xA731, 's'}, {0xA7AF, 'q'},
};

uint32_t styled(uint32_t c) {
  int lo = 0, hi = (int)(sizeof k_styled / sizeof k_styled[0]) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (k_styled[mid].from == c) return k_styled[mid].to;
    if (k_styled[mid].from < c) lo = mid + 1;
    else hi = mid - 1;
  }
  return c;
}

// The capitals of a styled alphabet of 26 (circled, squared, parenthesized
// and their filled forms) and the digits of a styled set of 9 or 10.
uint32_t enclosed(uint32_t c) {
  static const struct {
    uint32_t first, last;
    char base;
  } kRuns[] = {
      {0x2460, 0x2468, '1'}, {0x2474, 0x247C, '1'}, {0x2488, 0x2490, '1'}, {0x249C, 0x24B5, 'a'},
      {0x24B6, 0x24CF, 'A'}, {0x24D0, 0x24E9, 'a'}, {0x24EA, 0x24EA, '0'}, {0x1F110, 0x1F129, 'A'},
      {0x1F130, 0x1F149, 'A'}, {0x1F150, 0x1F169, 'A'}, {0x1F170, 0x1F189, 'A'},
  };
  for (const auto& r : kRuns)
    if (c >= r.first && c <= r.last) return (uint32_t)r.base + (c - r.first);
  return c;
}

// One of the 58 letters of a mathematical Greek alphabet: 25 capitals (the
// 18th is capital theta's variant), nabla, 25 small letters, the partial
// sign and six variant small letters.
uint32_t math_greek(uint32_t i) {
  static const uint16_t kVariants[] = {0x2202, 0x3B5, 0x3B8, 0x3BA, 0x3C6, 0x3C1, 0x3C0};
  if (i == 17) return 0x398;
  if (i < 25) return 0x391 + i;
  if (i == 25) return 0x2207;
  if (i < 51) return 0x3B1 + (i - 26);
  return kVariants[i - 51];
}

// The compatibility fold, one code point to one: full-width forms, the
// mathematical alphabets and digits, circled and squared letters and
// digits, small capitals, raised and lowered letters and digits become the
// plain character (capitals stay capitals, so edges read them as such).
uint32_t compat(uint32_t c) {
  if (c < 0xB2) return c;
  if (c <= 0xB9) return c == 0xB2 ? '2' : c == 0xB3 ? '3' : c == 0xB9 ? '1' : c;
  if (c < 0x262) return c;
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
  if (c >= 0x2070 && c <= 0x2089 && c != 0x2071 && c != 0x207F)
    return c == 0x2070 ? '0' : (c >= 0x2074 && c <= 0x2079) ? '4' + (c - 0x2074) : c >= 0x2080 ? '0' + (c - 0x2080) : c;
  if (c >= 0x1D400 && c <= 0x1D6A3) {
    const uint32_t i = (c - 0x1D400) % 52;
    return i < 26 ? 'A' + i : 'a' + (i - 26);
  }
  if (c == 0x1D6A4) return 'i';
  if (c == 0x1D6A5) return 'j';
  if (c >= 0x1D6A8 && c <= 0x1D7C9) return math_greek((c - 0x1D6A8) % 58);
  if (c >= 0x1D7CE && c <= 0x1D7FF) return '0' + (c - 0x1D7CE) % 10;
  if ((c >= 0x2460 && c <= 0x24EA) || (c >= 0x1F110 && c <= 0x1F189)) return enclosed(c);
  return styled(c);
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
  if (const char m = latin_base(c)) return (uint32_t)(m | 0x20);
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
  return c;
}

// c after the compatibility fold: its folded form for matching.
uint32_t fold_plain(uint32_t c) {
  const uint32_t f = fold_base(c);
  if (f < 0x3B1) return f;  // below the look-alike table: most text, no search
  const uint32_t latin = look_alike(f);
  return latin ? latin : f;
}

uint32_t fold(uint32_t c) { return fold_plain(compat(c)); }

int non_letter(uint32_t c) {
  return c < 'A' || (c > 'Z' && c < 'a') || (c >= 123 && c <= 127) || (c >= 0x2000 && c <= 0x206F) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) || c == 160 || c == 161 || c == 183 || c == 191;
}

// What may stand between the letters of a spelt-out long word (tested on
// the text's characters after the compatibility fold): spaces, tabs and
// other controls, every ASCII punctuation mark ("/", ":", "|" among them),
// Latin-1 punctuation and the times and divide signs, general punctuation,
// and CJK punctuation and brackets.
int inner_separator(uint32_t c) {
  if (c < 0x80)
    return c <= ' ' || c == 0x7F || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  if (c < 0x100)
    return c == 0xA0 || c == 0xA1 || c == 0xA6 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 || c == 0xBB ||
           c == 0xBF || c == 0xD7 || c == 0xF7;
  return (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
         (c >= 0x3014 && c <= 0x301F) || c == 0x30FB;
}

// The separators that part the words of ordinary writing: white space,
// apostrophes, hyphens and dashes, the underscore of names. Skipping one
// after a run of letters joins two words ("was hit", "who re-entered"), so
// one is skipped only between two single letters ("b i t c h").
int word_gap(uint32_t c) {
  if (c < 0x80) return c <= ' ' || c == 0x7F || c == '\'' || c == '-' || c == '_' || c == '`';
  if (c < 0x2000) return c == 0xA0;
  return c <= 0x2015 || c == 0x2018 || c == 0x2019 || c == 0x201B || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Whether the kept character at i stands alone between separators (or the
// ends of the text).
int single_letter(int i, int len) {
  return i >= 0 && i < len && !inner_separator(g_kept_raw[i]) && (i == 0 || inner_separator(g_kept_raw[i - 1])) &&
         (i + 1 == len || inner_separator(g_kept_raw[i + 1]));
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
  if (n > 0 && (p[0] == '~' || p[0] == '=' || p[0] == '+')) {
    e->fragment = p[0] == '~';
    e->clean = p[0] == '=' ? kCleanLetters : p[0] == '+' ? kCleanWord : kCleanNot;
    i = 1;
  }
  while (i < n) {
    if (p[i] == '\r' || p[i] == ' ') {
      i++;
      continue;
    }
    uint32_t c;
    const size_t k = utf8_decode((const char*)p + i, n - i, &c);
    if (k == 0) {
      i++;  // a byte that starts no valid sequence
      continue;
    }
    i += k;
    if (e->len < kEntryLen) e->cp[e->len++] = fold(c);
  }
  if (e->len == 0) return;
  if (e->clean) {
    g_table.clean[g_table.clean_count++] = (uint16_t)g_table.count;
  } else {
    if (e->cp[0] < 128) g_table.starts_ascii[e->cp[0]] = 1;
    else g_table.starts_other = 1;
    g_table.blocked[g_table.blocked_count++] = (uint16_t)g_table.count;
  }
  g_table.count++;
}

void index_clean();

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
  index_clean();
}

// Capitals of the scripts the fold reads (after the compatibility fold, so
// styled capitals count).
int capital_above_ascii(uint32_t c) {
  if (c < 0x100) return c >= 0xC0 && c <= 0xDE && c != 0xD7;
  if (const char m = latin_base(c)) return m <= 'Z';
  return (c >= 0x386 && c <= 0x3AB && c != 0x387) || (c >= 0x400 && c <= 0x42F);
}
inline int capital(uint32_t c) { return c < 0x80 ? c - 'A' < 26u : capital_above_ascii(c); }

int small_letter(uint32_t c) { return !non_letter(c) && !capital(c); }

// Whether the kept character at i, a capital after capitals and before a
// small letter, begins a word of its own ("YOUBitch").
int capital_begins(int i, int len) {
  return i > 0 && i + 1 < len && capital(g_kept_raw[i - 1]) && capital(g_kept_raw[i]) &&
         small_letter(g_kept_raw[i + 1]);
}

// Whether a word ends before the kept character at i (i == len: the end of
// the text): at a non-letter, or at a capital that begins the next word
// ("bitchNow", "BITCHNow").
int edge_at(int i, int len) {
  if (i >= len || non_letter(g_kept_raw[i])) return 1;
  return (i > 0 && capital(g_kept_raw[i]) && small_letter(g_kept_raw[i - 1])) || capital_begins(i, len);
}

// Whether a word begins at the kept character b: after a non-letter, or at
// a capital that begins a word inside capitals. A word in capitals is a
// word as it is in small letters: "PASS" holds no "ass".
int starts_word(int b, int len) { return b == 0 || non_letter(g_kept_raw[b - 1]) || capital_begins(b, len); }

// A blocked whole word this long, in capitals run into other capitals
// ("YOUBITCHNOW"), is still that word: a line in capitals is how it is run
// into others to pass. The dictionary words that hold one so are clean
// words (scripts/chat-clean-words). Shorter words hide in too many
// everyday words ("CLASSIC", "PARSE") to be read so.
constexpr int kRunTogetherLetters = 5;

// Whether the kept character at i is a capital after a capital.
int in_capitals(int i) { return i > 0 && capital(g_kept_raw[i - 1]) && capital(g_kept_raw[i]); }

// The end position of entry e matched at b, or -1; *run_in says whether a
// whole word was read run into capitals.
int match_at(const Entry* e, int b, int len, int* run_in) {
  const int run_together = !e->fragment && e->len >= kRunTogetherLetters;
  int in_run = 0;
  if (!e->fragment && !starts_word(b, len)) {
    if (!run_together || !in_capitals(b)) return -1;
    in_run = 1;
  }
  int l = b;
  // Punctuation skipped between two runs of letters that are not both
  // single letters: one such mark is how two words or a name are joined
  // ("finish.it", "crash/it"), so it is taken only where the match holds
  // two or more marks ("bi/t:ch").
  int marks = 0, joined = 0;
  for (int k = 0; k < e->len; k++) {
    // A separator that reads as the letter wanted ("|" for l, "!" for i) is
    // that letter, not a gap.
    if (e->len > 3 && k > 0) {
      const int from = l;
      int gap = 0;
      for (; l < len && inner_separator(g_kept_raw[l]) && g_folded[l] != e->cp[k]; l++) {
        if (word_gap(g_kept_raw[l])) gap = 1;
        else marks++;
      }
      if (l >= len || g_folded[l] != e->cp[k]) return -1;  // the cheap test first
      if (l > from && !(single_letter(from - 1, len) && single_letter(l, len))) {
        if (gap) return -1;
        joined = 1;
      }
    }
    if (l >= len || g_folded[l] != e->cp[k]) return -1;
    l++;
    if (k == e->len - 1 || e->cp[k + 1] != e->cp[k])
      while (l < len && g_folded[l] == e->cp[k]) l++;
  }
  if (joined && marks < 2) return -1;
  if (!e->fragment && !edge_at(l, len)) {
    if (!run_together || !in_capitals(l)) return -1;
    in_run = 1;
  }
  // Run into capitals, the word itself is in capitals too.
  for (int i = b; in_run && i < l; i++)
    if (small_letter(g_kept_raw[i])) return -1;
  // A number is never a word: "455", "4550" read as numbers, not as "ass".
  int digits = 1;
  for (int i = b; i < l && digits; i++) digits = g_kept_raw[i] >= '0' && g_kept_raw[i] <= '9';
  *run_in = in_run;
  return digits ? -1 : l;
}

// Whether the match [b, end) of blocked entry e lies inside a clean entry's
// letters as they stand (no separators, no repeats absorbed): "schwank" in
// "Preisschwankung", a clean whole word between word edges. Only the clean
// entries that hold e's letters are tried, at the place they hold them. A
// whole word read between its own edges is inside none: the letters beside
// it are a digit or a sign ("bitch3s"), not a clean word's.
int inside_clean(const Entry* e, int b, int end, int len, int run_in) {
  if (!e->fragment && !run_in) return 0;
  for (int i = e->held_from; i < e->held_from + e->held_count; i++) {
    const Entry* c = &g_table.entries[g_table.held[i].clean];
    const int s = b - g_table.held[i].at;
    if (s < 0 || s + c->len > len || s + c->len < end) continue;
    int k = 0;
    while (k < c->len && g_folded[s + k] == c->cp[k]) k++;
    if (k < c->len) continue;
    if (c->clean == kCleanWord && !(starts_word(s, len) && edge_at(s + c->len, len))) continue;
    return 1;
  }
  return 0;
}

// Whether blocked entry e's letters begin at cp[o] of clean entry c, repeats
// absorbed as the scan absorbs them.
int holds_at(const Entry* c, int o, const Entry* e) {
  int l = o;
  for (int k = 0; k < e->len; k++) {
    if (l >= c->len || c->cp[l] != e->cp[k]) return 0;
    l++;
    if (k == e->len - 1 || e->cp[k + 1] != e->cp[k])
      while (l < c->len && c->cp[l] == e->cp[k]) l++;
  }
  return 1;
}

void index_clean() {
  for (int j = 0; j < g_table.blocked_count; j++) {
    Entry* e = &g_table.entries[g_table.blocked[j]];
    e->held_from = g_table.held_total;
    for (int i = 0; i < g_table.clean_count; i++) {
      const Entry* c = &g_table.entries[g_table.clean[i]];
      for (int o = 0; o < c->len && g_table.held_total < kMaxHeld; o++)
        if (holds_at(c, o, e)) g_table.held[g_table.held_total++] = {g_table.clean[i], (uint8_t)o};
    }
    e->held_count = g_table.held_total - e->held_from;
  }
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
    size_t k = utf8_decode((const char*)p + i, bytes - i, &c);
    if (k == 0) {
      // An invalid byte is repaired, never a way around the filter: the
      // replacement is ignorable, so a word split by it is still seen.
      c = 0xFFFD;
      k = 1;
      repaired = true;
    }
    i += k;
    g_raw[raw_len] = c;
    if (!ignorable(c)) {
      const uint32_t plain = compat(c);
      g_kept_raw[len] = plain;
      g_folded[len] = fold_plain(plain);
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
    if (!(g_folded[b] < 128 ? g_table.starts_ascii[g_folded[b]] : g_table.starts_other)) {
      b++;
      continue;
    }
    int best = -1, best_run_in = 0;
    const Entry* matched = nullptr;
    for (int i = 0; i < g_table.blocked_count; i++) {
      const Entry* e = &g_table.entries[g_table.blocked[i]];
      if (e->cp[0] != g_folded[b]) continue;
      int run_in = 0;
      const int end = match_at(e, b, len, &run_in);
      if (end > best) {
        best = end;
        best_run_in = run_in;
        matched = e;
      }
    }
    if (best < 0 || inside_clean(matched, b, best, len, best_run_in)) {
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
  // Cut on a character boundary: a cut character would only come back as
  // a replacement sign.
  utf8_copy_text(dest, size, std::string_view(source ? source : "", source ? strnlen(source, size) : 0));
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
