// The scheduler run core: opens and closes interpreter runs over g_cpu,
// steps the interpreter on the bridge bus, charges the guest clock, stops a
// quiescent run at its deadline, a pending IRQ, WAI, an idle loop or the step
// cap, ends plain runs at their return (interrupt runs at RTI) and bounces
// into translated routines at calls that have an entry for the current
// widths. Spin checks are interp_spin.cpp; rings interp_bridge_state.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "coproc/superfx.h"
#include "framework/ppudma_trace.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/tier2_capture.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/interp_spin_step.h"
#include "runtime/interp_diag.h"
#include "runtime/rtl_apu.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/snes.h"

uint64_t s_lle_master_deadline = 0;
int32_t s_lle_sched_depth = 0;
int32_t s_interp_bridge_depth = 0;
uint32_t s_lle_resume_pc24 = 0;
int32_t s_lle_wai_yield = 0;
int32_t s_lle_quiescent_yield = 0;
int32_t s_lle_unwind_active = 0;
uint32_t s_lle_unwind_pc24 = 0;
int32_t s_lle_unwind_owner_depth = 0;
int32_t s_lle_unwind_is_deadline = 0;
int32_t s_lle_next_unwind_is_deadline = 0;
int32_t s_interp_bounce_owner_depth = 0;
int32_t s_interp_bounce_halcyn_base = -1;
uint16_t s_interp_owner_exit_s = 0;
int32_t s_interp_owner_exit_valid = 0;
int32_t s_interp_owner_is_scheduler = 0;
int32_t s_sched_yield_pc = -2;
uint16_t s_sched_yield_flag_addr = 0;
uint8_t s_sched_yield_flag_value = 0;
static int32_t s_scheduler_aot_policy = -1;
static uint32_t s_lle_bounce_exclusions[16];
static uint32_t s_lle_bounce_exclusion_count = 0;

int32_t g_interp_apu_driving = 0;
uint64_t g_interp_bridge_steps = 0;
uint64_t g_interp_bridge_bounces = 0;
uint32_t g_interp_wlog_pc24 = 0;
const char* g_last_halcyn_func = "(none)";  // also moved by the shadow call stack

static int32_t s_step_cap = -1;
static int s_env_bounce = -1;  // 1 = scheduler runs may bounce
static int s_interp_target_read = 0;
static uint32_t s_interp_target = 0xFFFFFFFF;

static int32_t sched_shadow_height() { return g_halcyn_stack_top; }

// ------------------------------------------------------------- scope names

struct ScopeName {
  uint8_t used;
  uint32_t pc;
  char text[20];
};
static ScopeName s_scope_names[4096];

static const char* scope_name(uint32_t pc24) {
  uint32_t h = (pc24 * 0x9E3779B1u) & 4095;
  for (int i = 0; i < 4096; i++) {
    ScopeName& n = s_scope_names[(h + i) & 4095];
    if (n.used && n.pc == pc24) return n.text;
    if (!n.used) {
      n.used = 1;
      n.pc = pc24;
      snprintf(n.text, sizeof n.text, "interp@$%06X", pc24);
      return n.text;
    }
  }
  return "interp@(table full)";
}

// ---------------------------------------------------------------- controls

void interp_bridge_set_master_deadline(uint64_t deadline) { s_lle_master_deadline = deadline; }
uint64_t interp_bridge_master_deadline() { return s_lle_master_deadline; }
uint32_t interp_bridge_lle_resume_pc() { return s_lle_resume_pc24; }

void interp_bridge_set_lle_resume_pc(uint32_t pc) {
  interp_resume_note(s_lle_resume_pc24, pc & 0xFFFFFF, g_cpu.S, RS_EXTERNAL, RK_SET);
  s_lle_resume_pc24 = pc & 0xFFFFFF;
}

int32_t interp_bridge_lle_took_wai() {
  const int32_t v = s_lle_wai_yield;
  s_lle_wai_yield = 0;
  return v;
}

