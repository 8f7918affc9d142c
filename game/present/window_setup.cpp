// Device set-up of a game session (see window_setup.h).
#include "game/present/window_setup.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/audio_stream.h"
#include "game/features/feature_layer.h"
#include "game/gamepad.h"
#include "game/input_config.h"
#include "game/present/presentation_state.h"
#include "launcher/window_title.h"
#include "runtime/rtl_host.h"
#include "game/capture/selftest.h"
#include "game/shell_flags.h"
#include "game/versus/versus.h"
#include "render/hd_gpu.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_frame.h"

// Builds and tears down the devices of a session around one SorvexDevices record. Small pure
// functions choose the GL version, the HD scale and the window size; SorvexDevicesCreateWindow
// acts on them, falling back from GL to the SDL renderer, then allocates the frame buffers and
// sets the first viewport. The viewport functions can run again later, but need the window, the
// presentation path and the frame buffer to exist. SorvexDevicesDestroy unhooks the buffers from
// the drawing code before it frees them.
static int s_test_max_texture_scale = 0;
static bool s_test_refuse_gl4 = false;

// The values are read while the window and its textures are being made, so they must be set before
// SorvexDevicesCreateWindow.
void sorvex_window_set_test_faults(int max_texture_scale, bool refuse_gl4) {
  s_test_max_texture_scale = max_texture_scale;
  s_test_refuse_gl4 = refuse_gl4;
}

// The order of the tests is the priority: the comparison view wins over the settings. Only the
// exact text "0" turns the GPU renderer off; unset or any other text leaves it wanted. With Mode 7
// on and "0" set, the CPU draws HD, and the shader alone decides between GL 3.3 and the SDL
// renderer.
SorvexWindowPath sorvex_window_path(bool compare, bool mode7_enabled, const char* hd_gpu_env, bool shader) {
  const bool gpu_off = hd_gpu_env && strcmp(hd_gpu_env, "0") == 0;
  if (compare) return {40, true, false};
  if (mode7_enabled && gpu_off) return {shader ? 33 : 0, false, true};
  if (mode7_enabled) return {40, true, false};
  if (shader) return {33, false, false};
  return {0, false, false};
}

// A result of 1 means native resolution. The comparison view asks for 16 whatever the settings
// hold.
int sorvex_requested_hd_scale(bool compare, bool mode7_enabled, unsigned mode7_scale) {
  if (compare) return 16;
  return mode7_enabled ? static_cast<int>(mode7_scale) : 1;
}

int sorvex_scale_step_down(int scale) {
  if (scale > 4) return 4;
  if (scale >= 3) return 2;
  return 1;
}

// Scales above 4 skip straight to one that fits: 684 x 4 is 2736, hence the test against 2735.
// From scale 10 (6840 wide), a limit of 4096 gives 4 and a limit of 2048 gives 2. Scale 1 is
// returned even if it does not fit.
int sorvex_gl_cpu_hd_scale(int scale, int max_texture_size) {
  if (max_texture_size <= 0) return scale;
  while (scale > 1 && 684ll * scale > max_texture_size)
    scale = scale > 4 ? (max_texture_size > 2735 ? 4 : 2) : sorvex_scale_step_down(scale);
  return scale;
}

void sorvex_window_size(int window_scale, bool compare, double online_aspect, int* width, int* height) {
  const int s = window_scale >= 1 && window_scale <= 8 ? window_scale : 3;
  *height = 192 * s;
  *width = 256 * s;
  if (compare) *width *= 2;
  // Runs last, so it replaces the doubled comparison width too. At scale 3 the height is 576, and
  // an aspect of 16/9 gives a width of 1024; the 0.5 rounds to the nearest pixel.
  if (online_aspect > 0) *width = static_cast<int>(*height * online_aspect + 0.5);
}

// Counts pixels, not bytes, and scales both width and height. The 448-line frame has 612,864
// pixels at scale 1 and 9,805,824 at scale 4.
uint64_t sorvex_hd_frame_pixels(bool vs_menu, int scale) {
  const uint64_t base = vs_menu ? 1368ull * 448 : 1368ull * static_cast<uint64_t>(SorvexFrameHeight());
  return base * static_cast<uint64_t>(scale) * static_cast<uint64_t>(scale);
}

const char* sorvex_window_title() {
  return g_compare_mode7 ? "Sorvex Veloria | HD OFF (left) | HD ON 16x (right) | F1 grid, F2 straight, "
                           "F3 turn | P play/pause"
                         : kWindowTitle;
}

