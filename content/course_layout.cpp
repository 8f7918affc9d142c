// The ".layout" extraction manifest: "key=value" lines naming the donor
// ROM's course tables and per-slot extras, read strictly (a repeated key or
// a value that does not parse whole refuses the file).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/content_internal.h"
#include "content/course_extract.h"
#include "platform/files.h"

namespace {

// Nearly every refusal ends in this text; only an unknown feature name gets the next one, which
// tells a malformed manifest from one that asks for a feature this reader does not know.
const char kInvalid[] = "Invalid course extraction manifest";
const char kUnsupported[] = "Unsupported required course feature";

// Table keys in the order of their layout fields; the first 16 are required.
const char* const kTables[] = {"pools",         "settings", "palettes", "maps",      "graphics",  "paths",
                               "names",         "sky_graphics", "sky_back", "sky_front", "minimaps",
                               "map_positions", "terrain",  "gradients", "opponents", "shortcuts",
                               "palette_cycles", "music"};
constexpr unsigned kTableCount = 18, kRequiredTables = 16;
using L = SorvexCourseLayout;
// Runs parallel to kTables: read_line finds a key at index t and stores through entry t, so both
// lists must change together. Entries 16 and 17 are the optional tables that layout_complete tests
// by number.
uint32_t L::* const kTableFields[kTableCount] = {
    &L::pools,     &L::settings,  &L::palettes,      &L::maps,      &L::graphics,  &L::paths,
    &L::names,     &L::sky_graphics, &L::sky_back,   &L::sky_front, &L::minimaps,  &L::map_positions,
    &L::terrain,   &L::gradients, &L::opponents,     &L::shortcuts, &L::palette_cycles, &L::music};

// The position matters: read_line stores index + 1, so "ashford" becomes 1 and "galehollow" 10,
// leaving 0 for no song.
const char* const kSongs[] = {"ashford", "tidewater", "dunmere",      "vespera", "brackwell",
                              "cragmoor", "glimmerfen-1", "glimmerfen-2", "solvane", "galehollow"};

struct Feature {
  const char* name;
  uint8_t bit;
};
const Feature kFeatureNames[] = {{"grip-magnets", 0x01}, {"up-magnets", 0x02}, {"prism-lane", 0x04},
                                 {"soft-horizon-fog", 0x08}, {"fall-down", 0x10}};

enum Outcome { kOk, kBad, kBadFeature };

// The seen flags are kept beside the layout because a stored zero cannot tell a missing key from
// one given as 0.
struct LayoutReader {
  SorvexCourseLayout layout;
  bool seen_format = false, seen_count = false, seen_msu_source = false, seen_msu = false;
  bool seen_table[kTableCount] = {};
  bool seen_msu_slot[128] = {}, seen_spc_slot[128] = {};
  bool require_all_seen = false;
  // Highest slot named by any line, compared with count only at the end because count may come
  // after the slot lines. It stays -1 when no slot is named.
  int max_slot = -1;
};

// The digit check comes first because strtoul alone would accept leading spaces and a sign. With
// max 127, "127" passes, while "128", "+5" and an empty text fail.
bool parse_dec(const char* text, unsigned long max, unsigned long* out) {
  if (!text[0]) return false;
  for (const char* p = text; *p; p++)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  // errno catches numbers too large for unsigned long, which strtoul would otherwise return
  // clamped.
  const unsigned long v = strtoul(text, nullptr, 10);
  if (errno || v > max) return false;
  *out = v;
  return true;
}

// The 0x prefix is optional, and at most eight digits may follow. "00C08000" gives 0xC08000, while
// "1000000" fails for exceeding 24 bits.
bool parse_hex(const char* text, unsigned long* out) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (!text[0] || strlen(text) > 8) return false;
  for (const char* p = text; *p; p++)
    if (!strchr("0123456789abcdefABCDEF", *p)) return false;
  const unsigned long v = strtoul(text, nullptr, 16);
  if (v > 0xFFFFFF) return false;
  *out = v;
  return true;
}

