// The guest bus: work RAM and its mirrors, the I/O window hand-off, the
// cartridge paths by board, save-RAM mapping and the access-cost table.
#include "tests/runtime/bus_fixture.h"

TEST(CpuStateInit, StartsInEmulationModeWithEightBitRegisters) {
  CpuState st;
  memset(&st, 0xAA, sizeof st);
  uint8_t ram[4];
  cpu_state_init(&st, ram);
  EXPECT_EQ(st.E, 1);
  EXPECT_EQ(st.M, 1);
  EXPECT_EQ(st.Xf, 1);
  EXPECT_EQ(st.S, 0x01FF);
  EXPECT_EQ(st.P, 0x34);
  EXPECT_EQ(st.I, 1);
  EXPECT_EQ(st.ram, ram);
  EXPECT_EQ(st.master_clock, 0u);
  EXPECT_EQ(st.open_bus, 0);
}

// Banks $7E and $7F are the two 64 KiB halves of work RAM, so $7F:1234 is byte 0x11234. The first
// 8 KiB appear again at the bottom of banks $00-$3F and $80-$BF, which is why a store through $80
// reads back through $00 and $3F.
TEST_F(BusTest, WorkRamBanksAndLowMirror) {
  cpu_write8(c, 0x7E, 0x1234, 0x11);
  cpu_write8(c, 0x7F, 0x1234, 0x22);
  cpu_write8(c, 0x80, 0x0100, 0x33);
  EXPECT_EQ(g_ram[0x1234], 0x11);
  EXPECT_EQ(g_ram[0x11234], 0x22);
  EXPECT_EQ(g_ram[0x0100], 0x33);
  EXPECT_EQ(cpu_read8(c, 0x00, 0x0100), 0x33);
  EXPECT_EQ(cpu_read8(c, 0x3F, 0x0100), 0x33);
  EXPECT_EQ(c->open_bus, 0x33);
  EXPECT_EQ(cpu_read16(c, 0x7E, 0x1234), 0x0011 | g_ram[0x1235] << 8);
  EXPECT_NE(cpu_read8(c, 0x40, 0x0100), 0x33) << "bank $40 is cartridge, not the mirror";
}

// Four different bytes sit at both ends of both banks, so a high byte taken from the wrong place
// gives a wrong word: $7E:FFFF pairs 0x12 with 0x34 from $7E:0000, not with 0x56 from the next
// bank.
TEST_F(BusTest, WordAccessesWrapInsideTheWorkRamBank) {
  g_ram[0xFFFF] = 0x12;
  g_ram[0x0000] = 0x34;
  g_ram[0x10000] = 0x56;
  g_ram[0x1FFFF] = 0x78;
  EXPECT_EQ(cpu_read16(c, 0x7E, 0xFFFF), 0x3412);
  EXPECT_EQ(cpu_read16(c, 0x7F, 0xFFFF), 0x5678);
  // The high byte is read last, so it is the one left on the bus.
  EXPECT_EQ(c->open_bus, 0x56);
  cpu_write16(c, 0x7E, 0xFFFF, 0xBEEF);
  EXPECT_EQ(g_ram[0xFFFF], 0xEF);
  EXPECT_EQ(g_ram[0x0000], 0xBE);
  EXPECT_EQ(g_ram[0x10000], 0x56) << "never touches the next bank";
  cpu_write16(c, 0x7F, 0x0010, 0xCAFE);
  EXPECT_EQ(g_ram[0x10010], 0xFE);
  EXPECT_EQ(g_ram[0x10011], 0xCA);
}

TEST_F(BusTest, LowMirrorWordAt1FFFTakesItsHighByteFromTheIoWindow) {
  g_ram[0x1FFF] = 0x5A;
  // Address 0, where the high byte would land if the mirror wrapped. 0x99 there would show up in
  // the read below or be overwritten by the store.
  g_ram[0x2000 & 0x1FFF] = 0x99;
  const uint64_t io0 = g_main_cpu_cycles_estimate;
  // $2000 is MSU-1 or open bus; with MSU-1 off the open bus is the low byte.
  EXPECT_EQ(cpu_read16(c, 0x00, 0x1FFF), 0x5A5A);
  // Only the half at $2000 touches the I/O window, so the word adds one access of 256.
  EXPECT_EQ(g_main_cpu_cycles_estimate - io0, 256u);
  cpu_write16(c, 0x00, 0x1FFF, 0x1234);
  EXPECT_EQ(g_ram[0x1FFF], 0x34);
  EXPECT_EQ(g_ram[0x0000], 0x99) << "the high byte went to $2000, not to work RAM";
}

