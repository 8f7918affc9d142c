// The translated-code tier end to end: the scheduler bounces into small
// routines written here by hand to the translated-routine contract (shadow
// frame, entry S, tail-call context, return codes), non-local returns over
// several host frames, yields resumed by the owning bounce, and the tier
// dispatch entries' result table. Guest code lives in low work RAM.
#include "runtime/interp/tier_entries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/runtime/bus_fixture.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "tests/runtime/interp/coverage_fixture.h"

namespace {

// ---- The contract, as the translator's output follows it --------------------

struct Frame {
  uint16_t entry_s;
  uint8_t kind;
  uint16_t expected;  // return target of a JSR-style entry
};

void push16(CpuState* c, uint16_t v) {
  cpu_write8(c, 0, c->S, (uint8_t)(v >> 8));
  cpu_write8(c, 0, (uint16_t)(c->S - 1), (uint8_t)v);
  c->S = (uint16_t)(c->S - 2);
}

uint16_t pull16(CpuState* c) {
  const uint8_t lo = cpu_read8(c, 0, (uint16_t)(c->S + 1));
  const uint8_t hi = cpu_read8(c, 0, (uint16_t)(c->S + 2));
  c->S = (uint16_t)(c->S + 2);
  return (uint16_t)(hi << 8 | lo);
}

// Entry and body start; false when the routine yields at once (code in *out).
bool enter(CpuState* c, const char* name, uint32_t self, Frame* f, uint32_t* out) {
  g_last_halcyn_func = name;
  HalcynStackPush(name);
  cpu_dbg_funcname(name);
  if (interp_bridge_lle_master_deadline_reached(c)) {
    HalcynStackPopYield();
    *out = interp_bridge_lle_yield_unwind(c, self);
    return false;
  }
  f->entry_s = c->S;
  f->kind = c->host_return_valid;
  if (cpu_take_tailcall_return_context(&f->entry_s, &f->kind)) c->host_return_valid = f->kind;
  f->expected = 0;
  if (f->kind == 2 || f->kind == 3) {
    f->expected = (uint16_t)((cpu_read8(c, 0, (uint16_t)(f->entry_s + 2)) << 8 | cpu_read8(c, 0, (uint16_t)(f->entry_s + 1))) + 1);
  }
  if (g_halcyn_stack_top > 0) g_cpu_entry_s[g_halcyn_stack_top - 1] = f->entry_s;
  WatchdogCheck();
  return true;
}

// RTS: a plain return, else a non-local return to an ancestor frame.
uint32_t leave_rts(CpuState* c, const Frame& f) {
  const uint16_t before = c->S;
  const uint16_t target = (uint16_t)(pull16(c) + 1);
  if (before == f.entry_s && target == f.expected) {
    HalcynStackPop();
    return 0;
  }
  const int32_t skip = cpu_resolve_ancestor_skip(before);
  HalcynStackPop();
  return skip >= 0 ? (uint32_t)skip : 0;
}

// JSR from translated code into another translated routine.
uint32_t call_jsr(CpuState* c, uint16_t return_minus_1, CpuDispatchFn fn) {
  push16(c, return_minus_1);
  c->host_return_valid = 2;
  return fn(c);
}

// ---- Hand-written routines ----------------------------------------------------

int g_ran_store = 0;
uint8_t g_seen_kind = 0;
uint32_t store55(CpuState* c) {  // $00:0300: STA $10 of $55, RTS
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0300_M1X1", 0x000300, &f, &out)) return out;
  g_ran_store++;
  g_seen_kind = f.kind;
  cpu_write8(c, 0, 0x0010, 0x55);
  return leave_rts(c, f);
}

// $00:0310 -> $00:0314 -> $00:0318; the innermost returns straight to the
// scheduler's call site, past both callers.
uint32_t chain3(CpuState* c) {
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0318_M1X1", 0x000318, &f, &out)) return out;
  pull16(c);  // drop its own and its caller's return address
  pull16(c);
  cpu_write8(c, 0, 0x0013, 0x33);
  return leave_rts(c, f);
}
uint32_t chain2(CpuState* c) {
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0314_M1X1", 0x000314, &f, &out)) return out;
  const uint32_t r = call_jsr(c, 0x0316, chain3);
  if (r) {
    HalcynStackPop();
    return r - 1;
  }
  cpu_write8(c, 0, 0x0014, 0xEE);  // never: the return skipped this frame
  return leave_rts(c, f);
}
uint32_t g_chain2_code = 99;
uint32_t chain1(CpuState* c) {
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0310_M1X1", 0x000310, &f, &out)) return out;
  const uint32_t r = call_jsr(c, 0x0312, chain2);
  g_chain2_code = r;
  if (r) {
    HalcynStackPop();
    return r - 1;
  }
  cpu_write8(c, 0, 0x0015, 0xEE);
  return leave_rts(c, f);
}

uint32_t g_tail_code = 99;
uint32_t tail_yield(CpuState* c) {  // $00:0320: an indirect tail jump to $00:0400
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0320_M1X1", 0x000320, &f, &out)) return out;
  const int32_t r = interp_tier_dispatch_tail(c, 0x000400, 0x000322, f.entry_s, 2);
  g_tail_code = (uint32_t)r;
  HalcynStackPop();
  return (uint32_t)r;
}

uint8_t g_tail_marked = 0;
uint32_t tail_target(CpuState* c) {
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0338_M1X1", 0x000338, &f, &out)) return out;
  g_tail_marked = g_cpu_entry_tailcall[g_halcyn_stack_top - 1];
  cpu_write8(c, 0, 0x0011, 0x66);
  return leave_rts(c, f);
}
uint32_t tail_compiled(CpuState* c) {  // $00:0330: JMP into another translated routine
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0330_M1X1", 0x000330, &f, &out)) return out;
  cpu_tailcall_inherit_return_context(f.entry_s, f.kind);
  const uint32_t r = tail_target(c);
  HalcynStackPop();
  return r;
}

int32_t g_nested_code = 99;
uint32_t returns3(CpuState* c) {  // $00:0350: a non-local return over three frames
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0350_M1X1", 0x000350, &f, &out)) return out;
  pull16(c);
  HalcynStackPop();
  return 3;
}
uint32_t calls_tier(CpuState* c) {  // $00:0340: an indirect call interpreted at $00:0500
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0340_M1X1", 0x000340, &f, &out)) return out;
  g_nested_code = interp_tier_dispatch(c, 0x000500);
  return leave_rts(c, f);
}

int32_t g_irq_code = 99;
int g_entry_pick = 0;
bool g_irq_context_after = true;
uint32_t deadline_inner(CpuState* c) {  // $00:0370: yields at its entry once the deadline passed
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0370_M1X1", 0x000370, &f, &out)) return out;
  return leave_rts(c, f);
}
uint32_t deadline_outer(CpuState* c) {  // $00:0360: runs a handler at $00:0600 past the deadline
  Frame f;
  uint32_t out = 0;
  if (!enter(c, "bank_00_0360_M1X1", 0x000360, &f, &out)) return out;
  c->master_clock += 1000000;
  const uint16_t s = c->S;
  switch (g_entry_pick) {
    case 0: g_irq_code = interp_tier_dispatch_interrupt(c, 0x000600); break;
    case 1: g_irq_code = interp_tier_dispatch(c, 0x000600); break;
    case 2: g_irq_code = interp_tier_run_call(c, 0x000600, 0x000362); break;
    case 3: g_irq_code = interp_tier_run_call_frame(c, 0x000600, 0x000362, 3, nullptr); break;
    case 4: g_irq_code = interp_tier_dispatch_balanced(c, 0x000600, 0x000362, s, 2, 0); break;
    case 5: g_irq_code = interp_tier_dispatch_balanced(c, 0x000600, 0x000362, s, 2, 1); break;
    case 6: g_irq_code = interp_tier_dispatch_popped_return(c, 0x000600, 0x000362, s); break;
    case 7: g_irq_code = interp_tier_dispatch_bank_miss(c, 0x000600, s, 2); break;
    default: g_irq_code = interp_tier_dispatch_tail(c, 0x000600, 0x000362, s, 2); break;
  }
  g_irq_context_after = cpu_interrupt_context_active();
  if (g_irq_code) {
    HalcynStackPop();
    return (uint32_t)g_irq_code - 1;
  }
  return leave_rts(c, f);
}

#define M1X1(fn) {nullptr, nullptr, nullptr, fn}
const CpuDispatchEntry kTable[] = {
    {0x000300, M1X1(store55), 0},      {0x000310, M1X1(chain1), 0},   {0x000320, M1X1(tail_yield), 0},
    {0x000330, M1X1(tail_compiled), 0}, {0x000340, M1X1(calls_tier), 0}, {0x000350, M1X1(returns3), 0},
    {0x000360, M1X1(deadline_outer), 0}, {0x000370, M1X1(deadline_inner), 0},
};
#undef M1X1

struct TierTest : BusTest {
  void SetUp() override {
    BusTest::SetUp();
    cpu_select_program(kTable, sizeof kTable / sizeof kTable[0], nullptr, 0);
    c->E = 0;
    c->M = c->Xf = 1;
    c->S = 0x1FF;
    c->master_clock = 1000000;
    interp_bridge_set_master_deadline(0);
    WatchdogFrameStart();
    g_ran_store = 0;
    g_seen_kind = 0;
    g_chain2_code = g_tail_code = 99;
    g_tail_marked = 0;
    g_nested_code = g_irq_code = 99;
    g_entry_pick = 0;
    g_irq_context_after = true;
  }
  void TearDown() override {
    interp_bridge_set_master_deadline(0);
    snes_program_module_select(nullptr);
    BusTest::TearDown();
  }
  static void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_ram[address++] = b;
  }
  // Guest code at $00:0200: JSR target, then LDA #7, STA $20, then spin
  // writing $30 until the slice's deadline.
  void CallerThenSpin(uint16_t target) {
    Poke(0x0200, {0x20, (uint8_t)target, (uint8_t)(target >> 8), 0xA9, 0x07, 0x85, 0x20, 0xE6, 0x30, 0x80, 0xFC});
  }
  int32_t RunSlice(uint64_t clocks = 40000) {
    interp_bridge_set_master_deadline(c->master_clock + clocks);
    const int32_t r = interp_bridge_run_until_quiescent(c, 0x000200);
    interp_bridge_set_master_deadline(0);
    return r;
  }
};

