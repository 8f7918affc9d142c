// Bounded IPS/BPS applier. Every offset and length read from a patch is
// checked against the patch, the source and the output before any byte is
// touched; a failure frees what was allocated, so the caller never gets a
// partly patched image.
#include "content/import/patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/content_internal.h"
#include "base/crc32.h"
#include "base/sha256.h"
#include "platform/files.h"

// Applies an IPS or BPS patch to a ROM image in memory and, for a pack, checks source and result
// by SHA-256. cp_pack_apply checks the source, loads the patch file and calls cp_patch_apply,
// which picks patch_ips or patch_bps by the leading bytes. On success the caller owns the image
// and releases it with free; on failure the output pointers are not written.
static const char kPatchInvalid[] = "Invalid IPS/BPS patch, CRC, size or copy range";

// IPS stores its numbers high byte first: 01 02 03 reads as 0x010203. The BPS footer below is low
// byte first.
static uint32_t patch_be24(const uint8_t* p) { return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2]; }
static uint32_t patch_be16(const uint8_t* p) { return ((uint32_t)p[0] << 8) | p[1]; }
static uint32_t patch_le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// IPS into a zeroed buffer of the maximum size; returns the used length or 0.
static size_t patch_ips(const uint8_t* source, size_t source_len, const uint8_t* patch, size_t patch_len,
                        uint8_t* buf) {
  // The rest of the buffer stays zero, so a record that starts beyond the source leaves a gap of
  // zeros.
  memcpy(buf, source, source_len);
  size_t length = source_len;
  // Records begin after the five bytes "PATCH", which the caller has already matched.
  size_t pos = 5;
  for (;;) {
    const size_t left = patch_len - pos;
    if (left < 3) return 0;
    // Tested before a record is read, so these three bytes are never taken as an offset.
    if (memcmp(patch + pos, "EOF", 3) == 0) {
      const size_t trailing = left - 3;
      // Three bytes after the marker set the final length: 00 80 00 gives 32768. This can cut the
      // image or extend it with zeros; any other number of trailing bytes is refused.
      if (trailing == 3) length = patch_be24(patch + pos + 3);
      else if (trailing != 0) return 0;
      return (length >= 1 && length <= CP_PATCH_MAX_IMAGE) ? length : 0;
    }
    // A record header is a three-byte offset and a two-byte size: 00 01 00 00 02 means two bytes
    // at offset 256.
    if (left < 5) return 0;
    const size_t offset = patch_be24(patch + pos);
    size_t size = patch_be16(patch + pos + 3);
    pos += 5;
    if (size != 0) {
      // Comparing with what is left avoids a wrap, since pos never exceeds patch_len here.
      if (size > patch_len - pos || offset + size > CP_PATCH_MAX_IMAGE) return 0;
      memcpy(buf + offset, patch + pos, size);
      pos += size;
    } else {
      // Size zero marks a run: a two-byte count and the byte to repeat. 00 05 FF writes five bytes
      // of FF, and a count of zero is refused.
      if (patch_len - pos < 3) return 0;
      size = patch_be16(patch + pos);
      const uint8_t fill = patch[pos + 2];
      pos += 3;
      if (size == 0 || offset + size > CP_PATCH_MAX_IMAGE) return 0;
      memset(buf + offset, fill, size);
    }
    // The image only grows here; a record inside the current length leaves it unchanged.
    if (offset + size > length) length = offset + size;
  }
}

// Cursor over the BPS body; `end` is the start of the 12-byte footer.
struct BpsReader {
  const uint8_t* data;
  // Never passes end, so end - pos cannot wrap; code that advances it must check the remaining
  // bytes first.
  size_t pos;
  size_t end;
};

// A BPS variable-length number of at most max_bytes bytes, ending before the footer.
static bool bps_number(BpsReader* r, unsigned max_bytes, uint64_t* value) {
  // Seven bits per byte, lowest group first, with the top bit marking the last byte. Each
  // continuation also adds the new shift, so 0xFF is 127 and 00 80 is 128. The callers' limit of
  // eight bytes keeps the sum within 64 bits.
  uint64_t data = 0, shift = 1;
  for (unsigned i = 0; i < max_bytes; i++) {
    if (r->pos >= r->end) return false;
    const uint8_t x = r->data[r->pos++];
    data += (uint64_t)(x & 0x7F) * shift;
    if (x & 0x80) {
      *value = data;
      return true;
    }
    shift <<= 7;
    data += shift;
  }
  return false;
}