// The division registers serve as a visible effect: 0x2710 is 10,000, and writing the divisor 100
// starts the division, whose quotient is again 100.
TEST_F(BusTest, IoWindowGoesToTheRegisterLayerAndCountsAccesses) {
  const uint64_t io0 = g_main_cpu_cycles_estimate, apu0 = g_apu_pace_cycles_estimate;
  cpu_write8(c, 0x00, 0x4204, 0x10);
  cpu_write8(c, 0x80, 0x4205, 0x27);  // dividend 10,000
  cpu_write8(c, 0x00, 0x4206, 100);
  EXPECT_EQ(cpu_read16(c, 0x00, 0x4214), 100);
  // The quotient's high byte, 0, was read last.
  EXPECT_EQ(c->open_bus, 0x00);
  cpu_read8(c, 0x00, 0x2140);
  cpu_write16(c, 0x00, 0x2140, 0x1234);
  // Three byte stores, the quotient word, and one byte and one word at $2140 make 6 accesses. Only
  // the last two are on the sound ports, so the other counter moves by 2.
  EXPECT_EQ(g_main_cpu_cycles_estimate - io0, 6 * 256u) << "a word access counts once";
  EXPECT_EQ(g_apu_pace_cycles_estimate - apu0, 2 * 256u);
}

TEST_F(BusTest, OpenBusOnUnmappedIoAndTheLoRomWindow) {
  cpu_read8(c, 0x7E, 0x0000);  // open bus = 0
  g_ram[5] = 0xC3;
  // Puts 0xC3 on the bus in place of the 0 read before, so the unmapped reads below have a known
  // byte to return.
  cpu_read8(c, 0x00, 0x0005);
  EXPECT_EQ(cpu_read8(c, 0x00, 0x5000), 0xC3);
  EXPECT_EQ(cpu_read8(c, 0x00, 0x6000), 0xC3) << "LoROM $6000 keeps the previous byte";
  EXPECT_EQ(c->open_bus, 0xC3);
  EXPECT_EQ(cpu_read16(c, 0x80, 0x7FFE), 0xC3C3);
}

TEST_F(BusTest, LoRomReadsIncludingMirrorsAndTheImageEnd) {
  EXPECT_EQ(cpu_read8(c, 0x00, 0x8000), test_rom_byte(0));
  EXPECT_EQ(cpu_read8(c, 0x80, 0x8001), test_rom_byte(1));
  EXPECT_EQ(cpu_read8(c, 0x01, 0x8000), test_rom_byte(0x8000));
  // Bank 3 folds to bank 1, whose half starts at 0x8000: 0x8000 + 0x1000 = 0x9000 in the image.
  EXPECT_EQ(cpu_read8(c, 0x03, 0x9000), test_rom_byte(0x9000)) << "a 64 KiB image mirrors every 2 banks";
  EXPECT_EQ(cpu_read16(c, 0x00, 0x8010), test_rom_byte(0x10) | test_rom_byte(0x11) << 8);
  // A ROM word at $FFFF takes the image's next byte (the next bank's $8000),
  // not a wrap to $00:0000.
  EXPECT_EQ(cpu_read16(c, 0x00, 0xFFFF), test_rom_byte(0x7FFF) | test_rom_byte(0x8000) << 8);
  // $01:FFFF is the image's last byte: the high byte comes from $01:0000's own
  // translation (the work-RAM mirror), never from past the image.
  g_ram[0] = 0x77;
  EXPECT_EQ(cpu_read16(c, 0x01, 0xFFFF), test_rom_byte(0xFFFF) | 0x77 << 8);
  EXPECT_EQ(g_fail, 0);
  cpu_write8(c, 0x00, 0x8000, 0xFF);  // ROM write: dropped
  EXPECT_EQ(cpu_read8(c, 0x00, 0x8000), test_rom_byte(0));

  uint8_t b = 0;
  // The fast ROM path must leave the same traces as a normal read, the byte on the open bus and
  // the full address in the cartridge's bus field. Bank $81 folds to 1, so $8002 is image byte
  // 0x8002.
  ASSERT_TRUE(cpu_read8_plain_rom(c, 0x81, 0x8002, &b));
  EXPECT_EQ(b, test_rom_byte(0x8002));
  EXPECT_EQ(c->open_bus, b);
  EXPECT_EQ(s->cart->cpuBus, 0x818002u);
  EXPECT_FALSE(cpu_read8_plain_rom(c, 0x00, 0x7FFF, &b)) << "only $8000 and above";
}

