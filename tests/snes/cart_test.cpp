// Cartridge mapping and save RAM: LoROM and HiROM address decoding, save-RAM
// windows and wrap, direct ROM pointers, refused boards, the state block.
#include "snes/cart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/saveload.h"
#include "snes/snes.h"

namespace {

// A power of two, so an expected index can be folded into the ROM with & (kRomSize - 1), as the
// case tables below do.
constexpr uint32_t kRomSize = 512 * 1024;

// The bank terms make equal offsets in different 32 KiB banks hold different bytes: index 0 gives
// 0, 0x8000 gives 13 + 0x80 = 141 and 0x10000 gives 26. A read that lands in the wrong bank
// therefore shows up as a wrong value.
uint8_t rom_pattern(uint32_t i) { return (uint8_t)(i * 7 + (i >> 15) * 13 + (i >> 8)); }

// A machine with one loaded cartridge whose ROM and save RAM hold known patterns. The rom vector
// stays available after loading, so a test can load the same image again as another board.
struct CartFixture {
  Snes snes{};
  Cart* cart;
  std::vector<uint8_t> rom;
  CartFixture(uint8_t type, uint32_t sramSize, uint32_t romSize = kRomSize) : rom(romSize) {
    for (uint32_t i = 0; i < romSize; i++) rom[i] = rom_pattern(i);
    cart = cart_init(&snes);
    snes.cart = cart;
    char err[128] = "";
    // ASSERT macros cannot be used in a constructor, so a refused load is reported here and
    // construction carries on.
    EXPECT_TRUE(cart_load(cart, type, rom.data(), romSize, sramSize, err, sizeof err)) << err;
    // Runs over the size the loader recorded, so a cartridge without save RAM skips the loop.
    // Index 0 holds 0x80, which keeps the first save-RAM byte distinct from the 0 of an unmapped
    // read.
    for (uint32_t i = 0; i < cart->sramSize; i++) cart->sram[i] = (uint8_t)(0x80 ^ i ^ (i >> 8));
  }
  ~CartFixture() { cart_free(cart); }
  // Recomputes the fill pattern instead of reading the buffer, so a test still knows the starting
  // byte after it has written or cleared save RAM. It must stay the same formula as the
  // constructor's fill.
  uint8_t sram_at(uint32_t i) const { return (uint8_t)(0x80 ^ i ^ (i >> 8)); }
};

// Where an address lands: ROM index, save-RAM index, or nothing (reads 0).
enum Where { ROM, SRAM, NONE };
// The index is the final one, already wrapped to the ROM or save-RAM size, because it is added to
// the buffer start as it stands. It is ignored for NONE.
struct Expect {
  uint8_t bank;
  uint16_t offset;
  Where where;
  uint32_t index;
};

// Checks each address twice: by the byte cart_read returns and by the pointer cart_getRomPtr
// returns. Run it before any cart_write, since the expected bytes come from the untouched
// patterns.
void check_reads(CartFixture& f, const Expect* cases, size_t n, const char* what) {
  for (size_t i = 0; i < n; i++) {
    const Expect& e = cases[i];
    uint8_t want = e.where == ROM ? rom_pattern(e.index) : e.where == SRAM ? f.sram_at(e.index) : 0;
    EXPECT_EQ(cart_read(f.cart, e.bank, e.offset), want)
        << what << " $" << std::hex << int(e.bank) << ":" << e.offset;
    const uint8_t* p = cart_getRomPtr(f.cart, e.bank, e.offset);
    if (e.where == ROM) {
      // Comparing addresses also catches a wrong index whose pattern byte happens to match.
      EXPECT_EQ(p, f.cart->rom + e.index) << what << " $" << std::hex << int(e.bank) << ":" << e.offset;
    } else {
      EXPECT_EQ(p, nullptr) << what << " $" << std::hex << int(e.bank) << ":" << e.offset;
    }
  }
}

}  // namespace

