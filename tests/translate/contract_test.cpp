// The contract of a translated routine as callers see it: the handler
// variants and their names, the aliases and the leaked-result abort, the
// tail-call thunks and the trampoline, and the IRQ handler's hand-over.
#include <cstring>

#include "generated/xlat_rt.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "shape_zephane/routines_v2.h"
#include "tests/translate/shape_fixture.h"

namespace {

TEST_F(ZephaneShape, NmiVariantsShareOneBodyUnderTheirOwnNames) {
  const struct {
    CpuDispatchFn fn;
    uint8_t m, x;
    const char* name;
  } variants[] = {{shapez_I_NMI_M0X0, 0, 0, "I_NMI_M0X0"},
                  {shapez_I_NMI_M0X1, 0, 1, "I_NMI_M0X1"},
                  {shapez_I_NMI_M1X0, 1, 0, "I_NMI_M1X0"},
                  {shapez_I_NMI_M1X1, 1, 1, "I_NMI_M1X1"}};
  MachineState first;
  for (size_t i = 0; i < 4; i++) {
    Native(variants[i].m, variants[i].x, 0);
    Scramble(3);
    g_cpu.X = g_cpu.Y = 0x12;
    g_cpu.P = 0x30;  // the same interrupted status for all four
    harness_push_frame(0, 0xFFF0);
    trace_start();
    EXPECT_EQ(variants[i].fn(&g_cpu), 0u);
    const auto trace = trace_stop();
    ASSERT_FALSE(trace.empty());
    EXPECT_STREQ(trace[0].bottom, variants[i].name);
    EXPECT_EQ(g_halcyn_stack_top, 0);
    MachineState end = machine_capture();
    if (i == 0) first = end;
    else EXPECT_EQ(machine_diff(end, first, true, true), "") << variants[i].name;
  }
}

// $00:8140 (LDA $0E, STA $0EE8, RTL) has only M1X1; with M = 0 its alias
// interprets it, and the store is 16 bits wide.
TEST_F(ZephaneShape, AliasRunsTheVariantOrTheInterpreter) {
  for (uint8_t m : {1, 0}) {
    Native(m, 1, 0);
    g_ram[0x0E] = 0x34;
    g_ram[0x0F] = 0x12;
    g_ram[0x0EE9] = 0xAA;
    harness_push_frame(3, 0x00FFF0);
    g_cpu.host_return_valid = 3;
    const uint16_t s = g_cpu.S;
    EXPECT_EQ(shapez_bank_00_8140(&g_cpu), 0u);
    EXPECT_EQ(g_ram[0x0EE8], 0x34);
    EXPECT_EQ(g_ram[0x0EE9], m ? 0xAA : 0x12) << "M=" << int(m);
    EXPECT_EQ(g_cpu.S, (uint16_t)(s + 3));
    EXPECT_EQ(g_halcyn_stack_top, 0);
  }
}

using ZephaneShapeDeathTest = ZephaneShape;

TEST_F(ZephaneShapeDeathTest, AliasAbortsWhenTheVariantYields) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native(1, 1, 0);
  harness_push_frame(2, 0x00FFF0);
  g_cpu.host_return_valid = 2;
  g_cpu.master_clock = 500;
  EXPECT_DEATH(
      {
        Bounce(1);
        shapez_bank_00_F9FA(&g_cpu);
      },
      "\\[halcyn\\] non-local-return SKIP_1073741824 leaked past void alias bank_00_F9FA");
}

// A thunk charges its JML (4 cycles, 32 or 24 master clocks) before the tail
// call and passes the target's result up unchanged.
TEST_F(ZephaneShape, ThunkChargesItsJmlAndPassesTheResultUnchanged) {
  const struct {
    uint8_t memsel, pb;
    uint64_t master;
  } rates[] = {{0, 0x00, 32}, {1, 0x00, 32}, {1, 0x80, 24}};
  for (const auto& r : rates) {
    Native(0, 0, r.pb);
    g_memsel = r.memsel;
    harness_push_frame(3, 0x00FFF0);  // PHK and JSR
    g_cpu.host_return_valid = 2;
    g_cpu.master_clock = 100;
    snes_refresh_state_set(0, 0);
    // The target yields at its entry: only the thunk's charge has run.
    Bounce(101);
    EXPECT_EQ(shapez_bank_00_9EF0_M0X0(&g_cpu), GUEST_RET_YIELD);
    EXPECT_EQ(s_lle_unwind_pc24, 0x0397EAu);
    EndBounce();
    EXPECT_EQ(g_cpu.cycles, 4u);
    EXPECT_EQ(g_cpu.master_clock, 100 + r.master);
    EXPECT_EQ(g_cpu.insn_master_clock, 100u);
    EXPECT_EQ(g_cpu.PB, 0x03);
    EXPECT_EQ(g_halcyn_stack_top, 0);
  }
}

// Called by PHK and JSR, the thunk's target returns with the thunk's
// context: the target's RTL pulls the three bytes above the thunk's entry.
TEST_F(ZephaneShape, ThunkTargetReturnsForTheThunksCaller) {
  Native(0, 0, 0);
  const DiffRun run = diff_run(shapez_bank_00_9EF4_M0X0, 0x009EF4, 2, 3);
  EXPECT_EQ(diff_verdict(run), "");
  EXPECT_EQ(run.translated.cpu.cycles - run.interp.cycles, 0u);
}

