// Interpreter statistics: totals and page tables per executed instruction
// only, the switch rules, the PC-sample and opcode-time reports, and the
// execution-share figures and JSON line.
#include "runtime/interp/interp816_counters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp816_counters_internal.h"

namespace {

// The memory callbacks ignore their context pointer and reach this buffer directly. The fixture
// allocates it per test.
uint8_t* g_mem;
// The mask keeps the index inside the 16 MiB buffer, whatever the upper eight bits hold.
uint8_t rd(void*, uint32_t a) { return g_mem[a & 0xFFFFFF]; }
void wr(void*, uint32_t a, uint8_t v) { g_mem[a & 0xFFFFFF] = v; }

// Gives each test a new interpreter over zeroed memory and puts the two report switches back
// afterwards. The counters themselves are process-wide and are not cleared here, which is why the
// tests compare differences.
class Interp816Counters : public ::testing::Test {
 protected:
  Interp816State* s = nullptr;
  void SetUp() override {
    // One byte for each address of the 24-bit space. Zero filling makes vectors and operands that
    // a test does not set read as 0.
    g_mem = (uint8_t*)calloc(1, 1u << 24);
    s = interp816_init(nullptr, rd, wr);
    s->brkReport = 0;
    s->regS = 0x1FF0;
    // 8-bit registers, which the cycle figures rely on: LDA absolute takes 4 cycles with M set and
    // 5 with a 16-bit accumulator.
    s->flagM = s->flagX = 1;
    // Must come before the two saves: a switch that has not been read yet holds -1, and restoring
    // that would force a new read in a later test.
    interp816_counters_read_switches();
    saved_phase = s_phase_ms;
    saved_oh = s_oh_on;
  }
  void TearDown() override {
    s_phase_ms = saved_phase;
    s_oh_on = saved_oh;
    interp816_free(s);
    free(g_mem);
  }
  // Splits a 24-bit address into bank and offset: 0x7E1234 gives PB $7E and PC $1234.
  void at(uint32_t pc24) {
    s->regPB = (uint8_t)(pc24 >> 16);
    s->regPC = (uint16_t)pc24;
  }
  int saved_phase = 0, saved_oh = 0;
};

TEST_F(Interp816Counters, ExecutedInstructionsCountTotalsAndPages) {
  g_mem[0x7E1234] = 0xEA;        // NOP, 2 cycles
  g_mem[0x7E1235] = 0xAD;        // LDA $0000, 4 cycles
  uint64_t run0 = s_interp816_opcodes_run, insns0 = interp816_insns_total(), cyc0 = interp816_cycles_total();
  // A page is the address without its low eight bits, so $7E1234 and $7E1235 both count in page
  // 0x7E12.
  uint64_t page_i0 = interp816_page_insns(0x7E12), page_c0 = interp816_page_cycles(0x7E12);
  at(0x7E1234);
  interp816_runOpcode(s);
  interp816_runOpcode(s);
  EXPECT_EQ(s_interp816_opcodes_run - run0, 2u);
  EXPECT_EQ(interp816_insns_total() - insns0, 2u);
  EXPECT_EQ(interp816_cycles_total() - cyc0, 6u);
  EXPECT_EQ(interp816_page_insns(0x7E12) - page_i0, 2u);
  EXPECT_EQ(interp816_page_cycles(0x7E12) - page_c0, 6u);
  // 0x10000 is one past the last page, 0xFFFF, and answers 0.
  EXPECT_EQ(interp816_page_insns(0x10000), 0u);
  EXPECT_EQ(interp816_page_cycles(0x10000), 0u);
  EXPECT_EQ(interp816_page_count(), 65536u);
}

TEST_F(Interp816Counters, InterruptWaitAndStopStepsCountOnlyAsCalls) {
  // The native-mode NMI vector, low byte first, pointing to $9000.
  g_mem[0xFFEA] = 0x00;
  g_mem[0xFFEB] = 0x90;
  uint64_t run0 = s_interp816_opcodes_run, insns0 = interp816_insns_total(), cyc0 = interp816_cycles_total();
  uint64_t page0 = interp816_page_insns(0x0080);
  at(0x008000);
  s->nmiPending = 1;
  // The interrupt entry returns 8 cycles to the caller, yet the cycle total checked below stays
  // the same. Code that needs elapsed time must use the return value.
  EXPECT_EQ(interp816_runOpcode(s), 8);
  s->waiting = 1;
  interp816_runOpcode(s);
  s->waiting = 0;
  s->stopped = 1;
  interp816_runOpcode(s);
  // All three calls count as runs, while instructions, cycles and the page of $008000 stay
  // unchanged.
  EXPECT_EQ(s_interp816_opcodes_run - run0, 3u);
  EXPECT_EQ(interp816_insns_total(), insns0);
  EXPECT_EQ(interp816_cycles_total(), cyc0);
  EXPECT_EQ(interp816_page_insns(0x0080), page0);
}

// A mapped run keeps its counts in locals and adds them at its end: the
// same totals and page figures as single steps, across page changes, an
// interrupt entry and a wait.
TEST_F(Interp816Counters, MappedRunCountsAsSingleStepsDo) {
  // $00:80FD: NOP NOP, then JMP $8200 across into page $81; $00:8200: LDA
  // $10, INC $10, JMP $80FD. An NMI arrives after the first run; then WAI.
  const uint8_t loop[] = {0xEA, 0xEA, 0x4C, 0x00, 0x82};
  const uint8_t body[] = {0xA5, 0x10, 0xE6, 0x10, 0x4C, 0xFD, 0x80};
  const uint8_t handler[] = {0xCB};  // $00:9000 WAI
  // Memory is rebuilt before each run because INC $10 changes it, and both runs must start from
  // the same bytes.
  auto load = [&] {
    memset(g_mem, 0, 1u << 24);
    memcpy(g_mem + 0x80FD, loop, sizeof loop);
    memcpy(g_mem + 0x8200, body, sizeof body);
    memcpy(g_mem + 0x9000, handler, sizeof handler);
    g_mem[0xFFEA] = 0x00;
    g_mem[0xFFEB] = 0x90;
  };
  // A snapshot of the counters for four pages. ret is the sum of returned cycles, which includes
  // the interrupt entry that the totals leave out.
  struct Figures {
    uint64_t runs, insns, cycles, page_insns[4], page_cycles[4];
    uint64_t ret;
  };
  // Loop start, JMP operand, loop body and handler. The JMP opcode sits at $80FF and its operand
  // at $8100, so the instruction straddles two pages.
  const uint32_t pages[4] = {0x0080, 0x0081, 0x0082, 0x0090};
  auto take = [&](uint64_t ret) {
    Figures f{s_interp816_opcodes_run, interp816_insns_total(), interp816_cycles_total(), {}, {}, ret};
    for (int i = 0; i < 4; i++) {
      f.page_insns[i] = interp816_page_insns(pages[i]);
      f.page_cycles[i] = interp816_page_cycles(pages[i]);
    }
    return f;
  };
  auto diff = [](const Figures& a, const Figures& b) {
    // ret is taken from b without subtracting, because it already covers one run alone.
    Figures d{b.runs - a.runs, b.insns - a.insns, b.cycles - a.cycles, {}, {}, b.ret};
    for (int i = 0; i < 4; i++) {
      d.page_insns[i] = b.page_insns[i] - a.page_insns[i];
      d.page_cycles[i] = b.page_cycles[i] - a.page_cycles[i];
    }
    return d;
  };
  auto run = [&](bool mapped) {
    load();
    // Static because the two tables of 65536 pointers are too large to put comfortably on the
    // stack. Entries outside bank 0 stay null.
    static const uint8_t* rpages[65536];
    static uint8_t* wpages[65536];
    for (uint32_t pg = 0; pg < 0x100; pg++) rpages[pg] = wpages[pg] = g_mem + (pg << 8);
    rpages[0x81] = nullptr;  // the JMP's operand is read through the callbacks
    s->readPages = mapped ? rpages : nullptr;
    s->writePages = mapped ? wpages : nullptr;
    at(0x0080FD);
    s->regS = 0x1FF0;
    s->flagI = 1;
    // The previous run ended inside WAI, so the wait flag has to be cleared or the second run
    // would never start its loop.
    s->waiting = s->nmiPending = 0;
    const Figures before = take(0);
    uint64_t cycles = 0;
    if (mapped) {
      // The loop has six instructions, so 40 steps are six rounds and four more. The next ten
      // steps are the NMI entry, the WAI and eight waits. That makes 50 runs but 41 instructions.
      cycles += interp816_runN(s, 40);
      s->nmiPending = 1;
      cycles += interp816_runN(s, 10);
    } else {
      for (int i = 0; i < 40; i++) cycles += (uint64_t)interp816_runOpcode(s);
      s->nmiPending = 1;
      for (int i = 0; i < 10; i++) cycles += (uint64_t)interp816_runOpcode(s);
    }
    // The tables point into g_mem, which TearDown frees, so they are detached from the interpreter
    // here.
    s->readPages = nullptr;
    s->writePages = nullptr;
    return diff(before, take(cycles));
  };
  const Figures steps = run(false);
  const Figures mapped = run(true);
  EXPECT_EQ(mapped.runs, 50u);
  EXPECT_EQ(mapped.runs, steps.runs);
  EXPECT_EQ(mapped.insns, steps.insns);
  EXPECT_EQ(mapped.cycles, steps.cycles);
  EXPECT_EQ(mapped.ret, steps.ret);
  EXPECT_LT(mapped.insns, 50u) << "the NMI entry and the wait steps are not instructions";
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(mapped.page_insns[i], steps.page_insns[i]) << "page $" << std::hex << pages[i];
    EXPECT_EQ(mapped.page_cycles[i], steps.page_cycles[i]) << "page $" << std::hex << pages[i];
  }
  // Guards against an empty comparison, since two runs that counted nothing would also be equal.
  EXPECT_GT(mapped.page_insns[0], 0u);
  EXPECT_GT(mapped.page_insns[2], 0u);
  EXPECT_EQ(mapped.page_insns[3], 1u) << "the handler's WAI";
}

