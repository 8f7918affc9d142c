// Tier dispatch entries for translated code: each runs the guest in the
// interpreter as a plain run of the scheduler, records the coverage site,
// checks the stack balance and maps the run's result to a guest return code.
// The nesting state they read (bounce owner, unwind, owner exit) belongs to
// the scheduler; they keep none of their own.
#include "runtime/interp/tier_entries.h"

#include <cstdlib>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "runtime/shadow_stack.h"

static const int32_t kYield = (int32_t)GUEST_RET_YIELD;

// ---- Common frame ----------------------------------------------------------

struct TierRun {
  uint32_t site, target;  // coverage row (target rewritten for "indirect_goto")
  uint32_t start;         // PC the interpreter starts at
  uint16_t exit_s;
  uint8_t kind;
  bool discover;          // record the site as pending before the run
  int interrupt;
  uint32_t* exit_pc;
  uint32_t resume;        // PC at which the run stops (a translated re-entry point), 0 = none
  // Out:
  int32_t result;
  uint32_t first_pc;
};

static inline uint8_t tier_width(const CpuState* cpu) {
  return (uint8_t)((cpu->E & 1) << 2 | (cpu->M & 1) << 1 | (cpu->Xf & 1));
}

// Runs the interpreter; true when a yield unwind is active afterwards (the
// caller then answers GUEST_RET_YIELD whatever the run's result).
static bool tier_run(CpuState* cpu, TierRun* run) {
  s_tier_hits++;
  const uint8_t width = tier_width(cpu);
  if (run->discover) tier2_discover(run->site, run->target, width, run->kind, -1);
  run->first_pc = 0;
  run->result = run->resume ? interp_bridge_run_one(cpu, run->start, run->exit_s, run->resume, &run->first_pc,
                                                    run->exit_pc, run->interrupt)
                            : interp_bridge_run_ex2(cpu, run->start, run->exit_s, &run->first_pc, run->exit_pc, 0, 0,
                                                    0, 0, nullptr, 0, run->interrupt);
  const bool yielded = s_lle_unwind_active || s_lle_wai_yield;
  const int32_t outcome = yielded ? T2O_YIELDED : (run->result ? T2O_COMPLETED : T2O_BAIL);
  if (run->kind == T2K_INDIRECT_GOTO) run->target = run->first_pc;
  tier2_record(run->site, run->target, width, run->kind, outcome);
  return s_lle_unwind_active != 0;
}

static void tier_run_init(TierRun* run, uint32_t site, uint32_t target, uint16_t exit_s) {
  run->site = site & 0xFFFFFF;
  run->target = target & 0xFFFFFF;
  run->start = target & 0xFFFFFF;
  run->exit_s = exit_s;
  run->kind = T2K_INDIRECT_DISPATCH;
  run->discover = true;
  run->interrupt = 0;
  run->exit_pc = nullptr;
  run->resume = 0;
  run->result = 0;
  run->first_pc = 0;
}

static inline int32_t nonlocal(int32_t r) { return r - 2; }

// What a balanced run's ending answers: a return that left the stack as the
// call found it, a return elsewhere (the skip the resolver finds), an
// abandoned run, or a non-local exit.
static int32_t balanced_end(CpuState* cpu, const TierRun& run, uint16_t entry_s, uint8_t return_bytes) {
  if (run.result == 1) {
    if (cpu->S == (uint16_t)(entry_s + return_bytes)) return 0;
    const int32_t skip = cpu_resolve_post_return_skip(cpu->S);
    return skip > 0 ? skip : 0;
  }
  if (run.result == 0) return cpu_unresolved_abandon_balanced(cpu, run.site, entry_s, return_bytes);
  return nonlocal(run.result);
}

// ---- Write-log scope for one interpreted target --------------------------------

static int32_t s_wlog_target = -1;
static uint32_t wlog_interp_target() {
  if (s_wlog_target < 0) {
    const char* v = getenv("SNESHALCYN_WLOG_INTERP_TARGET");
    s_wlog_target = (v && v[0]) ? (int32_t)(strtoul(v, nullptr, 16) & 0xFFFFFF) : 0xBB8CB5;
  }
  return (uint32_t)s_wlog_target;
}

// ---- Entries -------------------------------------------------------------------------

