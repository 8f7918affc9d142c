// Cartridge image loading and address mapping for the translator.
#include "tools/translate816/image.h"

#include <cstdio>

// Reads a cartridge file into memory and turns 24-bit guest addresses into indexes into its bytes.
// image_load fills the Image the other two functions take, writing it only once its checks have
// passed. image_byte reads through image_offset, so both agree on which addresses hold ROM.
bool image_load(const char* path, ImageMap map, Image* out, std::string* error) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    *error = std::string("cannot open cartridge image '") + path + "'";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    *error = std::string("cannot read cartridge image '") + path + "'";
    return false;
  }
  // A 33280-byte file leaves 512 over, and is cut to one bank; a 512-byte file ends up empty and
  // is refused below.
  if (bytes.size() % 0x8000 == 512) bytes.erase(bytes.begin(), bytes.begin() + 512);
  if (bytes.empty() || bytes.size() % 0x8000 != 0) {
    *error = std::string("cartridge image '") + path + "' is not a whole number of 32 KiB banks";
    return false;
  }
  out->bytes = std::move(bytes);
  out->map = map;
  return true;
}

int64_t image_offset(const Image& image, uint32_t pc24) {
  const uint32_t bank = (pc24 >> 16) & 0xFF;
  const uint32_t addr = pc24 & 0xFFFF;
  int64_t off;
  if (image.map == MAP_LOROM) {
    if (addr < 0x8000 || bank == 0x7E || bank == 0x7F) return -1;
    // Bank bit 7 is dropped, so $00:8000 and $80:8000 both give offset 0; $01:8000 gives 0x8000.
    off = (int64_t)(bank & 0x7F) * 0x8000 + (addr - 0x8000);
  } else {
    if ((bank & 0x40) == 0 && addr < 0x8000) return -1;
    if (bank == 0x7E || bank == 0x7F) return -1;
    off = (int64_t)(bank & 0x3F) * 0x10000 + addr;
  }
  return off < (int64_t)image.bytes.size() ? off : -1;
}

bool image_byte(const Image& image, uint32_t pc24, uint8_t* out) {
  const int64_t off = image_offset(image, pc24);
  if (off < 0) return false;
  *out = image.bytes[(size_t)off];
  return true;
}
