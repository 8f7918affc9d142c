// The scheduler run core and spin detection on the sched_frames cartridge:
// deadline, IRQ and WAI stops, the step cap, plain and interrupt run exits,
// the quiescent detector and the $D9 and vblank fast-forwards.
#include <string>

#include "tests/runtime/sched_fixture.h"
#include "tests/runtime/interp/coverage_fixture.h"

namespace {

using SchedCore = SchedTest;

const char* LastSite(const InterpResumeEntry& e) { return interp_bridge_resume_site_name(e.site); }

TEST_F(SchedCore, DeadlineAlreadyReachedStopsBeforeTheFirstInstruction) {
  // A deadline of 0 means none, so the clock must have left 0 first.
  g_cpu.master_clock = g_cpu.insn_master_clock = 5000;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  const uint64_t steps = g_interp_bridge_steps;
  interp_bridge_set_master_deadline(g_cpu.master_clock);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008120), 1);
  EXPECT_EQ(g_interp_bridge_steps, steps);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008120u);
  EXPECT_STREQ(LastSite(LastResume()), "deadline");
  EXPECT_EQ(g_ram[0x30], 0);
}

TEST_F(SchedCore, PendingIrqStopsFromTheSecondStepWithIClear) {
  g_cpu.I = 0;
  g_snes->irqFlag = 1;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 100000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008120), 1);
  EXPECT_EQ(g_ram[0x30], 1) << "the first instruction runs";
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008122u);
  EXPECT_STREQ(LastSite(LastResume()), "irq_pending");
  g_cpu.I = 1;  // masked: runs on to the deadline
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008120), 1);
  EXPECT_STREQ(LastSite(LastResume()), "deadline");
  EXPECT_GT(g_ram[0x30], 2);
}

TEST_F(SchedCore, WritingLoopRunsPastTheStepCapUntilTheDeadline) {
  const uint64_t steps = g_interp_bridge_steps;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 130000000ull);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008120), 1);
  EXPECT_GT(g_interp_bridge_steps - steps, 2000000u);
  EXPECT_STREQ(LastSite(LastResume()), "deadline");
}

TEST_F(SchedCore, IdleLoopWithoutProgressEndsAtTheStepCap) {
  const uint64_t steps = g_interp_bridge_steps;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008110), 0);  // reads $20, never progress
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_interp_bridge_steps - steps, 2000000u);
  EXPECT_STREQ(LastSite(LastResume()), "step_cap");
  EXPECT_NE(err.find("[interp_cap] entry=$008110"), std::string::npos) << err;
  EXPECT_NE(err.find("[interp_cap] head: $008110/A5"), std::string::npos) << err;
}

TEST_F(SchedCore, OneInstructionLoopIsQuiescentAfter65Steps) {
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008100), 1);
  EXPECT_EQ(g_interp_bridge_steps - steps, 65u);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  EXPECT_STREQ(LastSite(LastResume()), "quiescent");
}

TEST_F(SchedCore, StablePollWithAnIdlePollPcIsReplayedToTheDeadline) {
  // LDA $7E0010; BEQ back: a poll of work RAM (neither dynamic nor volatile).
  PutWram(0x2000, {0xAF, 0x10, 0x00, 0x7E, 0xF0, 0xFA});
  g_ram[0x10] = 0;
  const uint64_t deadline = g_cpu.master_clock + 50000;
  // Without an idle-poll PC the loop is stopped as quiescent long before.
  interp_bridge_set_master_deadline(deadline);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000), 1);
  EXPECT_STREQ(LastSite(LastResume()), "quiescent");
  EXPECT_LT(g_cpu.master_clock, deadline - 40000);
  ASSERT_EQ(interp_bridge_set_idle_poll(0x7E2000), 1);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000), 1);
  EXPECT_STREQ(LastSite(LastResume()), "deadline");
  EXPECT_GE(g_cpu.master_clock, deadline);
  EXPECT_LT(g_cpu.master_clock, deadline + 100) << "at most one pass (62 clocks) and a refresh past it";
  EXPECT_GT(g_interp_bridge_steps - steps, 1000u) << "replayed steps count as steps";
  const uint32_t pc = interp_bridge_lle_resume_pc();
  EXPECT_TRUE(pc == 0x7E2000 || pc == 0x7E2004) << std::hex << pc;
}

TEST_F(SchedCore, VblankPollOfAChangingRegisterIsNeverQuiescent) {
  interp_bridge_set_master_deadline(g_cpu.master_clock + 200000);  // before vertical blank
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008130), 1);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  EXPECT_STREQ(LastSite(LastResume()), "deadline");
}

