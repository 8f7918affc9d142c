// Simplified HDMA walker: line counters (repeat and plain), patterns and
// register wrap, indirect data in bank $7F, ROM tables, and the bounds that
// end a channel.
#include "runtime/simple_hdma.h"

#include "bus_fixture.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"

namespace {

// Steps the simplified HDMA walker one scanline at a time and checks what reaches the PPU
// registers. A test fills in the channel, pokes a table into work RAM, binds the walker with
// SimpleHdma_Init and then calls SimpleHdma_DoLine. By default the table lies at $7E:0100 and the
// target is $212C, so the PPU's tm field shows the result of a line. lines() plants $EE before
// each step, so $EE in its result means that nothing was written. A null table pointer in the
// walker marks a finished channel.
struct WalkerTest : BusTest {
  DmaChannel ch{};
  SimpleHdma wk{};

  void SetUp() override {
    BusTest::SetUp();
    ch.hdmaActive = 1;
    ch.bAdr = 0x2C;
    ch.aBank = 0x7E;
    ch.aAdr = 0x0100;
  }
  // `at` is a linear offset into g_ram: bank $7E starts at 0 and bank $7F at 0x10000, so $7F:FFFE
  // is 0x1FFFE.
  void table(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_ram[at++] = b;
  }
  // TM after each line, with TM set to $EE before the line.
  std::vector<int> lines(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; i++) {
      ppu_write(s->ppu, 0x2C, 0xEE);
      SimpleHdma_DoLine(&wk);
      out.push_back(s->ppu->tm);
    }
    return out;
  }
};

TEST_F(WalkerTest, InitTurnsBeamHdmaOffAndSkipsDisabledChannels) {
  ASSERT_EQ(s->hdmaExternal, 0);
  ch.hdmaActive = 0;
  SimpleHdma_Init(&wk, &ch);
  EXPECT_EQ(s->hdmaExternal, 1);
  EXPECT_EQ(wk.table, nullptr);
}

TEST_F(WalkerTest, ZeroLineByteEndsTheChannelWithoutWriting) {
  table(0x100, {0x00, 0x55});
  SimpleHdma_Init(&wk, &ch);
  EXPECT_EQ(lines(2), (std::vector<int>{0xEE, 0xEE}));
  EXPECT_EQ(wk.table, nullptr);
}

TEST_F(WalkerTest, RepeatAndPlainEntriesFollowTheByteCounter) {
  // $82: two lines with transfers; $02: one transfer, one idle line; $80: one transfer then 127 idle lines.
  table(0x100, {0x82, 0x11, 0x22, 0x02, 0x33, 0x80, 0x44, 0x00});
  SimpleHdma_Init(&wk, &ch);
  EXPECT_EQ(lines(6), (std::vector<int>{0x11, 0x22, 0x33, 0xEE, 0x44, 0xEE}));
  // The sixth line above was the first idle one of the $80 entry. These 126 bring it to 127, and
  // the next line has to fetch a new line byte.
  lines(126);
  EXPECT_NE(wk.table, nullptr) << "still waiting out the $7F lines";
  lines(1);
  EXPECT_EQ(wk.table, nullptr) << "then the terminator is read";
}

TEST_F(WalkerTest, PatternsWriteTheirOffsetsAndWrapTheRegister) {
  table(0x100, {0x01, 0x0A, 0x0B, 0x00});
  ch.mode = 1;
  ch.bAdr = 0x26;
  SimpleHdma_Init(&wk, &ch);
  SimpleHdma_DoLine(&wk);
  EXPECT_EQ(s->ppu->wh[0], 0x0A);
  EXPECT_EQ(s->ppu->wh[1], 0x0B);

  table(0x200, {0x01, 0x01, 0x02, 0x8C, 0x03, 0x00});
  ch.mode = 4;
  // Mode 4 writes four registers in a row, so a start at $FE spreads the bytes over $21FE, $21FF,
  // $2100 and $2101.
  ch.bAdr = 0xFE;
  ch.aAdr = 0x0200;
  SimpleHdma_Init(&wk, &ch);
  // The log is collected by frame number further down, so the counter must already hold 7200 when
  // the line runs.
  snes_frame_counter = 7200;
  SimpleHdma_DoLine(&wk);
  EXPECT_EQ(s->ppu->inidisp, 0x8C) << "$FE+2 wraps to $2100";
  EXPECT_EQ(s->ppu->obsel, 0x03);
  std::vector<PpuWriteLogEntry> log(8);
  log.resize(ppu_wlog_collect(7200, log.data(), 8, nullptr));
  ASSERT_EQ(log.size(), 2u) << "$21FE/$21FF are no display registers";
  EXPECT_EQ(log[0].address, 0x2100);
  EXPECT_EQ(log[0].source, kWlogSrcHdma);
  EXPECT_EQ(g_ppu_wlog_src, kWlogSrcCpu);
  snes_frame_counter = 0;
}

TEST_F(WalkerTest, IndirectDataInBank7FComesFromTheUpperWorkRam) {
  table(0x100, {0x01, 0x00, 0x20, 0x00});
  // The entry's pointer bytes 00 20 mean $2000, which in bank $7F is g_ram offset 0x12000. The
  // other value sits at the same offset in bank $7E and would show up if the bank were ignored.
  g_ram[0x12000] = 0x5A;
  g_ram[0x02000] = 0xA5;
  ch.indirect = 1;
  ch.indBank = 0x7F;
  SimpleHdma_Init(&wk, &ch);
  EXPECT_EQ(lines(1), (std::vector<int>{0x5A}));
}

TEST_F(WalkerTest, TablesInRomAreRead) {
  ch.aBank = 0x80;
  // In LoROM, $80:8010 maps to ROM offset 0x10, hence the line byte at 0x10 and the data byte at
  // 0x11.
  ch.aAdr = 0x8010;
  SimpleHdma_Init(&wk, &ch);
  ASSERT_NE(test_rom_byte(0x10), 0) << "a line byte that does not end the table";
  SimpleHdma_DoLine(&wk);
  EXPECT_EQ(s->ppu->tm, test_rom_byte(0x11));
  EXPECT_EQ(g_fail, 0);
}

TEST_F(WalkerTest, ATableAtTheEndOfWorkRamStopsBeforeReadingPastIt) {
  // The two bytes fill 0x1FFFE and 0x1FFFF. The first line uses both, and the second would need
  // its line byte from 0x20000, so the channel ends there.
  table(0x1FFFE, {0x01, 0x77});
  ch.aBank = 0x7F;
  ch.aAdr = 0xFFFE;
  SimpleHdma_Init(&wk, &ch);
  EXPECT_EQ(lines(1), (std::vector<int>{0x77}));
  EXPECT_NE(wk.table, nullptr);
  EXPECT_EQ(lines(1), (std::vector<int>{0xEE}));
  EXPECT_EQ(wk.table, nullptr);

  table(0x1FFFE, {0x01, 0x66});  // a two-byte pattern runs out after its first byte
  ch.mode = 1;
  SimpleHdma_Init(&wk, &ch);
  EXPECT_EQ(lines(1), (std::vector<int>{0x66}));
  EXPECT_EQ(wk.table, nullptr);

  table(0x1FFFF, {0x01});  // indirect: the address bytes would lie past the end
  ch.aAdr = 0xFFFF;
  ch.indirect = 1;
  SimpleHdma_Init(&wk, &ch);
  EXPECT_EQ(lines(1), (std::vector<int>{0xEE}));
  EXPECT_EQ(wk.table, nullptr);
}

}  // namespace