static SDL_Window* make_window(int width, int height, bool gl) {
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (gl) flags |= SDL_WINDOW_OPENGL;
  // Only the presence of the variable counts; an empty value hides the window too.
  if (getenv("SORVEX_TEST_LOCAL_UI_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* window =
      SDL_CreateWindow(sorvex_window_title(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  window_title_set(window, nullptr);
  return window;
}

static void request_gl4() {
  sorvex_gl_prepare_window_gl4();
  // A version no driver offers makes the 4.0 context fail for the test.
  if (s_test_refuse_gl4) SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 9);
}

// Keeps the GPU renderer only when it has its double-precision program.
static void attach_hd_gpu(SorvexDevices* d) {
  d->gl.hd_gpu = SnesHdGpuCreate();
  if (d->gl.hd_gpu && !SnesHdGpuSupportsAffine(d->gl.hd_gpu)) {
    SnesHdGpuDestroy(d->gl.hd_gpu);
    d->gl.hd_gpu = nullptr;
  }
  // The comparison view has no CPU fallback, so a missing GPU renderer ends the program here,
  // while a normal session goes on with hd_gpu_active false.
  if (!d->gl.hd_gpu && g_compare_mode7) Die("Mode 7 comparison requires OpenGL 4 HD rendering");
  d->hd_gpu_active = d->gl.hd_gpu != nullptr;
}

static SDL_Texture* make_texture(SDL_Renderer* renderer, int scale, bool vs_menu) {
  // A negative limit refuses scale 1 as well, which drives the caller into its fatal branch.
  if (s_test_max_texture_scale && scale > s_test_max_texture_scale) return nullptr;
  const int h = (vs_menu ? 448 : SorvexFrameHeight()) * scale;
  return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 1368 * scale, h);
}

// The SDL renderer path; returns the scale the texture could be made at.
static int open_sdl_path(SorvexDevices* d, const SorvexDeviceConfig* c, int scale) {
  SDL_Renderer* r = SDL_CreateRenderer(d->window, -1, 0);
  if (r) SDL_RenderSetVSync(r, 0);
  else r = SDL_CreateRenderer(d->window, -1, SDL_RENDERER_SOFTWARE);
  if (!r) Die("Unable to create the game renderer");
  SDL_Texture* t = nullptr;
  // Each refusal lowers the scale, for example 10, 4, 2, 1, so the loop ends with a texture or
  // with Die at scale 1.
  for (;;) {
    t = make_texture(r, scale, c->vs_menu);
    if (t) break;
    if (scale == 1) Die("Unable to create the game texture");
    scale = sorvex_scale_step_down(scale);
  }
  SDL_SetTextureScaleMode(t, c->linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  d->presenter.renderer = r;
  d->presenter.texture = t;
  return scale;
}

void SorvexDevicesCreateWindow(SorvexDevices* d, const SorvexDeviceConfig* c) {
  *d = SorvexDevices{};
  const bool shader = c->shader[0] != 0;
  const SorvexWindowPath path =
      sorvex_window_path(g_compare_mode7, g_video.Mode7Enabled, getenv("SORVEX_HD_GPU"), shader);
  const int requested = sorvex_requested_hd_scale(g_compare_mode7, g_video.Mode7Enabled, g_video.Mode7Scale);
  double online_aspect = 0;
  if (c->online) {
    SorvexViewport tmp;
    SorvexNetplayViewport(&tmp, &g_video, 0, 0);
    online_aspect = tmp.aspect;
  }
  int w = 0, h = 0;
  sorvex_window_size(c->window_scale, g_compare_mode7, online_aspect, &w, &h);
  // SDL takes the GL attributes into account when it creates the window, so they are requested
  // before make_window.
  if (path.gl_version == 40) request_gl4();
  else if (path.gl_version == 33) sorvex_gl_prepare_window();
  d->window = make_window(w, h, path.gl_version != 0);
  if (!d->window) Die("Unable to create the game window");

  int effective = 1;
  bool gl_ok = false;
  if (path.gl_version != 0) {
    const char* preset = g_compare_mode7 ? nullptr : c->shader;
    gl_ok = sorvex_gl_init(&d->gl, d->window, preset);
    // Retries with the plain GL set-up on the same window, but only if no context came up at all.
    // A failure with a context present goes straight to the SDL fallback below.
    if (!gl_ok && !d->gl.context && path.gl_version == 40) {
      sorvex_gl_destroy(&d->gl);
      sorvex_gl_prepare_window();
      gl_ok = sorvex_gl_init(&d->gl, d->window, preset);
    }
    if (gl_ok && path.hd_gpu_wanted) attach_hd_gpu(d);
    if (!gl_ok) {
      fprintf(stderr, "[sorvex-hd] Desktop GL unavailable; using native SDL presentation\n");
      // The GL objects go before the window they were made for. The new window is created without
      // the OpenGL flag for the SDL renderer.
      sorvex_gl_destroy(&d->gl);
      SDL_DestroyWindow(d->window);
      d->window = make_window(w, h, false);
      if (!d->window) Die("Unable to create the native game window");
      if (g_compare_mode7) Die("Mode 7 comparison requires OpenGL 4 HD rendering");
    }
  }
  if (gl_ok) {
    d->gl.hd_gpu_scale = static_cast<uint32_t>(requested);
    if (d->hd_gpu_active) {
      effective = requested;
    } else if (path.cpu_hd) {
      // Stays 0 if the query yields nothing, and sorvex_gl_cpu_hd_scale then leaves the scale as
      // it is.
      GLint max_size = 0;
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
      // CPU drawing is capped at 10 before the texture limit is applied, so a request of 16 starts
      // from 10 and also triggers the message below.
      effective = sorvex_gl_cpu_hd_scale(requested < 10 ? requested : 10, max_size);
    }
    d->uses_gl = true;
    d->presenter.gl = &d->gl;
  } else {
    effective = open_sdl_path(d, c, path.cpu_hd ? (requested < 10 ? requested : 10) : 1);
  }
  if (effective != requested && path.hd_gpu_wanted && !d->hd_gpu_active && !path.cpu_hd) {
    // Not a texture limit: nothing can draw HD Mode 7 on this path.
    fprintf(stderr,
            "[sorvex-hd] No GPU HD Mode 7 renderer is available; Mode 7 is drawn at native resolution "
            "(SORVEX_HD_GPU=0 draws it in HD on the CPU)\n");
  } else if (effective != requested) {
    char msg[256];
    snprintf(msg, sizeof msg,
             "This renderer could not create the %ux HD Mode 7 texture. Using %ux for this session. Choose a lower "
             "resolution in Mods > High-resolution Mode 7 if this persists.",
             static_cast<unsigned>(requested), static_cast<unsigned>(effective));
    fprintf(stderr, "[sorvex-hd] %s\n", msg);
  }

  // With the GPU renderer active, the frame on the CPU side stops at 4 while gl.hd_gpu_scale keeps
  // the full request, so 16 gives an hd_scale of 4.
  d->hd_scale = d->hd_gpu_active && effective > 4 ? 4 : effective;
  d->hd_pixels = sorvex_hd_frame_pixels(c->vs_menu, d->hd_scale);
  if (d->hd_scale > 1 || (g_video.Mode7Enabled && g_video.Mode7Supersample > 1)) {
    d->hd_buffer = static_cast<uint32_t*>(calloc(d->hd_pixels, 4));
    if (!d->hd_buffer) Die("Unable to allocate HD Mode 7 frame");
    SorvexSetMode7Hd(d->hd_scale, d->hd_buffer, d->hd_pixels);
  } else {
    SorvexSetMode7Hd(0, nullptr, d->hd_pixels);
  }
  SorvexSetGpuHd(d->hd_gpu_active);
  d->frame_pixels = static_cast<uint32_t*>(calloc(1368 * 448, 4));
  if (!d->frame_pixels) Die("Unable to allocate HD Mode 7 frame");
  d->presenter.window = d->window;
  d->presenter.frame_pixels = d->frame_pixels;
  d->presenter.linear_filtering = c->linear_filtering;
  // Must come last: it reads uses_gl and the presenter's renderer to measure the window, and hands
  // frame_pixels to the drawing code.
  SorvexDevicesUpdateViewport(d);
}

void SorvexDevicesUpdateViewport(SorvexDevices* d) {
  // Local play splits the screen only while no online session is enabled.
  SorvexDevicesSetViewport(d, SorvexLocalEnabled() && !SorvexOnlineEnabled(), present_local_players());
}

void SorvexDevicesSetViewport(SorvexDevices* d, bool split, int players) {
  int w = 0, h = 0;
  // Asks for pixels rather than window units, which differ on high-DPI displays. With neither path
  // present the size stays 0 x 0.
  if (d->uses_gl) SDL_GL_GetDrawableSize(d->window, &w, &h);
  else if (d->presenter.renderer) SDL_GetRendererOutputSize(d->presenter.renderer, &w, &h);
  // The full size is stored before the halving below, because the presenter needs the whole window
  // while the viewport is worked out for one pane. Four players in 1920 x 1080 give a pane of 960
  // x 540.
  d->window_width = w;
  d->window_height = h;
  if (g_compare_mode7) w /= 2;
  const bool four = split && players > 2;
  if (split) h /= 2;
  if (four) w /= 2;
  SorvexViewport vp;
  SorvexNetplayViewport(&vp, &g_video, w, h);
  if (four) {
    vp.frame_width *= 2;
    // Recentres the 256-pixel native picture in the doubled frame: a pane width of 400 becomes
    // 800, and the extension 272.
    vp.left_extension = (vp.frame_width - 256) / 2;
  }
  SorvexSetViewport(&vp);
  SorvexSetDeferredPresentation(true);
  // The second argument is the row pitch in bytes, at 4 bytes per pixel, so it must follow any
  // change to frame_width.
  SorvexBeginDrawing(d->frame_pixels, static_cast<uint32_t>(vp.frame_width) * 4);
  d->presenter.viewport = vp;
  d->presenter.frame_width = vp.frame_width;
  d->presenter.frame_height = 0;
  d->presenter.window_width = d->window_width;
  d->presenter.window_height = d->window_height;
}

void SorvexDevicesOpenAudio(const SorvexDeviceConfig* c) {
  const int rate = SorvexAudioRate(c->audio_freq);
  // The runtime and the audio device are given the same rate, worked out once above.
  RtlSetAudioOutputRate(rate);
  g_audio_volume = SorvexAudioVolume(c->volume);
  // A failure here costs only the callouts; the audio device is still opened.
  if (!SorvexCalloutsConfigure(g_video.LapCallouts, g_video.LapBoostWav, g_video.FinalLapWav,
                               g_video.LapBoostSecondLapOnly, g_video.FinishWav))
    fprintf(stderr, "[lap-callouts] Both WAV recordings are required; callouts disabled.\n");
  SorvexAudioOpen(rate, c->enable_audio != 0);
}

void SorvexDevicesOpenInputs(SorvexDevices* d, const SorvexDeviceConfig* c) {
  // Offline, keyboard and gamepad both drive player 1. Online, only the configured source does,
  // and source 0 leaves neither.
  d->keyboard_p1 = !c->online || c->source_p1 == 1;
  d->gamepad_p1 = !c->online || c->source_p1 == 2;
  // The self-test pad stands in for player 1's configured gamepad.
  const char* guid = SorvexSelftestGuid();
  SorvexGamepadConfigure(g_config_path, guid ? guid : c->guid_p1, c->deadzone_p1);
  if (d->gamepad_p1) SorvexGamepadRefresh(&d->gamepad);
  d->state_generation = RtlStateGeneration();
  if (c->online)
    fprintf(stderr, "[sorvex-input] online source=%s\n",
            d->gamepad_p1 ? "gamepad" : d->keyboard_p1 ? "keyboard" : "none");
}

void SorvexDevicesDestroy(SorvexDevices* d) {
  present_release_textures();
  // The drawing code still holds pointers to both buffers, so it is detached before they are
  // freed.
  SorvexSetGpuHd(false);
  SorvexSetMode7Hd(0, nullptr, 0);
  SorvexBeginDrawing(nullptr, 0);
  if (d->gamepad) SDL_GameControllerClose(d->gamepad);
  sorvex_gl_destroy(&d->gl);
  // Texture, renderer and window go in that order, since each was created from the next.
  if (d->presenter.texture) SDL_DestroyTexture(d->presenter.texture);
  if (d->presenter.renderer) SDL_DestroyRenderer(d->presenter.renderer);
  if (d->window) SDL_DestroyWindow(d->window);
  free(d->hd_buffer);
  free(d->frame_pixels);
  *d = SorvexDevices{};
}

void SorvexDevicesGraphicsNames(const SorvexDevices* d, SorvexGraphicsNames* out) {
  *out = SorvexGraphicsNames{};
  // A null text becomes an empty string, and text too long for the field is cut but still
  // terminated.
  auto put = [](char* dst, size_t cap, const void* text) {
    snprintf(dst, cap, "%s", text ? static_cast<const char*>(text) : "");
  };
  // glGetString needs a current context. If it cannot be made current, the names stay empty unless
  // an SDL renderer exists.
  if (d->uses_gl && d->gl.context && SDL_GL_MakeCurrent(d->window, d->gl.context) == 0) {
    put(out->gpu, sizeof out->gpu, glGetString(GL_RENDERER));
    put(out->vendor, sizeof out->vendor, glGetString(GL_VENDOR));
    put(out->driver, sizeof out->driver, glGetString(GL_VERSION));
    return;
  }
  SDL_RendererInfo info;
  if (d->presenter.renderer && SDL_GetRendererInfo(d->presenter.renderer, &info) == 0) {
    put(out->gpu, sizeof out->gpu, info.name);
    put(out->vendor, sizeof out->vendor, "SDL");
    put(out->driver, sizeof out->driver, SDL_GetCurrentVideoDriver());
  }
}
