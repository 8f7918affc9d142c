// The game window's built-in OpenGL presenter: it owns the GL context, a
// textured-quad program with an exact integer nearest-neighbour mode, two
// full-window quads (frame and overlays), the frame and overlay textures, the
// pane-grid target, and holds the shader preset and GPU HD renderer. Beside it
// the HD parity self-tests that sample GPU images against the CPU renderer.
// Main thread; every call needs the presenter's context current.
#pragma once
#include <cstdint>

#include "game/present/video_settings.h"
#include "render/glsl_shader.h"

struct SDL_Window;
struct SnesHdFrame;
struct SnesHdGpu;
struct SnesHdGpuResult;

struct SorvexGlPresenter {
  SDL_Window* window;
  void* context;  // SDL_GLContext
  uint32_t program;
  uint32_t quad1_vao, quad1_vbo;  // carries the frame
  uint32_t quad2_vao, quad2_vbo;  // carries overlays
  SorvexTextureRef frame_texture;
  SorvexTextureRef overlay_texture;
  GlslShader* preset;
  SnesHdGpu* hd_gpu;
  uint32_t hd_gpu_scale;
  bool fallback_warned;
  bool visible_samples;
  bool hd_image_presented;
  uint32_t effective_hd_scale;
  SorvexTextureRef grid_texture;
  uint32_t grid_framebuffer, read_framebuffer;
};

// Asks for an OpenGL 3.3 core context at the next context creation.
void sorvex_gl_prepare_window();
// Asks for an OpenGL 4.0 core context (the HD GPU path) at the next creation.
void sorvex_gl_prepare_window_gl4();
// True when the presenter is usable; a preset that fails to load only
// reports. On false the caller destroys what was made.
bool sorvex_gl_init(SorvexGlPresenter* gl, SDL_Window* window, const char* preset_path);
void sorvex_gl_destroy(SorvexGlPresenter* gl);
bool sorvex_gl_create_quad(uint32_t* vertex_array, uint32_t* buffer);
bool sorvex_gl_compile(uint32_t shader, const char* label);
bool sorvex_gl_link(uint32_t program);
// Alpha-blended image into a window rectangle (top-left origin); nothing
// for an empty image.
void sorvex_gl_draw_overlay(SorvexGlPresenter* gl, const uint32_t* pixels, int width, int height,
                            const SorvexRect* rect, int window_height);
// Puts the source image into the frame texture (texture unit 0).
void sorvex_gl_upload_frame(SorvexGlPresenter* gl, const uint32_t* pixels, int width, int height);
// Draws a texture through the built-in program into the GL viewport
// (x, y, w, h) with bottom-left origin.
void sorvex_gl_draw_texture(SorvexGlPresenter* gl, uint32_t texture, int x, int y, int w, int h, bool linear,
                            bool exact_nearest);
// HD parity of one GPU image (pane 0..3, single frame 4): false only when
// the check runs and fails, or for an index above 4.
bool sorvex_gl_hd_check(const SnesHdFrame* frame, const SnesHdGpuResult* result, uint32_t scale, uint32_t index);

// Test seam: forgets the parity checks' remembered sizes and counters.
void sorvex_gl_checks_reset_for_test();
// Test seam: built-in program sources in place of the real ones (null puts
// the real ones back).
void sorvex_gl_set_test_sources(const char* vertex, const char* fragment);
