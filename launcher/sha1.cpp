// SHA-1 forwarder and its hexadecimal text.
#include "launcher/sha1.h"

#include "base/sha1.h"
#include "base/sha256.h"

void halcynui_sha1_compute(const void* data, size_t size, uint8_t out[20]) { sha1_compute(data, size, out); }

void halcynui_sha1_hex(const uint8_t digest[20], char out[41]) { digest_hex(digest, 20, out); }
