// SA-1 core: start and reset through $2200, write protection of BW-RAM and
// I-RAM, the bitmap view, replacement vectors, interrupts into the SA-1,
// the H/V timer, wait cycles, and the state block with its damage checks.
#include <gtest/gtest.h>

#include <vector>

#include "damaged_state.h"
#include "base/saveload.h"
#include "sa1_fixture.h"

namespace {

// Two passes: the first, with no buffer, just counts the bytes, and the second writes them into a
// vector of that size.
std::vector<uint8_t> saved(Sa1Chip& chip) {
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  sa1_saveload(chip.c, &m);
  std::vector<uint8_t> out(m.pos);
  SaveLoadHandler h = saveload_memory_save(out.data(), out.size());
  sa1_saveload(chip.c, &h);
  return out;
}

}  // namespace

TEST(Sa1Control, LeavingResetStartsAtTheVectorOnceAndClearsTheSa1IramEnables) {
  Sa1Chip t;
  t.code(0x8100, {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xEA, 0xEA, 0xEA});  // LDA #$FF; STA $222A; NOPs
  t.step();
  EXPECT_EQ(sa1_instructions_executed(t.c), 0u) << "held in reset from power-on";
  // Bit 5 is reset. Holding it here and clearing it in start gives the edge that loads PC from the
  // vector.
  t.mw(0x2200, 0x20);
  t.start(0x8100);
  EXPECT_EQ(t.pc(), 0x8100);
  EXPECT_EQ(t.c->cpu->regPB, 0);
  t.step();
  t.step();
  // Set by the program's own STA, so it shows below whether a write to $2200 restarted the chip.
  // The next instruction is at 0x8100 + 2 + 3 = 0x8105.
  EXPECT_EQ(t.c->st.reg.sa1IramEnable, 0xFF);
  t.mw(0x2200, 0x00);  // already running: no restart
  EXPECT_EQ(t.pc(), 0x8105);
  EXPECT_EQ(t.c->st.reg.sa1IramEnable, 0xFF);
  // Here the reset bit goes up and down again, so the chip starts over, and its code has to enable
  // the I-RAM pages afresh.
  t.mw(0x2200, 0x20);
  t.mw(0x2200, 0x00);
  EXPECT_EQ(t.pc(), 0x8100);
  EXPECT_EQ(t.c->st.reg.sa1IramEnable, 0x00);
  // Bit 6 pauses the SA-1 without losing its place.
  t.mw(0x2200, 0x40);
  const uint64_t done = sa1_instructions_executed(t.c);
  sa1_sync(t.c, sa1_master_clock(t.c) + 1000);
  EXPECT_EQ(sa1_instructions_executed(t.c), done);
  EXPECT_EQ(t.pc(), 0x8100);
}

TEST(Sa1Memory, BwRamWritesObeyTheProtectedAreaAndTheEnables) {
  Sa1Chip t;
  t.mw(0x6000, 0x11);
  t.sw(0x6001, 0x22);
  t.sw(0x400002, 0x33);
  EXPECT_EQ(t.bw[0], 0) << "exponent 15 at reset protects all of BW-RAM";
  EXPECT_EQ(t.bw[1], 0);
  EXPECT_EQ(t.bw[2], 0);
  t.mw(0x2228, 0x00);  // only the first 256 bytes
  // The protected area is 256 bytes shifted left by the exponent: with 0, offset 0xFF is inside
  // and 0x100 just outside, while 15 gave 8 MiB, more than the 64 KiB present.
  t.mw(0x60FF, 0x44);
  t.mw(0x6100, 0x55);
  t.sw(0x4000FF, 0x66);
  EXPECT_EQ(t.bw[0xFF], 0);
  EXPECT_EQ(t.bw[0x100], 0x55);
  t.mw(0x2226, 0x80);
  t.mw(0x60FF, 0x44);
  EXPECT_EQ(t.bw[0xFF], 0x44);
  // The main CPU's enable is taken away first, so the next write succeeds through the SA-1's own
  // enable in $2227.
  t.mw(0x2226, 0x00);
  t.sw(0x2227, 0x80);
  t.sw(0x400010, 0x77);
  EXPECT_EQ(t.bw[0x10], 0x77);
  // The main window bank moves the main CPU's $6000 window in 8 KiB steps;
  // banks $40-$4F see BW-RAM linearly.
  t.mw(0x2224, 0x01);
  // Offset 0x2000 lies past the 256 protected bytes, so this write needs no enable.
  t.mw(0x6000, 0x88);
  EXPECT_EQ(t.bw[0x2000], 0x88);
  EXPECT_EQ(sa1_cpu_read(t.c, 0x40, 0x2000, 0), 0x88);
}

