// The interpreter bridge: the scheduler that drives the 65816 interpreter over
// the shared CpuState up to master-clock deadlines, WAI, pending IRQs, idle
// loops or a routine's own return, bouncing into translated routines at calls
// that have an entry; its bus callbacks (clock charge, APU flush points,
// progress epochs, dynamic-value cache), the pre-opcode hooks and idle-poll
// list, the rollback state block "SRBI" and the diagnostic rings.
// Files: interp_bridge.cpp (bus, hooks), interp_sched.cpp (run core),
// interp_spin.cpp (spin detection), interp_bridge_state.cpp (state, rings).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CpuState;
struct Interp816State;

enum : uint32_t { GUEST_RET_YIELD = 0x40000000u };

// ---- Bus callbacks (user pointer = the CpuState) ---------------------------
uint8_t bridge_bus_read(void* cpu, uint32_t address);
void bridge_bus_write(void* cpu, uint32_t address, uint8_t value);
bool bridge_bus_read_word(void* cpu, uint32_t lo, uint32_t hi, uint16_t* out);
bool bridge_bus_write_word(void* cpu, uint32_t lo, uint32_t hi, uint16_t value, uint8_t high_first);
void bridge_apu_flush(CpuState* cpu);
// Runs on plain boards read ROM, work RAM and registers in place, with the
// same effects as cpu_read8 / cpu_write8 (on by default). Off sends every
// such access of the runs opened afterwards through those two, opcode and
// operand fetches included, for tools that watch them. Translated code reads
// the switch at every access (g_bus_in_place).
void interp_bridge_set_bus_in_place(int32_t on);
extern int32_t g_bus_in_place;

// ---- Pre-opcode hooks and idle polls ---------------------------------------
typedef void (*PreOpcodeHookFn)(CpuState* cpu, uint32_t pc24);
// A null callback empties the whole table.
void interp_bridge_set_pre_opcode_hook(uint32_t pc, PreOpcodeHookFn fn);
int32_t interp_bridge_add_pre_opcode_hook(int32_t pc, PreOpcodeHookFn fn);
// From inside a hook: continue at pc24 without running the hooked instruction.
void interp_bridge_pre_opcode_redirect(uint32_t pc24);
int32_t interp_bridge_set_idle_poll(int32_t pc);
void interp_bridge_clear_idle_polls();
// Whether any feature the run core tests only on request is on (scoped guest
// routine, step diagnostics, coverage capture, pre-opcode hooks, idle polls):
// a hint kept by their switches through interp_bridge_rare_features_changed.
// A stale 1 only costs the run core its slower step.
extern uint8_t g_interp_rare_features;
void interp_bridge_rare_features_changed();
int32_t interp_bridge_reset_dynamic_cache();
int interp816_opcode_hook();

void sync_interp_to_cpu(const Interp816State* s, CpuState* cpu);
int32_t interp_bridge_guest_scope_idle();
int32_t interp_bridge_guest_scope_unwind();

// ---- Run entries -----------------------------------------------------------
// Results: 1 stopped or finished normally, 0 step cap or contained bail,
// r + 2 a non-local return of r frames passed through a nested plain run.
int32_t interp_bridge_run_until_quiescent(CpuState* cpu, uint32_t pc);
int32_t interp_bridge_run_interrupt(CpuState* cpu, uint32_t pc);
int32_t interp_bridge_run(CpuState* cpu, uint32_t pc);
int32_t interp_bridge_run_loop(CpuState* cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr,
                               uint8_t flag_value);
int32_t interp_bridge_run_scheduler(CpuState* cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr);
int32_t interp_bridge_resume_task(CpuState* cpu, uint32_t pc, uint16_t exit_s, const uint32_t* targets,
                                  int count);