// The lowest bit is the sign and the rest the magnitude: 5 gives -2, 4 gives 2.
static bool bps_signed(BpsReader* r, int64_t* value) {
  uint64_t n;
  if (!bps_number(r, 8, &n)) return false;
  const int64_t magnitude = (int64_t)(n >> 1);
  *value = (n & 1) ? -magnitude : magnitude;
  return true;
}

// Runs actions until the output is exactly full. The two copy cursors are separate, start at 0 and
// carry on from one action to the next, as each delta is relative to where the last copy of its
// kind ended.
static bool bps_actions(BpsReader* r, const uint8_t* source, size_t source_len, uint8_t* out, size_t target_len) {
  size_t out_pos = 0;
  int64_t source_cursor = 0, target_cursor = 0;
  while (out_pos < target_len) {
    uint64_t action;
    if (!bps_number(r, 8, &action)) return false;
    // The low two bits choose the action and the rest is the length less one: 13 is action 1 with
    // length 3 + 1 = 4. No action is empty, so the loop always advances.
    const uint64_t length = (action >> 2) + 1;
    if (length > target_len - out_pos) return false;
    switch (action & 3) {
      case 0:  // source read at the output position
        if (out_pos + length > source_len) return false;
        memcpy(out + out_pos, source + out_pos, length);
        break;
      case 1:  // target read from the patch
        if (length > r->end - r->pos) return false;
        memcpy(out + out_pos, r->data + r->pos, length);
        r->pos += length;
        break;
      case 2: {  // source copy
        int64_t delta;
        if (!bps_signed(r, &delta)) return false;
        source_cursor += delta;
        // The sign is tested before the casts, and the length is compared with what remains after
        // the cursor, so neither test can wrap.
        if (source_cursor < 0 || (uint64_t)source_cursor > source_len || length > source_len - (uint64_t)source_cursor)
          return false;
        memcpy(out + out_pos, source + source_cursor, length);
        source_cursor += (int64_t)length;
        break;
      }
      default: {  // target copy, forward byte by byte so overlapping runs repeat
        int64_t delta;
        if (!bps_signed(r, &delta)) return false;
        target_cursor += delta;
        // The cursor must start in output already written. With out_pos 4, cursor 3 and length 5,
        // the last byte is repeated five times; memcpy would not allow that overlap.
        if (target_cursor < 0 || (uint64_t)target_cursor >= out_pos) return false;
        for (uint64_t i = 0; i < length; i++) out[out_pos + i] = out[target_cursor + i];
        target_cursor += (int64_t)length;
        break;
      }
    }
    out_pos += length;
  }
  // Body bytes left over after the output is full make the patch invalid.
  return r->pos == r->end;
}

// Needs at least 16 bytes, which the caller checks, so the 12-byte footer starts no earlier than
// the body at offset 4.
static uint8_t* patch_bps(const uint8_t* source, size_t source_len, const uint8_t* patch, size_t patch_len,
                          size_t* out_len) {
  const size_t footer = patch_len - 12;
  const uint32_t source_crc = patch_le32(patch + footer);
  const uint32_t target_crc = patch_le32(patch + footer + 4);
  const uint32_t patch_crc = patch_le32(patch + footer + 8);
  // The patch's own checksum covers everything but its last four bytes and is tested before any
  // number in the body is used.
  if (crc32_compute(patch, patch_len - 4) != patch_crc) return nullptr;
  if (crc32_compute(source, source_len) != source_crc) return nullptr;
  BpsReader r = {patch, 4, footer};
  uint64_t declared_source, target_len, metadata;
  if (!bps_number(&r, 4, &declared_source) || !bps_number(&r, 4, &target_len) || !bps_number(&r, 8, &metadata))
    return nullptr;
  if (declared_source != source_len || target_len < 1 || target_len > CP_PATCH_MAX_IMAGE) return nullptr;
  if (metadata > r.end - r.pos) return nullptr;
  // Metadata is skipped unread, once it is known to end before the footer.
  r.pos += metadata;
  uint8_t* out = static_cast<uint8_t*>(malloc(target_len));
  if (!out) return nullptr;
  // The buffer starts uninitialised, but a successful run has written every byte of it, so the
  // checksum reads no stray data.
  if (!bps_actions(&r, source, source_len, out, target_len) || crc32_compute(out, target_len) != target_crc) {
    free(out);
    return nullptr;
  }
  *out_len = target_len;
  return out;
}