// The offset is the bank's low four bits times 32 KiB plus the address, wrapped to the 8 KiB of
// save RAM. $7D:7FFF becomes 0x1FFF and $71:2001 becomes 1. An offset of -1 means that the address
// is not save RAM, as for bank $7E, which is work RAM.
TEST_F(BusTest, LoRomSaveRamAgreesWithTheCartridge) {
  const int32_t size = g_sram_size;
  struct {
    uint8_t bank;
    uint16_t address;
    int32_t offset;
  } const cases[] = {
      {0x70, 0x0000, 0},
      {0xF0, 0x0000, 0},
      {0xF0, 0x1234, 0x1234},
      {0x7D, 0x7FFF, ((13 << 15) | 0x7FFF) & (size - 1)},
      {0xFF, 0x0010, ((15 << 15) | 0x10) & (size - 1)},
      {0x71, 0x2001, ((1 << 15) | 0x2001) & (size - 1)},
      {0x70, 0x8000, -1},
      {0x7E, 0x0000, -1},
      {0x6F, 0x0000, -1},
      {0x00, 0x6000, -1},
  };
  uint8_t v = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << +k.bank << ":" << k.address);
    EXPECT_EQ(cpu_sram_offset(k.bank, k.address), k.offset);
    if (k.offset < 0) continue;
    // Each row stores a value of its own, so a byte left over from an earlier row cannot pass for
    // this one.
    cpu_write8(c, k.bank, k.address, ++v);
    EXPECT_EQ(g_sram[k.offset], v);
    EXPECT_EQ(cart_read(s->cart, k.bank, k.address), v) << "the cartridge maps the same byte";
    EXPECT_EQ(cpu_read8(c, k.bank, k.address), v);
  }
  cpu_write16(c, 0x70, 0x0100, 0xA1B2);
  EXPECT_EQ(g_sram[0x100], 0xB2);
  EXPECT_EQ(g_sram[0x101], 0xA1);
  EXPECT_EQ(cpu_read16(c, 0xF0, 0x0100), 0xA1B2);
  // Last save-RAM byte of a bank: the high byte at $8000 is ROM.
  EXPECT_EQ(cpu_read16(c, 0x70, 0x7FFF) >> 8, test_rom_byte(0));
}

TEST_F(BusTest, HiRomSaveRamWindow) {
  // SetUp has already built a LoROM machine. It is taken down before the HiROM one is built with
  // 512 KiB of save RAM.
  TearDown();
  Build(CART_HIROM, 0x10000, 0x80000);
  // Each bank holds an 8 KiB window at $6000, so bank $20 starts at 0x20 * 0x2000 = 0x40000. Bank
  // $A0 folds onto $20, and its last byte is 0x41FFF.
  EXPECT_EQ(cpu_sram_offset(0x20, 0x6000), (0x20 << 13) & 0x7FFFF);
  EXPECT_EQ(cpu_sram_offset(0xA0, 0x7FFF), ((0x20 << 13) | 0x1FFF) & 0x7FFFF);
  EXPECT_EQ(cpu_sram_offset(0x40, 0x6000), -1);
  cpu_write8(c, 0x20, 0x6000, 0x5C);
  EXPECT_EQ(g_sram[0x40000], 0x5C);
  EXPECT_EQ(cart_read(s->cart, 0x20, 0x6000), 0x5C);
  EXPECT_EQ(cpu_read8(c, 0xC0, 0x1234), test_rom_byte(0x1234)) << "HiROM bank $C0 is ROM";
}

TEST_F(BusTest, HiRomWindowWithoutSaveRamIsAnUnmappableRomAddress) {
  TearDown();
  Build(CART_HIROM, 0x10000, 0);
  EXPECT_EQ(cpu_read8(c, 0x00, 0x8000), test_rom_byte(0x8000));
  EXPECT_EQ(g_fail, 0);
  // No save RAM: the cartridge maps nothing at $00:6000, so the read takes
  // the image's first byte and raises the latch, which then stays set.
  EXPECT_EQ(cpu_read8(c, 0x00, 0x6000), test_rom_byte(0));
  EXPECT_EQ(g_fail, 1);
  // Both halves of the word are looked up from the image's start, giving bytes 0 and 1 rather than
  // byte 0 twice.
  EXPECT_EQ(cpu_read16(c, 0x20, 0x7000), test_rom_byte(0) | test_rom_byte(1) << 8);
  EXPECT_EQ(g_fail, 1);
  cpu_write8(c, 0x00, 0x6000, 0x12);  // dropped
  EXPECT_EQ(s->cart->rom[0], test_rom_byte(0));
}