int32_t interp_bridge_lle_took_quiescent() {
  const int32_t v = s_lle_quiescent_yield;
  s_lle_quiescent_yield = 0;
  return v;
}

int32_t interp_bridge_in_lle_scheduler() { return s_lle_sched_depth > 0 ? 1 : 0; }
int32_t interp_bridge_lle_unwind_pending() { return s_lle_unwind_active; }

void interp_bridge_set_scheduler_aot_policy(int policy) { s_scheduler_aot_policy = policy < 0 ? -1 : (policy ? 1 : 0); }

void interp_bridge_set_lle_bounce_exclusions(const uint32_t* pcs, size_t n) {
  if (!pcs) n = 0;
  s_lle_bounce_exclusion_count = static_cast<uint32_t>(n < 16 ? n : 16);
  for (uint32_t i = 0; i < s_lle_bounce_exclusion_count; i++) s_lle_bounce_exclusions[i] = pcs[i] & 0xFFFFFF;
}

void interp_bridge_reset_run_state() {
  interp_bridge_abandon_runs();
  s_apu_pending_master = 0;  // audio time owed by the last run is not the next machine's
  s_lle_master_deadline = 0;
  s_lle_sched_depth = 0;
  s_interp_bridge_depth = 0;
  s_lle_resume_pc24 = 0;
  s_lle_wai_yield = 0;
  s_lle_quiescent_yield = 0;
  s_lle_unwind_active = 0;
  s_lle_unwind_pc24 = 0;
  s_lle_unwind_owner_depth = 0;
  s_lle_unwind_is_deadline = 0;
  s_lle_next_unwind_is_deadline = 0;
  s_interp_bounce_owner_depth = 0;
  s_interp_bounce_halcyn_base = -1;
  s_interp_owner_exit_s = 0;
  s_interp_owner_exit_valid = 0;
  s_interp_owner_is_scheduler = 0;
  s_sched_yield_pc = -2;
  s_sched_yield_flag_addr = 0;
  s_sched_yield_flag_value = 0;
  s_scheduler_aot_policy = -1;
  s_lle_bounce_exclusion_count = 0;
  interp_bridge_clear_idle_polls();
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  interp_bridge_reset_dynamic_cache();
}

// The beam move and refresh charge a lazy run owes (see run_core_kind).
static void settle_owed_time() {
  snes_beam_settle();
  snes_refresh_settle();
}

void interp_bridge_abandon_runs() {
  settle_owed_time();
  interp_bridge_guest_scope_unwind();
  s_interp_bus_timing_active = 0;
  s_idle_poll_now = 0;
  rtl_apu_settle();
  g_interp_apu_driving = 0;
  g_last_halcyn_func = "(none)";
}

// --------------------------------------------------------------- the stops

static inline uint32_t pc_of(const Interp816State* st) { return static_cast<uint32_t>(st->regPB) << 16 | st->regPC; }

void sched_stop_at(Interp816State* st, CpuState* cpu, uint8_t site) {
  const uint32_t pc = pc_of(st);
  interp_resume_note(s_lle_resume_pc24, pc, st->regS, site, RK_SET);
  s_lle_resume_pc24 = pc;
  sync_interp_to_cpu(st, cpu);
  bridge_apu_flush(cpu);
}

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

// ---------------------------------------------------------------- the run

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

// 65816 instruction lengths with 8-bit immediates.
static const uint8_t kInsnLen[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
};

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
      t.len[mx][op] = static_cast<uint8_t>(kInsnLen[op] + (((kinds & OPK_IMM_M) && !m) || ((kinds & OPK_IMM_X) && !x)));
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
    const uint32_t pc = pc_of(st);
    interp_resume_note(s_lle_resume_pc24, pc, st->regS, RS_STEP_CAP, RK_SET);
    s_lle_resume_pc24 = pc;
  }
  sync_interp_to_cpu(st, cpu);
  bridge_apu_flush(cpu);
  static uint32_t last_diag = 0xFFFFFFFF;
  const uint32_t pc = pc_of(st);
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