// The two switches read the same text differently: "" and "0" turn phase sampling on, because
// being set is enough, but leave the histogram off. "00" leaves the histogram off as well.
TEST(Interp816Switches, PhaseSamplingOnWhenSetAtAllHistogramOnlyForNonZeroValues) {
  EXPECT_EQ(interp816_phase_switch_value(nullptr), 0);
  EXPECT_EQ(interp816_phase_switch_value(""), 1);
  EXPECT_EQ(interp816_phase_switch_value("0"), 1);
  EXPECT_EQ(interp816_opcode_hist_switch_value(nullptr), 0);
  EXPECT_EQ(interp816_opcode_hist_switch_value(""), 0);
  EXPECT_EQ(interp816_opcode_hist_switch_value("0"), 0);
  EXPECT_EQ(interp816_opcode_hist_switch_value("00"), 0);
  EXPECT_EQ(interp816_opcode_hist_switch_value("1"), 1);
  EXPECT_EQ(interp816_opcode_hist_switch_value("yes"), 1);
}

// The switches read their own variables once: a second read keeps the
// first answer even when the environment changed meanwhile.
TEST(Interp816Switches, ReadTheirVariablesOnce) {
  int saved_phase = s_phase_ms, saved_oh = s_oh_on;
  setenv("SNESHALCYN_PHASE_MS", "", 1);
  setenv("SNESHALCYN_INTERP_OPCODE_HIST", "yes", 1);
  // -1 marks a switch as not read yet, so this forces the next call to look at the environment.
  s_phase_ms = s_oh_on = -1;
  interp816_counters_read_switches();
  EXPECT_EQ(s_phase_ms, 1);
  EXPECT_EQ(s_oh_on, 1);
  unsetenv("SNESHALCYN_PHASE_MS");
  setenv("SNESHALCYN_INTERP_OPCODE_HIST", "0", 1);
  interp816_counters_read_switches();
  EXPECT_EQ(s_phase_ms, 1);
  EXPECT_EQ(s_oh_on, 1);
  // Back to unread, the same call now picks up the changed variables, so it was the stored answer
  // that held above.
  s_phase_ms = s_oh_on = -1;
  interp816_counters_read_switches();
  EXPECT_EQ(s_phase_ms, 0);
  EXPECT_EQ(s_oh_on, 0);
  unsetenv("SNESHALCYN_INTERP_OPCODE_HIST");
  s_phase_ms = saved_phase;
  s_oh_on = saved_oh;
}