TEST(Sa1Memory, IramWritesNeedThePageEnableOfTheWritingCpu) {
  Sa1Chip t;
  t.mw(0x3000, 0x11);
  EXPECT_EQ(t.c->st.iram[0], 0);
  // One bit for each 256-byte page, so 0x01 opens $3000-$30FF and the write to $3100 is dropped.
  t.mw(0x2229, 0x01);
  t.mw(0x3000, 0x11);
  t.mw(0x3100, 0x22);
  EXPECT_EQ(t.c->st.iram[0], 0x11);
  EXPECT_EQ(t.c->st.iram[0x100], 0);
  t.sw(0x0101, 0x33);  // SA-1 page enables are its own
  EXPECT_EQ(t.c->st.iram[0x101], 0);
  t.sw(0x222A, 0x02);
  t.sw(0x0101, 0x33);
  t.sw(0x3102, 0x44);
  EXPECT_EQ(t.c->st.iram[0x101], 0x33);
  EXPECT_EQ(t.c->st.iram[0x102], 0x44);
  // Reading needs no enable: the main CPU has page 1 closed and still gets the byte.
  EXPECT_EQ(t.mr(0x3101), 0x33);
  EXPECT_EQ(t.sr(0x3101), 0x33);
}

TEST(Sa1Memory, BitmapViewWritesOnlyThePixelsBits) {
  Sa1Chip t;
  t.sw(0x2227, 0x80);
  t.sw(0x2225, 0x80);  // window shows the bitmap, bank 0
  t.bw[0] = 0x05;
  t.sw(0x6001, 0x0B);  // 4 bits a pixel: odd pixel is the high nibble
  EXPECT_EQ(t.bw[0], 0xB5);
  EXPECT_EQ(t.sr(0x6000), 0x05);
  EXPECT_EQ(t.sr(0x600001), 0x0B);
  t.sw(0x223F, 0x80);  // 2 bits a pixel
  t.bw[1] = 0xFF;
  // Pixel 5 is byte 5 / 4 = 1 and bit (5 % 4) * 2 = 2, so 0xFF loses 0x0C and becomes 0xF3; pixel
  // 6 beside it still reads 3.
  t.sw(0x600005, 0x00);  // byte 1, bits 2-3
  EXPECT_EQ(t.bw[1], 0xF3);
  EXPECT_EQ(t.sr(0x600006), 3);
}

TEST(Sa1Vectors, SwitchesReplaceTheMainCpusNmiAndIrqVectors) {
  Sa1Chip t;
  t.rom[0x7FEA] = 0xAA;
  t.rom[0x7FEE] = 0xBB;
  t.sw(0x220C, 0x34);
  t.sw(0x220D, 0x12);
  t.sw(0x220E, 0x78);
  t.sw(0x220F, 0x56);
  EXPECT_EQ(t.mr(0xFFEA), 0xAA);
  EXPECT_NE(sa1_cpu_memory_ptr(t.c, 0, 0xFFEA), nullptr);
  t.sw(0x2209, 0x10);
  EXPECT_EQ(t.mr(0xFFEA), 0x34);
  EXPECT_EQ(t.mr(0xFFEB), 0x12);
  EXPECT_EQ(sa1_cpu_read(t.c, 0x80, 0xFFEA, 0), 0x34);
  // No direct pointer may be given while the switch is on, as it would lead to the ROM's 0xAA and
  // miss the replacement.
  EXPECT_EQ(sa1_cpu_memory_ptr(t.c, 0, 0xFFEA), nullptr);
  EXPECT_EQ(t.mr(0xFFEE), 0xBB);
  EXPECT_EQ(t.mr(0x2300) & 0x50, 0x10);
  t.sw(0x2209, 0x40);
  EXPECT_EQ(t.mr(0xFFEE), 0x78);
  EXPECT_EQ(t.mr(0xFFEF), 0x56);
  EXPECT_EQ(t.mr(0xFFEA), 0xAA);
  EXPECT_EQ(t.mr(0x2300) & 0x50, 0x40);
}

