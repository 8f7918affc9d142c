// CRC-32: the sliced form against the bit-by-bit definition.
#include "base/crc32.h"

#include <gtest/gtest.h>

namespace {

// Reference form: the register starts at all ones, takes each byte in at the low end, shifts right
// eight times and is inverted at the end. With n = 0 it returns ~0xFFFFFFFF = 0, the value
// KnownValues expects for empty input.
uint32_t crc_bitwise(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32_compute("", 0), 0u);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

TEST(Crc32, SlicedEqualsBitwiseForEveryShortLengthAndAlignment) {
  alignas(8) uint8_t buf[64];
  for (int i = 0; i < 64; i++) buf[i] = (uint8_t)(i * 37 + 11);
  for (size_t align = 0; align < 8; align++)
    for (size_t len = 0; len <= 16; len++)
      EXPECT_EQ(crc32_compute(buf + align, len), crc_bitwise(buf + align, len)) << align << "/" << len;
}

TEST(Crc32, UpdateContinuesAcrossSplits) {
  uint8_t buf[1000];
  for (int i = 0; i < 1000; i++) buf[i] = (uint8_t)(i ^ (i >> 3));
  uint32_t whole = crc32_compute(buf, sizeof buf);
  EXPECT_EQ(whole, crc_bitwise(buf, sizeof buf));
  for (size_t split : {1u, 7u, 8u, 13u, 500u, 999u}) {
    // crc32_update works on the raw register: the caller seeds it with all ones and inverts once
    // after the last piece. Inverting between the two pieces would change the result.
    uint32_t c = crc32_update(0xFFFFFFFFu, buf, split);
    c = crc32_update(c, buf + split, sizeof buf - split);
    EXPECT_EQ(~c, whole) << split;
  }
}

}  // namespace
