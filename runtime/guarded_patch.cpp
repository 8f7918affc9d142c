// Guarded byte patches of guest memory: a patch is written only over the
// exact expected bytes and put back only over its own bytes, so a patch
// never clobbers code that something else has changed meanwhile. The
// registry lets snapshots and similar passes suspend every patch at once.
#include <cstring>

#include "runtime/execution_policy.h"

// Keeps patch records that each hold a target, the bytes expected there and the bytes to put in
// their place. A record is initialised, then applied, verified or reverted on its own; registering
// it also puts it under the suspend, resume and revert-all passes. The registry stores pointers
// only, so a record must outlive its registration. Suspending is counted, so nested pairs touch
// memory only at the outermost level.
static GuardedPatch* s_registry[kGuardedPatchRegistryCap];
static uint32_t s_registered = 0;
static uint32_t s_suspend_depth = 0;

const char* guarded_patch_status_name(uint32_t status) {
  static const char* const kNames[7] = {"ok",           "already-applied", "not-applied",  "expected-mismatch",
                                        "patch-mismatch", "invalid",        "registry-full"};
  return status < 7 ? kNames[status] : "unknown";
}

// Guards each compare and copy: a longer length would run past the record's fixed byte arrays.
static bool patch_valid(const GuardedPatch* p) {
  return p && p->target && p->length >= 1 && p->length <= kGuardedPatchMaxBytes;
}

static uint32_t set_status(GuardedPatch* p, uint32_t status) {
  p->last_status = status;
  return status;
}

static bool holds(const GuardedPatch* p, const uint8_t* bytes) { return memcmp(p->target, bytes, p->length) == 0; }

// Writes the expected bytes back; patch-mismatch (counted) when the target
// no longer held the patch bytes.
static uint32_t restore_expected(GuardedPatch* p) {
  const bool ours = holds(p, p->patch);
  memcpy(p->target, p->expected, p->length);
  if (ours) return GUARDED_PATCH_OK;
  p->mismatch_count++;
  return GUARDED_PATCH_PATCH_MISMATCH;
}

uint32_t guarded_patch_init(GuardedPatch* p, const char* name, uint8_t* target, uint32_t length,
                            const uint8_t* expected, const uint8_t* patch_bytes) {
  if (!p) return GUARDED_PATCH_INVALID;
  // Clearing first means that a refused record has a null target, so later calls reject it too. It
  // also forgets an applied state, so a patch in force must be reverted before its record is
  // initialised again.
  memset(p, 0, sizeof *p);
  // Only the pointer is kept, so the name must live as long as the record.
  p->name = name ? name : "guarded_patch";
  if (!target || !expected || !patch_bytes || length < 1 || length > kGuardedPatchMaxBytes)
    return set_status(p, GUARDED_PATCH_INVALID);
  p->target = target;
  p->length = length;
  memcpy(p->expected, expected, length);
  memcpy(p->patch, patch_bytes, length);
  return set_status(p, GUARDED_PATCH_OK);
}

uint32_t guarded_patch_apply(GuardedPatch* p) {
  if (!patch_valid(p)) return p ? set_status(p, GUARDED_PATCH_INVALID) : GUARDED_PATCH_INVALID;
  // A suspended patch gets past this test and can be applied again, which also ends its
  // suspension.
  if (p->applied && !p->suspended) return set_status(p, GUARDED_PATCH_ALREADY_APPLIED);
  // On a mismatch the target stays untouched and only the counter and status change.
  if (!holds(p, p->expected)) {
    p->mismatch_count++;
    return set_status(p, GUARDED_PATCH_EXPECTED_MISMATCH);
  }
  memcpy(p->target, p->patch, p->length);
  p->apply_count++;
  p->applied = 1;
  p->suspended = 0;
  return set_status(p, GUARDED_PATCH_OK);
}

