// SuperFX core: the instruction set with its prefixes and delay slots, the
// ROM and RAM buffers, the instruction cache, bus and cache timing, plotting
// in each colour depth, the sync rules, the main-CPU window and the state
// block.
#include <gtest/gtest.h>

#include <vector>

#include "coproc/superfx.h"
#include "coproc/superfx_internal.h"
#include "damaged_state.h"
#include "gsu_fixture.h"
#include "base/saveload.h"
#include "snes/cart.h"
#include "snes/snes_state.h"

namespace {

// Drives the SuperFX core with short programs given as opcode bytes and checks what they leave in
// registers, flags, memory and the clock budget. A test loads bytes into ROM, start sets the
// program counter, and then run carries the chip to its STOP, sync grants it some clocks, or
// sfx_run_one takes a single step. Registers are mostly written through the main CPU's $3000
// window, while timing and state tests also look at the core's own fields. Reset leaves a NOP in
// the pipeline, so the first step after start runs that NOP and fetches the first opcode.
struct OpCase {
  const char* name;
  std::vector<uint8_t> program;  // placed at $8000, STOP and NOP appended
  int reg;
  uint16_t value;
  // A mask of 0 makes the flag check pass for whatever the program leaves, so such a row tests its
  // register alone.
  uint16_t flagMask;
  uint16_t flags;
};

// gtest finds this by its name and argument types; without it a failing row would be printed as
// raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

class GsuOps : public testing::TestWithParam<OpCase> {};

TEST_P(GsuOps, ProgramLeavesRegisterAndFlags) {
  const OpCase& c = GetParam();
  Gsu g;
  std::vector<uint8_t> p = c.program;
  // The chip fetches the next byte while it runs the current one, so STOP gets a NOP behind it.
  // Rows that end in a jump or loop fall into the same pair.
  p.push_back(0x00);
  p.push_back(0x01);
  g.load(p);
  // A ROM bank maps 32 KiB at $8000, so bank 1:$8000 is offset 1 * $8000. Bit 7 of $99 is set,
  // which lets the sign-extending row expect $FF99.
  g.rom[0x8000] = 0x77;  // bank 1:$8000 and $8001, read by the GET rows
  g.rom[0x8001] = 0x99;
  g.start(0x8000);
  ASSERT_TRUE(g.run());
  EXPECT_EQ(g.r(c.reg), c.value) << c.name;
  EXPECT_EQ(g.sfr() & c.flagMask, c.flags) << c.name;
}

constexpr uint16_t Z = SFR_Z, CY = SFR_CY, S = SFR_S, OV = SFR_OV;

// In the bytes, $An is IBT Rn, $Fn is IWT Rn, $Bn is FROM Rn, $1n is TO Rn, and $3D, $3E and $3F
// are ALT1, ALT2 and ALT3. AddCarryAndZero thus sets R1 = $FFFF and R2 = 1, picks R1 as source and
// R3 as destination, and adds R2: $10000 keeps 0 and sets carry and zero. Carry means no borrow
// for subtraction: 3 - 5 clears it, so the following SBC gives 3 - 3 - 1 = $FFFF. The test name
// comes from the row, so names must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, GsuOps,
    testing::Values(
        OpCase{"IbtSignExtends", {0xA1, 0x80}, 1, 0xFF80, 0, 0},
        OpCase{"IwtLowByteFirst", {0xF3, 0x34, 0x12}, 3, 0x1234, 0, 0},
        OpCase{"AddCarryAndZero", {0xF1, 0xFF, 0xFF, 0xA2, 0x01, 0xB1, 0x13, 0x52}, 3, 0, Z | CY | S | OV, Z | CY},
        OpCase{"AddOverflow", {0xF1, 0xFF, 0x7F, 0xA2, 0x01, 0xB1, 0x13, 0x52}, 3, 0x8000, Z | CY | S | OV, S | OV},
        OpCase{"AdcAddsTheCarry", {0xF1, 0xFF, 0xFF, 0xA2, 0x01, 0xB1, 0x52, 0xB2, 0x13, 0x3D, 0x52}, 3, 3, 0, 0},
        OpCase{"AddImmediate", {0xA1, 0x05, 0xB1, 0x12, 0x3E, 0x57}, 2, 12, 0, 0},
        OpCase{"SubBorrow", {0xA1, 0x03, 0xA2, 0x05, 0xB1, 0x13, 0x62}, 3, 0xFFFE, CY | S, S},
        OpCase{"SbcTakesOneMoreWithoutCarry",
               {0xA1, 0x03, 0xA2, 0x05, 0xB1, 0x13, 0x62, 0xB1, 0x14, 0x3D, 0x61}, 4, 0xFFFF, 0, 0},
        OpCase{"CmpStoresNothing", {0xA1, 0x05, 0xA3, 0x09, 0xB1, 0x13, 0x3F, 0x61}, 3, 9, Z | CY, Z | CY},
        OpCase{"MultSignedLowBytes", {0xA1, 0xFD, 0xA2, 0x07, 0xB1, 0x13, 0x82}, 3, 0xFFEB, S, S},
        OpCase{"UmultUnsigned", {0xA1, 0xFD, 0xA2, 0x07, 0xB1, 0x13, 0x3D, 0x82}, 3, 0x06EB, 0, 0},
        OpCase{"FmultHighWord", {0xF6, 0x00, 0x40, 0xF1, 0x00, 0x40, 0xB1, 0x13, 0x9F}, 3, 0x1000, CY | S, 0},
        OpCase{"LmultLowWordToR4", {0xF6, 0xFF, 0xFF, 0xF1, 0x02, 0x00, 0xB1, 0x13, 0x3D, 0x9F}, 4, 0xFFFE, S, S},
        OpCase{"LsrCarriesBitZero", {0xA1, 0x03, 0xB1, 0x12, 0x03}, 2, 1, CY | S, CY},
        OpCase{"RolCarriesBit15", {0xF1, 0x01, 0x80, 0xB1, 0x12, 0x04}, 2, 0x0002, CY, CY},
        OpCase{"RorToZero", {0xA1, 0x01, 0xB1, 0x12, 0x97}, 2, 0, CY | Z, CY | Z},
        OpCase{"AsrKeepsSign", {0xF1, 0x02, 0x80, 0xB1, 0x12, 0x96}, 2, 0xC001, S, S},
        OpCase{"AsrOfMinusOne", {0xF1, 0xFF, 0xFF, 0xB1, 0x12, 0x96}, 2, 0xFFFF, CY, CY},
        OpCase{"Div2OfMinusOneIsZero", {0xF1, 0xFF, 0xFF, 0xB1, 0x12, 0x3D, 0x96}, 2, 0, Z, Z},
        OpCase{"Swap", {0xF1, 0x34, 0x12, 0xB1, 0x12, 0x4D}, 2, 0x3412, 0, 0},
        OpCase{"Not", {0xF1, 0x34, 0x12, 0xB1, 0x12, 0x4F}, 2, 0xEDCB, S, S},
        OpCase{"Sex", {0xF1, 0x80, 0x00, 0xB1, 0x12, 0x95}, 2, 0xFF80, S, S},
        OpCase{"LobSignIsBit7", {0xF1, 0xF4, 0x12, 0xB1, 0x12, 0x9E}, 2, 0x00F4, S, S},
        OpCase{"HibSignIsBit7", {0xF1, 0x12, 0x84, 0xB1, 0x12, 0xC0}, 2, 0x0084, S, S},
        OpCase{"Merge", {0xF7, 0xFF, 0x12, 0xF8, 0x00, 0x34, 0x12, 0x70}, 2, 0x1234, 0, 0},
        OpCase{"And", {0xF1, 0xF0, 0xF0, 0xF2, 0x00, 0xFF, 0xB1, 0x13, 0x72}, 3, 0xF000, 0, 0},
        OpCase{"Bic", {0xF1, 0xF0, 0xF0, 0xF2, 0x00, 0xFF, 0xB1, 0x13, 0x3D, 0x72}, 3, 0x00F0, 0, 0},
        OpCase{"Or", {0xF1, 0xF0, 0xF0, 0xF2, 0x00, 0xFF, 0xB1, 0x13, 0xC2}, 3, 0xFFF0, 0, 0},
        OpCase{"Xor", {0xF1, 0xF0, 0xF0, 0xF2, 0x00, 0xFF, 0xB1, 0x13, 0x3D, 0xC2}, 3, 0x0FF0, 0, 0},
        OpCase{"AndImmediateToZero", {0xF1, 0xF0, 0xF0, 0xB1, 0x13, 0x3E, 0x73}, 3, 0, Z, Z},
        OpCase{"DecWraps", {0xA5, 0x00, 0xE5}, 5, 0xFFFF, S | Z, S},
        OpCase{"IncToZero", {0xF5, 0xFF, 0xFF, 0xD5}, 5, 0, Z, Z},
        OpCase{"MoveIsWithThenTo", {0xF1, 0xEF, 0xBE, 0x21, 0x19}, 9, 0xBEEF, 0, 0},
        OpCase{"MovesSetsOverflowFromBit7", {0xF1, 0x80, 0x00, 0x22, 0xB1}, 2, 0x0080, OV | S | Z, OV},
        OpCase{"LinkIsPcPlusN", {0x94}, 11, 0x8005, 0, 0},
        OpCase{"LoopRunsR12Times", {0xAC, 0x05, 0xA1, 0x00, 0x2F, 0x1D, 0xD1, 0x3C, 0x01}, 1, 5, 0, 0},
        // $8000 BRA +2; $8002 delay slot INC R1; $8003 INC R1 skipped; $8004 INC R2.
        OpCase{"TakenBranchRunsItsDelaySlotOnce", {0x05, 0x02, 0xD1, 0xD1, 0xD2}, 1, 1, 0, 0},
        OpCase{"UntakenBranchFallsThrough", {0x09, 0x02, 0xD1, 0xD1, 0xD2}, 1, 2, 0, 0},
        // $8003 JMP R8 ($8008); $8004 delay slot; $8005-$8007 skipped.
        OpCase{"JumpHasADelaySlot", {0xF8, 0x08, 0x80, 0x98, 0xD1, 0xD1, 0xD1, 0xD1, 0xD2}, 1, 1, 0, 0},
        // ALT2 lasts for one instruction: the second ADD is R0 = R0 + R1.
        OpCase{"PrefixesLastOneInstruction", {0xA1, 0x05, 0x3E, 0xB1, 0x12, 0x51, 0x51}, 0, 5, 0, 0},
        // ALT2 clears B, so TO is a destination, not a MOVE: R2 = R1 + 1.
        OpCase{"AltClearsTheMoveFlag", {0xA1, 0x07, 0x21, 0x3E, 0x12, 0x51}, 2, 8, 0, 0},
        OpCase{"StwThenLdwSeesBothBytes",
               {0xF1, 0x00, 0x01, 0xF0, 0xCD, 0xAB, 0x31, 0x12, 0x41}, 2, 0xABCD, 0, 0},
        OpCase{"StbLdbOneByte", {0xF1, 0x00, 0x01, 0xF0, 0xCD, 0xAB, 0x3D, 0x31, 0x12, 0x3D, 0x41}, 2, 0x00CD, 0, 0},
        OpCase{"SmThenLm", {0xF3, 0x78, 0x56, 0x3E, 0xF3, 0x00, 0x02, 0x3D, 0xF4, 0x00, 0x02}, 4, 0x5678, 0, 0},
        OpCase{"SmsThenLms", {0xF3, 0x78, 0x56, 0x3E, 0xA3, 0x10, 0x3D, 0xA5, 0x10}, 5, 0x5678, 0, 0},
        OpCase{"SbkWritesTheLastAddress",
               {0xF1, 0x00, 0x03, 0x12, 0x41, 0xF0, 0x21, 0x43, 0x90, 0x14, 0x41}, 4, 0x4321, 0, 0},
        OpCase{"RombThenGetb", {0xA0, 0x01, 0x3F, 0xDF, 0xFE, 0x00, 0x80, 0x12, 0xEF}, 2, 0x0077, 0, 0},
        OpCase{"GetbhKeepsTheLowByte",
               {0xA0, 0x01, 0x3F, 0xDF, 0xFE, 0x00, 0x80, 0xF1, 0x34, 0x12, 0xB1, 0x12, 0x3D, 0xEF}, 2, 0x7734, 0, 0},
        OpCase{"GetblKeepsTheHighByte",
               {0xA0, 0x01, 0x3F, 0xDF, 0xFE, 0x00, 0x80, 0xF1, 0x34, 0x12, 0xB1, 0x12, 0x3E, 0xEF}, 2, 0x1277, 0, 0},
        OpCase{"GetbsSignExtends", {0xA0, 0x01, 0x3F, 0xDF, 0xFE, 0x01, 0x80, 0x12, 0x3F, 0xEF}, 2, 0xFF99, 0, 0}),
    [](const testing::TestParamInfo<OpCase>& i) { return std::string(i.param.name); });

}  // namespace


