// What the scheduler (interp_sched.cpp) and its run core
// (interp_run_core.cpp) share: the record of one interpreter run and the
// pieces each calls in the other.
#pragma once
#include <cstdint>

#include "runtime/interp/interp_bridge_internal.h"

struct RunCtx {
  BridgeInterp816 st;
  CpuState* cpu;
  uint32_t entry_pc;
  uint16_t exit_s;
  uint32_t* first_pc_out;
  uint32_t* exit_pc_out;
  int32_t sched;  // 0 plain, -2 quiescent, else yield PC
  int32_t resume_step;
  const uint32_t* targets;
  int count;
  int interrupt;
  uint32_t head_pc[8];
  uint8_t head_op[8];
  int head_n;
  uint32_t last_pc;
  uint8_t last_op;
};

inline uint32_t sched_pc_of(const Interp816State* st) { return static_cast<uint32_t>(st->regPB) << 16 | st->regPC; }

inline uint8_t sched_width_byte(const Interp816State* st) {
  return static_cast<uint8_t>(st->flagE << 2 | st->flagM << 1 | st->flagX);
}

enum BounceOutcome { BOUNCE_CONTINUE, BOUNCE_RETURN };

// The call has executed: return address on the guest stack, PB:PC = target.
// Runs the routine when it has an entry and may be bounced into
// (BOUNCE_RETURN: the run ends with *result; *step may be reset).
BounceOutcome sched_bounce(RunCtx* r, uint32_t call_pc, uint8_t call_op, uint16_t s_pre, int32_t* result,
                           int32_t* step);

// The beam move and refresh charge a lazy run owes (see sched_run_core).
void sched_settle_owed_time();

// One run to its end: the core of its kind, then its owed time settled.
int32_t sched_run_core(RunCtx* r);

// The one step of a plain run from the record's PC that stops at the next
// instruction, without a run's set-up: the same charges, notes and stop as
// the run core gives it (its result). Only for an opcode that fits: one
// that leaves the PC just past its bytes, and those ending at `resume`.
bool sched_step_one_fits(uint32_t pc24, uint8_t op, uint8_t m, uint8_t x, uint32_t resume);
int32_t sched_step_one(BridgeInterp816* st, CpuState* cpu, uint32_t entry_pc, uint32_t* first_pc_out);