static bool bounce_allowed(RunCtx* r, uint32_t target) {
  if (r->sched != 0) {
    int policy = s_scheduler_aot_policy;
    if (policy < 0) {
      if (s_env_bounce < 0) {
        const char* v = getenv("SNESHALCYN_LLE_BOUNCE");
        s_env_bounce = (v && v[0] == '0') ? 0 : 1;
      }
      policy = s_env_bounce;
    }
    if (!policy) return false;
  }
  if (!s_interp_target_read) {
    s_interp_target_read = 1;
    const char* v = getenv("SNESHALCYN_LLE_INTERP_TARGET");
    if (v && *v) s_interp_target = static_cast<uint32_t>(strtoul(v, nullptr, 16)) & 0xFFFFFF;
  }
  if (s_interp_target != 0xFFFFFFFF && (s_interp_target & 0x7FFFFF) == (target & 0x7FFFFF)) return false;
  for (uint32_t i = 0; i < s_lle_bounce_exclusion_count; i++)
    if ((s_lle_bounce_exclusions[i] & 0x7FFFFF) == (target & 0x7FFFFF)) return false;
  if (rtl_aot_node_denied(target)) return false;
  return true;
}

static uint8_t width_byte(const Interp816State* st) {
  return static_cast<uint8_t>(st->flagE << 2 | st->flagM << 1 | st->flagX);
}

enum BounceOutcome { BOUNCE_CONTINUE, BOUNCE_RETURN };

// The call has executed: return address on the guest stack, PB:PC = target.
static BounceOutcome sched_bounce(RunCtx* r, uint32_t call_pc, uint8_t call_op, uint16_t s_pre, int32_t* result,
                                  int32_t* step) {
  Interp816State* st = &r->st;
  CpuState* cpu = r->cpu;
  const uint32_t target = pc_of(st);
  snes_beam_settle();  // translated code reads the beam as it likes
  sync_interp_to_cpu(st, cpu);
  const bool allowed = bounce_allowed(r, target);
  if (!cpu_dispatch_has_entry(cpu, target)) {  // a call gap: interpret into the target
    tier2_record(call_pc, target, width_byte(st), T2K_CALL_GAP, T2O_OBSERVED);
    return BOUNCE_CONTINUE;
  }
  if (!allowed) return BOUNCE_CONTINUE;
  if (s_apu_pending_master >= bridge_apu_flush_threshold()) bridge_apu_flush(cpu);
  g_interp_bridge_bounces++;
  const int32_t saved_driving = g_interp_apu_driving;
  rtl_apu_settle();  // the routine may read the audio unit
  g_interp_apu_driving = 0;
  const int32_t saved_base = s_interp_bounce_halcyn_base, saved_owner = s_interp_bounce_owner_depth;
  s_interp_bounce_halcyn_base = sched_shadow_height();
  s_interp_bounce_owner_depth = s_interp_bridge_depth;
  s_lle_next_unwind_is_deadline = 0;
  interp_edge_note(call_pc, target, EK_AOT_CALL, call_op, st->regS);
  g_interp_wlog_pc24 = 0;
  const uint32_t rc = cpu_dispatch_pc_paired(cpu, target, call_op == 0x22 ? 3 : 2);
  s_interp_bounce_halcyn_base = saved_base;
  s_interp_bounce_owner_depth = saved_owner;
  g_interp_apu_driving = saved_driving;
  bridge_load_interp_from_cpu(st, cpu);
  const uint8_t inline_bytes = cpu_dispatch_inline_arg_bytes(target);
  const uint32_t call_len = call_op == 0x22 ? 4 : 3;
  const bool past_owner = s_interp_owner_exit_valid && !s_interp_owner_is_scheduler &&
                          static_cast<int16_t>(st->regS - s_interp_owner_exit_s) > 0;
  if (!s_lle_unwind_active) {
    if (rc == 0 || (rc == 1 && !past_owner)) {
      const uint32_t next = (call_pc & 0xFF0000) | ((call_pc + call_len + inline_bytes) & 0xFFFF);
      st->regPB = static_cast<uint8_t>(next >> 16);
      st->regPC = static_cast<uint16_t>(next);
      if (r->resume_step) *step = r->resume_step;
      return BOUNCE_CONTINUE;
    }
    // A non-local return past this run.
    if (r->sched == 0) {
      sync_interp_to_cpu(st, cpu);
      *result = s_interp_bridge_depth > 1 ? static_cast<int32_t>(rc) + 2 : 1;
      return BOUNCE_RETURN;
    }
    static int told = 0;
    if (told < 8) {
      told++;
      fprintf(stderr,
              "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
              "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
              static_cast<int>(rc), target, snes_frame_counter, call_pc, s_pre, st->regS, r->exit_s);
    }
    sync_interp_to_cpu(st, cpu);
    bridge_apu_flush(cpu);
    *result = 0;
    return BOUNCE_RETURN;
  }
  if (!s_lle_unwind_is_deadline) {
    if (s_interp_bridge_depth != s_lle_unwind_owner_depth) {
      sync_interp_to_cpu(st, cpu);
      *result = 1;
      return BOUNCE_RETURN;
    }
    interp_diag_yield_stack(target, s_pre, st->regS, s_lle_unwind_pc24);
    s_lle_unwind_active = 0;
    interp_resume_note(call_pc, s_lle_unwind_pc24, st->regS, RS_YIELD_UNWIND, RK_UNWIND_CONSUME);
    bridge_load_interp_from_cpu(st, cpu);
    st->regPB = static_cast<uint8_t>(s_lle_unwind_pc24 >> 16);
    st->regPC = static_cast<uint16_t>(s_lle_unwind_pc24);
    interp_edge_note(call_pc, s_lle_unwind_pc24, EK_EXTERNAL, call_op, st->regS);
    return BOUNCE_CONTINUE;
  }
  if (r->sched != 0) {
    s_lle_unwind_active = 0;
    s_lle_unwind_is_deadline = 0;
    interp_resume_note(s_lle_resume_pc24, s_lle_unwind_pc24, st->regS, RS_DEADLINE_UNWIND, RK_SET);
    s_lle_resume_pc24 = s_lle_unwind_pc24;
  }
  sync_interp_to_cpu(st, cpu);
  bridge_apu_flush(cpu);
  *result = 1;
  return BOUNCE_RETURN;
}

