// Coverage sites of the interpreter bridge: one row per (site, target,
// width, kind) where translated code fell back to the interpreter, with its
// outcome counts, and the table of routines run from work RAM with the hash
// of their bytes when first seen. Each row is journaled the first time each
// of its outcomes is seen; without a journal the write counts as a failure.
#include <cstdlib>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_frame.h"

// Counts, per site and target, how runs handed to the interpreter ended, and keeps first-seen
// copies of routines run from work RAM. tier2_discover and tier2_record do nothing unless capture
// is active; otherwise they find or append a row through a hash table of row numbers. The first
// can open a pending run, the second settles it with an outcome and passes the target on to the
// RAM routine table. Either one journals the row when a new bit enters its journaled mask. Rows
// live in a growing array, so hold row numbers rather than pointers.
uint64_t s_tier_hits = 0;
uint64_t g_tier2_cov_overflow = 0;
uint64_t g_tier2_journal_failures = 0;

// kLookupSlots must be a power of two, because the hash is masked with kLookupSlots - 1. At twice
// kMaxRows the table stays at least half empty, so a probe for a new key meets a free slot.
enum : uint32_t { kLookupSlots = 131072, kMaxRows = 65536, kRamRoutineCap = 64 };
static Tier2CovRow* g_tier2_cov = nullptr;
static int32_t g_tier2_cov_count = 0, g_tier2_cov_cap = 0;
// Holds row + 1, so that the zeroed memory from calloc reads as empty.
static int32_t* g_tier2_lookup = nullptr;

static Tier2RamRoutine g_ram_routines[kRamRoutineCap];
static int32_t g_ram_routine_count = 0;
static uint64_t g_ram_routine_overflow = 0;

static uint32_t cov_hash(uint32_t site, uint32_t target, uint8_t width, uint8_t kind) {
  uint32_t h = site * 0x9E3779B1u ^ target * 0x85EBCA6Bu ^ (static_cast<uint32_t>(width) << 8 | kind) * 0xC2B2AE35u;
  return (h ^ (h >> 15)) & (kLookupSlots - 1);
}

// Row index for the key, appended when new; -1 when the table is full.
static int32_t cov_find_or_add(uint32_t site, uint32_t target, uint8_t width, uint8_t kind) {
  if (!g_tier2_lookup) {
    g_tier2_lookup = static_cast<int32_t*>(calloc(kLookupSlots, sizeof(int32_t)));
    if (!g_tier2_lookup) {
      g_tier2_cov_overflow++;
      return -1;
    }
  }
  uint32_t slot = cov_hash(site, target, width, kind);
  for (uint32_t probe = 0; probe < kLookupSlots; probe++, slot = (slot + 1) & (kLookupSlots - 1)) {
    const int32_t v = g_tier2_lookup[slot];
    // Rows are not removed singly, so the first empty slot proves the key is new, and it is also
    // where the key will go.
    if (v == 0) break;
    const Tier2CovRow& r = g_tier2_cov[v - 1];
    if (r.site == site && r.target == target && r.width == width && r.kind == kind) return v - 1;
  }
  if (g_tier2_cov_count >= static_cast<int32_t>(kMaxRows)) {
    g_tier2_cov_overflow++;
    return -1;
  }
  if (g_tier2_cov_count == g_tier2_cov_cap) {
    const int32_t cap = g_tier2_cov_cap ? g_tier2_cov_cap * 2 : 256;
    // Rows may move here, which invalidates pointers handed out by tier2_cov_row. On failure the
    // old array stays in use and only the new key is dropped.
    Tier2CovRow* grown = static_cast<Tier2CovRow*>(realloc(g_tier2_cov, sizeof(Tier2CovRow) * cap));
    if (!grown) {
      g_tier2_cov_overflow++;
      return -1;
    }
    g_tier2_cov = grown;
    g_tier2_cov_cap = cap;
  }
  const int32_t row = g_tier2_cov_count++;
  Tier2CovRow& r = g_tier2_cov[row];
  memset(&r, 0, sizeof r);
  r.site = site;
  r.target = target;
  r.width = width;
  r.kind = kind;
  r.fallback_reason = tier2_capture_entry_reason(target, width);
  r.first_frame = r.last_frame = snes_frame_counter;
  g_tier2_lookup[slot] = row + 1;
  return row;
}

// Returns the row number, or -1 without capture or room. Only mode -1 counts a pending run; other
// modes just make sure the row exists.
int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t width, uint8_t kind, int32_t mode) {
  if (!g_tier2_capture_active) return -1;
  const int32_t row = cov_find_or_add(site & 0xFFFFFF, target & 0xFFFFFF, width, kind);
  if (row < 0 || mode != -1) return row;
  Tier2CovRow& r = g_tier2_cov[row];
  r.pending++;
  r.sequence = tier2_capture_next_sequence();
  if (!(r.journaled & 1)) {
    // The bit is set before the write, so a failed write is counted but not repeated for this row.
    r.journaled |= 1;
    tier2_journal_row(row);
  }
  return row;
}

