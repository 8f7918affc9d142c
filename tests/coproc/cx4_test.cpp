// CX4 core: the instruction set, shifts at 24 and 25, data RAM addressing,
// bus operations, cache pages, DMA with its ROM-to-ROM lock, the clock
// conversion, the register window and vectors, the IRQ, the run ring and
// the state blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "coproc/cx4.h"
#include "coproc/cx4_internal.h"
#include "damaged_state.h"
#include "base/saveload.h"
#include "snes/cart.h"

namespace {

// A CX4 over a 512 KiB ROM whose program pages start at $00:8000 (ROM
// offset 0; page n at offset n x 512).
struct Hg {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x80000);
  std::vector<uint8_t> sram = std::vector<uint8_t>(0x2000);
  Cx4* c = nullptr;
  // Absolute time in clocks, as cx4_sync expects it; sync() adds to it, so it never runs
  // backwards.
  uint64_t clock = 0;

  Hg() {
    c = cx4_create(rom.data(), (uint32_t)rom.size(), sram.data(), (uint32_t)sram.size());
    // With the table ready, the RDROM programs read real entries instead of zeros with a warning.
    cx4_synthesize_data_rom(c);
  }
  ~Hg() { cx4_destroy(c); }
  // A copy would hold the same chip pointer, and both destructors would destroy it.
  Hg(const Hg&) = delete;
  Hg& operator=(const Hg&) = delete;

  // Words are stored low byte first. Tests call this after the chip was created and the chip still
  // runs the new words, so it reads this very buffer.
  void program(std::initializer_list<uint16_t> words, uint32_t page = 0) {
    uint32_t at = page * 512;
    for (uint16_t w : words) {
      rom[at++] = (uint8_t)w;
      rom[at++] = (uint8_t)(w >> 8);
    }
  }
  void w(uint16_t address, uint8_t v) { cx4_write(c, address, v); }
  uint8_t r(uint16_t address) { return cx4_read(c, address); }
  // Sets the base to $00:8000 and the page, then writes the program counter. That last write is
  // the start signal, so everything else must be in place before it.
  void start(uint8_t pc = 0, uint8_t page = 0) {
    w(0x7F49, 0x00);
    w(0x7F4A, 0x80);
    w(0x7F4B, 0x00);
    w(0x7F4D, page);
    w(0x7F4E, 0x00);
    w(0x7F4F, pc);
  }
  void sync(uint64_t clocks) {
    clock += clocks;
    cx4_sync(c, clock);
  }
  bool busy() { return (r(0x7F5E) & 0xC0) != 0; }
  bool run() {
    // Gives up after 1000 rounds of 10000 clocks, so a program that never halts yields false
    // instead of hanging the test.
    for (int i = 0; i < 1000 && busy(); i++) sync(10000);
    return !busy();
  }
  const Cx4Regs& reg() const { return c->st.reg; }
};

// One instruction test: the words run from the start of page 0, then `a` and the chosen flags are
// compared.
struct OpCase {
  const char* name;
  std::vector<uint16_t> words;  // HALT appended
  uint32_t a;
  int flagN, flagZ, flagC;  // -1: not checked
};

// GoogleTest finds this by its argument type and prints the case name in messages instead of the
// raw bytes of the struct.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

class Cx4Ops : public testing::TestWithParam<OpCase> {};

TEST_P(Cx4Ops, ProgramLeavesAccumulatorAndFlags) {
  const OpCase& oc = GetParam();
  Hg h;
  std::vector<uint16_t> words = oc.words;
  // Cases with jumps carry their own HALT as well, to stop before code that is reached only
  // through a jump or call.
  words.push_back(0xFC00);
  // Hg::program takes an initializer_list, which cannot be made from a vector at run time, so the
  // bytes are laid out here.
  uint32_t at = 0;
  for (uint16_t w : words) {
    h.rom[at++] = (uint8_t)w;
    h.rom[at++] = (uint8_t)(w >> 8);
  }
  h.start();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.reg().a, oc.a) << oc.name;
  if (oc.flagN >= 0) {
    EXPECT_EQ(h.reg().n, oc.flagN) << oc.name;
  }
  if (oc.flagZ >= 0) {
    EXPECT_EQ(h.reg().z, oc.flagZ) << oc.name;
  }
  if (oc.flagC >= 0) {
    EXPECT_EQ(h.reg().c, oc.flagC) << oc.name;
  }
}

