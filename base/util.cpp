// Text utilities. Tokenisers edit the text in place and never fail; packed
// blocks and patches report problems by returning null.
#include "base/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crc32.h"

// Cuts configuration text into tokens, reads packed blocks and applies BPS patches. The tokenisers
// share one cursor convention: each call writes a NUL into the caller's buffer where needed,
// returns a pointer into that buffer and moves the cursor on, so the text must be writable and
// outlive its tokens. The block lookups likewise return pointers into their input, checked against
// its size, while the patch applier builds a new buffer and releases it if a later step fails.
static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

char* NextDelim(char** cursor, char ch) {
  char* s = *cursor;
  if (!s) return nullptr;
  while (is_blank(*s)) s++;
  char* end = strchr(s, ch);
  // With ch 0, strchr finds the terminator itself; testing ch keeps the cursor from moving past
  // the end of the text. For ',' the text "a," gives "a", then an empty token, then null.
  if (end && ch) {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return s;
}

char* NextLineStripComments(char** cursor) {
  char* s = *cursor;
  if (!s) return nullptr;
  char* nl = strchr(s, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  // The line is already cut at its newline, so a comment ends with its own line. A '#' inside
  // quotes starts a comment too.
  char* hash = strchr(s, '#');
  if (hash) *hash = 0;
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) s[--n] = 0;
  while (is_blank(*s)) s++;
  return s;
}

char* NextPossiblyQuotedString(char** cursor) {
  char* s = *cursor;
  // No text left (another tokeniser ran off the end): like them, answer null.
  if (!s) return nullptr;
  while (is_blank(*s)) s++;
  // The cursor stays on the terminator, so further calls keep giving an empty token, not null.
  if (!*s) {
    *cursor = s;
    return s;
  }
  char* token;
  char* end;
  if (*s == '"') {
    token = s + 1;
    end = strchr(token, '"');
  } else {
    token = s;
    end = token;
    while (*end && !is_blank(*end)) end++;
    // An unquoted token that reaches the terminator has no delimiter to overwrite; null sends it
    // down the same path as an unclosed quote, which takes the rest of the text.
    if (!*end) end = nullptr;
  }
  if (end) {
    *end = 0;
    end++;
    while (is_blank(*end)) end++;
    *cursor = end;
  } else {
    *cursor = token + strlen(token);
  }
  return token;
}

char* SplitKeyValue(char* line) {
  char* eq = strchr(line, '=');
  if (!eq) return nullptr;
  // Blanks before '=' are dropped from the key, those inside it kept: "a b = c" gives "a b" and
  // "c". With no blank before it, the '=' itself becomes the NUL.
  char* key_end = eq;
  while (key_end > line && is_blank(key_end[-1])) key_end--;
  char* value = eq + 1;
  *key_end = 0;
  while (is_blank(*value)) value++;
  return value;
}

const char* SkipPrefix(const char* text, const char* prefix) {
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

int StringEqualsNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    if (lower_ascii(*a) != lower_ascii(*b)) return 0;
    // Both characters match here, so testing one for NUL covers both strings.
    if (!*a) return 1;
  }
}

const char* StringStartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; text++, prefix++)
    if (lower_ascii(*text) != lower_ascii(*prefix)) return nullptr;
  return text;
}

bool ParseBool(const char* text, bool* out) {
  static const char* const kFalse[] = {"0", "false", "no", "off"};
  static const char* const kTrue[] = {"1", "true", "yes", "on"};
  int value = -1;
  for (int i = 0; i < 4 && value < 0; i++) {
    if (StringEqualsNoCase(text, kFalse[i])) value = 0;
    else if (StringEqualsNoCase(text, kTrue[i])) value = 1;
  }
  if (!out) return value == 1;
  if (value < 0) return false;
  *out = value == 1;
  return true;
}

// Only the first character counts, so "off" and "false" are on and "01" is off.
bool SwitchTextOn(const char* text) { return text && *text && *text != '0'; }

