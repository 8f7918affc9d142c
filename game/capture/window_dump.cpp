// Window and frame dumps (see window_dump.h).
#include "game/capture/window_dump.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

#include "game/present/present_output.h"
#include "runtime/frame_dump.h"
#include "platform/files.h"

// Each pixel loses its top byte and is written as red, green, blue: 0x00FF8040 becomes the bytes
// FF 80 40.
void write_ppm(const char* path, const uint32_t* pixels, int width, int height, bool bottom_up, int pitch) {
  if (!path || !pixels || width <= 0 || height <= 0) return;
  FILE* f = platform_file_open_write(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  auto* row = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * 3));
  if (row) {
    for (int y = 0; y < height; y++) {
      // A PPM starts with the top row. With bottom_up and a height of 3, source rows 2, 1 and 0
      // are written in that order.
      const int src = bottom_up ? height - 1 - y : y;
      // The row offset is counted in bytes before the cast back to pixels, so a pitch with padding
      // after each row works too.
      const auto* p = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                        static_cast<size_t>(src) * pitch);
      for (int x = 0; x < width; x++) {
        row[3 * x] = static_cast<uint8_t>(p[x] >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(p[x] >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(p[x]);
      }
      fwrite(row, 3, static_cast<size_t>(width), f);
    }
    free(row);
  }
  fclose(f);
}

// 32-bit top-down BMP, the same file the runtime's frame dumps write.
bool write_frame_bmp(const char* path, const uint32_t* pixels, int width, int height) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  // The pixels must be tightly packed, since the pitch is taken as exactly four bytes per pixel.
  return dump_write_bmp32(path, pixels, static_cast<uint32_t>(width) * 4, width, height);
}

// A presenter with GL is read through GL, otherwise through its SDL renderer; with neither,
// nothing is written.
void dump_presenter(SorvexPresenter* presenter, const char* path) {
  if (!presenter) return;
  const int w = presenter->window_width, h = presenter->window_height;
  if (w <= 0 || h <= 0) return;
  if (presenter->gl) {
    auto* pixels = static_cast<uint32_t*>(malloc(static_cast<size_t>(w) * h * 4));
    if (!pixels) return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL returns the bottom row first, hence bottom_up below. On a little-endian machine the BGRA
    // bytes read as a word with red in bits 16 to 23, as write_ppm expects.
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    write_ppm(path, pixels, w, h, true, w * 4);
    free(pixels);
    return;
  }
  if (!presenter->renderer) return;
  int ow = 0, oh = 0;
  // The renderer's output can differ from the window size on high-density displays, so the surface
  // takes the output size.
  if (SDL_GetRendererOutputSize(presenter->renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  if (SDL_RenderReadPixels(presenter->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0)
    write_ppm(path, static_cast<const uint32_t*>(s->pixels), ow, oh, false, s->pitch);
  SDL_FreeSurface(s);
}
