// Randomised differential runs: routines made by our generator over the
// translated instruction list (both widths, both decimal modes), translated
// at build time, each run from many seeded states in the translated code and
// in the interpreter. SORVEX_SLOW_TESTS=1 runs more seeds per routine.
#include <cstdlib>
#include <random>

#include "random_blocks/routines_v2.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/shadow_stack.h"
#include "snes/cart.h"
#include "tests/translate/xlat_harness.h"

namespace {

struct RandomBlocks : XlatTest {
  void SetUp() override {
    XlatTest::SetUp();
    Load("random_blocks.sfc", 0x2000);
  }
  std::string RoutineBytes(uint32_t pc) {
    std::string s;
    char b[8];
    for (uint32_t i = 0; i < 96; i++) {
      const uint32_t off = ((pc >> 16) & 0x7F) * 0x8000 + ((pc & 0xFFFF) - 0x8000) + i;
      if (off >= rom.size()) break;
      snprintf(b, sizeof b, "%02X ", rom[off]);
      s += b;
    }
    return s;
  }
  // A random native-mode state for the widths; DB $7E, D in low work RAM,
  // and the direct-page pointers at D+$E0 aimed into work RAM.
  void RandomState(uint32_t seed, uint8_t m, uint8_t x, uint8_t pb) {
    std::mt19937 rng(seed);
    Native(m, x, pb);
    for (uint32_t i = 0; i < 0x2000; i++) g_ram[i] = (uint8_t)rng();
    for (uint32_t i = 0x2000; i < 0x2200; i++) g_ram[i] = (uint8_t)rng();
    for (int i = 0; i < g_sram_size; i++) g_sram[i] = (uint8_t)rng();
    g_cpu.A = (uint16_t)rng();
    g_cpu.X = (uint16_t)rng();
    g_cpu.Y = (uint16_t)(rng() & 0x1FFF);
    if (x) g_cpu.X &= 0xFF, g_cpu.Y &= 0xFF;
    g_cpu.D = (uint16_t)(rng() % 0x0E00);
    if (rng() % 2) g_cpu.D &= 0xFF00;
    g_cpu.DB = 0x7E;
    g_cpu.N = rng() & 1;
    g_cpu.V = rng() & 1;
    g_cpu.Z = rng() & 1;
    g_cpu.C = rng() & 1;
    g_cpu.I = rng() & 1;
    g_cpu.Dflag = rng() & 1;
    g_cpu.P = (uint8_t)(g_cpu.N << 7 | g_cpu.V << 6 | m << 5 | x << 4 | g_cpu.Dflag << 3 | g_cpu.I << 2 | g_cpu.Z << 1 |
                        g_cpu.C);
    for (uint32_t k = 0; k < 10; k++) {
      const uint16_t at = (uint16_t)(g_cpu.D + 0xE0 + 3 * k);
      g_ram[at] = (uint8_t)rng();
      g_ram[(uint16_t)(at + 1)] = (uint8_t)(0x20 + rng() % 0xC0);
      g_ram[(uint16_t)(at + 2)] = 0x7E;
    }
  }
};

TEST_F(RandomBlocks, MatchTheInterpreter) {
  const bool slow = getenv("SORVEX_SLOW_TESTS") != nullptr;
  const uint32_t rows = rnd_g_dispatch_table_count;
  ASSERT_GT(rows, 400u);
  const uint32_t per_routine = slow ? 200 : (10000 + rows - 1) / rows;
  uint32_t runs = 0, skipped = 0, failures = 0;
  for (uint32_t r = 0; r < rows; r++) {
    const CpuDispatchEntry& row = rnd_g_dispatch_table[r];
    for (int v = 0; v < 4; v++) {
      if (!row.entries[v]) continue;
      for (uint32_t k = 0; k < per_routine; k++) {
        const uint32_t seed = row.pc * 1000003u + k * 7919u + (uint32_t)v;
        RandomState(seed, (uint8_t)(v >> 1), (uint8_t)(v & 1), (uint8_t)(row.pc >> 16));
        // The leaves' RTL twins ($xx:8100-$81FF) are JSL callees.
        const uint8_t kind = (row.pc & 0xFF00) == 0x8100 ? 3 : 2;
        const DiffRun run = diff_run(row.entries[v], row.pc, kind);
        runs++;
        if (trace_touches_io(run.trace_translated) || trace_touches_io(run.trace_interpreted) ||
            trace_word_at_bank_end(run.trace_translated)) {
          skipped++;
          continue;
        }
        const std::string verdict = diff_verdict(run);
        if (!verdict.empty() && failures++ < 5) {
          ADD_FAILURE() << "seed " << seed << ", routine $" << std::hex << row.pc << std::dec << " variant " << v
                        << "\nbytes: " << RoutineBytes(row.pc) << "\ntranslated:  " << machine_text(run.translated)
                        << "\ninterpreter: " << machine_text(run.interpreted) << "\n" << verdict;
        }
        ASSERT_EQ(g_halcyn_stack_top, 0);
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  // Left out, and rare: runs that reached registers whose state the
  // comparison cannot restore, and a word at $FFFF of a bank, whose second
  // byte the bus takes from $0000 of the same bank where the interpreter
  // carries into the next one (the bus functions decide; left open).
  EXPECT_LT(skipped * 50, runs) << skipped << " of " << runs << " runs left out";
  EXPECT_GE(runs - skipped, slow ? 50000u : 9500u);
  printf("random differential runs: %u compared, %u left out (I/O, word at a bank end)\n", runs - skipped, skipped);
}

}  // namespace