TEST_F(Interp816Counters, PcSamplingTakesOneStepInEightAndTheDumpClearsIt) {
  testing::internal::CaptureStderr();
  interp816_perf_dump();  // start from empty buckets
  testing::internal::GetCapturedStderr();
  s_phase_ms = 1;
  s_oh_on = 0;
  // The skip counter is shared by the whole process. Starting from 0 makes 16 steps give exactly
  // two samples.
  s_pc_sample_skip = 0;
  // The offset $FE is -2, counted from the next instruction at $123458, so the branch lands on
  // $123456 again and each step samples the same address.
  g_mem[0x123456] = 0x80;  // BRA to itself
  g_mem[0x123457] = 0xFE;
  at(0x123456);
  for (int i = 0; i < 16; i++) interp816_runOpcode(s);
  // Repeats the sampler's hash: a 32-bit product that wraps, of which the top 12 bits are kept,
  // giving a bucket from 0 to 4095.
  uint32_t bucket = (uint32_t)(0x123456u * 0x9E3779B1u) >> 20;
  EXPECT_EQ(s_pc_buckets[bucket], 2u);
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[phase] top interp PCs (sampled 2):\n  $123456  2 (100.0%)\n");
  testing::internal::CaptureStderr();
  // The second dump reports 0 samples, so a dump covers the time since the one before.
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[phase] top interp PCs (sampled 0):\n");
}

