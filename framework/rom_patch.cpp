// IPS and BPS application with a growing zero-filled output, bounded by the
// caller's limit; every read of the patch is checked against its end.
#include "framework/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "base/crc32.h"

namespace {

// Rebuilds a patched image from a source and a patch, choosing the format by the patch's leading
// bytes. snes_rom_patch_apply sets up the output record, runs one of the two appliers and either
// hands the buffer to the caller or frees it. IPS starts from a copy of the source and may grow it
// record by record, while BPS allocates its declared target size once and fills it from front to
// back. Both compare sizes with the limit before they allocate or write.
constexpr size_t kStartCapacity = 32768;

// limit must be set before out_alloc. cap never exceeds it, and bytes not yet written up to cap
// are zero.
struct Out {
  uint8_t* buf = nullptr;
  size_t cap = 0;
  size_t limit = 0;
};

// The first capacity (32 KiB doubled) that holds n, cut to the limit.
size_t capacity_for(size_t n, size_t limit) {
  // For n 40000 this gives 65536, or 50000 if that is the limit. An n above the limit would get
  // too small a buffer, so callers compare the two first. The SIZE_MAX test stops the doubling
  // from wrapping.
  size_t cap = kStartCapacity;
  while (cap < n && cap <= SIZE_MAX / 2) cap *= 2;
  return cap < limit ? cap : limit;
}

bool out_alloc(Out* o, size_t n) {
  o->cap = capacity_for(n, o->limit);
  // At least one byte is requested, so a null result means only that memory ran out.
  o->buf = (uint8_t*)calloc(o->cap ? o->cap : 1, 1);
  return o->buf != nullptr;
}

// Grows the buffer to hold end bytes (the caller has checked end <= limit).
bool out_reserve(Out* o, size_t end) {
  if (end <= o->cap) return true;
  size_t cap = o->cap ? o->cap : kStartCapacity;
  while (cap < end && cap <= SIZE_MAX / 2) cap *= 2;
  if (cap > o->limit) cap = o->limit;
  // The result goes to a separate pointer because a failed realloc leaves the old block alive;
  // o->buf still owns it and is freed by snes_rom_patch_apply.
  uint8_t* b = (uint8_t*)realloc(o->buf, cap);
  if (!b) return false;
  // realloc leaves the added tail undefined. IPS records can skip over bytes, and those gaps must
  // read as zero.
  memset(b + o->cap, 0, cap - o->cap);
  o->buf = b;
  o->cap = cap;
  return true;
}

uint32_t be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | p[i];
  return v;
}
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int apply_ips(const uint8_t* src, size_t src_len, const uint8_t* p, size_t n, Out* o, size_t* out_len) {
  if (o->limit < (src_len ? src_len : 1)) return SNES_ROM_PATCH_TOO_LARGE;
  if (!out_alloc(o, src_len)) return SNES_ROM_PATCH_NO_MEMORY;
  memcpy(o->buf, src, src_len);
  size_t length = src_len;
  size_t pos = 5;
  // pos never passes n, so the unsigned difference can't wrap; the entry point's minimum of 8
  // bytes covers the first test.
  while (n - pos > 2) {
    if (!memcmp(p + pos, "EOF", 3)) {
      pos += 3;
      // Exactly three bytes after the marker are a truncation length; any other remainder makes
      // the patch invalid.
      if (n - pos == 3) {
        size_t truncate = be(p + pos, 3);
        if (truncate < length) length = truncate;
        pos += 3;
      }
      if (pos != n) return SNES_ROM_PATCH_INVALID;
      *out_len = length;
      return SNES_ROM_PATCH_OK;
    }
    if (n - pos < 5) return SNES_ROM_PATCH_INVALID;
    const size_t offset = be(p + pos, 3);
    const size_t size = be(p + pos + 3, 2);
    pos += 5;
    size_t end;
    // Size 0 marks a run. The bytes 00 10 00, 00 00, 00 20, FF write 0x20 bytes of 0xFF at 0x1000,
    // so end is 0x1020.
    if (size != 0) {
      if (n - pos < size) return SNES_ROM_PATCH_INVALID;
      end = offset + size;
      if (end > o->limit) return SNES_ROM_PATCH_TOO_LARGE;
      if (!out_reserve(o, end)) return SNES_ROM_PATCH_NO_MEMORY;
      memcpy(o->buf + offset, p + pos, size);
      pos += size;
    } else {
      if (n - pos < 3) return SNES_ROM_PATCH_INVALID;
      const size_t count = be(p + pos, 2);
      const uint8_t fill = p[pos + 2];
      pos += 3;
      if (count == 0) return SNES_ROM_PATCH_INVALID;
      end = offset + count;
      if (end > o->limit) return SNES_ROM_PATCH_TOO_LARGE;
      if (!out_reserve(o, end)) return SNES_ROM_PATCH_NO_MEMORY;
      memset(o->buf + offset, fill, count);
    }
    // Only a record that ends past the current length extends the image; one inside it just
    // overwrites.
    if (end > length) length = end;
  }
  return SNES_ROM_PATCH_INVALID;  // no "EOF" record
}

// A BPS number of at most 9 bytes, read from p[*pos] before end.
bool bps_number(const uint8_t* p, size_t* pos, size_t end, uint64_t* out) {
  // The high bit marks the last byte, not a continuation. Adding shift after each earlier byte
  // gives every value one encoding: 00 80 is 128 and 00 81 is 256. Nine bytes still fit in 64
  // bits.
  uint64_t data = 0, shift = 1;
  for (int i = 0; i < 9; i++) {
    if (*pos >= end) return false;
    const uint8_t x = p[(*pos)++];
    data += (x & 0x7F) * shift;
    if (x & 0x80) {
      *out = data;
      return true;
    }
    shift <<= 7;
    data += shift;
  }
  return false;
}