TEST_F(SchedCore, WaiStopsQuiescentRunsOnceButCostsOneStepInInterruptRuns) {
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008027), 1);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008028u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
  // Interrupt run from work RAM: WAI; INC $10; JSR sub; INC $11; RTI; sub: RTS.
  PutWram(0x2000, {0xCB, 0xE6, 0x10, 0x20, 0x09, 0x20, 0xE6, 0x11, 0x40, 0x60});
  g_cpu.S = 0x1FF0;
  g_ram[0x1FF0] = 0x00;  // PB
  g_ram[0x1FEF] = 0x81;  // PC high
  g_ram[0x1FEE] = 0x00;  // PC low
  g_ram[0x1FED] = 0x30;  // P: M and X set
  g_cpu.S = 0x1FEC;
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, 0x7E2000), 1);
  EXPECT_EQ(g_ram[0x10], 1) << "WAI costs one step, then execution goes on";
  EXPECT_EQ(g_ram[0x11], 1) << "RTS does not end an interrupt run";
  EXPECT_EQ(g_interp_bridge_steps - steps, 6u);
  EXPECT_EQ(g_cpu.S, 0x1FF0) << "RTI popped the frame";
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
}

TEST_F(SchedCore, PlainRunEndsAtItsOwnReturn) {
  cpu_select_interpreted_program();  // $00:8140 is a base-game row: no entry whatever the build
  PushReturn(0x8100);
  uint32_t exit_pc = 0;
  EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0x008150, g_cpu.S, nullptr, &exit_pc, 0, 0, 0, 0, nullptr, 0, 0), 1);
  EXPECT_EQ(g_ram[0x40], 0x42);
  EXPECT_EQ(g_ram[0x41], 0x43) << "the nested JSR/RTS pair does not end the run";
  EXPECT_EQ(exit_pc, 0x008100u);
  EXPECT_EQ(g_cpu.S, 0x1FF0);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST_F(SchedCore, CallWithoutEntryIsInterpretedAndRecordedAsCallGap) {
  cpu_select_interpreted_program();  // $00:8140 is a base-game row: no entry whatever the build
  CoverageOn coverage;
  const uint64_t bounces = g_interp_bridge_bounces;
  PushReturn(0x8100);
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008150), 1);
  coverage.Off();
  EXPECT_EQ(g_ram[0x40], 0x42);
  bool found = false;
  for (int32_t i = 0; i < tier2_cov_count(); i++) {
    const Tier2CovRow* r = tier2_cov_row(i);
    if (r->site == 0x008150 && r->target == 0x008140 && r->kind == T2K_CALL_GAP) found = r->observed == 1;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(g_interp_bridge_bounces, bounces);
}

// Each interpreted instruction is sampled with the widths and E it ran with
// (an XCE under the mode it left).
TEST_F(SchedCore, CaptureSamplesEachInstructionWithItsEntryWidthsAndEmulation) {
  CoverageOn coverage;
  PutWram(0x0300, {0x38, 0xFB, 0xEA, 0x18, 0xFB, 0x60});  // SEC XCE NOP CLC XCE RTS
  g_cpu.S = 0x01F0;  // the stack stays in page 1 across the emulation stretch
  PushReturn(0x8100);
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x000300), 1);
  coverage.Off();
  const Tier2CostSample* t = tier2_capture_cost_table();
  ASSERT_NE(t, nullptr);
  auto emulation_of = [&](uint32_t pc) {
    int e = -1;
    for (uint32_t i = 0; i < kTier2CostSlots; i++)
      if (t[i].used && t[i].address == pc && t[i].entry_mode == 3) e = e < 0 ? t[i].emulation : 9;
    return e;
  };
  EXPECT_EQ(emulation_of(0x000301), 0);
  EXPECT_EQ(emulation_of(0x000302), 1);
  EXPECT_EQ(emulation_of(0x000304), 1);
  EXPECT_EQ(emulation_of(0x000305), 0);
}

void SetD9Conditions() {
  g_cpu.I = 0;
  g_cpu.M = 1;
  g_cpu.E = 0;
  g_cpu.D = 0;
  g_snes->vIrqEnabled = 1;
  g_snes->vTimer = 216;
}

TEST_F(SchedCore, D9WaitLoopFastForwardsToTheVIrq) {
  SetD9Conditions();
  g_ram[0xD9] = 0;
  const uint64_t steps = g_interp_bridge_steps;
  interp_bridge_set_master_deadline(g_cpu.master_clock + kClocksPerFrame);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_STREQ(LastSite(LastResume()), "d9_irq");
  EXPECT_EQ(g_interp_bridge_steps - steps, 0u) << "the loop is charged, not interpreted";
  EXPECT_GE(g_snes->vPos, 216);
  // The IRQ is seen after either charge: at the LDA or at the BEQ.
  const uint32_t resume = interp_bridge_lle_resume_pc();
  EXPECT_TRUE(resume == 0xC084B2u || resume == 0xC084B4u) << std::hex << resume;
  EXPECT_EQ(g_ram[0xD9], 0) << "stopped inside the loop";
}

