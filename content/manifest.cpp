// Key-value content manifest reader. Every id it accepts passes the catalog
// id rule, so nothing it hands on can step outside a folder when ids later
// become file names.
#include "content/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/content_internal.h"
#include "platform/files.h"

namespace {

// Parses a manifest line by line into a zeroed scratch pack and copies it to the caller only after
// the whole file has passed. Each line is split at its first "="; the key picks a single field or
// the next free record, and small checkers validate and copy the value. The first failure ends the
// parse. References between cups and tracks are checked last, so their lines may come in any
// order.
constexpr size_t kLineMax = 1022;  // characters, without the line end
constexpr const char kInvalid[] = "Invalid content manifest: fields, IDs, limits or cup/track references";

// A byte range of the current line (may hold NUL bytes).
struct Span {
  const char* p;
  size_t n;
  // The lengths are compared first, so memcmp stays inside the range and "cup" does not match a
  // key such as "cups".
  bool is(const char* s) const { return strlen(s) == n && memcmp(p, s, n) == 0; }
};

// The order must match kSingles in mf_line, which casts its table index to this type.
enum Single { kFormat, kId, kName, kAuthor, kAdapter, kSource, kTarget, kSingleCount };

struct ManifestState {
  CpPack* pack;
  bool seen[kSingleCount];
};

}  // namespace

// Copies an id of the catalog rule into a 48-byte field.
static bool mf_id(Span s, char out[48]) {
  if (s.n < 1 || s.n > CP_ID_MAX) return false;
  char tmp[48];
  memcpy(tmp, s.p, s.n);
  tmp[s.n] = 0;
  // strlen stops at an embedded NUL: "ab", NUL, "cd" has n = 5 but strlen 2, so it is refused
  // instead of being cut to "ab".
  if (strlen(tmp) != s.n || !cp_id_valid(tmp)) return false;
  memcpy(out, tmp, s.n + 1);
  return true;
}

// A display text: 1-95 bytes, no control byte, no "|".
static bool mf_text(Span s, char out[96]) {
  if (s.n < 1 || s.n > CP_TEXT_MAX) return false;
  for (size_t i = 0; i < s.n; i++) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control-byte
    // test.
    const unsigned char c = (unsigned char)s.p[i];
    if (c < 0x20 || c == '|') return false;
  }
  memcpy(out, s.p, s.n);
  out[s.n] = 0;
  return true;
}

static bool mf_digest(Span s, uint8_t out[32]) {
  if (s.n != 64) return false;
  char tmp[65];
  memcpy(tmp, s.p, 64);
  // The range lies inside the line buffer with no NUL of its own, so the copy supplies one.
  tmp[64] = 0;
  return cp_hash_parse(tmp, out);
}

static bool mf_number(Span s, int32_t* out) {
  if (s.n < 1) return false;
  unsigned value = 0;
  for (size_t i = 0; i < s.n; i++) {
    if (s.p[i] < '0' || s.p[i] > '9') return false;
    value = value * 10 + (unsigned)(s.p[i] - '0');
    // Tested after each digit, so value is at most 2559 here and cannot overflow however long the
    // input is. Leading zeros pass: "007" gives 7.
    if (value > 255) return false;
  }
  *out = (int32_t)value;
  return true;
}

// Splits a value at "|" into exactly `count` parts.
static bool mf_split(Span s, Span* parts, size_t count) {
  size_t k = 0, start = 0;
  // i runs one past the last byte to close the final part: "a|b|3" closes parts at i = 1, 3 and 5.
  // An empty value is one empty part.
  for (size_t i = 0; i <= s.n; i++) {
    if (i == s.n || s.p[i] == '|') {
      if (k == count) return false;
      parts[k++] = Span{s.p + start, i - start};
      start = i + 1;
    }
  }
  return k == count;
}

static bool mf_single(ManifestState* st, Single which, Span value) {
  // A repeated key fails the whole manifest, even when both values agree.
  if (st->seen[which]) return false;
  st->seen[which] = true;
  CpPack* p = st->pack;
  switch (which) {
    case kFormat: return value.is("1");
    case kId: return mf_id(value, p->id);
    case kName: return mf_text(value, p->name);
    case kAuthor: return mf_text(value, p->author);
    case kAdapter: return mf_id(value, p->adapter);
    case kSource: return mf_digest(value, p->source_sha256);
    case kTarget: return mf_digest(value, p->target_sha256);
    default: return false;
  }
}

