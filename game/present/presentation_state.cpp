// Presentation state and the widescreen visibility hook (see
// presentation_state.h).
#include "game/present/presentation_state.h"

#include <cstdio>

#include "game/run_frame.h"
#include "game/versus/versus.h"
#include "render/renderer.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "snes/hd_frame.h"
#include "snes/ppu.h"

// Keeps the one presentation record that drawing, composition and output share, and keeps its
// cached HD pictures in step with the settings. Setters that change the frame width or an HD mode
// clear hd_ready, drop the prepared GPU frames, or both, so the queries don't hand out a picture
// of the old layout. The record owns the GPU frames but not the pixel buffers. The visibility hook
// reads the same viewport to decide how far beyond the native screen an object may lie.
SorvexPresentationState g_sorvex_present = {{256, 0, 4.0 / 3.0, 0}, nullptr, 0, false, nullptr, {},
                                            0, 0, nullptr, 0, false, false, false, false, 0};
uint8_t g_sorvex_published_ram[0x20000];

void SorvexDropGpuHdFrames() {
  SorvexPresentationState& p = g_sorvex_present;
  SnesHdFrameDestroy(p.hd_jobs);
  p.hd_jobs = nullptr;
  // Visits all four slots whatever hd_grid_count says, and clears each pointer so that a repeated
  // drop can't free a frame twice.
  for (SnesHdFrame*& f : p.hd_grid) {
    SnesHdFrameDestroy(f);
    f = nullptr;
  }
  p.hd_grid_count = 0;
}

void SorvexPresentationInit() {
  // Must come before the assignment, which would overwrite the owned pointers and leak their
  // frames.
  SorvexDropGpuHdFrames();
  g_sorvex_present = SorvexPresentationState{};
  g_sorvex_present.viewport = SorvexViewport{256, 0, 4.0 / 3.0, 0};
}

void SorvexSetViewport(const SorvexViewport* viewport) {
  if (!viewport) return;
  SorvexPresentationState& p = g_sorvex_present;
  // Only a new width invalidates the pictures; a change of aspect or extension alone keeps them.
  if (viewport->frame_width != p.viewport.frame_width) {
    if (!SorvexLocalSession()) SorvexRendererReset();
    p.hd_ready = false;
    SorvexDropGpuHdFrames();
  }
  p.viewport = *viewport;
}

void SorvexBeginDrawing(uint32_t* pixels, uint32_t pitch) {
  g_sorvex_present.output_pixels = pixels;
  g_sorvex_present.output_pitch = pitch;
  if (g_ppu) PpuBeginDrawing(g_ppu, pixels, pitch, 1);
}

int SorvexFrameWidth() { return g_sorvex_present.viewport.frame_width; }
int SorvexFrameHeight() { return SorvexLocalEnabled() && !SorvexOnlineEnabled() ? 448 : 224; }

void SorvexSetMode7Hd(int32_t scale, uint32_t* pixels, uint64_t capacity) {
  SorvexPresentationState& p = g_sorvex_present;
  if (pixels && scale > 0 && SorvexValidHdScale(static_cast<unsigned>(scale))) {
    // Repeating the same scale and buffer keeps the finished image valid.
    if (scale != p.hd_scale || pixels != p.hd_buffer) p.hd_ready = false;
    p.hd_scale = scale;
    p.hd_buffer = pixels;
    p.hd_capacity = capacity;
    return;
  }
  if (p.hd_scale != 0 || pixels != p.hd_buffer) p.hd_ready = false;
  p.hd_scale = 0;
  p.hd_buffer = nullptr;
  p.hd_capacity = 0;
}

void SorvexSetGpuHd(bool on) {
  g_sorvex_present.gpu_hd = on;
  SorvexDropGpuHdFrames();
}

SnesHdFrame* SorvexGpuHdFrame() { return g_sorvex_present.hd_jobs; }
uint32_t SorvexGpuHdGridCount() { return g_sorvex_present.hd_grid_count; }

SnesHdFrame* SorvexGpuHdGridFrame(uint32_t i) {
  return i < g_sorvex_present.hd_grid_count && i < 4 ? g_sorvex_present.hd_grid[i] : nullptr;
}

// The single-player image also needs a renderer frame behind it; a local session doesn't.
static bool hd_image_current() {
  const SorvexPresentationState& p = g_sorvex_present;
  return p.hd_ready && p.hd_buffer && (SorvexLocalSession() || SorvexRendererHasFrame());
}

uint32_t* SorvexHdFrame() { return hd_image_current() ? g_sorvex_present.hd_buffer : nullptr; }
int32_t SorvexHdScale() { return hd_image_current() ? g_sorvex_present.hd_scale : 1; }

void SorvexSetDeferredPresentation(bool on) { g_sorvex_present.deferred_presentation = on; }

// A shell menu may hold the guest only offline: online the peers' frames must
// keep running.
void SorvexSetMenuAudioOnly(bool on) { g_sorvex_present.menu_audio_only = on && !SorvexOnlineEnabled(); }

void widened_projection(CpuState* cpu, uint32_t) {
  SorvexPresentationState& p = g_sorvex_present;
  if (!cpu || !p.viewport.widened) return;
  const int x = static_cast<int16_t>(cpu->A);
  const int e = p.viewport.left_extension;
  // With an extension of 43, the hook accepts x from -75 to -33 and from 288 to 330. Elsewhere it
  // returns with the CPU untouched.
  if (x >= -32 && x <= 287) return;       // on screen or in the guest's own margin
  if (x < -32 - e || x > e + 287) return;  // beyond the widened view
  cpu->Z = 0;
  // Sets the flags as if x had been compared with e + 288. For e = 43, the largest accepted x,
  // 330, gives -1, so the result is negative and not zero, as Z = 0 states.
  cpu->N = static_cast<uint8_t>((static_cast<uint16_t>(x - e - 288) >> 15) & 1);
  interp_bridge_pre_opcode_redirect(kSorvexWidenedAcceptPc);
  p.widened_accepts++;
  // Logs the first four accepts and then every 600th, to keep the output short.
  if (p.widened_accepts <= 4 || p.widened_accepts % 600 == 0)
    fprintf(stderr, "[sorvex-visibility] frame=%u x=%d extra=%d accepted=%u\n", g_sorvex_frame.host_frames, x, e,
            p.widened_accepts);
}
