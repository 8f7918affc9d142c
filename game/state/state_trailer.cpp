// The game's snapshot blocks and the follow-up of a load (see state_trailer.h).
#include "game/state/state_trailer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/present/draw_frame.h"
#include "game/features/feature_layer.h"
#include "game/present/presentation_state.h"
#include "game/run_frame.h"
#include "game/state/save_state_modes.h"
#include "game/state/state_guard.h"
#include "game/versus/versus.h"
#include "render/renderer.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_rollback.h"
#include "base/saveload.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// Writes the game's blocks behind the machine state and reads them back in the same order. The
// stream holds no block tags, so both sides ask the current session's modes which blocks to
// expect, and a new block has to be added to both at the same place. Loading checks the trailer
// before take_over copies it into g_cpu, g_sorvex_frame and the runtime counters. The rest waits
// for sorvex_on_state_loaded, which aligns the clocks and restarts the music, or after a refusal
// asks for the guard snapshot.
static_assert(kSorvexTrailerIrqEvents + kSorvexMaxRasterEvents * sizeof(SorvexRasterEvent) == kSorvexTrailerMsu);
// The raster events end at 936 + 16 x 674 = 11,720, where the music state starts, and its 328
// bytes end at 12,048. A changed structure size stops the build instead of shifting the stored
// layout.
static_assert(kSorvexTrailerMsu + kSorvexMsuAudioStateSize == kSorvexTrailerSize);
// The processor state is stored as a raw image from byte 8, so its 56 bytes must end at 64, where
// the resume address begins.
static_assert(sizeof(CpuState) == 56 && offsetof(CpuState, ram) == 24);

// Stays set after the load until SorvexStateModeRefusedClear is called, while the flag below is
// consumed by the next state-loaded callback.
static bool s_state_mode_refused;
static bool s_refused_this_load;  // the load in progress was refused
// Parked here by take_over, because the music is restored only in sorvex_on_state_loaded.
static SorvexMsuAudioState s_loaded_music;
static void* (*s_block_alloc)(size_t, size_t) = calloc;

bool SorvexStateModeRefused() { return s_state_mode_refused; }
void SorvexStateModeRefusedClear() { s_state_mode_refused = false; }

// Blocks are released with free, so a replacement allocator must return memory that free accepts.
void SorvexStateSetBlockAllocator(void* (*alloc)(size_t, size_t)) { s_block_alloc = alloc ? alloc : calloc; }
void* sorvex_state_block_alloc(size_t count, size_t size) { return s_block_alloc(count, size); }

// Shifting byte by byte fixes the order whatever the host uses: the magic 0x58525653 is stored as
// 53 56 52 58, which reads "SVRX".
static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint32_t get_u32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since a value of 0x80 or more moved up
  // by 24 would reach the sign bit of an int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
static uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// Saving, loading and the follow-up all ask this one question. If they disagreed, each block after
// the execution state would be read from the wrong offset.
static bool residue_carried() { return SorvexTracksStateActive() || SorvexLocalEnabled(); }
static bool catalog_carried() { return SorvexTracksStateActive() && !SorvexLocalEnabled(); }

// ---- Saving -----------------------------------------------------------------

