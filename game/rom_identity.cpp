// Digest checks of cartridge images against the program's expected values.
#include "game/rom_identity.h"

#include <cstring>

#include "base/sha256.h"

namespace {
// Parses the two hex digests once, on first use, and accepts an image by its exact size and then
// its SHA-256; the SHA-1 is handed out but takes no part in that check.
struct Expected {
  uint8_t sha256[32];
  uint8_t sha1[20];
  bool has_sha1;
  Expected() {
    if (!sha256_from_hex(kSorvexRomSha256Hex, sha256, true)) memset(sha256, 0, sizeof sha256);
    has_sha1 = digest_from_hex(kSorvexRomSha1Hex, sha1, 20, true);
  }
};
const Expected& expected() {
  static const Expected e;
  return e;
}
}  // namespace

const uint8_t* SorvexRomExpectedSha256() { return expected().sha256; }
const uint8_t* SorvexRomExpectedSha1() { return expected().has_sha1 ? expected().sha1 : nullptr; }

bool SorvexRomVerified(const uint8_t* image, size_t size) {
  // The size test spares the hash. A 524,800-byte headered image fails here, so its header must
  // already be gone.
  if (!image || size != kSorvexRomSize) return false;
  uint8_t digest[32];
  sha256_compute(image, size, digest);
  return memcmp(digest, SorvexRomExpectedSha256(), sizeof digest) == 0;
}
