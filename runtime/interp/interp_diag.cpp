// The run core's diagnostic switches: reading them, the per-run step trace
// and every line they print. Nothing here runs unless a switch is set.
#include "runtime/interp/interp_diag.h"

#include <cstdlib>

#include "coproc/sdd1.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/snes.h"

// Keeps one record per nested run and prints to stderr what the switches ask for. Opening a run
// picks its record by depth, saves the enclosing run's step byte there and publishes a new byte;
// closing restores that byte and makes the outer record current again. Between the two, the
// pre-step call stores the instruction and the registers it will need, and the post-step call
// compares them with the result. Both work through s_cur, so opens and closes must pair up,
// innermost first.
uint8_t g_interp_diag_step = 0;

// The eight flags fill the byte, so a ninth needs a wider type here and in g_interp_diag_step.
enum : uint8_t {
  DG_TRACE = 1,    // SNESHALCYN_INTERP_TRACE
  DG_DTRACE = 2,   // SNESHALCYN_INTERP_DTRACE
  DG_PCTRACE = 4,  // SNESHALCYN_INTERP_PCTRACE
  DG_XCE = 8,      // SNESHALCYN_XCE_TRACE
  DG_C2W = 16,     // SNESHALCYN_C2WATCH
  DG_CYC = 32,     // SNESHALCYN_CYC_WATCH
  DG_BADPB = 64,   // SNESHALCYN_TRAP_BADPB
  DG_RUN = 128,    // this run only: watched entry or register copies for the write log
};

// Read once at the first run.
static int s_read = 0;
// Process-wide switches only: DG_RUN is added per run and never stored here.
static uint8_t s_bits = 0;
static long s_pctrace_every = 0;
static bool s_ibr_set = false;
// A low bound above the high one is the empty range: no address passes both tests.
static uint32_t s_ibr_lo = 1, s_ibr_hi = 0;
static long s_ibr_frame = -1;  // -1: every frame
static uint32_t s_cyc_lo = 1, s_cyc_hi = 0;

// Counters for the capped lines.
static int s_low_exec_told = 0, s_cop_told = 0, s_c2w_told = 0;
// Not reset between runs, so the cadence runs across all of them.
static long s_pctrace_steps = 0;

// One record per nesting level; deeper runs share the last.
struct DiagRun {
  uint32_t entry;
  // Kept apart from the ring, which overwrites a run's first steps after 256 more.
  ItraceEntry head[8];
  int head_n;
  // Step i sits at i & 255, so the newest is at (total - 1) & 255.
  ItraceEntry trace[256];
  long total;
  uint8_t outer_step;  // g_interp_diag_step of the enclosing run
  uint8_t ibr;         // the entry watch covers this run
  uint8_t wlog_state;  // registers go to CpuState before every instruction
  uint16_t d_pre, s_pre;
  uint64_t resume_at_begin;
};
enum { kDiagLevels = 8 };
static DiagRun s_runs[kDiagLevels];
static DiagRun* s_cur = nullptr;

// Depth 1 maps to record 0 and depth 8 to record 7, as does depth 9. Depth 0 means no run is open
// and gives null.
static DiagRun* level_of(int32_t depth) {
  if (depth <= 0) return nullptr;
  return &s_runs[depth > kDiagLevels ? kDiagLevels - 1 : depth - 1];
}

bool interp_diag_parse_range(const char* text, uint32_t* lo, uint32_t* hi) {
  unsigned long a = 0, b = 0;
  // Both bounds are hexadecimal: "8000-80FF" gives $8000 to $80FF inclusive, while "8000" alone
  // converts one value and fails. Reversed bounds are accepted but match nothing.
  if (!text || sscanf(text, "%lx-%lx", &a, &b) != 2) {
    *lo = 1;
    *hi = 0;
    return false;
  }
  *lo = static_cast<uint32_t>(a);
  *hi = static_cast<uint32_t>(b);
  return true;
}

