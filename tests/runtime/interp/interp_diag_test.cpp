// The run core's diagnostic switches. Most switches are read once per
// process, so the DiagEnv cases run as their own ctest processes with their
// variables set (tests/CMakeLists.txt) and skip elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp_diag.h"
#include "tests/runtime/sched_fixture.h"

namespace {

// Builds a register state for one address: $7E0100 becomes PB $7E and PC $0100. Everything not set
// here is zero, so M and X start as 16-bit and D is 0, which the D trace below relies on.
Interp816State At(uint32_t pc24) {
  Interp816State st{};
  st.regPB = static_cast<uint8_t>(pc24 >> 16);
  st.regPC = static_cast<uint16_t>(pc24);
  st.regS = 0x1FF0;
  st.flagE = 0;
  return st;
}

// One instruction through both per-step calls; the PC moves on by len.
void Step(Interp816State* st, uint8_t op, int len = 1) {
  // The address is taken before the PC moves, and both calls get it. The second call can then
  // compare where the instruction stood with where the state now points. The instruction itself is
  // not executed; a caller has to set by hand whatever else it would change. The fixed 2 and 12
  // come back in the cycle trace as cycles=2 master=+12.
  const uint32_t pc = static_cast<uint32_t>(st->regPB) << 16 | st->regPC;
  interp_diag_pre_step(st, &g_cpu, pc, op);
  // The cast wraps within the bank: $FFFF plus 1 gives $0000 and PB stays the same.
  st->regPC = static_cast<uint16_t>(st->regPC + len);
  interp_diag_post_step(st, &g_cpu, pc, op, 2, 12);
}

// The search resumes one character after each hit, so overlapping matches count too.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Only presence counts: a variable set to an empty value is also set.
bool EnvSet(const char* name) { return getenv(name) != nullptr; }

}  // namespace