int32_t interp_bridge_run_ex2(CpuState* cpu, uint32_t pc, uint16_t exit_s, uint32_t* first_pc_out,
                              uint32_t* exit_pc_out, int32_t sched, uint16_t flag_addr, uint8_t flag_value,
                              int32_t resume_step, const uint32_t* targets, int count, int interrupt);
// interp_bridge_run_ex2 as a plain run with `resume` its only target, when
// the instruction at pc is the one expected to run before it.
int32_t interp_bridge_run_one(CpuState* cpu, uint32_t pc, uint16_t exit_s, uint32_t resume, uint32_t* first_pc_out,
                              uint32_t* exit_pc_out, int interrupt);

// ---- Scheduler controls ----------------------------------------------------
void interp_bridge_set_master_deadline(uint64_t deadline);
uint64_t interp_bridge_master_deadline();
uint32_t interp_bridge_lle_resume_pc();
void interp_bridge_set_lle_resume_pc(uint32_t pc);
int32_t interp_bridge_lle_took_wai();
int32_t interp_bridge_lle_took_quiescent();
int32_t interp_bridge_in_lle_scheduler();
int32_t interp_bridge_lle_unwind_pending();
void interp_bridge_set_scheduler_aot_policy(int policy);
// -1 default, 0 never enter translated routines, 1 always.
int interp_bridge_scheduler_aot_policy();
void interp_bridge_set_lle_bounce_exclusions(const uint32_t* pcs, size_t n);
// After an abandoned frame (watchdog): close every open run's bookkeeping.
void interp_bridge_abandon_runs();
// Back to the state of a fresh process for everything the scheduler steers
// (deadline, resume point, pending stop flags, policy, exclusions, idle polls,
// hooks, the dynamic-value cache). Counters that count "ever" are kept.
void interp_bridge_reset_run_state();

// ---- Yield primitives for translated code ----------------------------------
int32_t interp_bridge_lle_master_deadline_reached(CpuState* cpu);
// The clock from which the test above can answer 1 as things stand; 0 when
// it cannot (no deadline, or no scheduler run that a yield would reach).
uint64_t interp_bridge_lle_master_deadline_armed();
uint32_t interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume_pc);
int32_t interp_bridge_has_direct_paired_bounce();
int32_t interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after);

extern int32_t g_interp_apu_driving;
extern uint64_t g_interp_bridge_steps;
extern uint64_t g_interp_bridge_bounces;
extern uint64_t g_interp_bridge_write_epoch;

// ---- Rollback state block "SRBI" (584 bytes) -------------------------------
enum : size_t { kInterpBridgeRbStateSize = 584 };
size_t interp_bridge_rb_state_size();
int32_t interp_bridge_rb_state_valid(const void* block, size_t size);
void interp_bridge_rb_state_save(void* block);
void interp_bridge_rb_state_load(const void* block);

// ---- Rings -----------------------------------------------------------------
struct InterpResumeEntry {  // 20 bytes
  uint32_t from_pc, to_pc, frame;
  uint16_t s;
  uint8_t site, kind, interp_depth, sched_depth;
  uint8_t pad[2];
};
static_assert(sizeof(InterpResumeEntry) == 20);
struct InterpEdgeEntry {  // 24 bytes
  uint32_t from_pc, to_pc, first_frame, last_frame, count;
  uint16_t s;
  uint8_t kind, opcode;
};
static_assert(sizeof(InterpEdgeEntry) == 24);

enum InterpResumeSite : uint8_t {
  RS_IRQ_PENDING, RS_DEADLINE, RS_D9_IRQ, RS_D9_DEADLINE, RS_QUIESCENT, RS_STABLE_POLL, RS_JOYPAD_WAIT,
  RS_NESTED_HANDOFF, RS_YIELD_FLAG, RS_WAI, RS_DEADLINE_UNWIND, RS_YIELD_UNWIND, RS_YIELD_PRIMITIVE,
  RS_STEP_CAP, RS_EXTERNAL, RS_ROLLBACK
};
enum InterpResumeKind : uint8_t { RK_SET, RK_UNWIND_ARM, RK_UNWIND_CONSUME, RK_RESTORE };
enum InterpEdgeKind : uint8_t {
  EK_BRANCH = 1, EK_JUMP, EK_CALL, EK_RETURN, EK_VECTOR, EK_EXTERNAL, EK_AOT_CALL, EK_ENTRY
};