TEST_F(TierTest, SchedulerBouncesAtACallWithAnEntryAndContinuesAfterIt) {
  CallerThenSpin(0x0300);
  Poke(0x0300, {0xA9, 0x42, 0x85, 0x10, 0x60});  // what the interpreter would have run
  const uint64_t bounces = g_interp_bridge_bounces;
  EXPECT_EQ(RunSlice(), 1);
  EXPECT_EQ(g_ran_store, 1);
  EXPECT_EQ(g_seen_kind, 2);         // entered as a JSR frame
  EXPECT_EQ(g_ram[0x10], 0x55);      // the translated body ran, not the interpreted one
  EXPECT_EQ(g_ram[0x20], 0x07);      // and the guest went on after the call
  EXPECT_GT(g_ram[0x30], 0);
  EXPECT_EQ(g_interp_bridge_bounces, bounces + 1);
  EXPECT_EQ(c->S, 0x1FF);
  EXPECT_EQ(g_halcyn_stack_top, 0);  // every frame popped what it pushed
}

TEST_F(TierTest, CallWithoutAnEntryForTheWidthsIsInterpreted) {
  CallerThenSpin(0x0300);
  Poke(0x0300, {0xA9, 0x42, 0x85, 0x10, 0x60});
  c->Xf = 0;  // only M1X1 exists
  EXPECT_EQ(RunSlice(), 1);
  EXPECT_EQ(g_ran_store, 0);
  EXPECT_EQ(g_ram[0x10], 0x42);
  EXPECT_EQ(g_ram[0x20], 0x07);
}

