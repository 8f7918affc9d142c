// Streaming SHA-256 (FIPS 180-4) over the shared digest stream, and
// HMAC-SHA-256 (RFC 2104, 64-byte block) written as lower-case hex: the
// sign-in proofs.
#include <cstring>

#include "net/online/account.h"
#include "base/sha256.h"

// The context is the shared streaming digest's (OpenSSL EVP).
void hnet_sha256_init(HNetSha256* c) {
  Sha256Stream s;
  sha256_stream_begin(&s);
  c->ctx = s.ctx;
}

void hnet_sha256_update(HNetSha256* c, const void* data, size_t length) {
  Sha256Stream s{c->ctx};
  sha256_stream_update(&s, data, length);
  c->ctx = s.ctx;
}

void hnet_sha256_final(HNetSha256* c, uint8_t out[32]) {
  Sha256Stream s{c->ctx};
  sha256_stream_end(&s, out);
  c->ctx = nullptr;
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
