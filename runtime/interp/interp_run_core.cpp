// The run core: steps the interpreter on the bridge bus, charges the guest
// clock, stops a quiescent run at its deadline, a pending IRQ, WAI, an idle
// loop or the step cap, ends plain runs at their return (interrupt runs at
// RTI) and hands calls with an entry to the scheduler's bounce. One core per
// kind of run, so that a step tests only what its kind needs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/w65816_opcodes.h"
#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "coproc/superfx.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp816_counters_internal.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "runtime/interp/interp_diag.h"
#include "runtime/interp/interp_sched_internal.h"
#include "runtime/interp/interp_spin_step.h"
#include "runtime/rtl_apu.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/snes.h"

static int32_t s_step_cap = -1;

// An IRQ pending at the CPU: the machine's, or a coprocessor's.
static bool irq_source_pending() {
  if (!g_snes) return false;
  if (g_snes->irqFlag) return true;
  if (!s_cart_view_chips) return false;
  Cart* c = g_snes->cart;
  if (!c) return false;
  if (c->superfx && superfx_irq_line(c->superfx)) return true;
  if (c->cx4 && cx4_irq_pending(c->cx4)) return true;
  if (c->sa1 && sa1_cpu_irq_pending(c->sa1)) return true;
  return false;
}

static int32_t step_cap() {
  if (s_step_cap < 0) {
    const char* v = getenv("SNESHALCYN_INTERP_STEP_CAP");
    long n = (v && *v) ? strtol(v, nullptr, 10) : 2000000;
    if (v && *v && n < 1000) n = 1000;
    s_step_cap = static_cast<int32_t>(n);
  }
  return s_step_cap;
}

static uint8_t edge_kind_of(uint8_t op) {
  switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: case 0x80: case 0x82:
      return EK_BRANCH;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC: return EK_JUMP;
    case 0x20: case 0x22: case 0xFC: return EK_CALL;
    case 0x40: case 0x60: case 0x6B: return EK_RETURN;
    case 0x00: case 0x02: return EK_VECTOR;
    default: return EK_EXTERNAL;
  }
}

// edge_kind_of as a table: the edge note of every taken branch reads it.
struct EdgeKinds {
  uint8_t k[256];
};
static const EdgeKinds kEdgeKinds = [] {
  EdgeKinds t{};
  for (int op = 0; op < 256; op++) t.k[op] = edge_kind_of(static_cast<uint8_t>(op));
  return t;
}();

// What the run core asks of each opcode after it ran, one table lookup.
enum : uint8_t {
  OPK_IMM_M = 1,     // accumulator immediate: one byte longer with M = 0
  OPK_IMM_X = 2,     // LDY/LDX/CPY/CPX immediate: one byte longer with X = 0
  OPK_CALL = 4,      // JSR abs, JSL, JSR (abs,X): the bounce rule applies
  OPK_JMP_IND = 8,   // JMP (abs), JMP (abs,X), JML [abs]: goto gap check
  OPK_RETURN = 16,   // RTS, RTL: ends a plain run past its exit S
  OPK_RTI = 32,
  OPK_FLOW = 64,     // may leave the PC anywhere but past its own bytes
};
struct OpKinds {
  uint8_t k[256];
};
static const OpKinds kOpKinds = [] {
  OpKinds t{};
  for (int op = 0; op < 256; op++) {
    uint8_t k = 0;
    if ((op & 0x1F) == 0x09) k |= OPK_IMM_M;
    if (op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) k |= OPK_IMM_X;
    if (op == 0x20 || op == 0x22 || op == 0xFC) k |= OPK_CALL;
    if (op == 0x6C || op == 0x7C || op == 0xDC) k |= OPK_JMP_IND;
    if (op == 0x60 || op == 0x6B) k |= OPK_RETURN;
    if (op == 0x40) k |= OPK_RTI;
    if (edge_kind_of(static_cast<uint8_t>(op)) != EK_EXTERNAL || op == 0x44 || op == 0x54) k |= OPK_FLOW;
    t.k[op] = k;
  }
  return t;
}();