TEST_F(TierTest, PolicyZeroKeepsQuiescentRunsInterpretedButPlainRunsStillBounce) {
  CallerThenSpin(0x0300);
  Poke(0x0300, {0xA9, 0x42, 0x85, 0x10, 0x60});
  interp_bridge_set_scheduler_aot_policy(0);
  EXPECT_EQ(RunSlice(), 1);
  EXPECT_EQ(g_ran_store, 0);
  EXPECT_EQ(g_ram[0x10], 0x42);  // interpreted
  EXPECT_EQ(g_ram[0x20], 0x07);
  Poke(0x0210, {0x20, 0x00, 0x03, 0x60});  // JSR $0300; RTS: a plain run ends at its own return
  EXPECT_EQ(interp_bridge_run(c, 0x000210), 1);
  interp_bridge_set_scheduler_aot_policy(-1);
  EXPECT_EQ(g_ran_store, 1);
  EXPECT_EQ(g_ram[0x10], 0x55);  // the translated body
}

TEST_F(TierTest, NonLocalReturnUnwindsTwoHostFrames) {
  CallerThenSpin(0x0310);
  EXPECT_EQ(RunSlice(), 1);
  EXPECT_EQ(g_ram[0x13], 0x33);
  EXPECT_EQ(g_ram[0x14], 0x00);  // chain2 and chain1 did not go on after their calls
  EXPECT_EQ(g_ram[0x15], 0x00);
  EXPECT_EQ(g_chain2_code, 1u);  // chain3 answered 2, chain2 passed on 1, chain1 returned 0
  EXPECT_EQ(g_ram[0x20], 0x07);  // the guest return landed after the scheduler's call
  EXPECT_EQ(c->S, 0x1FF);
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

TEST_F(TierTest, YieldFromABouncedRoutineResumesAtTheOwningBounce) {
  CallerThenSpin(0x0320);
  Poke(0x0400, {0xA9, 0x99, 0x85, 0x40, 0x60});  // the tail target, interpreted after the unwind
  EXPECT_EQ(RunSlice(), 1);
  EXPECT_EQ(g_tail_code, GUEST_RET_YIELD);  // the tail entry never interprets under a bounce
  EXPECT_EQ(g_ram[0x40], 0x99);
  EXPECT_EQ(g_ram[0x20], 0x07);
  EXPECT_EQ(interp_bridge_lle_unwind_pending(), 0);
  EXPECT_EQ(c->S, 0x1FF);
  EXPECT_EQ(g_halcyn_stack_top, 0);
}

TEST_F(TierTest, TailCallPassesTheReturnContextToTheTarget) {
  CallerThenSpin(0x0330);
  EXPECT_EQ(RunSlice(), 1);
  EXPECT_EQ(g_tail_marked, 1);
  EXPECT_EQ(g_ram[0x11], 0x66);
  EXPECT_EQ(g_ram[0x20], 0x07);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_EQ(c->S, 0x1FF);
}

TEST_F(TierTest, NestedRunPassesANonLocalReturnBackAsItsCount) {
  CallerThenSpin(0x0340);
  Poke(0x0500, {0x20, 0x50, 0x03, 0x60});  // JSR $0350 (answers 3); RTS
  EXPECT_EQ(RunSlice(), 1);
  EXPECT_EQ(g_nested_code, 3);  // run result 3 + 2, less 2
  EXPECT_EQ(g_ram[0x20], 0x07);
}

TEST_F(TierTest, DeadlineYieldInsideAnyEntryReturnsTheYieldCode) {
  CallerThenSpin(0x0360);
  Poke(0x0600, {0x20, 0x70, 0x03, 0x40});  // JSR $0370; RTI
  const char* names[] = {"interrupt", "dispatch", "run_call", "run_call_frame", "balanced", "balanced resolve",
                         "popped_return", "bank_miss", "tail"};
  for (g_entry_pick = 0; g_entry_pick < 9; g_entry_pick++) {
    g_irq_code = 99;
    c->S = 0x1FF;
    EXPECT_EQ(RunSlice(100000), 1) << names[g_entry_pick];
    EXPECT_EQ(g_irq_code, (int32_t)GUEST_RET_YIELD) << names[g_entry_pick];
    EXPECT_FALSE(cpu_interrupt_context_active()) << names[g_entry_pick];
    EXPECT_EQ(interp_bridge_lle_unwind_pending(), 0);  // the scheduler run took it over
  }
  // The interrupt entry left its context although it returned the yield code.
  g_entry_pick = 0;
  RunSlice(100000);
  EXPECT_FALSE(g_irq_context_after);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x000370u);  // the next slice starts at the yielding routine
}

