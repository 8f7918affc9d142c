// Output half of the presentation pipeline (see present_output.h).
#include "game/present/present_output.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

#include "framework/snes_osd.h"
#include "framework/snes_savestate_menu.h"
#include "game/capture/diagnostics.h"
#include "game/present/gl_presenter.h"
#include "game/capture/local_ui_checks.h"
#include "game/present/presentation_state.h"
#include "runtime/rtl_host.h"
#include "game/shell_flags.h"
#include "game/versus/versus.h"
#include "game/capture/window_dump.h"
#include "render/hd_gpu.h"
#include "runtime/common_cpu_infra.h"
#include "snes/hd_frame.h"

// Takes a finished frame to the window through OpenGL or the SDL renderer. present_frame picks the
// source pixels and the viewport, then present_gl or present_sdl places the image, draws the
// overlay layer, takes requested dumps and swaps. The GL path tries the pane grid first, then a
// single GPU frame, then the supplied pixels. The static textures here serve the SDL path and
// belong to its renderer; the GL path keeps its textures in the presenter.
static SDL_Texture* g_overlay_texture = nullptr;
static int s_overlay_w = 0, s_overlay_h = 0;
static SDL_Texture* g_osd_texture = nullptr;
static int s_osd_w = 0, s_osd_h = 0;

// Call this before the renderer is destroyed: SDL frees a renderer's textures with it, and these
// pointers would then dangle. Clearing them makes the next draw create new ones.
void present_release_textures() {
  if (g_overlay_texture) SDL_DestroyTexture(g_overlay_texture);
  if (g_osd_texture) SDL_DestroyTexture(g_osd_texture);
  g_overlay_texture = g_osd_texture = nullptr;
  s_overlay_w = s_overlay_h = s_osd_w = s_osd_h = 0;
}

int present_local_players() {
  // The player count sits in bits 48 to 55 of the configuration word, and zero there means two
  // players.
  const int n = static_cast<int>((SorvexLocalConfig() >> 48) & 0xFF);
  return n ? n : 2;
}

static bool split_four_way() { return SorvexLocalEnabled() && !SorvexOnlineEnabled() && present_local_players() > 2; }

void present_destination(SorvexRect* out, const SorvexViewport* viewport, int window_width, int window_height) {
  SorvexDestination(out, viewport, window_width, window_height);
  if (split_four_way()) {
    // The 2 x 2 grid needs two equal halves, so 641 becomes 640. A size of 1 is left alone because
    // clearing its low bit would give 0.
    if (out->width >= 2) out->width &= ~1;
    if (out->height >= 2) out->height &= ~1;
  }
}

SorvexRect present_filmstrip_rect(SorvexRect r) {
  // The strip takes the bottom third: a height of 300 gives a strip of 100 that starts 200 lower.
  // Heights up to 2 still give a strip of one pixel.
  const int h3 = r.height > 2 ? r.height / 3 : 1;
  r.y += r.height - h3;
  r.height = h3;
  return r;
}

// Whole steps of 448 lines: 448 to 895 gives 1, 896 gives 2, and smaller windows stay at 1 instead
// of dropping to 0.
int present_osd_scale(int window_height) { return window_height > 447 ? window_height / 448 : 1; }

// Draws a cached streaming texture of ARGB pixels with alpha blending.
static void sdl_draw_image(SDL_Renderer* renderer, SDL_Texture** cache, int* cw, int* ch, const uint32_t* pixels,
                           int w, int h, const SDL_Rect& dst) {
  // The texture's size is fixed when it is created, so a new image size needs a new texture.
  // Images of the same size reuse it, and their pixels are uploaded again on each call.
  if (*cache && (*cw != w || *ch != h)) {
    SDL_DestroyTexture(*cache);
    *cache = nullptr;
  }
  if (!*cache) {
    *cache = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!*cache) return;  // tried again next time
    SDL_SetTextureBlendMode(*cache, SDL_BLENDMODE_BLEND);
    *cw = w;
    *ch = h;
  }
  SDL_UpdateTexture(*cache, nullptr, pixels, w * 4);
  SDL_RenderCopy(renderer, *cache, nullptr, &dst);
}

