// The block-start checks of translated code taken in place (one compare of
// the clock while nothing can act) against the same runs with every check
// taken the long way (the bus watched): the same results, yields, machine
// state and refresh charge, for deadlines anywhere and refresh lines crossed
// anywhere; and an entry from outside never trusts an earlier run's clock.
#include <vector>

#include "generated/xlat_rt.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "shape_zephane/routines_v2.h"
#include "tests/translate/shape_fixture.h"

namespace {

struct RunEnd {
  uint32_t result = 0;
  uint32_t resume = 0;  // yield PC, 0 when the routine ran to its end
  uint64_t phase = 0, upto = 0;
  MachineState machine;
};

struct BlockChecks : ZephaneShape {
  void TearDown() override {
    interp_bridge_set_bus_in_place(1);
    EndBounce();
    ZephaneShape::TearDown();
  }

  RunEnd Run(CpuDispatchFn entry, const MachineState& start, uint64_t phase, uint64_t deadline, bool in_place) {
    machine_restore(start);
    snes_refresh_state_set(phase, start.cpu.master_clock);
    interp_bridge_set_bus_in_place(in_place ? 1 : 0);
    Bounce(deadline);
    RunEnd end;
    end.result = entry(&g_cpu);
    end.resume = s_lle_unwind_active ? s_lle_unwind_pc24 : 0;
    EndBounce();
    interp_bridge_set_bus_in_place(1);
    halcyn_stack_reset();
    snes_refresh_state_get(&end.phase, &end.upto);
    end.machine = machine_capture();
    return end;
  }
};

TEST_F(BlockChecks, InPlaceChecksEndAsTheLongWayForAnyDeadlineAndRefreshPhase) {
  struct Case {
    const char* name;
    CpuDispatchFn entry;
    uint32_t pc;
    uint8_t m, x, kind;
  };
  const Case cases[] = {
      {"F9FA", shapez_bank_00_F9FA_M1X1, 0x00F9FA, 1, 1, 2},
      {"808C", shapez_bank_00_808C_M1X1, 0x00808C, 1, 1, 2},
      {"NMI", shapez_I_NMI_M1X1, 0x0080D9, 1, 1, 0},
      {"B7BC", shapez_bank_1E_B7BC_M0X0, 0x1EB7BC, 0, 0, 2},
      {"F2D4", shapez_bank_1E_F2D4_M0X1, 0x1EF2D4, 0, 1, 3},
  };
  // Every refresh phase, so that the routines cross a line end at every
  // place, without a deadline; then deadlines everywhere at two phases.
  struct Point {
    uint64_t phase, d;  // d: deadline clocks after the start, 0 = none
  };
  for (const Case& c : cases) {
    Native(c.m, c.x, (uint8_t)(c.pc >> 16));
    Scramble(c.pc);
    g_ram[0x0EEA] = 7;
    harness_push_frame(c.kind, (c.kind == 2 ? (c.pc & 0xFF0000) : 0) | 0xFFF0);
    g_cpu.host_return_valid = c.kind;
    g_cpu.master_clock = 40000;
    const MachineState start = machine_capture();
    const RunEnd whole = Run(c.entry, start, 0, 0, false);
    ASSERT_EQ(whole.resume, 0u) << c.name;
    const uint64_t span = whole.machine.cpu.master_clock - start.cpu.master_clock + 64;
    std::vector<Point> points;
    for (uint64_t phase = 0; phase < kRefreshLineClocks; phase++) points.push_back({phase, 0});
    for (uint64_t phase : {0, 517})
      for (uint64_t d = 1; d <= span; d += 3) points.push_back({phase, d});
    int yields = 0;
    for (const Point& p : points) {
      const uint64_t deadline = p.d ? start.cpu.master_clock + p.d : 0;
      const RunEnd fast = Run(c.entry, start, p.phase, deadline, true);
      const RunEnd slow = Run(c.entry, start, p.phase, deadline, false);
      ASSERT_EQ(fast.result, slow.result) << c.name << " phase " << p.phase << " deadline +" << p.d;
      ASSERT_EQ(fast.resume, slow.resume) << c.name << " phase " << p.phase << " deadline +" << p.d;
      ASSERT_EQ(machine_diff(fast.machine, slow.machine, true, true), "")
          << c.name << " phase " << p.phase << " deadline +" << p.d;
      ASSERT_EQ(fast.phase, slow.phase) << c.name << " phase " << p.phase << " deadline +" << p.d;
      ASSERT_EQ(fast.upto, slow.upto) << c.name << " phase " << p.phase << " deadline +" << p.d;
      yields += fast.resume != 0;
    }
    EXPECT_GT(yields, 0) << c.name;
  }
}

// A run leaves the due clock far ahead; a later entry from outside, with a
// deadline already passed, must still yield at once with nothing changed.
TEST_F(BlockChecks, AnEntryFromOutsideTakesTheChecksAnew) {
  Native(1, 1, 0);
  Scramble(3);
  g_ram[0x0EEA] = 7;
  harness_push_frame(2, 0xFFF0);
  g_cpu.host_return_valid = 2;
  g_cpu.master_clock = 40000;
  const MachineState start = machine_capture();
  ASSERT_EQ(Run(shapez_bank_00_F9FA_M1X1, start, 0, 0, true).resume, 0u);
  EXPECT_GT(g_xlat_block_due, start.cpu.master_clock);
  const RunEnd late = Run(shapez_bank_00_F9FA_M1X1, start, 0, start.cpu.master_clock, true);
  EXPECT_EQ(late.result, GUEST_RET_YIELD);
  EXPECT_EQ(late.resume, 0x00F9FAu);
  EXPECT_EQ(machine_diff(late.machine, start, true, true), "");
}

}  // namespace