// Instruction lengths under each width: index M << 1 | X, then the opcode.
struct InsnLens {
  uint8_t len[4][256];
};
static const InsnLens kInsnLens = [] {
  InsnLens t{};
  for (int mx = 0; mx < 4; mx++) {
    const bool m = mx & 2, x = mx & 1;
    for (int op = 0; op < 256; op++) {
      const uint8_t kinds = kOpKinds.k[op];
      t.len[mx][op] = static_cast<uint8_t>(lengthPerOpcode[op] + (((kinds & OPK_IMM_M) && !m) || ((kinds & OPK_IMM_X) && !x)));
    }
  }
  return t;
}();

// The step's fall-through PC, from its opcode and the M and X flags that
// size its operand.
static inline uint32_t fallthrough_pc(uint32_t pc24, uint8_t op, uint8_t m, uint8_t x) {
  return (pc24 & 0xFF0000) | static_cast<uint16_t>(pc24 + kInsnLens.len[m << 1 | x][op]);
}

static void print_cap_report(RunCtx* r) {
  static int reports = 0;
  if (reports >= 32) return;
  reports++;
  const Interp816State& st = r->st;
  const uint8_t flag = r->sched != 0 ? g_ram[s_sched_yield_flag_addr & 0x1FFF] : 0;
  fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
          r->entry_pc, r->last_pc, r->last_op, st.flagM, st.flagX, st.regDB, st.regS, st.regA, flag);
  fprintf(stderr, "[interp_cap] head:");
  for (int i = 0; i < r->head_n; i++) fprintf(stderr, " $%06X/%02X", r->head_pc[i], r->head_op[i]);
  fprintf(stderr, "\n[interp_cap] edges:");
  const uint64_t total = interp_bridge_edge_total();
  const uint64_t n = total < 8 ? total : 8;
  for (uint64_t i = total - n; i < total; i++) {
    InterpEdgeEntry e;
    if (interp_bridge_edge_get(i, &e))
      fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from_pc, e.to_pc, interp_bridge_edge_kind_name(e.kind), e.count);
  }
  fprintf(stderr, "\n");
  interp_diag_cap_dump();
}

int32_t sched_cap_exit(Interp816State* st, CpuState* cpu, int32_t interrupt) {
  if (!interrupt) {
    const uint32_t pc = sched_pc_of(st);
    interp_resume_note(s_lle_resume_pc24, pc, st->regS, RS_STEP_CAP, RK_SET);
    s_lle_resume_pc24 = pc;
  }
  sync_interp_to_cpu(st, cpu);
  bridge_apu_flush(cpu);
  static uint32_t last_diag = 0xFFFFFFFF;
  const uint32_t pc = sched_pc_of(st);
  if (pc != last_diag) {
    last_diag = pc;
    const uint8_t op = cpu_read8(cpu, st->regPB, st->regPC);
    fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc, op,
            st->flagM, st->flagX, st->regDB, st->regA, st->regX, st->regY, st->regS);
    if (op == 0xCD) {
      const uint16_t operand = static_cast<uint16_t>(cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 1)) |
                                                     cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 2)) << 8);
      fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, cpu_read8(cpu, st->regDB, operand));
    }
  }
  return 0;
}

// Coverage capture's cost sample of one interpreted instruction; every
// 16,384 of them the capture's flush and checkpoint check, so that a long
// interpreted stretch inside one frame still checkpoints.
[[gnu::noinline]] static void sched_coverage_feed(uint32_t pc24, uint8_t mode, uint8_t e, uint32_t cycles) {
  static uint32_t s_fed = 0;
  tier2_capture_instruction(pc24, mode, e, cycles);
  if ((++s_fed & 16383) == 0) tier2_capture_periodic_check();
}

// The kinds of run, each with a run core of its own so that a step tests
// only what its kind needs.
enum RunKind {
  RUN_PLAIN,         // ends at its return (an interrupt run at RTI)
  RUN_QUIESCENT,     // stops at its deadline, a pending IRQ, WAI or an idle loop
  RUN_YIELD,         // owns a yield PC
  RUN_NESTED_YIELD,  // plain, nested under a run that owns one
};