void present_osd(SorvexPresenter* presenter) {
  const uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  if (presenter && snes_osd_image(&pixels, &w, &h) && pixels && w > 0 && h > 0) {
    const int k = present_osd_scale(presenter->window_height);
    // The 12-pixel margin is in window pixels and does not grow with the scale.
    const SorvexRect r{12, 12, w * k, h * k};
    if (presenter->gl) {
      sorvex_gl_draw_overlay(presenter->gl, pixels, w, h, &r, presenter->window_height);
    } else if (presenter->renderer) {
      sdl_draw_image(presenter->renderer, &g_osd_texture, &s_osd_w, &s_osd_h, pixels, w, h,
                     SDL_Rect{r.x, r.y, r.width, r.height});
    }
  }
  // Runs even when there was nothing to draw or no presenter, so the display's bookkeeping follows
  // each call and not each visible image.
  snes_osd_present_done();
}

// The modal overlay and the display above the frame.
static void draw_overlay_layer(SorvexPresenter* p, const uint32_t* overlay, int ow, int oh, int browser) {
  // Without an overlay only the on-screen display is drawn. The rewind filmstrip gets the display
  // on top of it, while the save-state browser suppresses it, and with it the call to
  // snes_osd_present_done.
  if (!overlay) {
    present_osd(p);
    return;
  }
  SorvexRect r;
  SorvexDestination(&r, &p->viewport, p->window_width, p->window_height);
  if (browser) snes_savestate_menu_viewport(p->window_width, p->window_height, &r.x, &r.y, &r.width, &r.height);
  else r = present_filmstrip_rect(r);
  if (ow >= 1 && oh >= 1) {
    if (p->gl) sorvex_gl_draw_overlay(p->gl, overlay, ow, oh, &r, p->window_height);
    else
      sdl_draw_image(p->renderer, &g_overlay_texture, &s_overlay_w, &s_overlay_h, overlay, ow, oh,
                     SDL_Rect{r.x, r.y, r.width, r.height});
  }
  if (!browser) present_osd(p);
}

// One dump per kind and process, taken before the swap.
static void overlay_dumps(SorvexPresenter* p, const uint32_t* overlay, int browser) {
  static bool done[2];
  if (!overlay) return;
  const char* path = getenv(browser ? "SORVEX_OVERLAY_DUMP" : "SORVEX_REWIND_DUMP");
  if (!path || !*path || done[browser ? 1 : 0]) return;
  // Set before the dump is written, so a failed write is not tried again on the next frame.
  done[browser ? 1 : 0] = true;
  dump_presenter(p, path);
  fprintf(stderr, "[sorvex-overlay] wrote %s (%dx%d, %s)\n", path, p->window_width, p->window_height,
          browser ? "save-state browser" : "rewind filmstrip");
}

static void compare_dump(SorvexPresenter* p) {
  static bool done = false;
  const char* path = getenv("SORVEX_COMPARE_DUMP");
  // The one dump is used up only once the whole condition holds; until then later frames test it
  // again.
  if (done || !g_compare_mode7 || !path || !*path || g_ram[0x54] != 2 || g_ram[0x55] <= 1) return;
  done = true;
  dump_presenter(p, path);
}

static bool full_target_requested() {
  // Read once on the first call, so changing the variable while the program runs has no effect.
  static const bool on = getenv("SORVEX_HD_FULL_TARGET") != nullptr;
  return on;
}

// The single prepared GPU frame rendered at the destination, when it can be.
static bool render_single_gpu_frame(SorvexGlPresenter* gl, int src_w, int src_h, int w, int h, bool visible,
                                    SorvexTextureRef* image) {
  SnesHdFrame* frame = SorvexGpuHdFrame();
  SnesHdView view;
  SnesHdGpuResult result{};
  if (!frame || !gl->hd_gpu || !SnesHdFrameView(frame, &view)) return false;
  // The prepared frame must have the same size as the source image. Otherwise it is refused and
  // the caller shows the supplied pixels.
  if (static_cast<int>(view.width) != src_w || static_cast<int>(view.lineCount) != src_h) return false;
  if (!SnesHdGpuRender(gl->hd_gpu, frame, gl->hd_gpu_scale, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                       visible, kSorvexGpuFrameBudget, 0, 0, nullptr, nullptr, &result))
    return false;
  // Index 4 keeps the single frame's size and counter apart from those of grid panes 0 to 3.
  if (!sorvex_gl_hd_check(frame, &result, gl->hd_gpu_scale, 4)) return false;
  gl->visible_samples = visible;
  // Without visible samples the scale follows from the size actually rendered: a 1024-wide result
  // of a 256-wide view gives 4.
  gl->effective_hd_scale = visible ? gl->hd_gpu_scale : result.width / view.width;
  *image = SorvexTextureRef{result.texture, static_cast<uint16_t>(result.width), static_cast<uint16_t>(result.height)};
  return true;
}