// ROM cases follow (bank & 0x7F) << 15 | (offset & 0x7FFF), folded to the ROM size. For $6F:7FFF
// that is 0x37FFFF, which folds to 0x7FFFF. Banks $FE and $FF still map cartridge memory, although
// $7E and $7F do not.
TEST(CartMap, LoRomWithSaveRam) {
  CartFixture f(CART_LOROM, 8192);
  const Expect cases[] = {
      {0x00, 0x8000, ROM, 0x00000},
      {0x80, 0xFFFF, ROM, 0x07FFF},
      {0x01, 0x8000, ROM, 0x08000},
      {0x0F, 0xFFFF, ROM, 0x7FFFF},
      {0x10, 0x8000, ROM, 0x00000},  // 1 MiB of address space over 512 KiB: mirror
      {0x40, 0x1234, ROM, 0x01234},  // bit 6: the whole bank is ROM
      {0xC1, 0x0000, ROM, 0x08000},
      {0x6F, 0x7FFF, ROM, (0x6F << 15 | 0x7FFF) & (kRomSize - 1)},
      {0x00, 0x7FFF, NONE, 0},  // system area below $8000
      {0x70, 0x0000, SRAM, 0},
      {0xF0, 0x1234, SRAM, 0x1234},
      {0x7D, 0x7FFF, SRAM, 0x1FFF},
      {0xFF, 0x2001, SRAM, 0x0001},  // index wraps to the save-RAM size
      {0x70, 0x8000, ROM, (0x70 << 15) & (kRomSize - 1)},
      {0xFE, 0x8000, ROM, (0x7E << 15) & (kRomSize - 1)},
      {0x7E, 0x0000, NONE, 0},  // work-RAM banks are never save RAM
      {0x7F, 0x7FFF, NONE, 0},
  };
  check_reads(f, cases, std::size(cases), "lorom+sram");

  // The save-RAM bytes start as 0x80 and 0xA6, so the new values can only come from these writes.
  // Bank $F0 reaches the same buffer as $70.
  cart_write(f.cart, 0x70, 0x0000, 0x11);
  cart_write(f.cart, 0xF0, 0x1234, 0x22);
  cart_write(f.cart, 0x00, 0x8000, 0x33);  // ROM: ignored
  EXPECT_EQ(f.cart->sram[0], 0x11);
  EXPECT_EQ(f.cart->sram[0x1234], 0x22);
  EXPECT_EQ(f.cart->rom[0], rom_pattern(0));
}

// With no save RAM, the lower halves of banks $70 and $F0 fall through to ROM instead of reading
// 0. 0x70 << 15 is 0x380000, which folds to index 0, and a write there must leave the ROM byte
// alone.
TEST(CartMap, LoRomWithoutSaveRam) {
  CartFixture f(CART_LOROM, 0);
  const Expect cases[] = {
      {0x70, 0x0000, ROM, (0x70 << 15) & (kRomSize - 1)},
      {0xF0, 0x1234, ROM, (0x70 << 15 | 0x1234) & (kRomSize - 1)},
      {0x60, 0x0000, ROM, (0x60 << 15) & (kRomSize - 1)},
  };
  check_reads(f, cases, std::size(cases), "lorom");
  cart_write(f.cart, 0x70, 0x0000, 0x99);
  EXPECT_EQ(f.cart->rom[(0x70 << 15) & (kRomSize - 1)], rom_pattern((0x70 << 15) & (kRomSize - 1)));
}

// With 2 KiB the index keeps eleven bits: offset 0x0800 comes back to 0, and 0x0801 in bank $71
// reaches byte 1.
TEST(CartMap, SmallSaveRamWraps) {
  CartFixture f(CART_LOROM, 2048);
  EXPECT_EQ(cart_read(f.cart, 0x70, 0x0800), f.sram_at(0));
  cart_write(f.cart, 0x71, 0x0801, 0x44);
  EXPECT_EQ(f.cart->sram[1], 0x44);
}

// ROM cases follow (bank & 0x3F) << 16 | offset. Save RAM appears in 8 KiB slices at $6000-$7FFF,
// one slice per bank: bank $21 gives 0x21 << 13 = 0x42000, which wraps to 0x2000 in a 32 KiB
// buffer, so $21:6005 is byte 0x2005.
TEST(CartMap, HiRomWithSaveRam) {
  CartFixture f(CART_HIROM, 32768);
  const Expect cases[] = {
      {0x00, 0x8000, ROM, 0x08000},
      {0x00, 0xFFFF, ROM, 0x0FFFF},
      {0xC0, 0x0000, ROM, 0x00000},
      {0xC1, 0x0000, ROM, 0x10000},
      {0x47, 0xFFFF, ROM, 0x7FFFF},
      {0x48, 0x0000, ROM, 0x00000},  // 4 MiB of address space over 512 KiB: mirror
      {0x40, 0x6000, ROM, 0x06000},  // bit 6: no save-RAM window
      {0x00, 0x5FFF, NONE, 0},
      {0x20, 0x6000, SRAM, (0x20 << 13) & 0x7FFF},
      {0x21, 0x6000, SRAM, (0x21 << 13) & 0x7FFF},
      {0xA1, 0x7FFF, SRAM, (0x21 << 13 | 0x1FFF) & 0x7FFF},
      {0x3F, 0x6001, SRAM, (0x3F << 13 | 1) & 0x7FFF},
  };
  check_reads(f, cases, std::size(cases), "hirom+sram");
  cart_write(f.cart, 0x21, 0x6005, 0x55);
  EXPECT_EQ(f.cart->sram[0x2005], 0x55);
  cart_write(f.cart, 0x40, 0x6000, 0x66);  // ROM: ignored
  EXPECT_EQ(f.cart->rom[0x6000], rom_pattern(0x6000));
}