// Accepts a 24-bit address in the upper half of its bank, with the bank taken modulo 0x80.
// 0xC08000 passes as bank 0x40; 0x7E8000 fails on the bank, 0x007FFF on bit 15.
bool donor_address_ok(uint32_t a) { return (a >> 24) == 0 && (a & 0x8000) && ((a >> 16) & 0x7F) <= 0x7D; }

// The three ranges hold 12, 6 and 10 codes, 28 together, which is the number of glyph slots in the
// layout.
bool glyph_code_ok(unsigned c) { return (c >= 100 && c <= 111) || (c >= 138 && c <= 143) || (c >= 160 && c <= 169); }

// The limit of 95 characters leaves room for the terminator in the 96-byte msu_source field. The
// casts keep isalnum defined for bytes above 127.
bool msu_source_ok(const char* v) {
  const size_t n = strlen(v);
  if (n < 1 || n > 95 || !isalnum((unsigned char)v[0])) return false;
  for (size_t i = 0; i < n; i++)
    if (!isalnum((unsigned char)v[i]) && v[i] != '_' && v[i] != '-') return false;
  return true;
}

// "slot|rest": the slot (0..127) and the text after the bar.
bool split_slot(char* value, unsigned long* slot, char** rest) {
  char* bar = strchr(value, '|');
  if (!bar) return false;
  *bar = 0;
  *rest = bar + 1;
  // The value was cut at the bar, so only the slot text is parsed here. On failure slot must not
  // be used.
  return parse_dec(value, 127, slot);
}

Outcome read_require(LayoutReader& r, char* value) {
  char* bar = strchr(value, '|');
  if (!bar) return kBad;
  *bar = 0;
  const char* name = bar + 1;
  uint8_t bit = 0;
  for (const Feature& f : kFeatureNames)
    if (!strcmp(name, f.name)) bit = f.bit;
  // An unknown name is reported before the slot is looked at, so "999|" with an unknown feature
  // still counts as unsupported rather than invalid.
  if (!bit) return kBadFeature;
  uint8_t* target = &r.layout.require_all;
  if (strcmp(value, "all")) {
    unsigned long slot;
    if (!parse_dec(value, 127, &slot)) return kBad;
    target = &r.layout.require[slot];
    // Only numbered slots count here; "all" names no slot and puts no demand on count.
    if ((int)slot > r.max_slot) r.max_slot = (int)slot;
  }
  // Required for all already covers every slot.
  if ((*target | r.layout.require_all) & bit) return kBad;
  *target |= bit;
  return kOk;
}

Outcome read_glyph(LayoutReader& r, const char* value) {
  unsigned code, upper, lower;
  int used = -1;
  // %n is not counted in the result of 3; it records where scanning stopped, so any text after the
  // third number is refused. All three numbers are hexadecimal: code 100 is written as 64.
  if (sscanf(value, "%x|%x|%x%n", &code, &upper, &lower, &used) != 3 || used < 0 || value[used]) return kBad;
  SorvexCourseLayout& l = r.layout;
  if (!glyph_code_ok(code) || !donor_address_ok(upper) || !donor_address_ok(lower) || l.intro_glyph_count >= 28)
    return kBad;
  // Each code may be given once, since two sources for one glyph would be ambiguous.
  for (uint32_t i = 0; i < l.intro_glyph_count; i++)
    if (l.intro_glyphs[i].code == code) return kBad;
  l.intro_glyphs[l.intro_glyph_count++] = {code, upper, lower};
  return kOk;
}

