// The bridge's rollback state block "SRBI" (progress epochs, dynamic-value
// cache, pending APU time, scheduler resume point and deadline), the
// resume-PC, edge and recent-step rings with their dumps, and the
// interpreter file targets. Coverage rows are not kept here yet: without
// coverage capture there is nothing to record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "platform/files.h"

// Packs the interpreter bridge's progress state into a fixed byte block and back, so that a
// rollback can restore it, and keeps histories of control flow for diagnosis. A caller saves into
// its own buffer, tests a block with the valid call and then loads it; a load that moves the
// resume PC also adds a note to the resume ring. The rings are not part of the block, so their
// history survives a load. Ring entries are numbered by a running total, and the slot is that
// number modulo the capacity. The target list at the end stands apart and is read once, on the
// first query.
static const uint64_t kResumeCap = 1024, kEdgeCap = 16384;
static const uint32_t kRbMagic = 0x49425253;

static InterpResumeEntry g_resume_ring[kResumeCap];
static uint64_t g_resume_ring_n = 0;
static InterpEdgeEntry g_interp_edges[kEdgeCap];
static uint64_t g_interp_edges_n = 0;
ItraceStep g_itrace_recent[kItraceRecentCap];
uint64_t g_itrace_recent_n = 0;
InterpRecentDumpHook g_interp_recent_dump_hook = nullptr;

// ---------------------------------------------------------- rollback block

static void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
static void put64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
// The copies go through memcpy, so the block needs no alignment, and the fields keep the host's
// byte order.
static uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
static uint64_t get64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

size_t interp_bridge_rb_state_size() { return kInterpBridgeRbStateSize; }

// The caller owns the block, which must have interp_bridge_rb_state_size() bytes. The last dynamic
// slot starts at 72 + 63 * 8 = 576 and ends at 584, so the size constant cannot be smaller than
// that.
void interp_bridge_rb_state_save(void* block) {
  if (!block) return;
  uint8_t* b = static_cast<uint8_t*>(block);
  // Bytes 4 to 7 and the last two of each slot are not written below; clearing them first makes
  // equal states give equal blocks.
  memset(b, 0, kInterpBridgeRbStateSize);
  put32(b + 0, kRbMagic);
  put64(b + 8, s_apu_pending_master);
  put64(b + 16, g_interp_bridge_write_epoch);
  put64(b + 24, s_interp_continuous_read_epoch);
  put64(b + 32, s_interp_dynamic_progress_epoch);
  put64(b + 40, s_interp_bus_master);
  put32(b + 48, s_interp_bus_cycles);
  put32(b + 52, s_interp_bus_timing_active ? 1 : 0);
  put32(b + 56, s_lle_resume_pc24 & 0xFFFFFF);
  put32(b + 60, s_lle_wai_yield ? 1 : 0);
  put64(b + 64, s_lle_master_deadline);
  for (int i = 0; i < 64; i++) {
    uint8_t* slot = b + 72 + i * 8;
    put32(slot, s_bridge_dynamic_values[i].address);
    slot[4] = s_bridge_dynamic_values[i].value;
    slot[5] = s_bridge_dynamic_values[i].valid;
  }
}

// Tests a block without touching the live state, so that a bad one can be refused beforehand. The
// ranges are checked only here: the load itself looks at nothing but the magic.
int32_t interp_bridge_rb_state_valid(const void* block, size_t size) {
  if (!block || size != kInterpBridgeRbStateSize) return 0;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (get32(b) != kRbMagic) return 0;
  if (get64(b + 8) >= (1ull << 32)) return 0;
  if (get32(b + 48) > 65535) return 0;
  if (get32(b + 52) > 1 || get32(b + 60) > 1) return 0;
  if (get32(b + 56) > 0xFFFFFF) return 0;
  for (int i = 0; i < 64; i++) {
    const uint8_t* slot = b + 72 + i * 8;
    if (slot[5] > 1) return 0;
    // The address matters only in a slot marked valid; an unused slot may hold anything there.
    if (slot[5] == 1 && get32(slot) > 0xFFFFFF) return 0;
  }
  return 1;
}

