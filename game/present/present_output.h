// Output half of the presentation pipeline: puts the composed picture into
// the game window through the GL presenter (built-in program, shader preset
// or GPU HD images) or the SDL renderer's streaming texture, places the modal
// overlay (save-state browser, rewind filmstrip) and the on-screen display,
// and swaps. Also the swap-interval set-up. Main thread.
#pragma once
#include <cstdint>

#include "game/present/video_settings.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SorvexGlPresenter;

struct SorvexPresenter {
  SDL_Window* window;
  SDL_Renderer* renderer;  // SDL path only
  SDL_Texture* texture;    // SDL path: streaming ARGB8888, large enough for the largest source
  SorvexGlPresenter* gl;   // non-null selects the GL path
  uint32_t* frame_pixels;  // the native frame (the drawing target)
  int32_t frame_width;
  int32_t frame_height;  // 0 means SorvexFrameHeight()
  SorvexViewport viewport;
  int32_t window_width, window_height;  // pixels
  bool linear_filtering;  // the LinearFiltering setting the window was made with
};

constexpr uint64_t kSorvexGpuFrameBudget = 2147483648ull;
constexpr uint64_t kSorvexGpuGridBudget = 536870912ull;

// browser != 0: the overlay is the save-state browser, else the rewind filmstrip.
void present_frame(SorvexPresenter* presenter, const uint32_t* overlay, int overlay_width, int overlay_height,
                   int browser);
void present_osd(SorvexPresenter* presenter);
void set_presentation_sync(bool gl, SDL_Renderer* renderer);

// Pane grid of 3-4 GPU HD panes into the GL presenter's grid target (w x h
// is the destination); true with the grid texture in *image.
struct SorvexTextureRef;
bool present_compose_grid(SorvexGlPresenter* gl, uint32_t count, int w, int h, bool visible_samples,
                          SorvexTextureRef* image);
// The local split-screen player count (2 when the key names none).
int present_local_players();

// Frees the SDL path's cached overlay and display textures (shutdown, or
// before the renderer they belong to goes away).
void present_release_textures();

// The destination rectangle for a viewport in a window, with the even
// rounding of the 3-4 player split screen.
void present_destination(SorvexRect* out, const SorvexViewport* viewport, int window_width, int window_height);
// The bottom third of a rectangle that the rewind filmstrip takes.
SorvexRect present_filmstrip_rect(SorvexRect r);
// The display's scale for a window height (height / 448, at least 1).
int present_osd_scale(int window_height);
