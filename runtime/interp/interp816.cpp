// The 65816 interpreter: record life cycle, save block and the step over
// the record's own callbacks (the decode is interp816_core.h). Flags live as
// separate bytes and are packed into P only when pushed or read. The
// statistics variables belong to interp816_counters.cpp.
#include "runtime/interp/interp816.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/interp/interp816_core.h"
#include "base/saveload.h"

typedef Interp816State S;
#define AI __attribute__((always_inline))

// The plain record's bus: every access through its callbacks, the word
// paths only when the owner installed them.
template <>
struct Interp816Bus<Interp816State> {
  AI static uint8_t read(S* s, uint32_t a) { return s->readByte(s->user, a); }
  AI static void write(S* s, uint32_t a, uint8_t v) { s->writeByte(s->user, a, v); }
  AI static bool read16(S* s, uint32_t lo, uint32_t hi, uint16_t* v) {
    return s->readWordHook && s->readWordHook(s->user, lo, hi, v);
  }
  AI static bool write16(S* s, uint32_t lo, uint32_t hi, uint16_t v, uint8_t high_first) {
    return s->writeWordHook && s->writeWordHook(s->user, lo, hi, v, high_first);
  }
};

// A record with page maps is stepped as this type, so that the owners that
// map nothing keep the plain bus above without a page test per access. It
// lives only in locals of a mapped run (see mapped_begin), with the code
// window of the instruction being run.
struct Interp816Mapped : Interp816State {
  const uint8_t* code;
};
typedef Interp816Bus<Interp816State> CallbackBus;

AI static inline const uint8_t* read_page(const S* s, uint32_t a) { return s->readPages[(a >> 8) & 0xFFFF]; }
AI static inline uint8_t* write_page(const S* s, uint32_t a) { return s->writePages[(a >> 8) & 0xFFFF]; }

// What a record must do before a callback: the windowed run notes the
// opcode's address only then (the callbacks are its readers).
template <class M>
AI static inline void before_callback(M* s) {
  if constexpr (requires { s->note_pc(); }) s->note_pc();
}

// Mapped pages in place, everything else through the callbacks. Both maps
// are set (an owner's null map is replaced by an empty one). The data paths
// serve the windowed record too.
template <>
struct Interp816Bus<Interp816Mapped> {
  template <class M>
  AI static uint8_t read(M* s, uint32_t a) {
    if (const uint8_t* p = read_page(s, a)) return p[a & 0xFF];
    before_callback(s);
    return CallbackBus::read(s, a);
  }
  // The opcode opens the instruction's code window: its page, when the
  // longest operand (three bytes) cannot leave it.
  AI static uint8_t opcode(Interp816Mapped* s, uint32_t pc24) {
    const uint8_t* p = read_page(s, pc24);
    s->code = (pc24 & 0xFF) <= 0xFC ? p : nullptr;
    if (p) return p[pc24 & 0xFF];
    return CallbackBus::read(s, pc24);
  }
  template <class M>
  AI static void write(M* s, uint32_t a, uint8_t v) {
    if (uint8_t* p = write_page(s, a)) {
      p[a & 0xFF] = v;
      return;
    }
    before_callback(s);
    CallbackBus::write(s, a, v);
  }
  // Mapped halves have no side effects, so reading them in place gives
  // what the hook or two byte reads would.
  // Halves in one page (hi then is the byte after lo) take one lookup.
  template <class M>
  AI static bool read16(M* s, uint32_t lo, uint32_t hi, uint16_t* v) {
    if (((lo ^ hi) & 0xFFFF00) == 0) {
      if (const uint8_t* p = read_page(s, lo)) {
        *v = (uint16_t)(p[lo & 0xFF] | p[(lo & 0xFF) + 1] << 8);
        return true;
      }
      return hook_read16(s, lo, hi, v);
    }
    const uint8_t* pl = read_page(s, lo);
    const uint8_t* ph = pl ? read_page(s, hi) : nullptr;
    if (ph) {
      *v = (uint16_t)(pl[lo & 0xFF] | ph[hi & 0xFF] << 8);
      return true;
    }
    return hook_read16(s, lo, hi, v);
  }
  // The word hook reads into a local of its own: were the caller's word
  // handed to it, the fast paths would pass theirs through the stack too.
  template <class M>
  AI static bool hook_read16(M* s, uint32_t lo, uint32_t hi, uint16_t* v) {
    before_callback(s);
    uint16_t w = 0;
    const bool ok = CallbackBus::read16(s, lo, hi, &w);
    *v = w;
    return ok;
  }
  template <class M>
  AI static bool write16(M* s, uint32_t lo, uint32_t hi, uint16_t v, uint8_t high_first) {
    if (((lo ^ hi) & 0xFFFF00) == 0) {
      if (uint8_t* p = write_page(s, lo)) {
        p[lo & 0xFF] = (uint8_t)v;
        p[(lo & 0xFF) + 1] = (uint8_t)(v >> 8);
        return true;
      }
      before_callback(s);
      return CallbackBus::write16(s, lo, hi, v, high_first);
    }
    uint8_t* pl = write_page(s, lo);
    uint8_t* ph = pl ? write_page(s, hi) : nullptr;
    if (ph) {
      pl[lo & 0xFF] = (uint8_t)v;
      ph[hi & 0xFF] = (uint8_t)(v >> 8);
      return true;
    }
    before_callback(s);
    return CallbackBus::write16(s, lo, hi, v, high_first);
  }
  // Native-mode stack words: bank-0 bytes lo and lo + 1 in one mapped page,
  // else false (the byte pushes and pulls).
  template <class M>
  AI static bool stack_read16(M* s, uint16_t lo, uint16_t* v) {
    const uint8_t* p = read_page(s, lo);
    if ((lo & 0xFF) == 0xFF || !p) return false;
    *v = (uint16_t)(p[lo & 0xFF] | p[(lo & 0xFF) + 1] << 8);
    return true;
  }
  template <class M>
  AI static bool stack_write16(M* s, uint16_t lo, uint16_t v) {
    uint8_t* p = write_page(s, lo);
    if ((lo & 0xFF) == 0xFF || !p) return false;
    p[lo & 0xFF] = (uint8_t)v;
    p[(lo & 0xFF) + 1] = (uint8_t)(v >> 8);
    return true;
  }
};

