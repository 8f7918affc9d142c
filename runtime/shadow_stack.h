// The shadow call stack of translated (and bounced-into interpreted) guest
// routines: each frame's name and guest entry state, the tail-call return
// context, the interrupt context depth, the resolution of non-local returns
// to an ancestor frame and the log of abandoned unresolved dispatches.
// Translated routines follow the contract of guest return codes: 0 = normal
// return, n >= 1 = non-local return (the receiver pops its frame and returns
// n - 1), GUEST_RET_YIELD = cooperative yield passed up to the scheduler.
// Main thread only; process-wide like the guest register record.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

// GUEST_RET_YIELD itself is declared with the scheduler (interp_bridge.h).
enum : int32_t { kHalcynStackCapacity = 64 };

extern const char* g_halcyn_stack[kHalcynStackCapacity];
extern int32_t g_halcyn_stack_top;  // recorded frames, 0-64
// Frames pushed while the stack was full: not recorded, but counted so that
// their pops do not remove recorded frames of the callers.
extern int32_t g_halcyn_stack_dropped;
extern uint16_t g_cpu_entry_s[kHalcynStackCapacity];
extern uint8_t g_cpu_entry_return_frame[kHalcynStackCapacity];
extern uint8_t g_cpu_entry_s_valid[kHalcynStackCapacity];
extern uint8_t g_cpu_entry_tailcall[kHalcynStackCapacity];
extern const char* g_last_halcyn_func;

extern uint8_t g_tailcall_context_valid;
extern uint16_t g_tailcall_entry_s;
extern uint8_t g_tailcall_hrv;
extern int32_t g_interrupt_context_depth;

struct UnresolvedAbandonRow {
  uint32_t site;  // 24-bit PC
  uint64_t hits;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t last_hrv;
};
enum : int32_t { kUnresolvedAbandonRows = 256 };
extern UnresolvedAbandonRow g_unresolved_abandons[kUnresolvedAbandonRows];
extern int32_t g_unresolved_abandon_count;
extern uint64_t g_unresolved_abandon_total;
extern uint64_t g_unresolved_abandon_overflow;

// Saved tail-call context (around nested guest runs).
struct CpuTailcallContext {
  uint8_t valid;
  uint16_t entry_s;
  uint8_t kind;
};

// ---- Frames ------------------------------------------------------------------
// Set for good once the write-log scope can no longer open (no log, or its
// count reached), and no frame holds one: a push or pop is then only the
// frame's entries, which translated code makes inline (xlat_rt.h).
extern uint8_t g_halcyn_stack_plain;
void HalcynStackPush(const char* name);
void HalcynStackPushInterpreter(const char* name);
const char* HalcynStackPop();
const char* HalcynStackPopYield();
void HalcynStackDump();
void halcyn_dump_frame_array(FILE* file, uint16_t ret_s);
void HalcynStackBalDumpStderr();
void HalcynStackBalDumpJson(FILE* file);
int halcyn_snap_lookup();
// Empties the stack (frame start, guest-scope unwind).
void halcyn_stack_reset();

// ---- Tail-call return context -------------------------------------------------
void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t kind);
bool cpu_take_tailcall_return_context(uint16_t* entry_s, uint8_t* kind);
void cpu_tailcall_context_save(CpuTailcallContext* record);
void cpu_tailcall_context_restore(const CpuTailcallContext* record);
void cpu_guest_scope_unwind();

// ---- Interrupt context ---------------------------------------------------------
void cpu_interrupt_context_enter();
int32_t cpu_interrupt_context_leave();
bool cpu_interrupt_context_active();

// ---- Non-local returns -----------------------------------------------------------
int32_t cpu_resolve_ancestor_skip(uint16_t ret_s);
int32_t cpu_resolve_post_return_skip(uint16_t s);
int32_t cpu_unresolved_abandon_balanced(CpuState* cpu, uint32_t site_pc24, uint16_t entry_s, uint8_t hrv);
void CpuUnresolvedAbandonDumpJson(FILE* file);