// ---- Buffers -----------------------------------------------------------------------

TEST(GsuBuffers, CpuWriteOfR14StartsAFetchThatGetbWaitsFor) {
  // R14 is the pair $301C/$301D, as register n sits at $3000 + 2n. Writing the high byte starts
  // the fetch from bank 0:$8010, with six clocks to go at the slow clock. GETB must wait for that
  // byte and not take what the buffer held before, and SFR_R drops once it has arrived.
  Gsu g;
  g.rom[0x0010] = 0x5C;  // bank 0:$8010
  g.load({0x12, 0xEF, 0x00, 0x01}, 0x0000);  // TO R2; GETB; STOP
  g.io(0x301C, 0x10);
  g.io(0x301D, 0x80);
  EXPECT_TRUE(g.sfr() & SFR_R);
  // The unary plus passes a promoted copy of the field, so a byte-sized one would print as a
  // number and not as a character.
  EXPECT_EQ(+g.fx->s.romCount, 6u);
  g.start(0x8000);
  ASSERT_TRUE(g.run());
  EXPECT_EQ(g.r(2), 0x5C);
  EXPECT_FALSE(g.sfr() & SFR_R);
}

// STW writes its low byte at once and leaves the high byte in the one-byte RAM buffer. The peek
// must still answer $AB for $0101, though the array holds 0 there until the chip runs on.
TEST(GsuBuffers, StoreWordLeavesTheHighBytePending) {
  Gsu g;
  g.load({0xF1, 0x00, 0x01, 0xF0, 0xCD, 0xAB, 0x31, 0x01, 0x00, 0x01});  // IWT R1; IWT R0; STW (R1); NOP; STOP
  g.start(0x8000);
  for (int i = 0; i < 4; i++) sfx_run_one(g.fx);  // NOP from reset, IWT, IWT, STW
  EXPECT_EQ(g.ram[0x100], 0xCD) << "the first byte landed while the second was buffered";
  EXPECT_EQ(g.ram[0x101], 0x00);
  EXPECT_EQ(superfx_ram_peek(g.fx, 0x0101), 0xAB);
  ASSERT_TRUE(g.run());
  EXPECT_EQ(g.ram[0x101], 0xAB);
}

