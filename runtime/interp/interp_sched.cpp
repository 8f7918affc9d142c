// The scheduler: opens and closes interpreter runs over g_cpu (the record,
// the guest scope and the diagnostics around each), keeps the run controls
// and the yield primitives, and bounces into translated routines at calls
// that have an entry for the current widths. The run core that steps the
// interpreter is interp_run_core.cpp; spin checks interp_spin.cpp; rings
// interp_bridge_state.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/ppudma_trace.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "runtime/interp/interp_sched_internal.h"
#include "runtime/interp/interp_diag.h"
#include "runtime/rtl_apu.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/snes.h"

// Interpreter runs nest: the public run functions differ in the arguments they pass to
// interp_bridge_run_ex2, which saves the shared controls, fills a RunCtx, hands it to
// sched_run_core and then puts the saved values back. A call inside a run reaches sched_bounce,
// which may dispatch a translated routine and then decides where the run goes on. A routine leaves
// early by arming an unwind through interp_bridge_lle_yield_unwind, and the s_lle_unwind_* fields
// carry its address to the bounce that takes it up. The state is plain globals without locking, so
// runs may nest but must not overlap on threads.
uint64_t s_lle_master_deadline = 0;
int32_t s_lle_sched_depth = 0;
int32_t s_interp_bridge_depth = 0;
uint32_t s_lle_resume_pc24 = 0;
int32_t s_lle_wai_yield = 0;
int32_t s_lle_quiescent_yield = 0;
// An armed unwind: the address to go on from, the bridge depth that should take it up, and whether
// the master deadline caused it. The "next" mark is set by the deadline check and moves into the
// unwind when the yield primitive arms it.
int32_t s_lle_unwind_active = 0;
uint32_t s_lle_unwind_pc24 = 0;
int32_t s_lle_unwind_owner_depth = 0;
int32_t s_lle_unwind_is_deadline = 0;
int32_t s_lle_next_unwind_is_deadline = 0;
// Describes the innermost bounce in progress: the bridge depth of the run that made it, and the
// shadow stack height just before the dispatch. Depth 0 means no bounce is active, and a base of
// -1 means no height is known.
int32_t s_interp_bounce_owner_depth = 0;
int32_t s_interp_bounce_halcyn_base = -1;
uint16_t s_interp_owner_exit_s = 0;
int32_t s_interp_owner_exit_valid = 0;
int32_t s_interp_owner_is_scheduler = 0;
// Zero and negative values mean no yield address is set, as spin_yield_checks skips its address
// test for them.
int32_t s_sched_yield_pc = -2;
uint16_t s_sched_yield_flag_addr = 0;
uint8_t s_sched_yield_flag_value = 0;
// -1 leaves the choice to the environment, 0 forbids bounces from scheduled runs and 1 allows
// them. Plain runs do not consult it.
static int32_t s_scheduler_aot_policy = -1;
static uint32_t s_lle_bounce_exclusions[16];
static uint32_t s_lle_bounce_exclusion_count = 0;

int32_t g_interp_apu_driving = 0;
uint64_t g_interp_bridge_steps = 0;
uint64_t g_interp_bridge_bounces = 0;
uint32_t g_interp_wlog_pc24 = 0;
const char* g_last_halcyn_func = "(none)";  // also moved by the shadow call stack

static int s_env_bounce = -1;  // 1 = scheduler runs may bounce
static int s_interp_target_read = 0;
// All ones means no target is set. A real target is masked to 24 bits, so it cannot collide with
// this value.
static uint32_t s_interp_target = 0xFFFFFFFF;

static int32_t sched_shadow_height() { return g_halcyn_stack_top; }

// ------------------------------------------------------------- scope names

struct ScopeName {
  uint8_t used;
  uint32_t pc;
  char text[20];
};
static ScopeName s_scope_names[4096];

// Interns one name per address by linear probing. Entries are not freed or changed once used, so
// the returned pointer can be kept on the shadow stack and in g_last_halcyn_func. The home slot
// depends on the low 12 bits of the address: $C084B2 and $0084B2 start at the same slot, and the
// second one to arrive probes onward.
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

// Reading clears the flag, so one wait is reported once; a caller that needs the answer twice must
// keep it. The quiescent flag below works the same way.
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
int interp_bridge_scheduler_aot_policy() { return s_scheduler_aot_policy; }