TEST(DiagTest, RangeSwitchesTakeTwoHexNumbersJoinedByADash) {
  struct Case {
    const char* text;
    bool ok;
    // A refused text must give 1 and 0. With lo above hi the range is empty, so a plain lo <= pc
    // <= hi test matches no address.
    uint32_t lo, hi;
  } cases[] = {
      {"c2fd40-c2fff0", true, 0xC2FD40, 0xC2FFF0},
      {"0x8000-0x80ff", true, 0x8000, 0x80FF},
      {"7E0100-7E0100", true, 0x7E0100, 0x7E0100},
      {"8000", false, 1, 0},
      {"", false, 1, 0},
      {"zz-10", false, 1, 0},
      {nullptr, false, 1, 0},
  };
  for (const Case& c : cases) {
    // Both start at 7, a value no case expects, so a parser that returned false without writing
    // its outputs would fail here.
    uint32_t lo = 7, hi = 7;
    EXPECT_EQ(interp_diag_parse_range(c.text, &lo, &hi), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
}

// Calls the dump directly with hand-made arrays, so the ring arithmetic is tested without a run or
// any switch.
TEST(DiagTest, TraceDumpShowsTheEntryPathAndTheLast48StepsOfTheRing) {
  ItraceEntry head[8], trace[256];
  for (int i = 0; i < 8; i++) head[i] = ItraceEntry{0x808000u + static_cast<uint32_t>(i), static_cast<uint8_t>(i)};
  // 300 steps: the ring holds steps 44..299, step i at i mod 256.
  for (long i = 0; i < 300; i++) trace[i & 255] = ItraceEntry{0x800000u + static_cast<uint32_t>(i), 0xEA};
  testing::internal::CaptureStderr();
  itrace_dump(0x808000, head, 3, trace, 300);
  std::string out = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this is a prefix test: nothing may be
  // printed before the BAIL line. The 48 steps cross the ring's end: steps 252 to 255 lie in slots
  // 252 to 255, steps 256 to 299 in slots 0 to 43.
  EXPECT_EQ(out.rfind("[interp_trace] BAIL entry=$808000 total_steps=300\n"
                      "[interp_trace] entry path:\n"
                      "    [0] $808000 op=$00\n"
                      "    [1] $808001 op=$01\n"
                      "    [2] $808002 op=$02\n"
                      "[interp_trace] last 48 steps (the spin):\n"
                      "    $8000FC op=$EA\n",  // step 252 = 300 - 48
                      0),
            0u)
      << out;
  EXPECT_EQ(Count(out, "    $80"), 48);  // the ring lines (head lines carry an index)
  EXPECT_NE(out.find("    $80012B op=$EA\n"), std::string::npos);  // step 299, the newest

  // A short run lists what it has.
  trace[0] = ItraceEntry{0x800000, 0xEA};
  trace[1] = ItraceEntry{0x800001, 0xEA};
  testing::internal::CaptureStderr();
  // The other ring slots still hold entries of the 300-step case. Only the total of 2 tells the
  // dump to leave them out.
  itrace_dump(0x7E0100, head, 1, trace, 2);
  out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[interp_trace] last 2 steps (the spin):\n    $800000 op=$EA\n    $800001 op=$EA\n"),
            std::string::npos)
      << out;
}

TEST(DiagTest, YieldStackLineIsReadAtEachUseAndOnlyAfterFrame5389) {
  // The frame counter is a global shared with other tests in the process, so it is put back at the
  // end.
  const int32_t saved = snes_frame_counter;
  struct Case {
    bool set;
    int32_t frame;
    bool printed;
  } cases[] = {{true, 5390, true}, {true, 5389, false}, {false, 6000, false}, {true, 6000, true}};
  // The switch goes on, off and on again within one process. A value cached at the first call
  // would print in the third case, at frame 6000 with the variable unset.
  for (const Case& c : cases) {
    if (c.set) setenv("SNESHALCYN_YIELD_STACK_DIAG", "1", 1);
    else unsetenv("SNESHALCYN_YIELD_STACK_DIAG");
    snes_frame_counter = c.frame;
    testing::internal::CaptureStderr();
    interp_diag_yield_stack(0x80A000, 0x1FE0, 0x1FEC, 0x808123);
    const std::string out = testing::internal::GetCapturedStderr();
    const std::string want = "[yield_stack] frame=" + std::to_string(c.frame) +
                             " bounce=$80A000 sp_pre=$1FE0 sp_unwind=$1FEC resume=$808123\n";
    // The whole output is compared, so a case that should be silent fails on any stray line.
    EXPECT_EQ(out, c.printed ? want : "") << c.frame;
  }
  unsetenv("SNESHALCYN_YIELD_STACK_DIAG");
  snes_frame_counter = saved;
}

TEST(DiagTest, WlogStateIsReadPerRunAndCopiesRegistersBeforeEachInstruction) {
  // This is a plain TEST without the scheduler fixture, so it clears the global CPU itself, here
  // and again at the end.
  g_cpu = CpuState{};
  setenv("SNESHALCYN_WLOG_STATE", "1", 1);
  interp_diag_run_begin(0x7E0100, 1, 0, 0x1FF0);
  // The flag is non-zero while the open run wants the per-step calls.
  EXPECT_NE(g_interp_diag_step, 0);
  Interp816State st = At(0x7E0100);
  st.regA = 0x1234;
  st.regX = 0x0042;
  // Only the first of the two step calls is made, which proves that the copy does not wait for the
  // instruction to finish.
  interp_diag_pre_step(&st, &g_cpu, 0x7E0100, 0xEA);
  EXPECT_EQ(g_cpu.A, 0x1234);
  EXPECT_EQ(g_cpu.X, 0x0042);
  interp_diag_run_end(0x7E0101, 1, 0);
  EXPECT_EQ(g_interp_diag_step, 0);

  unsetenv("SNESHALCYN_WLOG_STATE");
  // The variable is looked up again at this run's start. The step call below is made regardless of
  // the flag and must leave A at $1234 rather than copy $5678.
  interp_diag_run_begin(0x7E0100, 1, 0, 0x1FF0);
  st.regA = 0x5678;
  interp_diag_pre_step(&st, &g_cpu, 0x7E0100, 0xEA);
  EXPECT_EQ(g_cpu.A, 0x1234);
  interp_diag_run_end(0x7E0101, 1, 0);
  g_cpu = CpuState{};
}

// ---- One process per switch set ---------------------------------------------

TEST(DiagEnv, TraceLinesForXceDChangesCyclesLowExecutionAndCop) {
  if (!EnvSet("SNESHALCYN_XCE_TRACE") || !EnvSet("SNESHALCYN_INTERP_DTRACE") || !EnvSet("SNESHALCYN_INTERP_TRACE") ||
      !EnvSet("SNESHALCYN_CYC_WATCH") || !EnvSet("SNESHALCYN_C2WATCH"))
    GTEST_SKIP() << "needs the trace switches (tests/CMakeLists.txt)";
  const int32_t saved = snes_frame_counter;
  snes_frame_counter = 7;
  interp_diag_run_begin(0x808000, 1, -2, 0x1FF0);
  // All the expected lines depend on the step calls being active, so the test stops here if they
  // are not.
  ASSERT_NE(g_interp_diag_step, 0);
  Interp816State st = At(0x808000);
  st.flagE = 1;
  st.flagC = 0;
  st.regS = 0x01FF;
  testing::internal::CaptureStderr();
  // The state still has E=1 and C=0 during both calls, and E is cleared only afterwards. The 0 in
  // "e=1->0" therefore has to come from the carry, which XCE swaps with E.
  Step(&st, 0xFB);  // XCE at $80:8000, E 1 -> 0
  st.flagE = 0;
  // The two calls are made separately because D has to change between them: the first sees $0000,
  // the second $4300, and that difference produces the D line.
  interp_diag_pre_step(&st, &g_cpu, 0x808001, 0x5B);  // TCD
  st.regD = 0x4300;
  st.regPC = 0x8002;
  interp_diag_post_step(&st, &g_cpu, 0x808001, 0x5B, 2, 12);
  Step(&st, 0xEA);            // $80:8002, unchanged D: no line
  st.regPC = 0x0100;          // a jump below $8000
  // The jump is seen only as a gap between steps: the last one ran at $808002 and this one starts
  // at $800100.
  Step(&st, 0xEA);            // $80:0100
  Step(&st, 0x02, 2);         // COP at $80:0101
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[xce] f=7 pc=$808000 e=1->0 sp=$01FF\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[interp_d] f=7 pc=$808001 op=$5B D=$0000->$4300 S=$01FF->$01FF\n"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "[interp_d]"), 1) << out;
  EXPECT_NE(out.find("[interp_low_exec] f=7 $808002 -> $800100 op=$EA"), std::string::npos) << out;
  // The low-execution line lists the steps before it, oldest first.
  EXPECT_NE(out.find("    $808000 op=$FB\n    $808001 op=$5B\n    $808002 op=$EA\n[interp_cop]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[interp_cop] f=7 pc=$800101"), std::string::npos) << out;
  // CYC_WATCH covers $80:8000-$80:8001 only.
  EXPECT_NE(out.find("[cyc] f=7 pc=$808000 op=$FB cycles=2 master=+12"), std::string::npos) << out;
  // Of the five steps, only the XCE at $808000 and the TCD at $808001 fall in the watched range.
  EXPECT_EQ(Count(out, "[cyc]"), 2) << out;

  // The cap dump: entry path and the run's steps, then the rings.
  testing::internal::CaptureStderr();
  interp_diag_cap_dump();
  out = testing::internal::GetCapturedStderr();
  // The five steps are four Step calls and the TCD made by hand. The COP is the fifth, hence index
  // 4 in the entry path.
  EXPECT_EQ(out.rfind("[interp_trace] BAIL entry=$808000 total_steps=5\n", 0), 0u) << out;
  EXPECT_NE(out.find("    [4] $800101 op=$02\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[interp_edges] last "), std::string::npos) << out;
  EXPECT_NE(out.find("[interp_resume] last "), std::string::npos) << out;

  // The $C2 watch: the S-DD1 registers read FF without the chip.
  testing::internal::CaptureStderr();
  Interp816State c2 = At(0xC2FD40);
  Step(&c2, 0xEA);
  // PB is still $C2, so the next step is at $C2FFF1. It must add no line, which keeps the count at
  // one.
  c2.regPC = 0xFFF1;
  Step(&c2, 0xEA);
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(out, "[c2w]"), 1) << out;
  EXPECT_NE(out.find("[c2w] f=7 pc=$C2FD40 op=$EA"), std::string::npos) << out;
  EXPECT_NE(out.find("$4804-7=FF FF FF FF\n"), std::string::npos) << out;
  interp_diag_run_end(0x808000, 1, 0);
  snes_frame_counter = saved;
}

