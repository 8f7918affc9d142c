// DMA unit: general DMA inside the $420B write (patterns, size 0, fixed and
// decrementing sources, B to A), HDMA enables, descriptors and line counters,
// and the state block with its legacy form and load checks.
#include "snes/dma.h"

#include <cstring>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "base/saveload.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"
#include "snes_machine_fixture.h"

namespace {

// Adds register-level helpers to the machine fixture. Tests set channels up through the same
// register writes a program makes, then look at memory, the picture unit's state or its write log.
struct DmaTest : MachineTest {
  // Fills the first seven registers of a channel without starting it; a write to $420B or $420C
  // does that. Channel 2 starts at $4320, and source 0x7E0100 is stored as 0x00, 0x01, 0x7E. HDMA
  // in indirect mode uses the size register as its data address.
  void channel(int ch, uint8_t dmap, uint8_t bAdr, uint32_t src24, uint16_t size) {
    const uint16_t base = static_cast<uint16_t>(0x4300 + ch * 16);
    snes_write(s, base + 0, dmap);
    snes_write(s, base + 1, bAdr);
    snes_write(s, base + 2, src24 & 0xFF);
    snes_write(s, base + 3, (src24 >> 8) & 0xFF);
    snes_write(s, base + 4, (src24 >> 16) & 0xFF);
    snes_write(s, base + 5, size & 0xFF);
    snes_write(s, base + 6, size >> 8);
  }
  // Sets the 17-bit work-RAM address behind $2180, low byte first. Only bit 0 of the last byte
  // counts, so 0x10000 is sent as 0, 0, 1. Each access through the port then moves the address on
  // by one.
  void wram_port(uint32_t a) {
    snes_writeBBus(s, 0x81, a & 0xFF);
    snes_writeBBus(s, 0x82, (a >> 8) & 0xFF);
    snes_writeBBus(s, 0x83, (a >> 16) & 1);
  }
  // Write-log entries of a frame number no other test uses.
  std::vector<PpuWriteLogEntry> log_of(uint32_t frame) {
    std::vector<PpuWriteLogEntry> out(4096);
    // The collector returns how many entries it stored, and the resize drops the unused rest of
    // the buffer.
    out.resize(ppu_wlog_collect(frame, out.data(), 4096, nullptr));
    return out;
  }
};

// A size of 0 stands for 0x10000 bytes, so this copies all of bank $7E into bank $7F through the
// work-RAM port.
TEST_F(DmaTest, SizeZeroMovesAWholeBankAndLeavesSizeZero) {
  for (int i = 0; i < 0x10000; i++) ram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  wram_port(0x10000);
  channel(0, 0x00, 0x80, 0x7E0000, 0x0000);
  // Static because the hook is a plain function pointer and its lambda cannot capture a local. It
  // is set to 0 separately so that a repeated run starts afresh.
  static uint64_t charged;
  charged = 0;
  snes_set_master_clock_charge_hook([](Snes*, uint64_t clocks) { charged += clocks; });
  snes_writeReg(s, 0x420B, 0x01);
  // 65536 bytes at 8 clocks each, one further 8 and a fixed 12: 524308 clocks in all.
  EXPECT_EQ(charged, 12 + 8ull * 65537);
  EXPECT_EQ(memcmp(ram, ram + 0x10000, 0x10000), 0) << "the transfer finished within the write";
  EXPECT_EQ(s->dma->channels[0].size, 0);
  EXPECT_EQ(s->dma->channels[0].aAdr, 0x0000) << "the address wrapped within its bank";
  EXPECT_EQ(s->dma->channels[0].aBank, 0x7E);
  EXPECT_EQ(s->dma->channels[0].dmaActive, 0);
  EXPECT_EQ(s->dma->busy, 0);
  // The port started at 0x10000 and moved on by 0x10000; the resulting 0x20000 wraps to 0 in its
  // 17 bits.
  EXPECT_EQ(s->wramPort, 0x00000u);
}

TEST_F(DmaTest, EveryPatternCyclesItsBBusOffsetsWithTheDmaTag) {
  // Row is the transfer mode, column the byte number modulo 4. Mode 1 writes $212D, $212E, $212D,
  // $212E, while mode 4 runs through $212D to $2130.
  static const uint8_t kOffsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                         {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
  // The write log is process-wide and never cleared: each run takes frames of its own.
  static int runs = 0;
  const int base = 7000 + 16 * runs++;
  for (int mode = 0; mode < 8; mode++) {
    SCOPED_TRACE(mode);
    // Log entries are looked up by frame number, so the counter has to be set before the transfer
    // starts.
    snes_frame_counter = base + mode;
    for (int i = 0; i < 8; i++) ram[0x100 + i] = static_cast<uint8_t>(0x10 * mode + i);
    channel(2, static_cast<uint8_t>(mode), 0x2D, 0x7E0100, 8);  // $212D.. are all write-logged
    snes_writeReg(s, 0x420B, 0x04);
    auto log = log_of(base + mode);
    ASSERT_EQ(log.size(), 8u);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(log[i].address, 0x212D + kOffsets[mode][i & 3]) << i;
      EXPECT_EQ(log[i].value, 0x10 * mode + i);
      EXPECT_EQ(log[i].source, kWlogSrcDma);
    }
    // Eight bytes are two full rounds of the four-step pattern, which brings the step back to 0.
    EXPECT_EQ(s->dma->channels[2].offIndex, 0);
  }
  // The source tag is global. Were it not put back after the transfer, later writes by the CPU
  // would be logged as DMA.
  EXPECT_EQ(g_ppu_wlog_src, kWlogSrcCpu);
  snes_frame_counter = 0;
}

TEST_F(DmaTest, ModeOneToVramAlternatesLowAndHighPorts) {
  // 0x80 makes the VRAM address step after the high byte, so each pair of bytes fills one word.
  // The next two writes set the word address to 0x1000. The first pair, 0x11 then 0x22, becomes
  // 0x2211.
  ppu_write(s->ppu, 0x15, 0x80);
  ppu_write(s->ppu, 0x16, 0x00);
  ppu_write(s->ppu, 0x17, 0x10);
  const uint8_t src[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  memcpy(ram + 0x400, src, sizeof src);
  channel(0, 0x01, 0x18, 0x7E0400, 6);
  struct Told {
    uint8_t bank;
    uint16_t address, vram_word, size;
  };
  // Static for the same reason as any hook target here: a captureless lambda can reach it.
  static Told told;
  told = {};
  dma_set_vram_notify_hook([](uint8_t bank, uint16_t address, uint16_t vram_word, uint16_t size) {
    told = {bank, address, vram_word, size};
  });
  snes_writeReg(s, 0x420B, 0x01);
  // The hook is global and would otherwise still be called by transfers in later tests.
  dma_set_vram_notify_hook(nullptr);
  EXPECT_EQ(told.bank, 0x7E);
  EXPECT_EQ(told.address, 0x0400);
  // After three words the VRAM address would be 0x1003, so 0x1000 shows that the hook ran first.
  EXPECT_EQ(told.vram_word, 0x1000) << "told of the target before the transfer";
  EXPECT_EQ(told.size, 6);
  EXPECT_EQ(s->ppu->vram[0x1000], 0x2211);
  EXPECT_EQ(s->ppu->vram[0x1001], 0x4433);
  EXPECT_EQ(s->ppu->vram[0x1002], 0x6655);
}

TEST_F(DmaTest, FixedAndDecrementingSourcesAndBToA) {
  ram[0x300] = 0xAB;
  ram[0x2FF] = 0xCD;
  wram_port(0x8000);
  // Bit 3 holds the source still, so one byte fills three places and the channel's address stays
  // at 0x0300.
  channel(1, 0x08, 0x80, 0x7E0300, 3);  // fixed
  snes_writeReg(s, 0x420B, 0x02);
  EXPECT_EQ(ram[0x8000], 0xAB);
  EXPECT_EQ(ram[0x8001], 0xAB);
  EXPECT_EQ(ram[0x8002], 0xAB);
  EXPECT_EQ(s->dma->channels[1].aAdr, 0x0300);

  wram_port(0x9000);
  // Bit 4 steps the source down: it reads 0x0300, then 0x02FF, and is left at 0x02FE.
  channel(1, 0x10, 0x80, 0x7E0300, 2);  // decrement
  snes_writeReg(s, 0x420B, 0x02);
  EXPECT_EQ(ram[0x9000], 0xAB);
  EXPECT_EQ(ram[0x9001], 0xCD);
  EXPECT_EQ(s->dma->channels[1].aAdr, 0x02FE);

  ram[0xA000] = 1;
  ram[0xA001] = 2;
  wram_port(0xA000);
  // Bit 7 reverses the direction, so the channel's source address becomes the destination.
  channel(3, 0x80, 0x80, 0x7E0500, 2);  // B bus ($2180 reads) to A
  snes_writeReg(s, 0x420B, 0x08);
  EXPECT_EQ(ram[0x500], 1);
  EXPECT_EQ(ram[0x501], 2);
}

// waitCycles is set by hand to values a loaded state could hold. A loop that waited for exactly
// zero while counting down in larger steps could jump past it and never finish.
TEST_F(DmaTest, ARestoredOddOrNegativeWaitCountStillEndsTheTransfer) {
  for (int32_t wait : {-7, 3}) {
    SCOPED_TRACE(wait);
    ram[0x600] = 0x42;
    // Cleared on each pass, since the first pass has already left 0x42 in the same place.
    ram[0xD000] = 0;
    wram_port(0xD000);
    s->dma->waitCycles = wait;
    channel(0, 0x00, 0x80, 0x7E0600, 1);
    snes_writeReg(s, 0x420B, 0x01);
    EXPECT_EQ(ram[0xD000], 0x42);
    EXPECT_EQ(s->dma->busy, 0);
  }
}

// Both channels write through the one work-RAM port, which moves on after each byte, so the
// position of a byte records when it was sent. Channel 5 is set up first, yet channel 2 must land
// first; 0x24 starts both.
TEST_F(DmaTest, ChannelsRunInAscendingOrder) {
  ram[0x10] = 0xA0;
  ram[0x20] = 0xB0;
  wram_port(0xC000);
  channel(5, 0x00, 0x80, 0x7E0020, 1);
  channel(2, 0x00, 0x80, 0x7E0010, 1);
  snes_writeReg(s, 0x420B, 0x24);
  EXPECT_EQ(ram[0xC000], 0xA0);
  EXPECT_EQ(ram[0xC001], 0xB0);
}

// ------------------------------------------------------------------- HDMA

struct HdmaTest : DmaTest {
  void table(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram[at++] = b;
  }
  // Channel 0 writing TM ($212C) from a work-RAM table.
  void tm_channel(uint8_t dmap, uint16_t at) {
    // Enabling the channel only marks it; dma_initHdma then plays the part of the frame start and
    // reads the first line counter.
    channel(0, dmap, 0x2C, 0x7E0000u | at, 0);
    snes_writeReg(s, 0x420C, 0x01);
    dma_initHdma(s->dma);
  }
  std::vector<int> lines(int n) {
    std::vector<int> tm;
    for (int i = 0; i < n; i++) {
      // 0xEE is a marker: finding it after the line means that HDMA wrote nothing on that line.
      ppu_write(s->ppu, 0x2C, 0xEE);
      dma_doHdma(s->dma);
      tm.push_back(s->ppu->tm);
    }
    return tm;
  }
};

TEST_F(HdmaTest, LineCountersFollowTheRepeatRules) {
  // $82: repeat, two lines; $81: repeat, one line; $03: once, then two idle lines.
  table(0x1000, {0x82, 0x11, 0x22, 0x81, 0x33, 0x03, 0x44, 0x00});
  tm_channel(0x00, 0x1000);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0);
  // The counts cover 2 + 1 + 3 lines, and the seventh comes after the end of the table. The
  // terminator at 0x1007 has been read by then, which leaves the table address at 0x1008.
  EXPECT_EQ(lines(7), (std::vector<int>{0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(s->dma->channels[0].terminated, 1);
  EXPECT_EQ(s->dma->channels[0].tableAdr, 0x1008);
}

TEST_F(HdmaTest, FirstCounterZeroTerminatesAtFrameStart) {
  table(0x1100, {0x00, 0x55});
  tm_channel(0x00, 0x1100);
  EXPECT_EQ(s->dma->channels[0].terminated, 1);
  EXPECT_EQ(lines(2), (std::vector<int>{0xEE, 0xEE}));
}

// The table holds a line count and a little-endian address, 0x1300, in place of data; $4307
// supplies the data's bank. That address is kept in the channel's size field and moves on by the
// two bytes sent, to 0x1302.
TEST_F(HdmaTest, IndirectModeReadsDataThroughTheDescriptorAddress) {
  table(0x1200, {0x81, 0x00, 0x13, 0x00});
  table(0x1300, {0x5A, 0xA5});
  channel(0, 0x41, 0x2C, 0x7E1200, 0);  // indirect, pattern 1: TM then TS
  snes_write(s, 0x4307, 0x7E);
  snes_writeReg(s, 0x420C, 0x01);
  dma_initHdma(s->dma);
  EXPECT_EQ(s->dma->channels[0].size, 0x1300);
  dma_doHdma(s->dma);
  EXPECT_EQ(s->ppu->tm, 0x5A);
  EXPECT_EQ(s->ppu->ts, 0xA5);
  EXPECT_EQ(s->dma->channels[0].size, 0x1302);
  EXPECT_EQ(s->dma->channels[0].terminated, 1);
}

// Only a change of the enable bit from 0 to 1 marks a channel as pending. The next line then
// reloads the table from its start and sends nothing, giving 0xEE, and the lines after it send
// 0x21 and 0x22 again.
TEST_F(HdmaTest, ReEnablingLoadsTheDescriptorOnTheNextLineWithoutTransfer) {
  table(0x1400, {0x82, 0x21, 0x22, 0x00});
  tm_channel(0x00, 0x1400);
  EXPECT_EQ(lines(1), (std::vector<int>{0x21}));
  snes_writeReg(s, 0x420C, 0x01);  // already active: nothing pending
  EXPECT_EQ(s->dma->hdmaPendingInit, 0);
  snes_writeReg(s, 0x420C, 0x00);
  snes_writeReg(s, 0x420C, 0x01);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0x01);
  EXPECT_EQ(lines(3), (std::vector<int>{0xEE, 0x21, 0x22}));
  EXPECT_EQ(s->dma->hdmaPendingInit, 0);
  EXPECT_EQ(dma_hdma_pending_init_get(nullptr), 0);
}

TEST_F(HdmaTest, TheBeamStartsTablesAtLineZeroAndTransfersAtDot1024) {
  table(0x1600, {0x01, 0x11, 0x01, 0x22, 0x00});
  channel(0, 0x00, 0x2C, 0x7E1600, 0);
  // The master clock at which the current frame began; all later positions are counted from it.
  const uint64_t frame = s->masterClock - beam();
  snes_sync_master_clock(s, frame + 230 * kClocksPerLine);
  snes_writeReg(s, 0x420C, 0x01);
  ppu_write(s->ppu, 0x2C, 0xEE);
  const uint64_t next = frame + kClocksPerFrame;
  snes_sync_master_clock(s, next + 1023);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0) << "the frame start loaded the table";
  // One past the first counter byte: the frame start has read the counter but not yet the data.
  EXPECT_EQ(s->dma->channels[0].tableAdr, 0x1601);
  EXPECT_EQ(s->ppu->tm, 0xEE) << "nothing before dot 1024";
  snes_sync_master_clock(s, next + 1025);
  EXPECT_EQ(s->ppu->tm, 0x11);
  ppu_write(s->ppu, 0x2C, 0xEE);
  snes_sync_master_clock(s, next + kClocksPerLine + 1025);
  EXPECT_EQ(s->ppu->tm, 0x22);
  EXPECT_EQ(s->dma->channels[0].terminated, 1);

  // With the beam's HDMA off the drawing pass owns the tables: the beam leaves them alone.
  snes_set_hdma_beam_enabled(s, false);
  // Rewound by hand, so a table load or a transfer by the beam during the next frame would move
  // the address away from 0x1600.
  s->dma->channels[0].terminated = 0;
  s->dma->channels[0].tableAdr = 0x1600;
  snes_sync_master_clock(s, next + kClocksPerFrame + 2 * kClocksPerLine);
  EXPECT_EQ(s->dma->channels[0].tableAdr, 0x1600);
  EXPECT_EQ(s->ppu->tm, 0x22);
}

TEST_F(HdmaTest, HdmaWritesCarryTheHdmaTag) {
  // Set before the transfer so that its writes can be found under this number.
  snes_frame_counter = 7100;
  table(0x1500, {0x01, 0x77, 0x00});
  tm_channel(0x00, 0x1500);
  dma_doHdma(s->dma);
  auto log = log_of(7100);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().address, 0x212C);
  EXPECT_EQ(log.back().source, kWlogSrcHdma);
  EXPECT_EQ(g_ppu_wlog_src, kWlogSrcCpu);
  snes_frame_counter = 0;
}

// ------------------------------------------------------------ state block

TEST_F(DmaTest, StateBlockRoundTripsAndRefusesBadIndexes) {
  // 0x43 is indirect with pattern 3, which exercises two separate fields of the block.
  channel(4, 0x43, 0x18, 0x7F1234, 0x0456);
  s->dma->waitCycles = 0x01020304;
  s->dma->hdmaPendingInit = 0x10;
  uint8_t buf[kDmaStateSize] = {};
  SaveLoadHandler sv = saveload_memory_save(buf, sizeof buf);
  dma_saveload(s->dma, &sv);
  ASSERT_FALSE(sv.failed);
  EXPECT_EQ(sv.pos, kDmaStateSize);
  // Each channel takes 26 bytes and its mode sits at byte 16, so this is offset 120. The wait
  // count is stored low byte first at 210 to 213.
  EXPECT_EQ(buf[4 * 26 + 16], 3) << "mode of channel 4";
  EXPECT_EQ(buf[210], 0x04);
  EXPECT_EQ(buf[213], 0x01);

  // A reset between save and load ensures that the values checked below come from the block.
  dma_reset(s->dma);
  SaveLoadHandler ld = saveload_memory_load(buf, sizeof buf);
  dma_saveload(s->dma, &ld);
  ASSERT_FALSE(ld.failed);
  EXPECT_EQ(s->dma->channels[4].aAdr, 0x1234);
  EXPECT_EQ(s->dma->channels[4].indirect, 1);
  EXPECT_EQ(s->dma->waitCycles, 0x01020304);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0) << "not part of the block";