static inline bool mapped(const S* s) { return s->readPages || s->writePages; }

uint32_t g_interp816_cur_pc;

// ---------------------------------------------------------------------------
// Record life cycle, flags, save block

Interp816State* interp816_init(void* user, Interp816ReadByte readByte, Interp816WriteByte writeByte) {
  S* s = (S*)calloc(1, sizeof(S));
  if (!s) return nullptr;
  s->user = user;
  s->readByte = readByte;
  s->writeByte = writeByte;
  s->brkReport = 1;
  return s;
}

void interp816_free(Interp816State* s) { free(s); }

uint8_t interp816_getFlags(const Interp816State* s) { return get_p(s); }

void interp816_setFlags(Interp816State* s, uint8_t p) { set_p(s, p); }

void interp816_reset(Interp816State* s) {
  s->regA = s->regX = s->regY = 0;
  s->regS = 0x0100;
  s->regD = 0;
  s->regPB = s->regDB = 0;
  s->flagC = s->flagZ = s->flagV = s->flagN = 0;
  s->flagI = 1;
  s->flagD = 0;
  s->flagX = s->flagM = s->flagE = 1;
  s->irqPending = s->nmiPending = s->waiting = s->stopped = 0;
  s->cycles = 0;
  // The reset vector is read byte by byte, never through the word hook.
  uint8_t lo = s->readByte(s->user, 0x00FFFC);
  uint8_t hi = s->readByte(s->user, 0x00FFFD);
  s->regPC = (uint16_t)(lo | hi << 8);
}

void interp816_set_brk_hook_enabled(Interp816State* s, int enabled) {
  if (!s) return;
  s->brkReport = enabled ? 1 : 0;
}

void interp816_saveload(Interp816State* s, SaveLoadHandler* h) {
  saveload_bytes(h, &s->regA, INTERP816_SAVE_BLOCK_SIZE);
  // A loaded block may come from a damaged file: the flag and run-state
  // bytes must be 0 or 1 for P to pack. A saved record already holds them so.
  uint8_t* rec = (uint8_t*)s;
  for (size_t i = offsetof(S, flagC); i <= offsetof(S, brkReport); i++) rec[i] = rec[i] != 0;
}

