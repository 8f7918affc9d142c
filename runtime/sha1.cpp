// SHA-1 (FIPS 180-4). Whole 64-byte blocks are hashed in place; only the
// final partial block (with its padding) is copied.
#include "runtime/sha1.h"

#include <cstring>

// n must be 1 to 31, since a shift of a 32-bit value by 32 is undefined; the calls here use 1, 5
// and 30.
static inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static void sha1_block(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++)
    w[i] = (uint32_t)block[i * 4] << 24 | (uint32_t)block[i * 4 + 1] << 16 | (uint32_t)block[i * 4 + 2] << 8 |
           (uint32_t)block[i * 4 + 3];
  for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  // One loop per round function keeps the rounds free of branches.
  auto round = [&](uint32_t f, uint32_t k, uint32_t wi) {
    // t must be computed before the shuffle below, which overwrites the variables it reads. The
    // lambda captures a to e by reference, so each call moves the working state on one round.
    const uint32_t t = rotl(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  };
  for (int i = 0; i < 20; i++) round((b & c) | (~b & d), 0x5A827999, w[i]);
  for (int i = 20; i < 40; i++) round(b ^ c ^ d, 0x6ED9EBA1, w[i]);
  for (int i = 40; i < 60; i++) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
  for (int i = 60; i < 80; i++) round(b ^ c ^ d, 0xCA62C1D6, w[i]);
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

void sha1_compute(const void* data, size_t length, uint8_t out[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const uint8_t* p = (const uint8_t*)data;
  const size_t full = length / 64;
  for (size_t i = 0; i < full; i++) sha1_block(h, p + i * 64);

  uint8_t tail[128];
  const size_t rest = length % 64;
  // With no bytes left over the copy is skipped, so a null data pointer with length 0 is fine.
  if (rest) memcpy(tail, p + full * 64, rest);
  tail[rest] = 0x80;
  // The padding needs one marker byte and eight length bytes. A rest of 55 gives exactly 64 and
  // fits one block; 56 gives 65 and takes two.
  const size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
  memset(tail + rest + 1, 0, tail_len - rest - 1);
  const uint64_t bits = (uint64_t)length * 8;
  // The bit count is stored big-endian in the last eight bytes: a 3-byte message puts 24 in
  // tail[63] and zeros before it.
  for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = (uint8_t)(bits >> (8 * i));
  sha1_block(h, tail);
  if (tail_len == 128) sha1_block(h, tail + 64);

  for (int i = 0; i < 5; i++) {
    out[i * 4] = (uint8_t)(h[i] >> 24);
    out[i * 4 + 1] = (uint8_t)(h[i] >> 16);
    out[i * 4 + 2] = (uint8_t)(h[i] >> 8);
    out[i * 4 + 3] = (uint8_t)h[i];
  }
}