static void read_switches() {
  s_read = 1;
  uint8_t bits = 0;
  // Only presence counts for a switch tested this way: an empty value or "0" also turns it on.
  if (getenv("SNESHALCYN_INTERP_TRACE")) bits |= DG_TRACE;
  if (getenv("SNESHALCYN_INTERP_DTRACE")) bits |= DG_DTRACE;
  if (const char* v = getenv("SNESHALCYN_INTERP_PCTRACE")) {
    s_pctrace_every = strtol(v, nullptr, 10);
    // Zero, a negative number or plain text leaves the trace off, because the post-step call uses
    // the value as a divisor.
    if (s_pctrace_every > 0) bits |= DG_PCTRACE;
  }
  if (getenv("SNESHALCYN_XCE_TRACE")) bits |= DG_XCE;
  if (getenv("SNESHALCYN_C2WATCH")) bits |= DG_C2W;
  if (interp_diag_parse_range(getenv("SNESHALCYN_CYC_WATCH"), &s_cyc_lo, &s_cyc_hi)) bits |= DG_CYC;
  if (getenv("SNESHALCYN_TRAP_BADPB")) bits |= DG_BADPB;
  // Kept out of s_bits because it depends on each run's entry address and frame.
  s_ibr_set = interp_diag_parse_range(getenv("SNESHALCYN_IBRWATCH"), &s_ibr_lo, &s_ibr_hi);
  // Base 0 also takes 0x-prefixed values. An empty string keeps the default of every frame.
  if (const char* f = getenv("SNESHALCYN_IBRWATCH_FRAME"); f && *f) s_ibr_frame = strtol(f, nullptr, 0);
  s_bits = bits;
}

static bool ibr_frame_ok() { return s_ibr_frame < 0 || s_ibr_frame == snes_frame_counter; }

void interp_diag_run_begin(uint32_t entry_pc, int32_t depth, int32_t sched, uint16_t s) {
  if (!s_read) read_switches();
  DiagRun* r = level_of(depth);
  if (!r) return;
  r->entry = entry_pc;
  r->head_n = 0;
  // Clearing the two counts is enough: old head and ring entries can't be reached without them.
  r->total = 0;
  // Must be saved before the byte is overwritten below.
  r->outer_step = g_interp_diag_step;
  // The frame is tested at entry only, so a watched run stays watched if it crosses into another
  // frame.
  r->ibr = s_ibr_set && entry_pc >= s_ibr_lo && entry_pc <= s_ibr_hi && ibr_frame_ok();
  r->wlog_state = getenv("SNESHALCYN_WLOG_STATE") != nullptr;
  r->resume_at_begin = interp_bridge_resume_total();
  s_cur = r;
  // DG_RUN keeps the byte non-zero when only this run wants the calls: a watched entry with no
  // switch set gives 128.
  g_interp_diag_step = static_cast<uint8_t>(s_bits | (r->ibr || r->wlog_state ? DG_RUN : 0));
  // The run core looks at the step byte only on steps already marked rare, so the bridge must hear
  // of each change.
  interp_bridge_rare_features_changed();
  if (r->ibr)
    fprintf(stderr, "[ibr] enter $%06X f=%d sp=$%04X depth=%d sched=%d\n", entry_pc, snes_frame_counter, s, depth,
            sched);
}

bool interp_diag_run_quiet(uint32_t entry_pc) {
  if (!s_read) read_switches();
  // An enclosing run's byte matters too: without an open of its own, an unwatched run inside a
  // watched one would log its steps into the outer record.
  if (s_bits || g_interp_diag_step) return false;
  if (s_ibr_set && entry_pc >= s_ibr_lo && entry_pc <= s_ibr_hi && ibr_frame_ok()) return false;
  return getenv("SNESHALCYN_WLOG_STATE") == nullptr;
}

void interp_diag_run_end(uint32_t exit_pc, int32_t result, int32_t depth_after) {
  DiagRun* r = s_cur;
  if (r && r->ibr) {
    // A stop that moved the resume PC is this run's yield.
    const uint64_t n = interp_bridge_resume_total();
    // With 5 entries at the start and 7 now, entry 6 is the newest and belongs to this run. With
    // no new entry the yield line is left out.
    InterpResumeEntry e;
    if (n > r->resume_at_begin && interp_bridge_resume_get(n - 1, &e))
      fprintf(stderr, "[ibr] yield %s/%s $%06X -> $%06X sp=$%04X\n", interp_bridge_resume_site_name(e.site),
              interp_bridge_resume_kind_name(e.kind), e.from_pc, e.to_pc, e.s);
    fprintf(stderr, "[ibr] exit $%06X at $%06X result=%d steps=%ld\n", r->entry, exit_pc, result, r->total);
  }
  g_interp_diag_step = r ? r->outer_step : 0;
  interp_bridge_rare_features_changed();
  // Closing the outermost run leaves null here, and the step calls then return at once.
  s_cur = level_of(depth_after);
}

