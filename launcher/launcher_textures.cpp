// Picture decoding through stb_image (always four channels) and upload as
// linear, edge-clamped RGBA textures. A failure is a null buffer or a zero
// handle, which the pages show as "no picture"; only something other than a
// regular file at the path (a FIFO, a folder, a device) is named, once.
#include "launcher/launcher_textures.h"

#include <epoxy/gl.h>
#include <stb/stb_image.h>

#include <cstdlib>

#include "platform/files.h"

uint8_t* launcher_image_decode_rgba(FILE* file, int* width, int* height) {
  if (!file) return nullptr;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
  if (!pixels) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return pixels;
}

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
  if (!path || !path[0]) return nullptr;
  // The regular-file open: a FIFO here would block the window for ever.
  FILE* f = platform_file_open_regular_note(path, "hui");
  uint8_t* pixels = launcher_image_decode_rgba(f, width, height);
  if (f) fclose(f);
  return pixels;
}

void launcher_image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}

void launcher_image_colorkey(uint8_t* pixels, int width, int height, int tolerance) {
  if (!pixels || width <= 0 || height <= 0) return;
  if (tolerance < 0) tolerance = 0;
  const int kr = pixels[0], kg = pixels[1], kb = pixels[2];
  const size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; i++) {
    uint8_t* p = pixels + i * 4;
    int d = abs(p[0] - kr);
    if (abs(p[1] - kg) > d) d = abs(p[1] - kg);
    if (abs(p[2] - kb) > d) d = abs(p[2] - kb);
    if (d <= tolerance) p[3] = 0;
  }
}

// Takes the pixels (null: no picture) and frees them.
static LauncherTexture* texture_upload(LauncherTexture* texture, uint8_t* pixels, int w, int h, bool keyed,
                                       int tolerance) {
  *texture = LauncherTexture{};
  if (!pixels) return texture;
  if (keyed) launcher_image_colorkey(pixels, w, h, tolerance);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  launcher_image_free(pixels);
  texture->id = id;
  texture->width = w;
  texture->height = h;
  return texture;
}

LauncherTexture* launcher_texture_load(LauncherTexture* texture, const char* path) {
  if (!texture) return texture;
  int w = 0, h = 0;
  uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
  return texture_upload(texture, pixels, w, h, false, 0);
}

LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* texture, const char* path, int tolerance) {
  if (!texture) return texture;
  int w = 0, h = 0;
  uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
  return texture_upload(texture, pixels, w, h, true, tolerance);
}

LauncherTexture* launcher_texture_decode(LauncherTexture* texture, FILE* file, bool keyed, int tolerance) {
  if (!texture) return texture;
  int w = 0, h = 0;
  uint8_t* pixels = launcher_image_decode_rgba(file, &w, &h);
  return texture_upload(texture, pixels, w, h, keyed, tolerance);
}

void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || !texture->id) return;
  GLuint id = texture->id;
  glDeleteTextures(1, &id);
  texture->id = 0;
}