// Sample traces: AddImmediateToShiftedA loads 1, shifts it left by 8 and adds 2, giving 0x102.
// SubBorrows computes 1 - 2 = 0xFFFFFF with C = 0, so a clear carry means a borrow. CallAndReturn
// calls word 4, which sets A to 1, and returns to word 1, which adds 0x10. A shift by 24 moves all
// bits out, while a shift by 25 leaves A as it was. Jump targets count words, not bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Cx4Ops,
    testing::Values(
        OpCase{"AddImmediateToShiftedA", {0x6401, 0x8602}, 0x000102, 0, 0, 0},
        OpCase{"AddCarriesOut", {0x6051, 0x8401}, 0, 0, 1, 1},
        OpCase{"SubBorrows", {0x6401, 0x9402}, 0xFFFFFF, 1, 0, 0},
        OpCase{"ReverseSub", {0x6401, 0x8C05}, 4, 0, 0, 1},
        OpCase{"AsrBy24FillsWithTheSign", {0x6056, 0xCC18}, 0xFFFFFF, 1, 0, -1},
        OpCase{"AsrBy25LeavesA", {0x6056, 0xCC19}, 0x800000, 1, 0, -1},
        OpCase{"AsrBy4", {0x6056, 0xCC04}, 0xF80000, 1, 0, -1},
        OpCase{"RorBy24LeavesA", {0x6056, 0xD418}, 0x800000, 1, 0, -1},
        OpCase{"RorBy25LeavesA", {0x6412, 0xD419}, 0x000012, 0, 0, -1},
        OpCase{"RorBy4", {0x6412, 0xD404}, 0x200001, 0, 0, -1},
        OpCase{"LsrBy24Clears", {0x6056, 0xC418}, 0, 0, 1, -1},
        OpCase{"LsrBy25LeavesA", {0x6056, 0xC419}, 0x800000, 1, 0, -1},
        OpCase{"LslBy24Clears", {0x6401, 0xDC18}, 0, 0, 1, -1},
        OpCase{"LslBy25LeavesA", {0x6401, 0xDC19}, 1, 0, 0, -1},
        OpCase{"LslBy4", {0x6401, 0xDC04}, 0x10, 0, 0, -1},
        OpCase{"SignExtendFrom8", {0x6480, 0x5900}, 0xFFFF80, 1, 0, -1},
        OpCase{"SignExtendFrom16", {0x6480, 0xDC08, 0x5A00}, 0xFF8000, 1, 0, -1},
        OpCase{"Xnor", {0x640F, 0xA4F0}, 0xFFFF00, 1, 0, -1},
        OpCase{"XorShifted", {0x6401, 0xAE01}, 0x000101, 0, 0, -1},
        OpCase{"AndImmediate", {0x6051, 0xB480}, 0x80, 0, 0, -1},
        OpCase{"OrRegister", {0x6401, 0xB854}, 0x00FFFF, 0, 0, -1},
        OpCase{"MulLowWord", {0x6403, 0x9C05, 0x6002}, 15, -1, -1, -1},
        OpCase{"MulSignedByUnsigned", {0x6051, 0x9C05, 0x6002}, 0xFFFFFB, -1, -1, -1},
        OpCase{"MulHighWord", {0x6051, 0x9C05, 0x6001}, 0xFFFFFF, -1, -1, -1},
        OpCase{"CompareSetsFlagsOnly", {0x6405, 0x5405}, 5, 0, 1, 1},
        OpCase{"SwapWithRegister", {0x6407, 0xE063, 0x6409, 0xF003}, 7, -1, -1, -1},
        OpCase{"ClearAll", {0x6407, 0xF800}, 0, -1, -1, -1},
        OpCase{"JumpSkipsWords", {0x6401, 0x0805, 0x6402, 0xFC00, 0x0000, 0x8401}, 2, -1, -1, -1},
        OpCase{"CallAndReturn", {0x2804, 0x8410, 0xFC00, 0x0000, 0x6401, 0x3C00}, 0x11, -1, -1, -1},
        OpCase{"JumpIfZero", {0x5400, 0x0C04, 0x6402, 0xFC00, 0x6407}, 7, -1, -1, -1},
        OpCase{"JumpIfCarryNotTaken", {0x6400, 0x5401, 0x6402, 0x1005, 0x6403}, 3, -1, -1, -1},
        OpCase{"SkipWhenZeroMatches", {0x5400, 0x2601, 0x6402, 0x8401}, 1, -1, -1, -1},
        OpCase{"RdromByAccumulator", {0x6405, 0x7000, 0x6008}, 0x199999, -1, -1, -1},
        OpCase{"RdromByWord", {0x7740, 0x6008}, 0x010000, -1, -1, -1},
        OpCase{"PageRegisterBytes", {0x7C34, 0x7DFF, 0x6028}, 0x7F34, -1, -1, -1}),
    [](const testing::TestParamInfo<OpCase>& i) { return std::string(i.param.name); });

}  // namespace

