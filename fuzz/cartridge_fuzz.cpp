// Fuzzes what a cartridge file the player names reaches: the program's read
// (only the bare and the copier-headered image sizes, the copier header
// dropped), the identity check, and the loader's header scoring, board
// choice, save-RAM size and mirroring on any image. The input is the file.
// A read hands back exactly the file's image or nothing; the scoring picks
// one of its four places; a board gets no more save RAM than any board has.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/rom_identity.h"
#include "game/rom_resolve.h"
#include "runtime/common_cpu_infra.h"
#include "snes/cart_load.h"
#include "snes/snes.h"

static const std::string& scratch() {
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/sorvex-fuzz-" + std::to_string(getpid()) + "-cartridge.sfc";
  return path;
}

static void read_file(const uint8_t* data, size_t size) {
  FILE* f = fopen(scratch().c_str(), "wb");
  if (!f) return;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return;
  size_t n = 0;
  uint8_t* image = read_rom(scratch().c_str(), &n);
  const bool sized = size == kSorvexRomSize || size == kSorvexRomSize + 512;
  if ((image != nullptr) != sized) __builtin_trap();
  if (image) {
    if (n != kSorvexRomSize || memcmp(image, data + (size - kSorvexRomSize), n) != 0) __builtin_trap();
    SorvexRomVerified(image, n);
  }
  free(image);
  unlink(scratch().c_str());
}

static void score(const uint8_t* image, size_t size) {
  if (size < 0x8000) return;
  CartHeaderInfo winner;
  const int place = cart_pick_header(image, size, &winner);
  if (place < 0 || place > 3) __builtin_trap();
  char err[160];
  const uint8_t type = cart_choose_type(&winner, err, sizeof err);
  if (type && cart_sram_size(type, &winner) > kCartMaxSramSize) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Snes* snes = snes_init(g_ram);
  if (!snes) __builtin_trap();
  // An exact-size heap copy, so that a read past the end is caught.
  uint8_t* image = static_cast<uint8_t*>(malloc(size ? size : 1));
  memcpy(image, data, size);
  read_file(image, size);
  score(image, size);
  snes_loadRom(snes, image, size);
  free(image);
  return 0;
}