TEST(Sa1Interrupts, NmiFromTheMainCpuEntersTheSa1VectorOnceAndIrqsFollowTheirSources) {
  Sa1Chip t;
  // I-RAM writable (the stack), enable NMI, IRQ from main and DMA; CLI; BRA *.
  t.code(0x8100, {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0xB0, 0x8D, 0x0A, 0x22, 0x58, 0x80, 0xFE});
  t.code(0x8200, {0xEA, 0xEA, 0xA9, 0x10, 0x8D, 0x0B, 0x22, 0x40});  // NOP NOP; clear NMI; RTI
  t.code(0x8300, {0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x40});              // clear IRQ from main; RTI
  t.mw(0x2205, 0x00);
  t.mw(0x2206, 0x82);
  t.mw(0x2207, 0x00);
  t.mw(0x2208, 0x83);
  t.start(0x8100);
  // Five steps run up to and including CLI, leaving PC on the BRA at 0x810B, the address both
  // handlers must return to.
  for (int i = 0; i < 5; i++) t.step();
  t.mw(0x2200, 0x10);  // NMI to the SA-1 (stays running)
  EXPECT_EQ(t.sr(0x2301) & 0x10, 0x10);
  // Taking the interrupt is a step of its own: PC stands at the handler with none of it run.
  t.step();
  EXPECT_EQ(t.pc(), 0x8200);
  t.step();
  EXPECT_EQ(t.pc(), 0x8201) << "a pending NMI is entered once, not again before the handler runs";
  for (int i = 0; i < 4; i++) t.step();
  EXPECT_EQ(t.sr(0x2301) & 0x10, 0);
  EXPECT_EQ(t.pc(), 0x810B);
  // Bit 7 asks for the IRQ and the low four bits carry the message, so $2301 shows both as 0x83.
  t.mw(0x2200, 0x83);  // IRQ to the SA-1 with message 3
  EXPECT_EQ(t.sr(0x2301), 0x83);
  t.step();
  EXPECT_EQ(t.pc(), 0x8300);
  // The handler clears the source before RTI; with it still pending the IRQ would be entered
  // again.
  for (int i = 0; i < 3; i++) t.step();
  EXPECT_EQ(t.pc(), 0x810B);
  t.step();
  EXPECT_EQ(t.pc(), 0x810B) << "cleared source: no further IRQ";
  // To the main CPU: pending until it clears it, visible when enabled.
  t.sw(0x2209, 0x85);
  EXPECT_EQ(sa1_cpu_irq_pending(t.c), 0);
  t.mw(0x2201, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(t.c), 1);
  EXPECT_EQ(t.mr(0x2300), 0x85);
  t.mw(0x2202, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(t.c), 0);
}

namespace {

// The timer runs while the SA-1 is held in reset; pending is $2301 bit 6.
bool timer_fired(Sa1Chip& t, uint64_t clocks) {
  // Reports just this span: the flag is read after the time has passed and then cleared through
  // $220B, so the next call starts from a clear flag.
  sa1_sync(t.c, sa1_master_clock(t.c) + clocks);
  const bool fired = t.sr(0x2301) & 0x40;
  t.sw(0x220B, 0x40);
  return fired;
}

}  // namespace

TEST(Sa1Timer, HCompareZeroFiresEachLineAndVAloneOnceAFrame) {
  Sa1Chip t;
  t.sw(0x2210, 0x01);  // H enable, compare 0
  EXPECT_FALSE(timer_fired(t, 1362));
  EXPECT_TRUE(timer_fired(t, 2)) << "the start of line 1";
  EXPECT_FALSE(timer_fired(t, 1362));
  EXPECT_TRUE(timer_fired(t, 2));

  Sa1Chip v;
  v.sw(0x2214, 5);
  v.sw(0x2210, 0x02);  // V alone
  EXPECT_FALSE(timer_fired(v, 1364 * 5 - 2));
  EXPECT_TRUE(timer_fired(v, 2));
  EXPECT_FALSE(timer_fired(v, 1364 * 261));
  EXPECT_TRUE(timer_fired(v, 1364)) << "once a 262-line frame";

  Sa1Chip hv;
  // The compare value counts in units of 4 clocks, so 10 matches at 40, which the 38 + 2 below
  // reaches.
  hv.sw(0x2212, 10);  // H 40, line 3
  hv.sw(0x2214, 3);
  hv.sw(0x2210, 0x03);
  EXPECT_FALSE(timer_fired(hv, 1364 * 3 + 38));
  EXPECT_TRUE(timer_fired(hv, 2));
}