// Up to n steps before the newest of the run, oldest first.
static void print_prior(const DiagRun* r, long n) {
  // The newest step is excluded, which leaves at most 255 in the ring. With total = 300 and n =
  // 64, steps 235 to 298 are printed.
  const long have = r->total - 1 < 255 ? r->total - 1 : 255;
  if (n > have) n = have;
  for (long i = r->total - 1 - n; i < r->total - 1; i++)
    fprintf(stderr, "    $%06X op=$%02X\n", r->trace[i & 255].pc, r->trace[i & 255].op);
}

void itrace_dump(uint32_t entry_pc, const ItraceEntry* head, int head_n, const ItraceEntry* trace, long total) {
  fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc, total);
  fprintf(stderr, "[interp_trace] entry path:\n");
  for (int i = 0; i < head_n && i < 8; i++) fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, head[i].pc, head[i].op);
  // Unlike print_prior this includes the newest step: a total of 1000 prints steps 952 to 999,
  // from ring slots 184 to 231.
  const long n = total < 48 ? total : 48;
  fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", n);
  for (long i = total - n; i < total; i++) fprintf(stderr, "    $%06X op=$%02X\n", trace[i & 255].pc, trace[i & 255].op);
}

static void dump_current() {
  if (s_cur) itrace_dump(s_cur->entry, s_cur->head, s_cur->head_n, s_cur->trace, s_cur->total);
}

[[noreturn]] static void trap_bad_bank(const Interp816State* st, uint32_t pc24, uint8_t op) {
  fprintf(stderr,
          "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 corrupted control "
          "transfer\n",
          st->regPB, pc24, op, snes_frame_counter, st->regS);
  // The offending step is already in the ring, so it is the last one listed.
  dump_current();
  interp_bridge_dump_recent(512, stderr);
  // _Exit need not flush stdio buffers, so all output streams are flushed first.
  fflush(nullptr);
  // Straight out: the machine is mid-instruction, nothing should run its
  // teardown on it.
  _Exit(43);
}

// Banks $00-$3F, $7E-$7F and $80-$BF pass.
static bool bad_bank(uint8_t pb) { return (pb >= 0x40 && pb <= 0x7D) || pb >= 0xC0; }

// Fills in registers 4 to 7, or $FF for each when the cartridge has no such chip.
static void sdd1_regs(uint8_t out[4]) {
  Sdd1* chip = g_snes && g_snes->cart ? g_snes->cart->sdd1 : nullptr;
  for (int i = 0; i < 4; i++) out[i] = chip ? sdd1_read(chip, static_cast<uint8_t>(4 + i)) : 0xFF;
}

void interp_diag_pre_step(Interp816State* st, CpuState* cpu, uint32_t pc24, uint8_t op) {
  DiagRun* r = s_cur;
  if (!r) return;
  const bool had_prev = r->total > 0;
  // Read before this step is stored and counted; afterwards the same index would give the current
  // step.
  const uint32_t prev = had_prev ? r->trace[(r->total - 1) & 255].pc : 0;
  if (r->head_n < 8) r->head[r->head_n++] = ItraceEntry{pc24, op};
  r->trace[r->total & 255] = ItraceEntry{pc24, op};
  r->total++;
  const uint8_t bits = g_interp_diag_step;
  // Comes before the other lines, so with this trap on, a step in bank $C2 ends the process before
  // its "[c2w]" line.
  if ((bits & DG_BADPB) && bad_bank(st->regPB)) trap_bad_bank(st, pc24, op);
  if (bits & DG_TRACE) {
    // Catches bit 15 of the address going from set to clear, whatever the banks: $808123 to
    // $001F00 counts. A run's first step has no predecessor and can't match.
    if (had_prev && (prev & 0x8000) && !(pc24 & 0x8000) && s_low_exec_told < 8) {
      s_low_exec_told++;
      fprintf(stderr, "[interp_low_exec] f=%d $%06X -> $%06X op=$%02X sp=$%04X entry=$%06X\n", snes_frame_counter,
              prev, pc24, op, st->regS, r->entry);
      print_prior(r, 64);
    }
    if (op == 0x02 && s_cop_told < 8) {
      s_cop_told++;
      fprintf(stderr, "[interp_cop] f=%d pc=$%06X sp=$%04X entry=$%06X\n", snes_frame_counter, pc24, st->regS,
              r->entry);
      print_prior(r, 16);
    }
  }
  if (bits & DG_DTRACE) {
    r->d_pre = st->regD;
    r->s_pre = st->regS;
  }
  if ((bits & DG_PCTRACE) && r->total <= 4)
    fprintf(stderr, "[pctrace] pre #%ld pc=%06X op=%02X a=%04X x=%04X y=%04X sp=%04X d=%04X db=%02X p=%02X e=%d\n",
            r->total, pc24, op, st->regA, st->regX, st->regY, st->regS, st->regD, st->regDB, interp816_getFlags(st),
            st->flagE);
  // XCE swaps carry and E, so the carry before the step is the E that follows it.
  if ((bits & DG_XCE) && op == 0xFB)
    fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", snes_frame_counter, pc24, st->flagE, st->flagC,
            st->regS);
  if ((bits & DG_C2W) && pc24 >= 0xC2FD40 && pc24 <= 0xC2FFF0 && s_c2w_told < 3000) {
    s_c2w_told++;
    uint8_t reg[4];
    sdd1_regs(reg);
    fprintf(stderr,
            "[c2w] f=%d pc=$%06X op=$%02X a=$%04X x=$%04X y=$%04X sp=$%04X db=$%02X $4804-7=%02X %02X %02X %02X\n",
            snes_frame_counter, pc24, op, st->regA, st->regX, st->regY, st->regS, st->regDB, reg[0], reg[1], reg[2],
            reg[3]);
  }
  // Done before the instruction runs, so its writes are logged with the registers it started from.
  if (r->wlog_state) sync_interp_to_cpu(st, cpu);
}

