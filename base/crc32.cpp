// CRC-32 (reflected, polynomial 0xEDB88320) sliced eight bytes at a time.
// Table 0 is the classic byte table; table k gives the contribution of a
// byte k positions before the end of an eight-byte group. The tables are
// computed at compile time, so nothing is built at start-up.
#include "base/crc32.h"

struct CrcTables {
  uint32_t t[8][256];
};

static constexpr CrcTables crc_make_tables() {
  CrcTables c{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t v = i;
    for (int b = 0; b < 8; b++) v = (v >> 1) ^ (0xEDB88320u & (0u - (v & 1)));
    c.t[0][i] = v;
  }
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++) c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
  return c;
}

static constexpr CrcTables kCrc = crc_make_tables();
static constexpr const uint32_t (&kCrcTable)[8][256] = kCrc.t;
static_assert(kCrcTable[0][1] == 0x77073096u && kCrcTable[1][1] == 0x191B3141u, "CRC-32 slicing tables");

uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = (const uint8_t*)data;
  while (length >= 8) {
    uint32_t lo = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    crc ^= lo;
    crc = kCrcTable[7][crc & 0xFF] ^ kCrcTable[6][(crc >> 8) & 0xFF] ^
          kCrcTable[5][(crc >> 16) & 0xFF] ^ kCrcTable[4][crc >> 24] ^
          kCrcTable[3][p[4]] ^ kCrcTable[2][p[5]] ^ kCrcTable[1][p[6]] ^ kCrcTable[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ kCrcTable[0][(crc ^ *p++) & 0xFF];
  return crc;
}

uint32_t crc32_compute(const void* data, size_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