// ---- Cache and timing ------------------------------------------------------------------

TEST(GsuCache, CpuFilledLineRunsInPlaceOfRom) {
  // ROM and cache hold different programs for the same address: the ROM one stops at once and
  // leaves R1 alone, so $42 in R1 proves that the opcodes came from the cache.
  Gsu g;
  g.load({0x00, 0x01});  // ROM at $0000: STOP
  const uint8_t line[16] = {0xA1, 0x42, 0x00, 0x01};  // IBT R1,#$42; STOP
  // All 16 bytes go in, in ascending order, because the line turns valid on the write of its last
  // byte, $310F.
  for (int i = 0; i < 16; i++) g.io((uint16_t)(0x3100 + i), line[i]);
  EXPECT_EQ(+g.fx->s.cacheValid[0], 1) << "writing the last byte of a line marks it valid";
  EXPECT_EQ(g.in(0x3101), 0x42);
  g.start(0x0000);
  ASSERT_TRUE(g.run());
  EXPECT_EQ(g.r(1), 0x42);
}

TEST(GsuCache, CacheInstructionMovesTheBaseAndStoppingByCpuClearsIt) {
  // CACHE rounds the address down to a 16-byte line, which is why $8003 gives $8000. The loop at
  // $8004 branches to itself (offset $FE is -2 from $8006), so GO is still set when the CPU clears
  // it.
  Gsu g;
  // $8000: IWT R0 (padding) then CACHE at $8003: CBR = $8000.
  g.load({0xF0, 0x00, 0x00, 0x02, 0x05, 0xFE, 0x01});  // ...; BRA self-loop
  g.start(0x8000);
  g.sync(2000);
  EXPECT_EQ(g.in(0x303E) | g.in(0x303F) << 8, 0x8000);
  // Clearing GO from the CPU side drops the cache base and every valid flag, so a later start at
  // another address cannot run stale lines.
  g.io(0x3030, 0x00);  // clears GO
  EXPECT_FALSE(superfx_is_running(g.fx));
  EXPECT_EQ(+g.fx->s.cbr, 0);
  for (uint8_t v : g.fx->s.cacheValid) EXPECT_EQ(v, 0);
}

