/*
 * Hands the title to SDL, then reads back the text SDL holds and writes that to the X window's
 * properties, so a null title rewrites the current one.
 */
#include "launcher/window_title.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <initializer_list>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

void window_title_set(SDL_Window* window, const char* title) {
  if (!window) return;
  if (title) SDL_SetWindowTitle(window, title);
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo checks this version and fails if it has not been filled in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const char* text = SDL_GetWindowTitle(window);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (const char* name : {"WM_NAME", "_NET_WM_NAME"})
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), (int)strlen(text));
  XFlush(display);
#endif
}