// The run's own features a step seldom meets: dispatch targets and the
// record of its first steps.
static inline uint8_t run_rare_features(const RunCtx* r) { return r->count > 0 || r->head_n < 8; }

// Whether this run may move the beam lazily (see SnesBeamOwed): not with a
// coprocessor (synced every step) or a record other than the machine's.
// Such a run's steps also always add their time to the pending audio clock
// (tested here too, so that a lazy run core need not test it per step).
static bool run_beam_lazy(const CpuState* cpu) {
  return g_snes && cpu == &g_cpu && !s_cart_view_chips && bridge_apu_accumulates();
}

// LAZY: the run moves the beam and charges refresh lazily (run_beam_lazy);
// a parameter, so that its tests cost a step nothing.
template <int KIND, bool LAZY>
static int32_t run_core_kind(RunCtx* r) {
  constexpr bool quiescent = KIND == RUN_QUIESCENT;
  constexpr bool yield_run = KIND == RUN_YIELD;
  constexpr bool yield_checks = KIND == RUN_YIELD || KIND == RUN_NESTED_YIELD;
  static_assert(!LAZY || KIND == RUN_PLAIN || KIND == RUN_QUIESCENT, "only plain and quiescent runs are lazy");
  constexpr bool lazy = LAZY;
  Interp816State* st = &r->st;
  CpuState* cpu = r->cpu;
  const int32_t cap = step_cap();
  SpinHistory* hist = nullptr;
  static SpinHistory s_hist_pool[8];  // one per nesting level; runs nest only a few deep
  if (KIND != RUN_PLAIN) {
    const int level = s_interp_bridge_depth - 1;
    hist = &s_hist_pool[level < 8 ? level : 7];
    spin_history_clear(hist);
  }
  int32_t step = 0;
  int64_t total = 0;
  SpinRun spin{st, cpu, hist, cap, r->interrupt, yield_run ? 1 : 0, &r->last_pc};
  // Both epochs only count up, so their sum moves exactly when either does:
  // one comparison a step for a write or a changed dynamic read.
  uint64_t last_epochs = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
  // The previous step as the fall-through test needs it (prev_op mirrors
  // r->last_op in a register: the record is reloaded after every call).
  uint8_t prev_op = 0;
  // Where the previous step falls through to (an empty previous step: 2).
  uint32_t next_fall = 2;
  // Features most steps never meet (scoped guest routines, diagnostics,
  // coverage capture, hooks, idle polls, and the run's own), tested once a
  // step through one byte; their own tests follow only when it is set.
  uint8_t run_rare = run_rare_features(r);
  uint64_t charged_at = 0;  // the clock of the last step's refresh charge (lazy runs)
  const uint64_t threshold = bridge_apu_flush_threshold();
  const bool accumulate = LAZY || bridge_apu_accumulates();
  interp_edge_note(0, r->entry_pc, EK_ENTRY, 0, st->regS);
  for (;;) {
    uint8_t rare = g_interp_rare_features | run_rare;
    if (rare && s_guest_scope_active) {  // a call per step only inside a scoped routine
      snes_beam_settle();
      RtlGuestScopeCheckpoint();
      rare = g_interp_rare_features | run_rare;
    }
    // Unless something moved the clock since the last step's charge, the
    // charge would change nothing. A lazy run's step leaves the charge (made
    // or owed) at its clock, so only a clock moved since then is tested.
    if (lazy ? cpu->master_clock != charged_at : snes_refresh_charged_clock() != g_cpu.master_clock)
      snes_refresh_charge();
    if (quiescent) {
      // Without a coprocessor (a lazy run) only the machine raises an IRQ.
      // (The machine's flag first: it is the test that mostly fails.)
      if (lazy ? g_snes->irqFlag != 0 && !st->flagI && total >= 1
               : !st->flagI && total >= 1 && irq_source_pending()) {
        sched_stop_at(st, cpu, RS_IRQ_PENDING);
        return 1;
      }
      if (s_lle_master_deadline && cpu->master_clock >= s_lle_master_deadline) {
        sched_stop_at(st, cpu, RS_DEADLINE);
        return 1;
      }
      const SpinResult sr = spin_quiescent_checks(&spin, step);
      if (sr == SPIN_STOP) return 1;
      if (sr == SPIN_CAP) return sched_cap_exit(st, cpu, r->interrupt);
      if (sr == SPIN_CONTINUE_AT_CAP_CHECK) {
        spin_note_count_break(hist, step + 1);
        goto count_step;
      }
    }
    if (rare && s_pre_opcode_hook_count) {
      snes_beam_settle();
      if (bridge_run_pre_opcode_hooks_slow(st, cpu)) goto count_step;
      rare = g_interp_rare_features | run_rare;
    }
    if (yield_checks) {
      if (spin_yield_checks(&spin, step, total) == SPIN_STOP) return 1;
    }
    if (rare && r->count > 0) {
      const uint32_t pc23 = sched_pc_of(st) & 0x7FFFFF;
      for (int i = 0; i < r->count; i++) {
        if ((r->targets[i] & 0x7FFFFF) != pc23) continue;
        snes_beam_settle();
        sync_interp_to_cpu(st, cpu);
        bridge_apu_flush(cpu);
        if (cpu_dispatch_has_entry(cpu, sched_pc_of(st))) cpu_dispatch_pc_paired(cpu, sched_pc_of(st), 0);
        return 1;
      }
    }
    {
      const uint32_t pc24 = sched_pc_of(st);
      const uint16_t s_pre = st->regS;
      const uint8_t op = bridge_peek_opcode(&r->st, cpu, pc24);
      itrace_note_step(pc24, static_cast<uint32_t>(snes_frame_counter), s_pre, op);
      if (total > 0 && pc24 != next_fall) interp_edge_note(r->last_pc, pc24, kEdgeKinds.k[prev_op], prev_op, s_pre);
      // The widths the step runs with, for coverage capture only. The
      // fall-through below reads M and X after the step: the same length,
      // since no opcode that changes them (REP, SEP, PLP, RTI, XCE) has an
      // operand whose size depends on them, and an interrupt leaves them.
      uint8_t pre_mx = 0;
      if (rare) {
        pre_mx = static_cast<uint8_t>(st->flagM << 1 | st->flagX);
        if (r->head_n < 8) {
          r->head_pc[r->head_n] = pc24;
          r->head_op[r->head_n++] = op;
          run_rare = run_rare_features(r);
        }
        if (g_interp_diag_step) {
          snes_beam_settle();
          r->st.peek_key = 0;  // the diagnostics read the bus: the step fetches again
          interp_diag_pre_step(st, cpu, pc24, op);
        }
        if (s_idle_poll_count) s_idle_poll_now = bridge_pc_is_idle_poll(pc24) ? 1 : 0;
      }
      r->last_pc = pc24;
      r->last_op = op;
      prev_op = op;
      // Execute with the bus counting this instruction's accesses.
      s_interp_bus_timing_active = 1;
      g_interp_wlog_pc24 = pc24;
      // An interrupt, wait or stop: the step may not run the opcode it read.
      uint32_t run_state;
      memcpy(&run_state, &st->irqPending, sizeof run_state);
      int cycles;
      if (__builtin_expect((run_state | s_phase_ms | s_oh_on) == 0 && r->st.peek_key != 0, 1)) {
        // The peek found the opcode in mapped ROM.
        cycles = bridge_step_fetched(&r->st, pc24, op);  // an opcode's own cycles: at least 2
      } else {
        s_interp_bus_cycles = 0;
        s_interp_bus_master = 0;
        cycles = bridge_step(&r->st);
        if (cycles < 1) cycles = 1;
      }
      s_interp_bus_timing_active = 0;
      g_interp_bridge_steps++;
      // Clock charge: the bus's own clocks plus 6 per internal cycle.
      const uint32_t c = static_cast<uint32_t>(cycles);
      if (rare) {
        s_idle_poll_now = 0;
        // E as it was before: only XCE changes it, leaving the old E in C.
        if (g_tier2_capture_active) sched_coverage_feed(pc24, pre_mx, op == 0xFB ? st->flagC : st->flagE, c);
      }
      const uint64_t delta = s_interp_bus_master + (c > s_interp_bus_cycles ? 6ull * (c - s_interp_bus_cycles) : 0);
      // The clock first, on its own: the refresh charge reads it straight
      // back, which a paired (vector) update of both counters would make wait.
      uint64_t m = cpu->master_clock + delta;
      cpu->master_clock = m;
      // Refresh and beam: a charge inside the refresh line and a plain beam
      // move are only noted (owed) while the clock stays below their next
      // event; anything that reads them settles the notes first.
      if (lazy && m < g_refresh_lazy_due) {
        g_refresh_owed_at = m;
      } else {
        snes_refresh_charge();
        if (lazy) snes_refresh_open_lazy();
        m = cpu->master_clock;
      }
      charged_at = m;
      cpu->cycles += c;
      cpu->insn_master_clock = m;
      if (lazy && m < g_snes_beam_owed.horizon) {
        g_snes_beam_owed.to = m;
      } else {
        bridge_sync_machine(cpu);
        if (lazy) snes_beam_owe_open(g_snes);
      }
      if (rare && g_interp_diag_step) {
        snes_beam_settle();
        interp_diag_post_step(st, cpu, pc24, op, c, delta);
      }
      if (accumulate) {
        s_apu_pending_master += delta;
        if (s_apu_pending_master >= threshold) bridge_apu_flush_periodic(cpu);
      }
      // Only the idle-poll replay reads a step's cost (see spin_history_search):
      // registered idle polls make every step rare, and a run's history starts
      // clear, so every step a replay could read has it noted.
      if (quiescent && rare) spin_note_step_cost(hist, step, delta, static_cast<uint8_t>(c), cpu->open_bus);
      if (quiescent) {
        const uint64_t epochs = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
        if (epochs != last_epochs) {
          bridge_apu_flush_periodic(cpu);
          last_epochs = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
          step = 0;
          spin_note_count_break(hist, 1);
        }
      }
      if (st->waiting) {
        st->waiting = 0;
        if (quiescent || yield_run) {
          s_lle_wai_yield = 1;
          sched_stop_at(st, cpu, RS_WAI);
          return 1;
        }
      }
      const uint8_t kinds = kOpKinds.k[op];
      // Any other opcode run whole leaves the PC just past its bytes.
      next_fall = (run_state | (kinds & OPK_FLOW)) ? fallthrough_pc(pc24, op, st->flagM, st->flagX)
                                                   : (pc24 & 0xFF0000) | st->regPC;
      if ((kinds & OPK_RTI) && r->interrupt) {
        sync_interp_to_cpu(st, cpu);
        return 1;
      }
      if (rare && total == 0 && r->first_pc_out) *r->first_pc_out = sched_pc_of(st);
      if (kinds & (OPK_JMP_IND | OPK_CALL | OPK_RETURN)) {
        if (kinds & OPK_JMP_IND) {
          sync_interp_to_cpu(st, cpu);
          if (!cpu_dispatch_has_entry(cpu, sched_pc_of(st)))
            tier2_record(pc24, sched_pc_of(st), sched_width_byte(st), T2K_GOTO_GAP, T2O_OBSERVED);
        } else if (kinds & OPK_CALL) {
          int32_t result = 1, bounce_step = step;  // a copy: the counter itself stays in a register
          if (sched_bounce(r, pc24, op, s_pre, &result, &bounce_step) == BOUNCE_RETURN) return result;
          if (quiescent && bounce_step != step) spin_note_count_break(hist, bounce_step + 1);
          step = bounce_step;
        } else if (KIND != RUN_QUIESCENT && KIND != RUN_YIELD && !r->interrupt && r->exit_s < st->regS) {
          sync_interp_to_cpu(st, cpu);
          if (r->exit_pc_out) *r->exit_pc_out = sched_pc_of(st);
          return 1;
        }
      }
    }
  count_step:
    step++;
    total++;
    if (step >= cap) {
      if (r->head_n) print_cap_report(r);
      return sched_cap_exit(st, cpu, r->interrupt);
    }
  }
}

