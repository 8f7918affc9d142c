// SHA-256 (FIPS 180-4) through OpenSSL's EVP interface: a whole buffer, a
// stream fed in pieces, or the rest of an open file read in fixed blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

void sha256_compute(const void* data, size_t length, uint8_t out[32]);

// A digest fed in pieces: begin, any updates, end (which frees it, also
// after a failure). end gives false (and zeros) when anything failed.
struct Sha256Stream {
  void* ctx;  // the OpenSSL digest context
};
bool sha256_stream_begin(Sha256Stream* s);
void sha256_stream_update(Sha256Stream* s, const void* data, size_t length);
bool sha256_stream_end(Sha256Stream* s, uint8_t out[32]);

// Bytes read at a time by the file digests.
constexpr size_t kDigestFileBlock = 65536;
// SHA-256 of the rest of an open file, read kDigestFileBlock bytes at a
// time; the bytes read go to *bytes when given. false on a read error.
bool sha256_stream_file(FILE* f, uint8_t out[32], uint64_t* bytes);
// Lower-case hex of a 32-byte digest into out (65 bytes with the NUL).
void sha256_hex(const uint8_t digest[32], char out[65]);
// Lower-case hex of any digest into out (2 * bytes + 1 with the NUL).
void digest_hex(const uint8_t* digest, size_t bytes, char* out);

// The digest of exactly 64 hex digits (lower case only unless any_case);
// false, leaving out untouched, for any other text.
bool sha256_from_hex(const char* text, uint8_t out[32], bool any_case);
// The same for a digest of any length up to 64 bytes (SHA-1: 20).
bool digest_from_hex(const char* text, uint8_t* out, size_t bytes, bool any_case);