void interp_bridge_rb_state_load(const void* block) {
  if (!block) return;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (get32(b) != kRbMagic) return;
  s_apu_pending_master = get64(b + 8);
  g_interp_bridge_write_epoch = get64(b + 16);
  s_interp_continuous_read_epoch = get64(b + 24);
  s_interp_dynamic_progress_epoch = get64(b + 32);
  s_interp_bus_master = get64(b + 40);
  s_interp_bus_cycles = get32(b + 48);
  s_interp_bus_timing_active = static_cast<int32_t>(get32(b + 52));
  const uint32_t resume = get32(b + 56);
  // Noted before the assignment, while the old PC is still there to serve as the from side. An
  // unchanged PC adds no entry.
  if (resume != s_lle_resume_pc24) interp_resume_note(s_lle_resume_pc24, resume, 0, RS_ROLLBACK, RK_RESTORE);
  s_lle_resume_pc24 = resume;
  s_lle_wai_yield = static_cast<int32_t>(get32(b + 60));
  s_lle_master_deadline = get64(b + 64);
  for (int i = 0; i < 64; i++) {
    const uint8_t* slot = b + 72 + i * 8;
    s_bridge_dynamic_values[i].address = get32(slot);
    s_bridge_dynamic_values[i].value = slot[4];
    s_bridge_dynamic_values[i].valid = slot[5];
  }
}

// ------------------------------------------------------------------ rings

static const char* const kSiteNames[16] = {
    "irq_pending", "deadline",        "d9_irq",      "d9_deadline",     "quiescent",   "stable_poll",
    "joypad_wait", "nested_handoff",  "yield_flag",  "wai",             "deadline_unwind", "yield_unwind",
    "yield_primitive", "step_cap",    "external",    "rollback"};
// Indexed by the kind stored in a ring entry, as kSiteNames is by the site; a name inserted in the
// middle would relabel existing notes.
static const char* const kKindNames[4] = {"set", "unwind_arm", "unwind_consume", "restore"};
static const char* const kEdgeNames[9] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call",
                                          "entry"};

// Appends without looking for repeats, unlike interp_edge_note, so the oldest entry is overwritten
// once 1024 are held. Both depths are cut to eight bits.
void interp_resume_note(uint32_t from, uint32_t to, uint16_t s, uint8_t site, uint8_t kind) {
  InterpResumeEntry& e = g_resume_ring[g_resume_ring_n++ % kResumeCap];
  e.from_pc = from & 0xFFFFFF;
  e.to_pc = to & 0xFFFFFF;
  e.frame = static_cast<uint32_t>(snes_frame_counter);
  e.s = s;
  e.site = site;
  e.kind = kind;
  e.interp_depth = static_cast<uint8_t>(s_interp_bridge_depth);
  e.sched_depth = static_cast<uint8_t>(s_lle_sched_depth);
  e.pad[0] = e.pad[1] = 0;
}

uint64_t interp_bridge_resume_total() { return g_resume_ring_n; }
uint32_t interp_bridge_resume_capacity() { return static_cast<uint32_t>(kResumeCap); }

// The index counts from the first note made, not from the oldest one held. After 1500 notes, 476
// to 1499 can be read: 1500 - 476 = 1024 passes, while 475 gives 1025 and fails. Testing the upper
// bound first keeps the subtraction from wrapping.
int32_t interp_bridge_resume_get(uint64_t index, InterpResumeEntry* out) {
  if (index >= g_resume_ring_n || g_resume_ring_n - index > kResumeCap || !out) return 0;
  *out = g_resume_ring[index % kResumeCap];
  return 1;
}

const char* interp_bridge_resume_site_name(int32_t site) { return site >= 0 && site < 16 ? kSiteNames[site] : "?"; }
const char* interp_bridge_resume_kind_name(int32_t kind) { return kind >= 0 && kind < 4 ? kKindNames[kind] : "?"; }