TEST_F(SchedCore, D9AlreadySetLeavesAfterFiveCycles) {
  SetD9Conditions();
  g_ram[0xD9] = 1;
  const uint64_t cycles = g_cpu.cycles, master = g_cpu.master_clock;
  interp_bridge_set_master_deadline(master + 30);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084B6u);
  EXPECT_EQ(g_cpu.cycles - cycles, 5u);
  EXPECT_GE(g_cpu.master_clock - master, 30u);
  EXPECT_EQ(g_ram[0xD9], 1) << "stopped before the STZ";
}

TEST_F(SchedCore, VblankPollFastForwardSkipsToTheEndOfTheFrame) {
  snes_frame_counter = 20;
  g_cpu.I = 0;
  // Line 10 of the frame, no deadline; the poll returns into a branch-to-self.
  g_cpu.master_clock = g_cpu.insn_master_clock = 10 * kClocksPerLine;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  PushReturn(0x8100);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E), 1);
  EXPECT_STREQ(LastSite(LastResume()), "quiescent");
  EXPECT_LT(g_interp_bridge_steps - steps, 200u) << "both polls skipped instead of interpreted";
  EXPECT_GE(g_cpu.master_clock, kClocksPerFrame);
}

// Yield-PC runs: the yield flag, the poll gate's two patterns and the
// hand-off of a nested plain run.
TEST_F(SchedCore, YieldPcRunStopsWhenTheFlagHasTheValue) {
  g_ram[0x20] = 0x55;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008110, 0x8110, 0x0020, 0x55), 1);
  EXPECT_STREQ(LastSite(LastResume()), "yield_flag");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008110u);
  EXPECT_EQ(interp_bridge_in_lle_scheduler(), 0);
}

TEST_F(SchedCore, PollGateYieldsAtAStablePollLoopHead) {
  g_ram[0x20] = 0x00;  // spin_read: LDA $20; CMP #$55; BNE back, the flag never set
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008110, 0x9000, 0x0020, 0x55), 1);
  EXPECT_STREQ(LastSite(LastResume()), "stable_poll");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008110u);
  EXPECT_EQ(g_interp_bridge_steps - steps, 6u) << "two passes: the second finds the first unchanged";
}

TEST_F(SchedCore, PollGateYieldsAtTheJoypadWaitBranchTarget) {
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008500, 0x9000, 0x0020, 0x55), 1);
  EXPECT_STREQ(LastSite(LastResume()), "joypad_wait");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008500u) << "the BEQ's target";
}

// A hook inside a yield-PC run opens a plain run nested under it, the way a
// tier dispatch from translated code would.
int g_nested_result = -1;
void RunNestedAtTheYieldPc(CpuState* cpu, uint32_t) {
  static bool inside = false;  // the nested run passes the hook too
  if (inside) return;
  inside = true;
  g_nested_result = interp_bridge_run(cpu, 0x008110);
  inside = false;
}

TEST_F(SchedCore, NestedPlainRunHandsOffAtTheYieldPc) {
  g_ram[0x20] = 0x55;
  interp_bridge_set_pre_opcode_hook(0x8110, RunNestedAtTheYieldPc);
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008110, 0x8110, 0x0020, 0x55), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_nested_result, 1);
  EXPECT_STREQ(LastSite(LastResume()), "yield_flag") << "the owning run then stops at the flag itself";
  bool armed = false;
  for (uint64_t i = interp_bridge_resume_total(); i-- > 0 && !armed;) {
    InterpResumeEntry e{};
    if (!interp_bridge_resume_get(i, &e)) break;
    armed = std::string(LastSite(e)) == "nested_handoff" && e.kind == RK_UNWIND_ARM && e.to_pc == 0x008110 &&
            e.interp_depth == 2;
  }
  EXPECT_TRUE(armed);
  // Nothing took the unwind over (no translated caller): the run's exit clears it.
  EXPECT_NE(err.find("stale LLE yield unwind cleared at scheduler exit (pc=$008110)"), std::string::npos) << err;
  EXPECT_EQ(interp_bridge_lle_unwind_pending(), 0);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST_F(SchedCore, WatchdogStateIsResetByAbandonRuns) {
  interp_bridge_abandon_runs();
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_interp_apu_driving, 0);
}

}  // namespace