// BRK reports written by all instances together.
static int s_brk_reports;

void interp816_brk_report(uint8_t pb, uint16_t opcode_pc, uint8_t m, uint8_t x, uint8_t e, uint16_t sp) {
  if (s_brk_reports >= 8) return;
  s_brk_reports++;
  fprintf(stderr,
          "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that reaches BRK "
          "is off the rails\n",
          pb, opcode_pc, m, x, e, sp);
}

static __attribute__((noinline)) int step_with_diagnostics(S* s) { return step<true>(s); }

// The switches are read at the first step; afterwards this says whether
// either is on.
static __attribute__((noinline)) bool diagnostics_on() {
  if (s_phase_ms < 0 || s_oh_on < 0) interp816_counters_read_switches();
  return s_phase_ms > 0 || s_oh_on > 0;
}

int interp816_runOpcode(Interp816State* s) {
  if (__builtin_expect((s_phase_ms | s_oh_on) != 0, 0) && diagnostics_on()) return step_with_diagnostics(s);
  return step<false>(s);
}

// A page map with nothing mapped, for a record that maps one direction only.
// (Zero-filled and never written: they cost no file space.)
static const uint8_t* s_no_read_pages[65536];
static uint8_t* s_no_write_pages[65536];

// A mapped run works on a copy of the record, with both maps set, and its
// counts in locals, for its length; both are written back at its end.
static void mapped_begin(const S* s, Interp816Mapped* m) {
  static_cast<S&>(*m) = *s;
  m->code = nullptr;
  if (!m->readPages) m->readPages = s_no_read_pages;
  if (!m->writePages) m->writePages = s_no_write_pages;
}
static void mapped_end(S* s, Interp816Mapped* m) {
  m->readPages = s->readPages;
  m->writePages = s->writePages;
  *s = *m;
}

// The full mapped step. With both switches off it is the plain step, so the
// windowed run's rare steps share it with the diagnostic run (one copy of
// the decode less to build).
[[gnu::noinline]] static int mapped_step(Interp816Mapped* m, Interp816RunCount& count) {
  return step_counted<true>(m, count);
}

// The mapped run with diagnostics: the full step each time.
static uint64_t run_mapped_diag(S* s, uint64_t n) {
  Interp816Mapped m;
  mapped_begin(s, &m);
  Interp816RunCount count;
  count.add_steps(n);
  uint64_t cycles = 0;
  for (; n; n--) cycles += (uint64_t)mapped_step(&m, count);
  count.flush();
  mapped_end(s, &m);
  return cycles;
}

// A mapped step whose whole instruction lies in the page of its opcode, and
// that page is mapped: operands come from the window without a test. The
// window stays open while the PC stays within its first $FD bytes: win_pc
// is its first PC (kWindowClosed: none), win24 the same with the bank.
struct Interp816Windowed : Interp816Mapped {
  static constexpr bool kWholeWindow = true;
  static constexpr uint32_t kWindowClosed = 0x20000;  // no 16-bit PC is within $FC above it
  uint32_t win_pc, win24;
  // The running opcode's offset in the window (kNoOpcode: the last step was
  // a full one): g_interp816_cur_pc is written from it only before a
  // callback and when the run ends.
  static constexpr uint32_t kNoOpcode = 0x100;
  uint32_t op_off;
  // The open window's extra cycles so far (the opcodes' base cycles are in
  // the run's tally). It hides the record's byte, so that execute's extras
  // add to it.
  uint32_t cycles;
  void close_window() { win_pc = kWindowClosed; }
  void note_pc() const { g_interp816_cur_pc = win24 + op_off; }
};
template <>
struct Interp816Bus<Interp816Windowed> : Interp816Bus<Interp816Mapped> {};

// A windowed step's tally: one step in the high half, the opcode's base
// cycles in the low. One register then counts both, and the run's end is
// one compare.
struct StepTallies {
  uint64_t v[256];
};
static constexpr StepTallies kStepTallies = [] {
  StepTallies t{};
  for (int op = 0; op < 256; op++) t.v[op] = 1ull << 32 | cyclesPerOpcode[op];
  return t;
}();
// Steps per tally, so that the low half (at most 8 base cycles a step)
// cannot carry into the steps.
static constexpr uint64_t kTallySteps = 1u << 26;

