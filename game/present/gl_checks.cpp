// HD parity self-test of one GPU image: the result texture read back and
// 561 of its pixels compared with the CPU reference renderer. Runs only when
// SORVEX_TEST_HD_PARITY is set, on a size change and every 90th call.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/present/gl_presenter.h"
#include "game/capture/hd_console_check.h"
#include "game/shell_flags.h"
#include "render/hd_gpu.h"
#include "snes/hd_frame.h"

namespace {
// Compares a finished GPU image with the CPU renderer at points spread over its area.
// sorvex_gl_hd_check takes the slot for its index, uses the size and counter stored there to
// decide whether a comparison is due, reads the texture back and asks the CPU renderer for one
// pixel per sample point. A call that is not due counts as a pass. A mismatch makes the call
// return false and sets g_selftest_failed, so the caller drops the image and the process remembers
// the failure.
struct CheckSlot {
  uint32_t width, height;
  uint32_t calls;
};
CheckSlot s_slots[5];
}  // namespace

void sorvex_gl_checks_reset_for_test() {
  // A zeroed slot matches no real image size, so the next check for each index runs at once
  // instead of waiting for its counter.
  for (CheckSlot& s : s_slots) s = CheckSlot{};
}

static bool parity_requested() { return getenv("SORVEX_TEST_HD_PARITY") != nullptr; }

static unsigned camera_lines(const SnesHdView& view) {
  unsigned n = 0;
  for (uint32_t i = 0; i < view.lineCount; i++) n += view.lines[i].kind == kHdKindCamera;
  return n;
}

static bool has_fractional_camera(const SnesHdView& view) {
  for (uint32_t i = 0; i < view.lineCount; i++) {
    const SnesHdLine& line = view.lines[i];
    if (line.kind != kHdKindCamera) continue;
    // One camera component with a fractional part is enough; lines of other kinds are skipped
    // because their camera values do not count here.
    for (double c : line.camera)
      if (c != std::floor(c)) return true;
  }
  return false;
}

// Reads the texture's level 0 as BGRA bytes, putting back every state it touches.
static void read_texture(uint32_t texture, uint32_t* out) {
  GLint active = 0, bound = 0, pack_buffer = 0, row_length = 0, alignment = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // With a pack buffer bound, GL would take the out pointer as an offset into that buffer instead
  // of a memory address.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  glActiveTexture(static_cast<GLenum>(active));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
  glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

bool sorvex_gl_hd_check(const SnesHdFrame* frame, const SnesHdGpuResult* result, uint32_t scale, uint32_t index) {
  // The index is tested before the environment variable, so a bad index fails even when the
  // self-test is off.
  if (index > 4) return false;
  if (!parity_requested()) return true;
  if (!result) return false;
  CheckSlot& slot = s_slots[index];
  if (slot.width == result->width && slot.height == result->height) {
    // A size change runs the check and leaves calls at 1. The next 89 calls see 1 to 89 and return
    // early; the one after sees 90 and checks again.
    if (slot.calls++ % 90 != 0) return true;
  } else {
    slot.width = result->width;
    slot.height = result->height;
    slot.calls = 1;
  }
  SnesHdView view;
  if (!SnesHdFrameView(frame, &view)) return false;
  const uint64_t W = result->width, H = result->height;
  auto* pixels = static_cast<uint32_t*>(malloc(W * H * 4 + 4));
  if (!pixels) return false;
  read_texture(result->texture, pixels);
  const unsigned fractional = has_fractional_camera(view) ? 1 : 0;
  unsigned mismatches = 0;
  for (uint64_t j = 0; j <= 16; j++) {
    for (uint64_t k = 0; k <= 32; k++) {
      // Shifting by 5 and 4 divides by 32 and 16, so the samples include the first and last column
      // and row. With W = 1024, k = 0, 16 and 32 give columns 0, 511 and 1023.
      const uint64_t r = k * (W - 1) >> 5, t = j * (H - 1) >> 4;
      // Maps the centre of a target pixel to the scaled source pixel under it, in integers. With
      // view.width 256, scale 4 and W = 512, column 0 gives 1 * 1024 / 1024 = 1 and column 511
      // gives 1023.
      const int64_t sx = static_cast<int64_t>((2 * r + 1) * view.width * scale / (2 * W));
      const int64_t sy = static_cast<int64_t>((2 * t + 1) * scale * view.lineCount / (2 * H));
      uint32_t reference = 0;
      const bool ok = SnesHdFrameRenderRegion(frame, static_cast<int>(scale), static_cast<int>(sx),
                                              static_cast<int>(sy), 1, 1, &reference, 4);
      // Alpha is masked off, and a reference pixel that cannot be rendered counts as a mismatch.
      if (!ok || ((pixels[t * W + r] ^ reference) & 0xFFFFFF) != 0) mismatches++;
    }
  }
  fprintf(stderr,
          "[sorvex-hd-parity] scale=%u source=%ux%u target=%ux%u checked=%u mismatches=%u fractional_camera=%u "
          "pane=%u\n",
          scale, view.width, view.lineCount, result->width, result->height, 561u, mismatches, fractional, index);
  // How much of the GPU's picture is resampled: source pixels whose part
  // of the picture holds more than one colour.
  {
    uint32_t blocks = 0;
    const uint32_t mixed = SorvexHdMixedBlocks(pixels, static_cast<uint32_t>(W), static_cast<uint32_t>(H),
                                               static_cast<uint32_t>(W), view.width, view.lineCount, &blocks);
    fprintf(stderr, "[sorvex-hd-resample] pane=%u path=gpu scale=%u target=%ux%u mixed=%u blocks=%u\n", index, scale,
            static_cast<unsigned>(W), static_cast<unsigned>(H), mixed, blocks);
  }
  // Which kind of picture was checked: a Mode 7 view's lines are camera lines.
  fprintf(stderr, "[sorvex-hd-parity-lines] pane=%u camera=%u of %u\n", index, camera_lines(view), view.lineCount);
  free(pixels);
  if (mismatches) {
    g_selftest_failed = 1;
    return false;
  }
  return true;
}
