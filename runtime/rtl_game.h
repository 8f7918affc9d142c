// The game's callback record: twenty pointer-sized slots through which the
// runtime calls back into the registered game. The game owns the record
// (static storage); the runtime keeps a pointer in g_rtl_game_info. Every slot
// may be null except run_frame.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadHandler;

struct RtlGameInfo {
  const char* title;
  void (*init)();
  void (*run_frame)();
  void (*draw_frame)();
  void* unused4;  // always null
  const char* save_prefix;
  void (*save_extra)(SaveLoadHandler* h);
  bool (*load_extra)(SaveLoadHandler* h, uint32_t version);  // false fails the load
  void (*state_loaded)(uint32_t version);
  void (*session_reset)();
  void (*after_reset)();
  uint32_t coverage_default;
  uint32_t min_snapshot_version;
  uint64_t (*rollback_bound)();
  uint64_t (*rollback_save)(uint8_t* dst, uint64_t capacity);  // bytes written, 0 = failure
  int (*rollback_load)(const uint8_t* src, uint64_t length);    // non-zero = accepted
  const char* (*snapshot_identity)();
  bool (*snapshot_preflight)(const uint8_t* payload, uint64_t size);
  bool (*snapshot_permission)();
  bool (*frame_begin)(uint32_t* input);
  void (*frame_end)();
};
static_assert(sizeof(RtlGameInfo) == 20 * sizeof(void*), "twenty pointer-sized slots");
static_assert(offsetof(RtlGameInfo, coverage_default) == 11 * sizeof(void*));

extern const RtlGameInfo* g_rtl_game_info;  // null before registration

// Upper bound of the extra rollback block a mode registers (null: none). The
// rollback snapshots read it; defined with them.
typedef uint64_t (*RtlStateExtraBoundFn)();
void RtlSetStateExtraBound(RtlStateExtraBoundFn fn);
RtlStateExtraBoundFn RtlStateExtraBound();
