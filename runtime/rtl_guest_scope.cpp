// Guest-scope runs. The machine stream, a residue and copies of the machine,
// DMA and PPU records are taken first; the function runs with the scope flag
// up (register I/O then leaves out MSU-1, APU port writes and the port
// observers, the PPU freezes its raster log); afterwards the copies go back
// over the live state. Abandoning a run long-jumps from a check point back
// here, so nothing between the arming below and a check point may own a
// destructor.
#include "runtime/rtl_guest_scope.h"

#include <cstdlib>
#include <cstring>

#include "runtime/rtl_host.h"
#include "platform/recovery.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_rollback.h"
#include "base/saveload.h"
#include "runtime/shadow_stack.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"
#include "snes/snes.h"
#include "snes/snes_state.h"

uint8_t s_guest_scope_active = 0;
static int32_t s_guest_scope_budget = 0;
static PlatformRecoveryPoint s_guest_scope_jump;

bool RtlGuestScopeActive() { return s_guest_scope_active != 0; }

void RtlGuestScopeCheckpoint() {
  if (!s_guest_scope_active) return;
  if (s_guest_scope_budget-- == 1) platform_recovery_jump(&s_guest_scope_jump, 1);
}

static bool may_run(RtlGuestScopeFn fn, int32_t budget) {
  return fn && budget != 0 && g_snes && rtl_on_guest_main_thread() && !s_guest_scope_active && g_halcyn_stack_top == 0 &&
         !cpu_interrupt_context_active() && interp_bridge_guest_scope_idle();
}

// Everything the undo needs; one allocation pair per run.
struct ScopeUndo {
  uint8_t* stream;
  uint64_t length;
  Ppu* ppu;
  RollbackResidue residue;
  Snes machine;
  Dma dma;
};

static bool scope_save(ScopeUndo* u) {
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  snes_saveload(g_snes, &m);
  if (m.failed) return false;
  u->length = m.pos;
  u->stream = static_cast<uint8_t*>(malloc(m.pos));
  u->ppu = g_snes->ppu ? static_cast<Ppu*>(malloc(sizeof(Ppu))) : nullptr;
  if (!u->stream || (g_snes->ppu && !u->ppu)) return false;
  SaveLoadHandler h = saveload_memory_save(u->stream, u->length);
  snes_saveload(g_snes, &h);
  rtl_rb_residue_capture(&u->residue);
  u->machine = *g_snes;
  if (g_snes->dma) u->dma = *g_snes->dma;
  if (u->ppu) memcpy(static_cast<void*>(u->ppu), g_snes->ppu, sizeof(Ppu));
  // The undo applies only a residue that passes its checks; one that would
  // not must stop the run here, before the function can change anything.
  return !h.failed && rtl_rb_residue_valid(u->residue.bytes, kRollbackResidueSize);
}

static bool scope_undo(ScopeUndo* u) {
  SaveLoadHandler h = saveload_memory_load(u->stream, u->length);
  snes_saveload_set_version(kSnesStateVersion);
  snes_saveload(g_snes, &h);
  *g_snes = u->machine;
  if (g_snes->dma) *g_snes->dma = u->dma;
  if (u->ppu) memcpy(static_cast<void*>(g_snes->ppu), u->ppu, sizeof(Ppu));
  const bool residue_back = rtl_rb_residue_apply(&u->residue) != 0;
  return !h.failed && residue_back;
}

uint8_t RtlGuestScopeRun(RtlGuestScopeFn fn, void* argument, int32_t budget) {
  if (!may_run(fn, budget)) return 0;
  RtlApuLock();
  const uint32_t version = snes_saveload_get_version();
  snes_saveload_set_version(kSnesStateVersion);
  static ScopeUndo u;  // main thread only, never nested; the residue is 18 KiB
  u.stream = nullptr;
  u.ppu = nullptr;
  const bool saved = scope_save(&u);
  const bool speculative = g_rtl_speculative_frame != 0;
  CpuTailcallContext tailcall;
  cpu_tailcall_context_save(&tailcall);
  const char* const last_func = g_last_halcyn_func;
  if (!saved) {
    snes_saveload_set_version(version);
    free(u.stream);
    free(u.ppu);
    RtlApuUnlock();
    return 0;
  }

  s_guest_scope_active = 1;
  interp_bridge_rare_features_changed();
  ppu_setGuestScope(true);
  s_guest_scope_budget = budget;
  g_rtl_speculative_frame = 1;  // the flag only: the S-DSP is not told
  volatile uint8_t result = 0;
  if (PLATFORM_RECOVERY_ARM(&s_guest_scope_jump) == 0) result = static_cast<uint8_t>(fn(argument));

  s_guest_scope_active = 0;
  interp_bridge_rare_features_changed();
  ppu_setGuestScope(false);
  interp_bridge_guest_scope_unwind();
  cpu_guest_scope_unwind();
  g_last_halcyn_func = last_func;
  cpu_tailcall_context_restore(&tailcall);
  g_rtl_speculative_frame = speculative ? 1 : 0;

  uint8_t out = result;
  if (!scope_undo(&u)) out = 0;
  snes_saveload_set_version(version);
  free(u.stream);
  free(u.ppu);
  u.stream = nullptr;
  u.ppu = nullptr;
  RtlApuUnlock();
  return out;
}
