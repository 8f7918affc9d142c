// The chips on a whole console: a main-CPU program starts the chip through
// its register window, waits for it to finish and copies what it computed
// into work RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/sa1.h"
#include "console_fixture.h"
#include "base/saveload.h"

TEST(CoprocConsole, MainCpuRunsAGsuJobAndReadsItsResults) {
  std::vector<uint8_t> img = image(0x13, 0x05, 0x01, 0, "SUPERFX TEST");
  const uint8_t main[] = {
      0x78,                    // 8000 SEI
      0xA9, 0x01,              // 8001 LDA #$01   (4 bits a pixel)
      0x8D, 0x3A, 0x30,        // 8003 STA $303A
      0xA9, 0x00,              // 8006 LDA #$00
      0x8D, 0x1E, 0x30,        // 8008 STA $301E
      0xA9, 0x90,              // 800B LDA #$90
      0x8D, 0x1F, 0x30,        // 800D STA $301F  (GO at $9000)
      0xAD, 0x30, 0x30,        // 8010 LDA $3030
      0x29, 0x20,              // 8013 AND #$20
      0xD0, 0xF9,              // 8015 BNE $8010
      0xAD, 0x31, 0x30,        // 8017 LDA $3031  (IRQ bit, acknowledged)
      0x8D, 0x00, 0x00,        // 801A STA $0000
      0xAD, 0x02, 0x30,        // 801D LDA $3002  (R1 low)
      0x8D, 0x01, 0x00,        // 8020 STA $0001
      0xAF, 0x00, 0x01, 0x70,  // 8023 LDA $700100
      0x8D, 0x02, 0x00,        // 8027 STA $0002
      0xDB,                    // 802A STP
  };
  memcpy(&img[0], main, sizeof main);
  // $9000: IBT R1,#$2A; IWT R2,#$0100; IWT R0,#$5A; STB (R2); STOP.
  const uint8_t gsu[] = {0xA1, 0x2A, 0xF2, 0x00, 0x01, 0xF0, 0x5A, 0x00, 0x3D, 0x32, 0x00, 0x01};
  memcpy(&img[0x1000], gsu, sizeof gsu);

  Console c;
  ASSERT_TRUE(c.load(img));
  ASSERT_EQ(c.snes->cart->type, CART_SUPERFX);
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.ram[0] & 0x80, 0x80) << "the chip stopped with its IRQ raised";
  EXPECT_EQ(c.ram[1], 0x2A);
  EXPECT_EQ(c.ram[2], 0x5A);
}

TEST(CoprocConsole, MainCpuRunsACx4ProgramAndReadsItsDataRam) {
  std::vector<uint8_t> img = image(0xF3, 0x00, 0x33, 0x10, "CX4 TEST");
  const uint8_t main[] = {
      0x78,              // 8000 SEI
      0xA9, 0x00,        // 8001 LDA #$00
      0x8D, 0x49, 0x7F,  // 8003 STA $7F49  (program base $00:C000)
      0xA9, 0xC0,        // 8006 LDA #$C0
      0x8D, 0x4A, 0x7F,  // 8008 STA $7F4A
      0xA9, 0x00,        // 800B LDA #$00
      0x8D, 0x4B, 0x7F,  // 800D STA $7F4B
      0x8D, 0x4D, 0x7F,  // 8010 STA $7F4D  (page 0)
      0x8D, 0x4E, 0x7F,  // 8013 STA $7F4E
      0x8D, 0x4F, 0x7F,  // 8016 STA $7F4F  (start at PC 0)
      0xAD, 0x5E, 0x7F,  // 8019 LDA $7F5E  (status)
      0x29, 0x40,        // 801C AND #$40
      0xD0, 0xF9,        // 801E BNE $8019
      0xAD, 0x03, 0x60,  // 8020 LDA $6003
      0x8D, 0x00, 0x00,  // 8023 STA $0000
      0xDB,              // 8026 STP
  };
  memcpy(&img[0], main, sizeof main);
  // $00:C000 (ROM offset $4000): A = $5A; RAM data = A; A = 3; data RAM[A] = byte 0; HALT.
  const uint16_t words[] = {0x645A, 0xE00C, 0x6403, 0xE800, 0xFC00};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) {
    img[0x4000 + 2 * i] = (uint8_t)words[i];
    img[0x4000 + 2 * i + 1] = (uint8_t)(words[i] >> 8);
  }

  Console c;
  testing::internal::CaptureStderr();  // the data ROM note
  ASSERT_TRUE(c.load(img));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(c.snes->cart->type, CART_CX4);
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.ram[0], 0x5A);
}