// Each case prices one opcode fetch. With the cache base at 0, $0000 lies inside the cache window
// and $8000 outside it. A miss inside the window loads the whole line before the opcode is
// delivered: 16 * 6 = 96 clocks, or 16 * 5 = 80 at the fast clock.
TEST(GsuTiming, FetchCostsBusOrCacheTimeByClockSelect) {
  struct Case {
    uint8_t clsr;
    uint16_t pc;
    bool lineValid;
    int64_t clocks;
  };
  const Case cases[] = {
      {0, 0x8000, false, 6}, {1, 0x8000, false, 5},   // outside the cache: B
      {0, 0x0000, true, 2},  {1, 0x0000, true, 1},    // cached: C
      {0, 0x0000, false, 96}, {1, 0x0000, false, 80},  // line fill: 16 B
  };
  for (const Case& c : cases) {
    Gsu g;
    g.io(0x3039, c.clsr);
    // A single write is enough to mark the line valid, since $310F is its last byte; the NOP
    // itself is not reached.
    if (c.lineValid) g.io(0x310F, 0x01);
    g.start(c.pc);
    const int64_t before = g.fx->s.budget;
    sfx_run_one(g.fx);  // runs the NOP left by reset and fetches at pc
    EXPECT_EQ(before - g.fx->s.budget, c.clocks) << int(c.clsr) << " " << c.pc << " " << c.lineValid;
  }
}