static void present_gl(SorvexPresenter* p, const uint32_t* src, int src_w, int src_h, const SorvexViewport& vp,
                       const uint32_t* overlay, int ow, int oh, int browser) {
  SorvexGlPresenter* gl = p->gl;
  const uint64_t t0 = SorvexDiagnosticsBegin();
  // In comparison mode the window is split into two halves and the destination is computed for one
  // of them, so both pictures get the same size.
  const int W = g_compare_mode7 ? p->window_width / 2 : p->window_width, H = p->window_height;
  SorvexRect d;
  present_destination(&d, &vp, W, H);
  const bool linear = p->linear_filtering;
  // A preset or linear filtering works on the whole HD image, so rendering just the samples that
  // reach the window is limited to plain nearest output.
  const bool visible = !gl->preset && !linear && !full_target_requested();
  SorvexTextureRef image{};
  bool hd_image = false;
  const uint32_t panes = SorvexGpuHdGridCount();
  if ((panes == 3 || panes == 4) && d.width > 0 && d.height > 0)
    hd_image = present_compose_grid(gl, panes, d.width, d.height, visible, &image);
  // Noted apart from the result, because the messages below must tell a GPU frame that failed from
  // one that was not prepared.
  const bool had_frame = SorvexGpuHdFrame() != nullptr;
  if (!hd_image && had_frame && d.width > 0 && d.height > 0)
    hd_image = render_single_gpu_frame(gl, src_w, src_h, d.width, d.height, visible, &image);
  gl->hd_image_presented = hd_image;
  if (g_compare_mode7 && had_frame && !hd_image) Die("Mode 7 comparison requires the HD GPU renderer");
  // The flag lives in the presenter, so the message comes once per presenter and again after a new
  // init.
  if ((had_frame || panes > 0) && !hd_image && !gl->fallback_warned) {
    fprintf(stderr, "[sorvex-hd] GPU frame unavailable; presenting the supplied fallback image\n");
    gl->fallback_warned = true;
  }
  // Comparison mode needs this upload even when the HD image succeeded, because the left half
  // shows the frame texture. With no source pixels, the texture keeps its earlier content.
  if (!hd_image || g_compare_mode7) {
    if (src && src_w > 0 && src_h > 0) sorvex_gl_upload_frame(gl, src, src_w, src_h);
    if (!hd_image) image = gl->frame_texture;
  }
  SorvexDiagnosticsEnd(3, t0);
  const uint64_t t1 = SorvexDiagnosticsBegin();
  glViewport(0, 0, p->window_width, p->window_height);
  glClearColor(0.f, 0.f, 0.f, 1.f);
  // Clears the whole window, which leaves black around a destination smaller than the window.
  glClear(GL_COLOR_BUFFER_BIT);
  // The HD picture goes to the right half in comparison mode. Y is turned into a bottom-left
  // origin: with H = 1080, a 900-pixel picture at d.y = 0 starts at 180.
  const int X = d.x + (g_compare_mode7 ? W : 0), Y = H - d.y - d.height;
  if (d.width > 0 && d.height > 0 && image.name) {
    if (gl->preset) {
      glBindVertexArray(gl->quad1_vao);
      // The presenter's own frame texture goes by reference: a preset that
      // keeps earlier frames hands back another texture to fill next.
      GlslShader_SetLinearFiltering(gl->preset, linear);
      GlslShader_Render(gl->preset, hd_image ? &image : &gl->frame_texture, X, Y, d.width, d.height);
      glBindVertexArray(0);
    } else {
      // Exact nearest is kept for the HD image; the frame texture uses GL's own nearest filter.
      sorvex_gl_draw_texture(gl, image.name, X, Y, d.width, d.height, linear, hd_image && !linear);
    }
    if (g_compare_mode7)
      sorvex_gl_draw_texture(gl, gl->frame_texture.name, d.x, Y, d.width, d.height, false, false);
  }
  SorvexDiagnosticsEnd(4, t1);
  draw_overlay_layer(p, overlay, ow, oh, browser);
  // Dumps come before the swap because the back buffer's content is undefined after it.
  overlay_dumps(p, overlay, browser);
  const uint64_t t2 = SorvexDiagnosticsBegin();
  local_ui_presented(p);
  compare_dump(p);
  SDL_GL_SwapWindow(gl->window ? gl->window : p->window);
  SorvexDiagnosticsEnd(5, t2);
}