int apply_bps(const uint8_t* src, size_t src_len, const uint8_t* p, size_t n, Out* o, size_t* out_len) {
  // The patch's own CRC is tested first, so a later wrong-source status comes from an intact
  // patch.
  if (n <= 16 || le32(p + n - 4) != crc32_compute(p, n - 4)) return SNES_ROM_PATCH_INVALID;
  // The last 12 bytes hold three CRC-32 values: source, target, then the patch itself. Commands
  // and their data must end before them.
  const size_t footer = n - 12;
  size_t pos = 4;
  uint64_t source_size, target_size, meta_size;
  if (!bps_number(p, &pos, footer, &source_size) || !bps_number(p, &pos, footer, &target_size) ||
      !bps_number(p, &pos, footer, &meta_size) || meta_size > footer - pos)
    return SNES_ROM_PATCH_INVALID;
  pos += meta_size;
  if (source_size != src_len || crc32_compute(src, src_len) != le32(p + footer)) return SNES_ROM_PATCH_WRONG_SOURCE;
  if (target_size > o->limit) return SNES_ROM_PATCH_TOO_LARGE;
  if (!out_alloc(o, target_size)) return SNES_ROM_PATCH_NO_MEMORY;
  uint64_t out_pos = 0, source_rel = 0, target_rel = 0;
  while (pos < footer) {
    uint64_t action;
    if (!bps_number(p, &pos, footer, &action)) return SNES_ROM_PATCH_INVALID;
    // The low two bits pick the command and the rest is the length less one: 14 is command 2 with
    // 4 bytes.
    const uint64_t length = (action >> 2) + 1;
    // out_pos stays at or below target_size, so this can't wrap, and it keeps every write below
    // inside the buffer.
    if (length > target_size - out_pos) return SNES_ROM_PATCH_INVALID;
    switch (action & 3) {
      case 0:  // SourceRead
        if (out_pos + length > src_len) return SNES_ROM_PATCH_INVALID;
        memcpy(o->buf + out_pos, src + out_pos, length);
        break;
      case 1:  // TargetRead
        if (length > footer - pos) return SNES_ROM_PATCH_INVALID;
        memcpy(o->buf + out_pos, p + pos, length);
        pos += length;
        break;
      case 2:    // SourceCopy
      case 3: {  // TargetCopy
        uint64_t offset;
        if (!bps_number(p, &pos, footer, &offset)) return SNES_ROM_PATCH_INVALID;
        uint64_t& rel = (action & 3) == 2 ? source_rel : target_rel;
        // Bit 0 is the sign: 7 moves the cursor back by 3 and 6 moves it on by 3. Each copy
        // command has its own cursor, kept between commands.
        const uint64_t magnitude = offset >> 1;
        if (offset & 1) {
          if (magnitude > rel) return SNES_ROM_PATCH_INVALID;
          rel -= magnitude;
        } else {
          rel += magnitude;
        }
        if ((action & 3) == 2) {
          if (rel > src_len || length > src_len - rel) return SNES_ROM_PATCH_INVALID;
          memcpy(o->buf + out_pos, src + rel, length);
        } else {
          // The copy must start in bytes already written. With out_pos 10, rel 9 and length 5,
          // byte 9 is repeated into 10 to 14.
          if (rel >= out_pos) return SNES_ROM_PATCH_INVALID;
          // Byte by byte: the copy may overlap what it writes.
          for (uint64_t i = 0; i < length; i++) o->buf[out_pos + i] = o->buf[rel + i];
        }
        // The cursor ends after the copied run, so the next offset counts from there.
        rel += length;
        break;
      }
    }
    out_pos += length;
  }
  if (out_pos != target_size) return SNES_ROM_PATCH_INVALID;
  if (crc32_compute(o->buf, target_size) != le32(p + footer + 4)) return SNES_ROM_PATCH_BAD_CHECKSUM;
  *out_len = target_size;
  return SNES_ROM_PATCH_OK;
}

}  // namespace

int snes_rom_patch_detect(const uint8_t* patch, size_t length) {
  if (!patch) return 0;
  if (length >= 8 && !memcmp(patch, "PATCH", 5)) return 1;
  if (length >= 16 && !memcmp(patch, "BPS1", 4)) return 2;
  return 0;
}

int snes_rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                         size_t limit, uint8_t** out, size_t* out_length) {
  if (out) *out = nullptr;
  if (!out_length) return SNES_ROM_PATCH_INVALID;
  *out_length = 0;
  if (!source || !patch || !out || limit == 0 || patch_length <= 7) return SNES_ROM_PATCH_INVALID;
  Out o;
  o.limit = limit;
  size_t length = 0;
  int status;
  if (!memcmp(patch, "PATCH", 5)) status = apply_ips(source, source_length, patch, patch_length, &o, &length);
  else if (patch_length >= 16 && !memcmp(patch, "BPS1", 4))
    status = apply_bps(source, source_length, patch, patch_length, &o, &length);
  else status = SNES_ROM_PATCH_INVALID;
  if (status != SNES_ROM_PATCH_OK) {
    // The buffer is null if the failure came before allocation, which free accepts.
    free(o.buf);
    return status;
  }
  *out = o.buf;
  *out_length = length;
  return SNES_ROM_PATCH_OK;
}

const char* snes_rom_patch_status_text(int status) {
  switch (status) {
    case 0: return "ok";
    case 1: return "patch is not a valid IPS or BPS file";
    case 2: return "patch was made for a different source ROM";
    case 3: return "patched result failed its own checksum";
    case 4: return "patched result exceeds the size limit";
    case 5: return "out of memory";
    default: return "unknown patch error";
  }
}