// Coverage capture's cost sample of one interpreted instruction; every
// 16,384 of them the capture's flush and checkpoint check, so that a long
// interpreted stretch inside one frame still checkpoints.
[[gnu::noinline]] static void sched_coverage_feed(uint32_t pc24, uint8_t mode, uint8_t e, uint32_t cycles) {
  static uint32_t s_fed = 0;
  tier2_capture_instruction(pc24, mode, e, cycles);
  if ((++s_fed & 16383) == 0) tier2_capture_periodic_check();
}

// A periodic flush of the run: kept in the audio unit's ring of owed
// bookings while it is open, else the bridge's flush.
static inline void run_apu_flush_periodic(CpuState* cpu) {
  if (s_apu_pending_master != 0 && rtl_apu_owe(s_apu_pending_master)) {
    g_apu_last_sync_master = cpu->master_clock;
    s_apu_pending_master = 0;
    return;
  }
  bridge_apu_flush_periodic(cpu);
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
      if (sr == SPIN_CONTINUE_AT_CAP_CHECK) goto count_step;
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
      const uint32_t pc23 = pc_of(st) & 0x7FFFFF;
      for (int i = 0; i < r->count; i++) {
        if ((r->targets[i] & 0x7FFFFF) != pc23) continue;
        snes_beam_settle();
        sync_interp_to_cpu(st, cpu);
        bridge_apu_flush(cpu);
        if (cpu_dispatch_has_entry(cpu, pc_of(st))) cpu_dispatch_pc_paired(cpu, pc_of(st), 0);
        return 1;
      }
    }
    {
      const uint32_t pc24 = pc_of(st);
      const uint16_t s_pre = st->regS;
      const uint8_t op = bridge_peek_opcode(&r->st, cpu, pc24);
      itrace_note_step(pc24, static_cast<uint32_t>(snes_frame_counter), s_pre, op);
      if (total > 0 && pc24 != next_fall) interp_edge_note(r->last_pc, pc24, edge_kind_of(prev_op), prev_op, s_pre);
      // The widths the step runs with, for coverage capture only. The
      // fall-through below reads M and X after the step: the same length,
      // since no opcode that changes them (REP, SEP, PLP, RTI, XCE) has an
      // operand whose size depends on them, and an interrupt leaves them.
      const uint8_t pre_mx = rare ? static_cast<uint8_t>(st->flagM << 1 | st->flagX) : 0;
      if (rare) {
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
      s_interp_bus_cycles = 0;
      s_interp_bus_master = 0;
      s_interp_bus_timing_active = 1;
      g_interp_wlog_pc24 = pc24;
      // An interrupt, wait or stop: the step may not run the opcode it read.
      uint32_t run_state;
      memcpy(&run_state, &st->irqPending, sizeof run_state);
      int cycles = bridge_step(&r->st);
      if (rare) s_idle_poll_now = 0;
      s_interp_bus_timing_active = 0;
      g_interp_bridge_steps++;
      // Clock charge: the bus's own clocks plus 6 per internal cycle.
      if (cycles < 1) cycles = 1;
      const uint32_t c = static_cast<uint32_t>(cycles);
      // E as it was before: only XCE changes it, leaving the old E in C.
      if (rare && g_tier2_capture_active)
        sched_coverage_feed(pc24, pre_mx, op == 0xFB ? st->flagC : st->flagE, c);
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
        if (s_apu_pending_master >= threshold) run_apu_flush_periodic(cpu);
      }
      if (quiescent) spin_note_step_cost(hist, step, delta, static_cast<uint8_t>(c), cpu->open_bus);
      if (quiescent) {
        const uint64_t epochs = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
        if (epochs != last_epochs) {
          run_apu_flush_periodic(cpu);
          last_epochs = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
          step = 0;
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
      if (rare && total == 0 && r->first_pc_out) *r->first_pc_out = pc_of(st);
      if (kinds & (OPK_JMP_IND | OPK_CALL | OPK_RETURN)) {
        if (kinds & OPK_JMP_IND) {
          sync_interp_to_cpu(st, cpu);
          if (!cpu_dispatch_has_entry(cpu, pc_of(st)))
            tier2_record(pc24, pc_of(st), width_byte(st), T2K_GOTO_GAP, T2O_OBSERVED);
        } else if (kinds & OPK_CALL) {
          int32_t result = 1, bounce_step = step;  // a copy: the counter itself stays in a register
          if (sched_bounce(r, pc24, op, s_pre, &result, &bounce_step) == BOUNCE_RETURN) return result;
          step = bounce_step;
        } else if (KIND != RUN_QUIESCENT && KIND != RUN_YIELD && !r->interrupt && r->exit_s < st->regS) {
          sync_interp_to_cpu(st, cpu);
          if (r->exit_pc_out) *r->exit_pc_out = pc_of(st);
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

static int32_t run_core(RunCtx* r) {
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
  settle_owed_time();  // nothing outside a run sees an owed beam move or charge
  return result;
}

int32_t interp_bridge_run_ex2(CpuState* cpu, uint32_t pc, uint16_t exit_s, uint32_t* first_pc_out,
                              uint32_t* exit_pc_out, int32_t sched, uint16_t flag_addr, uint8_t flag_value,
                              int32_t resume_step, const uint32_t* targets, int count, int interrupt) {
  pc &= 0xFFFFFF;
  const int32_t saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 1;
  const int32_t saved_yield_pc = s_sched_yield_pc;
  const uint16_t saved_flag_addr = s_sched_yield_flag_addr;
  const uint8_t saved_flag_value = s_sched_yield_flag_value;
  const bool owner = sched != 0;
  if (owner) {
    s_lle_sched_depth++;
    if (sched != -2) {
      s_sched_yield_pc = sched;
      s_sched_yield_flag_addr = flag_addr;
      s_sched_yield_flag_value = flag_value;
    }
  }
  const uint16_t saved_exit_s = s_interp_owner_exit_s;
  const int32_t saved_exit_valid = s_interp_owner_exit_valid, saved_is_sched = s_interp_owner_is_scheduler;
  s_interp_owner_exit_s = exit_s;
  s_interp_owner_exit_valid = 1;
  s_interp_owner_is_scheduler = owner ? 1 : 0;
  if (s_interp_bridge_depth == 0) bridge_cart_view_open();
  s_interp_bridge_depth++;
  const char* saved_func = g_last_halcyn_func;
  g_last_halcyn_func = scope_name(pc);
  HalcynStackPushInterpreter(g_last_halcyn_func);
  interp_diag_run_begin(pc, s_interp_bridge_depth, sched, cpu->S);

  RunCtx r;
  memset(&r, 0, sizeof r);
  r.cpu = cpu;
  r.entry_pc = pc;
  r.exit_s = exit_s;
  r.first_pc_out = first_pc_out;
  r.exit_pc_out = exit_pc_out;
  r.sched = sched;
  r.resume_step = resume_step;
  r.targets = targets;
  r.count = targets ? count : 0;
  r.interrupt = interrupt;
  Interp816State* st = &r.st;
  st->user = cpu;
  st->readByte = bridge_bus_read;
  st->writeByte = bridge_bus_write;
  st->readWordHook = bridge_bus_read_word;
  st->writeWordHook = bridge_bus_write_word;
  bridge_load_interp_from_cpu(st, cpu);
  st->regPB = static_cast<uint8_t>(pc >> 16);
  st->regPC = static_cast<uint16_t>(pc);
  st->brkReport = 1;
  const int32_t result = run_core(&r);
  interp_diag_run_end(pc_of(st), result, s_interp_bridge_depth - 1);

  g_interp_wlog_pc24 = 0;
  HalcynStackPop();
  if (--s_interp_bridge_depth <= 0) bridge_cart_view_close();
  g_last_halcyn_func = saved_func;
  s_interp_owner_exit_s = saved_exit_s;
  s_interp_owner_exit_valid = saved_exit_valid;
  s_interp_owner_is_scheduler = saved_is_sched;
  s_sched_yield_pc = saved_yield_pc;
  s_sched_yield_flag_addr = saved_flag_addr;
  s_sched_yield_flag_value = saved_flag_value;
  if (owner) {
    s_lle_sched_depth--;
    if (s_lle_unwind_active) {
      s_lle_unwind_active = 0;
      s_lle_unwind_owner_depth = 0;
      s_lle_unwind_is_deadline = 0;
      s_lle_next_unwind_is_deadline = 0;
      fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              s_lle_unwind_pc24);
    }
  }
  rtl_apu_settle();  // nothing outside a run sees a booked catch-up
  g_interp_apu_driving = saved_driving;
  return result;
}

int32_t interp_bridge_run_until_quiescent(CpuState* cpu, uint32_t pc) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, -2, 0, 0, 0, nullptr, 0, 0);
}

int32_t interp_bridge_run_interrupt(CpuState* cpu, uint32_t pc) {
  ppudma_note_interrupt(g_snes ? g_snes->nmiFlag : 0);
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 1);
}

int32_t interp_bridge_run(CpuState* cpu, uint32_t pc) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
}

