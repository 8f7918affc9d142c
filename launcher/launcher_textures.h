// Launcher pictures: files decoded to RGBA bytes (the window icon), and
// files loaded into OpenGL textures of the launcher window's context, with
// an optional colour key that makes the top-left pixel's colour transparent.
#pragma once
#include <cstdint>

struct LauncherTexture {
  uint32_t id;  // 0: no texture
  int32_t width;
  int32_t height;
};

// R, G, B, A bytes, rows top to bottom; null for a null or empty path, an
// undecodable file or an empty picture. Free with launcher_image_free.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
// Clears the alpha of every pixel within `tolerance` (largest channel
// difference; negative counts as 0) of the first pixel's colour.
void launcher_image_colorkey(uint8_t* pixels, int width, int height, int tolerance);

LauncherTexture* launcher_texture_load(LauncherTexture* texture, const char* path);
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* texture, const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);