// ---- Sync ------------------------------------------------------------------------

static void count_hook(SuperFx*, uint32_t, void* user, const SuperFxHook*) { ++*(uint32_t*)user; }

// The grant of 10^10 clocks is far more than two million steps can use, so the step cap ends the
// sync. Two steps a turn make about 1,000,000 turns, and the range allows for the NOP from reset
// taking one step.
TEST(GsuSync, OneSyncRunsAtMostTwoMillionSteps) {
  Gsu g;
  g.load({0x05, 0xFE, 0x01});  // BRA to itself, NOP in the delay slot: two steps a turn
  uint32_t turns = 0;
  ASSERT_EQ(superfx_set_pc_hook(g.fx, 0x008000, count_hook, &turns), 1);
  g.start(0x8000);
  g.sync(10000000000ull);
  EXPECT_LE(turns, 1000000u);
  EXPECT_GE(turns, 999999u);
  EXPECT_GT(+g.fx->s.budget, 5) << "time left over waits for the next sync";
}

// The first chip hits the cap: 2,000,000 steps of 6 clocks take 12,000,000 from the budget. The
// second runs out of clocks: after 166 steps 7 are left, which allows one more, and after 167
// steps 1 is left.
TEST(GsuSync, IdleChipBurnsSixClocksAStepWithinTheCap) {
  Gsu g;
  g.sync(1000000000);
  EXPECT_EQ(+g.fx->s.budget, 1000000000 - 6 * 2000000);
  Gsu h;
  h.sync(1003);
  EXPECT_EQ(+h.fx->s.budget, 1003 - 6 * 167) << "stops once 5 or less is left";
}

// The budget carries over between syncs and may go negative, because a step is charged in full
// once it has begun. Here it goes 5, 6, then 6 - 96 = -90 after the line fill, and the next 50
// clocks bring it to -40, still too low for a step.
TEST(GsuSync, BudgetOfFiveOrLessRunsNothingAndDebtIsPaidFirst) {
  Gsu g;
  g.load({0xD1, 0xD1, 0xD1, 0x00, 0x01});  // INC R1 x3 at $0000 (cached: a line fill first)
  g.start(0x0000);
  g.sync(5);
  EXPECT_EQ(g.r(15), 0x0000) << "budget 5 runs nothing";
  g.sync(1);
  EXPECT_EQ(g.r(15), 0x0001) << "budget 6 runs the NOP, whose fetch fills a line";
  EXPECT_EQ(+g.fx->s.budget, 6 - 96);
  g.sync(50);
  EXPECT_EQ(g.r(15), 0x0001) << "the debt is paid before anything runs";
  EXPECT_EQ(g.r(1), 0);
}

// g.sync adds clocks to the present time, while superfx_sync takes an absolute clock. A clock
// below the last one, here 500 after 1000, must not turn into a negative or huge grant: it drops
// what is left and becomes the new reference.
TEST(GsuSync, LowerClockZeroesTheBudgetAndCountsOnFromThere) {
  Gsu g;
  g.load({0x05, 0xFE, 0x01});
  g.start(0x8000);
  g.sync(1000);
  const uint16_t pc = g.r(15);
  superfx_sync(g.fx, 500);
  EXPECT_EQ(+g.fx->s.budget, 0);
  EXPECT_EQ(+g.fx->s.lastClock, 500u);
  EXPECT_EQ(g.r(15), pc);
  superfx_sync(g.fx, 506);
  EXPECT_NE(g.r(15), pc) << "six clocks from the new last clock run a step";
}

// ---- Main-CPU window ----------------------------------------------------------------

TEST(GsuWindow, StopRaisesTheIrqAndReading3031ClearsIt) {
  // The interrupt flag is bit 15 of the status word, so it shows as $80 in $3031. That read
  // returns the flag and then clears it together with the line, which is why the value and the
  // line are checked in this order.
  Gsu g;
  g.load({0x00, 0x01});
  g.start(0x8000);
  ASSERT_TRUE(g.run());
  EXPECT_TRUE(superfx_irq_line(g.fx));
  const uint8_t low = g.in(0x3030);
  EXPECT_EQ(g.in(0x3031) & 0x80, 0x80);
  EXPECT_FALSE(superfx_irq_line(g.fx));
  EXPECT_EQ(g.in(0x3031) & 0x80, 0);
  EXPECT_EQ(g.in(0x3030), low) << "the low byte is unaffected";

  Gsu masked;
  masked.load({0x00, 0x01});
  // Bit 7 of $3037 masks the interrupt. It must be set before the STOP runs, and then neither the
  // line nor the flag comes up.
  masked.io(0x3037, 0x80);
  masked.start(0x8000);
  ASSERT_TRUE(masked.run());
  EXPECT_FALSE(superfx_irq_line(masked.fx));
  EXPECT_EQ(masked.in(0x3031) & 0x80, 0);
}