// Unlike the LoROM board, an empty save-RAM window here does not fall through to ROM. Only the
// upper half of bank $20 still reaches it.
TEST(CartMap, HiRomWithoutSaveRamReadsNothingInTheWindow) {
  CartFixture f(CART_HIROM, 0);
  const Expect cases[] = {{0x20, 0x6000, NONE, 0}, {0x20, 0x8000, ROM, 0x08000}};
  check_reads(f, cases, std::size(cases), "hirom");
}

// The chip boards' own decoding, with the chip absent (its calls answer 0).
TEST(CartMap, ChipBoardWindowsWithoutTheChip) {
  struct Board {
    uint8_t type;
    std::vector<Expect> cases;
  };
  const Board boards[] = {
      {CART_CX4, {{0x00, 0x6000, NONE, 0}, {0x00, 0x8000, ROM, 0}, {0x40, 0x0000, ROM, 0}, {0x00, 0xFFC0, ROM, 0x7FC0}}},
      {CART_DSP1,
       {{0x00, 0x6000, NONE, 0},
        {0x9F, 0x7000, NONE, 0},
        {0x20, 0x6000, SRAM, 0},
        {0x3F, 0x7FFF, SRAM, 0x1FFF},
        {0x40, 0x6000, ROM, 0x6000},
        {0x00, 0x8000, ROM, 0}}},
      {CART_DSP1_HIROM,
       {{0x00, 0x6000, NONE, 0},
        {0x20, 0x6000, SRAM, 0},
        {0x00, 0x8000, ROM, 0x8000},
        {0xC1, 0x0000, ROM, 0x10000},
        {0x70, 0x0000, ROM, (0x30 << 16) & (kRomSize - 1)}}},
      {CART_SDD1,
       {{0x00, 0x4800, NONE, 0}, {0x80, 0x4807, NONE, 0}, {0x00, 0x8000, ROM, 0}, {0xC0, 0x8000, NONE, 0},
        {0xF0, 0x0010, SRAM, 0x10}}},
  };
  for (const Board& b : boards) {
    CartFixture f(CART_LOROM, 8192);
    // Changing the type after a plain LoROM load selects the board's decoding without creating its
    // chip, and keeps the 8 KiB of save RAM and the ROM in place for the expected indexes.
    f.cart->type = b.type;
    check_reads(f, b.cases.data(), b.cases.size(), cart_type_name(b.type));
  }
}

TEST(CartMap, NoRomPointerForWorkRamBanksOrUnknownTypes) {
  for (uint8_t type : {CART_LOROM, CART_HIROM}) {
    CartFixture f(type, 0);
    for (uint8_t bank : {0x7E, 0x7F})
      for (uint16_t offset : {0x0000, 0x8000, 0xFFFF})
        EXPECT_EQ(cart_getRomPtr(f.cart, bank, offset), nullptr) << int(type) << " " << int(bank);
  }
  CartFixture f(CART_LOROM, 8192);
  for (uint8_t type : {uint8_t(CART_UNKNOWN), uint8_t(CART_SUPERFX), uint8_t(9), uint8_t(200)}) {
    // The buffers from the LoROM load are still there, so the null pointer, the zero read and the
    // dropped write must all come from the type alone.
    f.cart->type = type;
    EXPECT_EQ(cart_getRomPtr(f.cart, 0x00, 0x8000), nullptr) << int(type);
    EXPECT_EQ(cart_read(f.cart, 0x70, 0x0000), 0) << int(type);
    cart_write(f.cart, 0x70, 0x0000, 0x77);
    EXPECT_NE(f.cart->sram[0], 0x77) << int(type);
  }
  EXPECT_EQ(cart_getRomPtr(nullptr, 0x00, 0x8000), nullptr);
  // A cartridge that was never loaded has no ROM to point into, and must answer null and 0 like an
  // unmapped address.
  Cart* empty = cart_init(nullptr);
  EXPECT_EQ(cart_getRomPtr(empty, 0x00, 0x8000), nullptr);
  EXPECT_EQ(cart_read(empty, 0x00, 0x8000), 0);
  cart_free(empty);
}

// Callers may read several bytes through one pointer, so the buffer has to continue past its last
// mapped byte with a repeat of the start. Here p[1] must be 0 and p[2] must be 7, the pattern at
// indexes 0 and 1.
TEST(CartMap, MultiByteReadAtTheLastRomByteStaysInTheBuffer) {
  CartFixture f(CART_LOROM, 0, 0x8000);
  const uint8_t* p = cart_getRomPtr(f.cart, 0x00, 0xFFFF);
  ASSERT_EQ(p, f.cart->rom + 0x7FFF);
  EXPECT_EQ(p[1], rom_pattern(0));  // wraps to the start, as the mapping does
  EXPECT_EQ(p[2], rom_pattern(1));
}

