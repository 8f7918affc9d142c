// What the launcher window's own files share: the artwork the back end
// loads for the run, and the frame's helpers the pages use.
#pragma once

#include "launcher/launcher_textures.h"

struct LauncherModel;

struct LauncherArt {
  LauncherTexture box_art;
  LauncherTexture pad[3];  // the pad picture, then the profile's two others
  LauncherTexture brand;
  LauncherTexture wordmark;
  LauncherTexture carts[6];  // kCartFiles, then the empty Transfer Pak
  LauncherTexture verdict[4];
  LauncherTexture memcard;
};

// The textures of the current run (all zero outside a run).
extern LauncherArt g_art;

// The font files the back end hands to apply_scale: the launcher's own
// under assets/fonts/, else the system's Lato and DejaVu Sans.
struct LauncherFontPaths {
  char base[1024];
  char japanese[1024];
  char symbols[1024];
  char emoji[1024];
};
void launcher_font_paths(LauncherFontPaths* out);

// The host's media word ("ROM" when it names none) and the ROM patterns,
// count and description every ROM-choosing button offers.
const char* ui_media_word(const LauncherModel* m);
void ui_rom_patterns(const LauncherModel* m, const char* const** list, int* count, const char** description);
