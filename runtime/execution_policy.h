// Hand-written replacements of guest routines: the execution policy that
// decides whether they may run instead of the faithful translation (the
// "floor"), and guarded byte patches of guest memory that apply only over
// the exact expected bytes, can be reverted and verified, and step aside
// (suspend) around work that must see the unpatched bytes.
#pragma once
#include <cstdint>

enum SneshalcynExecutionMode : int { EXEC_MODE_OFF, EXEC_MODE_ON, EXEC_MODE_FORCE, EXEC_MODE_VERIFY, EXEC_MODE_AUTO };

// Resolved on the first call (build default, SNESHALCYN_EXECUTION_MODE,
// SNESHALCYN_FORCE_FLOOR), cached afterwards whatever the argument.
int sneshalcyn_execution_mode(int default_mode);
const char* sneshalcyn_execution_mode_name(int mode);
bool sneshalcyn_execution_optimized_allowed(int mode);
bool sneshalcyn_execution_publishes_floor(int mode);
bool sneshalcyn_execution_fallback_is_failure(int mode);
void sneshalcyn_execution_register_optimization(const char* name);
uint32_t sneshalcyn_execution_optimization_count();
uint32_t sneshalcyn_execution_note_fallback(const char* floor_name);
uint32_t sneshalcyn_execution_fallback_count();
// Forgets the resolved mode, the registered names and the fallbacks (tests).
void sneshalcyn_execution_reset_state();

enum GuardedPatchStatus : uint32_t {
  GUARDED_PATCH_OK,
  GUARDED_PATCH_ALREADY_APPLIED,
  GUARDED_PATCH_NOT_APPLIED,
  GUARDED_PATCH_EXPECTED_MISMATCH,
  GUARDED_PATCH_PATCH_MISMATCH,
  GUARDED_PATCH_INVALID,
  GUARDED_PATCH_REGISTRY_FULL,
};
enum : uint32_t { kGuardedPatchMaxBytes = 256, kGuardedPatchRegistryCap = 64 };

// One patch, owned by its caller.
struct GuardedPatch {
  const char* name;
  uint8_t* target;
  uint32_t length;  // 1 to 256
  uint8_t expected[kGuardedPatchMaxBytes];
  uint8_t patch[kGuardedPatchMaxBytes];
  uint32_t applied;
  uint32_t suspended;
  uint32_t apply_count;
  uint32_t mismatch_count;
  uint32_t last_status;
};

const char* guarded_patch_status_name(uint32_t status);
uint32_t guarded_patch_init(GuardedPatch* p, const char* name, uint8_t* target, uint32_t length,
                            const uint8_t* expected, const uint8_t* patch_bytes);
uint32_t guarded_patch_apply(GuardedPatch* p);
uint32_t guarded_patch_revert(GuardedPatch* p);
uint32_t guarded_patch_verify(GuardedPatch* p);
uint32_t guarded_patch_register(GuardedPatch* p);
void guarded_patch_unregister(GuardedPatch* p);
void guarded_patch_suspend_all();
void guarded_patch_resume_all();
void guarded_patch_revert_all();
uint32_t guarded_patch_registered_count();
GuardedPatch* guarded_patch_registered_at(uint32_t index);
// Empties the registry and the suspend depth (tests).
void guarded_patch_reset_registry();