TEST(CartLoadRecord, KeepsItsOwnCopyAndReplacesTheOld) {
  Snes snes{};
  Cart* cart = cart_init(&snes);
  // The cartridge keeps a pointer into the machine, not a copy of the clock, so the Snes has to
  // outlive it.
  EXPECT_EQ(cart->masterClockSource, &snes.masterClock);
  EXPECT_EQ(cart->type, CART_UNKNOWN);
  std::vector<uint8_t> rom(0x8000, 0x12);
  ASSERT_TRUE(cart_load(cart, CART_LOROM, rom.data(), 0x8000, 8192));
  // Changing the caller's buffer tells a copy from a borrowed pointer. The second load below then
  // has to pick up 0x34.
  rom[0] = 0x34;
  EXPECT_EQ(cart->rom[0], 0x12);
  EXPECT_EQ(cart->romSize, 0x8000u);
  EXPECT_EQ(cart->loadedSize, 0x8000u);
  cart->sram[5] = 1;
  // Loading over a loaded cartridge must drop the earlier 8 KiB of save RAM: the pointer becomes
  // null as well as the size 0.
  ASSERT_TRUE(cart_load(cart, CART_HIROM, rom.data(), 0x8000, 0));
  EXPECT_EQ(cart->type, CART_HIROM);
  EXPECT_EQ(cart->sram, nullptr);
  EXPECT_EQ(cart->sramSize, 0u);
  EXPECT_EQ(cart->rom[0], 0x34);
  cart_free(cart);
  cart_free(nullptr);
}

// One cartridge goes through all four boards in turn, and every chip pointer is checked after each
// load. Going from CART_DSP1_HIROM to CART_SA1, for example, must leave dsp1 null.
TEST(CartLoadRecord, ChipBoardsLoadWithTheirChipOverTheCartridgeBuffers) {
  CartFixture f(CART_LOROM, 8192);
  const uint8_t types[] = {CART_DSP1, CART_DSP1_HIROM, CART_SA1, CART_SDD1};
  for (uint8_t type : types) {
    char err[128] = "";
    testing::internal::CaptureStderr();  // the DSP-1's firmware search
    // The result is kept until the capture has ended, because a failing ASSERT returns at once and
    // would leave stderr captured.
    const bool ok = cart_load(f.cart, type, f.rom.data(), kRomSize, 8192, err, sizeof err);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(f.cart->type, type);
    const bool dsp1 = type == CART_DSP1 || type == CART_DSP1_HIROM;
    EXPECT_EQ(f.cart->dsp1 != nullptr, dsp1);
    EXPECT_EQ(f.cart->sa1 != nullptr, type == CART_SA1);
    EXPECT_EQ(f.cart->sdd1 != nullptr, type == CART_SDD1);
  }
  EXPECT_STREQ(cart_type_name(CART_DSP1_HIROM), "dsp1_hirom");
  EXPECT_STREQ(cart_type_name(CART_SDD1), "sdd1");
  EXPECT_STREQ(cart_type_name(9), "unknown");
}

TEST(CartState, SaveRamIsTheWholeBlockWithoutChips) {
  CartFixture f(CART_LOROM, 2048);
  // With a null buffer of size 0 the handler only counts, so pos gives the space a real save
  // needs.
  SaveLoadHandler measure = saveload_memory_save(nullptr, 0);
  cart_saveload(f.cart, &measure);
  EXPECT_EQ(measure.pos, 2048u);

  std::vector<uint8_t> buf(2048);
  SaveLoadHandler save = saveload_memory_save(buf.data(), buf.size());
  cart_saveload(f.cart, &save);
  ASSERT_FALSE(save.failed);
  EXPECT_EQ(memcmp(buf.data(), f.cart->sram, 2048), 0);

  // Clearing save RAM first means that the 0x87 expected at index 7 can only have come from the
  // saved block.
  memset(f.cart->sram, 0, 2048);
  SaveLoadHandler load = saveload_memory_load(buf.data(), buf.size());
  cart_saveload(f.cart, &load);
  ASSERT_FALSE(load.failed);
  EXPECT_EQ(load.pos, 2048u);
  EXPECT_EQ(f.cart->sram[7], f.sram_at(7));

  CartFixture none(CART_HIROM, 0);
  SaveLoadHandler empty = saveload_memory_save(nullptr, 0);
  cart_saveload(none.cart, &empty);
  EXPECT_EQ(empty.pos, 0u);
}