// Writing $FF shows which bits a register keeps: $7F for $3034, $3F for the screen mode, and $A0,
// bits 7 and 5, for the configuration.
TEST(GsuWindow, RegistersReadBackAndMaskedWrites) {
  Gsu g;
  g.io(0x3004, 0x34);
  g.io(0x3005, 0x12);
  EXPECT_EQ(g.r(2), 0x1234);
  EXPECT_EQ(g.in(0x3004), 0x34);
  EXPECT_EQ(g.in(0x3405), 0x12) << "the window repeats every 1 KiB";
  g.io(0x3034, 0xFF);
  EXPECT_EQ(g.in(0x3034), 0x7F);
  g.io(0x303A, 0xFF);
  EXPECT_EQ(+g.fx->s.scmr, 0x3F);
  g.io(0x3037, 0xFF);
  EXPECT_EQ(+g.fx->s.cfgr, 0xA0);
  EXPECT_EQ(g.in(0x303B), 4);
  EXPECT_EQ(g.in(0x3037), 0) << "write-only";
  EXPECT_EQ(g.in(0x3020), 0);
}

// The self-branch keeps GO set while the CPU reads. With RON a ROM read gives a dummy vector byte
// picked by the low four address bits, so $10A gives 8 and any odd address tried gives 1; with RAN
// a RAM read gives the open-bus value passed in.
TEST(GsuWindow, CpuSeesVectorsAndOpenBusWhileTheChipOwnsRomAndRam) {
  Gsu g;
  // The ROM bytes differ from all the vector bytes, so a read that reaches memory by mistake shows
  // up: $10A would give $AA and not 8.
  for (int i = 0; i < 16; i++) g.rom[0x100 + i] = (uint8_t)(0xA0 + i);
  g.ram[0x20] = 0x5A;
  g.load({0x05, 0xFE, 0x01}, 0x0);
  g.start(0x8000);
  struct Case {
    uint8_t scmr;
    uint32_t offset;
    uint8_t rom, ram;
  };
  const Case cases[] = {
      {0x18, 0x10A, 8, 0xEE}, {0x18, 0x10E, 12, 0xEE}, {0x18, 0x104, 4, 0xEE}, {0x18, 0x101, 1, 0xEE},
      {0x00, 0x10A, 0xAA, 0x5A},  // neither RON nor RAN: memory
  };
  for (const Case& c : cases) {
    g.io(0x303A, c.scmr);
    EXPECT_EQ(superfx_cpu_read_rom(g.fx, c.offset, 0xEE), c.rom) << std::hex << c.offset;
    EXPECT_EQ(superfx_cpu_read_ram(g.fx, 0x20, 0xEE), c.ram);
  }
  // Ownership needs GO as well as RON and RAN. The bits are set again after the stop, since the
  // last case cleared them, to show that they alone do not shut the CPU out.
  g.io(0x3030, 0);  // stopped: memory again
  g.io(0x303A, 0x18);
  EXPECT_EQ(superfx_cpu_read_rom(g.fx, 0x10A, 0xEE), 0xAA);
  superfx_cpu_write_ram(g.fx, 0x20, 0x11);
  EXPECT_EQ(g.ram[0x20], 0x11);
}

// ---- Plotting -------------------------------------------------------------------------

// x, y in 0..15: colour (x + y); RPIX at the end flushes the pixel caches.
static const std::vector<uint8_t> kPicture = {
    0xA2, 0x00,  // IBT R2,#0 (y)
    0xA4, 0x10,  // IBT R4,#16 rows
    0xA1, 0x00,  // $8004 outer: IBT R1,#0 (x)
    0xA5, 0x10,  // IBT R5,#16 columns
    0xB1, 0x52,  // $8008 inner: FROM R1; ADD R2 -> R0 = x + y
    0x4E, 0x4C,  // COLOR; PLOT
    0xE5,        // DEC R5
    0x08, 0xF9,  // BNE inner
    0x01,        // delay slot
    0xD2, 0xE4,  // INC R2; DEC R4
    0x08, 0xF0,  // BNE outer
    0x01,        // delay slot
    0x3D, 0x4C,  // RPIX (flush)
    0x00, 0x01,  // STOP
};