static void build_trailer(uint8_t* t) {
  const SorvexFrameState& f = g_sorvex_frame;
  // The caller reuses one static buffer, so the gaps between fields would otherwise keep bytes of
  // the previous save.
  memset(t, 0, kSorvexTrailerSize);
  put_u32(t, kSorvexTrailerMagic);
  put_u32(t + 4, kSorvexTrailerVersion);
  t[kSorvexTrailerMode] = static_cast<uint8_t>(SorvexStateModeCurrent());
  SorvexMsuAudioState music;
  SorvexMsuSaveAudio(&music);
  memcpy(t + kSorvexTrailerMsu, &music, sizeof music);
  SorvexTracksMenuState(t + kSorvexTrailerMenu, 0);
  if (SorvexVsMenuSelected()) t[kSorvexTrailerMenu + 1] |= 0x80;
  CpuState cpu = g_cpu;
  // Only the copy loses its pointer. An address from this process has no meaning in a later one,
  // and take_over points the field at g_ram again.
  cpu.ram = nullptr;
  memcpy(t + kSorvexTrailerCpu, &cpu, sizeof cpu);
  put_u32(t + kSorvexTrailerResumePc, f.resume_pc);
  put_u64(t + kSorvexTrailerNextFrameMaster, f.next_frame_master);
  put_u32(t + kSorvexTrailerHostFrames, f.host_frames);
  put_u32(t + kSorvexTrailerLastLle, f.last_lle_result);
  t[kSorvexTrailerFrameHdmaen] = f.frame_hdmaen;
  t[kSorvexTrailerInitialized] = f.initialized;
  t[kSorvexTrailerMemsel] = g_memsel;
  t[kSorvexTrailerLastHdmaen] = g_sneshalcyn_last_hdmaen;
  t[kSorvexTrailerIrqCount] = f.irq_event_count;
  put_u32(t + kSorvexTrailerFrameCounter, static_cast<uint32_t>(snes_frame_counter));
  put_u64(t + kSorvexTrailerMainCycles, g_main_cpu_cycles_estimate);
  put_u64(t + kSorvexTrailerApuCycles, g_apu_pace_cycles_estimate);
  memcpy(t + kSorvexTrailerPpuStart, f.frame_ppu_start, sizeof f.frame_ppu_start);
  memcpy(t + kSorvexTrailerOamStart, f.frame_oam_start, sizeof f.frame_oam_start);
  memcpy(t + kSorvexTrailerHighOamStart, f.frame_high_oam_start, sizeof f.frame_high_oam_start);
  memcpy(t + kSorvexTrailerDmaStart, f.frame_dma_channels, sizeof f.frame_dma_channels);
  memcpy(t + kSorvexTrailerIrqEvents, f.irq_events, sizeof f.irq_events);
}

void sorvex_state_save_extra(SaveLoadHandler* writer) {
  if (SorvexOnlineEnabled()) {
    uint8_t block[kSorvexOnlineBlockSize];
    SorvexOnlineSave(block);
    saveload_bytes(writer, block, sizeof block);
  }
  if (SorvexLocalEnabled()) {
    const uint32_t size = SorvexLocalSaveSize();
    uint8_t* block = static_cast<uint8_t*>(sorvex_state_block_alloc(1, size));
    // Zeros in place of the block would make a file that never loads again:
    // the save fails instead, and the previous file stays.
    if (!block || !SorvexLocalSave(block, size)) {
      fprintf(stderr, "[sorvex-state] local versus block unavailable; the save is refused\n");
      free(block);
      RtlStateStreamFail(writer);
      return;
    }
    saveload_bytes(writer, block, size);
    free(block);
  }
  if (residue_carried()) RtlSaveExecutionState(writer);
  static uint8_t trailer[kSorvexTrailerSize];  // main thread only; kept off the stack
  build_trailer(trailer);
  saveload_bytes(writer, trailer, sizeof trailer);
  // The identity goes ahead of the course saves so that a load can compare it and refuse before it
  // reads any of them.
  if (catalog_carried()) {
    uint8_t identity[32];
    SorvexTracksActiveHash(identity);
    saveload_bytes(writer, identity, sizeof identity);
    SorvexTracksSaveState(writer, 0);
  }
}

// ---- Loading ----------------------------------------------------------------

// Reads exactly n bytes, or nothing when fewer remain: a short snapshot is
// refused by the game, not failed in the stream.
static bool read_block(SaveLoadHandler* reader, void* data, size_t n) {
  const int64_t left = RtlStateBytesRemaining(reader);
  // The negative case is tested first, because -1 cast to unsigned would look like a huge
  // remainder and let the read go ahead.
  if (left < 0 || static_cast<uint64_t>(left) < n) return false;
  saveload_bytes(reader, data, n);
  return RtlStateBytesRemaining(reader) >= 0;
}

// Takes ownership of the block, which may be null, so callers must not use it afterwards. Clearing
// loaded_runtime_state keeps the callback from finishing a load that was turned down, and the true
// result lets the runtime go on to that callback.
static bool refuse(uint8_t* local_block) {
  free(local_block);
  g_sorvex_frame.loaded_runtime_state = 0;
  s_state_mode_refused = true;
  s_refused_this_load = true;
  return true;
}

static bool refuse_mode(uint8_t* local_block, int snapshot_mode, int session_mode) {
  fprintf(stderr, "[sorvex-state] refused: snapshot is %s, this session is %s\n", SorvexStateModeName(snapshot_mode),
          SorvexStateModeName(session_mode));
  return refuse(local_block);
}