// ---- Entries called directly -------------------------------------------------

TEST_F(TierTest, RunCallFrameWithRtlLeavesSBalanced) {
  Poke(0x0700, {0xA9, 0x42, 0x85, 0x12, 0x6B});  // LDA #$42; STA $12; RTL
  cpu_write8(c, 0, c->S, 0x00);                    // JSL frame: bank, then $06FF
  c->S--;
  push16(c, 0x06FF);
  const uint16_t s_call = c->S;
  uint32_t exit_pc = 0;
  EXPECT_EQ(interp_tier_run_call_frame(c, 0x000700, 0x0006FC, 3, &exit_pc), 0);
  EXPECT_EQ(c->S, (uint16_t)(s_call + 3));
  EXPECT_EQ(exit_pc, 0x000700u);
  EXPECT_EQ(g_ram[0x12], 0x42);
}

TEST_F(TierTest, DispatchWithoutAnEntryForTheWidthsInterpretsTheRoutine) {
  Poke(0x0300, {0xA9, 0x42, 0x85, 0x10, 0x60});  // what $00:0300 is in guest code
  c->Xf = 0;                                     // only M1X1 is translated
  // Call side: the caller pushed its return address, JSR frame.
  push16(c, 0x0202);
  const uint16_t s_call = c->S;
  uint32_t exit_pc = 0;
  EXPECT_EQ(cpu_dispatch_call_pc_pushed(c, 0x000300, 0x000200, 2, &exit_pc), 0u);
  EXPECT_EQ(c->S, (uint16_t)(s_call + 2));
  EXPECT_EQ(exit_pc, 0x000203u);
  EXPECT_EQ(g_ram[0x10], 0x42);
  EXPECT_EQ(g_ran_store, 0);
  // Return side: a row without an entry continues in the interpreter at the
  // popped return with the stack as it is.
  g_ram[0x10] = 0;
  push16(c, 0x0202);
  const uint16_t s_ret = c->S;
  EXPECT_EQ(cpu_dispatch_pc_from(c, 0x000300, 0x1F0, 0x000290), 0u);
  EXPECT_EQ(g_ram[0x10], 0x42);
  EXPECT_EQ(c->S, (uint16_t)(s_ret + 2));
  EXPECT_EQ(c->host_return_valid, 0);
  EXPECT_EQ(g_ran_store, 0);
}

