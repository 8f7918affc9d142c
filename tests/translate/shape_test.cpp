// Differential runs of the shape cartridges' translated routines against the
// interpreter, and the timing they show.
#include <random>

#include "runtime/common_cpu_infra.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "shape_main/routines_v2.h"
#include "shape_zephane/routines_v2.h"
#include "tests/translate/shape_fixture.h"

namespace {

TEST_F(ZephaneShape, WorkedExampleMatchesTheInterpreterOnEveryPath) {
  const struct {
    uint8_t value;  // $0EEA
    uint8_t d_low;
  } cases[] = {{0, 0}, {3, 0}, {7, 0}, {7, 1}, {12, 0}};
  for (const auto& c : cases) {
    Native(1, 1, 0);
    g_ram[0x0EEA] = c.value;
    g_cpu.D = c.d_low;
    const DiffRun run = diff_run(shapez_bank_00_F9FA_M1X1, 0x00F9FA, 2);
    EXPECT_EQ(diff_verdict(run), "") << "value " << int(c.value);
  }
}

// The $00:F9FA blocks charge 6, 4, 4, 7, 6 and 6 cycles, a taken branch and
// a direct page off its page one more each; one rate for every cycle, and
// the instruction-start clock written at the last block's charge.
TEST_F(ZephaneShape, WorkedExampleBlockChargesAndClocks) {
  const struct {
    uint8_t value, d_low, memsel, pb;
    uint64_t cycles, rate;
  } cases[] = {
      {0, 0, 0, 0x00, 6 + 1 + 6, 8},                 // BEQ taken to the RTS
      {3, 0, 0, 0x00, 6 + 4 + 1 + 6 + 6, 8},         // BCC taken to the DEC
      {12, 0, 0, 0x00, 6 + 4 + 4 + 1 + 6 + 6, 8},    // BCS taken
      {7, 0, 0, 0x00, 6 + 4 + 4 + 7 + 6 + 6, 8},     // all blocks
      {7, 1, 0, 0x00, 6 + 4 + 4 + 7 + 1 + 6 + 6, 8}, // TSB with D off its page
      {7, 0, 1, 0x00, 33, 8},                        // FastROM selected, slow bank
      {7, 0, 1, 0x80, 33, 6},                        // FastROM from the mirror
      {0, 0, 1, 0x80, 13, 6},
  };
  for (const auto& c : cases) {
    Native(1, 1, c.pb);
    g_memsel = c.memsel;
    g_ram[0x0EEA] = c.value;
    g_cpu.D = c.d_low;
    harness_push_frame(2, (uint32_t)c.pb << 16 | 0xFFF0);
    g_cpu.host_return_valid = 2;
    snes_refresh_state_set(0, 0);
    EXPECT_EQ(shapez_bank_00_F9FA_M1X1(&g_cpu), 0u);
    EXPECT_EQ(g_cpu.cycles, c.cycles) << int(c.value);
    EXPECT_EQ(g_cpu.master_clock, c.cycles * c.rate) << int(c.value);
    EXPECT_EQ(g_cpu.insn_master_clock, (c.cycles - 6) * c.rate) << int(c.value);
    EXPECT_EQ(g_halcyn_stack_top, 0);
  }
}

struct ShapeCase {
  const char* name;
  CpuDispatchFn entry;
  uint32_t pc;
  uint8_t m, x, kind;
  int pushed;
};

// Every routine of the cartridge that returns by its own frame, from several
// random memory states: same registers, flags, memory, cycles and accesses.
TEST_F(ZephaneShape, RoutinesMatchTheInterpreter) {
  const ShapeCase cases[] = {
      {"NMI", shapez_I_NMI_M1X1, 0x0080D9, 1, 1, 0, -1},
      {"NMI M0X0", shapez_I_NMI_M0X0, 0x0080D9, 0, 0, 0, -1},
      {"808C", shapez_bank_00_808C_M1X1, 0x00808C, 1, 1, 2, -1},
      {"8140", shapez_bank_00_8140_M1X1, 0x008140, 1, 1, 2, 3},
      {"815A", shapez_bank_00_815A_M1X1, 0x00815A, 1, 1, 2, -1},
      {"81AC", shapez_bank_00_81AC_M1X1, 0x0081AC, 1, 1, 2, -1},
      {"824F", shapez_bank_00_824F_M1X1, 0x00824F, 1, 1, 2, -1},
      {"829B", shapez_bank_00_829B_M1X1, 0x00829B, 1, 1, 3, -1},
      {"8302", shapez_bank_00_8302_M1X1, 0x008302, 1, 1, 2, -1},
      {"8364", shapez_bank_00_8364_M1X1, 0x008364, 1, 1, 2, -1},
      {"83B5", shapez_bank_00_83B5_M1X1, 0x0083B5, 1, 1, 2, -1},
      {"840A", shapez_bank_00_840A_M1X1, 0x00840A, 1, 1, 2, -1},
      {"8470", shapez_bank_00_8470_M1X1, 0x008470, 1, 1, 2, -1},
      {"84E0", shapez_bank_00_84E0_M1X1, 0x0084E0, 1, 1, 2, -1},
      {"8566", shapez_bank_00_8566_M1X1, 0x008566, 1, 1, 2, -1},
      {"85BF", shapez_bank_00_85BF_M1X1, 0x0085BF, 1, 1, 2, -1},
      {"F883", shapez_bank_00_F883_M1X1, 0x00F883, 1, 1, 2, -1},
      {"thunk 9EF0", shapez_bank_00_9EF0_M0X0, 0x009EF0, 0, 0, 2, 3},
      {"thunk 9EF4", shapez_bank_00_9EF4_M0X0, 0x009EF4, 0, 0, 2, 3},
      {"9680", shapez_bank_03_9680_M0X0, 0x039680, 0, 0, 3, -1},
      {"97EA", shapez_bank_03_97EA_M0X0, 0x0397EA, 0, 0, 3, -1},
      {"B23C", shapez_bank_1E_B23C_M0X0, 0x1EB23C, 0, 0, 2, -1},
      {"B63C", shapez_bank_1E_B63C_M0X0, 0x1EB63C, 0, 0, 2, -1},
      {"B732", shapez_bank_1E_B732_M0X0, 0x1EB732, 0, 0, 2, -1},
      {"B77E", shapez_bank_1E_B77E_M0X0, 0x1EB77E, 0, 0, 2, -1},
      {"B7BC", shapez_bank_1E_B7BC_M0X0, 0x1EB7BC, 0, 0, 2, -1},
      {"B992", shapez_bank_1E_B992_M0X0, 0x1EB992, 0, 0, 3, -1},
      {"F2C8", shapez_bank_1E_F2C8_M1X1, 0x1EF2C8, 1, 1, 3, -1},
      {"F2D4", shapez_bank_1E_F2D4_M0X1, 0x1EF2D4, 0, 1, 3, -1},
  };
  for (const ShapeCase& c : cases) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
      Native(c.m, c.x, (uint8_t)(c.pc >> 16));
      Scramble(seed * 977 + c.pc);
      std::mt19937 rng(seed);
      g_cpu.A = (uint16_t)rng();
      if (!c.x) g_cpu.X = (uint16_t)(rng() & 0x0FFF), g_cpu.Y = (uint16_t)(rng() & 0x0FFF);
      g_cpu.C = rng() & 1;
      const DiffRun run = diff_run(c.entry, c.pc, c.kind, c.pushed);
      EXPECT_EQ(diff_verdict(run), "") << c.name << " seed " << seed;
      EXPECT_EQ(g_halcyn_stack_top, 0) << c.name;
    }
  }
}

}  // namespace
