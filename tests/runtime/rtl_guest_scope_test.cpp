// Guest-scope runs: the value comes back, every effect on the machine goes,
// a spent budget abandons the run, and the entry conditions refuse.
#include "runtime/rtl_guest_scope.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_rollback.h"
#include "runtime/shadow_stack.h"
#include "tests/runtime/running_console.h"
#include "tests/runtime/snapshot_fixture.h"

namespace {

struct GuestScope : ConsoleTest {
  void SetUp() override {
    ConsoleTest::SetUp();
    RtlRunFrame(0);  // marks this thread as the guest's main thread (no game: nothing runs)
  }
  std::vector<uint8_t> Residue() {
    RollbackResidue r;
    rtl_rb_residue_capture(&r);
    return std::vector<uint8_t>(r.bytes, r.bytes + sizeof r.bytes);
  }
};

uint32_t writes_and_returns_5(void*) {
  cpu_write8(&g_cpu, 0x7E, 0x1234, 0x99);
  cpu_write8(&g_cpu, 0x00, 0x0010, 0x42);
  WriteReg(0x2100, 0x0F);
  WriteReg(0x2116, 0x00);
  WriteReg(0x2117, 0x10);
  WriteReg(0x2118, 0xAA);
  WriteReg(0x2119, 0xBB);
  g_cpu.A = 0xDEAD;
  g_snes->hPos = 999;
  return 0x105;  // only the low byte comes back
}

uint32_t never_returns(void*) {
  for (;;) {
    g_ram[0x100]++;
    RtlGuestScopeCheckpoint();
  }
}

uint32_t nested(void* out) {
  *static_cast<uint8_t*>(out) = RtlGuestScopeRun(writes_and_returns_5, nullptr, 10);
  return 1;
}

TEST_F(GuestScope, KeepsTheResultAndUndoesEveryEffect) {
  Scribble(2);
  const std::vector<uint8_t> image = Image();
  const std::vector<uint8_t> residue = Residue();
  const uint8_t inidisp = s->ppu->inidisp;
  EXPECT_EQ(RtlGuestScopeRun(writes_and_returns_5, nullptr, 100), 5);
  EXPECT_EQ(Image(), image);
  EXPECT_EQ(Residue(), residue);
  EXPECT_EQ(s->ppu->inidisp, inidisp);
  EXPECT_FALSE(RtlGuestScopeActive());
}

TEST_F(GuestScope, ASpentBudgetAbandonsTheRun) {
  Scribble(3);
  const std::vector<uint8_t> image = Image();
  for (int32_t budget : {1, 2, 500}) {
    EXPECT_EQ(RtlGuestScopeRun(never_returns, nullptr, budget), 0) << budget;
    EXPECT_EQ(Image(), image) << budget;
    EXPECT_FALSE(RtlGuestScopeActive());
  }
  RtlGuestScopeCheckpoint();  // outside a run: nothing
}

TEST_F(GuestScope, RefusesWhereItCannotUndoOrMustNotRun) {
  uint8_t inner = 0xFF;
  EXPECT_EQ(RtlGuestScopeRun(nested, &inner, 100), 1);
  EXPECT_EQ(inner, 0) << "no nesting";
  EXPECT_EQ(RtlGuestScopeRun(nullptr, nullptr, 10), 0);
  EXPECT_EQ(RtlGuestScopeRun(writes_and_returns_5, nullptr, 0), 0);

  const std::vector<uint8_t> image = Image();
  uint8_t from_thread = 0xFF;
  std::thread t([&] { from_thread = RtlGuestScopeRun(writes_and_returns_5, nullptr, 10); });
  t.join();
  EXPECT_EQ(from_thread, 0) << "another thread";

  HalcynStackPush("compiled_routine");
  EXPECT_EQ(RtlGuestScopeRun(writes_and_returns_5, nullptr, 10), 0) << "inside a compiled routine";
  HalcynStackPop();
  cpu_interrupt_context_enter();
  EXPECT_EQ(RtlGuestScopeRun(writes_and_returns_5, nullptr, 10), 0) << "inside an interrupt handler";
  cpu_interrupt_context_leave();
  EXPECT_EQ(Image(), image);
}

TEST_F(GuestScope, AResidueThatCouldNotBePutBackRefusesTheRunBeforeItStarts) {
  // A live FastROM byte outside 0/1 makes the captured residue fail its
  // checks: the execution state could not be restored afterwards, so the
  // function must not run at all (its write to the guest registers would stay).
  g_memsel = 2;
  g_cpu.A = 0x1111;
  const std::vector<uint8_t> image = Image();
  EXPECT_EQ(RtlGuestScopeRun(writes_and_returns_5, nullptr, 100), 0);
  EXPECT_EQ(g_cpu.A, 0x1111) << "the function never ran";
  EXPECT_EQ(Image(), image);
  g_memsel = 0;
  EXPECT_EQ(RtlGuestScopeRun(writes_and_returns_5, nullptr, 100), 5);
  EXPECT_EQ(g_cpu.A, 0x1111);
}

uint32_t interpret_spin(void*) { return static_cast<uint32_t>(interp_bridge_run(&g_cpu, 0x008060)) + 7; }

TEST(GuestScopeInterpreted, AnEndlessGuestLoopIsCutByTheBudget) {
  RunningConsole c;
  ASSERT_TRUE(c.start());
  RtlRunFrame(0);
  for (int f = 0; f < 3; f++) c.frame(1);
  std::vector<uint8_t> before(RtlRollbackSnapshotBound());
  before.resize(RtlNetplaySnapshotToMemory(before.data(), before.size()));
  EXPECT_EQ(RtlGuestScopeRun(interpret_spin, nullptr, 2000), 0);
  std::vector<uint8_t> after(RtlRollbackSnapshotBound());
  after.resize(RtlNetplaySnapshotToMemory(after.data(), after.size()));
  EXPECT_EQ(before, after);
  EXPECT_EQ(g_ram[4], 0);
  c.stop();
}

}  // namespace
