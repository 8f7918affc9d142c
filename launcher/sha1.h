// The launcher's SHA-1: the digest (the runtime's FIPS 180-4 code) and its
// 40-digit lower-case text, the form ROM and patch identities are compared in.
#pragma once
#include <cstddef>
#include <cstdint>

void halcynui_sha1_compute(const void* data, size_t size, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a NUL.
void halcynui_sha1_hex(const uint8_t digest[20], char out[41]);