// The entry the last note counted. The newest eight entries never hold an
// edge twice (a repeat within them is counted, not appended), so the search
// may try this one first: loops mostly repeat their last edge or two.
static uint64_t s_edge_last_hit = ~0ull;

// Folds a repeat of a recent edge into its entry, so interp_bridge_edge_total counts entries
// rather than transfers. Opcode and stack value take no part in the match; the entry keeps those
// of its first occurrence.
void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  const uint32_t frame = static_cast<uint32_t>(snes_frame_counter);
  // Counts the note on entry k when it holds this edge.
  auto counted_at = [&](uint64_t k) {
    InterpEdgeEntry& e = g_interp_edges[k % kEdgeCap];
    if (e.to_pc != to || e.from_pc != from || e.kind != kind) return false;
    e.count++;
    e.last_frame = frame;
    s_edge_last_hit = k;
    return true;
  };
  // The unsigned difference is the entry's age. With 100 entries and a last hit at 95 it is 4, so
  // that entry is tried; a last hit at 91 gives 8 and is left out, just as the search below stops
  // at 92.
  if (g_interp_edges_n - s_edge_last_hit - 1 < 8 && counted_at(s_edge_last_hit)) return;
  const uint64_t look = g_interp_edges_n < 8 ? g_interp_edges_n : 8;
  for (uint64_t i = 1; i <= look; i++)
    if (counted_at(g_interp_edges_n - i)) return;
  // Taken before the counter moves, so it names the entry appended on the next line.
  s_edge_last_hit = g_interp_edges_n;
  InterpEdgeEntry& e = g_interp_edges[g_interp_edges_n++ % kEdgeCap];
  e = InterpEdgeEntry{from & 0xFFFFFF, to & 0xFFFFFF, frame, frame, 1, s, kind, opcode};
}

uint64_t interp_bridge_edge_total() { return g_interp_edges_n; }
uint32_t interp_bridge_edge_capacity() { return static_cast<uint32_t>(kEdgeCap); }

// The index works as in interp_bridge_resume_get. The copy is a snapshot: a later repeat can still
// raise the count of one of the newest entries.
int32_t interp_bridge_edge_get(uint64_t index, InterpEdgeEntry* out) {
  if (index >= g_interp_edges_n || g_interp_edges_n - index > kEdgeCap || !out) return 0;
  *out = g_interp_edges[index % kEdgeCap];
  return 1;
}

const char* interp_bridge_edge_kind_name(int32_t kind) { return kind >= 1 && kind <= 8 ? kEdgeNames[kind] : "?"; }
uint64_t interp_bridge_step_total() { return g_itrace_recent_n; }

// How many of a ring's newest entries a dump of n shows: the n asked for,
// or all it still holds (total written, cap kept) when n is out of range.
static uint64_t ring_tail(uint64_t total, uint64_t cap, int32_t n) {
  const uint64_t stored = total < cap ? total : cap;
  // n >= 1 is tested before the cast, so a negative n does not become a huge unsigned number. With
  // 3 entries stored, n = 2 gives 2, while 0, -1 and 10 all give 3.
  return (n >= 1 && static_cast<uint64_t>(n) <= stored) ? static_cast<uint64_t>(n) : stored;
}

void interp_bridge_dump_resume_ring(int32_t n, FILE* f) {
  if (!f) f = stderr;
  const uint64_t k = ring_tail(g_resume_ring_n, kResumeCap, n);
  fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", static_cast<int>(k),
          static_cast<unsigned long long>(g_resume_ring_n));
  // Runs from oldest to newest. k is at most what the ring holds, so the start neither drops below
  // zero nor reaches an overwritten entry.
  for (uint64_t i = g_resume_ring_n - k; i < g_resume_ring_n; i++) {
    const InterpResumeEntry& e = g_resume_ring[i % kResumeCap];
    fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", static_cast<int>(e.frame),
            interp_bridge_resume_site_name(e.site), interp_bridge_resume_kind_name(e.kind), e.from_pc, e.to_pc, e.s,
            e.interp_depth, e.sched_depth);
  }
}