// Cuts values up in place, so key and value must be writable. Keys may come in any order, and an
// unknown key refuses the file.
Outcome read_line(LayoutReader& r, char* key, char* value) {
  SorvexCourseLayout& l = r.layout;
  unsigned long v, slot;
  char* rest;
  if (!strcmp(key, "format")) {
    if (r.seen_format || strcmp(value, "sorvex-course-1")) return kBad;
    r.seen_format = true;
    return kOk;
  }
  if (!strcmp(key, "count")) {
    if (r.seen_count || !parse_dec(value, 128, &v) || v < 1) return kBad;
    r.seen_count = true;
    l.count = (uint32_t)v;
    return kOk;
  }
  for (unsigned t = 0; t < kTableCount; t++) {
    if (strcmp(key, kTables[t])) continue;
    if (r.seen_table[t] || !parse_hex(value, &v)) return kBad;
    r.seen_table[t] = true;
    l.*kTableFields[t] = (uint32_t)v;
    return kOk;
  }
  if (!strcmp(key, "msu_source")) {
    if (r.seen_msu_source || !msu_source_ok(value)) return kBad;
    r.seen_msu_source = true;
    snprintf(l.msu_source, sizeof l.msu_source, "%s", value);
    return kOk;
  }
  if (!strcmp(key, "msu")) {
    // The order of the tests matters: slot and rest are set only once split_slot has succeeded.
    // Track 0 is refused because a zero entry stands for a slot without a track.
    if (!split_slot(value, &slot, &rest) || r.seen_msu_slot[slot] || !parse_dec(rest, 255, &v) || v < 1) return kBad;
    r.seen_msu_slot[slot] = r.seen_msu = true;
    l.msu[slot] = (uint8_t)v;
    if ((int)slot > r.max_slot) r.max_slot = (int)slot;
    return kOk;
  }
  if (!strcmp(key, "spc")) {
    if (!split_slot(value, &slot, &rest) || r.seen_spc_slot[slot]) return kBad;
    for (unsigned k = 0; k < 10; k++) {
      if (strcmp(rest, kSongs[k])) continue;
      r.seen_spc_slot[slot] = true;
      l.spc[slot] = (uint8_t)(k + 1);
      if ((int)slot > r.max_slot) r.max_slot = (int)slot;
      return kOk;
    }
    return kBad;
  }
  if (!strcmp(key, "require")) return read_require(r, value);
  if (!strcmp(key, "intro_glyph")) return read_glyph(r, value);
  return kBad;
}

// Holds the checks that need the whole file: required tables, slots below count, and msu_source
// present exactly when there are msu lines.
bool layout_complete(const LayoutReader& r) {
  if (!r.seen_format || !r.seen_count || r.seen_msu_source != r.seen_msu) return false;
  for (unsigned t = 0; t < kRequiredTables; t++)
    if (!r.seen_table[t]) return false;
  // For these two, 0 means the table is absent, so a manifest that names one must give a nonzero
  // address.
  if ((r.seen_table[16] && !r.layout.palette_cycles) || (r.seen_table[17] && !r.layout.music)) return false;
  return r.max_slot < (int)r.layout.count;
}

}  // namespace

bool SorvexCourseLayoutRead(const char* path, SorvexCourseLayout* layout, char* msg, size_t msg_size) {
  FILE* f = path ? platform_file_open_regular_note(path, "course") : nullptr;
  if (!f) return cp_fail(msg, msg_size, "Missing .layout extraction manifest");
  LayoutReader* r = new LayoutReader;
  // The members with initializers do not cover layout, which plain new leaves undefined. The zeros
  // also serve as "none" for optional entries and as the starting glyph count.
  memset(&r->layout, 0, sizeof r->layout);
  Outcome outcome = kOk;
  char line[162];
  while (outcome == kOk && fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    const bool ended = n && line[n - 1] == '\n';
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    // A line holds at most 158 characters without its line end, which still fits the buffer with
    // "\r\n". A missing line feed is accepted only on the last line.
    if (n > 158 || (!ended && !feof(f))) {
      outcome = kBad;
      break;
    }
    if (!n || line[0] == '#') continue;
    char* eq = strchr(line, '=');
    if (!eq) {
      outcome = kBad;
      break;
    }
    *eq = 0;
    outcome = read_line(*r, line, eq + 1);
  }
  // fgets returns null for a read error as well as at the end, so a partly read file must be told
  // apart here.
  if (outcome == kOk && (ferror(f) || !layout_complete(*r))) outcome = kBad;
  fclose(f);
  if (outcome == kOk && layout) memcpy(layout, &r->layout, sizeof *layout);
  delete r;
  if (outcome == kBadFeature) return cp_fail(msg, msg_size, kUnsupported);
  if (outcome == kBad) return cp_fail(msg, msg_size, kInvalid);
  // With a null layout the file is still parsed, but the call reports failure.
  return layout != nullptr || cp_fail(msg, msg_size, kInvalid);
}
