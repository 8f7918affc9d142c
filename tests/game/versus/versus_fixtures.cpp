// Fake ROM tables and the synthetic course of the versus tests.
#include "tests/game/versus/versus_fixtures.h"

#include <cstdio>
#include <string>

uint8_t FakeRom::Read(void* user, uint32_t address) {
  FakeRom* rom = static_cast<FakeRom*>(user);
  rom->reads_++;
  if (rom->log_) rom->log_->push_back(address);
  const auto& image = rom->images_[(address >> 24) & 3];
  if (address >> 26) return 0;
  const auto it = image.find(address & 0xFFFFFF);
  return it == image.end() ? 0 : it->second;
}

bool FakeRom::LoadCartridge(const char* name) {
  const std::string path = std::string(SORVEX_TEST_ROM_DIR) + "/" + name + ".sfc";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes(0x80000);
  const size_t n = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  for (uint32_t i = 0; i < n; i++)
    if (bytes[i]) Set8(0, ((i >> 15) << 16) | 0x8000 | (i & 0x7FFF), bytes[i]);
  return n == bytes.size();
}

void FakeRom::StockTables() {
  for (uint32_t image = 0; image < 4; image++) {
    Fill(image, 0x00FA79, {0, 29, 58, 87});  // speed-table row per slot
    Fill(image, 0x00FA7D, {0, 18, 36, 54});  // steering row per slot
    for (uint32_t slot = 0; slot < 4; slot++) {
      Set8(image, 0x00FA81 + slot, 12);          // grip: drift threshold b
      Set8(image, 0x00FA85 + slot, 2);           // rule R
      Set8(image, 0x00FA89 + slot, 40);          // rule C below b
      Set8(image, 0x00FA8D + slot, 20);          // rule C at or above b
      Set16(image, 0x00FA91 + 2 * slot, 3000);   // top speed
      Set16(image, 0x00FA99 + 2 * slot, 1000);   // rule C speed
      Set16(image, 0x00FAA1 + 2 * slot, 256);    // full grip below
      Set8(image, 0x00FAA9 + slot, 4);           // coasting loss
      Set8(image, 0x00FAAD + slot, 24);          // over-speed loss
      Set8(image, 0x00FAB1 + slot, 100);         // head-on damage scale
      Set8(image, 0x00FAB5 + slot, 30);          // side damage
      Set8(image, 0x00FAB9 + slot, 10);          // barrier damage
      Set8(image, 0x00FABD + slot, 40);          // wall damage
      Set8(image, 0x00FAC1 + slot, 60);          // mine damage
      Set16(image, 0x00FAC5 + 2 * slot, 8);      // pit refill
      Set16(image, 0x00FACD + 2 * slot, 1200);   // speed lost on a barrier above
      Set8(image, 0x00FAD5 + 2 * slot, 3 + slot);  // low-energy slow-down
      Set16(image, 0x00FADD + 2 * slot, 200 + 16 * slot);  // contact spin
      Set8(image, 0x00FAED + slot, 6);           // grip loss after a wall
    }
    // Side masks: some directions pass a checkpoint, others do not.
    for (uint32_t a = 0x00E846; a <= 0x00E84D; a++) Set8(image, a, 0x0F);
    for (uint32_t a = 0x00E856; a <= 0x00E85D; a++) Set8(image, a, 0x33);
    Fill(image, 0x009260, {24, 20, 28, 24});     // vertical pull by nose bits
    Fill(image, 0x009B7E, {2, 4, 6, 4, 2, 1, 0});  // hop heights
    // Bank $02 tables lie back to back: steering, sideways push, acceleration, brakes.
    for (uint32_t a = 0x02C9AB; a < 0x02CAD6; a++) {
      uint8_t v = 60;                     // steering, stock below v 18 and pack
      if (a >= 0x02C9F7) v = 40;          // stock steering from v 18
      if (a >= 0x02CA18) v = 8;           // sideways push
      if (a >= 0x02CA37) v = 30;          // acceleration
      if (a >= 0x02CA96) v = 48;          // stock brake
      if (a >= 0x02CAB6) v = 40;          // pack brake
      Set8(image, a, v);
    }
    for (uint32_t u = 0; u < 240; u++) {
      Set8(image, 0x08EC00 + u, kFakeSine[u]);
      Set8(image, 0x08ECF0 + u, (u % 192) > 96 ? 1 : 0);  // sin u negative
    }
    // Projection: row = 200 + depth (depths -639..18), scale 64 on rows 100-230.
    for (int32_t depth = -639; depth <= 18; depth++) {
      const int32_t row = 200 + depth;
      Set8(image, 0x09ED00 + static_cast<uint32_t>(depth + 639), static_cast<uint8_t>(row < 100 ? 100 : row));
    }
    for (uint32_t row = 100; row <= 230; row++) Set8(image, 0x09ECFF - row, 64);
  }
}