TEST(Sa1Timer, LinearModeCountsLinesOf2048UpTo511AndLatchesOnRead) {
  Sa1Chip t;
  t.sw(0x2210, 0x80);
  sa1_sync(t.c, 2048ull * 511 + 400);
  EXPECT_EQ(t.sr(0x2302), 100);  // H / 4, low byte; latches H and V
  EXPECT_EQ(t.sr(0x2303), 0);
  EXPECT_EQ(t.sr(0x2304), 0xFF);
  EXPECT_EQ(t.sr(0x2305), 0x01);
  sa1_sync(t.c, 2048ull * 512 + 400);
  EXPECT_EQ(t.sr(0x2304), 0xFF) << "the latch holds until $2302 is read";
  t.sr(0x2302);
  EXPECT_EQ(t.sr(0x2304), 0);
  EXPECT_EQ(t.sr(0x2305), 0);
  t.sw(0x2211, 0);
  t.sr(0x2302);
  EXPECT_EQ(t.sr(0x2304) | t.sr(0x2302), 0);
}

TEST(Sa1Timing, EachBwRamAccessAddsAWaitCycle) {
  Sa1Chip t;
  t.code(0x8100, {0xEE, 0x00, 0x30,    // INC $3000 (I-RAM)
                  0xEE, 0x00, 0x60,    // INC $6000 (BW-RAM, read and write)
                  0xAD, 0x00, 0x60,    // LDA $6000
                  0xAD, 0x00, 0x30});  // LDA $3000
  t.start(0x8100);
  // Both steps run the same INC, so the difference is the memory alone: a read and a write wait
  // one SA-1 cycle of 2 master clocks each, 4 in all. The enables are not set, so the waits count
  // even though the writes are refused.
  const uint64_t iram = t.step(), bwram = t.step();
  EXPECT_EQ(bwram, iram + 4);
  const uint64_t bwLoad = t.step(), iramLoad = t.step();
  EXPECT_EQ(bwLoad, iramLoad + 2);
}

TEST(Sa1Timing, RomAccessesWaitWhileTheMainCpuIsOnRom) {
  Sa1Chip t;
  t.code(0x8100, {0xEA, 0xEA, 0xEA});
  t.start(0x8100);
  const uint64_t free = t.step();
  // Sets where the main CPU's bus stands: $80:8000 is ROM, so both compete for it, while $7E:0000
  // below is work RAM.
  sa1_set_cpu_bus_address(t.c, 0x808000);
  EXPECT_EQ(t.step(), free + 2) << "the opcode fetch waited";
  sa1_set_cpu_bus_address(t.c, 0x7E0000);
  EXPECT_EQ(t.step(), free);
}

TEST(Sa1Map, RomBlocksFollowTheirMegabyteOnlyWhenAskedInLowBanksAndAlwaysInHighBanks) {
  std::vector<uint8_t> rom(0x800000);
  // The first byte of each megabyte names it, so one read tells which megabyte a block shows.
  for (uint32_t mb = 0; mb < 8; mb++) rom[mb << 20] = (uint8_t)(0xA0 + mb);
  Sa1* c = sa1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  EXPECT_EQ(sa1_cpu_read(c, 0x20, 0x8000, 0), 0xA1) << "block 1 linear";
  EXPECT_EQ(sa1_cpu_read(c, 0xD0, 0x0000, 0), 0xA1);
  // $2221 governs block 1, seen at banks $20 and $D0. Without bit 7 the new megabyte shows in the
  // high bank alone.
  sa1_cpu_write(c, 0, 0x2221, 0x05);  // megabyte 5, mode bit clear
  EXPECT_EQ(sa1_cpu_read(c, 0x20, 0x8000, 0), 0xA1);
  EXPECT_EQ(sa1_cpu_read(c, 0xD0, 0x0000, 0), 0xA5);
  sa1_cpu_write(c, 0, 0x2221, 0x85);
  EXPECT_EQ(sa1_cpu_read(c, 0x20, 0x8000, 0), 0xA5);
  EXPECT_EQ(sa1_bus_read(c, 0x208000), 0xA5);
  EXPECT_EQ(sa1_cpu_read(c, 0x50, 0x0000, 0x77), 0x77) << "unmapped: the caller's open bus";
  EXPECT_EQ(sa1_cpu_read(c, 0x00, 0x6000, 0x66), 0x66) << "no BW-RAM: open bus";
  EXPECT_EQ(sa1_cpu_memory_ptr(c, 0x00, 0x6000), nullptr);
  EXPECT_EQ(sa1_bus_read(c, 0x002250), 0xFF) << "unmapped SA-1 register";
  sa1_destroy(c);
  EXPECT_EQ(sa1_cpu_read(nullptr, 0, 0x3000, 0x42), 0x42);
}