// Has no way to fail, so it runs after the last check that can refuse.
static void take_over(const uint8_t* t) {
  SorvexFrameState& f = g_sorvex_frame;
  memcpy(&g_cpu, t + kSorvexTrailerCpu, sizeof g_cpu);
  // The image just copied carries a null work-RAM pointer, so this must follow it directly.
  g_cpu.ram = g_ram;
  f.initialized = t[kSorvexTrailerInitialized] ? 1 : 0;
  f.resume_pc = get_u32(t + kSorvexTrailerResumePc);
  f.next_frame_master = get_u64(t + kSorvexTrailerNextFrameMaster);
  f.host_frames = get_u32(t + kSorvexTrailerHostFrames);
  f.last_lle_result = get_u32(t + kSorvexTrailerLastLle);
  f.frame_hdmaen = t[kSorvexTrailerFrameHdmaen];
  g_memsel = t[kSorvexTrailerMemsel];
  g_sneshalcyn_last_hdmaen = t[kSorvexTrailerLastHdmaen];
  const uint8_t count = t[kSorvexTrailerIrqCount];
  // The count is a stored byte and can be as high as 255, while there is room for 16 events: 200
  // becomes 16.
  f.irq_event_count = count > kSorvexMaxRasterEvents ? kSorvexMaxRasterEvents : count;
  snes_frame_counter = static_cast<int32_t>(get_u32(t + kSorvexTrailerFrameCounter));
  g_main_cpu_cycles_estimate = get_u64(t + kSorvexTrailerMainCycles);
  g_apu_pace_cycles_estimate = get_u64(t + kSorvexTrailerApuCycles);
  memcpy(f.frame_ppu_start, t + kSorvexTrailerPpuStart, sizeof f.frame_ppu_start);
  memcpy(f.frame_oam_start, t + kSorvexTrailerOamStart, sizeof f.frame_oam_start);
  memcpy(f.frame_high_oam_start, t + kSorvexTrailerHighOamStart, sizeof f.frame_high_oam_start);
  memcpy(f.frame_dma_channels, t + kSorvexTrailerDmaStart, sizeof f.frame_dma_channels);
  memcpy(f.irq_events, t + kSorvexTrailerIrqEvents, sizeof f.irq_events);
  memcpy(&s_loaded_music, t + kSorvexTrailerMsu, sizeof s_loaded_music);
}

bool sorvex_state_load_extra(SaveLoadHandler* reader, uint32_t) {
  uint8_t* local = nullptr;
  if (SorvexOnlineEnabled()) {
    uint8_t block[kSorvexOnlineBlockSize];
    if (!read_block(reader, block, sizeof block) || !SorvexOnlineRestore(block)) return refuse(nullptr);
  }
  const uint32_t local_size = SorvexLocalEnabled() ? SorvexLocalSaveSize() : 0;
  // The online block takes effect as soon as it is read. The local one is only held in memory here
  // and is restored once the trailer and the mode have been accepted.
  if (local_size) {
    local = static_cast<uint8_t*>(sorvex_state_block_alloc(1, local_size));
    if (!local || !read_block(reader, local, local_size)) return refuse(local);
  }
  if (residue_carried() && !RtlLoadExecutionState(reader)) return refuse(local);
  static uint8_t t[kSorvexTrailerSize];  // main thread only
  memset(t, 0, sizeof t);
  if (!read_block(reader, t, sizeof t)) return refuse(local);
  SorvexMsuAudioState music;
  memcpy(&music, t + kSorvexTrailerMsu, sizeof music);
  if (get_u32(t) != kSorvexTrailerMagic || get_u32(t + 4) != kSorvexTrailerVersion ||
      !SorvexMsuAudioStateValid(&music))
    return refuse(local);
  // Set before the mode checks; refuse() clears it again if one of them fails.
  g_sorvex_frame.loaded_runtime_state = 1;

  const int stored = t[kSorvexTrailerMode];
  const int session = SorvexStateModeCurrent();
  // Matching modes are not enough for a course library: the 32-byte hash must equal that of the
  // active one, so a snapshot made with other courses is refused. The identity is read here in any
  // case, as the course saves follow it in the stream.
  if (stored == kSorvexModeTrackPack) {
    uint8_t identity[32];
    uint8_t live[32];
    if (!read_block(reader, identity, sizeof identity) || !SorvexTracksStateActive())
      return refuse_mode(local, stored, session);
    SorvexTracksActiveHash(live);
    if (memcmp(identity, live, sizeof live) != 0) return refuse_mode(local, stored, session);
  }
  if (!SorvexStateModeCompatible(stored, session)) return refuse_mode(local, stored, session);
  if (local) {
    if (!SorvexLocalRestore(local, local_size)) return refuse(local);
    free(local);
  }
  // The local block is already freed at this point, so null is passed to avoid a second free.
  if (stored == kSorvexModeTrackPack && !SorvexTracksSaveState(reader, 1)) return refuse(nullptr);

  SorvexVsMenuRestore((t[kSorvexTrailerMenu + 1] & 0x80) != 0);
  // The top bit belongs to the versus menu and is stripped before the course menu sees the byte:
  // 0x83 selects the versus row and passes on 0x03.
  t[kSorvexTrailerMenu + 1] &= 0x7F;
  if (SorvexOnlineEnabled()) {
    const uint8_t* record = SorvexOnlineCompleted();
    // The record comes from the online block restored above. Its two bytes are joined low first,
    // so 0x34 and 0x12 give 0x1234.
    SorvexVsMenuRestoreInput(static_cast<uint16_t>(record[0x38] | record[0x39] << 8));
  }
  SorvexTracksMenuState(t + kSorvexTrailerMenu, 1);
  SorvexVehiclesLoaded();
  take_over(t);
  return true;
}

