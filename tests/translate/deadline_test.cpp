// Cooperative yields of translated code at the master-clock deadline: at
// entry, at every block start and between block-move bytes, passed up
// through the callers, and resumed in the interpreter to the same end state.
#include <set>

#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "shape_zephane/routines_v2.h"
#include "tests/translate/shape_fixture.h"

namespace {

TEST_F(ZephaneShape, DeadlineAtEntryYieldsWithTheStateUntouched) {
  for (uint8_t pb : {0x00, 0x80}) {
    Native(1, 1, pb);
    g_ram[0x0EEA] = 7;
    harness_push_frame(2, (uint32_t)pb << 16 | 0xFFF0);
    g_cpu.host_return_valid = 2;
    g_cpu.master_clock = 1000;
    const MachineState before = machine_capture();
    Bounce(1000);
    EXPECT_EQ(shapez_bank_00_F9FA_M1X1(&g_cpu), GUEST_RET_YIELD);
    EXPECT_EQ(s_lle_unwind_pc24, (uint32_t)pb << 16 | 0xF9FA);
    EndBounce();
    EXPECT_EQ(g_halcyn_stack_top, 0);
    EXPECT_EQ(machine_diff(machine_capture(), before, true, true), "");
    EXPECT_EQ(g_cpu.master_clock, 1000u);
  }
}

struct YieldCase {
  const char* name;
  CpuDispatchFn entry;
  uint32_t pc;
  uint8_t m, x, kind;
};

// For deadlines from the first cycle to past the end: wherever the routine
// yields (a block start, between MVN bytes, inside a callee), the
// interpreter resumed at the recorded PC ends where an uninterrupted
// interpreted run ends.
TEST_F(ZephaneShape, DeadlineAnywhereResumesInTheInterpreterToTheSameEnd) {
  const YieldCase cases[] = {
      {"F9FA", shapez_bank_00_F9FA_M1X1, 0x00F9FA, 1, 1, 2},
      {"808C", shapez_bank_00_808C_M1X1, 0x00808C, 1, 1, 2},
      {"NMI", shapez_I_NMI_M1X1, 0x0080D9, 1, 1, 0},
      {"B7BC", shapez_bank_1E_B7BC_M0X0, 0x1EB7BC, 0, 0, 2},
      {"F2D4", shapez_bank_1E_F2D4_M0X1, 0x1EF2D4, 0, 1, 3},
  };
  for (const YieldCase& c : cases) {
    // The uninterrupted interpreted run, and its length in master clocks.
    Native(c.m, c.x, (uint8_t)(c.pc >> 16));
    Scramble(c.pc);
    g_ram[0x0EEA] = 7;
    const uint32_t sentinel = (c.kind == 2 ? (c.pc & 0xFF0000) : 0) | 0xFFF0;
    harness_push_frame(c.kind, sentinel);
    g_cpu.host_return_valid = c.kind;
    const MachineState start = machine_capture();
    ASSERT_TRUE(harness_interpret(c.pc, sentinel, 100000).reached) << c.name;
    const MachineState whole = machine_capture();
    const uint64_t span = whole.cpu.cycles * 8 + 400;
    std::set<uint32_t> resume_pcs;
    for (uint64_t d = 1; d <= span; d += 8) {
      machine_restore(start);
      snes_refresh_state_set(0, 0);
      Bounce(d);
      const uint32_t r = c.entry(&g_cpu);
      const uint32_t resume = s_lle_unwind_pc24;
      const bool yielded = s_lle_unwind_active != 0;
      EndBounce();
      ASSERT_EQ(g_halcyn_stack_top, 0) << c.name << " deadline " << d;
      if (!yielded) {
        ASSERT_EQ(r, 0u) << c.name;
        continue;
      }
      ASSERT_NE(r, 0u) << c.name;
      resume_pcs.insert(resume);
      // The caller of a JSL callee puts its own bank back.
      if (c.kind == 3) g_cpu.PB = (uint8_t)(sentinel >> 16);
      ASSERT_TRUE(harness_interpret(resume, sentinel, 100000).reached) << c.name << " resume " << std::hex << resume;
      MachineState end = machine_capture();
      end.cpu.master_clock = whole.cpu.master_clock;
      // A yield between MVN bytes leaves a block whose cycles were charged
      // whole at its start; the interpreter charges the rest of it again.
      const int64_t off = ((resume >> 16) & 0x7F) * 0x8000 + ((resume & 0xFFFF) - 0x8000);
      const bool inside_move = rom[(size_t)off] == 0x54;
      EXPECT_EQ(machine_diff(end, whole, false, !inside_move), "") << c.name << " deadline " << d << " resume $" << std::hex
                                                           << resume;
    }
    EXPECT_GE(resume_pcs.size(), 3u) << c.name;
  }
}

// The yield code passes up through each caller reduced by one per frame;
// the JSL caller has its bank back; each routine popped its level once.
TEST_F(ZephaneShape, YieldInsideCalleesReachesTheTopReduced) {
  Native(1, 1, 0);
  Scramble(5);
  harness_push_frame(0, 0xFFF0);
  const MachineState start = machine_capture();
  // Find a deadline at which the NMI's JSL callee $1E:F2C8 yields at entry.
  bool found = false;
  for (uint64_t d = 1; d < 20000 && !found; d++) {
    machine_restore(start);
    snes_refresh_state_set(0, 0);
    Bounce(d);
    const uint32_t r = shapez_I_NMI_M1X1(&g_cpu);
    const uint32_t resume = s_lle_unwind_pc24;
    EndBounce();
    if (resume == 0x1EF2C8) {
      found = true;
      EXPECT_EQ(r, GUEST_RET_YIELD - 1);
      EXPECT_EQ(g_cpu.PB, 0x00);
      EXPECT_EQ(g_halcyn_stack_top, 0);
    }
    if (resume == 0x00F9FA) {
      EXPECT_EQ(r, GUEST_RET_YIELD - 2);  // two calls down
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