int32_t interp_tier_dispatch(CpuState* cpu, uint32_t target) {
  TierRun run;
  tier_run_init(&run, target, target, cpu->S);
  if (tier_run(cpu, &run)) return kYield;
  return run.result <= 1 ? 0 : nonlocal(run.result);
}

// An interrupt run: the handler's RTI ends it.
static int32_t tier_interrupt_run(CpuState* cpu, TierRun* run) {
  run->interrupt = 1;
  cpu_interrupt_context_enter();
  const bool yielded = tier_run(cpu, run);
  cpu_interrupt_context_leave();
  if (yielded) return kYield;
  return run->result <= 1 ? 0 : nonlocal(run->result);
}

int32_t interp_tier_dispatch_interrupt(CpuState* cpu, uint32_t target) {
  TierRun run;
  tier_run_init(&run, target, target, cpu->S);
  return tier_interrupt_run(cpu, &run);
}

// A call the translated caller made (return address pushed, S at the call):
// balanced when the callee's return popped exactly the return bytes.
static int32_t tier_call(CpuState* cpu, uint32_t target, uint32_t site, uint8_t return_bytes, uint32_t* exit_pc) {
  const uint16_t balanced = (uint16_t)(cpu->S + return_bytes);
  TierRun run;
  tier_run_init(&run, site, target, cpu->S);
  run.exit_pc = exit_pc;
  if (tier_run(cpu, &run)) return kYield;
  if (run.result == 1) {
    if (cpu->S == balanced) return 0;
    const int32_t skip = cpu_resolve_post_return_skip(cpu->S);
    return skip > 0 ? skip : 1;
  }
  if (run.result == 0) {
    cpu->S = balanced;
    return 0;
  }
  return nonlocal(run.result);
}

int32_t interp_tier_run_call(CpuState* cpu, uint32_t target, uint32_t site) {
  return tier_call(cpu, target, site, 2, nullptr);
}

int32_t interp_tier_run_call_frame(CpuState* cpu, uint32_t target, uint32_t site, uint8_t return_bytes,
                                   uint32_t* exit_pc) {
  return tier_call(cpu, target, site, return_bytes, exit_pc);
}

// The balanced work shared by the balanced and tail entries.
static int32_t tier_balanced(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t return_bytes,
                             int resolve) {
  TierRun run;
  tier_run_init(&run, site, target, entry_s);
  if (resolve) {
    // At an indirect jump: the jump's PC is the site, its destination the target.
    run.site = target & 0xFFFFFF;
    run.kind = T2K_INDIRECT_GOTO;
    run.discover = false;
  }
  const bool scoped = (target & 0xFFFFFF) == wlog_interp_target();
  if (scoped) wlog_scope_enter("interp:scoped_target");
  const bool yielded = tier_run(cpu, &run);
  if (scoped) wlog_scope_exit();
  if (yielded) return kYield;
  return balanced_end(cpu, run, entry_s, return_bytes);
}

int32_t interp_tier_dispatch_balanced(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s,
                                      uint8_t return_bytes, int resolve) {
  return tier_balanced(cpu, target, site, entry_s, return_bytes, resolve);
}

int32_t interp_tier_dispatch_resume(CpuState* cpu, uint32_t target, uint32_t resume, uint16_t entry_s,
                                    uint8_t return_bytes, int handler) {
  TierRun run;
  tier_run_init(&run, target, target, handler ? cpu->S : entry_s);
  run.site = target & 0xFFFFFF;
  run.kind = T2K_INDIRECT_GOTO;
  run.discover = false;
  run.resume = resume & 0xFFFFFF;
  // A plain run's return writes the PC it returned to: none written, and the
  // first step's PC the re-entry point, is the stop there.
  uint32_t exit_pc = 0xFFFFFFFFu;
  run.exit_pc = &exit_pc;
  bool yielded;
  if (handler) {
    run.interrupt = 1;
    cpu_interrupt_context_enter();
    yielded = tier_run(cpu, &run);
    cpu_interrupt_context_leave();
  } else {
    const bool scoped = (target & 0xFFFFFF) == wlog_interp_target();
    if (scoped) wlog_scope_enter("interp:scoped_target");
    yielded = tier_run(cpu, &run);
    if (scoped) wlog_scope_exit();
  }
  if (yielded) return kYield;
  if (run.result == 1 && exit_pc == 0xFFFFFFFFu && run.first_pc == run.resume) return TIER_RESUMED;
  if (handler) return run.result <= 1 ? 0 : nonlocal(run.result);
  return balanced_end(cpu, run, entry_s, return_bytes);
}