TEST_F(TierTest, RunCallOffBalanceIsANonLocalReturn) {
  Poke(0x0710, {0x68, 0x68, 0x60});  // PLA; PLA; RTS: pops one frame too many
  push16(c, 0x0200);
  push16(c, 0x0700);
  const uint16_t s_call = c->S;
  EXPECT_EQ(interp_tier_run_call(c, 0x000710, 0x0006F0), 1);  // no frame matches: one frame
  EXPECT_EQ(c->S, (uint16_t)(s_call + 4));
}

// The step cap is read once per process: ctest runs the capped cases as their
// own process with SNESHALCYN_INTERP_STEP_CAP=1000 (skipped otherwise).
bool StepCapIs1000() {
  const char* v = getenv("SNESHALCYN_INTERP_STEP_CAP");
  return v && strcmp(v, "1000") == 0;
}

TEST_F(TierTest, EntriesMapNormalAndStepCappedRuns) {
  if (!StepCapIs1000()) GTEST_SKIP() << "needs SNESHALCYN_INTERP_STEP_CAP=1000";
  Poke(0x0720, {0x80, 0xFE});  // BRA to itself: never returns
  Poke(0x0730, {0x60});        // RTS
  push16(c, 0x0200);
  const uint16_t s_call = c->S;
  struct Case {
    const char* what;
    int32_t code;
    uint16_t s;
  } got[6];
  testing::internal::CaptureStderr();
  got[0] = {"dispatch, returns", interp_tier_dispatch(c, 0x000730), c->S};
  c->S = s_call;
  got[1] = {"dispatch, capped", interp_tier_dispatch(c, 0x000720), c->S};
  c->S = s_call;
  got[2] = {"balanced, capped", interp_tier_dispatch_balanced(c, 0x000720, 0x0005AA, s_call, 2, 0), c->S};
  c->S = s_call;
  got[3] = {"popped return, capped", interp_tier_dispatch_popped_return(c, 0x000720, 0x0005AB, 0x1F0), c->S};
  c->S = s_call;
  got[4] = {"bank miss, returns", interp_tier_dispatch_bank_miss(c, 0x000730, s_call, 2), c->S};
  c->S = s_call;
  got[5] = {"rewritten return, returns", interp_tier_dispatch_rewritten_return(c, 0x000730, 0x0005AC), c->S};
  const std::string err = testing::internal::GetCapturedStderr();
  const Case want[6] = {
      {"", 0, (uint16_t)(s_call + 2)},
      {"", 0, s_call},                  // only the coverage row tells a capped run apart
      {"", 0, (uint16_t)(s_call + 2)},  // abandoned: the return address dropped as if returned
      {"", 0, 0x1F0},                   // the caller's restore S
      {"", 0, (uint16_t)(s_call + 2)},
      {"", 1, (uint16_t)(s_call + 2)},  // a return no frame can match: at least one frame
  };
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(got[i].code, want[i].code) << got[i].what;
    EXPECT_EQ(got[i].s, want[i].s) << got[i].what;
  }
  EXPECT_NE(err.find("[unresolved-abandon] first hit site=$0005AA"), std::string::npos) << err;
  EXPECT_NE(err.find("[interp_cap]"), std::string::npos);
}