// Replaces the whole list instead of adding to it, so a null pointer or n = 0 empties it. Entries
// past the sixteenth are dropped.
void interp_bridge_set_lle_bounce_exclusions(const uint32_t* pcs, size_t n) {
  if (!pcs) n = 0;
  s_lle_bounce_exclusion_count = static_cast<uint32_t>(n < 16 ? n : 16);
  for (uint32_t i = 0; i < s_lle_bounce_exclusion_count; i++) s_lle_bounce_exclusions[i] = pcs[i] & 0xFFFFFF;
}

// Abandons open runs first, then puts each control back to its starting value. Settings already
// read from the environment are kept, as are the interned scope names.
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
void sched_settle_owed_time() {
  snes_beam_settle();
  snes_refresh_settle();
}

// For runs that will not reach their own exit code. It pays the time they still owe and undoes
// what the tail of interp_bridge_run_ex2 would have undone, but leaves the depths and unwind
// fields to interp_bridge_reset_run_state.
void interp_bridge_abandon_runs() {
  sched_settle_owed_time();
  interp_bridge_guest_scope_unwind();
  s_interp_bus_timing_active = 0;
  s_idle_poll_now = 0;
  rtl_apu_settle();
  g_interp_apu_driving = 0;
  g_last_halcyn_func = "(none)";
}

// --------------------------------------------------------------- the stops

void sched_stop_at(Interp816State* st, CpuState* cpu, uint8_t site) {
  // The address is recorded before the registers are copied out, so the resume address and the CPU
  // record describe the same instruction boundary. The interpreter state itself is not changed.
  const uint32_t pc = sched_pc_of(st);
  interp_resume_note(s_lle_resume_pc24, pc, st->regS, site, RK_SET);
  s_lle_resume_pc24 = pc;
  sync_interp_to_cpu(st, cpu);
  bridge_apu_flush(cpu);
}

// ------------------------------------------------------------- the bounce

