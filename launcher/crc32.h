// The launcher's checksum entry points: CRC-32 and SHA-256 forward to the
// runtime's shared implementations (one copy of each in the program).
#pragma once
#include <cstddef>
#include <cstdint>

// The standard CRC-32 (IEEE 802.3, as zlib); 0 for an empty range.
uint32_t halcynui_crc32_compute(const void* data, size_t size);
// SHA-256 of the range into 32 bytes.
void halcynui_sha256_compute(const void* data, size_t size, uint8_t out[32]);