TEST(Cx4Memory, DataRamAddressAboveBffLoses400) {
  Hg h;
  // ramData = $5A; A = $C05; data RAM[A] = byte 0 of ramData; then DPR form at $C06.
  h.program({0x645A, 0xE00C, 0x640C, 0xDC08, 0x8405, 0xE800, 0x6406, 0xE01C, 0xEC00, 0xFC00});
  h.start();
  ASSERT_TRUE(h.run());
  // $C05 - $400 = $805, which the CPU sees at $6000 + $805.
  EXPECT_EQ(h.r(0x6805), 0x5A);
  EXPECT_EQ(h.r(0x7805), 0x5A) << "both CPU windows show data RAM";
  EXPECT_EQ(h.r(0x6C05), 0) << "register window, not RAM";
  // The second store takes its address from the pointer register, loaded with 6 from A, plus an
  // immediate of 0.
  EXPECT_EQ(h.r(0x6006), 0x5A) << "DPR + imm: $006";
  EXPECT_EQ(cx4_ram_ptr(h.c, 0x6805), &h.c->st.ram[0x805]);
  // Data RAM is 0xC00 bytes, so $6BFF is its last address in this window. $6C00 lies one past the
  // end and $5FFF one before the start.
  EXPECT_EQ(cx4_ram_ptr(h.c, 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_ptr(h.c, 0x5FFF), nullptr);
}

TEST(Cx4Memory, BusReadThroughMarWaitsForItsCountdown) {
  Hg h;
  h.w(0x6005, 0x77);
  // A = $6005 -> MAR; read register $2E (bus read, countdown R + 1); WAIT; A = MBR.
  h.program({0x6460, 0xDC08, 0x8405, 0xE013, 0x602E, 0x1C00, 0x6003, 0xFC00});
  h.start();
  ASSERT_TRUE(h.run());
  // The address is the chip's own data RAM seen from the bus. Without the WAIT, A would be loaded
  // from MBR before the countdown had delivered the byte.
  EXPECT_EQ(h.reg().a, 0x77u);
  EXPECT_FALSE(+h.c->st.io.busBusy);
}

TEST(Cx4Memory, BusWriteLandsInSaveRam) {
  Hg h;
  // MBR = $3C; MAR = $700000 + 4 via A; write register $2F; WAIT.
  h.program({0x653C, 0x6470, 0xDC10, 0x8404, 0xE013, 0xE02F, 0x1C00, 0xFC00});
  h.start();
  ASSERT_TRUE(h.run());
  // The byte shows up in the test's own vector: the chip writes through the pointer given to
  // cx4_create.
  EXPECT_EQ(h.sram[4], 0x3C);
}

TEST(Cx4Cache, TagsAreZeroAfterResetSoPageZeroIsResident) {
  Hg h;
  cx4_reset(h.c);
  EXPECT_EQ(+h.c->st.io.tag[0], 0u);
  EXPECT_EQ(+h.c->st.io.tag[1], 0u);
  // Program base 0 and page 0: page address 0 matches the tag, no load.
  h.w(0x7F4F, 0x00);
  h.sync(22);
  // 22 clocks convert to 20 cycles. None of them goes to a page load, so the instruction count
  // equals the cycle count.
  EXPECT_EQ(h.c->cycles, 20u);
  EXPECT_EQ(cx4_instructions_executed(h.c), 20u) << "every cycle ran an instruction";
}

TEST(Cx4Cache, FirstRunLoadsThePageAtTheRomWait) {
  Hg h;
  h.program({0xFC00});
  h.start();
  h.sync(2000);  // 1,862 cycles: 256 words at R + 1 = 4, then HALT
  EXPECT_FALSE(h.busy());
  EXPECT_EQ(+h.c->st.io.tag[1], 0x008000u) << "loaded into the other slot";
  EXPECT_EQ(+h.c->st.io.slot, 1);
  EXPECT_EQ(cx4_instructions_executed(h.c), 1u);
  // The load costs 1024 cycles and HALT one. The other 837 of the grant are still counted although
  // the program has ended.
  EXPECT_EQ(h.c->cycles, 1862u);
}

TEST(Cx4Dma, CopiesRomIntoDataRamAtBusTime) {
  Hg h;
  for (int i = 0; i < 16; i++) h.rom[i] = (uint8_t)(0x40 + i);
  // Three bytes of source, two of length and three of destination, low byte first, in $7F40 to
  // $7F47.
  const uint8_t regs[8] = {0x00, 0x80, 0x00, 16, 0, 0x00, 0x60, 0x00};  // $00:8000 -> $00:6000, 16 bytes
  for (int i = 0; i < 8; i++) h.w((uint16_t)(0x7F40 + i), regs[i]);
  EXPECT_TRUE(cx4_owns_bus(h.c));
  EXPECT_EQ(h.r(0x7F5E) & 0x80, 0x80);
  // 200 clocks come to about 186 cycles, enough for 16 bytes with the wait states included.
  h.sync(200);
  EXPECT_FALSE(cx4_owns_bus(h.c));
  for (int i = 0; i < 16; i++) EXPECT_EQ(h.r((uint16_t)(0x6000 + i)), 0x40 + i);
}

TEST(Cx4Dma, RomToRomLocksAndRestartsAfterUnlock) {
  Hg h;
  const uint8_t regs[8] = {0x00, 0x80, 0x00, 4, 0, 0x00, 0x90, 0x00};  // $00:8000 -> $00:9000
  for (int i = 0; i < 8; i++) h.w((uint16_t)(0x7F40 + i), regs[i]);
  h.sync(100);
  EXPECT_EQ(cx4_locked(h.c), 1);
  EXPECT_TRUE(+h.c->st.io.dmaPending);
  EXPECT_EQ(h.r(0x7F5E) & 0x80, 0x80) << "status keeps reporting the DMA";
  // Writing $7F53 lifts the lock but leaves the transfer pending, so the next sync runs into the
  // same ROM-to-ROM conflict. Both ends of the copy are in ROM at $8000 and above.
  h.w(0x7F53, 0);
  EXPECT_EQ(cx4_locked(h.c), 0);
  h.sync(100);
  EXPECT_EQ(cx4_locked(h.c), 1) << "the pending DMA starts again and locks again";
}

TEST(Cx4Clock, CyclesTotalTheConvertedClocksHoweverSyncsAreSpaced) {
  struct Case {
    uint64_t clocks;
    uint64_t cycles;
  };
  const Case cases[] = {{1, 0}, {2, 1}, {22, 20}, {1000, 931}};
  // The fraction of a cycle left by one sync must carry into the next. If each call rounded down
  // by itself, steps of one clock would never earn a cycle, as the case {1, 0} shows.
  for (uint64_t step : {1ull, 7ull, 1000ull}) {
    for (const Case& c : cases) {
      Hg h;
      h.w(0x7F55, 0);  // suspended: a busy chip that burns one cycle a step
      // The last step is trimmed to the clocks that remain: 22 clocks in steps of 7 become 7, 7, 7
      // and 1.
      for (uint64_t t = 0; t < c.clocks; t += step) h.sync(std::min(step, c.clocks - t));
      EXPECT_EQ(h.c->cycles, c.cycles) << c.clocks << " clocks in steps of " << step;
    }
  }
}

TEST(Cx4Clock, IdleChipBanksNoTime) {
  Hg h;
  // Time that passes while the chip is idle is dropped. Were it saved, the program below would
  // start with millions of cycles in hand.
  h.sync(10000000);
  EXPECT_EQ(+h.c->st.budget, 0);
  EXPECT_EQ(h.c->cycles, 0u);
  h.program({0xFC00});
  h.start();
  h.sync(100);
  // 93 cycles granted; the page load alone takes 1,024, so the chip ends in debt.
  EXPECT_EQ(h.c->cycles, 1025u);
  // 93 granted minus 1025 spent is -932. Work that has begun is finished, and later grants pay for
  // it.
  EXPECT_LT(+h.c->st.budget, -900) << "only the time after the start was granted";
}

TEST(Cx4Window, ResetStateAndRegisterBytes) {
  Hg h;
  EXPECT_EQ(h.r(0x7F50), 0x33) << "waits 3 and 3";
  EXPECT_EQ(h.r(0x7F52), 1);
  h.w(0x7F50, 0xF2);
  // Each wait field keeps three bits, so the top bit of $F2 is lost and $72 comes back.
  EXPECT_EQ(h.r(0x7F50), 0x72);
  h.w(0x7F80, 0x11);  // R0 bytes at $7F80-$7F82
  h.w(0x7F81, 0x22);
  h.w(0x7F82, 0x33);
  EXPECT_EQ(+h.c->st.reg.r[0], 0x332211u);
  EXPECT_EQ(h.r(0x7FC1), 0x22) << "mirrored at $7FC0";
  // $7FAF is offset 47 = 15 x 3 + 2, the high byte of R15.
  h.w(0x7FAF, 0x44);
  EXPECT_EQ(+h.c->st.reg.r[15] >> 16, 0x44u);
  h.w(0x7F4E, 0xFF);
  EXPECT_EQ(h.r(0x7F4E), 0x7F);
  // Writing $7F56 suspends the chip for a set length, visible as bit 0 of $7F57; the write to
  // $7F5D ends the suspension early.
  h.w(0x7F56, 0);
  EXPECT_EQ(+h.c->st.io.suspendLength, 32);
  EXPECT_EQ(h.r(0x7F58), 0);
  EXPECT_EQ(h.r(0x7F57) & 1, 1);
  h.w(0x7F5D, 0);
  EXPECT_EQ(h.r(0x7F57) & 1, 0);
  cx4_reset(h.c);
  EXPECT_EQ(h.r(0x7F50), 0x33);
}

TEST(Cx4Window, VectorsWhileTheChipOwnsTheBus) {
  std::vector<uint8_t> rom(0x80000);
  Cart* cart = cart_init(nullptr);
  ASSERT_TRUE(cart_load(cart, CART_CX4, rom.data(), (uint32_t)rom.size(), 0));
  Cx4* c = cart->cx4;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cx4_firmware_loaded(c), 1) << "the loader provides the data ROM";
  for (int i = 0; i < 32; i++) cart_write(cart, 0x00, (uint16_t)(0x7F60 + i), (uint8_t)(0xC0 + i));
  // $00:FFE0 maps to ROM offset $7FE0 in this cartridge. The byte is set in the cartridge's own
  // ROM after loading, to tell it from the register at the same vector.
  cart->rom[0x7FE0] = 0x99;
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFE0), 0x99) << "the bus is free: ROM";
  // No clock runs here: the register writes alone make the chip own the bus, which turns the
  // vector reads over to its registers.
  const uint8_t regs[8] = {0x00, 0x80, 0x00, 4, 0, 0x00, 0x90, 0x00};  // ROM to ROM: stays pending
  for (int i = 0; i < 8; i++) cart_write(cart, 0x00, (uint16_t)(0x7F40 + i), regs[i]);
  ASSERT_TRUE(cx4_owns_bus(c));
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFE0), 0xC0);
  // While the chip owns the bus, $FFC0 to $FFFF show the registers $8080 lower: $FFFF reads $7F7F,
  // which was filled with $C0 + 31 = $DF.
  EXPECT_EQ(cart_read(cart, 0x80, 0xFFFF), 0xDF);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFC3), 4) << "DMA length byte";
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFD8), 0);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFD3) & 0x80, 0x80) << "status";
  cart_free(cart);
}

