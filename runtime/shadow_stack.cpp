// The shadow call stack, tail-call return context, interrupt context depth,
// non-local return resolution and the unresolved-abandon log. Pushes and pops
// are array stores; environment switches are read once.
#include "runtime/shadow_stack.h"

#include <cstdlib>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"

// This array and the four g_cpu_entry arrays below are parallel: index i describes the same frame
// in each, with 0 the outermost. Names are kept as pointers, so the strings must outlive their
// frames.
const char* g_halcyn_stack[kHalcynStackCapacity];
int32_t g_halcyn_stack_top = 0;
// Levels pushed while the arrays were full. Pops use these up before touching a recorded frame,
// and the return resolvers refuse to answer while the count is above zero.
int32_t g_halcyn_stack_dropped = 0;
uint16_t g_cpu_entry_s[kHalcynStackCapacity];
// Bytes of return address above the entry stack pointer, 2 or 3 as pushed by the 65816's JSR and
// JSL, or 0 when neither is known.
uint8_t g_cpu_entry_return_frame[kHalcynStackCapacity];
// Zero keeps a frame from being the landing point of a resolved return; it is still counted among
// the frames skipped.
uint8_t g_cpu_entry_s_valid[kHalcynStackCapacity];
uint8_t g_cpu_entry_tailcall[kHalcynStackCapacity];
// g_last_halcyn_func (declared with the bus) is defined by the scheduler,
// which names its interpreter runs in it too.

uint8_t g_tailcall_context_valid = 0;
uint16_t g_tailcall_entry_s = 0;
uint8_t g_tailcall_hrv = 0;
int32_t g_interrupt_context_depth = 0;

UnresolvedAbandonRow g_unresolved_abandons[kUnresolvedAbandonRows];
int32_t g_unresolved_abandon_count = 0;
uint64_t g_unresolved_abandon_total = 0;
uint64_t g_unresolved_abandon_overflow = 0;

// Index of the frame that opened the write-log scope, -1 when none.
static int32_t s_wlog_scope_frame = -1;
// Once 1, pushes skip the write-log checks altogether. Nothing here sets it back to 0.
uint8_t g_halcyn_stack_plain = 0;

// ---- Environment (read once) -------------------------------------------------

static int s_cap_abort = -1;
static bool stack_cap_abort() {
  // Only the presence of the variable counts, so setting it to "0" also enables the abort. The -1
  // start value marks it as not yet read.
  if (s_cap_abort < 0) s_cap_abort = getenv("SNESHALCYN_STACK_CAP_ABORT") ? 1 : 0;
  return s_cap_abort == 1;
}

static const char* s_wlog_prefix = nullptr;
static const char* wlog_func_prefix() {
  if (!s_wlog_prefix) {
    const char* v = getenv("SNESHALCYN_WLOG_FUNC_PREFIX");
    s_wlog_prefix = (v && v[0]) ? v : "vram_payload_handler_M";
  }
  return s_wlog_prefix;
}

enum : int { kTrapFragments = 16, kTrapFragmentChars = 63 };
static int s_trap_read = 0;
static char s_trap_fragments[kTrapFragments][kTrapFragmentChars + 1];
static int s_trap_fragment_count = 0;
static int s_trap_first = 0, s_trap_last = 0;
static bool s_trap_every_frame = true;

static void trap_read_once() {
  if (s_trap_read) return;
  s_trap_read = 1;
  const char* list = getenv("SNESHALCYN_TRAP_ANCESTOR");
  if (list) {
    const char* p = list;
    // Splits the list at commas, so "Foo,,Bar" gives two fragments. Empty pieces must be dropped
    // because strstr finds an empty string in every name. Fragments longer than 63 characters are
    // cut, and those past the sixteenth are ignored.
    while (*p && s_trap_fragment_count < kTrapFragments) {
      const char* end = strchr(p, ',');
      size_t len = end ? (size_t)(end - p) : strlen(p);
      if (len > 0) {
        if (len > kTrapFragmentChars) len = kTrapFragmentChars;
        memcpy(s_trap_fragments[s_trap_fragment_count], p, len);
        s_trap_fragments[s_trap_fragment_count][len] = 0;
        s_trap_fragment_count++;
      }
      if (!end) break;
      p = end + 1;
    }
  }
  const char* frames = getenv("SNESHALCYN_TRAP_ANCESTOR_FRAMES");
  int lo = 0, hi = 0;
  // "100-200" limits the trap to frames 100 through 200, both included. Text that does not give
  // two numbers, or a last frame of 0, leaves the trap active on every frame.
  if (frames && sscanf(frames, "%d-%d", &lo, &hi) == 2 && hi != 0) {
    s_trap_every_frame = false;
    s_trap_first = lo;
    s_trap_last = hi;
  }
}