// Reads (x, y) from a frame buffer in bitplane format, 16 tile rows a column.
static uint8_t decode_pixel(const uint8_t* ram, int planes, int x, int y) {
  // Tiles run down a column first, 16 to a column, and take 8 bytes per plane. For (9, 10) with 4
  // planes the tile is 1 + 16 = 17, its row starts at 17 * 32 + 4 = 548, and the pixel is bit 6.
  const int tile = (y >> 3) + (x >> 3) * 16;
  const int row = tile * 8 * planes + (y & 7) * 2;
  uint8_t colour = 0;
  // Planes come in pairs: an even and an odd plane share two neighbouring bytes, and the next pair
  // lies 16 bytes on.
  for (int i = 0; i < planes; i++)
    colour |= (uint8_t)(((ram[row + (i & 1) + (i >> 1) * 16] >> (7 - (x & 7))) & 1) << i);
  return colour;
}

TEST(GsuPlot, KnownPictureInEachColourDepth) {
  struct Case {
    uint8_t depth;
    int planes;
  };
  for (const Case c : {Case{0, 2}, Case{1, 4}, Case{3, 8}}) {
    Gsu g;
    g.load(kPicture);
    // Filled with ones, a skipped pixel decodes to the full mask; zeros could not be told from a
    // plotted colour 0.
    std::fill(g.ram.begin(), g.ram.begin() + 0x4000, 0xFF);  // skipped pixels keep this
    g.io(0x303A, (uint8_t)(0x18 | c.depth));
    g.start(0x8000);
    ASSERT_TRUE(g.run());
    const int mask = (1 << c.planes) - 1;
    for (int y = 0; y < 16; y++) {
      for (int x = 0; x < 16; x++) {
        const int colour = x + y;
        // At 8 planes the whole colour byte decides transparency, at 2 and 4 planes the low
        // nibble. Colour 16 is therefore skipped at 4 planes but drawn at 8, and colour 4 at 2
        // planes is drawn, as 4 & 3 = 0.
        const bool skipped = c.depth == 3 ? colour == 0 : (colour & 15) == 0;
        const int want = skipped ? mask : colour & mask;
        ASSERT_EQ(decode_pixel(g.ram.data(), c.planes, x, y), want) << "depth " << int(c.depth) << " " << x << "," << y;
      }
    }
    EXPECT_EQ(decode_pixel(g.ram.data(), c.planes, 16, 0), mask) << "outside the picture untouched";
  }
}

// The second program sits at $8100 and runs on the same chip, so it reads the picture the first
// one left in RAM: at (3, 5) the colour is 3 + 5 = 8.
TEST(GsuPlot, RpixReadsBackAPlottedColour) {
  Gsu g;
  g.load(kPicture);
  g.io(0x303A, 0x19);
  g.start(0x8000);
  ASSERT_TRUE(g.run());
  // IBT R1,#3; IBT R2,#5; RPIX into R3.
  g.load({0xA1, 0x03, 0xA2, 0x05, 0x13, 0x3D, 0x4C, 0x00, 0x01}, 0x100);
  g.start(0x8100);
  ASSERT_TRUE(g.run());
  EXPECT_EQ(g.r(3), 8);
  EXPECT_FALSE(g.sfr() & SFR_Z);
}

// Colour $F0 has a low nibble of 0. With POR 2 it counts as transparent and both pixels stay 0,
// even at x = 1, where dither would pick 15. Bit 0 of POR turns the transparency test off, so with
// POR 3 dither shows. PLOT advances x itself, hence two in a row.
TEST(GsuPlot, TransparencyIsTestedBeforeDither) {
  // COLR $F0, POR as given, plot (1,0) and (0,0), flush.
  for (uint8_t por : {0x02, 0x03}) {
    Gsu g;
    g.load({0xF0, 0xF0, 0x00, 0x4E,        // IWT R0,#$F0; COLOR
            0xA0, por, 0x3D, 0x4E,         // IBT R0,#por; CMODE
            0xA1, 0x00, 0xA2, 0x00, 0x4C, 0x4C,  // x = 0, y = 0: PLOT, PLOT
            0x3D, 0x4C, 0x00, 0x01});
    g.io(0x303A, 0x19);
    g.start(0x8000);
    ASSERT_TRUE(g.run());
    EXPECT_EQ(decode_pixel(g.ram.data(), 4, 0, 0), 0) << int(por);
    EXPECT_EQ(decode_pixel(g.ram.data(), 4, 1, 0), por == 0x02 ? 0 : 15) << "odd x^y takes the high nibble";
  }
}