TEST(Cx4Irq, HaltRaisesTheIrqUnlessDisabled) {
  Hg h;
  h.program({0xFC00});
  h.start();
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(cx4_irq_pending(h.c));
  EXPECT_EQ(h.r(0x7F53) & 0x02, 0x02);
  // The status flag and the interrupt line are separate: this write clears the flag, and the line
  // stays up until cx4_irq_acknowledge.
  h.w(0x7F5E, 0);
  EXPECT_EQ(h.r(0x7F53) & 0x02, 0) << "$7F5E clears the flag";
  EXPECT_TRUE(cx4_irq_pending(h.c)) << "the line stays";
  cx4_irq_acknowledge(h.c);
  EXPECT_FALSE(cx4_irq_pending(h.c));

  h.w(0x7F51, 1);
  h.start();
  ASSERT_TRUE(h.run());
  EXPECT_FALSE(cx4_irq_pending(h.c));
  h.w(0x7F51, 0);
  // No sync follows this start, so HALT cannot have run and the write to $7F53 is what stops the
  // chip.
  h.start();
  h.w(0x7F53, 0);  // a halt by the CPU raises nothing
  EXPECT_FALSE(cx4_irq_pending(h.c));
}

TEST(Cx4RunRing, NewestRunsOldestFirst) {
  Hg h;
  // No time passes in this loop, so the records come from the starts themselves and not from
  // executed code.
  for (int i = 0; i < 5000; i++) {
    h.w(0x7F4D, (uint8_t)i);
    h.w(0x7F4F, (uint8_t)(i * 3));
    h.w(0x7F53, 0);
  }
  EXPECT_EQ(cx4_run_ring_count(h.c), 5000u);
  Cx4RunRecord out[10];
  ASSERT_EQ(cx4_run_ring_copy(h.c, out, 10), 10);
  // Sequence numbers start at 0, so the ten newest of 5000 are 4990 to 4999. Page and counter wrap
  // to bytes: for 4990 they are 126 and 122.
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(out[i].sequence, 4990u + i);
    EXPECT_EQ(out[i].page, (uint8_t)(4990 + i));
    EXPECT_EQ(out[i].pc, (uint8_t)((4990 + i) * 3));
  }
  EXPECT_EQ(cx4_run_ring_copy(h.c, out, 0), 0);
  EXPECT_EQ(cx4_run_ring_copy(nullptr, out, 10), 0);
  cx4_reset(h.c);
  EXPECT_EQ(cx4_run_ring_count(h.c), 5000u) << "reset keeps the ring";
}