char* ReplaceFilenameWithNewPath(const char* path, const char* name) {
  const char* a = strrchr(path, '/');
  const char* b = strrchr(path, '\\');
  // The later separator wins when a path mixes both kinds; with neither, the result is just name.
  const char* sep = (a && b) ? (a > b ? a : b) : (a ? a : b);
  size_t dir = sep ? (size_t)(sep - path + 1) : 0;
  size_t n = strlen(name);
  char* out = (char*)malloc(dir + n + 1);
  if (!out) return nullptr;
  memcpy(out, path, dir);
  memcpy(out + dir, name, n + 1);
  return out;
}

static uint32_t rd16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t rd24(const uint8_t* p) { return rd16(p) | (uint32_t)p[2] << 16; }
static uint32_t rd32(const uint8_t* p) { return rd24(p) | (uint32_t)p[3] << 24; }

// The last two bytes are a footer: the low 12 bits give the highest index, 0x8000 selects 2-byte
// offsets over 4-byte ones, and 0x4000 adds a remap table. Offsets come first, then data. Entry 0
// has no stored offset as it starts the data. With footer 0x8002, offsets 3 and 5 and a 14-byte
// block, data runs from 4 to 12, and index 1 covers bytes 7 to 9, end excluded.
MemBlk FindIndexInMemblk(MemBlk block, int index) {
  const MemBlk none = {nullptr, 0};
  if (!block.ptr || block.size < 2 || index < 0) return none;
  const uint8_t* p = block.ptr;
  uint64_t data_end = block.size - 2;
  uint32_t footer = rd16(p + data_end);
  uint64_t n = footer & 0xFFF;
  uint64_t count = n;
  uint64_t idx = (uint64_t)index;
  if (idx > n) return none;
  if (footer & 0x4000) {
    if (data_end < 2) return none;
    data_end -= 2;
    // With a remap, the footer's number bounds only the caller's index; the stored offsets have
    // their own count, which also sets the width of the remap entries.
    count = rd16(p + data_end);
    uint64_t width = count <= 255 ? 1 : 2;
    uint64_t table = (n + 1) * width;
    if (data_end < table) return none;
    data_end -= table;
    const uint8_t* remap = p + data_end;
    idx = width == 1 ? remap[idx] : rd16(remap + idx * 2);
    if (idx > count) return none;
  }
  uint64_t ow = (footer & 0x8000) ? 2 : 4;
  uint64_t offsets = count * ow;
  if (offsets > data_end) return none;
  auto off = [&](uint64_t i) -> uint64_t { return ow == 2 ? rd16(p + i * 2) : rd32(p + i * 4); };
  uint64_t start = offsets + (idx == 0 ? 0 : off(idx - 1));
  // The last entry has no following offset, so it runs to the end of the data.
  uint64_t end = idx == count ? data_end : offsets + off(idx);
  if (end < start || end > data_end) return none;
  MemBlk out = {p + start, end - start};
  return out;
}

// The block holds a 2-byte count, then n 3-byte keys, then n 3-byte offsets from the block's
// start. The distance from the key is added to the offset: with keys 0x8000 and 0x9000, address
// 0x8010 lands 0x10 bytes into the first key's data.
const uint8_t* FindAddrInMemblk(MemBlk block, uint32_t address) {
  if (!block.ptr || block.size < 2) return nullptr;
  const uint8_t* p = block.ptr;
  uint64_t n = rd16(p);
  if (block.size < 6 * n + 2) return nullptr;
  // Last key at or below the address (keys ascend).
  uint64_t lo = 0, hi = n;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (rd24(p + 2 + 3 * mid) <= address) lo = mid + 1;
    else hi = mid;
  }
  // The search leaves lo at the number of keys not above the address; zero means it lies before
  // the first key.
  if (lo == 0) return nullptr;
  uint64_t i = lo - 1;
  uint32_t key = rd24(p + 2 + 3 * i);
  uint64_t offset = (uint64_t)rd24(p + 2 + 3 * n + 3 * i) + (address - key);
  return offset < block.size ? p + offset : nullptr;
}