uint64_t interp_bridge_resume_total();
uint32_t interp_bridge_resume_capacity();
int32_t interp_bridge_resume_get(uint64_t index, InterpResumeEntry* out);
const char* interp_bridge_resume_site_name(int32_t site);
const char* interp_bridge_resume_kind_name(int32_t kind);
uint64_t interp_bridge_edge_total();
uint32_t interp_bridge_edge_capacity();
int32_t interp_bridge_edge_get(uint64_t index, InterpEdgeEntry* out);
const char* interp_bridge_edge_kind_name(int32_t kind);
uint64_t interp_bridge_step_total();
void interp_bridge_dump_resume_ring(int32_t n, FILE* f);
void interp_bridge_dump_recent_edges(int32_t n, FILE* f);
void interp_bridge_dump_recent_steps(int32_t n, FILE* f);
void interp_bridge_dump_recent(int32_t n, FILE* f);
void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
void interp_resume_note(uint32_t from, uint32_t to, uint16_t s, uint8_t site, uint8_t kind);
int rtl_aot_node_denied(uint32_t pc);

// ---- Coverage sites (interp_coverage.cpp) ----------------------------------
// Places where translated code fell back to the interpreter. Nothing is
// recorded unless coverage capture is on (g_tier2_capture_active).
enum Tier2SiteKind : uint8_t { T2K_INDIRECT_DISPATCH, T2K_INDIRECT_GOTO, T2K_BANK_MISS, T2K_CALL_GAP, T2K_GOTO_GAP };
enum Tier2Outcome : int32_t { T2O_BAIL = 0, T2O_COMPLETED = 1, T2O_OBSERVED = 2, T2O_YIELDED = 3 };
struct Tier2CovRow {
  uint32_t site, target;
  uint8_t width, kind;
  uint64_t completed, observed, yielded, pending;
  uint64_t sequence;
  uint32_t journaled;
  const char* fallback_reason;
  uint64_t bail;
  int32_t first_frame, last_frame;
};
extern uint8_t g_tier2_capture_active;
extern uint64_t s_tier_hits;
extern uint64_t g_tier2_cov_overflow;
extern uint64_t g_tier2_journal_failures;
// mode -1: a dispatch is about to run (counts a pending hit). Row index or -1.
int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t width, uint8_t kind, int32_t mode);
int32_t tier2_record(uint32_t site, uint32_t target, uint8_t width, uint8_t kind, int32_t outcome);
int32_t tier2_journal_row(int32_t row);
int32_t tier2_cov_count();
const Tier2CovRow* tier2_cov_row(int32_t row);
const char* tier2_site_kind_name(int32_t kind);
uint64_t ram_routine_note(uint32_t target, uint32_t site, uint8_t width);
// Code run from work RAM: its first 512 bytes and their FNV-1a hash when first
// seen; changed once a later look finds other bytes.
struct Tier2RamRoutine {
  uint32_t target, site;
  uint8_t width, changed;
  uint16_t length;
  uint32_t hash;
  uint64_t hits;
  uint32_t first_frame;
  uint8_t bytes[512];
};
int32_t tier2_ram_routine_count();
uint64_t tier2_ram_routine_overflow();
const Tier2RamRoutine* tier2_ram_routine_at(int32_t index);
// Frees the site table and zeroes its counts, the RAM routines and the tier hits.
void tier2_cov_clear();
// One site record (compact JSON object) as the journal and checkpoints write it.
void tier2_capture_write_site(FILE* f, const Tier2CovRow* row);
