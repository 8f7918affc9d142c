// Device set-up of a game session: the game window and its presentation path
// (an OpenGL context with the built-in presenter and optionally the GPU HD
// renderer, or the SDL renderer with a streaming texture), the native frame
// and the CPU HD Mode 7 buffer, the first viewport, the audio device and the
// input sources of player 1. The rules that pick paths and scales are pure
// functions beside it.
#pragma once
#include <cstdint>

#include "game/present/gl_presenter.h"
#include "game/present/present_output.h"

struct _SDL_GameController;

// The settings the set-up reads (from the launcher's settings record).
struct SorvexDeviceConfig {
  int window_scale;           // [Graphics] WindowScale
  char shader[512];           // [Graphics] Shader
  bool linear_filtering;      // [Graphics] LinearFiltering
  int audio_freq;             // [Sound] AudioFreq
  int volume;                 // [Sound] Volume
  int enable_audio;           // [Sound] EnableAudio
  int source_p1;              // [Controller] SourceP1: 0 none, 1 keyboard, 2 gamepad
  char guid_p1[40];           // [Controller] GuidP1
  int deadzone_p1;            // [Controller] DeadzoneP1
  bool vs_menu;               // the 448-line versus frame is possible
  bool online;                // an online session was started
};

// What the set-up made (the start-up values the loop and shutdown use).
struct SorvexDevices {
  SDL_Window* window;
  SorvexPresenter presenter;
  SorvexGlPresenter gl;
  bool uses_gl;
  bool hd_gpu_active;
  int hd_scale;  // the HD frame scale
  uint32_t* hd_buffer;
  uint64_t hd_pixels;
  uint32_t* frame_pixels;  // 1,368 x 448, the largest native frame
  int window_width, window_height;
  bool keyboard_p1, gamepad_p1;
  struct _SDL_GameController* gamepad;
  uint64_t state_generation;  // the state generation the loop starts from
};

// ---- Rules --------------------------------------------------------------
struct SorvexWindowPath {
  int gl_version;  // 0 SDL renderer, 33 or 40 core profile
  bool hd_gpu_wanted;
  bool cpu_hd;
};
SorvexWindowPath sorvex_window_path(bool compare, bool mode7_enabled, const char* hd_gpu_env, bool shader);
int sorvex_requested_hd_scale(bool compare, bool mode7_enabled, unsigned mode7_scale);
// One step down of a scale that could not be had: above 4 to 4, 3 or 4 to 2, 2 to 1.
int sorvex_scale_step_down(int scale);
// The CPU HD scale on the GL path: stepped down until 684 x scale fits the
// texture limit (when known and positive).
int sorvex_gl_cpu_hd_scale(int scale, int max_texture_size);
// The window size for WindowScale (1..8, else 3), doubled in width for the
// comparison view; online aspect > 0 sets the width from the height.
void sorvex_window_size(int window_scale, bool compare, double online_aspect, int* width, int* height);
// Pixels of the HD Mode 7 frame at a scale.
uint64_t sorvex_hd_frame_pixels(bool vs_menu, int scale);

// The window's normal title (the comparison view has its own).
const char* sorvex_window_title();

// ---- Set-up steps (fatal failures end the program through Die) ------------
void SorvexDevicesCreateWindow(SorvexDevices* devices, const SorvexDeviceConfig* config);
// Re-reads the window's pixel size and sets the viewport, the deferred
// presentation and the drawing target from it.
void SorvexDevicesUpdateViewport(SorvexDevices* devices);
// The same for a chosen layout: split halves the height, and with more than
// two players the width too (the frame width doubled for the four panes).
void SorvexDevicesSetViewport(SorvexDevices* devices, bool split, int players);
void SorvexDevicesOpenAudio(const SorvexDeviceConfig* config);
void SorvexDevicesOpenInputs(SorvexDevices* devices, const SorvexDeviceConfig* config);
// Tears down what CreateWindow made (the audio device has its own close).
void SorvexDevicesDestroy(SorvexDevices* devices);
// What presents the picture, for the host record: the GL context's renderer,
// vendor and version strings on the GL path; on the SDL path the renderer's
// name, "SDL" and the video driver. Empty texts when nothing is known.
struct SorvexGraphicsNames {
  char gpu[128], vendor[128], driver[128];
};
void SorvexDevicesGraphicsNames(const SorvexDevices* devices, SorvexGraphicsNames* out);

// Test seams: texture creation refused above this HD scale (0: no limit,
// negative: always),
// and a GL 4.0 context that cannot be made.
void sorvex_window_set_test_faults(int max_texture_scale, bool refuse_gl4);
