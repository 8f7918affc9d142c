// The launcher window over SDL2: SDL2's high-pixel-density window and the
// drawable-to-window ratio stand in for a display scale; the usable area
// can be forced (LNG_FORCE_USABLE_BOUNDS) and the scale too
// (LNG_FORCE_SCALE), so tests on one virtual screen see every layout.
#include "launcher/launcher_platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_textures.h"
#include "launcher/window_title.h"

// Shared by the failure paths of launcher_platform_open and by launcher_platform_close. With 0 SDL
// stays initialised, for a process that goes on using it after the launcher.
static int s_quit_sdl = 1;

void launcher_platform_set_quit_sdl(int flag) { s_quit_sdl = flag ? 1 : 0; }

static void quit_sdl_if_owned() {
  if (s_quit_sdl) SDL_Quit();
}

// "1280x720" gives 1280 and 720; "1280", "0x720" and null give 0 and leave *w and *h untouched.
// Text after the second number is ignored.
int launcher_platform_parse_bounds(const char* text, int* w, int* h) {
  int a = 0, b = 0;
  if (!text || sscanf(text, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return 0;
  *w = a;
  *h = b;
  return 1;
}

// Each side is cut on its own, so the proportions may change: 1280x800 in a room of 1000x900
// becomes 1000x800. If either room side is 0 or less, both sides keep the request.
void launcher_platform_fit(int width, int height, int room_w, int room_h, int* out_w, int* out_h) {
  *out_w = width;
  *out_h = height;
  if (room_w <= 0 || room_h <= 0) return;
  if (width > room_w) *out_w = room_w;
  if (height > room_h) *out_h = room_h;
}

float launcher_platform_scale(float display_scale, const char* forced) {
  float scale = display_scale > 0 ? display_scale : 1.0f;
  if (forced && forced[0]) {
    // Text that is not a number reads as 0 and falls outside the range, so the display scale
    // stays. "1" does not force a scale of 1 either, because the lower bound is exclusive.
    const float v = strtof(forced, nullptr);
    if (v > 1.0f && v <= 4.0f) scale = v;
  }
  return scale;
}

// Must run after each size change, since placing and launcher_platform_user_sized work from the
// numbers stored here. On a high-density display, a 1000-wide window with 2000 pixels gives scale
// 2 and keeps 1000 logical units, as window units already are interface units there.
void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GL_GetDrawableSize(p->window, &p->pixel_w, &p->pixel_h);
  const float display = w > 0 ? (float)p->pixel_w / (float)w : 1.0f;
  const float scale = launcher_platform_scale(display, getenv("LNG_FORCE_SCALE"));
  p->ui_scale = scale;
  p->window_to_logical = 1;
  p->logical_w = w;
  p->logical_h = h;
  // Here the scale is forced while window and drawable are equally wide, so the logical size is
  // divided down: 1000 wide at scale 2 gives 500 units and window_to_logical 2. The check on
  // logical_w avoids a division by zero for tiny windows.
  if (scale > 1 && w > 0 && w == p->pixel_w) {
    p->logical_w = (int)(p->pixel_w / scale);
    p->logical_h = (int)(p->pixel_h / scale);
    if (p->logical_w > 0) p->window_to_logical = (float)w / (float)p->logical_w;
  }
}

// The usable area: forced at origin 0, 0, else the display's.
static bool usable_area(int display, SDL_Rect* area) {
  int w = 0, h = 0;
  if (launcher_platform_parse_bounds(getenv("LNG_FORCE_USABLE_BOUNDS"), &w, &h)) {
    *area = {0, 0, w, h};
    return true;
  }
  return display >= 0 && SDL_GetDisplayUsableBounds(display, area) == 0;
}

// The margin a window keeps from the usable area's edges: 16 interface
// units on each side.
static int window_margin(float scale) { return 2 * (int)(scale * 16); }

// The window sized by the one fit rule, now that its frame and scale are
// known, and centred. It is not maximised: the cut size already fits, and
// without a window manager SDL would mark the window maximised while
// nothing changed, hiding the user's own resizes from the size file.
static void place_window(LauncherPlatform* p, int logical_w, int logical_h) {
  const float scale = p->ui_scale > 0 ? p->ui_scale : 1.0f;
  const int want_w = (int)(logical_w * scale), want_h = (int)(logical_h * scale);
  SDL_Rect area;
  // Without a usable area there is nothing to fit into. The window then keeps its creation size at
  // scale 1 and is only enlarged and centred for another scale.
  if (!usable_area(SDL_GetWindowDisplayIndex(p->window), &area)) {
    if (scale != 1.0f) {
      SDL_SetWindowSize(p->window, want_w, want_h);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
  const int margin = window_margin(scale);
  int w = want_w, h = want_h;
  // With a usable area of 1920x1040, no frame and scale 1.5, a request of 1280x800 wants
  // 1920x1200. The margin is 2 * 24 = 48, so the window becomes 1872x992 and is centred at 24, 24.
  launcher_platform_fit(want_w, want_h, area.w - left - right - margin,
                        area.h - top - bottom - margin, &w, &h);
  int now_w = 0, now_h = 0;
  SDL_GetWindowSize(p->window, &now_w, &now_h);
  if (w != now_w || h != now_h) SDL_SetWindowSize(p->window, w, h);
  int x = area.x + (area.w - w) / 2, y = area.y + (area.h - h) / 2;
  // SDL positions the window's content, not its frame, so the content starts at least one border
  // width inside the area; otherwise the title bar could lie off the screen.
  if (x < area.x + left) x = area.x + left;
  if (y < area.y + top) y = area.y + top;
  SDL_SetWindowPosition(p->window, x, y);
  launcher_platform_refresh_metrics(p);
}

// Works once per window: until a border is reported it returns early, and then framed stops later
// calls. That mark is set even when the user's size is kept, so a later resize is not undone.
void launcher_platform_fit_frame(LauncherPlatform* p) {
  if (!p || !p->window || p->framed || p->asked_w < 1 || p->asked_h < 1) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0 || (top | left | bottom | right) == 0)
    return;
  p->framed = 1;
  // A size the user already chose stays; the placed one is placed again.
  if (p->logical_w != p->placed_w || p->logical_h != p->placed_h) return;
  place_window(p, p->asked_w, p->asked_h);
  // The refitted size becomes the new reference, otherwise launcher_platform_user_sized would take
  // this cut for the user's choice.
  p->placed_w = p->logical_w, p->placed_h = p->logical_h;
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int logical_w, int logical_h) {
  *p = LauncherPlatform{};
  launcher_boot_timing_mark("hui:platform_open:begin");
  // Tells SDL that the program has its own main; this and the hint below must come before SDL_Init
  // to take effect.
  SDL_SetMainReady();
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  // Without a display SDL falls back to its offscreen driver: a window
  // nobody can see would wait forever, so only an explicit request uses it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = getenv("SDL_VIDEODRIVER");
  if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
      !(wanted && strcmp(wanted, driver) == 0)) {
    fprintf(stderr, "[launcher] SDL_Init failed: no display (video driver %s)\n", driver);
    quit_sdl_if_owned();
    return 0;
  }
  SDL_version v;
  SDL_GetVersion(&v);
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
  // SDL reads these attributes when it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (getenv("LNG_SCRIPT") && getenv("LNG_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
  int w = logical_w, h = logical_h;
  if (logical_w >= 1 && logical_h >= 1) {
    SDL_Rect area{};
    // There is no window to measure yet, so only a forced scale is known; place_window repeats the
    // fit once the real scale and frame can be read.
    const float forced = launcher_platform_scale(1.0f, getenv("LNG_FORCE_SCALE"));
    const int margin = window_margin(forced);
    if (usable_area(0, &area)) launcher_platform_fit(logical_w, logical_h, area.w - margin, area.h - margin, &w, &h);
  }
  p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               flags);
  if (!p->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_sdl_if_owned();
    return 0;
  }
  window_title_set(p->window, nullptr);
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    // With window and context both null, a later launcher_platform_close returns at once and does
    // not shut SDL down a second time.
    p->window = nullptr;
    quit_sdl_if_owned();
    return 0;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  // place_window takes its scale from these metrics, so they must be read first. The placed size
  // is recorded last, after the window has its fitted size.
  launcher_platform_refresh_metrics(p);
  p->asked_w = logical_w, p->asked_h = logical_h;
  if (logical_w >= 1 && logical_h >= 1) place_window(p, logical_w, logical_h);
  p->placed_w = p->logical_w, p->placed_h = p->logical_h;
  launcher_boot_timing_mark("hui:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
  if (!p || !p->window || !path || !path[0]) return;
  int w = 0, h = 0;
  uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return;
  // The surface borrows the pixels instead of copying them, with four bytes each and w * 4 per
  // row, so they are freed only after the surface is gone. SDL keeps its own copy of the icon.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (s) {
    SDL_SetWindowIcon(p->window, s);
    SDL_FreeSurface(s);
  }
  launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// Compares stored logical sizes and does not ask SDL for the current one, so
// launcher_platform_refresh_metrics must have run since the last resize.
int launcher_platform_user_sized(const LauncherPlatform* p) {
  if (!p || !p->window || (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MAXIMIZED)) return 0;
  return p->logical_w != p->placed_w || p->logical_h != p->placed_h;
}

void launcher_platform_close(LauncherPlatform* p) {
  if (!p || (!p->window && !p->gl_context)) return;
  // The context goes before the window it was made for. Both pointers are cleared, so a second
  // call stops at the first test and SDL_Quit runs at most once per open.
  if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
  p->gl_context = nullptr;
  if (p->window) SDL_DestroyWindow(p->window);
  p->window = nullptr;
  quit_sdl_if_owned();
}