  // Mode 8 is one past the eight patterns. Values like these are used as table indexes, so the
  // load has to refuse them.
  struct Case {
    size_t offset;
    uint8_t value;
  } bad[] = {{4 * 26 + 16, 8}, {0 * 26 + 24, 4}, {7 * 26 + 16, 0xFF}};
  for (const Case& c : bad) {
    uint8_t copy[kDmaStateSize];
    memcpy(copy, buf, sizeof copy);
    copy[c.offset] = c.value;
    dma_reset(s->dma);
    SaveLoadHandler h = saveload_memory_load(copy, sizeof copy);
    dma_saveload(s->dma, &h);
    EXPECT_TRUE(h.failed) << c.offset;
    // 0xFFFF is the reset value and the block holds 0x1234. Channel 4 lies ahead of the bad byte
    // in channel 7, so a load that stored fields while checking would be caught here.
    EXPECT_EQ(s->dma->channels[4].aAdr, 0xFFFF) << "the live unit is untouched";
  }
}

TEST_F(DmaTest, LegacyBlockIsTakenWhenThePictureBlockFollowsAt216) {
  // The old form is 216 bytes with the wait count at 208 instead of 210. The loader tells it apart
  // by finding the header of the following picture block at 216, so the buffer must include those
  // eight bytes.
  uint8_t buf[216 + 8] = {};
  buf[3 * 26 + 0] = 0x22;  // channel 3 bAdr
  buf[208] = 0x10;         // waitCycles
  buf[212] = 0x05;         // busy: any non-zero byte is 1
  memcpy(buf + 216, "PPU0", 4);
  const uint32_t ppu_size = 66656;
  memcpy(buf + 220, &ppu_size, 4);
  s->dma->hdmaPendingInit = 0xA5;
  SaveLoadHandler h = saveload_memory_load(buf, sizeof buf);
  dma_saveload(s->dma, &h);
  ASSERT_FALSE(h.failed);
  // The header is looked at but not consumed, leaving it for the picture unit's own load.
  EXPECT_EQ(h.pos, 216u);
  EXPECT_EQ(s->dma->channels[3].bAdr, 0x22);
  EXPECT_EQ(s->dma->waitCycles, 0x10);
  EXPECT_EQ(s->dma->busy, 1);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0) << "the old block leaves nothing pending";
}

