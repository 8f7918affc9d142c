// The per-step part of spin detection in quiescent runs, inline in the run
// core: the record every step makes of its state, and the cheap tests that
// decide whether the out-of-line checks (interp_spin.cpp) run at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/interp/interp_bridge_internal.h"

static_assert(offsetof(Interp816State, flagE) + 1 - offsetof(Interp816State, regA) == 23 &&
                  offsetof(Interp816State, irqPending) == offsetof(Interp816State, flagE) + 1,
              "regA..flagE are 23 contiguous bytes, with one more byte in the record after them");
enum : size_t { kSpinRegImageAt = offsetof(Interp816State, regA), kSpinRegImageLen = 23 };
enum : size_t { kSpinFlagIAt = offsetof(Interp816State, flagI) - offsetof(Interp816State, regA) };

// Three word loads straight from the record, so no copy goes through
// memory. The byte after flagE, the owner's IRQ request, is the top byte of
// the last word on this little-endian host: it is kept as found (masking it
// would cost the per-step record an instruction) and left out of every
// comparison and hash.
inline uint64_t spin_reg_word(const Interp816State* st, int w) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(st) + kSpinRegImageAt + 8 * w, 8);
  return v;
}
constexpr uint64_t kSpinLastWordMask = 0x00FFFFFFFFFFFFFFull;

// (All three read before any is stored: the slot might alias the record as
// far as the compiler knows, and the word the key filter read stays in use.)
inline void spin_capture_state(SpinSlot* s, const Interp816State* st) {
  const uint64_t w0 = spin_reg_word(st, 0), w1 = spin_reg_word(st, 1), w2 = spin_reg_word(st, 2);
  s->regs[0] = w0;
  s->regs[1] = w1;
  s->regs[2] = w2;
}

inline void spin_capture_epochs(SpinSlot* s) {
  s->write_epoch = g_interp_bridge_write_epoch;
  s->read_epoch = s_interp_continuous_read_epoch;
  s->idle_live_epoch = s_interp_idle_live_epoch;
  s->volatile_epoch = s_interp_volatile_read_epoch;
}

// The out-of-line checks: the $D9 wait loop, the vblank poll fast-forward
// and the history search of steps that may have a candidate.
__attribute__((noinline)) SpinResult spin_d9(SpinRun* run);
__attribute__((noinline)) void spin_vff(SpinRun* run);
__attribute__((noinline)) SpinResult spin_history_search(SpinRun* run, int32_t step);

// The vblank poll fast-forward's loop heads.
constexpr uint32_t kSpinVffHeads[22] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87,
    0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,
    0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553};

// Quiescent runs restart the step counter at every write and every changed
// dynamic read, so most counts stay short: up to this many steps the
// candidates (slots 1 .. step - 1, which then are slot numbers too) are
// compared directly, without hashing; past it the count's slots join the
// bucket index.
enum : int32_t { kSpinShortCount = 8 };

// One bit of the count's key filter per PC word (the word holding PC, D, PB,
// DB, C and Z), chosen by the low six bits of PC: the steps of a short count
// mostly lie within a few bytes of code, so they rarely share a bit unless
// they share the PC. A short count whose filter lacks the bit has no
// candidate, which spares the scan on most steps.
inline uint64_t spin_key_bit(uint64_t key) { return 1ull << (key & 63); }

// Where the count stands when the next step recorded will not simply be the
// one after the last: the counter restarted (next: 1), or a step went
// unrecorded (the $D9 path). The run core says so at those points, which
// spares every step a comparison with the last recorded one. Past step 1
// slots 1 .. next - 1 may hold an earlier count's steps, so the filter then
// lets every key through to the exact scan. Marking the index stale is
// always safe: a count that is still indexed has no slot left to index.
inline void spin_note_count_break(SpinHistory* h, int32_t next) {
  h->short_indexed = 0;
  h->key_filter = next > 1 ? ~0ull : 0;
}

// The record of a step: its state straight from the interpreter record into
// the slot, and a zero tail (the step's cost arrives after it runs, the
// counters are the search's).
inline void spin_record_slot(SpinHistory* h, const Interp816State* st, int32_t step, uint8_t bucket,
                               uint32_t repeat, uint32_t stable) {
  const int i = step & 63;
  SpinSlot& dst = h->slot[i];
  spin_capture_state(&dst, st);
  spin_capture_epochs(&dst);
  dst.step = step;
  dst.bucket = bucket;
  dst.used = 1;
  SpinSlotTail& t = h->tail[i];
  t = SpinSlotTail{};
  t.stable = stable;
  t.repeat = static_cast<uint8_t>(repeat);
  if (bucket != kSpinNoBucket) h->bucket_mask[bucket] |= 1ull << i;
}

// Before every quiescent step: most steps have no candidate and only record
// their state.
inline SpinResult spin_history(SpinRun* run, int32_t step) {
  SpinHistory* h = run->hist;
  const uint64_t filter = h->key_filter;
  const uint64_t bit = spin_key_bit(spin_reg_word(run->st, 1));
  if (step > kSpinShortCount || (filter & bit)) return spin_history_search(run, step);
  spin_record_slot(h, run->st, step, kSpinNoBucket, 0, 0);
  h->key_filter = filter | bit;
  return SPIN_NONE;
}

// The vblank poll heads' low PC bytes, as a 256-bit set: the per-step test
// before the out-of-line check (most PCs are not a head).
struct SpinVffHeadBytes {
  uint64_t w[4];
};
constexpr SpinVffHeadBytes spin_vff_head_bytes() {
  SpinVffHeadBytes b{};
  for (uint32_t h : kSpinVffHeads) b.w[(h >> 6) & 3] |= 1ull << (h & 63);
  return b;
}
constexpr SpinVffHeadBytes kSpinVffHeadBytes = spin_vff_head_bytes();
inline bool spin_vff_may_be_head(uint16_t pc) { return kSpinVffHeadBytes.w[(pc >> 6) & 3] >> (pc & 63) & 1; }

// Quiescent-run checks before an instruction at step `step` of the current
// count: the $D9 wait loop, the vblank poll fast-forward and the step-history
// detector. The run core keeps its counters in registers: they are passed.
inline SpinResult spin_quiescent_checks(SpinRun* run, int32_t step) {
  const Interp816State* st = run->st;
  if (st->regPB == 0xC0 && (st->regPC == 0x84B2 || st->regPC == 0x84B4)) {
    const SpinResult d9 = spin_d9(run);
    if (d9 != SPIN_NONE) return d9;
  }
  if (!s_lle_master_deadline && !st->flagI && spin_vff_may_be_head(st->regPC)) spin_vff(run);
  return spin_history(run, step);
}
