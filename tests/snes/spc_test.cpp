// SPC700: cycle table anchors, instruction semantics the rest of the system
// relies on, addressing wrap rules, the state block and the halt trace.
#include "snes/spc.h"

#include <gtest/gtest.h>

#include <string>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/saveload.h"
#include "snes/apu.h"

namespace {

struct SpcFixture : ::testing::Test {
  Apu* apu = nullptr;
  Spc* s = nullptr;
  void SetUp() override {
    apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    s = apu->spc;
  }
  void TearDown() override { apu_free(apu); }
  // Places code at $0200 and points the processor at it.
  void load(std::initializer_list<uint8_t> code, uint16_t at = 0x0200) {
    uint16_t a = at;
    for (uint8_t b : code) apu->ram[a++] = b;
    s->pc = at;
  }
  int step() { return spc_runOpcode(s); }
};

TEST(SpcCycles, TableMatchesPublishedCounts) {
  struct { uint8_t op; int cycles; } cases[] = {
      {0x00, 2},  {0x01, 8},  {0xF1, 8},  {0x0F, 8},  {0x04, 3}, {0x9E, 12}, {0xCF, 9},
      {0x3F, 8},  {0x6F, 5},  {0x7F, 6},  {0x4F, 6},  {0x5F, 3}, {0x1F, 6},  {0x2F, 4},
      {0xC7, 7},  {0xD7, 7},  {0xDA, 5},  {0xBA, 5},  {0x7A, 5}, {0x5A, 4},  {0x8F, 5},
      {0xFA, 5},  {0x09, 6},  {0x19, 5},  {0x03, 5},  {0x2E, 5}, {0xDE, 6},  {0x6E, 5},
      {0xFE, 4},  {0xEF, 3},  {0xFF, 3},  {0x9F, 5},  {0xCA, 6}, {0xEA, 5},  {0xED, 3},
      {0xA0, 3},  {0xC0, 3},  {0x0E, 6},  {0xAF, 4},  {0xBF, 4}, {0xDF, 3},  {0xBE, 3},
  };
  for (auto& c : cases) EXPECT_EQ(spc_opcode_cycles(c.op), c.cycles) << std::hex << int(c.op);
  for (int op = 0; op < 256; op++) {
    EXPECT_GE(spc_opcode_cycles(static_cast<uint8_t>(op)), 2);
    EXPECT_LE(spc_opcode_cycles(static_cast<uint8_t>(op)), 12);
  }
}

TEST_F(SpcFixture, ConditionalBranchesCostTwoMoreWhenTaken) {
  // BBS $10.0: bit clear -> 5 cycles, bit set -> 7.
  apu->ram[0x10] = 0x00;
  load({0x03, 0x10, 0x05});
  EXPECT_EQ(step(), 5);
  EXPECT_EQ(s->pc, 0x0203);
  apu->ram[0x10] = 0x01;
  load({0x03, 0x10, 0x05});
  EXPECT_EQ(step(), 7);
  EXPECT_EQ(s->pc, 0x0208);
  // BNE taken/not taken; BRA is fixed.
  s->z = 1;
  load({0xD0, 0xFE});
  EXPECT_EQ(step(), 2);
  s->z = 0;
  load({0xD0, 0xFE});
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(s->pc, 0x0200);
  load({0x2F, 0x10});
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(s->pc, 0x0212);
  // DBNZ Y: 4 when it falls through, 6 when it loops.
  s->y = 2;
  load({0xFE, 0xFE});
  EXPECT_EQ(step(), 6);
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(s->y, 0);
}

TEST_F(SpcFixture, DivideAndMultiply) {
  // Beyond a nine-bit quotient (Y >= 2X, X = 0 included) the chip's divider
  // gives A = 255 - (YA - 512X) / (256 - X), Y = X + (YA - 512X) mod (256 - X).
  struct { uint8_t y, a, x, qa, ry; int v, h, n, z; } cases[] = {
      {0x01, 0x00, 0x10, 0x10, 0x00, 0, 1, 0, 0},  // 256 / 16; H: (1 & 15) >= (16 & 15)
      {0x00, 0x64, 0x07, 0x0E, 0x02, 0, 0, 0, 0},  // 100 / 7 remainder 2
      {0x1F, 0xFF, 0x10, 0xFF, 0x0F, 1, 1, 1, 0},  // Y = 2X - 1: quotient 511 still fits
      {0xFF, 0x10, 0xFF, 0x00, 0x10, 1, 1, 0, 1},  // X = $FF: quotient 256
      {0x20, 0x00, 0x10, 0xFF, 0x10, 1, 1, 1, 0},  // Y = 2X: the first that does not fit
      {0x12, 0x34, 0x02, 0xF1, 0x52, 1, 1, 1, 0},
      {0x05, 0x00, 0x01, 0xFC, 0x04, 1, 1, 1, 0},  // X = 1
      {0x12, 0x34, 0x00, 0xED, 0x34, 1, 1, 1, 0},  // X = 0
      {0xFF, 0xFF, 0x00, 0x00, 0xFF, 1, 1, 0, 1},  // X = 0, YA = $FFFF
      {0xAB, 0xCD, 0x03, 0x58, 0xC5, 1, 1, 0, 0},
  };
  for (auto& c : cases) {
    s->y = c.y; s->a = c.a; s->x = c.x;
    load({0x9E});
    EXPECT_EQ(step(), 12);
    const std::string at = "Y=" + std::to_string(c.y) + " A=" + std::to_string(c.a) + " X=" + std::to_string(c.x);
    EXPECT_EQ(s->a, c.qa) << at;
    EXPECT_EQ(s->y, c.ry) << at;
    EXPECT_EQ(s->v, c.v) << at;
    EXPECT_EQ(s->h, c.h) << at;
    EXPECT_EQ(s->n, c.n) << at;
    EXPECT_EQ(s->z, c.z) << at;
    EXPECT_EQ(s->x, c.x) << at;
  }
  // MUL: Z and N from Y.
  s->y = 0x80; s->a = 0x02;
  load({0xCF});
  EXPECT_EQ(step(), 9);
  EXPECT_EQ(s->a, 0x00);
  EXPECT_EQ(s->y, 0x01);
  EXPECT_EQ(s->z, 0);
  EXPECT_EQ(s->n, 0);
}

TEST_F(SpcFixture, ArithmeticFlags) {
  // ADC A,#imm: $7F + $01 overflows, half carry.
  s->a = 0x7F; s->c = 0;
  load({0x88, 0x01});
  step();
  EXPECT_EQ(s->a, 0x80);
  EXPECT_EQ(s->v, 1);
  EXPECT_EQ(s->h, 1);
  EXPECT_EQ(s->c, 0);
  EXPECT_EQ(s->n, 1);
  // SBC A,#imm with carry set: $00 - $01 = $FF, borrow clears C.
  s->a = 0x00; s->c = 1;
  load({0xA8, 0x01});
  step();
  EXPECT_EQ(s->a, 0xFF);
  EXPECT_EQ(s->c, 0);
  // ADDW YA,dp: $12FF + $0001 carries into Y, half carry from bit 11 clear.
  s->y = 0x12; s->a = 0xFF; s->c = 1;
  apu->ram[0x20] = 0x01; apu->ram[0x21] = 0x00;
  load({0x7A, 0x20});
  step();
  EXPECT_EQ(s->y, 0x13);
  EXPECT_EQ(s->a, 0x00);
  EXPECT_EQ(s->c, 0);
  // SUBW YA,dp: $1000 - $0001 = $0FFF, borrow from bit 12 -> H clear.
  s->y = 0x10; s->a = 0x00;
  load({0x9A, 0x20});
  step();
  EXPECT_EQ(s->y, 0x0F);
  EXPECT_EQ(s->a, 0xFF);
  EXPECT_EQ(s->c, 1);
  EXPECT_EQ(s->h, 0);
  // CMPW: equal sets Z and C.
  s->y = 0x00; s->a = 0x01;
  load({0x5A, 0x20});
  step();
  EXPECT_EQ(s->z, 1);
  EXPECT_EQ(s->c, 1);
  // ADC dp,dp reads the source operand first: ADC $31,$30 -> $31 += $30.
  apu->ram[0x30] = 0x05; apu->ram[0x31] = 0x10; s->c = 0;
  load({0x89, 0x30, 0x31});
  step();
  EXPECT_EQ(apu->ram[0x31], 0x15);
  EXPECT_EQ(apu->ram[0x30], 0x05);
}

TEST_F(SpcFixture, DecimalAdjust) {
  struct { uint8_t op, a, c, h, out, cout; } cases[] = {
      {0xDF, 0x9A, 0, 0, 0x00, 1},  // DAA: > $99 and low nibble > 9
      {0xDF, 0x15, 0, 1, 0x1B, 0},  // DAA: H adds 6
      {0xBE, 0x15, 1, 1, 0x15, 1},  // DAS: nothing to adjust
      {0xBE, 0x1F, 1, 1, 0x19, 1},  // DAS: low nibble > 9
      {0xBE, 0x40, 0, 1, 0xE0, 0},  // DAS: no carry subtracts $60
  };
  for (auto& c : cases) {
    s->a = c.a; s->c = c.c; s->h = c.h;
    load({c.op});
    step();
    EXPECT_EQ(s->a, c.out) << std::hex << int(c.op) << " " << int(c.a);
    EXPECT_EQ(s->c, c.cout);
  }
}

TEST_F(SpcFixture, DirectPageWrapsAndPointers) {
  // [dp+X] with the pointer at offset $FF takes its high byte from offset $00
  // of the same page (page 1 here: page 0's $F0-$FF are registers).
  s->p = 1;
  apu->ram[0x01FF] = 0x34;
  apu->ram[0x0100] = 0x12;
  apu->ram[0x1234] = 0x5A;
  s->x = 0x0F;
  load({0xE7, 0xF0});
  step();
  EXPECT_EQ(s->a, 0x5A);
  s->p = 0;
  // dp+X wraps inside the page; P selects page 1.
  apu->ram[0x0105] = 0x77;
  s->p = 1; s->x = 0x10;
  load({0xF4, 0xF5});
  step();
  EXPECT_EQ(s->a, 0x77);
  s->p = 0;
  // [dp]+Y crosses the 16-bit boundary.
  apu->ram[0x40] = 0xFF; apu->ram[0x41] = 0xFF;
  apu->ram[0x0001] = 0x66;
  s->y = 2;
  load({0xF7, 0x40});
  step();
  EXPECT_EQ(s->a, 0x66);
  // MOVW YA,dp at $FF reads $00 of the same page for the high byte.
  s->p = 1;
  apu->ram[0x01FF] = 0x01; apu->ram[0x0100] = 0x80;
  load({0xBA, 0xFF});
  step();
  EXPECT_EQ(s->a, 0x01);
  EXPECT_EQ(s->y, 0x80);
  EXPECT_EQ(s->n, 1);
}

TEST_F(SpcFixture, StackCallsAndBreak) {
  // PUSH at SP = 0 writes $0100 and leaves SP = $FF.
  s->sp = 0x00; s->a = 0xAB;
  load({0x2D});
  step();
  EXPECT_EQ(apu->ram[0x0100], 0xAB);
  EXPECT_EQ(s->sp, 0xFF);
  // CALL pushes PC high then low; RET returns.
  s->sp = 0xEF;
  apu->ram[0x0300] = 0x6F;  // RET
  load({0x3F, 0x00, 0x03});
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(s->pc, 0x0300);
  EXPECT_EQ(apu->ram[0x01EF], 0x02);
  EXPECT_EQ(apu->ram[0x01EE], 0x03);
  step();
  EXPECT_EQ(s->pc, 0x0203);
  EXPECT_EQ(s->sp, 0xEF);
  // TCALL 1 goes through $FFDC/$FFDD; PCALL to $FF00 + operand.
  apu->romReadable = 0;
  apu->ram[0xFFDC] = 0x00; apu->ram[0xFFDD] = 0x05;
  load({0x11});
  step();
  EXPECT_EQ(s->pc, 0x0500);
  load({0x4F, 0x20});
  step();
  EXPECT_EQ(s->pc, 0xFF20);
  // BRK pushes PC and status, sets B, clears I, jumps through $FFDE.
  apu->ram[0xFFDE] = 0x00; apu->ram[0xFFDF] = 0x06;
  s->sp = 0xEF; s->i = 1; s->b = 0; s->c = 1;
  load({0x0F});
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(s->pc, 0x0600);
  EXPECT_EQ(s->b, 1);
  EXPECT_EQ(s->i, 0);
  EXPECT_EQ(apu->ram[0x01ED], 0x05);  // status as pushed: I and C
  // RETI restores status and PC.
  load({0x7F}, 0x0600);
  step();
  EXPECT_EQ(s->pc, 0x0201);
  EXPECT_EQ(s->i, 1);
  EXPECT_EQ(s->b, 0);
}

TEST_F(SpcFixture, BitInstructions) {
  // SET1 $10.3 then CLR1 $10.0; TSET1 / TCLR1; MOV1 and NOT1 on absolute bits.
  apu->ram[0x10] = 0x01;
  load({0x62, 0x10, 0x12, 0x10});
  step();
  step();
  EXPECT_EQ(apu->ram[0x10], 0x08);
  apu->ram[0x0400] = 0x0F; s->a = 0xF0;
  load({0x0E, 0x00, 0x04, 0x4E, 0x00, 0x04});
  step();
  EXPECT_EQ(apu->ram[0x0400], 0xFF);
  step();
  EXPECT_EQ(apu->ram[0x0400], 0x0F);
  // MOV1 C,$0400.7 (clear) then NOT1 $0400.7, then MOV1 $0401.0,C.
  s->c = 1;
  load({0xAA, 0x00, 0xE4, 0xEA, 0x00, 0xE4, 0xED, 0xCA, 0x01, 0x04});
  step();
  EXPECT_EQ(s->c, 0);
  step();
  EXPECT_EQ(apu->ram[0x0400], 0x8F);
  step();  // NOTC
  step();
  EXPECT_EQ(apu->ram[0x0401] & 1, 1);
  // XCN.
  s->a = 0x3C;
  load({0x9F});
  step();
  EXPECT_EQ(s->a, 0xC3);
}

TEST_F(SpcFixture, StoresReadTheirDestinationFirst) {
  // MOV $FD,A clears timer 0's counter before the write, which only reaches RAM.
  apu->timer[0].counter = 5;
  s->a = 0x42;
  load({0xC4, 0xFD});
  step();
  EXPECT_EQ(apu->timer[0].counter, 0);
  EXPECT_EQ(apu->ram[0xFD], 0x42);
  // MOV dp,dp ($FA) does not read its destination.
  apu->timer[1].counter = 7;
  apu->ram[0x20] = 0x11;
  load({0xFA, 0x20, 0xFE});
  step();
  EXPECT_EQ(apu->timer[1].counter, 7);
  // MOVW dp,YA reads the low byte's address only, then writes both bytes.
  apu->timer[2].counter = 3;
  s->a = 0x01; s->y = 0x02;
  load({0xDA, 0xFE});
  step();
  EXPECT_EQ(apu->timer[1].counter, 0);
  EXPECT_EQ(apu->timer[2].counter, 3);
  EXPECT_EQ(apu->ram[0xFE], 0x01);
  EXPECT_EQ(apu->ram[0xFF], 0x02);
}

TEST_F(SpcFixture, SleepHaltsUntilReset) {
  load({0x00, 0xEF, 0x00});
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(s->stopped, 1);
  uint16_t pc = s->pc;
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(s->pc, pc);
  spc_reset(s);
  EXPECT_EQ(s->stopped, 0);
  EXPECT_EQ(s->pc, 0xFFC0);
}

TEST_F(SpcFixture, StateBlockRoundTrip) {
  s->a = 1; s->x = 2; s->y = 3; s->sp = 4; s->pc = 0xBEEF;
  s->c = 1; s->v = 1; s->p = 1; s->stopped = 1;
  uint8_t buf[SPC_STATE_SIZE + 1] = {};
  SaveLoadHandler h = saveload_memory_save(buf, sizeof buf);
  spc_saveload(s, &h);
  ASSERT_FALSE(h.failed);
  EXPECT_EQ(h.pos, 15u);
  const uint8_t expect[15] = {1, 2, 3, 4, 0xEF, 0xBE, 1, 0, 1, 0, 0, 0, 1, 0, 1};
  EXPECT_EQ(memcmp(buf, expect, 15), 0);
  spc_reset(s);
  SaveLoadHandler l = saveload_memory_load(buf, 15);
  spc_saveload(s, &l);
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(s->pc, 0xBEEF);
  EXPECT_EQ(s->sp, 4);
  EXPECT_EQ(s->p, 1);
  EXPECT_EQ(s->stopped, 1);
}

// The trace switch is read once per process, so the traced halt runs in a
// fresh child process.
static void run_traced_halts() {
  setenv("SNESHALCYN_SPC_TRACE", "", 1);
  Apu* apu = apu_init();
  apu_reset(apu);
  Spc* s = apu->spc;
  const uint8_t prog[] = {0x00, 0x00, 0xEF};
  memcpy(apu->ram + 0x200, prog, 3);
  s->pc = 0x200;
  for (int i = 0; i < 3; i++) spc_runOpcode(s);
  apu->ram[0x300] = 0xFF;
  spc_reset(s);
  s->pc = 0x300;
  spc_runOpcode(s);
  exit(0);
}

TEST(SpcTraceDeathTest, HaltListsTracedInstructionsOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_traced_halts(), ::testing::ExitedWithCode(0),
              "\\[spc\\] HALT at pc=0202 opcode=ef \\(SLEEP\\) after 3 traced insns\n"
              "\\[spc\\] 0200: 00\n\\[spc\\] 0201: 00\n\\[spc\\] 0202: ef\n"
              "\\[spc\\] HALT at pc=0300 opcode=ff \\(STOP\\) after 1 traced insns\n"
              "\\[spc\\] 0300: ff\n");
}

}  // namespace
