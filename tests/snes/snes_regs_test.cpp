// CPU I/O registers, the B bus, the console's own bus and the audio catch-up.
#include <string>
#include <vector>

#include "snes/dma.h"
#include "snes/ppu.h"
#include "tests/snes/snes_machine_fixture.h"

using RegsTest = MachineTest;

TEST_F(RegsTest, ResetValuesOfTheArithmeticUnit) {
  EXPECT_EQ(snes_readReg(s, 0x4214) | snes_readReg(s, 0x4215) << 8, 0x0101);
  EXPECT_EQ(snes_readReg(s, 0x4216) | snes_readReg(s, 0x4217) << 8, 0xFE01);
  EXPECT_EQ(s->hTimer, 0x1FF);
  EXPECT_EQ(s->vTimer, 0x1FF);
}

// The write of the divisor to $4206 starts the division, so the dividend goes in first. Dividing
// by zero gives quotient 0xFFFF and leaves the dividend as the remainder. $4216 and $4217 hold the
// remainder after a division and the product after a multiplication, whichever came last.
TEST_F(RegsTest, MultiplyAndDivide) {
  struct {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  } const divs[] = {
      {1000, 7, 142, 6}, {0xFFFF, 1, 0xFFFF, 0}, {5, 9, 0, 5}, {0x1234, 0, 0xFFFF, 0x1234}, {0, 0, 0xFFFF, 0},
  };
  for (const auto& d : divs) {
    snes_writeReg(s, 0x4204, d.dividend & 0xFF);
    snes_writeReg(s, 0x4205, d.dividend >> 8);
    snes_writeReg(s, 0x4206, d.divisor);
    // The unary plus makes the uint8_t an int, so a failure prints the divisor as a number and not
    // as a character.
    EXPECT_EQ(snes_readReg(s, 0x4214) | snes_readReg(s, 0x4215) << 8, d.quotient) << d.dividend << "/" << +d.divisor;
    EXPECT_EQ(snes_readReg(s, 0x4216) | snes_readReg(s, 0x4217) << 8, d.remainder) << d.dividend << "/" << +d.divisor;
  }
  snes_writeReg(s, 0x4202, 0xFF);
  snes_writeReg(s, 0x4203, 0xFF);
  EXPECT_EQ(snes_readReg(s, 0x4216) | snes_readReg(s, 0x4217) << 8, 0xFE01);
  // Writing $4203 starts the multiplication with the 0xFF still held from before: 255 * 3 = 765.
  snes_writeReg(s, 0x4203, 3);  // mulA is kept
  EXPECT_EQ(snes_readReg(s, 0x4216) | snes_readReg(s, 0x4217) << 8, 765);
}

TEST_F(RegsTest, WramPortWrapsAndLogsWrites) {
  // The hook is a plain function pointer, so its lambda cannot capture and the log has to be
  // static. It is cleared because it outlives a single run of the test.
  static std::vector<std::string> log;
  log.clear();
  snes_set_wram_write_log_hook([](uint32_t a, uint8_t v, const char* via) {
    log.push_back(std::to_string(a) + "=" + std::to_string(v) + " " + via);
  });
  snes_writeBBus(s, 0x81, 0xFF);
  snes_writeBBus(s, 0x82, 0xFF);
  snes_writeBBus(s, 0x83, 0x03);  // only bit 0 counts
  EXPECT_EQ(s->wramPort, 0x1FFFFu);
  // The port steps on after each access and wraps within 17 bits, so the write at 0x1FFFF moves it
  // to 0 and the next byte lands at the start of work RAM. Reads step it in the same way.
  snes_writeBBus(s, 0x80, 0xAA);
  EXPECT_EQ(s->wramPort, 0u);
  snes_writeBBus(s, 0x80, 0xBB);
  EXPECT_EQ(ram[0x1FFFF], 0xAA);
  EXPECT_EQ(ram[0], 0xBB);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "131071=170 wmdata");
  snes_writeBBus(s, 0x81, 0xFF);
  snes_writeBBus(s, 0x82, 0xFF);
  snes_writeBBus(s, 0x83, 0x01);
  EXPECT_EQ(snes_readBBus(s, 0x80), 0xAA);
  EXPECT_EQ(snes_readBBus(s, 0x80), 0xBB);
  EXPECT_EQ(s->wramPort, 1u);
  EXPECT_EQ(snes_readBBus(s, 0x81), 0) << "other B-bus reads answer 0";
}