// ---- State block ------------------------------------------------------------------------

static std::vector<uint8_t> save_block(SuperFx* fx) {
  // The buffer is exactly one block long, so a change in the layout's size fails here before any
  // caller compares bytes.
  std::vector<uint8_t> buf(696);
  SaveLoadHandler h = saveload_memory_save(buf.data(), buf.size());
  superfx_saveload(fx, &h);
  EXPECT_EQ(h.pos, 696u);
  EXPECT_FALSE(h.failed);
  return buf;
}

TEST(GsuState, LoadedRunningStateResumesWithTheHookAtR15MinusOne) {
  Gsu a;
  a.load({0xD1, 0x05, 0xFD, 0x01});  // $8000 INC R1; BRA $8000
  a.start(0x8000);
  a.sync(777);
  const std::vector<uint8_t> block = save_block(a.fx);

  Gsu b;
  b.load({0xD1, 0x05, 0xFD, 0x01});
  SaveLoadHandler h = saveload_memory_load(block.data(), block.size());
  superfx_saveload(b.fx, &h);
  ASSERT_FALSE(h.failed);
  // R15 has already moved past the opcode waiting in the pipeline, so the hook belongs one address
  // lower: R15 = $8001 means that the opcode at $8000 runs next.
  EXPECT_EQ(b.fx->hookAddr, (uint32_t)(b.r(15) - 1));
  // Saving again must give the same bytes, which shows that loading restored every field the block
  // carries.
  EXPECT_EQ(save_block(b.fx), block);

  // A stopped state clears the hook address.
  Gsu c;
  c.load({0x00, 0x01});
  c.start(0x8000);
  ASSERT_TRUE(c.run());
  const std::vector<uint8_t> stopped = save_block(c.fx);
  // The stopped state goes into b, which still holds the hook address of a running chip, so the
  // check proves that loading clears it.
  h = saveload_memory_load(stopped.data(), stopped.size());
  superfx_saveload(b.fx, &h);
  EXPECT_EQ(b.fx->hookAddr, kSfxHookNone);
}

// Each row names a field, its byte offset in the block and a value out of range. Registers end at
// 15, so 16 is refused; a cache base ending in 8 is not on a 16-byte line; a valid flag of 2 is
// neither 0 nor 1.
TEST(GsuState, DamagedBlockIsRefusedAndNothingApplied) {
  Gsu g;
  g.load({0xD1, 0x05, 0xFD, 0x01});
  g.start(0x8000);
  g.sync(500);
  expect_damaged_blocks_refused<Gsu>(
      save_block(g.fx),
      {{"source register", 84, 16}, {"destination register", 85, 200}, {"program bank", 66, 0x80},
       {"ROM bank", 67, 0x90}, {"RAM bank", 68, 2}, {"cache base", 70, 0x08},
       {"ROM countdown", 88, 99}, {"RAM countdown", 96, 7}, {"pixel tag", 649, 0x7F},
       {"screen mode", 73, 0x40}, {"cache valid flag", 615, 2}},
      [](Gsu& t) { return save_block(t.fx); }, [](Gsu& t, SaveLoadHandler* h) { superfx_saveload(t.fx, h); });
}

TEST(GsuState, CartridgeCarriesTheBlockFromStreamVersion9) {
  std::vector<uint8_t> rom(0x40000);
  Cart* cart = cart_init(nullptr);
  ASSERT_TRUE(cart_load(cart, CART_SUPERFX, rom.data(), (uint32_t)rom.size(), 0x10000));
  ASSERT_NE(cart->superfx, nullptr);
  uint64_t size[2];
  const uint32_t versions[2] = {8, 9};
  for (int i = 0; i < 2; i++) {
    snes_saveload_set_version(versions[i]);
    // With no buffer the handler stores nothing but still advances pos, so pos gives the size of
    // the stream.
    SaveLoadHandler measure = saveload_memory_save(nullptr, 0);
    cart_saveload(cart, &measure);
    size[i] = measure.pos;
  }
  // The version is set globally, not on the cartridge, so it goes back to 0 before anything else
  // runs.
  snes_saveload_set_version(0);
  EXPECT_EQ(size[0], 0x10000u);
  EXPECT_EQ(size[1], 0x10000u + 696);
  // The register window reaches the chip through the cartridge.
  cart_write(cart, 0x00, 0x3004, 0x99);
  // The write reached the low byte of R2 alone; the high byte is still 0, so the register reads
  // $0099.
  EXPECT_EQ(superfx_reg(cart->superfx, 2), 0x99);
  EXPECT_EQ(cart_read(cart, 0x00, 0x303B), 4);
  cart_free(cart);
}