uint32_t guarded_patch_revert(GuardedPatch* p) {
  if (!patch_valid(p) || !p->applied || p->suspended) return GUARDED_PATCH_NOT_APPLIED;  // the record stays as it is
  const uint32_t status = restore_expected(p);
  p->applied = p->suspended = 0;
  return set_status(p, status);
}

uint32_t guarded_patch_verify(GuardedPatch* p) {
  if (!patch_valid(p)) return p ? set_status(p, GUARDED_PATCH_INVALID) : GUARDED_PATCH_INVALID;
  // An active patch must show its patch bytes; one that is unapplied or suspended must show the
  // expected bytes.
  const bool active = p->applied && !p->suspended;
  if (holds(p, active ? p->patch : p->expected)) return set_status(p, GUARDED_PATCH_OK);
  p->mismatch_count++;
  return set_status(p, active ? GUARDED_PATCH_PATCH_MISMATCH : GUARDED_PATCH_EXPECTED_MISMATCH);
}

uint32_t guarded_patch_register(GuardedPatch* p) {
  if (!patch_valid(p)) return GUARDED_PATCH_INVALID;
  // Registering twice is harmless and takes one slot, so a single unregister is enough.
  for (uint32_t i = 0; i < s_registered; i++)
    if (s_registry[i] == p) return GUARDED_PATCH_OK;
  if (s_registered >= kGuardedPatchRegistryCap) return GUARDED_PATCH_REGISTRY_FULL;
  s_registry[s_registered++] = p;
  return GUARDED_PATCH_OK;
}

void guarded_patch_unregister(GuardedPatch* p) {
  for (uint32_t i = 0; i < s_registered; i++) {
    if (s_registry[i] != p) continue;
    // The last entry fills the gap: removing A from A, B, C leaves C, B. Indexes held by callers
    // may therefore point to another patch afterwards.
    s_registry[i] = s_registry[--s_registered];
    s_registry[s_registered] = nullptr;
    return;
  }
}

void guarded_patch_suspend_all() {
  // Only the step from depth 0 to 1 does the work; inner calls just count.
  if (s_suspend_depth++ != 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch* p = s_registry[i];
    if (!p->applied || p->suspended || !patch_valid(p)) continue;
    const uint32_t status = restore_expected(p);
    if (status != GUARDED_PATCH_OK) set_status(p, status);
    // The applied flag stays set, which is how the resume pass knows what to put back.
    p->suspended = 1;
  }
}

void guarded_patch_resume_all() {
  // A resume without a matching suspend is ignored, and inner resumes only lower the count.
  if (s_suspend_depth == 0 || --s_suspend_depth != 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch* p = s_registry[i];
    if (!p->applied || !p->suspended || !patch_valid(p)) continue;
    if (holds(p, p->expected)) {
      memcpy(p->target, p->patch, p->length);
      p->suspended = 0;
      set_status(p, GUARDED_PATCH_OK);
    } else {
      // Something rewrote the bytes while the patch stood aside: it is gone.
      p->mismatch_count++;
      p->applied = p->suspended = 0;
      set_status(p, GUARDED_PATCH_EXPECTED_MISMATCH);
    }
  }
}

void guarded_patch_revert_all() {
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch* p = s_registry[i];
    // Suspended patches are passed over, as their expected bytes were already put back.
    if (p->applied && !p->suspended && patch_valid(p)) set_status(p, restore_expected(p));
  }
  for (uint32_t i = 0; i < s_registered; i++) s_registry[i]->applied = s_registry[i]->suspended = 0;
  // Any suspension still open ends here, so its later resume finds depth 0 and does nothing.
  s_suspend_depth = 0;
}

uint32_t guarded_patch_registered_count() { return s_registered; }
GuardedPatch* guarded_patch_registered_at(uint32_t index) { return index < s_registered ? s_registry[index] : nullptr; }

// Only the registry is emptied. Records and guest memory are not touched, so patches in force stay
// in force.
void guarded_patch_reset_registry() {
  s_registered = 0;
  s_suspend_depth = 0;
}
