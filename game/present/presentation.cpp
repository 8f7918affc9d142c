// Composition of the presented picture (see presentation.h).
#include "game/present/presentation.h"

#include <cstdlib>

#include "game/features/feature_layer.h"
#include "game/capture/hd_console_check.h"
#include "game/present/presentation_state.h"
#include "game/versus/sorvex_ui.h"
#include "game/versus/versus.h"
#include "render/renderer.h"
#include "snes/hd_frame.h"

// SorvexPresent composes one picture per call from the live session state and the viewport and
// buffers in g_sorvex_present. It drops the last GPU HD frames, then takes the first screen whose
// conditions hold. The pane and single-player paths try sealed GPU HD frames, then the CPU HD
// buffer, then plain native pixels, so a failed step falls to the next. The result is read back
// from hd_grid or hd_jobs, from hd_ready, or from the native target, so each path has to settle
// hd_ready before it returns.
static uint64_t s_presentations;

uint64_t SorvexPresentCount() { return s_presentations; }

// Course-library overlay, then the title VS MODE row, on the same pixels.
static void draw_overlays(uint32_t* pixels, int width, int height, uint32_t pitch, int scale) {
  const SorvexPresentationState& p = g_sorvex_present;
  SorvexTracksOverlay(pixels, width, height, pitch, g_sorvex_published_ram);
  SorvexUiTarget target{pixels, width, height, scale};  // rows are width x 4 bytes apart
  SorvexVsMenuDraw(&target, p.viewport.left_extension, g_sorvex_published_ram);
}

// The target must hold width x 448 pixels with no gaps between rows, since the fill uses neither a
// pitch nor a capacity.
static void wait_screen(uint32_t* output, int width) {
  const SorvexUiTarget target{output, width, 448, 1};
  for (int i = 0; i < width * 448; i++) output[i] = 0xFF000000;
  const SorvexNativeUi* atlas = SorvexLocalUi();
  const uint32_t course = static_cast<uint32_t>(SorvexLocalConfig() & 0xFFFF);
  SorvexUiCenter(atlas, target, 176, "VERSUS MODE", 1, 1);
  SorvexUiCenter(atlas, target, 208, SorvexUiCourseName(course), 1, 2);
  SorvexUiCenter(atlas, target, 240, "PLEASE WAIT", 0, 3);
}

static bool cpu_hd_set() { return g_sorvex_present.hd_scale > 0 && g_sorvex_present.hd_buffer; }

// The versus panes: GPU grid, single GPU frame, CPU HD or native.
static void present_local(double alpha) {
  SorvexPresentationState& p = g_sorvex_present;
  uint32_t* output = p.output_pixels;
  const SorvexViewport* vp = &p.viewport;
  if (p.gpu_hd && output) {
    const uint32_t count = SorvexLocalPrepareHdGrid(output, vp, alpha, p.hd_grid);
    p.hd_grid_count = count > 4 ? 4 : count;
    if (p.hd_grid_count > 0) {
      bool sealed = true;
      // The seal call stands left of the && so that it runs for each pane even after a failure: if
      // pane 0 fails, panes 1 and 2 are still sealed.
      for (uint32_t i = 0; i < p.hd_grid_count; i++) sealed = SnesHdFrameSeal(p.hd_grid[i]) && sealed;
      if (sealed) {
        p.hd_ready = false;
        return;
      }
      // One unsealed pane discards the whole grid, and the count returns to 0 before the
      // single-frame attempt.
      SorvexDropGpuHdFrames();
    }
    // Stored before sealing, so the drop below can free a frame that fails to seal.
    p.hd_jobs = SorvexLocalPrepareHd(output, vp, alpha);
    if (p.hd_jobs && SnesHdFrameSeal(p.hd_jobs)) {
      p.hd_ready = false;
      return;
    }
    SorvexDropGpuHdFrames();
  } else if (p.gpu_hd && !cpu_hd_set()) {
    p.hd_ready = false;
    return;
  }
  if (cpu_hd_set() && SorvexLocalDrawCombined(output, p.hd_buffer, p.hd_capacity, vp, alpha, p.hd_scale)) {
    p.hd_ready = true;
    return;
  }
  p.hd_ready = false;
  if (output) {
    // Offline versus has 448 rows and online 224, so a 256-pixel-wide frame passes 114688 or 57344
    // pixels.
    const int rows = SorvexLocalEnabled() && !SorvexOnlineEnabled() ? 448 : 224;
    SorvexLocalDraw(output, vp->frame_width * rows, vp, alpha, 1);
  }
}

