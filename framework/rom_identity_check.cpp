// ROM identity check: digests, the revision table walk, archive signatures,
// the cartridge header's score, title, region and checksum, and the two
// message styles.
#include "framework/rom_identity_check.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "base/crc32.h"
#include "base/sha1.h"
#include "base/sha256.h"

namespace {

// Accepting or rejecting a ROM is one pipeline: the file check reads a bounded file into memory,
// and the image check drops a copier header, digests the rest and walks the revision table. The
// result is settled in a fixed order: empty, accepted, archive, then known or unknown revision.
// Only an unknown dump has its cartridge header read, to word the message. All messages grow
// through appendf in the caller's buffer, so that buffer has to start as a terminated string
// before the first append.
const char* const kRegions[18] = {"Japan",   "North America", "Europe",      "Sweden", "Finland",       "Denmark",
                                  "France",  "Netherlands",   "Spain",       "Germany", "Italy",        "China",
                                  "Indonesia", "South Korea", "International", "Canada", "Brazil",      "Australia"};

bool empty(const char* s) { return !s || !*s; }
// An absent digest matches nothing, not even another absent one, so blank table fields can't count
// as equal. Case is ignored, so hex may be written either way.
bool same_digest(const char* a, const char* b) { return !empty(a) && !empty(b) && !strcasecmp(a, b); }

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

const char* archive_kind(const uint8_t* d, size_t n) {
  if (n >= 4 && d[0] == 0x50 && d[1] == 0x4B &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  static const uint8_t kRar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
  if (n >= 6 && !memcmp(d, k7z, 6)) return "7-Zip";
  if (n >= 6 && !memcmp(d, kRar, 6)) return "RAR";
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
  return nullptr;
}

// Scores 0 to 9: 4 for a checksum and complement that are exact inverses, 2 for a map mode that
// suits the area, 2 for a readable title, 1 for the reset vector. Without the inverse pair the
// total stops at 5, which describe rejects.
int header_score(const uint8_t* h, bool high_area) {
  int score = 0;
  if ((le16(h + 28) ^ le16(h + 30)) == 0xFFFF) score += 4;
  const uint8_t map = h[21], low = map & 0x0F;
  // For example, map 0x31 passes the mask (0x31 & 0xE0 is 0x20) and its low digit 1 counts only in
  // a high area.
  if ((map & 0xE0) == 0x20 && (high_area ? (low == 1 || low == 5) : (low == 0 || low == 2 || low == 3))) score += 2;
  int printable = 0;
  // The range 0xA0 to 0xDF admits half-width katakana, used in Japanese titles.
  for (int i = 0; i < 21; i++) printable += (h[i] >= 0x20 && h[i] <= 0x7E) || (h[i] >= 0xA0 && h[i] <= 0xDF);
  if (printable >= 19) score += 2;
  // The reset vector has to point at 0x8000 or above, where bank 0 maps ROM.
  if (le16(h + 60) >= 0x8000) score += 1;
  return score;
}

// The SNES checksum: the largest power of two of the data, then the rest
// repeated up to that size again.
uint16_t snes_sum(const uint8_t* d, size_t n) {
  // With 3 MiB of data p becomes 2 MiB and rest 1 MiB, so the last 1 MiB is added twice, as if the
  // image were 4 MiB.
  size_t p = 1;
  while (p * 2 <= n) p *= 2;
  uint32_t sum = 0;
  for (size_t i = 0; i < p && i < n; i++) sum += d[i];
  if (n > p) {
    const size_t rest = n - p;
    for (size_t j = 0; j < p; j++) sum += d[p + j % rest];
  }
  return (uint16_t)sum;
}

// The header's description in either style; false when no header is
// plausible.
bool describe(const uint8_t* d, size_t n, bool long_style, char* out, size_t size) {
  static const size_t kAreas[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};
  int best = -1, best_score = -1;
  for (int i = 0; i < 4; i++) {
    // The whole 64-byte header must fit: a 32 KiB image just holds the one at 0x7FC0.
    if (kAreas[i] + 64 > n) continue;
    int s = header_score(d + kAreas[i], (kAreas[i] & 0xFFFF) == 0xFFC0);
    // The strict comparison keeps the earlier area on a tie.
    if (s > best_score) best_score = s, best = i;
  }
  // A plausible header needs at least 6 points: the inverse pair plus a fitting map mode or a
  // readable title. Returning here leaves out unwritten, so callers may not read it after false.
  if (best < 0 || best_score <= 5) return false;
  const uint8_t* h = d + kAreas[best];
  char title[22];
  // Quotes become spaces because the title is printed between quotes. Katakana bytes, though they
  // scored as readable, become spaces too.
  for (int i = 0; i < 21; i++) title[i] = h[i] < 0x20 || h[i] > 0x7E || h[i] == '"' ? ' ' : (char)h[i];
  int len = 21;
  while (len > 0 && title[len - 1] == ' ') len--;
  title[len] = '\0';
  // The sum runs over the checksum fields themselves; an inverse pair adds 510 to it whatever its
  // value, so the stored number doesn't disturb the result.
  bool checksum_ok = (le16(h + 28) ^ le16(h + 30)) == 0xFFFF && snes_sum(d, n) == le16(h + 30);
  const char* region = h[25] < 18 ? kRegions[h[25]] : nullptr;
  out[0] = '\0';
  if (long_style) {
    appendf(out, size, "Its header reads \"%s\" v1.%u", title, h[27]);
    if (region) appendf(out, size, " (%s)", region);
    appendf(out, size, "%s", checksum_ok ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  } else {
    appendf(out, size, "header \"%s\" v1.%u", title, h[27]);
    if (region) appendf(out, size, ", %s", region);
    if (!checksum_ok) appendf(out, size, ", checksum mismatch");
  }
  return true;
}

void clear_result(SnesRomIdentityResult* r) {
  memset(r, 0, sizeof *r);
  // Row 0 is a real revision, so "none" has to be -1 rather than the zero left by memset.
  r->revision = -1;
}

}  // namespace

void appendf(char* buffer, size_t size, const char* format, ...) {
  if (!buffer || size == 0) return;
  size_t used = strnlen(buffer, size);
  // Covers a full buffer and also one with no terminator, where strnlen returns size. Longer text
  // is cut by vsnprintf.
  if (used + 1 >= size) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(buffer + used, size - used, format, ap);
  va_end(ap);
}

void snes_sha1_compute(const void* data, size_t length, uint8_t out[20]) { sha1_compute(data, length, out); }

// Each digest the row carries must match; fields it leaves blank are skipped. A row with only a
// CRC-32 matches on that alone, while a row with no digests matches nothing. A null argument fails
// any row that has that digest.
int snes_rom_revision_matches(const SnesRomRevision* row, const char* sha256, const char* sha1, const char* crc32) {
  if (!row) return 0;
  const char* mine[3] = {row->sha256, row->sha1, row->crc32};
  const char* given[3] = {sha256, sha1, crc32};
  int have = 0;
  for (int i = 0; i < 3; i++) {
    if (empty(mine[i])) continue;
    have++;
    if (!same_digest(mine[i], given[i])) return 0;
  }
  return have > 0;
}

int snes_rom_revision_find_sha256(const SnesRomRevision* table, int rows, const char* sha256) {
  for (int i = 0; table && i < rows; i++)
    if (same_digest(table[i].sha256, sha256)) return i;
  return -1;
}

int snes_rom_describe_header(const uint8_t* data, size_t length, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (!data || !describe(data, length, true, out, size)) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

int snes_rom_identity_check_image(const uint8_t* image, size_t length, const SnesRomRevision* table, int rows,
                                  const char* expected, const char* game, const char* advice,
                                  SnesRomIdentityResult* out, char* message, size_t message_size) {
  SnesRomIdentityResult r;
  clear_result(&r);
  const bool long_style = game != nullptr;
  const bool has_message = message && message_size > 0;
  if (has_message) message[0] = '\0';
  if (!image || length == 0) {
    r.status = 4;
    if (has_message)
      appendf(message, message_size, "%s", long_style ? "This file is empty." : "Cannot read this file (it is empty).");
    if (out) *out = r;
    return r.status;
  }
  const uint8_t* data = image;
  size_t n = length;
  // A copier header shows as 512 bytes beyond a whole KiB: 524800 bytes leave 512 over, so the
  // digests cover the last 524288.
  if (n % 1024 == 512) data += 512, n -= 512;
  uint8_t digest[32];
  sha256_compute(data, n, digest);
  digest_hex(digest, 32, r.sha256);
  snes_sha1_compute(data, n, digest);
  digest_hex(digest, 20, r.sha1);
  const uint32_t crc = crc32_compute(data, n);
  snprintf(r.crc32, sizeof r.crc32, "%08X", crc);
  for (int i = 0; table && i < rows; i++) {
    if (!snes_rom_revision_matches(&table[i], r.sha256, r.sha1, r.crc32)) continue;
    // The first matching row is kept, unless a later match carries the expected SHA-256, which
    // then takes over.
    if (r.revision < 0 || same_digest(table[i].sha256, expected)) r.revision = i;
  }
  // Without an expected digest any non-empty image is accepted, yet the digests and revision are
  // still reported. The message stays empty on acceptance.
  if (empty(expected) || same_digest(r.sha256, expected)) {
    r.status = 0;
    if (out) *out = r;
    return 0;
  }
  // Signatures are looked up in the untouched image, since an archive's marker is at the start of
  // the file, before any skipped 512 bytes. A table match takes precedence over a signature.
  if (r.revision < 0 && (r.archive = archive_kind(image, length)) != nullptr) {
    r.status = 3;
    if (has_message) {
      if (long_style)
        appendf(message, message_size,
                "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
                r.archive);
      else appendf(message, message_size, "This is a %s archive: extract the ROM from it first.", r.archive);
    }
    if (out) *out = r;
    return 3;
  }
  r.status = r.revision < 0 ? 2 : 1;
  if (out) *out = r;
  if (!has_message) return r.status;

  // The table supplies a readable name for the expected digest; if no row has it, or that row has
  // no name, the generic wording is used.
  const int wanted_row = snes_rom_revision_find_sha256(table, rows, expected);
  const char* wanted_name = wanted_row >= 0 && !empty(table[wanted_row].name) ? table[wanted_row].name : "the original ROM";
  char wanted[256];
  snprintf(wanted, sizeof wanted, "%s (SHA-256 %s)", wanted_name, expected);
  if (r.status == 2) {
    char desc[256];
    const bool has_desc = describe(data, n, long_style, desc, sizeof desc);
    if (long_style) {
      if (has_desc) appendf(message, message_size, "%s ", desc);
      appendf(message, message_size,
              "This file does not match any known dump (its SHA-256 is %s). It may be another revision or region, a "
              "hack, a translation or a bad dump. %s needs %s.",
              r.sha256, game, wanted);
    } else {
      appendf(message, message_size, "Not a known dump");
      if (has_desc) appendf(message, message_size, " (%s)", desc);
      appendf(message, message_size, ". Select %s.", wanted);
    }
  } else {
    const SnesRomRevision& row = table[r.revision];
    const char* name = empty(row.name) ? "a different ROM" : row.name;
    if (long_style) {
      appendf(message, message_size, "This is %s. %s needs %s.", name, game, wanted);
      if (!empty(row.note)) appendf(message, message_size, " %s", row.note);
    } else {
      appendf(message, message_size, "Wrong ROM: this is %s. Select %s.", name, wanted);
    }
  }
  // Reached only for statuses 1 and 2, since empty files and archives have returned above.
  if (long_style && !empty(advice)) appendf(message, message_size, " %s", advice);
  return r.status;
}

int snes_rom_identity_check_file(const char* path, const SnesRomRevision* table, int rows, const char* expected,
                                 const char* game, const char* advice, SnesRomIdentityResult* out, char* message,
                                 size_t message_size) {
  if (message && message_size) message[0] = '\0';
  // With nothing to compare against, the file isn't even opened: a missing path also gives 0, and
  // the result holds blank digests, unlike the image check, which fills them.
  if (empty(expected)) {
    if (out) clear_result(out);
    return 0;
  }
  auto unreadable = [&]() {
    if (out) {
      clear_result(out);
      out->status = 4;
    }
    if (message && message_size)
      appendf(message, message_size, "%s",
              game ? "This file could not be read. It may have been moved or deleted." : "Cannot read this file.");
    return 4;
  };
  // A picked file of any size would be read whole: anything larger than a
  // ROM with its copier header is refused unread.
  const int64_t size = path ? platform_file_size(path) : -1;
  // A size of 0 goes on to the image check, which reports it as empty with its own wording.
  if (size < 0 || size > SNES_ROM_FILE_MAX) return unreadable();
  FILE* f = platform_file_open_regular_note(path, "rom");
  if (!f) return unreadable();
  uint8_t* buf = (uint8_t*)malloc(size ? (size_t)size : 1);
  // A file that shrank after its size was taken gives a short read and counts as unreadable.
  const bool ok = buf && fread(buf, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  if (!ok) {
    free(buf);
    return unreadable();
  }
  int status = snes_rom_identity_check_image(buf, (size_t)size, table, rows, expected, game, advice, out, message,
                                             message_size);
  free(buf);
  return status;
}
