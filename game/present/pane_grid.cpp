// Pane grid of the 3-4 player split screen on the GPU path: each pane's HD
// image is rendered at its cell size and blitted into one grid texture in a
// 2 x 2 layout. Every GL state the grid changes is saved first and put back
// whether it succeeds or not. With SORVEX_TEST_HD_PARITY set, the grid is
// sampled against its panes (on a size or count change and every 90th time).
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

#include "game/present/gl_presenter.h"
#include "game/present/present_output.h"
#include "game/present/presentation_state.h"
#include "game/shell_flags.h"
#include "render/hd_gpu.h"
#include "snes/hd_frame.h"

namespace {

// Builds one texture out of three or four separately rendered panes. present_compose_grid first
// settles the target size, then saves the GL state, and for each pane renders, checks and blits
// into its cell before going on to the next. The saved state brackets the whole drawing part, so a
// failure inside the loop breaks out of it and does not return directly. The grid texture and both
// framebuffers live in the presenter and are reused between frames. When parity is due, pixels
// sampled from the panes are compared with the same places in the finished grid.
struct GridState {
  GLint draw_fb, read_fb, active_texture, texture0, unpack_buffer, pack_buffer;
  GLboolean scissor, srgb;
  GLboolean mask[4];
  GLfloat clear[4];
};

// Besides saving, this selects texture unit 0 and unbinds the pixel buffers, which the rest of the
// grid code relies on.
void save_state(GridState* s) {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_fb);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s->read_fb);
  // The active unit is read before the switch to unit 0; the binding read after it is then that of
  // unit 0.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s->active_texture);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->texture0);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s->pack_buffer);
  // A bound unpack or pack buffer would turn the pointers given to glTexImage2D and glReadPixels
  // into buffer offsets.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  s->scissor = glIsEnabled(GL_SCISSOR_TEST);
  s->srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  glGetBooleanv(GL_COLOR_WRITEMASK, s->mask);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s->clear);
}

void set_enabled(GLenum cap, GLboolean on) {
  if (on) glEnable(cap);
  else glDisable(cap);
}

void restore_state(const GridState& s) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_fb));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(s.read_fb));
  set_enabled(GL_SCISSOR_TEST, s.scissor);
  set_enabled(GL_FRAMEBUFFER_SRGB, s.srgb);
  glColorMask(s.mask[0], s.mask[1], s.mask[2], s.mask[3]);
  glClearColor(s.clear[0], s.clear[1], s.clear[2], s.clear[3]);
  // The saved binding belongs to unit 0, so it is put back there before the old active unit is
  // selected again.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture0));
  glActiveTexture(static_cast<GLenum>(s.active_texture));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.unpack_buffer));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(s.pack_buffer));
}

// Reads from whichever framebuffer is bound for reading, so callers bind the pane or the grid
// first.
uint32_t read_pixel(int x, int y) {
  uint32_t px = 0;
  glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &px);
  return px;
}

// Whether this grid presentation runs the parity test.
bool grid_parity_due(uint32_t tw, uint32_t th, uint32_t count) {
  static uint32_t last_w, last_h, last_count, counter;
  const bool requested = getenv("SORVEX_TEST_HD_PARITY") != nullptr;
  bool due;
  // The counter moves only while the test is requested. After a change it holds 1, so 89 unchanged
  // grids are skipped and the next one, at 90, is tested.
  if (tw == last_w && th == last_h && count == last_count) due = requested && counter++ % 90 == 0;
  else {
    due = requested;
    counter = 1;
  }
  last_w = tw;
  last_h = th;
  last_count = count;
  return due;
}

}  // namespace