TEST(Sa1State, BlockIs2238BytesAndAChipHeldInResetStaysHeld) {
  Sa1Chip a;
  a.mw(0x2229, 0xFF);
  a.mw(0x3010, 0x99);
  const std::vector<uint8_t> block = saved(a);
  EXPECT_EQ(block.size(), 2238u);
  Sa1Chip b;
  b.mw(0x2200, 0x00);  // running before the load
  SaveLoadHandler h = saveload_memory_load(block.data(), block.size());
  sa1_saveload(b.c, &h);
  ASSERT_FALSE(h.failed);
  EXPECT_EQ(b.c->st.reg.held, 1);
  EXPECT_EQ(b.c->st.iram[0x10], 0x99);
  sa1_sync(b.c, 1000);
  EXPECT_EQ(sa1_instructions_executed(b.c), 0u);
  EXPECT_EQ(saved(b).size(), block.size());
}

TEST(Sa1State, DamagedBlocksAreRefusedAndChangeNothing) {
  Sa1Chip a;
  const std::vector<uint8_t> good = saved(a);
  // kRegs skips the 28 bytes ahead of the registers; kTail adds 128, the 2048 of I-RAM and 16
  // more. The last case then hits byte 2220 + 17 = 2237, the final one of the 2238.
  constexpr size_t kRegs = 28, kTail = 28 + 128 + 2048 + 16;
  // The counters are stored low byte first: 0x08 in H's second byte is 2048 and 0x02 in V's is
  // 512, each one past the largest count of the linear timer.
  const std::vector<DamageCase> cases = {
      {"protected-area exponent", kRegs + 47, 16},
      {"colour depth code", kRegs + 58, 3},
      {"width exponent", kRegs + 57, 6},
      {"DMA source kind", kRegs + 55, 4},
      {"bit count", kRegs + 106, 0},
      {"bit offset", kRegs + 107, 8},
      {"ROM block megabyte", kRegs + 38, 8},
      {"result past 40 bits", kRegs + 101, 1},
      {"held flag", kRegs + 2, 2},
      {"H counter", kTail + 1, 0x08},
      {"V counter", kTail + 5, 0x02},
      {"row counter", kTail + 6, 16},
      {"interrupt kind", kTail + 9, 3},
      {"main bus address", kTail + 17, 0x01},
  };
  struct Fresh {
    Sa1Chip t;
  };
  expect_damaged_blocks_refused<Fresh>(
      good, cases, [](Fresh& f) { return saved(f.t); },
      [](Fresh& f, SaveLoadHandler* h) { sa1_saveload(f.t.c, h); });
}

TEST(Sa1Observer, WatchedPcsAreReportedBeforeTheyRun) {
  Sa1Chip t;
  t.code(0x8100, {0xEA, 0xEA, 0x80, 0xFC});  // NOP; NOP; BRA $8100
  struct Seen {
    std::vector<uint32_t> pcs;
  } seen;
  const uint32_t watch[] = {0x008101};
  EXPECT_EQ(sa1_set_observer(t.c, watch, 5, nullptr, nullptr), 0);
  const uint32_t bad[] = {0x1000000};
  EXPECT_EQ(sa1_set_observer(t.c, bad, 1, [](void*, const Sa1ObserverEvent*) {}, nullptr), 0);
  ASSERT_EQ(sa1_set_observer(t.c, watch, 1,
                             [](void* u, const Sa1ObserverEvent* e) {
                               static_cast<Seen*>(u)->pcs.push_back(e->pc);
                               EXPECT_EQ(e->iramSize, 2048u);
                             },
                             &seen),
            1);
  t.start(0x8100);
  // Six steps are two rounds of the three-instruction loop, so $8101 comes up twice.
  for (int i = 0; i < 6; i++) t.step();
  EXPECT_EQ(seen.pcs, (std::vector<uint32_t>{0x008101, 0x008101}));
  sa1_reset(t.c);
  t.start(0x8100);
  t.step();
  t.step();
  EXPECT_EQ(seen.pcs.size(), 3u) << "the observer survives a reset";
  EXPECT_EQ(sa1_set_observer(t.c, nullptr, 0, nullptr, nullptr), 1);
}