int32_t tier2_record(uint32_t site, uint32_t target, uint8_t width, uint8_t kind, int32_t outcome) {
  if (!g_tier2_capture_active) return 0;
  const int32_t row = cov_find_or_add(site & 0xFFFFFF, target & 0xFFFFFF, width, kind);
  if (row < 0) return 0;
  Tier2CovRow& r = g_tier2_cov[row];
  if (outcome == T2O_OBSERVED) {
    r.observed++;
  } else {
    // An outcome may arrive without a discovery before it; the test keeps the counter from
    // dropping below zero.
    if (r.pending) r.pending--;
    if (outcome == T2O_BAIL) r.bail++;
    else if (outcome == T2O_COMPLETED) r.completed++;
    else r.yielded++;
  }
  r.sequence = tier2_capture_next_sequence();
  r.last_frame = snes_frame_counter;
  ram_routine_note(r.target, r.site, r.width);
  // Bit 0 belongs to tier2_discover, so outcomes sit one higher: outcome 0 has mask 2 and outcome
  // 2 has mask 8.
  const uint32_t bit = 1u << (outcome + 1);
  if (!(r.journaled & bit)) {
    r.journaled |= bit;
    return tier2_journal_row(row);
  }
  return 0;
}

int32_t tier2_journal_row(int32_t row) {
  FILE* f = tier2_capture_journal(rtl_game_title());
  if (!f || row < 0 || row >= g_tier2_cov_count) {
    g_tier2_journal_failures++;
    return 0;
  }
  tier2_capture_write_header(f, rtl_game_title(), 1);
  fputs("\"row\":", f);
  tier2_capture_write_site(f, &g_tier2_cov[row]);
  fputs("}\n", f);
  // The stream's error flag is sticky and output is buffered, so a failure can show at a later row
  // than the one that was lost.
  if (ferror(f)) {
    g_tier2_journal_failures++;
    return -1;
  }
  return 0;
}

// The lookup holds indexes into the rows, so both must go together; the next new key allocates
// them afresh. RAM entries need no wiping, as each is cleared when its slot is reused.
void tier2_cov_clear() {
  free(g_tier2_cov);
  free(g_tier2_lookup);
  g_tier2_cov = nullptr;
  g_tier2_lookup = nullptr;
  g_tier2_cov_count = g_tier2_cov_cap = 0;
  g_tier2_journal_failures = 0;
  g_tier2_cov_overflow = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  s_tier_hits = 0;
}

int32_t tier2_ram_routine_count() { return g_ram_routine_count; }
uint64_t tier2_ram_routine_overflow() { return g_ram_routine_overflow; }
const Tier2RamRoutine* tier2_ram_routine_at(int32_t i) {
  return i >= 0 && i < g_ram_routine_count ? &g_ram_routines[i] : nullptr;
}

int32_t tier2_cov_count() { return g_tier2_cov_count; }
const Tier2CovRow* tier2_cov_row(int32_t row) { return row >= 0 && row < g_tier2_cov_count ? &g_tier2_cov[row] : nullptr; }

const char* tier2_site_kind_name(int32_t kind) {
  static const char* const kNames[5] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap", "goto_gap"};
  return kind >= 0 && kind < 5 ? kNames[kind] : "indirect_dispatch";
}

// The length is fixed, so bytes behind a shorter routine are hashed too, and data changing there
// counts as a change.
static uint32_t fnv1a_routine(const uint8_t* bytes) {
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < 512; i++) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

static void read_routine(uint32_t target, uint8_t* out) {
  for (uint32_t i = 0; i < 512; i++) {
    // The sum carries into the bank: 0x7EFFFF + 1 is 0x7F0000, read as bank 0x7F, offset 0.
    const uint32_t a = target + i;
    out[i] = cpu_read8(&g_cpu, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a));
  }
}

// Returns the hits so far including this one, or 0 outside banks 0x7E and 0x7F or when the table
// is full. Target and width form the key; site stays that of the first caller.
uint64_t ram_routine_note(uint32_t target, uint32_t site, uint8_t width) {
  const uint8_t bank = static_cast<uint8_t>(target >> 16);
  if (bank != 0x7E && bank != 0x7F) return 0;
  for (int32_t i = 0; i < g_ram_routine_count; i++) {
    Tier2RamRoutine& r = g_ram_routines[i];
    if (r.target != target || r.width != width) continue;
    // A check costs 512 reads, so it becomes rare. hits is tested before it is raised: values 1 to
    // 63 check the 2nd to 64th call, then 256 checks the 257th. Once set, changed stays set, and
    // the stored bytes remain the first ones seen.
    if (!r.changed && (r.hits < 64 || r.hits % 256 == 0)) {
      uint8_t now[512];
      read_routine(target, now);
      if (fnv1a_routine(now) != r.hash) r.changed = 1;
    }
    return ++r.hits;
  }
  if (g_ram_routine_count >= static_cast<int32_t>(kRamRoutineCap)) {
    g_ram_routine_overflow++;
    return 0;
  }
  Tier2RamRoutine& r = g_ram_routines[g_ram_routine_count++];
  memset(&r, 0, sizeof r);
  r.target = target;
  r.site = site;
  r.width = width;
  r.first_frame = static_cast<uint32_t>(snes_frame_counter);
  read_routine(target, r.bytes);
  r.hash = fnv1a_routine(r.bytes);
  r.hits = 1;
  return 1;
}