static bool bounce_allowed(RunCtx* r, uint32_t target) {
  if (r->sched != 0) {
    int policy = s_scheduler_aot_policy;
    // The variable is read once. Only a value whose first character is 0 turns bounces off; unset
    // or empty leaves them on.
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
  // Bit 23 is ignored here and in the exclusion list, so both mirrors of a bank match: an entry
  // for $808000 also holds back $008000.
  if (s_interp_target != 0xFFFFFFFF && (s_interp_target & 0x7FFFFF) == (target & 0x7FFFFF)) return false;
  for (uint32_t i = 0; i < s_lle_bounce_exclusion_count; i++)
    if ((s_lle_bounce_exclusions[i] & 0x7FFFFF) == (target & 0x7FFFFF)) return false;
  if (rtl_aot_node_denied(target)) return false;
  return true;
}

// The call has executed: return address on the guest stack, PB:PC = target.
BounceOutcome sched_bounce(RunCtx* r, uint32_t call_pc, uint8_t call_op, uint16_t s_pre, int32_t* result,
                           int32_t* step) {
  Interp816State* st = &r->st;
  CpuState* cpu = r->cpu;
  const uint32_t target = sched_pc_of(st);
  snes_beam_settle();  // translated code reads the beam as it likes
  // The record has to be current before the lookup below, because an entry is chosen by the
  // register widths as well as by the address.
  sync_interp_to_cpu(st, cpu);
  const bool allowed = bounce_allowed(r, target);
  if (!cpu_dispatch_has_entry(cpu, target)) {  // a call gap: interpret into the target
    tier2_record(call_pc, target, sched_width_byte(st), T2K_CALL_GAP, T2O_OBSERVED);
    return BOUNCE_CONTINUE;
  }
  if (!allowed) return BOUNCE_CONTINUE;
  if (s_apu_pending_master >= bridge_apu_flush_threshold()) bridge_apu_flush(cpu);
  g_interp_bridge_bounces++;
  const int32_t saved_driving = g_interp_apu_driving;
  rtl_apu_settle();  // the routine may read the audio unit
  g_interp_apu_driving = 0;
  const int32_t saved_base = s_interp_bounce_halcyn_base, saved_owner = s_interp_bounce_owner_depth;
  // These two fields tell the routine's own checks which run called it and where its frames begin
  // on the shadow stack. The old values are put back after the dispatch, since the routine may
  // start runs that bounce in turn.
  s_interp_bounce_halcyn_base = sched_shadow_height();
  s_interp_bounce_owner_depth = s_interp_bridge_depth;
  // Drops a deadline mark left from before the call, which would otherwise label the routine's
  // first ordinary yield as a deadline stop.
  s_lle_next_unwind_is_deadline = 0;
  interp_edge_note(call_pc, target, EK_AOT_CALL, call_op, st->regS);
  g_interp_wlog_pc24 = 0;
  // $22 is JSL, which pushed a three-byte return address; the other calls pushed two bytes. The
  // dispatcher needs the size to pair the routine's return with this call.
  const uint32_t rc = cpu_dispatch_pc_paired(cpu, target, call_op == 0x22 ? 3 : 2);
  s_interp_bounce_halcyn_base = saved_base;
  s_interp_bounce_owner_depth = saved_owner;
  g_interp_apu_driving = saved_driving;
  bridge_load_interp_from_cpu(st, cpu);
  const uint8_t inline_bytes = cpu_dispatch_inline_arg_bytes(target);
  const uint32_t call_len = call_op == 0x22 ? 4 : 3;
  // True when a plain run's stack has risen above its exit level, so the return went past the run
  // itself. The difference is taken as signed 16 bits: with S=$1FFF and an exit level of $1FFD it
  // is 2, hence past; equal values are not.
  const bool past_owner = s_interp_owner_exit_valid && !s_interp_owner_is_scheduler &&
                          static_cast<int16_t>(st->regS - s_interp_owner_exit_s) > 0;
  if (!s_lle_unwind_active) {
    if (rc == 0 || (rc == 1 && !past_owner)) {
      // The interpreter goes on after the call and any inline argument bytes that follow it. The
      // sum wraps inside the bank: a three-byte call at $00FFFD without inline bytes continues at
      // $000000, not $010000.
      const uint32_t next = (call_pc & 0xFF0000) | ((call_pc + call_len + inline_bytes) & 0xFFFF);
      st->regPB = static_cast<uint8_t>(next >> 16);
      st->regPC = static_cast<uint16_t>(next);
      if (r->resume_step) *step = r->resume_step;
      return BOUNCE_CONTINUE;
    }
    // A non-local return past this run.
    if (r->sched == 0) {
      // A plain run passes the non-local return outward. Nested, it reports rc + 2 to the run
      // around it, so rc = 1 gives 3; at the outermost level the result is 1.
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
    // A scheduled run has no frame to hand the return to, so it ends here with result 0. The
    // message is limited to eight per process.
    sync_interp_to_cpu(st, cpu);
    bridge_apu_flush(cpu);
    *result = 0;
    return BOUNCE_RETURN;
  }
  if (!s_lle_unwind_is_deadline) {
    // The unwind belongs to a run further out. It stays armed and this run ends, so each enclosing
    // bounce meets the same test until the depths agree.
    if (s_interp_bridge_depth != s_lle_unwind_owner_depth) {
      sync_interp_to_cpu(st, cpu);
      *result = 1;
      return BOUNCE_RETURN;
    }
    interp_diag_yield_stack(target, s_pre, st->regS, s_lle_unwind_pc24);
    // This run owns the yield: the unwind is consumed and interpretation goes on at the yielded
    // address, in the same run. The resume address is left alone because the run has not stopped.
    s_lle_unwind_active = 0;
    interp_resume_note(call_pc, s_lle_unwind_pc24, st->regS, RS_YIELD_UNWIND, RK_UNWIND_CONSUME);
    bridge_load_interp_from_cpu(st, cpu);
    st->regPB = static_cast<uint8_t>(s_lle_unwind_pc24 >> 16);
    st->regPC = static_cast<uint16_t>(s_lle_unwind_pc24);
    interp_edge_note(call_pc, s_lle_unwind_pc24, EK_EXTERNAL, call_op, st->regS);
    return BOUNCE_CONTINUE;
  }
  // A deadline has to reach the scheduled run. That run clears the unwind and stores its address
  // for the next slice; a plain run ends with the unwind still armed for the bounce outside it.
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

// ---------------------------------------------------------------- the run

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
    // A quiescent run (-2) brings no yield address, so it leaves the one of an enclosing run in
    // force.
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
  // The cartridge view is opened by the outermost run and closed by the same run on exit, so
  // nested runs share it.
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
  // The target array is borrowed, not copied, so it must stay valid until the run returns. Without
  // an array the count is forced to zero.
  r.count = targets ? count : 0;
  r.interrupt = interrupt;
  Interp816State* st = &r.st;
  st->user = cpu;
  st->readByte = bridge_bus_read;
  st->writeByte = bridge_bus_write;
  st->readWordHook = bridge_bus_read_word;
  st->writeWordHook = bridge_bus_write_word;
  bridge_load_interp_from_cpu(st, cpu);
  // Set after the load, because the run starts at the caller's address and not at whatever the
  // record held.
  st->regPB = static_cast<uint8_t>(pc >> 16);
  st->regPC = static_cast<uint16_t>(pc);
  st->brkReport = 1;
  const int32_t result = sched_run_core(&r);
  interp_diag_run_end(sched_pc_of(st), result, s_interp_bridge_depth - 1);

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
    // A scheduled run is the outermost place a yield can go. One still armed here is cleared and
    // logged, or the next bounce would mistake it for its own routine's yield.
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

// The opcode at pc24 read from the cartridge's mapped ROM without a bus
// access (no note, no charge), when it lies there.
static bool rom_opcode_unread(uint32_t pc24, uint8_t* op) {
  const Cart* c = g_snes->cart;
  // The page table is used only while it still describes this very cartridge: same object, ROM
  // pointer, size and type. On a mismatch the caller falls back to a full run.
  if (s_cart_view_chips || !c || s_rom_pages.cart != c || s_rom_pages.rom != c->rom || s_rom_pages.size != c->romSize ||
      s_rom_pages.type != c->type)
    return false;
  // Each entry covers half a bank, 32 KB. For $C084B2 the index is $181 and the offset $04B2. A
  // null entry means no ROM is mapped there.
  const uint8_t* page = s_rom_pages.half[(pc24 >> 15) & 0x1FF];
  if (!page) return false;
  *op = page[pc24 & 0x7FFF];
  return true;
}

// A plain run that stops at `resume` after one instruction: the step alone
// where nothing of a run's set-up is read by it (no rare features, no
// diagnostics, not nested under a yield-PC run, an opcode in mapped ROM that
// ends at `resume`), else the full run.
int32_t interp_bridge_run_one(CpuState* cpu, uint32_t pc, uint16_t exit_s, uint32_t resume, uint32_t* first_pc_out,
                              uint32_t* exit_pc_out, int interrupt) {
  pc &= 0xFFFFFF;
  // Nested under a yield-address run, even a single step needs the checks of spin_yield_checks, so
  // that case takes the full path. The g_snes test also guards the dereference in
  // rom_opcode_unread.
  if (!g_interp_rare_features && g_snes && !(s_sched_yield_pc > 0 && s_interp_bridge_depth >= 1) &&
      interp_diag_run_quiet(pc)) {
    const bool outer = s_interp_bridge_depth == 0;
    // Opened before the opcode is probed. If the step does not fit, the view is closed again, so
    // that the full run opens and closes its own in balance.
    if (outer) bridge_cart_view_open();
    uint8_t op = 0;
    if (rom_opcode_unread(pc, &op) && sched_step_one_fits(pc, op, cpu->M ? 1 : 0, cpu->Xf ? 1 : 0, resume)) {
      const int32_t saved_driving = g_interp_apu_driving;
      g_interp_apu_driving = 1;
      const uint16_t saved_exit_s = s_interp_owner_exit_s;
      const int32_t saved_exit_valid = s_interp_owner_exit_valid, saved_is_sched = s_interp_owner_is_scheduler;
      s_interp_owner_exit_s = exit_s;
      s_interp_owner_exit_valid = 1;
      s_interp_owner_is_scheduler = 0;
      s_interp_bridge_depth++;
      const char* saved_func = g_last_halcyn_func;
      g_last_halcyn_func = scope_name(pc);
      HalcynStackPushInterpreter(g_last_halcyn_func);
      BridgeInterp816 st;
      memset(&st, 0, sizeof st);
      st.user = cpu;
      st.readByte = bridge_bus_read;
      st.writeByte = bridge_bus_write;
      st.readWordHook = bridge_bus_read_word;
      st.writeWordHook = bridge_bus_write_word;
      bridge_load_interp_from_cpu(&st, cpu);
      st.regPB = static_cast<uint8_t>(pc >> 16);
      st.regPC = static_cast<uint16_t>(pc);
      st.brkReport = 1;
      const int32_t result = sched_step_one(&st, cpu, pc, first_pc_out);
      g_interp_wlog_pc24 = 0;
      HalcynStackPop();
      if (--s_interp_bridge_depth <= 0) bridge_cart_view_close();
      g_last_halcyn_func = saved_func;
      s_interp_owner_exit_s = saved_exit_s;
      s_interp_owner_exit_valid = saved_exit_valid;
      s_interp_owner_is_scheduler = saved_is_sched;
      rtl_apu_settle();  // nothing outside a run sees a booked catch-up
      g_interp_apu_driving = saved_driving;
      return result;
    }
    if (outer) bridge_cart_view_close();
  }
  return interp_bridge_run_ex2(cpu, pc, exit_s, first_pc_out, exit_pc_out, 0, 0, 0, 0, &resume, 1, interrupt);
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
  // yield_pc travels as the run's kind, so 0 would start a plain run and -2 a quiescent one.
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, yield_pc, flag_addr, flag_value, 0, nullptr, 0, 0);
}

int32_t interp_bridge_run_scheduler(CpuState* cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr) {
  return interp_bridge_run_ex2(cpu, pc, cpu->S, nullptr, nullptr, yield_pc, flag_addr, 0, 0, nullptr, 0, 0);
}

int32_t interp_bridge_resume_task(CpuState* cpu, uint32_t pc, uint16_t exit_s, const uint32_t* targets, int count) {
  // The resume step of 1 makes sched_bounce set the step counter back to 1 after each routine that
  // returns normally.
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
  // A deadline can be honoured only inside a routine bounced into from a run, with a scheduled run
  // open somewhere outside to take the unwind. Elsewhere the answer is 0 even when the clock has
  // passed.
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
  // Marks the yield that is expected to follow. The mark has a side effect on the next unwind, so
  // this is not a pure query.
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

// Applies the same nesting test as the check above, but returns the deadline itself. 0 means there
// is nothing to compare against.
uint64_t interp_bridge_lle_master_deadline_armed() {
  return s_lle_sched_depth > 0 && s_interp_bounce_owner_depth > 0 ? s_lle_master_deadline : 0;
}

uint32_t interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume_pc) {
  resume_pc &= 0xFFFFFF;
  static int trap_read = 0;
  // The starting range 1..0 is empty, so no address traps unless the variable supplies a range.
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
  // Ownership goes to the run that made the innermost bounce; sched_bounce compares this with its
  // own depth. The caller must return the yield code at once, as the unwind takes effect only when
  // control is back there.
  s_lle_unwind_owner_depth = s_interp_bounce_owner_depth;
  s_lle_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  s_lle_next_unwind_is_deadline = 0;
  interp_resume_note(from, resume_pc, cpu ? cpu->S : 0, RS_YIELD_PRIMITIVE, RK_UNWIND_ARM);
  return GUEST_RET_YIELD;
}

int32_t interp_bridge_has_direct_paired_bounce() {
  if (s_interp_bounce_owner_depth <= 0) return 0;
  const int32_t base = s_interp_bounce_halcyn_base;
  // With fewer than two frames since the bounce, the bounced routine is still the innermost one.
  // Otherwise each later frame must have been entered at the same S. With base 5 and top 7, frame
  // 6 entered at frame 5's S counts as direct, while a call that pushed a return address first
  // does not.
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
  // The stack must already be above the level at which the bounced routine was entered, so the
  // return takes its address from the owner's side. Entered at $1FEE and returning from $1FF1
  // gives 3 and passes.
  if (static_cast<int16_t>(s_before - g_cpu_entry_s[base]) <= 0) return 0;
  if (s_interp_owner_is_scheduler) return 1;
  // A plain owner is reached only while S has not risen above its exit level; beyond that the
  // return belongs to something further out. A scheduled owner accepts any such return, as the
  // line above shows.
  return static_cast<int16_t>(s_after - s_interp_owner_exit_s) <= 0 ? 1 : 0;
}