// ---- State blocks ----------------------------------------------------------------------

static std::vector<uint8_t> save_state(Cx4* c) {
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  cx4_saveload(c, &m);
  std::vector<uint8_t> buf(m.pos);
  SaveLoadHandler h = saveload_memory_save(buf.data(), buf.size());
  cx4_saveload(c, &h);
  return buf;
}

TEST(Cx4State, BlocksRoundTripAndTheClockTravelsApart) {
  Hg a;
  a.program({0x6401, 0x8401, 0x0801});  // A += 1 forever
  a.start();
  a.sync(5000);
  const std::vector<uint8_t> state = save_state(a.c);
  // 1024 + 3072 + 112 + 84 + 32 + 1 + 8 + 4 bytes; the damage test below derives its offsets from
  // this layout, so a new field means updating both.
  EXPECT_EQ(state.size(), 4337u);
  Hg b;
  SaveLoadHandler l = saveload_memory_load(state.data(), state.size());
  cx4_saveload(b.c, &l);
  ASSERT_FALSE(l.failed);
  // Saving again and comparing bytes covers every saved field at once, though the second chip has
  // an empty ROM.
  EXPECT_EQ(save_state(b.c), state);
  EXPECT_EQ(b.reg().a, a.reg().a);

  uint8_t clock[8];
  SaveLoadHandler s = saveload_memory_save(clock, sizeof clock);
  cx4_saveload_clock(a.c, &s);
  EXPECT_EQ(s.pos, 8u);
  SaveLoadHandler none = saveload_memory_save(nullptr, 0);
  cx4_saveload_clock(nullptr, &none);
  EXPECT_EQ(none.pos, 0u);
}

TEST(Cx4State, DamagedBlockIsRefused) {
  // Offsets of the sections inside the saved bytes, in saving order; the damaged bytes below are
  // addressed relative to them.
  const size_t reg = 1024 + 3072, io = reg + 112, stack = io + 84, remainder = stack + 32 + 1 + 8;
  Hg good;
  good.program({0x6401, 0x8401, 0x0801});
  good.start();
  good.sync(3000);
  // Each damaged byte puts a field outside its range: a slot other than 0 or 1, a wait above 7, a
  // page above 15 bits, a flag that is not 0 or 1. The chip must stay unchanged, so a loader has
  // to check the whole block before it applies any of it.
  expect_damaged_blocks_refused<Hg>(
      save_state(good.c),
      {{"cache slot", io + 41, 2}, {"ROM wait", io + 36, 8}, {"program page", io + 57, 0x80},
       {"PB", reg + 1, 0x80}, {"accumulator", reg + 11, 1}, {"flag", reg + 4, 2},
       {"remainder", remainder + 3, 0xFF}, {"stack entry", stack + 3, 0x80}},
      [](Hg& t) { return save_state(t.c); }, [](Hg& t, SaveLoadHandler* h) { cx4_saveload(t.c, h); });
}