const Tier2CovRow* FindRow(uint32_t site, uint32_t target, uint8_t kind) {
  for (int32_t i = 0; i < tier2_cov_count(); i++) {
    const Tier2CovRow* r = tier2_cov_row(i);
    if (r->site == site && r->target == target && r->kind == kind) return r;
  }
  return nullptr;
}

TEST_F(TierTest, CoverageRowsTellCompletedFromCappedRunsAndResolveJumps) {
  if (!StepCapIs1000()) GTEST_SKIP() << "needs SNESHALCYN_INTERP_STEP_CAP=1000";
  Poke(0x0720, {0x80, 0xFE});        // BRA to itself: never returns
  Poke(0x0730, {0x60});              // RTS
  Poke(0x0740, {0x4C, 0x30, 0x07});  // JMP $0730: an indirect jump's destination
  CoverageOn coverage;
  const uint64_t hits = s_tier_hits;
  push16(c, 0x0200);
  const uint16_t s_call = c->S;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_tier_dispatch(c, 0x000730), 0);
  c->S = s_call;
  EXPECT_EQ(interp_tier_dispatch(c, 0x000720), 0);
  c->S = s_call;
  EXPECT_EQ(interp_tier_dispatch_balanced(c, 0x000740, 0x0005B0, s_call, 2, 1), 0);
  testing::internal::GetCapturedStderr();
  coverage.Off();
  EXPECT_EQ(c->S, (uint16_t)(s_call + 2));
  EXPECT_EQ(s_tier_hits, hits + 3);
  const Tier2CovRow* done = FindRow(0x000730, 0x000730, T2K_INDIRECT_DISPATCH);
  const Tier2CovRow* capped = FindRow(0x000720, 0x000720, T2K_INDIRECT_DISPATCH);
  const Tier2CovRow* jump = FindRow(0x000740, 0x000730, T2K_INDIRECT_GOTO);  // site: the jump; target: where it went
  ASSERT_TRUE(done && capped && jump);
  EXPECT_EQ(done->completed, 1u);
  EXPECT_EQ(done->bail, 0u);
  EXPECT_EQ(capped->bail, 1u);
  EXPECT_EQ(capped->completed, 0u);
  EXPECT_EQ(done->pending + capped->pending, 0u);
  EXPECT_EQ(jump->completed, 1u);
}

TEST_F(TierTest, TailWithNoReturnFrameInsideAnInterruptRunsTheHandlersRest) {
  Poke(0x0750, {0xA9, 0x5A, 0x85, 0x16, 0x40});  // LDA #$5A; STA $16; RTI
  const uint16_t s0 = c->S;
  cpu_write8(c, 0, c->S, 0x00);  // interrupt frame: PB, PC, P
  c->S--;
  push16(c, 0x0200);
  cpu_write8(c, 0, c->S, 0x34);
  c->S--;
  CoverageOn coverage;
  cpu_interrupt_context_enter();
  EXPECT_EQ(interp_tier_dispatch_tail(c, 0x000750, 0x0005C0, c->S, 0), 0);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0);  // entered and left again by the entry
  coverage.Off();
  EXPECT_EQ(g_ram[0x16], 0x5A);
  EXPECT_EQ(c->S, s0);
  // Recorded as the interrupt entry records it (site = target), not as a tail site.
  EXPECT_NE(FindRow(0x000750, 0x000750, T2K_INDIRECT_DISPATCH), nullptr);
  EXPECT_EQ(FindRow(0x0005C0, 0x000750, T2K_INDIRECT_DISPATCH), nullptr);
}

