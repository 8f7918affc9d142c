// Diagnostic switches of the interpreter run core: the per-run step trace and
// its dumps, the per-step trace lines (D changes, PC cadence, XCE, cycle
// watch, the $C2 watch), the run-entry watch "[ibr]", the bad-bank trap and
// the yield-stack line. Switches are read once per process at the first run
// (SNESHALCYN_WLOG_STATE per run, SNESHALCYN_YIELD_STACK_DIAG per use). The
// run core tests one byte, g_interp_diag_step, before each per-step call, so
// with every switch off the steps cost a predicted branch.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;
struct Interp816State;

struct ItraceEntry {
  uint32_t pc;  // 24-bit
  uint8_t op;
};

// Non-zero while the current run wants the per-step calls below.
extern uint8_t g_interp_diag_step;

// Run open and close (interp_bridge_run_ex2). depth is the interpreter depth
// of the run (1 = outermost); depth_after the depth once it has closed.
void interp_diag_run_begin(uint32_t entry_pc, int32_t depth, int32_t sched, uint16_t s);
void interp_diag_run_end(uint32_t exit_pc, int32_t result, int32_t depth_after);
// True when a run entered at entry_pc would switch no diagnostics on (its
// open and close would then change nothing that is read).
bool interp_diag_run_quiet(uint32_t entry_pc);
// Before the instruction at pc24 runs (its opcode already read) and after.
void interp_diag_pre_step(Interp816State* st, CpuState* cpu, uint32_t pc24, uint8_t op);
void interp_diag_post_step(const Interp816State* st, const CpuState* cpu, uint32_t pc24, uint8_t op,
                           uint32_t cycles, uint64_t master_delta);
// At a reported step cap: with SNESHALCYN_INTERP_TRACE the run's entry path
// and last steps, the last 64 edges and the last 32 resume entries.
void interp_diag_cap_dump();
// A yield unwind consumed after a bounce (SNESHALCYN_YIELD_STACK_DIAG).
void interp_diag_yield_stack(uint32_t bounce, uint16_t sp_pre, uint16_t sp_unwind, uint32_t resume);
// The nested yield hand-off line of the entry watch.
void interp_diag_ibr_handoff(uint32_t pc, uint16_t s, uint8_t flag, int32_t owner_depth);

// The run's entry PC, its first steps, its 256-entry step ring (indexed by
// step number mod 256) and its step count, on stderr.
void itrace_dump(uint32_t entry_pc, const ItraceEntry* head, int head_n, const ItraceEntry* trace, long total);
// "%lx-%lx" into an inclusive range; false (range left empty) otherwise.
bool interp_diag_parse_range(const char* text, uint32_t* lo, uint32_t* hi);
