// The launcher's checksum entry points: CRC-32, SHA-256 and SHA-1 forward to
// the shared implementations in base/ (one copy of each in the program); the
// SHA-1 also as the 40-digit lower-case text ROM and patch identities are
// compared in.
#pragma once
#include <cstddef>
#include <cstdint>

// The standard CRC-32 (IEEE 802.3, as zlib); 0 for an empty range.
uint32_t halcynui_crc32_compute(const void* data, size_t size);
// SHA-256 of the range into 32 bytes.
void halcynui_sha256_compute(const void* data, size_t size, uint8_t out[32]);
void halcynui_sha1_compute(const void* data, size_t size, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a NUL.
void halcynui_sha1_hex(const uint8_t digest[20], char out[41]);