static bool trap_matches() {
  trap_read_once();
  if (s_trap_fragment_count == 0) return false;
  if (!s_trap_every_frame && (snes_frame_counter < s_trap_first || snes_frame_counter > s_trap_last)) return false;
  // Looks at every recorded frame, the innermost included, and a fragment may match anywhere in a
  // name.
  for (int32_t i = 0; i < g_halcyn_stack_top; i++) {
    const char* name = g_halcyn_stack[i];
    if (!name) continue;
    for (int f = 0; f < s_trap_fragment_count; f++) {
      if (strstr(name, s_trap_fragments[f])) return true;
    }
  }
  return false;
}

// ---- Frames ----------------------------------------------------------------------

static void stack_push(const char* name, uint8_t s_valid) {
  if (g_halcyn_stack_top >= kHalcynStackCapacity) {
    if (stack_cap_abort()) {
      fprintf(stderr, "\n[halcyn-stack-cap] next=%s depth=%d\n", name ? name : "(null)", g_halcyn_stack_top);
      HalcynStackDump();
      fflush(stderr);
      abort();
    }
    // Count the level so the matching pop leaves the callers' frames alone.
    if (g_halcyn_stack_dropped++ == 0) {
      static bool s_warned = false;
      if (!s_warned) {
        s_warned = true;
        fprintf(stderr, "[halcyn-stack-cap] shadow stack full (%d); deeper frames are counted, not recorded\n",
                kHalcynStackCapacity);
      }
    }
    g_last_halcyn_func = name;
    return;
  }
  const int32_t i = g_halcyn_stack_top++;
  const uint8_t hrv = g_cpu.host_return_valid;
  g_halcyn_stack[i] = name;
  // Only 2 and 3 are sizes of a return address; other values of host_return_valid are stored as 0,
  // so the frame then matches on its entry stack pointer alone.
  g_cpu_entry_return_frame[i] = (hrv == 2 || hrv == 3) ? hrv : 0;
  g_cpu_entry_s[i] = g_cpu.S;
  g_cpu_entry_s_valid[i] = s_valid;
  // Slots are reused, so a tail mark left by an earlier frame at this depth has to be cleared.
  g_cpu_entry_tailcall[i] = 0;
  g_last_halcyn_func = name;
  // Not while any scope is open: a second enter would take over the open
  // scope's entry state and tag, and its owner's exit would find it closed.
  if (!g_halcyn_stack_plain && s_wlog_scope_frame < 0 && name && !wlog_scope_open() && wlog_scope_available()) {
    const char* prefix = wlog_func_prefix();
    if (strncmp(name, prefix, strlen(prefix)) == 0) {
      // Remembering the index ties the scope to this frame: the pop that frees the same slot
      // closes it, while deeper frames come and go inside it.
      s_wlog_scope_frame = i;
      wlog_scope_enter(name);
    }
  }
  // The scope's availability only ends; with none held it cannot come back.
  if (!g_halcyn_stack_plain && s_wlog_scope_frame < 0 && !wlog_scope_available()) g_halcyn_stack_plain = 1;
}

// The entry stack pointer counts as valid, so a non-local return may resolve to this frame.
void HalcynStackPush(const char* name) { stack_push(name, 1); }

// The same push, but the frame can never be chosen as the target of a non-local return.
void HalcynStackPushInterpreter(const char* name) { stack_push(name, 0); }

