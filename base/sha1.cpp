// SHA-1 through OpenSSL's EVP interface.
#include "base/sha1.h"

#include <openssl/evp.h>

#include <cstring>

// Hashes the whole buffer in one EVP call; a failure shows only as zeros.
void sha1_compute(const void* data, size_t length, uint8_t out[20]) {
  unsigned int n = 20;
  if (EVP_Digest(data, length, out, &n, EVP_sha1(), nullptr) != 1) memset(out, 0, 20);
}
