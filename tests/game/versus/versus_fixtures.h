// Test fixtures of the native versus race: a sparse fake ROM reader (one
// byte map per image, with an optional read log) and SyntheticCourse, a
// 128 KiB work-RAM image with checkpoints, a course map of painted cells and
// an optional course area. Later versus tests (world, camera, sprites)
// build on both.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "game/versus/race/sorvex_actor.h"

class FakeRom {
 public:
  // Image 0 is the stock cartridge; 1-3 the vehicle-pack images.
  void Set8(uint32_t image, uint32_t address, uint8_t value) { images_[image & 3][address & 0xFFFFFF] = value; }
  void Set16(uint32_t image, uint32_t address, uint16_t value) {
    Set8(image, address, static_cast<uint8_t>(value));
    Set8(image, address + 1, static_cast<uint8_t>(value >> 8));
  }
  void Fill(uint32_t image, uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) Set8(image, address + static_cast<uint32_t>(i), bytes[i]);
  }
  // Sets a byte in every image (tables that do not depend on the group).
  void SetAll8(uint32_t address, uint8_t value) {
    for (uint32_t i = 0; i < 4; i++) Set8(i, address, value);
  }
  void SetAll16(uint32_t address, uint16_t value) {
    for (uint32_t i = 0; i < 4; i++) Set16(i, address, value);
  }
  void DropImage(uint32_t image) { images_[image & 3].clear(); }
  SorvexRomReader Reader(uint8_t flags = 0) { return SorvexRomReader{&FakeRom::Read, this, flags}; }
  // Every read address is appended while a log is set.
  void SetLog(std::vector<uint32_t>* log) { log_ = log; }
  uint64_t reads() const { return reads_; }

  // Plausible machine tables in every image: speeds, grip, damage, steering,
  // trigonometry, projection rows; tests override what they examine.
  void StockTables();
  // The non-zero bytes of an assembled 512 KiB LoROM test cartridge into
  // image 0 (false when it cannot be read).
  bool LoadCartridge(const char* name);
  // Calls fn for every set byte of an image (address, value).
  template <typename Fn>
  void ForEach(uint32_t image, Fn fn) const {
    for (const auto& [address, value] : images_[image & 3]) fn(address, value);
  }

 private:
  static uint8_t Read(void* user, uint32_t address);
  std::unordered_map<uint32_t, uint8_t> images_[4];
  std::vector<uint32_t>* log_ = nullptr;
  uint64_t reads_ = 0;
};

// |sin u| x 128 for unit angles 0-239 (cos u at u + 48).
inline constexpr uint8_t kFakeSine[240] = {
    0, 4, 8, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 60, 64, 68, 71, 75, 78, 81, 84, 87, 91, 
    93, 96, 99, 102, 104, 106, 109, 111, 113, 115, 117, 118, 120, 121, 122, 124, 125, 126, 126, 127, 
    127, 128, 128, 128, 128, 128, 127, 127, 126, 126, 125, 124, 122, 121, 120, 118, 117, 115, 113, 111, 
    109, 106, 104, 102, 99, 96, 93, 91, 87, 84, 81, 78, 75, 71, 68, 64, 60, 57, 53, 49, 45, 41, 37, 33, 
    29, 25, 21, 17, 13, 8, 4, 0, 4, 8, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 60, 64, 68, 71, 
    75, 78, 81, 84, 87, 91, 93, 96, 99, 102, 104, 106, 109, 111, 113, 115, 117, 118, 120, 121, 122, 
    124, 125, 126, 126, 127, 127, 128, 128, 128, 128, 128, 127, 127, 126, 126, 125, 124, 122, 121, 120, 
    118, 117, 115, 113, 111, 109, 106, 104, 102, 99, 96, 93, 91, 87, 84, 81, 78, 75, 71, 68, 64, 60, 
    57, 53, 49, 45, 41, 37, 33, 29, 25, 21, 17, 13, 8, 4, 0, 4, 8, 13, 17, 21, 25, 29, 33, 37, 41, 45, 
    49, 53, 57, 60, 64, 68, 71, 75, 78, 81, 84, 87, 91, 93, 96, 99, 102, 104, 106, 109, 111, 113, 115, 
    117, 118, 120, 121, 122, 124, 125, 126, 126, 127, 127, 128, 128
};

class SyntheticCourse {
 public:
  SyntheticCourse();
  uint8_t* wram() { return wram_.data(); }
  const uint8_t* wram() const { return wram_.data(); }
  uint8_t& At(uint32_t offset) { return wram_[offset]; }
  uint16_t Word(uint32_t offset) const { return static_cast<uint16_t>(wram_[offset] | (wram_[offset + 1] << 8)); }
  void SetWord(uint32_t offset, uint16_t value) {
    wram_[offset] = static_cast<uint8_t>(value);
    wram_[offset + 1] = static_cast<uint8_t>(value >> 8);
  }

  // Checkpoint i at (x, y) with a heading in units and side-check flags;
  // the last index (bash0AD) follows the highest index set.
  void Checkpoint(uint32_t index, uint16_t x, uint16_t y, uint8_t heading, uint8_t flags = 0);
  void FinishLine(uint8_t x_tile, uint8_t y_tile) {
    wram_[0x00AE] = x_tile;
    wram_[0x00AF] = y_tile;
  }
  // The whole course reads `code`, then painted 16 x 16 cells read theirs.
  void Fill(uint8_t code);
  void Paint(uint16_t x, uint16_t y, uint8_t code);
  // Bank F offset of the cell pointer entry covering (x, y).
  uint32_t CellEntry(uint16_t x, uint16_t y) const;
  // A course area whose four tables give every code the same bytes, then
  // per-code entries; rules go to $2410.
  void Area(uint8_t rules);
  void AreaCode(uint8_t code, uint8_t route_plate, uint8_t flags, uint8_t effects, uint8_t cls);

 private:
  uint8_t BlockFor(uint16_t x, uint16_t y);
  std::vector<uint8_t> wram_;
  uint8_t next_block_ = 1;
};

// Allocations through operator new in this test program so far.
uint64_t TestAllocations();

// Machine `machine` at (x, y), on the ground, full energy.
SorvexMachineState MakeMachine(uint8_t machine, uint16_t x, uint16_t y, uint16_t heading = 0);

// Base of the step tests: the stock fake tables and a machine's group reader.
class VersusStepTest : public ::testing::Test {
 protected:
  void SetUp() override { rom.StockTables(); }
  SorvexRomReader Tables(const SorvexMachineState& m, uint8_t flags = 0) {
    SorvexMachineTables(&tables, &wrapper, rom.Reader(flags), m.machine);
    return tables;
  }
  FakeRom rom;
  SorvexGroupReader wrapper;
  SorvexRomReader tables;
};