// Highest count first, ties in bucket order, at most 16 lines.
TEST(Interp816Reports, PcReportOrdersByCountThenBucketAndStopsAtSixteen) {
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  testing::internal::GetCapturedStderr();
  // The buckets are filled by hand in mixed order. Buckets 7 and 3000 tie at 2, and the report
  // must list bucket 7 first although its address is the higher one.
  s_pc_buckets[3000] = 2, s_pc24[3000] = 0x00B000;
  s_pc_buckets[100] = 5, s_pc24[100] = 0x00A000;
  s_pc_buckets[7] = 2, s_pc24[7] = 0x00C000;
  for (int b = 200; b < 220; b++) s_pc_buckets[b] = 1, s_pc24[b] = 0x010000u + (uint32_t)b;
  // 5 + 2 + 2 + 20 single samples make 29, the base of the percentages: 5 / 29 is 17.2%.
  s_pc_bucket_total = 29;
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  std::string want = "[phase] top interp PCs (sampled 29):\n  $00A000  5 (17.2%)\n  $00C000  2 (6.9%)\n"
                     "  $00B000  2 (6.9%)\n";
  char line[64];
  // Three lines are taken by the larger counts, so 13 of the 20 single-sample buckets fit under
  // the limit of 16.
  for (int b = 200; b < 213; b++) {
    snprintf(line, sizeof line, "  $%06X  1 (3.4%%)\n", 0x010000 + b);
    want += line;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
}

// Highest time first, ties in opcode order, at most 24 lines.
TEST(Interp816Reports, OpcodeReportOrdersByTimeThenOpcodeAndStopsAtTwentyFour) {
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  testing::internal::GetCapturedStderr();
  s_oh_count[0xEA] = 2, s_oh_tot[0xEA] = 50;
  s_oh_count[0x10] = 1, s_oh_tot[0x10] = 50;
  s_oh_count[0xA9] = 4, s_oh_tot[0xA9] = 900;
  // 32 opcodes at 10 ns each bring the sums to 39 samples and 1320 ns. The limit of 24 leaves room
  // for 21 of them after the three larger entries.
  for (int op = 0x20; op < 0x40; op++) s_oh_count[op] = 1, s_oh_tot[op] = 10;
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  std::string want = "[opcode_hist] samples=39 totalhost_ns=1320\n  op=A9 cnt=4 tot_ns=900 avg=225 (68.2%)\n"
                     "  op=10 cnt=1 tot_ns=50 avg=50 (3.8%)\n  op=EA cnt=2 tot_ns=50 avg=25 (3.8%)\n";
  char line[64];
  for (int op = 0x20; op < 0x20 + 21; op++) {
    snprintf(line, sizeof line, "  op=%02X cnt=1 tot_ns=10 avg=10 (0.8%%)\n", op);
    want += line;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
}

uint64_t g_fake_ns;
// Each reading is 100 ns after the last, so an instruction timed between two readings costs
// exactly 100 ns.
uint64_t ticking_clock() { return g_fake_ns += 100; }

TEST_F(Interp816Counters, OpcodeHistogramTimesOneInstructionInSixtyFour) {
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  testing::internal::GetCapturedStderr();
  s_phase_ms = 0;
  s_oh_on = 1;
  s_oh_sample = 0;
  platform_clock_set_source(ticking_clock);
  g_mem[0x008000] = 0xEA;
  // Instructions 1 and 65 are timed, which gives the two samples and 200 ns expected below. 64
  // instructions would give just one.
  for (int i = 0; i < 65; i++) {
    at(0x008000);
    interp816_runOpcode(s);
  }
  s->nmiPending = 1;  // interrupt steps are not instructions: not sampled
  interp816_runOpcode(s);
  platform_clock_set_source(nullptr);
  // 65 and not 66: the interrupt step did not advance the sampling counter.
  EXPECT_EQ(s_oh_sample, 65u);
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[opcode_hist] samples=2 totalhost_ns=200\n  op=EA cnt=2 tot_ns=200 avg=100 (100.0%)\n");
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[opcode_hist] samples=0 totalhost_ns=0\n");
}

TEST(Interp816HostTimer, FollowsThePerformanceCounter) {
  platform_clock_fake_begin(5000000000ull);
  EXPECT_EQ(sneshalcyn_host_now_ns(), 5000000000ull);
  platform_clock_fake_advance_ns(250);
  EXPECT_EQ(sneshalcyn_host_now_ns(), 5000000250ull);
  platform_clock_fake_end();
}

std::string share_json() {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  InterpExecutionShareDumpJson(f);
  fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

TEST(Interp816ExecutionShare, PercentagesAreCappedAndZeroWithoutGuestCycles) {
  // The CPU state is global, so the whole structure is copied and put back at the end.
  CpuState saved = g_cpu;
  g_cpu.master_clock = 357368;
  // With no guest cycles there is nothing to divide by, and both shares are 0. The second share is
  // not reported as the remaining 100.
  g_cpu.cycles = 0;
  InterpExecutionShare sh;
  InterpExecutionShareGet(&sh);
  EXPECT_EQ(sh.interp_cycle_pct, 0.0);
  EXPECT_EQ(sh.aot_cycle_pct, 0.0);
  EXPECT_EQ(sh.interp_insns, interp816_insns_total());
  EXPECT_EQ(sh.master_cycles, 357368u);
  char want[512];
  // The frame and interpreter totals depend on what ran earlier in the process, so the expected
  // text is built from the values just read.
  snprintf(want, sizeof want,
           "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, \"cpu_cycles\": 0, "
           "\"master_cycles\": 357368, \"interp_cycle_pct\": 0.0000, \"aot_cycle_pct\": 0.0000},\n",
           (int)sh.frame, (unsigned long long)sh.interp_insns, (unsigned long long)sh.interp_cycles);
  EXPECT_EQ(share_json(), want);

  // Run alone, this process has interpreted nothing yet: give it a total.
  uint64_t saved_cycles = s_interp816_cycles;
  s_interp816_cycles = 1000;
  // 1000 interpreted cycles against 999 guest cycles would come to just over 100%. The share is
  // capped at 100, which keeps the other one at 0 and not below.
  g_cpu.cycles = 999;  // fewer guest cycles than interpreted ones
  InterpExecutionShareGet(&sh);
  EXPECT_EQ(sh.interp_cycle_pct, 100.0);
  EXPECT_EQ(sh.aot_cycle_pct, 0.0);
  EXPECT_NE(share_json().find("\"interp_cycles\": 1000, \"cpu_cycles\": 999, \"master_cycles\": 357368, "
                              "\"interp_cycle_pct\": 100.0000, \"aot_cycle_pct\": 0.0000}"),
            std::string::npos);
  // 1000 of 4000 cycles are interpreted, so the shares are 25 and 75.
  g_cpu.cycles = 4000;
  InterpExecutionShareGet(&sh);
  EXPECT_DOUBLE_EQ(sh.interp_cycle_pct, 25.0);
  EXPECT_DOUBLE_EQ(sh.aot_cycle_pct, 75.0);
  s_interp816_cycles = saved_cycles;
  g_cpu = saved;
}

}  // namespace
