// Launcher pictures: files decoded to RGBA bytes (the window icon), and
// files loaded into OpenGL textures of the launcher window's context, with
// an optional colour key that makes the top-left pixel's colour transparent.
#pragma once
#include <cstdint>
#include <cstdio>

struct LauncherTexture {
  uint32_t id;  // 0: no texture
  int32_t width;
  int32_t height;
};

// R, G, B, A bytes, rows top to bottom; null for a null or empty path, an
// undecodable file or an empty picture. Free with launcher_image_free. The
// path is opened as a regular file only: anything else there is refused at
// once with one "[hui] not read: ..." line (a missing file stays silent).
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
// The same decode of a file the caller opened, from its current position;
// null for a null file. The file stays open.
uint8_t* launcher_image_decode_rgba(FILE* file, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
// Clears the alpha of every pixel within `tolerance` (largest channel
// difference; negative counts as 0) of the first pixel's colour.
void launcher_image_colorkey(uint8_t* pixels, int width, int height, int tolerance);

LauncherTexture* launcher_texture_load(LauncherTexture* texture, const char* path);
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* texture, const char* path, int tolerance);
// A texture from a file the caller opened (keyed as the colour-key form when
// `keyed` is set); a null file gives no texture. The file stays open.
LauncherTexture* launcher_texture_decode(LauncherTexture* texture, FILE* file, bool keyed, int tolerance);
void launcher_texture_free(LauncherTexture* texture);
