// Forwarders to the shared CRC-32, SHA-256 and SHA-1.
#include "launcher/launcher_digests.h"

#include "base/crc32.h"
#include "base/sha1.h"
#include "base/sha256.h"

// Hands each call straight to the shared code; only the CRC has a branch, so with size 0 its data
// pointer is not used and may be null.
uint32_t halcynui_crc32_compute(const void* data, size_t size) { return size ? crc32_compute(data, size) : 0; }

void halcynui_sha256_compute(const void* data, size_t size, uint8_t out[32]) { sha256_compute(data, size, out); }

void halcynui_sha1_compute(const void* data, size_t size, uint8_t out[20]) { sha1_compute(data, size, out); }

void halcynui_sha1_hex(const uint8_t digest[20], char out[41]) { digest_hex(digest, 20, out); }