int32_t sched_run_core(RunCtx* r) {
  int32_t result;
  const bool lazy = run_beam_lazy(r->cpu);
  if (r->sched == -2) {
    result = lazy ? run_core_kind<RUN_QUIESCENT, true>(r) : run_core_kind<RUN_QUIESCENT, false>(r);
  } else if (r->sched != 0) {
    result = run_core_kind<RUN_YIELD, false>(r);
  } else if (s_sched_yield_pc > 0 && s_interp_bridge_depth >= 2) {
    result = run_core_kind<RUN_NESTED_YIELD, false>(r);
  } else {
    result = lazy ? run_core_kind<RUN_PLAIN, true>(r) : run_core_kind<RUN_PLAIN, false>(r);
  }
  sched_settle_owed_time();  // nothing outside a run sees an owed beam move or charge
  return result;
}


bool sched_step_one_fits(uint32_t pc24, uint8_t op, uint8_t m, uint8_t x, uint32_t resume) {
  // WAI and STP are left to the run too.
  return !(kOpKinds.k[op] & (OPK_CALL | OPK_JMP_IND | OPK_RETURN | OPK_RTI | OPK_FLOW)) && op != 0xCB &&
         op != 0xDB && ((fallthrough_pc(pc24, op, m, x) ^ resume) & 0x7FFFFF) == 0;
}

