// SHA-1 forwarder and its hexadecimal text.
#include "launcher/sha1.h"

#include "runtime/sha1.h"

void halcynui_sha1_compute(const void* data, size_t size, uint8_t out[20]) { sha1_compute(data, size, out); }

void halcynui_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; i++) {
    out[i * 2] = kHex[digest[i] >> 4];
    out[i * 2 + 1] = kHex[digest[i] & 15];
  }
  out[40] = 0;
}