// Single player, the title VS menu and the online title phase.
static void present_single(double alpha) {
  SorvexPresentationState& p = g_sorvex_present;
  uint32_t* output = p.output_pixels;
  const SorvexViewport* vp = &p.viewport;
  const int width = vp->frame_width;
  if (p.gpu_hd && output) {
    SnesHdFrame* frame = SorvexRendererPrepareHd(output, vp, alpha);
    if (frame) {
      p.hd_jobs = frame;
      // The overlays are drawn twice, into this zeroed layer for the HD image and into the native
      // picture, and both are attached before the frame is sealed.
      auto* layer = static_cast<uint32_t*>(calloc(static_cast<size_t>(width) * 224, 4));
      bool ok = layer != nullptr;
      if (ok) {
        draw_overlays(layer, width, 224, static_cast<uint32_t>(width) * 4, 1);
        draw_overlays(output, width, 224, p.output_pitch, 1);
        ok = SnesHdFrameSetNative(frame, output, p.output_pitch, nullptr, 0) &&
             SnesHdFrameSetOverlay(frame, layer, static_cast<size_t>(width) * 4) && SnesHdFrameSeal(frame);
      }
      free(layer);
      if (ok) {
        p.hd_ready = false;
        return;
      }
      SorvexDropGpuHdFrames();
    }
  } else if (p.gpu_hd && !cpu_hd_set()) {
    p.hd_ready = false;
    return;
  }
  if (cpu_hd_set() &&
      SorvexRendererDrawPresentation(output, p.hd_buffer, p.hd_capacity, vp, alpha, p.hd_scale)) {
    p.hd_ready = true;
    const int s = p.hd_scale;
    // The CPU HD image is packed at the scaled size: width 342 at scale 4 gives 1368 x 896 pixels
    // and a pitch of 5472 bytes.
    draw_overlays(p.hd_buffer, width * s, 224 * s, static_cast<uint32_t>(width * s * 4), s);
    return;
  }
  p.hd_ready = false;
  if (!output) return;
  SorvexRendererDraw(output, vp, alpha);
  draw_overlays(output, width, 224, p.output_pitch, 1);
}

void SorvexPresent(double alpha) {
  s_presentations++;
  SorvexPresentationState& p = g_sorvex_present;
  SorvexDropGpuHdFrames();
  const uint8_t* online = SorvexOnlineEnabled() ? SorvexOnlineCompleted() : nullptr;
  const uint8_t phase = online ? online[0x42] : 0;
  // Phases 0 and 5 go on to the tests below; without completed online state, phase is only a
  // placeholder 0.
  if (online && phase != 0 && phase != 5) {
    p.hd_ready = false;
    if (p.output_pixels) SorvexOnlineDraw(p.output_pixels, &p.viewport, 1);
    return;
  }
  // Versus is enabled but has no session to draw yet. Online phase 0 is exempt and gets the
  // single-player picture.
  if (SorvexLocalEnabled() && !SorvexLocalSession() && !(online && phase == 0)) {
    p.hd_ready = false;
    if (p.output_pixels) wait_screen(p.output_pixels, p.viewport.frame_width);
    return;
  }
  if (SorvexLocalSession()) {
    present_local(alpha);
  } else {
    present_single(alpha);
    SorvexHdConsoleCheck();
  }
}