SyntheticCourse::SyntheticCourse() : wram_(kSorvexWramSize, 0) {
  SetWord(0x00B0, 0x0000);  // block indices at $7F:0000-$7F:01FF
  // Cells: code c at $7F:7000 + 4c; the default row at $7F:7400.
  for (uint32_t c = 0; c < 256; c++)
    for (uint32_t i = 0; i < 4; i++) wram_[kSorvexWramBank7F + 0x7000 + 4 * c + i] = static_cast<uint8_t>(c);
  for (uint32_t row = 0; row < 16; row++) SetWord(kSorvexWramBank7F + 0x5000 + 2 * row, 0x7400);
  // Crater cells read code 130 (plain road).
  for (uint32_t i = 0; i < 16; i++) wram_[kSorvexWramBank7F + 0x3FF0 + i] = 130;
  Fill(130);
}

void SyntheticCourse::Checkpoint(uint32_t index, uint16_t x, uint16_t y, uint8_t heading, uint8_t flags) {
  SetWord(0x1200 + 2 * index, x);
  SetWord(0x1400 + 2 * index, y);
  wram_[0x1600 + index] = heading;
  wram_[0x1700 + index] = flags;
  if (index > wram_[0x00AD]) wram_[0x00AD] = static_cast<uint8_t>(index);
}

void SyntheticCourse::Fill(uint8_t code) {
  for (uint32_t cell = 0; cell < 16; cell++) SetWord(kSorvexWramBank7F + 0x7400 + 2 * cell, 0x7000 + 4 * code);
}

uint8_t SyntheticCourse::BlockFor(uint16_t x, uint16_t y) {
  const uint32_t at = kSorvexWramBank7F + ((x >> 8) & 31) + 32 * ((y >> 8) & 15);
  if (wram_[at]) return wram_[at];
  // A block of its own: 16 rows of 16 cell pointers at $7F:8000 + 512 b.
  const uint8_t block = next_block_++;
  wram_[at] = block;
  const uint16_t fill = Word(kSorvexWramBank7F + 0x7400);
  for (uint32_t row = 0; row < 16; row++) {
    const uint16_t row_at = static_cast<uint16_t>(0x8000 + 512 * block + 32 * row);
    SetWord(kSorvexWramBank7F + 0x5000 + 32 * block + 2 * row, row_at);
    for (uint32_t cell = 0; cell < 16; cell++) SetWord(kSorvexWramBank7F + row_at + 2 * cell, fill);
  }
  return block;
}

uint32_t SyntheticCourse::CellEntry(uint16_t x, uint16_t y) const {
  const uint32_t block = wram_[kSorvexWramBank7F + ((x >> 8) & 31) + 32 * ((y >> 8) & 15)];
  const uint16_t row = Word(kSorvexWramBank7F + 0x5000 + 32 * block + 2 * ((y >> 4) & 15));
  return (row + 2 * ((x >> 4) & 15)) & 0xFFFF;
}

void SyntheticCourse::Paint(uint16_t x, uint16_t y, uint8_t code) {
  BlockFor(x, y);
  SetWord(kSorvexWramBank7F + CellEntry(x, y), static_cast<uint16_t>(0x7000 + 4 * code));
}

void SyntheticCourse::Area(uint8_t rules) {
  wram_[0x2000] = 1;
  wram_[0x2410] = rules;
}

void SyntheticCourse::AreaCode(uint8_t code, uint8_t route_plate, uint8_t flags, uint8_t effects, uint8_t cls) {
  wram_[0x2010 + code] = route_plate;
  wram_[0x2110 + code] = flags;
  wram_[0x2210 + code] = effects;
  wram_[0x2310 + code] = cls;
}

SorvexMachineState MakeMachine(uint8_t machine, uint16_t x, uint16_t y, uint16_t heading) {
  SorvexMachineState m{};
  m.machine = machine;
  m.x = x;
  m.y = y;
  m.heading = heading;
  m.direction = heading;
  m.energy = 2048;
  m.altitude = 4 * 256;
  m.lap = 1;
  const uint8_t rows[4] = {0, 29, 58, 87};
  m.speed_row = rows[SorvexMachineSlot(machine)];
  m.steer_row = static_cast<uint8_t>(18 * SorvexMachineSlot(machine));
  return m;
}