// Returns the name now on top, that is the caller's, not the popped one. Popping an empty stack
// changes no frame and gives "(none)".
const char* HalcynStackPop() {
  if (g_halcyn_stack_dropped > 0) {
    // The pop of an unrecorded frame: the recorded top is its caller's caller chain.
    g_halcyn_stack_dropped--;
    // The count only rises with the arrays full, and halcyn_stack_reset clears both together, so
    // there is a recorded top to read here.
    g_last_halcyn_func = g_halcyn_stack[g_halcyn_stack_top - 1];
    return g_last_halcyn_func;
  }
  if (g_halcyn_stack_top > 0) {
    const int32_t i = --g_halcyn_stack_top;
    if (s_wlog_scope_frame == i) {
      s_wlog_scope_frame = -1;
      wlog_scope_exit();
    }
  }
  g_last_halcyn_func = g_halcyn_stack_top > 0 ? g_halcyn_stack[g_halcyn_stack_top - 1] : "(none)";
  return g_last_halcyn_func;
}

const char* HalcynStackPopYield() { return HalcynStackPop(); }

void halcyn_stack_reset() {
  // The scope must be closed with the stack; otherwise its stale index would match a later,
  // unrelated frame in the same slot, whose pop would end the scope.
  if (s_wlog_scope_frame >= 0) {
    s_wlog_scope_frame = -1;
    wlog_scope_exit();
  }
  g_halcyn_stack_top = 0;
  g_halcyn_stack_dropped = 0;
}

void HalcynStackDump() {
  fprintf(stderr, "Halcyn call stack (%d deep):\n", g_halcyn_stack_top);
  for (int32_t d = 0; d < g_halcyn_stack_top && d < kHalcynStackCapacity; d++) {
    const char* name = g_halcyn_stack[g_halcyn_stack_top - 1 - d];
    fprintf(stderr, "  [%d] %s\n", d, name ? name : "?");
  }
}

// Lists the frames from the innermost outwards. A ret_s of 0 marks no match. The mark compares
// stack pointers only, so it can also appear on a frame the resolvers pass over because its entry
// is not valid.
void halcyn_dump_frame_array(FILE* file, uint16_t ret_s) {
  if (!file) return;
  for (int32_t i = g_halcyn_stack_top - 1; i >= 0; i--) {
    const char* name = g_halcyn_stack[i];
    fprintf(file, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i], g_cpu_entry_return_frame[i],
            name ? name : "?", g_cpu_entry_tailcall[i] ? " (tail)" : "",
            i == g_halcyn_stack_top - 1 ? "   <- innermost" : "",
            (ret_s != 0 && ret_s == g_cpu_entry_s[i]) ? "   <== MATCH" : "");
  }
  fflush(file);
}

void HalcynStackBalDumpStderr() { fprintf(stderr, "=== stack-balance auditor: disabled ===\n"); }

// Writes members of an enclosing JSON object; each line ends in a comma, so the caller must write
// another member after them.
void HalcynStackBalDumpJson(FILE* file) {
  if (!file) return;
  fputs("  \"stack_balance\": [],\n", file);
  fputs("  \"stack_balance_disabled\": true,\n", file);
}

int halcyn_snap_lookup() { return 0; }

// ---- Tail-call return context ------------------------------------------------------

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t kind) {
  g_tailcall_context_valid = 1;
  g_tailcall_entry_s = entry_s;
  g_tailcall_hrv = kind;
}

// The top recorded frame, or -1 when the innermost frame is not recorded.
static int32_t top_frame() {
  return (g_halcyn_stack_dropped == 0 && g_halcyn_stack_top > 0) ? g_halcyn_stack_top - 1 : -1;
}

