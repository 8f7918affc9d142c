// Forwarders to the runtime's CRC-32 and SHA-256.
#include "launcher/crc32.h"

#include "base/crc32.h"
#include "base/sha256.h"

uint32_t halcynui_crc32_compute(const void* data, size_t size) { return size ? crc32_compute(data, size) : 0; }

void halcynui_sha256_compute(const void* data, size_t size, uint8_t out[32]) { sha256_compute(data, size, out); }
