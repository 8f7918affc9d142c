// The register layer: beam catch-up before routing, open bus, word forms and
// ROM pointer resolution with the fault latch.
#include "snes/ppu.h"
#include "tests/runtime/bus_fixture.h"

using RegLayerTest = BusTest;

TEST_F(RegLayerTest, WritesBringTheBeamUpToTheGuestClock) {
  g_cpu.master_clock = 3 * kClocksPerLine + 400;
  WriteReg(0x4202, 9);
  EXPECT_EQ(s->masterClock, g_cpu.master_clock);
  EXPECT_EQ(s->vPos, 3);
  EXPECT_EQ(s->hPos, 400);
  g_cpu.master_clock += 1000;
  WriteReg(0x5000, 1);  // unmapped: dropped, but still synced
  EXPECT_EQ(s->masterClock, g_cpu.master_clock);
}

TEST_F(RegLayerTest, Only2137AndANudgeFree4212SyncOnRead) {
  g_cpu.master_clock = 7 * kClocksPerLine + 800;
  ReadReg(0x213F);
  EXPECT_EQ(s->masterClock, 0u) << "$213F does not sync";
  ReadReg(0x2137);
  EXPECT_EQ(s->masterClock, g_cpu.master_clock);
  EXPECT_EQ(s->ppu->latched_v, 7);
  EXPECT_EQ(s->ppu->latched_h, 200);

  // Fifty clocks past the start of vblank, bit 7 of $4212 can read as set only if the beam was
  // first moved up to the guest clock.
  g_cpu.master_clock = kVblankStartClock + 50;
  s->beamNudgeOff = 1;
  EXPECT_EQ(ReadReg(0x4212) & 0x80, 0x80);
  EXPECT_EQ(s->masterClock, g_cpu.master_clock);
}

TEST_F(RegLayerTest, OpenBusAndUnmappedRegisters) {
  EXPECT_EQ(ReadRegOpenBus(0x5000, 0xAB), 0xAB);
  EXPECT_EQ(ReadRegOpenBus(0x2000, 0xCD), 0xCD) << "MSU-1 off";
  EXPECT_EQ(ReadRegOpenBus(0x3000, 0xEF), 0xEF) << "no SuperFX";
  EXPECT_EQ(ReadRegOpenBus(0x4800, 0x12), 0x12) << "no S-DD1";
  // ReadReg has no fallback argument, so an unmapped address answers with the CPU's own open bus
  // value.
  g_cpu.open_bus = 0x66;
  EXPECT_EQ(ReadReg(0x4400), 0x66);
}

TEST_F(RegLayerTest, RoutesMachineRegistersDmaAndTheWorkRamPort) {
  // The dividend is $0100, and writing the divisor to $4206 starts the division. Dividing by zero
  // gives the quotient $FFFF and leaves the dividend as remainder.
  WriteReg(0x4204, 0x00);
  WriteReg(0x4205, 0x01);
  WriteReg(0x4206, 0);  // divide by 0
  EXPECT_EQ(ReadRegWord(0x4214), 0xFFFF);
  EXPECT_EQ(ReadRegWord(0x4216), 0x0100);
  WriteRegWord(0x4302, 0xBEEF);
  EXPECT_EQ(ReadRegWord(0x4302), 0xBEEF);
  // The three address bytes form $010010, in the second 64 KiB of work RAM, so the third byte's
  // bit 0 must be kept.
  WriteReg(0x2181, 0x10);
  WriteReg(0x2182, 0x00);
  WriteReg(0x2183, 0x01);
  WriteReg(0x2180, 0x42);
  EXPECT_EQ(g_ram[0x10010], 0x42);
  WriteReg(0x420C, 0x81);
  EXPECT_EQ(g_sneshalcyn_last_hdmaen, 0x81);
  // Only bit 0 of $420D reaches g_memsel: writing 3 stores 1.
  WriteReg(0x420D, 0x03);
  EXPECT_EQ(g_memsel, 1);
}

TEST_F(RegLayerTest, VramWordWriteStepsTheAddressOnce) {
  WriteReg(0x2115, 0x80);  // step after the high byte, by 1
  WriteReg(0x2116, 0x00);
  WriteReg(0x2117, 0x10);
  WriteRegWord(0x2118, 0xA55A);
  EXPECT_EQ(s->ppu->vram[0x1000], 0xA55A);
  EXPECT_EQ(s->ppu->vram_addr, 0x1001);
  // The word is stored whole at $1001 before the address steps once: $1001 + $20 = $1021.
  WriteReg(0x2115, 0x01);  // by 32
  WriteRegWord(0x2118, 0x1234);
  EXPECT_EQ(s->ppu->vram[0x1001], 0x1234);
  EXPECT_EQ(s->ppu->vram_addr, 0x1021);
}

TEST_F(RegLayerTest, UnmappableRomAddressRaisesTheFaultLatch) {
  EXPECT_EQ(RomPtr(0x008000), s->cart->rom);
  EXPECT_EQ(g_fail, 0);
  // An address that cannot be mapped still returns a usable pointer, the start of the image; only
  // g_fail tells it apart from a real hit on $008000.
  EXPECT_EQ(RomPtr(0x7E1000), s->cart->rom) << "work RAM is never ROM";
  EXPECT_EQ(g_fail, 1);
  EXPECT_EQ(RomPtr(0x7F0000), s->cart->rom);
  // LoROM banks hold $8000 bytes each, so $01:8001 is 1 * $8000 + 1 = $8001 in the image.
  EXPECT_EQ(RomPtr(0x018001), s->cart->rom + 0x8001);
  // The three bytes are a long pointer, low byte first: $008000, plus the offset 2, is the image's
  // third byte.
  EXPECT_EQ(*IndirPtr_Slow(reinterpret_cast<const uint8_t*>("\x00\x80\x00"), 2), test_rom_byte(2));
}

TEST_F(RegLayerTest, NoRomImageStillAnswersAPointer) {
  Snes* keep = g_snes;
  uint8_t* rom = g_rom;
  g_snes = nullptr;
  g_rom = nullptr;
  const uint8_t* p = RomPtr(0x008000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  g_snes = keep;
  g_rom = rom;
}