// Takes the pending context, which can be used once. With entry_s given, the caller receives the
// inherited stack pointer and the top frame is marked as a tail call. With a null entry_s only the
// kind is handed over, and the top frame's own entry is made invalid. When false is returned,
// neither output has been written.
bool cpu_take_tailcall_return_context(uint16_t* entry_s, uint8_t* kind) {
  const int32_t top = top_frame();
  if (entry_s) {
    if (!g_tailcall_context_valid) return false;
    *entry_s = g_tailcall_entry_s;
    if (kind) *kind = g_tailcall_hrv;
    g_tailcall_context_valid = 0;
    if (top >= 0) g_cpu_entry_tailcall[top] = 1;
    return true;
  }
  // Done before the context is tested, so the frame loses its valid entry even when false is
  // returned.
  if (top >= 0) g_cpu_entry_s_valid[top] = 0;
  if (!g_tailcall_context_valid) return false;
  if (kind) *kind = g_tailcall_hrv;
  g_tailcall_context_valid = 0;
  return true;
}

// Copies the context without consuming it: it can still be taken afterwards, and
// cpu_tailcall_context_restore puts back the valid flag together with the values.
void cpu_tailcall_context_save(CpuTailcallContext* record) {
  if (!record) return;
  record->valid = g_tailcall_context_valid;
  record->entry_s = g_tailcall_entry_s;
  record->kind = g_tailcall_hrv;
}

void cpu_tailcall_context_restore(const CpuTailcallContext* record) {
  if (!record) return;
  g_tailcall_context_valid = record->valid;
  g_tailcall_entry_s = record->entry_s;
  g_tailcall_hrv = record->kind;
}

// Drops all per-call state at once: a pending tail-call context, every frame with its write-log
// scope, and the interrupt depth.
void cpu_guest_scope_unwind() {
  g_tailcall_context_valid = 0;
  halcyn_stack_reset();
  g_interrupt_context_depth = 0;
}

// ---- Interrupt context ----------------------------------------------------------------

void cpu_interrupt_context_enter() { g_interrupt_context_depth++; }

int32_t cpu_interrupt_context_leave() {
  // Held at zero so that a leave arriving after cpu_guest_scope_unwind cannot make the depth
  // negative, which cpu_interrupt_context_active would report as active.
  if (g_interrupt_context_depth > 0) g_interrupt_context_depth--;
  return g_interrupt_context_depth;
}

bool cpu_interrupt_context_active() { return g_interrupt_context_depth != 0; }

// ---- Non-local returns ------------------------------------------------------------------

// Host frames a return skips when it lands in frame i: the frames above it,
// less the innermost one's direct caller, not counting tail frames (their host
// caller passes the code on unchanged).
static int32_t skip_to_frame(int32_t i) {
  // With five frames and a landing in frame 1, frames 3 and 4 are counted and the result is 3, or
  // 2 if one of them is a tail frame. Landing in the innermost frame's direct caller gives 1.
  int32_t skip = 1;
  for (int32_t j = i + 2; j <= g_halcyn_stack_top - 1; j++) {
    if (!g_cpu_entry_tailcall[j]) skip++;
  }
  return skip;
}

// Finds the frame whose entry stack pointer equals ret_s and returns how many host frames to skip,
// or -1 if there is none. With entries $01FF, $01FC, $01F9 and $01F6, a ret_s of $01FC lands in
// frame 1 and gives 2.
int32_t cpu_resolve_ancestor_skip(uint16_t ret_s) {
  // Unrecorded frames above the top would be skipped uncounted: refuse.
  if (g_halcyn_stack_top < 2 || g_halcyn_stack_dropped > 0) return -1;
  int32_t skip = -1;
  // Starts at the innermost frame's caller and goes outwards, so when two frames share a stack
  // pointer the nearer one wins.
  for (int32_t i = g_halcyn_stack_top - 2; i >= 0; i--) {
    if (g_cpu_entry_s_valid[i] && g_cpu_entry_s[i] == ret_s) {
      skip = skip_to_frame(i);
      break;
    }
  }
  // Purely diagnostic: it runs after the search so that the result can be printed, and it does not
  // change it.
  if (trap_matches()) {
    fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", snes_frame_counter, ret_s, g_halcyn_stack_top,
            skip);
    halcyn_dump_frame_array(stderr, ret_s);
  }
  return skip;
}