// The size limits are checked once here, because the format functions rely on them for their
// buffers and offsets.
bool cp_patch_apply(const uint8_t* source, size_t source_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                    size_t* out_len, char* msg, size_t msg_size) {
  if (!source || !patch || !out || !out_len || source_len < 1 || source_len > CP_PATCH_MAX_IMAGE ||
      patch_len < CP_PATCH_MIN_PATCH || patch_len > CP_PATCH_MAX_PATCH)
    return cp_fail(msg, msg_size, kPatchInvalid);
  if (memcmp(patch, "PATCH", 5) == 0) {
    // Always the maximum size, since the final length of an IPS result is known only after its
    // last record.
    uint8_t* buf = static_cast<uint8_t*>(calloc(1, CP_PATCH_MAX_IMAGE));
    if (!buf) return cp_fail(msg, msg_size, kPatchInvalid);
    const size_t length = patch_ips(source, source_len, patch, patch_len, buf);
    if (!length) {
      free(buf);
      return cp_fail(msg, msg_size, kPatchInvalid);
    }
    // Give back the unused tail of the maximum-size buffer.
    uint8_t* shrunk = static_cast<uint8_t*>(realloc(buf, length));
    *out = shrunk ? shrunk : buf;
    *out_len = length;
    return true;
  }
  // 16 bytes is the least that holds the four-byte mark and the 12-byte footer.
  if (patch_len > 15 && memcmp(patch, "BPS1", 4) == 0) {
    size_t length = 0;
    uint8_t* image = patch_bps(source, source_len, patch, patch_len, &length);
    if (!image) return cp_fail(msg, msg_size, kPatchInvalid);
    *out = image;
    *out_len = length;
    return true;
  }
  return cp_fail(msg, msg_size, kPatchInvalid);
}

// Reads a whole patch file within the bounds; null on any failure.
static uint8_t* patch_read_file(FILE* f, size_t* size) {
  // The size comes from seeking to the end and back. The caller keeps ownership of the file and
  // closes it whether or not the read works.
  if (fseek(f, 0, SEEK_END) != 0) return nullptr;
  const long end = ftell(f);
  if (end < (long)CP_PATCH_MIN_PATCH || end > (long)CP_PATCH_MAX_PATCH) return nullptr;
  if (fseek(f, 0, SEEK_SET) != 0) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(malloc((size_t)end));
  if (!bytes) return nullptr;
  if (fread(bytes, 1, (size_t)end, f) != (size_t)end) {
    free(bytes);
    return nullptr;
  }
  *size = (size_t)end;
  return bytes;
}

static bool patch_digest_accepted(const CpPack* pack, const uint8_t digest[32]) {
  if (memcmp(digest, pack->target_sha256, 32) == 0) return true;
  // The count is capped so that a larger value in the pack cannot lead the loop past
  // CP_MAX_ALTERNATES entries.
  const uint32_t n = pack->alternate_count < CP_MAX_ALTERNATES ? pack->alternate_count : CP_MAX_ALTERNATES;
  for (uint32_t i = 0; i < n; i++) {
    if (memcmp(digest, pack->alternate_target_sha256[i], 32) == 0) return true;
  }
  return false;
}

// Hashes the ROM before opening the patch, so a wrong source is reported as such and not as a bad
// patch. The output is handed over only after its own digest matches.
bool cp_pack_apply(const CpPack* pack, const uint8_t* rom, size_t rom_len, const char* patch_path, uint8_t** out,
                   size_t* out_len, char* msg, size_t msg_size) {
  if (!rom || rom_len < 1 || rom_len > CP_PATCH_MAX_IMAGE) return cp_fail(msg, msg_size, "Invalid source ROM size");
  uint8_t digest[32];
  sha256_compute(rom, rom_len, digest);
  if (!pack || memcmp(digest, pack->source_sha256, 32) != 0)
    return cp_fail(msg, msg_size, "Patch requires a different source ROM");
  FILE* f = patch_path ? platform_file_open_regular_note(patch_path, "patch") : nullptr;
  if (!f) return cp_fail(msg, msg_size, "Selected patch is missing; locate it in Track Packs");
  size_t patch_len = 0;
  uint8_t* patch = patch_read_file(f, &patch_len);
  fclose(f);
  if (!patch) return cp_fail(msg, msg_size, "Cannot read bounded patch input");
  uint8_t* image = nullptr;
  size_t image_len = 0;
  const bool applied = cp_patch_apply(rom, rom_len, patch, patch_len, &image, &image_len, msg, msg_size);
  free(patch);
  // The message was already set by cp_patch_apply.
  if (!applied) return false;
  sha256_compute(image, image_len, digest);
  if (!patch_digest_accepted(pack, digest)) {
    // The patch applied, but the image is none this pack accepts, so it is freed and not returned.
    free(image);
    return cp_fail(msg, msg_size, "Patch output does not match this pack/revision; nothing activated");
  }
  *out = image;
  *out_len = image_len;
  return true;
}