// The windowed run of at most kTallySteps steps. The code window (the mapped
// page of the running code) is looked up only when the PC leaves it, which
// is why the maps must not change during one run; the instructions that
// change the bank or the run state close it (leave_window), so a step with
// the window open needs one test. An open window's figures are added to
// count when it closes. Interrupts, wait and stop, the last three bytes of
// a page and unmapped code take the full step.
[[gnu::noinline]] static uint64_t run_windowed_part(Interp816Windowed& m, Interp816RunCount& count, uint64_t n) {
  uint64_t cycles = 0;
  uint64_t tally = 0;
  uint64_t opened_at = 0;  // the tally's steps when the window opened
  const uint64_t end = n << 32;
  // Adds the open window's figures to count and clears its cycles.
  auto take_window = [&] {
    const uint64_t window_cycles = (uint32_t)tally + m.cycles;
    count.insns += (tally >> 32) - opened_at;
    count.cycles += window_cycles;
    cycles += window_cycles;
    tally &= ~0xFFFFFFFFull;
    m.cycles = 0;
  };
  m.close_window();
  while (tally < end) {
    const uint16_t pc = m.regPC;
    uint32_t off = (uint32_t)pc - m.win_pc;
    if (__builtin_expect(off > 0xFC, 0)) {
      uint32_t run_state;
      memcpy(&run_state, &m.irqPending, sizeof run_state);
      const uint32_t pc24 = (uint32_t)m.regPB << 16 | pc;
      const uint8_t* p = run_state == 0 && (pc & 0xFF) <= 0xFC ? read_page(&m, pc24) : nullptr;
      take_window();
      if (!p) {
        m.close_window();
        m.op_off = m.kNoOpcode;
        cycles += (uint64_t)mapped_step(&m, count);
        tally += 1ull << 32;
        opened_at = tally >> 32;
        continue;
      }
      if (pc24 >> 8 != count.page) {
        count.flush_page();
        count.page = pc24 >> 8;
      }
      m.code = p;
      m.win_pc = pc & ~0xFFu;
      m.win24 = pc24 & ~0xFFu;
      opened_at = tally >> 32;
      off = pc & 0xFF;
    }
    m.op_off = off;
    const uint8_t op = m.code[off];
    m.regPC = (uint16_t)(pc + 1);
    tally += kStepTallies.v[op];
    execute(&m, op, pc);
  }
  take_window();
  return cycles;
}

// The mapped run without diagnostics, in parts of kTallySteps steps. The
// last step is a part of its own, so that its cycles (the part's) and the
// opcode's address are left in the record and g_interp816_cur_pc as after a
// plain step.
static uint64_t run_windowed(S* s, uint64_t n) {
  if (n == 0) return 0;
  Interp816Windowed m;
  mapped_begin(s, &m);
  m.win24 = 0;
  m.op_off = m.kNoOpcode;
  m.cycles = 0;
  Interp816RunCount count;
  count.add_steps(n);
  uint64_t cycles = 0;
  for (uint64_t left = n - 1; left;) {
    const uint64_t part = left < kTallySteps ? left : kTallySteps;
    cycles += run_windowed_part(m, count, part);
    left -= part;
  }
  const uint64_t last = run_windowed_part(m, count, 1);
  cycles += last;
  m.Interp816State::cycles = (uint8_t)last;
  if (m.op_off != m.kNoOpcode) m.note_pc();
  count.flush();
  mapped_end(s, &m);
  return cycles;
}

uint64_t interp816_runN(Interp816State* s, uint64_t n) {
  const bool diag = __builtin_expect((s_phase_ms | s_oh_on) != 0, 0) && diagnostics_on();
  if (mapped(s)) return diag ? run_mapped_diag(s, n) : run_windowed(s, n);
  uint64_t cycles = 0;
  if (diag) {
    for (uint64_t i = 0; i < n; i++) cycles += (uint64_t)step_with_diagnostics(s);
  } else {
    for (uint64_t i = 0; i < n; i++) cycles += (uint64_t)step<false>(s);
  }
  return cycles;
}