int32_t interp_bridge_run_loop(CpuState* cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr, uint8_t flag_value) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, yield_pc, flag_addr, flag_value, 0, nullptr, 0, 0);
}

int32_t interp_bridge_run_scheduler(CpuState* cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, yield_pc, flag_addr, 0, 0, nullptr, 0, 0);
}

int32_t interp_bridge_resume_task(CpuState* cpu, uint32_t pc, uint16_t exit_s, const uint32_t* targets, int count) {
  return interp_bridge_run_ex2(cpu, pc, exit_s, nullptr, nullptr, 0, 0, 0, 1, targets, count, 0);
}

// ---------------------------------------------------- yield primitives

int32_t interp_bridge_lle_master_deadline_reached(CpuState* cpu) {
  if (!cpu) return 0;
  const bool passed = s_lle_master_deadline && cpu->master_clock >= s_lle_master_deadline;
  static int diag = -1;
  if (diag < 0) {
    const char* v = getenv("SNESHALCYN_DEADLINE_DIAG");
    diag = v ? 1 : 0;
  }
  if (s_lle_sched_depth <= 0 || s_interp_bounce_owner_depth <= 0) {
    static int told = 0;
    if (diag && passed && told < 8) {
      told++;
      fprintf(stderr,
              "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
              "deadline=%llu\n",
              s_lle_sched_depth, s_interp_bounce_owner_depth, static_cast<unsigned long long>(cpu->master_clock),
              static_cast<unsigned long long>(s_lle_master_deadline));
    }
    return 0;
  }
  if (!passed) return 0;
  s_lle_next_unwind_is_deadline = 1;
  static int fired = 0;
  if (diag && fired < 4) {
    fired++;
    fprintf(stderr,
            "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X D=%04X "
            "PB=%02X m=%u x=%u\n",
            static_cast<unsigned long long>(cpu->master_clock), static_cast<unsigned long long>(s_lle_master_deadline),
            s_lle_sched_depth, s_interp_bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB, cpu->M,
            cpu->Xf);
  }
  return 1;
}