TEST_F(BusTest, NoCartridgeUsesTheGenericPaths) {
  Snes* keep = g_snes;
  // Only the machine pointer is cleared; g_rom still points at the image, which is where the ROM
  // byte below comes from. The pointer is put back at the end of the test.
  g_snes = nullptr;
  EXPECT_EQ(cpu_sram_offset(0x70, 0), -1);
  EXPECT_EQ(cpu_read8(c, 0x00, 0x8000), test_rom_byte(0)) << "ROM start, off the rails";
  EXPECT_EQ(g_fail, 1);
  cpu_write8(c, 0x7E, 0x10, 0x42);
  EXPECT_EQ(g_ram[0x10], 0x42);
  g_snes = keep;
}

// Costs in master clocks. The speed switch matters only from bank $80 up, and there only for ROM:
// $80:8000 drops from 8 to 6, while $80:7FFF and $00:8000 stay at 8. The joypad ports at
// $4000-$41FF cost 12 either way.
TEST_F(BusTest, AccessCostTable) {
  struct {
    uint32_t address;
    uint32_t slow, fast;  // g_memsel 0, 1
  } const cases[] = {
      {0x000000, 8, 8},  {0x002100, 6, 6},  {0x004016, 12, 12}, {0x0041FF, 12, 12}, {0x004200, 6, 6},
      {0x005FFF, 6, 6},  {0x006000, 8, 8},  {0x008000, 8, 8},   {0x808000, 8, 6},   {0x80FFFF, 8, 6},
      {0x807FFF, 8, 8},  {0x400000, 8, 8},  {0x7E0000, 8, 8},   {0xC00000, 8, 6},   {0xFFFFFF, 8, 6},
  };
  for (const auto& k : cases) {
    g_memsel = 0;
    EXPECT_EQ(cpu_region_speed(k.address), k.slow) << std::hex << k.address;
    g_memsel = 1;
    EXPECT_EQ(cpu_region_speed(k.address), k.fast) << std::hex << k.address;
  }
  g_memsel = 0;
  // Only bit 0 of $420D selects the fast speed, so 0x03 must leave exactly 1 in g_memsel.
  cpu_write8(c, 0x00, 0x420D, 0x03);
  EXPECT_EQ(g_memsel, 1);
  EXPECT_EQ(cpu_region_speed(0x808000), 6u);
}

TEST_F(BusTest, PacedAccessesChargeTheirCost) {
  c->master_clock = 1000;
  // The word straddles two speeds: 12 for $41FF and 6 for $4200, 18 together. The work RAM store
  // below adds 8, which makes 1026.
  cpu_read16_paced(c, 0x00, 0x41FF);
  EXPECT_EQ(c->master_clock, 1018u);
  cpu_write8_paced(c, 0x7E, 0x0000, 1);
  EXPECT_EQ(c->master_clock, 1026u);
  EXPECT_EQ(s->beamNudgeOff, 0) << "restored after an I/O read";
}

TEST_F(BusTest, StageWindowHookSeesStoresToItsRange) {
  // Static because the hook is a lambda without captures and can reach only such a variable. It is
  // cleared first, since it would keep its entries if the test were repeated in one process.
  static std::vector<uint16_t> hits;
  hits.clear();
  cpu_set_stage_window_store_hook([](uint16_t a, uint32_t) { hits.push_back(a); });
  cpu_write8(c, 0x7E, 0x1E72, 1);
  cpu_write8(c, 0x00, 0x1E79, 1);
  cpu_write8(c, 0x7F, 0x1E72, 1);   // bank $7F is outside the window
  cpu_write16(c, 0x7E, 0x1E74, 1);  // reported as $1E75
  // Starts one byte below $1E72, so only its high byte lands there. The store is still reported,
  // and under its own address, $1E71.
  cpu_write16(c, 0x00, 0x1E71, 1);
  // The hook is process-wide, so it is removed before the test ends; otherwise stores in later
  // tests would go on adding to hits.
  cpu_set_stage_window_store_hook(nullptr);
  EXPECT_EQ((std::vector<uint16_t>{0x1E72, 0x1E79, 0x1E75, 0x1E71}), hits);
}
