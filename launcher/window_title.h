// A window's title as X clients read it: SDL converts the title for X
// through the C locale the program runs in, which leaves WM_NAME holding
// UTF-8 bytes typed as Latin-1 and no _NET_WM_NAME, so a title with a
// non-ASCII character reads garbled in title bars and task lists. After
// SDL sets it, both properties are written again as UTF8_STRING.
#pragma once

struct SDL_Window;

// Sets the title (null: keeps SDL's) and, on X11, writes it into WM_NAME
// and _NET_WM_NAME as UTF-8 text; nothing more on other video drivers.
void window_title_set(SDL_Window* window, const char* title);