int32_t sched_step_one(BridgeInterp816* st, CpuState* cpu, uint32_t entry_pc, uint32_t* first_pc_out) {
  const uint64_t threshold = bridge_apu_flush_threshold();
  const bool accumulate = bridge_apu_accumulates();
  // What the plain run core does for its first step and its stop at the
  // target, in the same order (see run_core_kind: the eager beam and refresh).
  interp_edge_note(0, entry_pc, EK_ENTRY, 0, st->regS);
  if (snes_refresh_charged_clock() != g_cpu.master_clock) snes_refresh_charge();
  const uint32_t pc24 = sched_pc_of(st);
  const uint8_t op = bridge_peek_opcode(st, cpu, pc24);
  itrace_note_step(pc24, static_cast<uint32_t>(snes_frame_counter), st->regS, op);
  s_interp_bus_timing_active = 1;
  g_interp_wlog_pc24 = pc24;
  // The run core's step: the fetched one when the peek found the opcode in
  // mapped ROM and nothing is pending.
  uint32_t run_state;
  memcpy(&run_state, &st->irqPending, sizeof run_state);
  int cycles;
  if ((run_state | s_phase_ms | s_oh_on) == 0 && st->peek_key != 0) {
    cycles = bridge_step_fetched(st, pc24, op);
  } else {
    s_interp_bus_cycles = 0;
    s_interp_bus_master = 0;
    cycles = bridge_step(st);
    if (cycles < 1) cycles = 1;
  }
  s_interp_bus_timing_active = 0;
  g_interp_bridge_steps++;
  const uint32_t c = static_cast<uint32_t>(cycles);
  const uint64_t delta = s_interp_bus_master + (c > s_interp_bus_cycles ? 6ull * (c - s_interp_bus_cycles) : 0);
  cpu->master_clock += delta;
  snes_refresh_charge();
  cpu->cycles += c;
  cpu->insn_master_clock = cpu->master_clock;
  bridge_sync_machine(cpu);
  if (accumulate) {
    s_apu_pending_master += delta;
    if (s_apu_pending_master >= threshold) bridge_apu_flush_periodic(cpu);
  }
  st->waiting = 0;
  if (first_pc_out) *first_pc_out = sched_pc_of(st);
  // The stop, as the run core makes it at a target.
  if (snes_refresh_charged_clock() != g_cpu.master_clock) snes_refresh_charge();
  snes_beam_settle();
  sync_interp_to_cpu(st, cpu);
  bridge_apu_flush(cpu);
  if (cpu_dispatch_has_entry(cpu, sched_pc_of(st))) cpu_dispatch_pc_paired(cpu, sched_pc_of(st), 0);
  sched_settle_owed_time();
  return 1;
}