// The trampoline: 20 cycles (160 or 120 master clocks) for its one block,
// SEP #$30, the five stack bytes, then the tail call of $00:808C.
TEST_F(ZephaneShape, TrampolineBlockStackBytesAndTailCall) {
  const struct {
    uint8_t memsel, pb;
    uint64_t master;
  } rates[] = {{0, 0x1E, 160}, {1, 0x1E, 160}, {1, 0x9E, 120}};
  for (const auto& r : rates) {
    Native(0, 1, r.pb);
    g_memsel = r.memsel;
    harness_push_frame(3, 0x00FFF0);
    g_cpu.host_return_valid = 3;
    const uint16_t s0 = g_cpu.S;
    g_cpu.master_clock = 100;
    snes_refresh_state_set(0, 0);
    Bounce(101);  // $00:808C yields at its entry
    EXPECT_EQ(shapez_bank_1E_F298_M0X1(&g_cpu), GUEST_RET_YIELD);
    EXPECT_EQ(s_lle_unwind_pc24, 0x00808Cu);
    EndBounce();
    EXPECT_EQ(g_cpu.cycles, 20u);
    EXPECT_EQ(g_cpu.master_clock, 100 + r.master);
    EXPECT_EQ(g_cpu.M, 1);
    EXPECT_EQ(g_cpu.Xf, 1);
    EXPECT_EQ(g_cpu.P & 0x30, 0x30);
    EXPECT_EQ(g_cpu.PB, 0x00);
    EXPECT_EQ(g_cpu.S, (uint16_t)(s0 - 5));
    const uint8_t want[5] = {r.pb, 0xF2, 0xA4, 0x81, 0x58};
    for (int i = 0; i < 5; i++) EXPECT_EQ(g_ram[(uint16_t)(s0 - i)], want[i]) << i;
    EXPECT_EQ(g_halcyn_stack_top, 0);
  }
}

// Run through, against the interpreter: $00:808C's RTS pulls the pushed
// $8158, and the interpreter runs the RTL at $00:8159 (which pulls $F2A4
// and the bank) and then the RTL at $1E:F2A5, the routine's own exit: S is
// above the JSL's three bytes, the cycles of both RTLs charged.
TEST_F(ZephaneShape, TrampolineEndsAsTheInterpreterDoes) {
  Native(0, 1, 0x1E);
  Scramble(9);
  const DiffRun run = diff_run(shapez_bank_1E_F298_M0X1, 0x1EF298, 3);
  EXPECT_EQ(diff_verdict(run, false), "");
  EXPECT_EQ(run.translated.cpu.S, (uint16_t)(run.start.cpu.S + 3));
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

// The IRQ handler charges its one block (29 cycles: nine instructions) and
// hands the rest, from the JMP (abs) itself, to the interpreter, which
// charges the jump and stops at the handler's RTI: the state is that of an
// interpreted run of the handler up to the interrupted code.
TEST_F(ZephaneShape, IrqHandsTheRestToTheInterpreterUpToItsRti) {
  Native(1, 1, 0);
  Scramble(4);
  g_ram[0x0EE0] = 0x12;  // the pointer: the rest of the handler at $8612
  g_ram[0x0EE1] = 0x86;
  harness_push_frame(0, 0x00FA0E);  // the interrupted code
  const MachineState start = machine_capture();
  ASSERT_TRUE(harness_interpret(0x008601, 0x00FA0E, 1000).reached);
  const MachineState interpreted = machine_capture();
  machine_restore(start);
  snes_refresh_state_set(0, 0);
  trace_start();
  EXPECT_EQ(shapez_I_IRQ_M1X1(&g_cpu), 0u);
  const auto trace = trace_stop();
  EXPECT_EQ(g_halcyn_stack_top, 0);
  // The handler's level is gone before the interpreter runs the rest: the
  // pointer read of the jump happens with the interpreter's level alone.
  bool pointer_read = false;
  for (const BusAccess& a : trace) {
    if (a.bank == 0 && a.addr == 0x0EE0 && !a.write) {
      pointer_read = true;
      EXPECT_EQ(a.depth, 1);
      EXPECT_STRNE(a.bottom, "I_IRQ_M1X1");
    }
  }
  EXPECT_TRUE(pointer_read);
  MachineState translated = machine_capture();
  EXPECT_EQ(translated.cpu.cycles, interpreted.cpu.cycles);
  // (The interpreter charges each access at its region's speed.)
  translated.cpu.master_clock = interpreted.cpu.master_clock;
  EXPECT_EQ(machine_diff(translated, interpreted, false, true), "");
}

// RTI pulls P and steps over the rest of the frame unread: 4 bytes in
// native mode, 3 with the E flag byte set.
TEST_F(ZephaneShape, RtiPullsStatusAndSkipsTheFrame) {
  for (uint8_t e : {0, 1}) {
    Native(1, 1, 0);
    g_cpu.E = e;
    g_ram[0x1FF1] = 0x03;  // the pulled status: Z and C
    trace_start();
    EXPECT_EQ(xlat_rti(&g_cpu), 0u);
    const auto trace = trace_stop();
    EXPECT_EQ(g_cpu.S, e ? 0x1FF3 : 0x1FF4);
    EXPECT_EQ(g_cpu.P, 0x03);
    EXPECT_EQ(g_cpu.Z + g_cpu.C, 2);
    EXPECT_EQ(g_cpu.M + g_cpu.Xf, 0);
    ASSERT_EQ(trace.size(), 1u);  // only the status byte is read
    EXPECT_EQ(trace[0].addr, 0x1FF1);
  }
}

}  // namespace
