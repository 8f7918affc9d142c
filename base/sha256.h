// SHA-256 (FIPS 180-4) over a whole buffer.
#pragma once
#include <cstddef>
#include <cstdint>

void sha256_compute(const void* data, size_t length, uint8_t out[32]);
void sha256_block(uint32_t* state, const uint8_t* block);
// Lower-case hex of a 32-byte digest into out (65 bytes with the NUL).
void sha256_hex(const uint8_t digest[32], char out[65]);
// Lower-case hex of any digest into out (2 * bytes + 1 with the NUL).
void digest_hex(const uint8_t* digest, size_t bytes, char* out);

// The Merkle-Damgard run shared by SHA-256 and SHA-1: whole 64-byte blocks in
// place, then the 0x80 padding and the big-endian bit length; `words` state
// words are stored big-endian into out.
using MdBlockFn = void (*)(uint32_t* state, const uint8_t* block);
void md_hash_padded(uint32_t* state, int words, const void* data, size_t length, MdBlockFn block,
                    uint8_t* out);
// The digest of exactly 64 hex digits (lower case only unless any_case);
// false, leaving out untouched, for any other text.
bool sha256_from_hex(const char* text, uint8_t out[32], bool any_case);
// The same for a digest of any length up to 64 bytes (SHA-1: 20).
bool digest_from_hex(const char* text, uint8_t* out, size_t bytes, bool any_case);