// On success the image refers to the presenter's own grid texture, which the next call overwrites.
// On failure image is not written, and the caller can try another path.
bool present_compose_grid(SorvexGlPresenter* gl, uint32_t count, int w, int h, bool visible_samples,
                          SorvexTextureRef* image) {
  if (!gl || !gl->hd_gpu || count < 3 || count > 4 || w <= 0 || h <= 0) return false;
  uint32_t tw = static_cast<uint32_t>(w), th = static_cast<uint32_t>(h);
  SnesHdView view0;
  if (!SnesHdFrameView(SorvexGpuHdGridFrame(0), &view0)) return false;
  // With visible samples the grid has exactly the destination size. Otherwise the renderer says
  // how large one pane may be, and the grid is twice that in both directions.
  if (!visible_samples) {
    uint32_t aw = 0, ah = 0;
    if (!SnesHdGpuAdmit(gl->hd_gpu, view0.width, view0.lineCount, gl->hd_gpu_scale, kSorvexGpuGridBudget, &aw, &ah))
      return false;
    tw = 2 * aw;
    th = 2 * ah;
  }
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // Halving both sides roughly keeps the proportions. With a texture limit of 8192, 10000 x 8000
  // becomes 5000 x 4000, and halving goes on if that still exceeds the budget.
  while ((tw > th ? tw : th) > static_cast<uint32_t>(max_size) || static_cast<uint64_t>(tw) * th * 4 > kSorvexGpuGridBudget) {
    tw >>= 1;
    th >>= 1;
  }
  // A side of 1 would halve to a cell of size 0. The returns up to here need no restore because no
  // state has been changed yet.
  if (tw <= 1 || th <= 1) return false;

  GridState saved;
  save_state(&saved);
  if (!gl->grid_texture.name) glGenTextures(1, &gl->grid_texture.name);
  if (!gl->grid_framebuffer) glGenFramebuffers(1, &gl->grid_framebuffer);
  if (!gl->read_framebuffer) glGenFramebuffers(1, &gl->read_framebuffer);
  glBindTexture(GL_TEXTURE_2D, gl->grid_texture.name);
  if (gl->grid_texture.width != tw || gl->grid_texture.height != th) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(tw), static_cast<GLsizei>(th), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    gl->grid_texture.width = static_cast<uint16_t>(tw);
    gl->grid_texture.height = static_cast<uint16_t>(th);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl->grid_framebuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->grid_texture.name, 0);
  bool ok = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // A leftover scissor box would clip both the clear and the blits, a colour mask would limit the
  // clear, and sRGB conversion could alter the copied values.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.f, 0.f, 0.f, 1.f);
  // With three panes nothing is blitted into the fourth cell, so this clear is what makes it
  // black.
  glClear(GL_COLOR_BUFFER_BIT);

  const bool parity = grid_parity_due(tw, th, count);
  const int hw = static_cast<int>(tw / 2), hh = static_cast<int>(th / 2);
  unsigned mismatches = 0;
  uint32_t rendered = 0;
  for (uint32_t i = 0; ok && i < count; i++) {
    // Bit 0 of the index picks the column, and indices 2 and 3 take the second row. The far cells
    // run to the full size, so an odd width of 641 splits into 320 and 321 with no gap.
    const int x0 = (i & 1) ? hw : 0, x1 = (i & 1) ? static_cast<int>(tw) : hw;
    const int y0 = i < 2 ? 0 : hh, y1 = i < 2 ? hh : static_cast<int>(th);
    const int cw = x1 - x0, ch = y1 - y0;
    SnesHdFrame* frame = SorvexGpuHdGridFrame(i);
    SnesHdGpuResult result{};
    // The blit below writes to the draw framebuffer bound before the loop, so the renderer has to
    // leave that binding as it found it.
    if (!SnesHdGpuRender(gl->hd_gpu, frame, gl->hd_gpu_scale, static_cast<uint32_t>(cw), static_cast<uint32_t>(ch),
                         true, kSorvexGpuGridBudget, 0, 0, nullptr, nullptr, &result) ||
        !sorvex_gl_hd_check(frame, &result, gl->hd_gpu_scale, i)) {
      ok = false;
      break;
    }
    // Bound again for each pane, because the parity step at the end of the loop switches reading
    // to the grid.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->read_framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, result.texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      ok = false;
      break;
    }
    // Samples the first, middle and last column and row of the cell, so an edge that is off by one
    // shows up.
    const int cs[3] = {0, (cw - 1) / 2, cw - 1}, rs[3] = {0, (ch - 1) / 2, ch - 1};
    uint32_t samples[9];
    // The cell's pixel centres are mapped back into the pane image, which may have another size.
    // With a 512-wide image and a 256-wide cell, column 255 reads 512 * 511 / 512 = 511.
    if (parity)
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
          samples[a * 3 + b] = read_pixel(static_cast<int>(result.width * (2 * cs[a] + 1) / (2 * cw)),
                                          static_cast<int>(result.height * (2 * rs[b] + 1) / (2 * ch)));
    glBlitFramebuffer(0, 0, static_cast<GLint>(result.width), static_cast<GLint>(result.height), x0, y0, x1, y1,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (parity) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->grid_framebuffer);
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
          if (((read_pixel(x0 + cs[a], y0 + rs[b]) ^ samples[a * 3 + b]) & 0xFFFFFF) != 0) mismatches++;
    }
    rendered++;
  }
  if (ok && parity) {
    if (count == 3) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->grid_framebuffer);
      // Offsets of the last column and row within the empty cell: a 640-wide grid gives 640 - 1 -
      // 320 = 319, and 320 + 319 is column 639.
      const int ew = static_cast<int>(tw) - 1 - hw, eh = static_cast<int>(th) - 1 - hh;
      const int cs[3] = {0, ew / 2, ew}, rs[3] = {0, eh / 2, eh};
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
          if ((read_pixel(hw + cs[a], hh + rs[b]) & 0xFFFFFF) != 0) mismatches++;
    }
    fprintf(stderr, "[sorvex-grid-parity] panes=%u target=%ux%u scale=%u mismatches=%u\n", count, tw, th,
            gl->hd_gpu_scale, mismatches);
    if (mismatches) g_selftest_failed = 1;
  }
  // GL keeps an error until it is read, so one raised earlier and still pending also rejects the
  // grid.
  ok = ok && rendered == count && mismatches == 0 && glGetError() == GL_NO_ERROR;
  restore_state(saved);
  if (!ok) return false;
  // Set after the failure return, so a rejected grid leaves the previous values for whoever reads
  // them.
  gl->visible_samples = visible_samples;
  gl->effective_hd_scale = visible_samples ? gl->hd_gpu_scale : tw / view0.width;
  *image = gl->grid_texture;
  return true;
}
