// The launcher window's platform layer: an SDL window with an OpenGL 3.3
// core context, fitted into and centred on the display's usable area, its
// logical and pixel sizes and interface scale kept current, the window
// icon, buffer swaps and the closing (with or without shutting SDL down).
#pragma once
#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
  SDL_Window* window;
  void* gl_context;
  int32_t logical_w, logical_h;  // interface units
  int32_t pixel_w, pixel_h;      // drawable pixels
  int32_t placed_w, placed_h;    // the logical size the window was opened at
  int32_t asked_w, asked_h;      // the logical size asked for
  uint8_t framed;                // placed again once the window manager's frame was known
  float ui_scale;
  float window_to_logical;  // window coordinate units per logical unit
  float font_scale;         // the scale the fonts were last built for
  uint8_t quit_requested;   // set by the back end on a close request
};

// 1 with the window open and its context current, 0 after a logged failure.
int launcher_platform_open(LauncherPlatform* platform, const char* title, int logical_w, int logical_h);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
// Once a window manager's frame around the window is known (it comes after
// the window is shown), the window is fitted and centred again with it, so
// that frame and window lie whole on the screen. Cheap; called each wake.
void launcher_platform_fit_frame(LauncherPlatform* platform);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
void launcher_platform_present(LauncherPlatform* platform);
// 1 when the window's size is the user's choice: it is not maximised and
// differs from the size it was opened at (a size the screen cut or the
// window manager gave on a maximise is not the user's).
int launcher_platform_user_sized(const LauncherPlatform* platform);
// Safe on null and repeatable.
void launcher_platform_close(LauncherPlatform* platform);
void launcher_platform_set_quit_sdl(int flag);

// The one fit rule, before the window is made and again once its frame is
// known: a side longer than the room (the usable area less the frame and a
// margin) is cut to it; a room side of 0 or less keeps the request.
void launcher_platform_fit(int width, int height, int room_w, int room_h, int* out_w, int* out_h);
// The interface scale: the display scale (1 when not positive), replaced by
// the forced text's number when that lies above 1 and at most 4.
float launcher_platform_scale(float display_scale, const char* forced);
// "WxH" with both positive: 1 and the two sides, else 0.
int launcher_platform_parse_bounds(const char* text, int* w, int* h);