void interp_bridge_dump_recent_edges(int32_t n, FILE* f) {
  if (!f) f = stderr;
  const uint64_t k = ring_tail(g_interp_edges_n, kEdgeCap, n);
  fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", static_cast<int>(k),
          static_cast<unsigned long long>(g_interp_edges_n));
  for (uint64_t i = g_interp_edges_n - k; i < g_interp_edges_n; i++) {
    const InterpEdgeEntry& e = g_interp_edges[i % kEdgeCap];
    fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", static_cast<int>(e.first_frame),
            static_cast<int>(e.last_frame), interp_bridge_edge_kind_name(e.kind), e.from_pc, e.to_pc, e.opcode, e.s,
            e.count);
  }
}

void interp_bridge_dump_recent_steps(int32_t n, FILE* f) {
  if (!f) f = stderr;
  const uint64_t k = ring_tail(g_itrace_recent_n, kItraceRecentCap, n);
  fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", static_cast<int>(k),
          static_cast<unsigned long long>(g_itrace_recent_n));
  for (uint64_t i = g_itrace_recent_n - k; i < g_itrace_recent_n; i++) {
    const ItraceStep& e = g_itrace_recent[i % kItraceRecentCap];
    fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", static_cast<int>(e.frame), e.pc, e.op, e.s);
  }
}

void interp_bridge_dump_recent(int32_t n, FILE* f) {
  interp_bridge_dump_recent_steps(n, f);
  // Edges get a quarter of n, so 40 shows 10. Values 1 to 3 are passed on as they are, because
  // dividing would give 0, which ring_tail takes as a request for everything.
  interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, f);
  interp_bridge_dump_resume_ring(64, f);
}

// Runs before main. The hook's own initializer is a constant, so no later start-up step of this
// unit resets it.
__attribute__((constructor)) static void itrace_install_dump_hook() { g_interp_recent_dump_hook = interp_bridge_dump_recent; }

// --------------------------------------------- interpreter file targets

static uint32_t* s_interp_file_targets = nullptr;
static size_t s_interp_file_count = 0;
static int s_interp_file_read = 0;

static void load_file_targets() {
  // Set before anything can fail, so that a missing variable or an unreadable or empty file is not
  // tried again on every query.
  s_interp_file_read = 1;
  const char* path = getenv("SNESHALCYN_LLE_INTERP_TARGET_FILE");
  if (!path || !*path) return;
  FILE* f = platform_file_open_regular_note(path, "interp");
  if (!f) return;
  size_t cap = 256;
  uint32_t* list = static_cast<uint32_t*>(malloc(cap * sizeof(uint32_t)));
  size_t n = 0;
  char line[64];
  while (list && fgets(line, sizeof line, f)) {
    char* end = nullptr;
    const unsigned long v = strtoul(line, &end, 16);
    // No hex number at the start, as on a blank line, means the line is skipped. Text behind a
    // number is ignored, since strtoul stops there.
    if (end == line) continue;
    if (n == cap) {
      uint32_t* grown = static_cast<uint32_t*>(realloc(list, cap * 2 * sizeof(uint32_t)));
      // A failed realloc leaves the old list intact, so the addresses read so far are kept and
      // used.
      if (!grown) break;
      list = grown;
      cap *= 2;
    }
    list[n++] = static_cast<uint32_t>(v) & 0xFFFFFF;
  }
  fclose(f);
  if (!list || n == 0) {
    free(list);
    return;
  }
  // The binary search in rtl_aot_node_denied needs ascending order; duplicates do no harm. The
  // list then stays allocated for later queries.
  std::sort(list, list + n);
  s_interp_file_targets = list;
  s_interp_file_count = n;
}

// Answers 1 for a listed address and 0 otherwise, also when there is no list. pc is masked like
// the stored values, so 0x01008000 matches a line reading 008000.
int rtl_aot_node_denied(uint32_t pc) {
  if (!s_interp_file_read) load_file_targets();
  if (!s_interp_file_count) return 0;
  return std::binary_search(s_interp_file_targets, s_interp_file_targets + s_interp_file_count, pc & 0xFFFFFF) ? 1 : 0;
}
