// CRC-32 (ISO-HDLC / zlib / PNG) through zlib.
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a CRC; the caller applies the initial and final inversions.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
// The standard CRC-32 of a buffer.
uint32_t crc32_compute(const void* data, size_t length);
