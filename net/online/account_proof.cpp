// Streaming SHA-256 (FIPS 180-4) over the shared block function, and
// HMAC-SHA-256 (RFC 2104, 64-byte block) written as lower-case hex: the
// sign-in proofs.
#include <cstring>

#include "net/online/account.h"
#include "base/sha256.h"

void hnet_sha256_init(HNetSha256* c) {
  static const uint32_t k_init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(c->state, k_init, sizeof k_init);
  c->length = 0;
  c->fill = 0;
}

void hnet_sha256_update(HNetSha256* c, const void* data, size_t length) {
  const uint8_t* p = (const uint8_t*)data;
  c->length += length;
  while (length > 0) {
    size_t take = 64 - c->fill;
    if (take > length) take = length;
    memcpy(c->block + c->fill, p, take);
    c->fill += take;
    p += take;
    length -= take;
    if (c->fill == 64) {
      sha256_block(c->state, c->block);
      c->fill = 0;
    }
  }
}

void hnet_sha256_final(HNetSha256* c, uint8_t out[32]) {
  uint64_t bits = c->length * 8;
  uint8_t pad = 0x80;
  hnet_sha256_update(c, &pad, 1);
  uint8_t zero = 0;
  while (c->fill != 56) hnet_sha256_update(c, &zero, 1);
  uint8_t len[8];
  for (int i = 0; i < 8; i++) len[i] = (uint8_t)(bits >> (56 - 8 * i));
  hnet_sha256_update(c, len, 8);
  for (int i = 0; i < 8; i++) {
    out[4 * i] = (uint8_t)(c->state[i] >> 24);
    out[4 * i + 1] = (uint8_t)(c->state[i] >> 16);
    out[4 * i + 2] = (uint8_t)(c->state[i] >> 8);
    out[4 * i + 3] = (uint8_t)c->state[i];
  }
}

void hnet_sha256_compute(const void* data, size_t length, uint8_t out[32]) {
  HNetSha256 c;
  hnet_sha256_init(&c);
  hnet_sha256_update(&c, data, length);
  hnet_sha256_final(&c, out);
}

void hmac_sha256_hex(const char* key, const char* message, char out[65]) {
  uint8_t k[64] = {};
  size_t klen = strlen(key);
  if (klen > 64)
    hnet_sha256_compute(key, klen, k);
  else
    memcpy(k, key, klen);
  uint8_t ipad[64], opad[64], inner[32], digest[32];
  for (int i = 0; i < 64; i++) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  HNetSha256 c;
  hnet_sha256_init(&c);
  hnet_sha256_update(&c, ipad, 64);
  hnet_sha256_update(&c, message, strlen(message));
  hnet_sha256_final(&c, inner);
  hnet_sha256_init(&c);
  hnet_sha256_update(&c, opad, 64);
  hnet_sha256_update(&c, inner, 32);
  hnet_sha256_final(&c, digest);
  sha256_hex(digest, out);
}
