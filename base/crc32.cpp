// CRC-32 through zlib, which computes the same reflected 0xEDB88320 CRC
// with the inversions inside; crc32_update keeps its raw-register contract.
#include "base/crc32.h"

#include <zlib.h>

// zlib takes lengths of at most 4 GiB - 1 per call.
static uint32_t zlib_crc(uint32_t finished, const void* data, size_t length) {
  const Bytef* p = static_cast<const Bytef*>(data);
  uLong crc = finished;
  while (length) {
    const uInt n = length > 0x40000000u ? 0x40000000u : (uInt)length;
    crc = crc32(crc, p, n);
    p += n;
    length -= n;
  }
  return (uint32_t)crc;
}

uint32_t crc32_update(uint32_t crc, const void* data, size_t length) { return ~zlib_crc(~crc, data, length); }

uint32_t crc32_compute(const void* data, size_t length) { return zlib_crc(0, data, length); }