static bool mf_line(ManifestState* st, Span key, Span value) {
  static const char* const kSingles[kSingleCount] = {"format",  "id",            "name",         "author",
                                                     "adapter", "source_sha256", "target_sha256"};
  for (int i = 0; i < kSingleCount; i++) {
    if (key.is(kSingles[i])) return mf_single(st, (Single)i, value);
  }
  CpPack* p = st->pack;
  if (key.is("alternate_target_sha256")) {
    if (p->alternate_count >= CP_MAX_ALTERNATES) return false;
    return mf_digest(value, p->alternate_target_sha256[p->alternate_count++]);
  }
  if (key.is("cup")) {
    Span part[3];
    if (p->cup_count >= CP_MAX_CUPS || !mf_split(value, part, 3)) return false;
    // The slot is counted before its fields are checked; a half-filled cup cannot escape, because
    // a failure discards the scratch pack.
    CpCup& cup = p->cups[p->cup_count++];
    return mf_id(part[0], cup.id) && mf_text(part[1], cup.name) && mf_number(part[2], &cup.order);
  }
  if (key.is("track")) {
    Span part[4];
    if (p->course_count >= CP_MAX_COURSES || !mf_split(value, part, 4)) return false;
    CpCourse& c = p->courses[p->course_count++];
    return mf_id(part[0], c.id) && mf_text(part[1], c.name) && mf_id(part[2], c.cup) &&
           mf_number(part[3], &c.position);
  }
  // An unknown key is an error, so a misspelled field is not silently ignored.
  return false;
}

// Needs at least one cup and one track, unique cup ids, unique track ids, a known cup for each
// track and a track for each cup. A cup that no track names fails just like a track naming an
// undeclared cup.
static bool mf_references_ok(const CpPack* p) {
  if (p->cup_count == 0 || p->course_count == 0) return false;
  for (uint32_t i = 0; i < p->cup_count; i++) {
    bool named = false;
    for (uint32_t j = 0; j < i; j++) {
      if (strcmp(p->cups[i].id, p->cups[j].id) == 0) return false;
    }
    for (uint32_t t = 0; t < p->course_count && !named; t++) named = strcmp(p->courses[t].cup, p->cups[i].id) == 0;
    if (!named) return false;
  }
  for (uint32_t t = 0; t < p->course_count; t++) {
    bool known = false;
    for (uint32_t i = 0; i < p->cup_count && !known; i++) known = strcmp(p->courses[t].cup, p->cups[i].id) == 0;
    if (!known) return false;
    for (uint32_t u = 0; u < t; u++) {
      if (strcmp(p->courses[t].id, p->courses[u].id) == 0) return false;
    }
  }
  return true;
}

// Reads one line into buf (without "\n" and trailing CRs). 1 = line, 0 = end
// of file, -1 = line too long.
static int mf_read_line(FILE* f, char* buf, size_t cap, size_t* len) {
  size_t n = 0;
  bool over = false, any = false;
  int c;
  // An over-long line is still consumed to its end, with the excess bytes dropped.
  while ((c = fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n < cap) buf[n++] = (char)c;
    else over = true;
  }
  // Tells end of file from a blank line, which returns 1 with length 0. A last line without "\n"
  // still counts.
  if (!any) return 0;
  while (n > 0 && buf[n - 1] == '\r') n--;
  if (over || n > kLineMax) return -1;
  *len = n;
  return 1;
}

static bool mf_parse(FILE* f, CpPack* pack) {
  ManifestState st = {pack, {}};
  // The 4 spare bytes let a line of exactly kLineMax characters keep a few trailing CRs until they
  // are stripped.
  char line[kLineMax + 4];
  for (;;) {
    size_t n = 0;
    const int r = mf_read_line(f, line, sizeof line, &n);
    if (r < 0) return false;
    if (r == 0) break;
    if (n == 0 || line[0] == '#') continue;
    const char* eq = static_cast<const char*>(memchr(line, '=', n));
    if (!eq) return false;
    const Span key = {line, (size_t)(eq - line)};
    // For "id=abc", n is 6 and key.n is 2, leaving 3. A further "=" stays in the value.
    const Span value = {eq + 1, n - key.n - 1};
    if (!mf_line(&st, key, value)) return false;
  }
  // fgetc returns EOF for a read error too, so without this a partly read file could pass as
  // complete.
  if (ferror(f)) return false;
  // All the single keys are required; alternate digests may be absent.
  for (bool seen : st.seen) {
    if (!seen) return false;
  }
  return mf_references_ok(pack);
}

bool cp_manifest_read(const char* path, CpPack* out, char* msg, size_t msg_size) {
  FILE* f = path ? platform_file_open_regular_note(path, "packs") : nullptr;
  if (!f) return cp_fail(msg, msg_size, "Cannot open content manifest");
  // Zeroing starts the record counts at 0, which mf_line relies on when it appends.
  CpPack* scratch = static_cast<CpPack*>(calloc(1, sizeof(CpPack)));
  if (!scratch) {
    fclose(f);
    return cp_fail(msg, msg_size, "Out of memory");
  }
  const bool ok = mf_parse(f, scratch);
  fclose(f);
  if (ok) memcpy(out, scratch, sizeof(CpPack));
  free(scratch);
  return ok ? true : cp_fail(msg, msg_size, kInvalid);
}