uint32_t interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume_pc) {
  resume_pc &= 0xFFFFFF;
  static int trap_read = 0;
  static uint32_t trap_lo = 1, trap_hi = 0;
  if (!trap_read) {
    trap_read = 1;
    interp_diag_parse_range(getenv("SNESHALCYN_TRAP_YIELD"), &trap_lo, &trap_hi);
  }
  if (resume_pc >= trap_lo && resume_pc <= trap_hi) {
    fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n", snes_frame_counter,
            resume_pc, cpu ? cpu->S : 0, g_last_halcyn_func ? g_last_halcyn_func : "?",
            s_lle_next_unwind_is_deadline, s_interp_bounce_owner_depth);
    fflush(stderr);
  }
  cpu_take_tailcall_return_context(nullptr, nullptr);
  const uint32_t from = s_lle_unwind_active ? s_lle_unwind_pc24 : 0;
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = resume_pc;
  s_lle_unwind_owner_depth = s_interp_bounce_owner_depth;
  s_lle_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  s_lle_next_unwind_is_deadline = 0;
  interp_resume_note(from, resume_pc, cpu ? cpu->S : 0, RS_YIELD_PRIMITIVE, RK_UNWIND_ARM);
  return GUEST_RET_YIELD;
}

int32_t interp_bridge_has_direct_paired_bounce() {
  if (s_interp_bounce_owner_depth <= 0) return 0;
  const int32_t base = s_interp_bounce_halcyn_base;
  if (base < 0 || g_halcyn_stack_top - base < 2) return 1;
  for (int32_t i = base + 1; i < g_halcyn_stack_top && i < kHalcynStackCapacity; i++)
    if (g_cpu_entry_s[i] != g_cpu_entry_s[base]) return 0;
  return 1;
}

int32_t interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after) {
  const int32_t base = s_interp_bounce_halcyn_base;
  if (s_interp_bounce_owner_depth <= 0 || base < 0 || base >= g_halcyn_stack_top || base >= kHalcynStackCapacity)
    return 0;
  if (!s_interp_owner_exit_valid) return 0;
  if (static_cast<int16_t>(s_before - g_cpu_entry_s[base]) <= 0) return 0;
  if (s_interp_owner_is_scheduler) return 1;
  return static_cast<int16_t>(s_after - s_interp_owner_exit_s) <= 0 ? 1 : 0;
}