static void present_sdl(SorvexPresenter* p, const uint32_t* src, int src_w, int src_h, const SorvexViewport& vp,
                        const uint32_t* overlay, int ow, int oh, int browser) {
  if (!p->renderer) return;
  const uint64_t t0 = SorvexDiagnosticsBegin();
  const SDL_Rect source{0, 0, src_w, src_h};
  // The update covers just the source rectangle, and the copy below reads the same rectangle, so
  // the texture may be larger than the frame.
  if (p->texture && src && src_w > 0 && src_h > 0) SDL_UpdateTexture(p->texture, &source, src, src_w * 4);
  SorvexDiagnosticsEnd(3, t0);
  const uint64_t t1 = SorvexDiagnosticsBegin();
  SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
  SDL_RenderClear(p->renderer);
  SorvexRect d;
  present_destination(&d, &vp, p->window_width, p->window_height);
  if (p->texture && d.width > 0 && d.height > 0) {
    const SDL_FRect dst{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.width),
                        static_cast<float>(d.height)};
    SDL_RenderCopyF(p->renderer, p->texture, &source, &dst);
  }
  draw_overlay_layer(p, overlay, ow, oh, browser);
  overlay_dumps(p, overlay, browser);
  // This span includes the overlay layer and its dumps, while the GL path ends the same span
  // before them, so the two timings do not compare directly.
  SorvexDiagnosticsEnd(4, t1);
  const uint64_t t2 = SorvexDiagnosticsBegin();
  local_ui_presented(p);
  SDL_RenderPresent(p->renderer);
  SorvexDiagnosticsEnd(5, t2);
}

void present_frame(SorvexPresenter* presenter, const uint32_t* overlay, int overlay_width, int overlay_height,
                   int browser) {
  if (!presenter) return;
  const uint32_t* hd = SorvexHdFrame();
  const uint32_t* src = hd ? hd : presenter->frame_pixels;
  const int scale = SorvexHdScale();
  // A frame height of zero in the presenter means the current global frame height applies.
  const int frame_height = presenter->frame_height ? presenter->frame_height : SorvexFrameHeight();
  const int src_w = presenter->frame_width * scale, src_h = frame_height * scale;
  // A copy, so halving the aspect below does not add up from frame to frame in the presenter.
  SorvexViewport vp = presenter->viewport;
  // Two panes stacked: each pane keeps the viewport's shape.
  if ((SorvexLocalEnabled() || frame_height == 448) && !SorvexOnlineEnabled() && present_local_players() <= 2)
    vp.aspect /= 2;
  if (presenter->gl) present_gl(presenter, src, src_w, src_h, vp, overlay, overlay_width, overlay_height, browser);
  else present_sdl(presenter, src, src_w, src_h, vp, overlay, overlay_width, overlay_height, browser);
}

// The GL branch acts on the current context, so that context must be current here. The log shows
// both the requested and the effective value, because a driver may refuse or replace the request.
void set_presentation_sync(bool gl, SDL_Renderer* renderer) {
  int requested = 0, effective = -99;
  if (gl) {
    requested = SorvexPresentationSwapInterval(&g_video);
    if (SDL_GL_SetSwapInterval(requested) != 0)
      fprintf(stderr, "[sorvex-display] Cannot set swap interval %d: %s\n", requested, SDL_GetError());
    effective = SDL_GL_GetSwapInterval();
  } else {
    SDL_RenderSetVSync(renderer, 0);
    // SDL2 reports the renderer's vsync through its flags.
    SDL_RendererInfo info;
    // Here 1 and 0 mean vsync on and off, and -2 means there was no renderer or SDL could not
    // describe it.
    effective = renderer && SDL_GetRendererInfo(renderer, &info) == 0
                    ? ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0)
                    : -2;
  }
  fprintf(stderr, "[sorvex-display] Swap interval requested=%d effective=%d\n", requested, effective);
  SorvexDiagnosticsEvent("swap_interval", effective);
}