TEST_F(RegsTest, ConsoleBusRoutesWorkRamRegistersAndDma) {
  static std::vector<std::string> tags;
  tags.clear();
  snes_set_wram_write_log_hook([](uint32_t, uint8_t, const char* via) { tags.push_back(via); });
  // Bank $7F is the upper half of work RAM, so $7F1234 is offset 0x11234. $801FFF goes to the low
  // mirror at 0x1FFF and carries its own tag in the log.
  snes_write(s, 0x7F1234, 0x11);
  snes_write(s, 0x801FFF, 0x22);
  snes_write(s, 0x002180, 0x33);  // the work-RAM port, through the B bus
  snes_write(s, 0x004302, 0x44);
  snes_write(s, 0x00420D, 0x01);  // no effect on the machine
  EXPECT_EQ(ram[0x11234], 0x11);
  EXPECT_EQ(ram[0x1FFF], 0x22);
  EXPECT_EQ(ram[0], 0x33);
  EXPECT_EQ(snes_read(s, 0x7F1234), 0x11);
  EXPECT_EQ(snes_read(s, 0x3F1FFF), 0x22);
  EXPECT_EQ(snes_read(s, 0x004302), 0x44);
  // Only the low address byte was written, and the high byte still has its reset value 0xFF.
  EXPECT_EQ(s->dma->channels[0].aAdr, 0xFF44);
  EXPECT_EQ((std::vector<std::string>{"snes_write", "snes_write_mirror", "wmdata"}), tags);
}

TEST_F(RegsTest, DmaRegistersReadBack) {
  // The second hex digit from the right picks the channel, here 5. 0xC9 has bit 7 for fromB, bit 3
  // for fixed and mode 1 in the low three bits.
  snes_write(s, 0x004350, 0xC9);
  snes_write(s, 0x004355, 0x34);
  snes_write(s, 0x004356, 0x12);
  snes_write(s, 0x00435F, 0x5A);
  EXPECT_EQ(s->dma->channels[5].mode, 1);
  EXPECT_EQ(s->dma->channels[5].fixed, 1);
  EXPECT_EQ(s->dma->channels[5].fromB, 1);
  EXPECT_EQ(snes_read(s, 0x004350), 0xC9);
  EXPECT_EQ(s->dma->channels[5].size, 0x1234);
  // $43xF and $43xB are the same byte, so the value written through one address reads back through
  // the other.
  EXPECT_EQ(snes_read(s, 0x00435B), 0x5A);
  EXPECT_EQ(snes_read(s, 0x00435C), 0x00);
  EXPECT_EQ(snes_read(s, 0x004361), 0xFF) << "reset value of bAdr";
}

// Static because the charge hook is a function pointer and cannot capture a local.
static uint64_t s_charged;
TEST_F(RegsTest, GeneralDmaChargesItsDuration) {
  // Size 0 means 65,536 bytes.
  snes_write(s, 0x004305, 0);
  snes_write(s, 0x004306, 0);
  snes_writeReg(s, 0x420B, 0x01);
  // The duration is 12 clocks once, 8 per channel and 8 per byte: 12 + 8 * (65536 + 1) = 524308.
  // That is longer than a frame, hence the modulo for the beam.
  const uint64_t size0 = 12 + 8ull * 65537;
  EXPECT_EQ(s->masterClock, size0) << "without a hook the beam moves by the duration";
  EXPECT_EQ(beam(), size0 % kClocksPerFrame);

  s_charged = 0;
  snes_set_master_clock_charge_hook([](Snes*, uint64_t clocks) { s_charged += clocks; });
  snes_write(s, 0x004315, 0x10);  // channel 1: 16 bytes
  snes_write(s, 0x004316, 0x00);
  snes_writeReg(s, 0x420B, 0x03);
  // Channel 0 ended its first run with size 0, so it moves 65,536 bytes again. Channel 1 adds 8 *
  // (16 + 1) = 136, and the 12 clocks are charged once for both channels.
  EXPECT_EQ(s_charged, 12 + 8ull * 65537 + 8ull * 17);
  EXPECT_EQ(s->masterClock, size0) << "the hook charges instead of the machine";
}

TEST_F(RegsTest, HdmaEnableIsRecorded) {
  // 0x05 has bits 0 and 2 set, so channels 0 and 2 become active, and both also wait for their
  // table to be set up.
  snes_writeReg(s, 0x420C, 0x05);
  EXPECT_EQ(g_sneshalcyn_last_hdmaen, 0x05);
  EXPECT_EQ(s->dma->channels[0].hdmaActive, 1);
  EXPECT_EQ(s->dma->channels[2].hdmaActive, 1);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0x05);
}

TEST_F(RegsTest, WrioLatchesCountersOnlyOnAFallingBit7) {
  snes_sync_master_clock(s, 7 * kClocksPerLine + 400);
  snes_writeReg(s, 0x4201, 0x00);  // 0 -> 0
  EXPECT_EQ(s->ppu->counters_latched, 0);
  snes_writeReg(s, 0x4201, 0x80);  // 0 -> 1
  EXPECT_EQ(s->ppu->counters_latched, 0);
  snes_writeReg(s, 0x4201, 0x40);  // 1 -> 0
  EXPECT_EQ(s->ppu->counters_latched, 1);
  EXPECT_EQ(s->ppu->latched_v, 7);
  EXPECT_EQ(s->ppu->latched_h, 100);
  EXPECT_EQ(snes_readReg(s, 0x4213), 0x40) << "the I/O bits read back on $4213";
}