void interp_diag_post_step(const Interp816State* st, const CpuState* cpu, uint32_t pc24, uint8_t op,
                           uint32_t cycles, uint64_t master_delta) {
  DiagRun* r = s_cur;
  if (!r) return;
  const uint8_t bits = g_interp_diag_step;
  // The address after the step, which for a call or return is where it landed.
  const uint32_t now = static_cast<uint32_t>(st->regPB) << 16 | st->regPC;
  if ((bits & DG_DTRACE) && st->regD != r->d_pre)
    fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", snes_frame_counter, pc24,
            op, r->d_pre, st->regD, r->s_pre, st->regS);
  if (bits & DG_PCTRACE) {
    if (r->total <= 4)
      fprintf(stderr, "[pctrace] post #%ld pc=%06X a=%04X x=%04X y=%04X sp=%04X d=%04X db=%02X p=%02X e=%d\n",
              r->total, now, st->regA, st->regX, st->regY, st->regS, st->regD, st->regDB, interp816_getFlags(st),
              st->flagE);
    // A value of 1000 prints at steps 1000, 2000 and so on.
    if (++s_pctrace_steps % s_pctrace_every == 0)
      fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", s_pctrace_steps, pc24, op);
  }
  if ((bits & DG_CYC) && pc24 >= s_cyc_lo && pc24 <= s_cyc_hi)
    fprintf(stderr, "[cyc] f=%d pc=$%06X op=$%02X cycles=%u master=+%llu clock=%llu\n", snes_frame_counter, pc24, op,
            cycles, static_cast<unsigned long long>(master_delta),
            static_cast<unsigned long long>(cpu ? cpu->master_clock : 0));
  if (r->ibr) {
    // JSR, JSL and JSR (abs,X); the branch below takes RTS, RTL and RTI. The stack pointer shown
    // is the one after the push or pull.
    if (op == 0x20 || op == 0x22 || op == 0xFC)
      fprintf(stderr, "[ibr] call $%06X -> $%06X sp=$%04X\n", pc24, now, st->regS);
    else if (op == 0x60 || op == 0x6B || op == 0x40)
      fprintf(stderr, "[ibr] return $%06X -> $%06X sp=$%04X\n", pc24, now, st->regS);
  }
}

void interp_diag_cap_dump() {
  if (!(s_bits & DG_TRACE)) return;
  dump_current();
  interp_bridge_dump_recent_edges(64, stderr);
  interp_bridge_dump_resume_ring(32, stderr);
}

void interp_diag_yield_stack(uint32_t bounce, uint16_t sp_pre, uint16_t sp_unwind, uint32_t resume) {
  // The frame test comes first, so earlier frames skip the environment lookup.
  if (snes_frame_counter <= 5389 || !getenv("SNESHALCYN_YIELD_STACK_DIAG")) return;
  fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
          snes_frame_counter, bounce, sp_pre, sp_unwind, resume);
}

void interp_diag_ibr_handoff(uint32_t pc, uint16_t s, uint8_t flag, int32_t owner_depth) {
  // Reads the switches itself, so it doesn't rely on a run having been opened before.
  if (!s_read) read_switches();
  // The address range isn't tested: once the watch is set, a hand-off to any address prints in a
  // matching frame.
  if (!s_ibr_set || !ibr_frame_ok()) return;
  fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", pc, s, flag,
          owner_depth);
}