// ---- After a load -----------------------------------------------------------

// States saved on particular screens (game-mode bytes $0054/$0055) need
// registers that the frame drawing does not rebuild.
static void screen_fixups() {
  if (!g_ppu) return;
  const uint8_t mode = g_ram[0x54];
  const uint8_t sub = g_ram[0x55];
  // This branch returns for each sub-mode, so the window fix below is never reached from it.
  // Register $2115 set to 0x80 makes the VRAM address step after the high byte is written.
  if (SorvexZephaneActive() && mode == 0) {
    if (sub == 2 || sub == 3) ppu_write(g_ppu, 0x15, 0x80);
    return;
  }
  if (mode != 3) return;
  // Sub-modes 0 to 3 get the window whatever layers are on. Above 3 it is skipped when either of
  // the first two backgrounds is on the main screen.
  if (sub > 3 && (g_ppu->tm & 3)) return;
  if (g_sorvex_frame.frame_hdmaen & 0x04) return;
  // An empty window 1 (left 1, right 0).
  g_ppu->wh[0] = 1;
  g_ppu->wh[1] = 0;
  // The start-of-frame image is indexed by offsets into Ppu and gets the same two bytes, so it
  // agrees with the live registers.
  g_sorvex_frame.frame_ppu_start[offsetof(Ppu, wh)] = 1;
  g_sorvex_frame.frame_ppu_start[offsetof(Ppu, wh) + 1] = 0;
}

void sorvex_on_state_loaded(uint32_t) {
  SorvexDropGpuHdFrames();
  SorvexRendererReset();
  const bool refused = s_refused_this_load;
  // Cleared before the guard is restored, so the flag covers this load alone. If the guard's own
  // load is refused, no second restore starts: the code falls through and leaves at the
  // loaded_runtime_state test.
  s_refused_this_load = false;
  if (refused && !SorvexStateGuardRestoring()) {
    SorvexStateGuardRestore();
    return;
  }
  SorvexFrameState& f = g_sorvex_frame;
  if (!f.loaded_runtime_state) return;
  SorvexTracksRefreshPresentation();
  // The sync points move to the loaded clocks. Left at their old values, they would show a
  // difference that belongs to the session before the load.
  g_apu_last_sync_master = g_cpu.master_clock;
  if (g_snes) g_snes->masterClock = g_cpu.master_clock;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  interp_bridge_set_master_deadline(0);
  f.loaded_runtime_state = 0;
  SorvexMsuRestoreAudio(g_ram, &s_loaded_music);
  if (residue_carried()) RtlApplyExecutionState();
  if (SorvexLocalEnabled()) {
    memcpy(g_sorvex_published_ram, g_ram, sizeof g_sorvex_published_ram);
    // The flag is up for this one redraw only, and the views are reset after it.
    g_sorvex_present.restoring_local_assets = true;
    SorvexDrawPpuFrame();
    g_sorvex_present.restoring_local_assets = false;
    SorvexLocalResetViews();
  }
  screen_fixups();
}