// The owner rule decides, before anything runs, whether a rewritten return
// goes back through the scheduler (yield) or is interpreted here.
TEST_F(TierTest, RewrittenReturnYieldsOnlyWhenTheBounceOwnerWouldBeBypassed) {
  Poke(0x0730, {0x60});  // RTS: no frame matches its return, so an interpreted run answers 1
  struct Case {
    const char* what;
    int32_t depth, base;
    uint16_t frame2_s;  // entry S of the frame above the base's (0: no such frame)
    int32_t exit_valid, is_sched;
    uint16_t exit_s;
    bool yields;
  } cases[] = {
      {"no bounce open", 0, 1, 0, 1, 0, 0x100, false},
      {"negative base", 1, -1, 0, 1, 0, 0x100, true},
      {"base 0", 1, 0, 0, 1, 0, 0x100, true},
      {"owner exit below S", 1, 1, 0x1F0, 1, 0, 0x100, false},
      {"S at the owner exit", 1, 1, 0x1F0, 1, 0, 0x1FD, true},
      {"owner exit not valid", 1, 1, 0x1F0, 0, 0, 0x100, true},
      {"owner is a scheduler run", 1, 1, 0x1F0, 1, 1, 0x100, true},
      {"one frame from the base up", 1, 1, 0, 0, 0, 0x100, true},
      {"frames above the base entered elsewhere", 1, 1, 0x1E0, 0, 0, 0x100, false},
  };
  const int32_t saved[5] = {s_interp_bounce_owner_depth, s_interp_bounce_halcyn_base, s_interp_owner_exit_valid,
                            s_interp_owner_is_scheduler, (int32_t)s_interp_owner_exit_s};
  testing::internal::CaptureStderr();
  for (const Case& k : cases) {
    WatchdogFrameStart();
    c->S = 0x1F0;
    HalcynStackPush("outer");
    HalcynStackPush("base");
    if (k.frame2_s) {
      c->S = k.frame2_s;
      HalcynStackPush("above");
    }
    c->S = 0x1FF;
    push16(c, 0x0200);
    s_interp_bounce_owner_depth = k.depth;
    s_interp_bounce_halcyn_base = k.base;
    s_interp_owner_exit_valid = k.exit_valid;
    s_interp_owner_is_scheduler = k.is_sched;
    s_interp_owner_exit_s = k.exit_s;
    const int32_t code = interp_tier_dispatch_rewritten_return(c, 0x000730, 0x0005D0);
    s_interp_bounce_owner_depth = saved[0];
    s_interp_bounce_halcyn_base = saved[1];
    s_interp_owner_exit_valid = saved[2];
    s_interp_owner_is_scheduler = saved[3];
    s_interp_owner_exit_s = (uint16_t)saved[4];
    EXPECT_EQ(code, k.yields ? (int32_t)GUEST_RET_YIELD : 1) << k.what;
    if (k.yields) {
      EXPECT_EQ(interp_bridge_lle_unwind_pending(), 1) << k.what;
      EXPECT_EQ(c->S, 0x1FD) << k.what;  // nothing ran
    }
    s_lle_unwind_active = 0;
  }
  testing::internal::GetCapturedStderr();
  WatchdogFrameStart();
}


// ---- One handed-over instruction from mapped ROM ---------------------------------

// What a resume run leaves: the record, work RAM, the bus note and the
// pending audio time.
struct ResumeOutcome {
  int32_t result;
  uint32_t first_pc;
  uint64_t steps;
  CpuState cpu;
  std::vector<uint8_t> ram;
  uint32_t bus_note;
  uint64_t apu_pending;
};