TEST(DmaHelpers, EstimateAndOffMapSource) {
  Dma d{};
  EXPECT_EQ(dma_hdmaMasterEstimate(&d), 0u);
  d.channels[0].hdmaActive = 1;
  d.channels[0].mode = 1;  // 2 bytes
  d.channels[3].hdmaActive = 1;
  d.channels[3].mode = 4;  // 4 bytes, indirect
  d.channels[3].indirect = 1;
  // Per line, a channel costs 8 clocks plus 8 per byte, and 16 more when indirect: 24 and 56 here.
  // Over 224 lines that is 17920, plus 4160 gives 22080. With no active channel the fixed part is
  // left out too.
  EXPECT_EQ(dma_hdmaMasterEstimate(&d), 224u * ((16 + 8) + (32 + 16 + 8)) + 4160u);
  // The two true cases have mode 1 or 5, a zero second argument, a bank from $80 up and an offset
  // below $8000. Each false case breaks just one of these conditions.
  EXPECT_TRUE(dma_source_is_offmap(1, 0, 0x80, 0x7FFF));
  EXPECT_TRUE(dma_source_is_offmap(5, 0, 0xC0, 0x0000));
  EXPECT_FALSE(dma_source_is_offmap(1, 1, 0x80, 0x7FFF));
  EXPECT_FALSE(dma_source_is_offmap(2, 0, 0x80, 0x7FFF));
  EXPECT_FALSE(dma_source_is_offmap(1, 0, 0x7F, 0x7FFF));
  EXPECT_FALSE(dma_source_is_offmap(1, 0, 0x80, 0x8000));
}

}  // namespace
