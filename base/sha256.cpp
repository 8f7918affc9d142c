// SHA-256 through OpenSSL's EVP interface: whole buffers, streams, and
// files read in fixed-size blocks; the hex helpers of every digest.
#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstring>

// Hashes either in one EVP call or through a context that begin creates, updates feed and end
// frees. A null context marks a failed stream: later updates do nothing and end gives false, so a
// caller can check once, at the end. The file digest runs on the same stream, and the hex
// functions convert finished digests to and from text.
void sha256_compute(const void* data, size_t length, uint8_t out[32]) {
  unsigned int n = 32;
  if (EVP_Digest(data, length, out, &n, EVP_sha256(), nullptr) != 1) memset(out, 0, 32);
}

bool sha256_stream_begin(Sha256Stream* s) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    ctx = nullptr;
  }
  s->ctx = ctx;
  return ctx != nullptr;
}

void sha256_stream_update(Sha256Stream* s, const void* data, size_t length) {
  if (s->ctx && length && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(s->ctx), data, length) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(s->ctx));
    s->ctx = nullptr;  // the end then reports the failure
  }
}

bool sha256_stream_end(Sha256Stream* s, uint8_t out[32]) {
  unsigned int n = 32;
  const bool ok = s->ctx && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(s->ctx), out, &n) == 1;
  // Freeing null does nothing, so this also serves a stream that failed earlier; clearing the
  // pointer makes a repeated end fail instead of using freed memory.
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(s->ctx));
  s->ctx = nullptr;
  if (!ok) memset(out, 0, 32);
  return ok;
}

bool sha256_stream_file(FILE* f, uint8_t out[32], uint64_t* bytes) {
  Sha256Stream s;
  if (!f || !sha256_stream_begin(&s)) return false;
  // One fixed block: memory does not grow with the file.
  static thread_local uint8_t block[kDigestFileBlock];
  uint64_t total = 0;
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) {
    sha256_stream_update(&s, block, n);
    total += n;
  }
  // fread gives 0 both at the end of the file and on an error; ferror tells them apart.
  const bool read_ok = !ferror(f);
  // The end stands first in the && so that the context is freed even after a read error.
  const bool ok = sha256_stream_end(&s, out) && read_ok;
  if (bytes) *bytes = total;
  return ok;
}

void digest_hex(const uint8_t* digest, size_t bytes, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes; i++) {
    out[i * 2] = kHex[digest[i] >> 4];
    out[i * 2 + 1] = kHex[digest[i] & 15];
  }
  out[bytes * 2] = 0;
}

void sha256_hex(const uint8_t digest[32], char out[65]) { digest_hex(digest, 32, out); }

static int hex_value(char c, bool any_case) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (any_case && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool digest_from_hex(const char* text, uint8_t* out, size_t bytes, bool any_case) {
  if (!text || bytes > 64) return false;
  uint8_t parsed[64];
  for (size_t i = 0; i < bytes * 2; i++) {
    const int v = hex_value(text[i], any_case);  // stops at the NUL of a short text
    if (v < 0) return false;
    // The even digit sets the high nibble and the odd one fills the low: "a7" gives 0xA0, then
    // 0xA7.
    if (i % 2 == 0) parsed[i / 2] = static_cast<uint8_t>(v << 4);
    else parsed[i / 2] |= static_cast<uint8_t>(v);
  }
  if (text[bytes * 2] != 0) return false;
  memcpy(out, parsed, bytes);
  return true;
}

bool sha256_from_hex(const char* text, uint8_t out[32], bool any_case) {
  return digest_from_hex(text, out, 32, any_case);
}
