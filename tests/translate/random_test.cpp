// Randomised differential runs: routines made by our generator over the
// translated instruction list (both widths, both decimal modes) and the
// instructions handed to the interpreter, drawn from a seed chosen per run
// (printed; SORVEX_RANDOM_SEED repeats it), translated and compiled for the
// run, each run from seeded states in the translated code and in the
// interpreter. SORVEX_SLOW_TESTS=1 draws more sets and more states each.
#include <cstdlib>
#include <cstring>
#include <random>

#include "runtime/common_cpu_infra.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "tests/translate/random_set.h"
#include "tools/translate816/decode.h"
#include "tests/translate/xlat_harness.h"

namespace {

struct RandomBlocks : XlatTest {
  RandomSet set;
  void TearDown() override {
    XlatTest::TearDown();
    random_set_free(&set);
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
  // the direct-page pointers at D+$E0 aimed into work RAM, and the JMP
  // (abs) pointers at $1F00 on the leaves ($8000 + $20 per width pair).
  void RandomState(uint32_t seed, uint8_t m, uint8_t x, uint8_t pb) {
    std::mt19937 rng(seed);
    Native(m, x, pb);
    for (uint32_t i = 0; i < 0x2000; i++) g_ram[i] = (uint8_t)rng();
    for (uint32_t i = 0x2000; i < 0x2200; i++) g_ram[i] = (uint8_t)rng();
    for (int i = 0; i < g_sram_size; i++) g_sram[i] = (uint8_t)rng();
    for (uint32_t v = 0; v < 4; v++) {
      g_ram[0x1F00 + 2 * v] = (uint8_t)(v * 0x20);
      g_ram[0x1F01 + 2 * v] = 0x80;
    }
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

// The opcodes of the set's translated sources (each instruction's comment
// names its opcode): translated ones and those handed over.
void OpcodesOf(const RandomSet& set, bool seen[256], bool handed[256]) {
  for (const char* f : {"bank01_v2.cpp", "bank02_v2.cpp", "bank03_v2.cpp", "bank04_v2.cpp"}) {
    FILE* in = fopen((set.dir + "/" + f).c_str(), "r");
    ASSERT_NE(in, nullptr) << f;
    char line[512];
    while (fgets(line, sizeof line, in)) {
      const char* at = strstr(line, "opcode $");
      if (!at || !strstr(line, "  // $")) continue;
      const unsigned op = (unsigned)strtoul(at + 8, nullptr, 16) & 0xFF;
      seen[op] = true;
      if (!decode_translates((uint8_t)op)) handed[op] = true;
    }
    fclose(in);
  }
}

struct Tally {
  uint32_t runs = 0, skipped = 0, failures = 0, handed_over = 0;
};

// Every variant of the set from `per_routine` seeded states.
void RunSet(RandomBlocks* t, const RandomSet& set, uint32_t per_routine, Tally* tally) {
  for (uint32_t r = 0; r < set.count; r++) {
    const CpuDispatchEntry& row = set.table[r];
    for (int v = 0; v < 4; v++) {
      if (!row.entries[v]) continue;
      for (uint32_t k = 0; k < per_routine; k++) {
        const uint32_t seed = set.seed ^ (row.pc * 1000003u + k * 7919u + (uint32_t)v);
        t->RandomState(seed, (uint8_t)(v >> 1), (uint8_t)(v & 1), (uint8_t)(row.pc >> 16));
        // Past its leaves ($8200 on) bank $04 holds the interrupt handlers;
        // the leaves' RTL twins ($xx:8100-$81FF) are JSL callees.
        const bool handler = (row.pc >> 16) == 4 && (row.pc & 0xFFFF) >= 0x8200;
        const uint8_t kind = handler ? 0 : (row.pc & 0xFF00) == 0x8100 ? 3 : 2;
        const DiffRun run = diff_run(row.entries[v], row.pc, kind);
        tally->runs++;
        if (trace_touches_io(run.trace_translated) || trace_touches_io(run.trace_interpreted) ||
            trace_word_at_bank_end(run.trace_translated)) {
          tally->skipped++;
          continue;
        }
        tally->handed_over += run.handed_over;
        const std::string verdict = diff_verdict(run);
        if (!verdict.empty() && tally->failures++ < 5) {
          ADD_FAILURE() << "set seed " << set.seed << " (SORVEX_RANDOM_SEED=" << set.seed << " repeats it), state seed "
                        << seed << ", routine $" << std::hex << row.pc << std::dec << " variant " << v
                        << "\nbytes: " << t->RoutineBytes(row.pc) << "\ntranslated:  " << machine_text(run.translated)
                        << "\ninterpreter: " << machine_text(run.interpreted) << "\n" << verdict;
        }
        ASSERT_EQ(g_halcyn_stack_top, 0);
      }
    }
  }
}

TEST_F(RandomBlocks, MatchTheInterpreter) {
  const bool slow = getenv("SORVEX_SLOW_TESTS") != nullptr;
  const uint32_t first = random_set_seed();
  const int sets = slow ? 6 : 1;
  Tally tally;
  for (int i = 0; i < sets; i++) {
    const uint32_t seed = first + (uint32_t)i * 0x9E3779B9u;
    printf("random routines: set seed %u\n", seed);
    fflush(stdout);
    std::string error;
    ASSERT_TRUE(random_set_make(seed, 480, &set, &error)) << "seed " << seed << ": " << error;
    LoadPath(set.image, 0x2000);
    ASSERT_GT(set.count, 400u);
    // Every opcode the translator translates occurs in the set, and some
    // that it hands over.
    bool seen[256] = {}, handed[256] = {};
    OpcodesOf(set, seen, handed);
    int kinds_handed = 0;
    for (int op = 0; op < 256; op++) {
      EXPECT_TRUE(seen[op] || !decode_translates((uint8_t)op)) << "seed " << seed << ": opcode $" << std::hex << op
                                                               << " never generated";
      kinds_handed += handed[op];
    }
    EXPECT_GE(kinds_handed, 8) << "seed " << seed;
    RunSet(this, set, slow ? 40 : (10000 + set.count - 1) / set.count, &tally);
    random_set_free(&set);
  }
  EXPECT_EQ(tally.failures, 0u);
  // Left out, and rare: runs that reached registers whose state the
  // comparison cannot restore, and a word at $FFFF of a bank, whose second
  // byte the bus takes from $0000 of the same bank where the interpreter
  // carries into the next one (the bus functions decide; left open).
  EXPECT_LT(tally.skipped * 50, tally.runs) << tally.skipped << " of " << tally.runs << " runs left out";
  EXPECT_GE(tally.runs - tally.skipped, slow ? 100000u : 9500u);
  // Some runs hand over to the interpreter (the instructions left to it,
  // the widths after PLP), most run translated to the end.
  EXPECT_GT(tally.handed_over * 50, tally.runs);
  EXPECT_LT(tally.handed_over * 2, tally.runs);
  printf("random differential runs: %u compared (%u through a hand-over), %u left out (I/O, word at a bank end)\n",
         tally.runs - tally.skipped, tally.handed_over, tally.skipped);
}

}  // namespace

// Translated code reads and writes work RAM and plain LoROM in place unless
// the bus in place is off (as while a trace runs, above): from the same
// states, both ways end in the same machine, bus note and open bus.
TEST_F(RandomBlocks, InPlaceBusMatchesTheBusCalls) {
  const uint32_t seed = random_set_seed();
  std::string error;
  ASSERT_TRUE(random_set_make(seed, 480, &set, &error)) << "seed " << seed << ": " << error;
  LoadPath(set.image, 0x2000);
  uint32_t compared = 0, failures = 0;
  for (uint32_t r = 0; r < set.count; r++) {
    const CpuDispatchEntry& row = set.table[r];
    for (int v = 0; v < 4; v++) {
      if (!row.entries[v]) continue;
      for (uint32_t k = 0; k < 4; k++) {
        RandomState(seed ^ (row.pc * 7919u + k * 104729u + (uint32_t)v), (uint8_t)(v >> 1), (uint8_t)(v & 1),
                    (uint8_t)(row.pc >> 16));
        const bool handler = (row.pc >> 16) == 4 && (row.pc & 0xFFFF) >= 0x8200;
        const uint8_t kind = handler ? 0 : (row.pc & 0xFF00) == 0x8100 ? 3 : 2;
        harness_push_frame(kind, (kind == 2 ? (row.pc & 0xFF0000) : 0) | 0xFFF0);
        g_cpu.host_return_valid = kind;
        g_cpu.PB = (uint8_t)(row.pc >> 16);
        g_cpu.master_clock = 4096;
        const MachineState start = machine_capture();
        MachineState ends[2];
        uint32_t bus[2];
        bool io = false;
        for (int in_place = 0; in_place < 2; in_place++) {
          machine_restore(start);
          snes_refresh_state_set(0, start.cpu.master_clock);
          snes->cart->cpuBus = 0;
          if (!in_place) trace_start();  // the bus calls, to leave out runs that reach I/O
          row.entries[v](&g_cpu);
          if (!in_place) io = trace_touches_io(trace_stop());
          halcyn_stack_reset();
          ends[in_place] = machine_capture();
          bus[in_place] = snes->cart->cpuBus;
        }
        if (io) continue;
        compared++;
        const std::string d = machine_diff(ends[1], ends[0], true, true);
        if ((!d.empty() || bus[0] != bus[1]) && failures++ < 5)
          ADD_FAILURE() << "set seed " << seed << ", routine $" << std::hex << row.pc << std::dec << " variant " << v
                        << ": " << d << " bus note $" << std::hex << bus[1] << " against $" << bus[0];
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_GE(compared, 1000u);
}
