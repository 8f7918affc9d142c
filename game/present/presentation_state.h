// The shell's presentation state: the viewport in force, the drawing target
// of the native frame, the CPU and GPU HD Mode 7 state, the deferred and
// menu-audio-only switches and the work RAM copy that belongs to the
// presented frame; the setters and queries through which start-up, the main
// loop, the session reset, frame execution, frame drawing and composition
// steer it; and the widescreen visibility hook the session reset installs.
// Main thread only.
#pragma once
#include <cstdint>

#include "game/present/video_settings.h"

struct CpuState;
struct SnesHdFrame;

struct SorvexPresentationState {
  SorvexViewport viewport;
  uint32_t* output_pixels;
  uint32_t output_pitch;  // bytes
  bool gpu_hd;
  SnesHdFrame* hd_jobs;         // prepared single GPU HD frame (owned)
  SnesHdFrame* hd_grid[4];      // prepared pane frames (owned)
  uint32_t hd_grid_count;       // 0..4
  int32_t hd_scale;             // 0 = CPU HD Mode 7 off, else 1..10
  uint32_t* hd_buffer;          // owned by the caller
  uint64_t hd_capacity;         // pixels
  bool hd_ready;
  bool deferred_presentation;
  bool menu_audio_only;
  bool restoring_local_assets;  // set while a state load redraws a versus frame
  uint32_t widened_accepts;
};

extern SorvexPresentationState g_sorvex_present;
// Work RAM as it was at the start of the presented frame's guest frame; the
// overlays and the drawing hooks read game state from here.
extern uint8_t g_sorvex_published_ram[0x20000];

// The state as at program start: native viewport, no target, HD off.
void SorvexPresentationInit();

void SorvexSetViewport(const SorvexViewport* viewport);
void SorvexBeginDrawing(uint32_t* pixels, uint32_t pitch);
int SorvexFrameWidth();
int SorvexFrameHeight();
void SorvexSetMode7Hd(int32_t scale, uint32_t* pixels, uint64_t capacity);
void SorvexSetGpuHd(bool on);
SnesHdFrame* SorvexGpuHdFrame();
uint32_t SorvexGpuHdGridCount();
SnesHdFrame* SorvexGpuHdGridFrame(uint32_t i);
uint32_t* SorvexHdFrame();
int32_t SorvexHdScale();
void SorvexSetDeferredPresentation(bool on);
void SorvexSetMenuAudioOnly(bool on);
// Destroys every prepared GPU HD frame (the pane count becomes 0).
void SorvexDropGpuHdFrames();

// Pre-opcode hook of guest PC $00:DCC6: accepts projected positions that lie
// in the widened side areas and continues at $00:DCD3.
constexpr uint32_t kSorvexWidenedHookPc = 0x00DCC6;
constexpr uint32_t kSorvexWidenedAcceptPc = 0x00DCD3;
void widened_projection(CpuState* cpu, uint32_t pc24);