// Coverage as for an indirect jump (the jump's PC the site, its destination
// the target); the run is an interrupt run, so the handler's RTI ends it
// and whoever entered the handler goes on with the interrupted code.
int32_t interp_tier_dispatch_handler_rest(CpuState* cpu, uint32_t target, uint32_t site) {
  TierRun run;
  tier_run_init(&run, site, target, cpu->S);
  run.site = target & 0xFFFFFF;
  run.kind = T2K_INDIRECT_GOTO;
  run.discover = false;
  return tier_interrupt_run(cpu, &run);
}

// A tail transfer out of a bounced routine must go back through the
// scheduler; inside an interrupt with no return frame it is the handler's rest.
static bool tier_tail_gate(CpuState* cpu, uint32_t target, uint8_t return_bytes, int32_t* code) {
  if (s_interp_bounce_owner_depth > 0) {
    *code = (int32_t)interp_bridge_lle_yield_unwind(cpu, target & 0xFFFFFF);
    return true;
  }
  if (cpu_interrupt_context_active() && return_bytes == 0) {
    *code = interp_tier_dispatch_interrupt(cpu, target);
    return true;
  }
  return false;
}

int32_t interp_tier_dispatch_tail(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s,
                                  uint8_t return_bytes) {
  int32_t code = 0;
  if (tier_tail_gate(cpu, target, return_bytes, &code)) return code;
  return tier_balanced(cpu, target, site, entry_s, return_bytes, 0);
}

int32_t interp_tier_dispatch_tail_ex(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s,
                                     uint8_t return_bytes, int resolve) {
  int32_t code = 0;
  if (tier_tail_gate(cpu, target, return_bytes, &code)) return code;
  return interp_tier_dispatch_balanced(cpu, target, site, entry_s, return_bytes, resolve);
}

int32_t interp_tier_dispatch_popped_return(CpuState* cpu, uint32_t target, uint32_t site, uint16_t restore_s) {
  TierRun run;
  tier_run_init(&run, site, target, cpu->S);
  if (tier_run(cpu, &run)) return kYield;
  if (run.result == 1) return 0;
  if (run.result == 0) {
    cpu->S = restore_s;
    return 0;
  }
  return nonlocal(run.result);
}

// Whether a rewritten return must go back through the scheduler instead of
// being interpreted here (the bounce owner would otherwise be bypassed).
static bool rewritten_return_yields(const CpuState* cpu) {
  // No open bounce, or frames above its base that entered at another S: the
  // return stays inside this routine's own chain and is interpreted here.
  if (!interp_bridge_has_direct_paired_bounce()) return false;
  if (s_interp_bounce_halcyn_base <= 0) return true;
  return !s_interp_owner_exit_valid || s_interp_owner_is_scheduler ||
         (int16_t)(uint16_t)(cpu->S - s_interp_owner_exit_s) <= 0;
}

int32_t interp_tier_dispatch_rewritten_return(CpuState* cpu, uint32_t target, uint32_t site) {
  if (rewritten_return_yields(cpu)) return (int32_t)interp_bridge_lle_yield_unwind(cpu, target & 0xFFFFFF);
  const uint16_t before = cpu->S;
  TierRun run;
  tier_run_init(&run, site, target, cpu->S);
  if (tier_run(cpu, &run)) return kYield;
  if (run.result == 1) {
    const int32_t skip = cpu_resolve_post_return_skip(cpu->S);
    return skip > 1 ? skip : 1;
  }
  if (run.result == 0) {
    cpu->S = before;
    return 0;
  }
  return nonlocal(run.result);
}

int32_t interp_tier_dispatch_bank_miss(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t return_bytes) {
  TierRun run;
  tier_run_init(&run, site, site, entry_s);
  run.kind = T2K_BANK_MISS;
  if (tier_run(cpu, &run)) return kYield;
  if (run.result == 1) return 0;
  if (run.result == 0) return cpu_unresolved_abandon_balanced(cpu, run.site, entry_s, return_bytes);
  return nonlocal(run.result);
}
