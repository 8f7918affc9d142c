// SHA-256 (FIPS 180-4) over a whole buffer.
#pragma once
#include <cstddef>
#include <cstdint>

void sha256_compute(const void* data, size_t length, uint8_t out[32]);
void sha256_block(uint32_t state[8], const uint8_t block[64]);
// Lower-case hex of a 32-byte digest into out (65 bytes with the NUL).
void sha256_hex(const uint8_t digest[32], char out[65]);
// The digest of exactly 64 hex digits (lower case only unless any_case);
// false, leaving out untouched, for any other text.
bool sha256_from_hex(const char* text, uint8_t out[32], bool any_case);
// The same for a digest of any length up to 64 bytes (SHA-1: 20).
bool digest_from_hex(const char* text, uint8_t* out, size_t bytes, bool any_case);
