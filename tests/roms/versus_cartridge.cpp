// Build step of the versus test program's cartridge: lays the synthetic HUD
// art, race sprites and machine tables of the versus tests, and the round
// track's side masks and heading hints, over the code assembled from
// tests/roms/versus_program.s, and writes the three vehicle
// packs made from the result (manifest and IPS patch each) into a folder
// the program tests copy beside the program.
//   sorvex_versus_cartridge <code.sfc> <out.sfc> <packs folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/feature_data_fixture.h"
#include "tests/game/versus/versus_art_rom.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

bool read_file(const char* path, Bytes* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  out->assign(0x80000, 0);
  const size_t n = fread(out->data(), 1, out->size(), f);
  const bool whole = n == out->size() && fgetc(f) == EOF;
  fclose(f);
  return whole;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// A byte of the data over the code: the code's own bytes in bank 0 are never
// changed; elsewhere the machine tables, laid last, win over the art.
bool lay(Bytes* image, uint32_t position, uint8_t value) {
  uint8_t& at = (*image)[position];
  if (position < 0x8000 && at != 0 && at != value) {
    fprintf(stderr, "versus cartridge: data at $%06X meets the code\n", position);
    return false;
  }
  at = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: sorvex_versus_cartridge <code.sfc> <out.sfc> <packs folder>\n");
    return 2;
  }
  Bytes image;
  if (!read_file(argv[1], &image)) {
    fprintf(stderr, "versus cartridge: cannot read %s\n", argv[1]);
    return 1;
  }
  ArtRom art;
  ArtRaceSprites(art);
  const std::vector<uint8_t>& data = art.Cartridge();
  for (uint32_t i = 0; i < data.size() && i < image.size(); i++)
    if (data[i] && !lay(&image, i, data[i])) return 1;
  FakeRom tables;
  tables.StockTables();
  bool ok = true;
  tables.ForEach(0, [&](uint32_t address, uint8_t value) {
    if (!(address & 0x8000)) return;
    ok = ok && lay(&image, ((address >> 16 & 0x7F) << 15) | (address & 0x7FFF), value);
  });
  // The side masks give classes 1-3 the halves east, south and west of a
  // checkpoint (class 0 keeps the tables' north half as it is), so a course
  // can turn a full circle. Rows: equal distances by quadrant, the same
  // column north and south, the same row west and east (the two share
  // $E84B and $E84D), then the octants of each class.
  static const uint8_t kSideMasks[][2] = {
      {0x46, 0x0F & ~0x06}, {0x47, 0x0F & ~0x0C}, {0x48, 0x0F & ~0x02}, {0x49, 0x0F & ~0x08},
      {0x4A, 0x0F & ~0x0E}, {0x4B, 0x0F & ~0x06}, {0x4C, 0x0F & ~0x0A}, {0x4D, 0x0F & ~0x0C},
      {0x57, 0xAA},         {0x58, 0xCC},         {0x59, 0x55}};
  for (const auto& [low, value] : kSideMasks) image[0x6800 + low] = value;
  // The heading hints a machine is steered by while it spins or flies
  // (after a contact, off a ramp): the way round the round track's centre
  // clockwise, turned a little towards it, from where the machine stands
  // against the checkpoint. Without them every hint reads north and a
  // knocked machine leaves the circle for good. By the side check's
  // lookup: on the axes (north, west, south, east of it), on the
  // diagonals (north-west, north-east, south-west, south-east), then three
  // steps of each octant (upright ones first, then the flat ones) from
  // the axis towards the diagonal. Units of 192 a turn, 0 north.
  static const uint8_t kHints[] = {53,  5,   149, 101, 29,  77,  173, 125, 47,  37,  31,  60,  69,  76,
                                   156, 165, 172, 143, 133, 127, 12,  21,  28,  95,  85,  79,  191, 181,
                                   175, 108, 117, 124};
  for (uint32_t i = 0; i < sizeof kHints; i++) image[0x68B1 + i] = kHints[i];
  if (!ok || !write_file(argv[2], image)) return 1;
  std::filesystem::create_directories(argv[3]);
  for (uint32_t n = 1; n <= 3; n++) {
    const Bytes pack = pack_image(image, n);
    const std::string base = std::string(argv[3]) + "/viz-p" + std::to_string(n);
    const std::string text = manifest(n, image, pack);
    if (!write_file(base + ".ini", Bytes(text.begin(), text.end())) || !write_file(base + ".ips", ips(image, pack)))
      return 1;
  }
  return 0;
}
