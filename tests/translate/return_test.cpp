// Returns of translated routines that do not match their call, one routine
// for each rule that decides where such a return goes, and calls whose
// callee has no variant for the widths.
#include "runtime/dispatch.h"
#include "runtime/shadow_stack.h"
#include "shape_main/routines_v2.h"
#include "tests/translate/shape_fixture.h"

namespace {

struct ReturnRules : MainShape {
  uint16_t entry_s = 0;
  void SetUp() override {
    MainShape::SetUp();
    cpu_select_program(shapem_g_dispatch_table, shapem_g_dispatch_table_count, shapem_g_ram_routine_guards,
                       shapem_g_ram_routine_guard_count);
    Native(1, 1, 0x04);
    // An outer frame to $04:FFF0, where no routine starts.
    harness_push_frame(2, 0x04FFF0);
  }
  // The routine's own JSR frame returning to `to`, then the call.
  uint32_t Call(CpuDispatchFn fn, uint32_t to, uint8_t kind = 2, int pushed = 2) {
    harness_push_frame((uint8_t)pushed, to);
    entry_s = g_cpu.S;
    g_cpu.host_return_valid = kind;
    return fn(&g_cpu);
  }
  // A scheduler bounce whose base level is negative: a direct paired bounce.
  void PairedBounce() {
    s_interp_bounce_owner_depth = 1;
    s_interp_bounce_halcyn_base = -1;
  }
};

TEST_F(ReturnRules, Rule1NormalReturn) {
  EXPECT_EQ(Call(shapem_bank_04_8000_M1X1, 0x04FF00), 0u);
  EXPECT_EQ(g_ram[0x40], 1);
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 2));
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

TEST_F(ReturnRules, Rule2RaisedReturnToATranslatedRoutine) {
  Native(0, 0, 0x04);
  harness_push_frame(2, 0x04FFF0);
  // Raised by two it returns to $04:8000, which the dispatch table has.
  EXPECT_EQ(Call(shapem_bank_04_8010_M0X0, 0x047FFE), 0u);
  EXPECT_EQ(g_ram[0x40], 1);
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 4));  // $04:8000 returned through the outer frame
}

TEST_F(ReturnRules, Rule3RaisedReturnIntoUntranslatedCode) {
  Native(0, 0, 0x04);
  harness_push_frame(2, 0x04FFF0);
  Call(shapem_bank_04_8010_M0X0, 0x0480FE);
  EXPECT_EQ(g_ram[0x43], 0x66);  // interpreted from $04:8100
  EXPECT_EQ(g_ram[0x40], 0);
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

TEST_F(ReturnRules, Rule4RtlReachedByPhkAndJsr) {
  // PHK then JSR: three bytes above the entry S, call kind 2.
  EXPECT_EQ(Call(shapem_bank_04_8030_M1X1, 0x05FF00, 2, 3), 0u);
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 3));
  EXPECT_EQ(g_cpu.PB, 0x05);
  EXPECT_EQ(g_ram[0x40], 2);
}

TEST_F(ReturnRules, Rule5ReturnForTheCallersCaller) {
  // A -> B -> C; C drops its return address and returns with B's bytes.
  EXPECT_EQ(Call(shapem_bank_04_8060_M1X1, 0x04FF00), 0u);
  EXPECT_EQ(g_ram[0x42], 0x55);  // A went on after its call of B
  EXPECT_EQ(g_ram[0x44], 0);     // the rest of B did not run
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 2));
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

TEST_F(ReturnRules, Rule6ReturnLeavingTheBouncedFrameYields) {
  HalcynStackPush("outer");
  g_cpu_entry_s[0] = (uint16_t)(g_cpu.S - 0x20);
  s_interp_bounce_owner_depth = 1;
  s_interp_bounce_halcyn_base = 0;
  s_interp_owner_exit_valid = 1;
  s_interp_owner_is_scheduler = 1;
  EXPECT_EQ(Call(shapem_bank_04_8040_M1X1, 0x04FF00), GUEST_RET_YIELD);
  EXPECT_EQ(s_lle_unwind_pc24, 0x04FFF0u);  // C returned with the outer frame's bytes
  EXPECT_EQ(g_halcyn_stack_top, 1);
}

TEST_F(ReturnRules, Rule7AboveTheEntryUnderAPairedBounce) {
  PairedBounce();
  EXPECT_EQ(Call(shapem_bank_04_8040_M1X1, 0x04FF00), GUEST_RET_YIELD);
  EXPECT_EQ(s_lle_unwind_pc24, 0x04FFF0u);
}

TEST_F(ReturnRules, Rule8AboveTheEntry) {
  EXPECT_EQ(Call(shapem_bank_04_8040_M1X1, 0x04FF00), 0u);
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 2));  // the S to restore: entry S + 2
}

TEST_F(ReturnRules, Rule9HalfTheStackAway) {
  harness_push_frame(2, 0x04FF00);
  entry_s = g_cpu.S;
  cpu_tailcall_inherit_return_context((uint16_t)(entry_s - 0x8000), 2);
  g_cpu.host_return_valid = 2;
  EXPECT_EQ(shapem_bank_04_8000_M1X1(&g_cpu), 0u);
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s - 0x8000 + 2));
}

TEST_F(ReturnRules, Rule10PushedReturnUnderAPairedBounce) {
  PairedBounce();
  EXPECT_EQ(Call(shapem_bank_04_8070_M1X1, 0x04FF00), GUEST_RET_YIELD);
  EXPECT_EQ(s_lle_unwind_pc24, 0x048000u);
}

TEST_F(ReturnRules, Rule11PulledBytesStraddleTheEntry) {
  // PHB then RTS: the bytes pulled are DB and the low return byte.
  g_cpu.DB = 0xFF;
  Call(shapem_bank_04_8090_M1X1, 0x04FF81);  // low byte $80: returns to $04:8100
  EXPECT_EQ(g_ram[0x43], 0x66);
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

TEST_F(ReturnRules, Rule12PushedReturnToATranslatedRoutine) {
  EXPECT_EQ(Call(shapem_bank_04_8070_M1X1, 0x04FF00), 0u);
  EXPECT_EQ(g_ram[0x40], 1);
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 2));
}

TEST_F(ReturnRules, Rule13PushedReturnIntoUntranslatedCode) {
  EXPECT_EQ(Call(shapem_bank_04_8080_M1X1, 0x04FF00), 0u);
  EXPECT_EQ(g_ram[0x43], 0x66);
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 2));
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

// A JSR whose callee has no variant for the widths at run time (16-bit A
// for an M1X1 callee): the return address pushed, call kind 2, and the
// callee interpreted as one call frame.
TEST_F(ReturnRules, CallWithoutAVariantRunsAnInterpretedFrame) {
  g_cpu.A = 0;
  EXPECT_EQ(Call(shapem_bank_04_80A0_M1X1, 0x04FF00), 0u);
  EXPECT_EQ(g_cpu.A, 0x6001);  // LDA #$01 read as a 16-bit immediate: interpreted
  EXPECT_EQ(g_cpu.S, (uint16_t)(entry_s + 2));
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

// The base game's thunk into bank $02 and the call tree behind it, whose
// calls test the M1X0 variant.
TEST_F(ReturnRules, ThunkIntoBankTwoMatchesTheInterpreter) {
  Native(0, 0, 0x00);
  const DiffRun run = diff_run(shapem_bank_00_876E_M0X0, 0x00876E, 2, 3);
  EXPECT_EQ(diff_verdict(run), "");
  EXPECT_EQ(g_ram[0x50], 1);  // +1 +1 -1 from the three callees that count
}

}  // namespace