namespace {

std::vector<uint8_t> cart_state(Cart* cart) {
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  cart_saveload(cart, &m);
  std::vector<uint8_t> out(m.pos);
  SaveLoadHandler h = saveload_memory_save(out.data(), out.size());
  cart_saveload(cart, &h);
  return out;
}

std::vector<uint8_t> cpu_state(Interp816State* cpu) {
  std::vector<uint8_t> out(INTERP816_SAVE_BLOCK_SIZE);
  SaveLoadHandler h = saveload_memory_save(out.data(), out.size());
  interp816_saveload(cpu, &h);
  return out;
}

// What a run leaves: the main CPU's results, the whole cartridge state and
// the clock.
struct Sa1End {
  std::vector<uint8_t> results, cart;
  uint64_t clock;
  bool operator==(const Sa1End&) const = default;
};

Sa1End sa1_end(Console& c) {
  return {std::vector<uint8_t>(c.ram, c.ram + 5), cart_state(c.snes->cart), c.clock};
}

}  // namespace

TEST(CoprocConsole, Sa1ComputesIntoBwRamWhileTheMainCpuPollsAtHalfTheMasterClock) {
  const std::vector<uint8_t> img = test_rom("sa1_compute");
  ASSERT_FALSE(img.empty());
  Console c;
  ASSERT_TRUE(c.load(img));
  ASSERT_EQ(c.snes->cart->type, CART_SA1);
  ASSERT_TRUE(c.run());
  const uint8_t product[] = {0xBC, 0xE9, 0x6A, 0x00, 0x01};  // 1234 x 5678, then the flag
  EXPECT_EQ(std::vector<uint8_t>(c.ram, c.ram + 5), std::vector<uint8_t>(product, product + 5));
  Sa1* sa1 = c.snes->cart->sa1;
  EXPECT_GE(sa1_master_clock(sa1), c.clock);
  EXPECT_LT(sa1_master_clock(sa1), c.clock + 40) << "the SA-1 ran up to the main CPU's last access";
  // Its count loop (INC abs, BRA: 9 SA-1 cycles) takes 18 master clocks.
  const uint8_t before = sa1_cpu_read(sa1, 0, 0x3100, 0);
  cart_sync_coprocessors(c.snes->cart, c.clock + 1800);
  const int counted = (uint8_t)(sa1_cpu_read(sa1, 0, 0x3100, 0) - before);
  EXPECT_NEAR(counted, 100, 1);
}

TEST(CoprocConsole, Sa1StateRoundTripMidProgramGivesTheSameEnd) {
  const std::vector<uint8_t> img = test_rom("sa1_compute");
  ASSERT_FALSE(img.empty());
  Console a;
  ASSERT_TRUE(a.load(img));
  for (int i = 0; i < 14; i++) interp816_runOpcode(a.cpu);
  ASSERT_GT(sa1_instructions_executed(a.snes->cart->sa1), 0u);
  ASSERT_EQ(a.ram[4], 0) << "the snapshot is taken before the SA-1 finished";
  const std::vector<uint8_t> cart = cart_state(a.snes->cart), cpu = cpu_state(a.cpu);
  EXPECT_EQ(cart.size(), 8192u + 4 + 2238) << "BW-RAM, the noted bus address, the chip";
  const std::vector<uint8_t> wram(a.ram, a.ram + sizeof a.ram);
  const uint64_t clock = a.clock;
  ASSERT_TRUE(a.run());

  Console b;
  ASSERT_TRUE(b.load(img));
  memcpy(b.ram, wram.data(), wram.size());
  b.clock = clock;
  SaveLoadHandler hc = saveload_memory_load(cpu.data(), cpu.size());
  interp816_saveload(b.cpu, &hc);
  SaveLoadHandler hs = saveload_memory_load(cart.data(), cart.size());
  cart_saveload(b.snes->cart, &hs);
  ASSERT_FALSE(hs.failed);
  ASSERT_TRUE(b.run());
  EXPECT_TRUE(sa1_end(a) == sa1_end(b));
  EXPECT_EQ(b.ram[4], 1);
}

TEST(CoprocConsole, Sdd1DecompressesADmaOnlyWhenTheChannelIsArmedInBothRegisters) {
  const std::vector<uint8_t> img = test_rom("sdd1_dma");
  ASSERT_FALSE(img.empty());
  Console c;
  ASSERT_TRUE(c.load(img));
  ASSERT_EQ(c.snes->cart->type, CART_SDD1);
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.ram[0x100], 0xAA);
  EXPECT_EQ(c.ram[0x101], 0x00);
  EXPECT_EQ(c.ram[0x000], 0x00) << "$4801's bit cleared after the last byte";
  EXPECT_EQ(c.ram[0x200], 0x08) << "not started: the plain ROM bytes";
  EXPECT_EQ(c.ram[0x201], 0x00);
}