TEST_F(RegsTest, AudioDebtIsPaidInSlicesOfAtMost10000) {
  uint64_t calls0, cycles0, calls1, cycles1;
  snes_catchup_stats(&calls0, &cycles0);
  // One call runs at most 10000 cycles, and a debt above that is dropped, not carried over: 0.0 is
  // left here and not 15000.5.
  s->apuCatchupCycles = 25000.5;
  snes_catchupApu(s);
  snes_catchup_stats(&calls1, &cycles1);
  EXPECT_EQ(calls1 - calls0, 1u);
  EXPECT_EQ(cycles1 - cycles0, 10000u);
  EXPECT_EQ(s->apuCatchupCycles, 0.0);

  // Below the limit the whole cycles are run and the fraction stays for the next call. A negative
  // debt is simply cleared.
  s->apuCatchupCycles = 300.75;
  snes_catchupApu(s);
  EXPECT_DOUBLE_EQ(s->apuCatchupCycles, 0.75);
  s->apuCatchupCycles = -4;
  snes_catchupApu(s);
  EXPECT_EQ(s->apuCatchupCycles, 0.0);
  snes_catchup_stats(nullptr, nullptr);
}

TEST_F(RegsTest, JoypadSerialReadAfterStrobe) {
  s->pad1State = 0x0A5;  // B, Select, Down, Right ... in serial order
  snes_writeReg(s, 0x4016, 1);
  EXPECT_EQ(snes_readReg(s, 0x4016), 1) << "strobe high: live first bit";
  // Dropping the strobe latches the pad. The bits then come out lowest first, so 0xA5 gives
  // 10100101 and eight zeros follow. Reads past the sixteenth answer 1 and the count stays at 16.
  snes_writeReg(s, 0x4016, 0);
  std::string bits;
  for (int i = 0; i < 18; i++) bits += char('0' + snes_readReg(s, 0x4016));
  EXPECT_EQ(bits, "101001010000000011");
  EXPECT_EQ(s->joyReadCount1, 16);
}

// The registers use the reverse order of the serial state: bit 0 of the pad lands in bit 15, so it
// shows as 0x80 in the high byte at $421B. No automatic read has to be enabled first.
TEST_F(RegsTest, AutoJoypadRegistersFollowTheLivePad) {
  s->pad2State = 0x001;
  EXPECT_EQ(snes_readReg(s, 0x421A), 0x00);
  EXPECT_EQ(snes_readReg(s, 0x421B), 0x80);
  EXPECT_EQ(SwapInputBits(0x0001), 0x8000);
}

TEST(CpuRecord, FlagsPackAndUnpack) {
  Cpu c{};
  c.e = 0;
  c.x = 0x1234;
  c.y = 0xABCD;
  // 0xE3 leaves bit 4 clear, so the index values keep their high bytes. The later 0x10 sets it and
  // cuts both down to the low byte.
  cpu_setFlags(&c, 0xE3);
  EXPECT_EQ(cpu_getFlags(&c), 0xE3);
  EXPECT_EQ(c.x, 0x1234) << "16-bit index registers survive without X";
  cpu_setFlags(&c, 0x10);
  EXPECT_EQ(c.x, 0x34);
  EXPECT_EQ(c.y, 0xCD);
  c.e = 1;
  c.sp = 0x1FF0;
  cpu_setFlags(&c, 0x00);
  EXPECT_EQ(cpu_getFlags(&c), 0x30) << "emulation mode forces M and X";
  EXPECT_EQ(c.sp, 0x01F0);
  cpu_reset(&c);
  EXPECT_EQ(c.sp, 0x0100);
  EXPECT_EQ(cpu_getFlags(&c), 0x34);
  EXPECT_EQ(c.e, 1);
}

TEST(MachineLifecycle, OutOfMemoryAtAnyStepFailsTheInitAndFreesWhatWasBuilt) {
  static uint8_t ram[0x20000];
  // 1 record, 2 cpu, 3 apu, 4 dma, 5 ppu, 6 cart. The leak checker of the
  // sanitizer build catches a partly built machine left behind.
  for (int step = 1; step <= 6; step++) {
    SCOPED_TRACE(step);
    // Arms the failure for the next init only, so it has to be set again for each step.
    snes_init_fail_step_for_test(step);
    EXPECT_EQ(snes_init(ram), nullptr);
  }
  Snes* s = snes_init(ram);  // the seam disarms after one init
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->cpu && s->apu && s->dma && s->ppu && s->cart);
  EXPECT_EQ(s->ram, ram);
  snes_free(s);
  snes_free(nullptr);
}
