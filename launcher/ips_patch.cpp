// IPS, IPS32 and BPS appliers of the launcher. The bounds are checked before
// every read of the patch and every write of the output; the caller's size
// cap is checked before any buffer is grown or allocated.
#include "launcher/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_digests.h"

// Needs four readable bytes for "BPS1" and five for the two IPS magics, so each longer comparison
// has its own size test. Null or short data is kPatchUnknown, which lets rom_patch_apply call this
// before anything has been validated.
int ips_detect_format(const uint8_t* data, size_t size) {
  if (!data || size < 4) return kPatchUnknown;
  if (size >= 5 && memcmp(data, "PATCH", 5) == 0) return kPatchIps;
  if (size >= 5 && memcmp(data, "IPS32", 5) == 0) return kPatchIps32;
  if (memcmp(data, "BPS1", 4) == 0) return kPatchBps;
  return kPatchUnknown;
}

// ---- IPS ----------------------------------------------------------------------

static uint32_t read_be(const uint8_t* p, int bytes) {
  // Most significant byte first: 00 12 34 gives 0x001234. Up to four bytes fit the 32-bit result.
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

// Makes room for `end` bytes (doubling the capacity) and zero-fills from the
// old length; false when the cap or the allocator says no.
static bool ips_reserve(uint8_t** buf, size_t* cap, size_t* len, size_t end, size_t max_out) {
  if (end > max_out) return false;
  if (end > *cap) {
    // Doubling jumps straight to max_out once the size is past half of it, so it can neither
    // overflow nor pass the cap. With a capacity of 4096, a cap of 10000 and end 9000 it goes
    // 4096, 8192, 10000. The loop ends because end <= max_out was checked above.
    size_t grown = *cap ? *cap : 4096;
    while (grown < end) grown = grown > max_out / 2 ? max_out : grown * 2;
    uint8_t* bigger = static_cast<uint8_t*>(realloc(*buf, grown));
    // A failed realloc leaves the old block valid and still in *buf, so ips_apply can free it on
    // its error path.
    if (!bigger) return false;
    *buf = bigger;
    *cap = grown;
  }
  // The length only ever rises. A record starting past it leaves a zeroed gap: with 4 bytes so
  // far, 2 bytes at offset 10 make the length 12, with bytes 4 to 9 zero.
  if (end > *len) {
    memset(*buf + *len, 0, end - *len);
    *len = end;
  }
  return true;
}

int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
              size_t* out_size, size_t max_out) {
  if (!out || !out_size || !patch || patch_size <= 4 || (source_size && !source)) return 0;
  const int format = ips_detect_format(patch, patch_size);
  if (format != kPatchIps && format != kPatchIps32) return 0;
  const int width = format == kPatchIps ? 3 : 4;
  const char* terminator = format == kPatchIps ? "EOF" : "EEOF";
  const size_t term_len = strlen(terminator);
  // The smallest patch accepted is the magic plus one terminator or offset width, 8 bytes for IPS
  // and 9 for IPS32.
  if (patch_size < 5 + (size_t)width || source_size > max_out) return 0;

  // An empty source still gets a real block, so a null from malloc means failure only.
  size_t cap = source_size ? source_size : 4096, len = source_size;
  uint8_t* buf = static_cast<uint8_t*>(malloc(cap));
  if (!buf) return 0;
  if (source_size) memcpy(buf, source, source_size);

  size_t pos = 5;
  bool ok = false;
  for (;;) {
    // Tested before a record is parsed. A patch that stops exactly between two records also counts
    // as complete, and bytes after a terminator are ignored.
    if (pos == patch_size || (patch_size - pos >= term_len && memcmp(patch + pos, terminator, term_len) == 0)) {
      ok = true;
      break;
    }
    // Each check subtracts pos from patch_size, which cannot wrap because pos never passes the
    // end. Leaving the loop by break keeps ok false.
    if (patch_size - pos < (size_t)width + 2) break;
    const size_t offset = read_be(patch + pos, width);
    size_t size = read_be(patch + pos + width, 2);
    pos += width + 2;
    const uint8_t* data = nullptr;
    int fill = -1;
    if (size) {
      if (patch_size - pos < size) break;
      data = patch + pos;
      pos += size;
    } else {
      // A size of 0 marks a run: two bytes of length, then one fill byte. 00 00 00 05 FF after the
      // offset writes five FF bytes.
      if (patch_size - pos < 3) break;
      size = read_be(patch + pos, 2);
      fill = patch[pos + 2];
      pos += 3;
    }
    // Must come before the write: it may move buf and change cap and len. data points into the
    // patch, so it stays valid.
    if (!ips_reserve(&buf, &cap, &len, offset + size, max_out)) break;
    if (data) memcpy(buf + offset, data, size);
    else memset(buf + offset, fill, size);
  }
  if (!ok) {
    free(buf);
    return 0;
  }
  *out = buf;
  *out_size = len;
  return 1;
}

// ---- BPS ----------------------------------------------------------------------

