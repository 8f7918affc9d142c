// The 65816 interpreter: record life cycle, save block and the step over
// the record's own callbacks (the decode is interp816_core.h). Flags live as
// separate bytes and are packed into P only when pushed or read. The
// statistics variables belong to interp816_counters.cpp.
#include "runtime/interp/interp816.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/interp/interp816_core.h"
#include "base/saveload.h"

typedef Interp816State S;

// The plain record's bus: every access through its callbacks, the word
// paths only when the owner installed them.
template <>
struct Interp816Bus<Interp816State> {
  static uint8_t read(S* s, uint32_t a) { return s->readByte(s->user, a); }
  static void write(S* s, uint32_t a, uint8_t v) { s->writeByte(s->user, a, v); }
  static bool read16(S* s, uint32_t lo, uint32_t hi, uint16_t* v) {
    return s->readWordHook && s->readWordHook(s->user, lo, hi, v);
  }
  static bool write16(S* s, uint32_t lo, uint32_t hi, uint16_t v, uint8_t high_first) {
    return s->writeWordHook && s->writeWordHook(s->user, lo, hi, v, high_first);
  }
};

// A record with page maps is stepped as this type, so that the owners that
// map nothing keep the plain bus above without a page test per access.
struct Interp816Mapped : Interp816State {};
typedef Interp816Bus<Interp816State> CallbackBus;

static inline const uint8_t* read_page(const S* s, uint32_t a) {
  return s->readPages ? s->readPages[(a >> 8) & 0xFFFF] : nullptr;
}
static inline uint8_t* write_page(const S* s, uint32_t a) {
  return s->writePages ? s->writePages[(a >> 8) & 0xFFFF] : nullptr;
}

// Mapped pages in place, everything else through the callbacks.
template <>
struct Interp816Bus<Interp816Mapped> {
  static uint8_t read(Interp816Mapped* s, uint32_t a) {
    if (const uint8_t* p = read_page(s, a)) return p[a & 0xFF];
    return CallbackBus::read(s, a);
  }
  static void write(Interp816Mapped* s, uint32_t a, uint8_t v) {
    if (uint8_t* p = write_page(s, a)) {
      p[a & 0xFF] = v;
      return;
    }
    CallbackBus::write(s, a, v);
  }
  // Mapped halves have no side effects, so reading them in place gives
  // what the hook or two byte reads would.
  static bool read16(Interp816Mapped* s, uint32_t lo, uint32_t hi, uint16_t* v) {
    const uint8_t* pl = read_page(s, lo);
    const uint8_t* ph = pl ? read_page(s, hi) : nullptr;
    if (ph) {
      *v = (uint16_t)(pl[lo & 0xFF] | ph[hi & 0xFF] << 8);
      return true;
    }
    return CallbackBus::read16(s, lo, hi, v);
  }
  static bool write16(Interp816Mapped* s, uint32_t lo, uint32_t hi, uint16_t v,
                                                     uint8_t high_first) {
    uint8_t* pl = write_page(s, lo);
    uint8_t* ph = pl ? write_page(s, hi) : nullptr;
    if (ph) {
      pl[lo & 0xFF] = (uint8_t)v;
      ph[hi & 0xFF] = (uint8_t)(v >> 8);
      return true;
    }
    return CallbackBus::write16(s, lo, hi, v, high_first);
  }
};

static inline bool mapped(const S* s) { return s->readPages || s->writePages; }
static inline Interp816Mapped* as_mapped(S* s) { return static_cast<Interp816Mapped*>(s); }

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

uint8_t interp816_getFlags(const Interp816State* s) {
  return (uint8_t)(s->flagN << 7 | s->flagV << 6 | s->flagM << 5 | s->flagX << 4 | s->flagD << 3 |
                   s->flagI << 2 | s->flagZ << 1 | s->flagC);
}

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

void interp816_brk_report(const Interp816State* s, uint16_t opcode_pc) {
  if (!s->brkReport || s_brk_reports >= 8) return;
  s_brk_reports++;
  fprintf(stderr,
          "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that reaches BRK "
          "is off the rails\n",
          s->regPB, opcode_pc, s->flagM, s->flagX, s->flagE, s->regS);
}

static __attribute__((noinline)) int step_with_diagnostics(S* s) { return step<true>(s); }
static __attribute__((noinline)) int mapped_step_with_diagnostics(Interp816Mapped* s) { return step<true>(s); }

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

uint64_t interp816_runN(Interp816State* s, uint64_t n) {
  uint64_t cycles = 0;
  if (__builtin_expect((s_phase_ms | s_oh_on) != 0, 0) && diagnostics_on()) {
    if (mapped(s)) {
      for (uint64_t i = 0; i < n; i++) cycles += (uint64_t)mapped_step_with_diagnostics(as_mapped(s));
    } else {
      for (uint64_t i = 0; i < n; i++) cycles += (uint64_t)step_with_diagnostics(s);
    }
    return cycles;
  }
  if (mapped(s)) {
    Interp816Mapped* m = as_mapped(s);
    for (uint64_t i = 0; i < n; i++) cycles += (uint64_t)step<false>(m);
  } else {
    for (uint64_t i = 0; i < n; i++) cycles += (uint64_t)step<false>(s);
  }
  return cycles;
}