// Variable-length BPS number; false when it runs past `end` or overflows.
static bool bps_number(const uint8_t* patch, size_t* pos, size_t end, uint64_t* out) {
  // Seven bits per byte, lowest group first, with the high bit marking the last byte. Each
  // continuation also adds the new shift, so no value has two encodings: 0x80 is 0, and 0x00 0x81
  // is 128 + 128 = 256.
  uint64_t data = 0, shift = 1;
  for (;;) {
    if (*pos >= end) return false;
    uint8_t x = patch[(*pos)++];
    uint64_t part = (uint64_t)(x & 0x7F);
    if (shift > (UINT64_MAX >> 7) || part * shift > UINT64_MAX - data) return false;
    data += part * shift;
    if (x & 0x80) break;
    shift <<= 7;
    if (data > UINT64_MAX - shift) return false;
    data += shift;
  }
  *out = data;
  return true;
}

uint8_t* ApplyBps(const uint8_t* source, size_t source_len, const uint8_t* patch, size_t patch_len,
                  size_t* target_len_out) {
  // 19 bytes is the least possible: 4 of magic, three one-byte numbers and three 4-byte checksums,
  // in the order source, target, patch.
  if (!patch || patch_len < 19 || memcmp(patch, "BPS1", 4) != 0) return nullptr;
  if (!source && source_len) return nullptr;
  if (crc32_compute(source, source_len) != rd32(patch + patch_len - 12)) return nullptr;
  if (crc32_compute(patch, patch_len - 4) != rd32(patch + patch_len - 4)) return nullptr;
  size_t actions_end = patch_len - 12;
  size_t pos = 4;
  uint64_t src_size, dst_size, meta;
  if (!bps_number(patch, &pos, actions_end, &src_size) || !bps_number(patch, &pos, actions_end, &dst_size) ||
      !bps_number(patch, &pos, actions_end, &meta))
    return nullptr;
  if (meta > actions_end - pos) return nullptr;
  pos += (size_t)meta;
  if (src_size != source_len || dst_size > SIZE_MAX - 1) return nullptr;
  // Stored before the actions run, so only a non-null result makes it meaningful.
  if (target_len_out) *target_len_out = (size_t)dst_size;
  // The extra byte keeps the request non-zero for an empty target and leaves a zero after the
  // data.
  uint8_t* target = (uint8_t*)calloc((size_t)dst_size + 1, 1);
  if (!target) return nullptr;

  uint64_t out = 0, src_rel = 0, dst_rel = 0;
  while (pos < actions_end) {
    uint64_t v;
    if (!bps_number(patch, &pos, actions_end, &v)) goto fail;
    // The low two bits choose the action and the rest hold length minus one: 13 means action 1
    // with 4 bytes.
    uint64_t action = v & 3, len = (v >> 2) + 1;
    // out never exceeds dst_size, so this subtraction cannot wrap and the later out + len cannot
    // overflow.
    if (len > dst_size - out) goto fail;
    if (action == 0) {
      if (out + len > source_len) goto fail;
      memcpy(target + out, source + out, (size_t)len);
    } else if (action == 1) {
      if (len > actions_end - pos) goto fail;
      memcpy(target + out, patch + pos, (size_t)len);
      pos += (size_t)len;
    } else {
      uint64_t d;
      if (!bps_number(patch, &pos, actions_end, &d)) goto fail;
      // Source and target copies keep separate positions, each moved by a signed step and then by
      // the length copied. Bit 0 of d is the sign: 5 means two back.
      uint64_t* rel = action == 2 ? &src_rel : &dst_rel;
      uint64_t limit = action == 2 ? source_len : dst_size;
      uint64_t step = d >> 1;
      if (d & 1) {
        if (step > *rel) goto fail;
        *rel -= step;
      } else {
        if (step > limit - (*rel < limit ? *rel : limit)) goto fail;
        *rel += step;
      }
      if (*rel > limit || len > limit - *rel) goto fail;
      if (action == 2) {
        memcpy(target + out, source + *rel, (size_t)len);
      } else {
        // Byte by byte on purpose: an overlapping copy repeats bytes.
        for (uint64_t i = 0; i < len; i++) target[out + i] = target[*rel + i];
      }
      *rel += len;
    }
    out += len;
  }
  if (out != dst_size || crc32_compute(target, (size_t)dst_size) != rd32(patch + patch_len - 8)) goto fail;
  return target;
fail:
  free(target);
  return nullptr;
}