TEST(DiagEnv, PcTraceEveryNStepsAndTheFirstFourOfEachRun) {
  const char* v = getenv("SNESHALCYN_INTERP_PCTRACE");
  // The value has to be exactly 3, because the expected step numbers 3, 6 and 9 are its multiples.
  if (!v || strcmp(v, "3") != 0) GTEST_SKIP() << "needs SNESHALCYN_INTERP_PCTRACE=3";
  testing::internal::CaptureStderr();
  interp_diag_run_begin(0x808000, 1, -2, 0x1FF0);
  Interp816State st = At(0x808000);
  for (int i = 0; i < 7; i++) Step(&st, 0xEA);
  interp_diag_run_end(0x808007, 1, 0);
  interp_diag_run_begin(0x809000, 1, -2, 0x1FF0);
  st = At(0x809000);
  // The first run took steps 1 to 7, so these are steps 8 and 9, at $809000 and $809001.
  for (int i = 0; i < 2; i++) Step(&st, 0x18);
  interp_diag_run_end(0x809002, 1, 0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[pctrace] step=3 pc=808002 op=EA\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[pctrace] step=6 pc=808005 op=EA\n"), std::string::npos) << out;
  // The count runs on across runs: the second run's second step is step 9.
  EXPECT_NE(out.find("[pctrace] step=9 pc=809001 op=18\n"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "[pctrace] step="), 3) << out;
  // The pre and post lines use a second count that restarts with each run: four of the first run's
  // seven steps, then both steps of the second.
  EXPECT_EQ(Count(out, "[pctrace] pre "), 4 + 2) << out;
  EXPECT_EQ(Count(out, "[pctrace] post "), 4 + 2) << out;
  EXPECT_NE(out.find("[pctrace] pre #1 pc=809000 op=18"), std::string::npos) << out;
  EXPECT_EQ(out.find("[pctrace] pre #5"), std::string::npos) << out;
}

TEST(DiagEnv, EntryWatchCoversRunsInItsRangeAndFrame) {
  if (!EnvSet("SNESHALCYN_IBRWATCH") || !EnvSet("SNESHALCYN_IBRWATCH_FRAME"))
    GTEST_SKIP() << "needs SNESHALCYN_IBRWATCH=7e0100-7e01ff and SNESHALCYN_IBRWATCH_FRAME=0x2";
  const int32_t saved = snes_frame_counter;
  snes_frame_counter = 2;
  testing::internal::CaptureStderr();
  interp_diag_run_begin(0x7E0100, 1, 0, 0x1FF0);
  EXPECT_NE(g_interp_diag_step, 0);
  Interp816State st = At(0x7E0100);
  // The effect of the JSR is set by hand between the calls: PC goes to the target and S drops by
  // the two pushed bytes, $1FF0 to $1FEE. The RTS below undoes both and lands at $0103, just after
  // the three-byte JSR.
  interp_diag_pre_step(&st, &g_cpu, 0x7E0100, 0x20);  // JSR $0200
  st.regPC = 0x0200;
  st.regS = 0x1FEE;
  interp_diag_post_step(&st, &g_cpu, 0x7E0100, 0x20, 6, 36);
  // A nested run outside the range is not watched, and the outer run's
  // watch comes back when it closes.
  interp_diag_run_begin(0x7E0300, 2, 0, 0x1FEE);
  // Begin and end calls must nest in pairs, since closing the inner run is what restores the outer
  // run's flag.
  EXPECT_EQ(g_interp_diag_step, 0);
  interp_diag_run_end(0x7E0301, 1, 1);
  EXPECT_NE(g_interp_diag_step, 0);
  interp_diag_pre_step(&st, &g_cpu, 0x7E0200, 0x60);  // RTS
  st.regPC = 0x0103;
  st.regS = 0x1FF0;
  interp_diag_post_step(&st, &g_cpu, 0x7E0200, 0x60, 6, 36);
  interp_diag_ibr_handoff(0x808123, 0x1FE0, 0x01, 1);
  interp_diag_run_end(0x7E0103, 1, 0);
  snes_frame_counter = 3;  // another frame: nothing
  interp_diag_run_begin(0x7E0100, 1, 0, 0x1FF0);
  interp_diag_ibr_handoff(0x808123, 0x1FE0, 0x01, 1);
  interp_diag_run_end(0x7E0100, 1, 0);
  const std::string out = testing::internal::GetCapturedStderr();
  // The full text is compared, so a line from the nested run or from frame 3 would fail. The two
  // steps in the exit line are the JSR and the RTS of the outer run.
  EXPECT_EQ(out,
            "[ibr] enter $7E0100 f=2 sp=$1FF0 depth=1 sched=0\n"
            "[ibr] call $7E0100 -> $7E0200 sp=$1FEE\n"
            "[ibr] return $7E0200 -> $7E0103 sp=$1FF0\n"
            "[ibr] nested yield hand-off -> $808123 sp=$1FE0 flag=$01 owner_depth=1\n"
            "[ibr] exit $7E0100 at $7E0103 result=1 steps=2\n");
  snes_frame_counter = saved;
}

TEST(DiagEnv, BadProgramBankExitsWith43AfterItsReport) {
  if (!EnvSet("SNESHALCYN_TRAP_BADPB")) GTEST_SKIP() << "needs SNESHALCYN_TRAP_BADPB";
  // Work RAM and the system banks are fine.
  interp_diag_run_begin(0x7E0100, 1, 0, 0x1FF0);
  // These include the edges of the accepted banks, such as $3F and $BF. A trap on one of them
  // would end the test process itself, so getting past the loop is the check.
  for (uint32_t pc : {0x7E0100u, 0x7F8000u, 0x008000u, 0x3F8000u, 0x808000u, 0xBFFFFFu}) {
    Interp816State st = At(pc);
    interp_diag_pre_step(&st, &g_cpu, pc, 0xEA);
  }
  interp_diag_run_end(0x7E0100, 1, 0);
  // $40 and $C0 come right after the accepted system banks, and $7D lies just below work RAM.
  for (uint32_t pc : {0xC08000u, 0x400000u, 0x7D1234u, 0xFFFFF0u}) {
    char want[200];
    // The text is a regular expression, so brackets and dollar signs are escaped. snprintf cuts a
    // longer result without an error; the present pattern leaves about 25 bytes of the buffer
    // free, so lengthen both together.
    snprintf(want, sizeof want,
             "\\[trap-badpb\\] interp entered PB=\\$%02X at pc=\\$%06X op=\\$EA frame=0 sp=\\$1FF0 "
             "\xE2\x80\x94 corrupted control transfer\n.*\\[interp_trace\\] BAIL entry=\\$7E0100.*"
             "\\[interp_recent\\] last ",
             pc >> 16, pc);
    // The statement runs in a child process, so the exit does not end the loop. The run is opened
    // inside it to give the report its entry address, and needs no end call because the step call
    // does not return.
    EXPECT_EXIT(
        {
          interp_diag_run_begin(0x7E0100, 1, 0, 0x1FF0);
          Interp816State st = At(pc);
          interp_diag_pre_step(&st, &g_cpu, pc, 0xEA);
        },
        testing::ExitedWithCode(43), want);
  }
}

// ---- Through the run core -------------------------------------------------------

struct DiagEnvRun : SchedTest {};

TEST_F(DiagEnvRun, XceLinesAndTheCapDumpComeFromARealRun) {
  // The cap must be 1000 because the dump's step total is compared with that number.
  const char* cap = getenv("SNESHALCYN_INTERP_STEP_CAP");
  if (!EnvSet("SNESHALCYN_XCE_TRACE") || !EnvSet("SNESHALCYN_INTERP_TRACE") || !cap || strcmp(cap, "1000") != 0)
    GTEST_SKIP() << "needs the trace switches and SNESHALCYN_INTERP_STEP_CAP=1000";
  // SEC; XCE; CLC; XCE; then INC $10 / BRA back for ever.
  PutWram(0x0100, {0x38, 0xFB, 0x18, 0xFB, 0xE6, 0x10, 0x80, 0xFC});
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x7E0100), 0);  // the step cap
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[xce] f=0 pc=$7E0101 e=0->1 sp=$1FF0\n"), std::string::npos) << out;
  // The stack pointer shown is the one before the instruction. The first XCE still prints $1FF0;
  // entering emulation mode then forces the high byte to $01, so the second prints $01F0.
  EXPECT_NE(out.find("[xce] f=0 pc=$7E0103 e=1->0 sp=$01F0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[interp_trace] BAIL entry=$7E0100 total_steps=1000\n"
                     "[interp_trace] entry path:\n"
                     "    [0] $7E0100 op=$38\n"),
            std::string::npos)
      << out;
  // Four setup steps come first, then INC and BRA alternate, with INC on even step numbers counted
  // from 0. The last 48 of 1000 begin at step 952, so the list opens with INC.
  EXPECT_NE(out.find("[interp_trace] last 48 steps (the spin):\n    $7E0104 op=$E6\n    $7E0106 op=$80\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[interp_edges] last "), std::string::npos) << out;
}

TEST_F(DiagEnvRun, AJumpIntoABadBankEndsTheProgramWith43) {
  if (!EnvSet("SNESHALCYN_TRAP_BADPB")) GTEST_SKIP() << "needs SNESHALCYN_TRAP_BADPB";
  // The NOP makes the JML the second step, so the entry path must show it at index 1. A JML pushes
  // nothing, which leaves S at $1FF0 in the report.
  PutWram(0x0100, {0xEA, 0x5C, 0x00, 0x80, 0xC0});  // NOP; JML $C0:8000
  // The opcode at $C08000 comes from whatever the bus returns there, so the pattern accepts any
  // two hex digits.
  EXPECT_EXIT(interp_bridge_run(&g_cpu, 0x7E0100), testing::ExitedWithCode(43),
              "\\[trap-badpb\\] interp entered PB=\\$C0 at pc=\\$C08000 op=\\$[0-9A-F][0-9A-F] frame=0 sp=\\$1FF0 "
              "\xE2\x80\x94 corrupted control transfer\n.*"
              "    \\[1\\] \\$7E0101 op=\\$5C\n.*\\[interp_recent\\] last ");
}
