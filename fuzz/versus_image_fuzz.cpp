// Fuzzes the versus world image decoder: images come from save files and
// from peers. The input edits a valid image of a small two-player world
// with traffic: byte 0 holds flags (bit 0 truncate to the length in bytes
// 1-3, bit 1 fix up the check value so that edits reach the validity
// rules), then 4-byte edits {24-bit offset, xor value}. Every image must be
// refused or decoded whole; a decoded world must save to an image that
// decodes again, and a refused restore must leave the running world as it was.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/versus/sorvex_versus.h"

namespace {

uint8_t fuzz_rom(void*, uint32_t a) {
  switch (a & 0xFFFFFF) {
    case 0x00FA7A: return 29;
    case 0x00FA7B: return 58;
    case 0x00FA7C: return 87;
    case 0x00FA7E: return 18;
    case 0x00FA7F: return 36;
    case 0x00FA80: return 54;
    case 0x00DE57: return 0xE2;
    case 0x009144: return 0x08;
    case 0x00E309: return 0x60;  // the routines return at once
    case 0x00E5CF: return 0x60;
    case 0x00DE58: return 0x30;
    case 0x00DE59: return 0x60;
    case 0x009145: return 0x28;
    case 0x009146: return 0x60;
    default: return 0;
  }
}

const SorvexRomReader kReader = {fuzz_rom, nullptr, 0};

std::vector<uint8_t> base_image() {
  std::vector<uint8_t> wram(kSorvexWramSize, 0);
  wram[0x00AD] = 7;
  SorvexMachineState spawns[4] = {};
  spawns[0].x = 1000;
  spawns[1].x = 1060;
  spawns[0].y = spawns[1].y = 2000;
  SorvexVersusSession* w = SorvexVersusCreate(uint64_t{3} | uint64_t{1} << 24 | uint64_t{2} << 48, wram.data(),
                                              spawns, kReader);
  std::vector<uint8_t> image(SorvexVersusSaveSize());
  if (w) {
    SorvexVersusEnableTraffic(w, wram.data());
    for (uint32_t p = 0; p < 2; p++) SorvexVersusReady(w, p, true);
    const int16_t in[4] = {static_cast<int16_t>(0x8000), 0x0200, 0, 0};
    for (uint32_t f = 0; f < 300; f++) SorvexVersusTick(w, in);
    SorvexVersusSave(w, image.data(), static_cast<uint32_t>(image.size()));
  }
  SorvexVersusDestroy(w);
  return image;
}

void fix_check(std::vector<uint8_t>& image) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < image.size(); i++)
    if (i < 24 || i >= 32) h = (h ^ image[i]) * 0x100000001B3ull;
  for (uint32_t i = 0; i < 8; i++) image[24 + i] = static_cast<uint8_t>(h >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = base_image();
  if (size < 4) return 0;
  std::vector<uint8_t> image = base;
  for (size_t i = 4; i + 4 <= size; i += 4) {
    const uint32_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % image.size();
    image[at] ^= data[i + 3];
  }
  if (data[0] & 2) fix_check(image);
  if (data[0] & 1) image.resize((data[1] | data[2] << 8 | data[3] << 16) % (image.size() + 1));
  // An exact-size heap copy, so that a read past the end is caught.
  uint8_t* exact = static_cast<uint8_t*>(malloc(image.size() ? image.size() : 1));
  memcpy(exact, image.data(), image.size());
  const uint32_t n = static_cast<uint32_t>(image.size());
  SorvexVersusSession* w = SorvexVersusDecode(exact, n, kReader, nullptr);
  if (w) {
    std::vector<uint8_t> again(SorvexVersusSaveSize());
    if (!SorvexVersusSave(w, again.data(), static_cast<uint32_t>(again.size()))) __builtin_trap();
    SorvexVersusSession* w2 = SorvexVersusDecode(again.data(), static_cast<uint32_t>(again.size()), kReader, nullptr);
    if (!w2) __builtin_trap();
    SorvexVersusDestroy(w2);
    SorvexVersusDestroy(w);
  } else {
    SorvexVersusSession* running = SorvexVersusDecode(base.data(), static_cast<uint32_t>(base.size()), kReader, nullptr);
    if (!running) __builtin_trap();
    if (SorvexVersusRestore(running, exact, n, nullptr)) __builtin_trap();
    std::vector<uint8_t> after(SorvexVersusSaveSize());
    SorvexVersusSave(running, after.data(), static_cast<uint32_t>(after.size()));
    if (after != base) __builtin_trap();
    SorvexVersusDestroy(running);
  }
  free(exact);
  return 0;
}