int32_t cpu_resolve_post_return_skip(uint16_t s) {
  if (g_halcyn_stack_top < 2 || g_halcyn_stack_dropped > 0) return -1;
  for (int32_t i = g_halcyn_stack_top - 2; i >= 0; i--) {
    // Here s is the value after the return address has been popped, so each frame's return size is
    // added first: entry $01FC with 3 bytes matches $01FF. The cast keeps the sum in 16 bits, so
    // $FFFE plus 3 matches $0001.
    if (g_cpu_entry_s_valid[i] && (uint16_t)(g_cpu_entry_s[i] + g_cpu_entry_return_frame[i]) == s) {
      return skip_to_frame(i);
    }
  }
  return -1;
}

// ---- Unresolved abandons ------------------------------------------------------------------

int32_t cpu_unresolved_abandon_balanced(CpuState* cpu, uint32_t site_pc24, uint16_t entry_s, uint8_t hrv) {
  // Only the 24-bit address identifies a site, so a stray top byte cannot split one site into two
  // rows.
  site_pc24 &= 0xFFFFFF;
  uint16_t new_s;
  // A value of 1 carries no byte count, so the stack goes back to entry_s and 0 is logged.
  // Otherwise hrv is the number of bytes to drop: entry_s $01F0 with 3 gives $01F3.
  if (hrv == 1) {
    static bool s_legacy_warned = false;
    if (!s_legacy_warned) {
      s_legacy_warned = true;
      fprintf(stderr,
              "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
              "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry baseline "
              "only\n",
              site_pc24, cpu->S, entry_s);
    }
    new_s = entry_s;
    hrv = 0;
  } else {
    // Drop the return address as if the callee had returned.
    new_s = (uint16_t)(entry_s + hrv);
  }
  // Counts every call. Each one then adds either to a row's hits or to the overflow count, so the
  // total is the sum of both.
  g_unresolved_abandon_total++;
  UnresolvedAbandonRow* row = nullptr;
  for (int32_t i = 0; i < g_unresolved_abandon_count; i++) {
    if (g_unresolved_abandons[i].site == site_pc24) {
      row = &g_unresolved_abandons[i];
      break;
    }
  }
  if (!row) {
    // A full table turns away new sites only; sites that already have a row keep counting.
    if (g_unresolved_abandon_count >= kUnresolvedAbandonRows) {
      g_unresolved_abandon_overflow++;
    } else {
      row = &g_unresolved_abandons[g_unresolved_abandon_count++];
      row->site = site_pc24;
      row->hits = 0;
      row->first_frame = snes_frame_counter;
      fprintf(stderr,
              "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side effects "
              "SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
              site_pc24, snes_frame_counter, entry_s, hrv);
    }
  }
  if (row) {
    row->hits++;
    row->last_frame = snes_frame_counter;
    row->last_hrv = hrv;
  }
  // Written last, because the message above prints the stack pointer as it was on entry.
  cpu->S = new_s;
  return 0;
}

void CpuUnresolvedAbandonDumpJson(FILE* file) {
  if (!file) return;
  fputs("  \"unresolved_abandons\": {\n", file);
  fprintf(file, "    \"total_hits\": %llu,\n", (unsigned long long)g_unresolved_abandon_total);
  fprintf(file, "    \"distinct_sites\": %d,\n", g_unresolved_abandon_count);
  fprintf(file, "    \"overflowed_hits\": %llu,\n", (unsigned long long)g_unresolved_abandon_overflow);
  fputs("    \"sites\": [\n", file);
  // JSON allows no comma after the last element, so each row checks whether another follows. The
  // closing brace of the whole block does carry one, so the caller must write a further member.
  for (int32_t i = 0; i < g_unresolved_abandon_count; i++) {
    const UnresolvedAbandonRow* r = &g_unresolved_abandons[i];
    fprintf(file, "      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, \"last_hrv\": %u}%s\n",
            r->site, (unsigned long long)r->hits, r->first_frame, r->last_frame, r->last_hrv,
            i + 1 < g_unresolved_abandon_count ? "," : "");
  }
  fputs("    ]\n", file);
  fputs("  },\n", file);
}
