// The runtime menu's software renderer: the menu and its toast drawn straight
// into a host's 32-bit frame with a built-in 5x7 font, scaled by a whole unit
// taken from the frame height.
#pragma once

#include <cstdint>

#include "launcher/runtime_ui/halcyn_runtime_ui.h"

// The six colours the renderer draws with, 0xRRGGBB.
struct RuntimeUiPalette {
  uint32_t panel, accent, separator, selection, dim_text, bright_text;
};

// The palette of a console tag (the launcher theme's tag rules).
RuntimeUiPalette runtime_ui_palette(const char* tag);
// The packed 5x7 glyph of a character (row r in bits 5r..5r+4, bit 4 the
// leftmost column); lower case uses capitals, others a question mark.
uint64_t runtime_ui_glyph(unsigned char c);

// Draws the open menu and the toast; nothing for a null menu or frame, a
// side below 1 or a stride below 4 x width (bytes). Counts one status tick.
void halcyn_runtime_ui_render_argb8888(HalcynRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);