// One BPS number at *pos (before `end`); false on a runaway or overflowing one.
static bool bps_number(const uint8_t* p, size_t end, size_t* pos, uint64_t* value) {
  // Seven bits per byte, lowest group first; the set top bit marks the last byte. Adding shift
  // after each continued byte gives every value a single encoding: 0x80 is 0, and 0x00 0x80 is
  // 128, not a second 0.
  uint64_t data = 0, shift = 1;
  for (int i = 0; i < 10; i++) {
    if (*pos >= end) return false;
    const uint8_t x = p[(*pos)++];
    uint64_t part;
    if (__builtin_mul_overflow((uint64_t)(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data))
      return false;
    if (x & 0x80) {
      *value = data;
      return true;
    }
    if (__builtin_mul_overflow(shift, (uint64_t)128, &shift) || __builtin_add_overflow(data, shift, &data))
      return false;
  }
  return false;
}

static uint32_t read_le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Moves a relative copy cursor by a signed BPS delta; false below 0.
static bool bps_move(const uint8_t* p, size_t end, size_t* pos, uint64_t* cursor) {
  uint64_t delta;
  if (!bps_number(p, end, pos, &delta)) return false;
  // The low bit is the sign and the rest the distance: 4 moves forward by 2, 5 moves back by 2.
  const uint64_t magnitude = delta >> 1;
  if (delta & 1) {
    if (magnitude > *cursor) return false;
    *cursor -= magnitude;
  } else if (__builtin_add_overflow(*cursor, magnitude, cursor)) {
    return false;
  }
  return true;
}

// Runs the action stream into the target; false on any bound violation.
static bool bps_actions(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t* pos, size_t end,
                        uint8_t* target, size_t target_size) {
  size_t out = 0;
  uint64_t source_rel = 0, target_rel = 0;
  while (out < target_size) {
    uint64_t command;
    if (!bps_number(patch, end, pos, &command)) return false;
    // The low two bits pick the action and the rest is the length minus one. Command 13 is action
    // 1 with length 4.
    const uint64_t length = (command >> 2) + 1;
    // Keeps every write below inside the target and keeps out + length from overflowing.
    if (length > target_size - out) return false;
    switch (command & 3) {
      case 0:  // source read: the source at the output position
        if (out + length > source_size) return false;
        memcpy(target + out, source + out, length);
        break;
      case 1:  // target read: literal bytes of the patch
        if (length > end - *pos) return false;
        memcpy(target + out, patch + *pos, length);
        *pos += length;
        break;
      case 2:  // source copy
        // The cursor is compared with source_size first, so the subtraction after it cannot wrap.
        if (!bps_move(patch, end, pos, &source_rel) || source_rel > source_size ||
            length > source_size - source_rel)
          return false;
        memcpy(target + out, source + source_rel, length);
        // The cursor stays behind the copied bytes; the next source copy's delta counts from
        // there, not from the output position.
        source_rel += length;
        break;
      default:  // target copy, byte by byte so that an overlap repeats output
        if (!bps_move(patch, end, pos, &target_rel)) return false;
        for (uint64_t i = 0; i < length; i++) {
          // Only bytes already written may be read, and out grows with each step. With the cursor
          // at out - 1 and length 5, the last byte is repeated five times, which a memcpy could
          // not do.
          if (target_rel >= out) return false;
          target[out++] = target[target_rel++];
        }
        // out has already advanced in the loop, so the shared addition after the switch must be
        // skipped.
        continue;
    }
    out += length;
  }
  return true;
}

int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
              size_t* out_size, size_t max_out) {
  // 19 is the 4-byte magic, three numbers of at least one byte, and the 12-byte footer.
  if (!out || !out_size || !patch || patch_size < 19 || (source_size && !source)) return 0;
  if (memcmp(patch, "BPS1", 4) != 0) return 0;
  // The footer holds three little-endian CRCs: source at end, target at end + 4, patch at end + 8.
  // The patch CRC covers everything before itself.
  const size_t end = patch_size - 12;
  if (halcynui_crc32_compute(patch, patch_size - 4) != read_le32(patch + patch_size - 4)) return 0;
  if (halcynui_crc32_compute(source, source_size) != read_le32(patch + end)) return 0;

  size_t pos = 4;
  uint64_t declared_source, target_size, metadata;
  if (!bps_number(patch, end, &pos, &declared_source) || !bps_number(patch, end, &pos, &target_size) ||
      !bps_number(patch, end, &pos, &metadata))
    return 0;
  // Checked before the cursor skips the metadata and before target_size reaches malloc.
  if (declared_source != source_size || metadata > end - pos || target_size > max_out) return 0;
  pos += metadata;

  uint8_t* target = static_cast<uint8_t*>(malloc(target_size ? target_size : 1));
  if (!target) return 0;
  // Filling the target is not enough: the actions must also use up the patch exactly to the
  // footer, and the result must match the target CRC.
  if (!bps_actions(source, source_size, patch, &pos, end, target, target_size) || pos != end ||
      halcynui_crc32_compute(target, target_size) != read_le32(patch + end + 4)) {
    free(target);
    return 0;
  }
  *out = target;
  *out_size = target_size;
  return 1;
}

int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                    size_t* out_size, size_t max_out) {
  // Unknown or null patches go to ips_apply too, which refuses them with 0.
  if (ips_detect_format(patch, patch_size) == kPatchBps)
    return bps_apply(source, source_size, patch, patch_size, out, out_size, max_out);
  return ips_apply(source, source_size, patch, patch_size, out, out_size, max_out);
}
