// SHA-1 (FIPS 180-4) over a whole buffer. Kept beside SHA-256 for the
// identities that other tools publish as SHA-1 (ROM images, patch files).
#pragma once
#include <cstddef>
#include <cstdint>

void sha1_compute(const void* data, size_t length, uint8_t out[20]);