struct ResumeStepTest : BusTest {
  // The instruction at $00:8000 (ROM), the state before it, one run that stops
  // at `resume`: the single step when `one`, else the full run.
  ResumeOutcome Run(const std::vector<uint8_t>& code, uint8_t m, uint8_t x, uint32_t resume, bool one) {
    Build(CART_LOROM, 0x10000, 0x2000);
    for (size_t i = 0; i < code.size(); i++) s->cart->rom[i] = code[i];
    for (uint32_t i = 0; i < 0x100; i++) g_ram[i] = (uint8_t)(i * 3);
    c->E = 0;
    c->M = m;
    c->Xf = x;
    c->P = (uint8_t)(m << 5 | x << 4);
    c->A = 0x1234;
    c->X = x ? 0x05 : 0x0105;
    c->Y = x ? 0x07 : 0x0007;
    c->S = 0x1FF0;
    c->D = 0;
    c->DB = 0x7E;
    c->PB = 0;
    c->master_clock = c->insn_master_clock = 1u << 20;
    snes_refresh_state_set(0, c->master_clock);
    ResumeOutcome o{};
    const uint64_t before = g_interp_bridge_steps;
    o.result = one ? interp_bridge_run_one(c, 0x008000, c->S, resume, &o.first_pc, nullptr, 0)
                   : interp_bridge_run_ex2(c, 0x008000, c->S, &o.first_pc, nullptr, 0, 0, 0, 0, &resume, 1, 0);
    o.steps = g_interp_bridge_steps - before;
    o.cpu = *c;
    o.ram.assign(g_ram, g_ram + sizeof g_ram);
    o.bus_note = s->cart->cpuBus;
    o.apu_pending = s_apu_pending_master;
    snes_free(s);
    s = nullptr;
    g_snes = nullptr;
    return o;
  }
  void TearDown() override {
    if (s) BusTest::TearDown();
    else runtime_reset_process_state();
  }
};

TEST_F(ResumeStepTest, OneStepLeavesWhatTheFullRunLeaves) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t m, x;
    uint32_t resume;
    uint64_t steps;  // the run's steps where known (0: the block move's own count)
  };
  const Case cases[] = {
      {"LDA #imm, 16 bits", {0xA9, 0x34, 0x12}, 0, 0, 0x008003, 1},
      {"LDA #imm, 8 bits", {0xA9, 0x34}, 1, 1, 0x008002, 1},
      {"LDY #imm, 16 bits", {0xA0, 0x34, 0x12}, 1, 0, 0x008003, 1},
      {"STA long to work RAM", {0x8F, 0x40, 0x00, 0x7E}, 0, 1, 0x008004, 1},
      {"INC dp,X", {0xF6, 0x10}, 1, 1, 0x008002, 1},
      {"REP #$30 (widths change)", {0xC2, 0x30}, 1, 1, 0x008002, 1},
      {"PHA", {0x48}, 0, 0, 0x008001, 1},
      {"MVN (repeats: the full run)", {0x54, 0x7E, 0x7E}, 1, 0, 0x008003, 0},
      {"JMP to the next instruction (the full run)", {0x4C, 0x03, 0x80}, 1, 1, 0x008003, 1},
      {"resume elsewhere (the full run)", {0xEA, 0xEA, 0xEA}, 1, 1, 0x008002, 2},
  };
  for (const Case& k : cases) {
    const ResumeOutcome full = Run(k.code, k.m, k.x, k.resume, false);
    const ResumeOutcome one = Run(k.code, k.m, k.x, k.resume, true);
    EXPECT_EQ(one.result, full.result) << k.what;
    EXPECT_EQ(one.first_pc, full.first_pc) << k.what;
    EXPECT_EQ(one.steps, full.steps) << k.what;
    EXPECT_EQ(one.cpu.A, full.cpu.A) << k.what;
    EXPECT_EQ(one.cpu.X, full.cpu.X) << k.what;
    EXPECT_EQ(one.cpu.Y, full.cpu.Y) << k.what;
    EXPECT_EQ(one.cpu.S, full.cpu.S) << k.what;
    EXPECT_EQ(one.cpu.P, full.cpu.P) << k.what;
    EXPECT_EQ(one.cpu.PB, full.cpu.PB) << k.what;
    EXPECT_EQ(one.cpu.master_clock, full.cpu.master_clock) << k.what;
    EXPECT_EQ(one.cpu.insn_master_clock, full.cpu.insn_master_clock) << k.what;
    EXPECT_EQ(one.cpu.cycles, full.cpu.cycles) << k.what;
    EXPECT_EQ(one.cpu.open_bus, full.cpu.open_bus) << k.what;
    EXPECT_EQ(one.bus_note, full.bus_note) << k.what;
    EXPECT_EQ(one.apu_pending, full.apu_pending) << k.what;
    EXPECT_TRUE(one.ram == full.ram) << k.what;
    if (k.steps) {
      EXPECT_EQ(one.steps, k.steps) << k.what;
    }
  }
}

}  // namespace
