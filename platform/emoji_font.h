// The colour emoji rasteriser: FreeType with the system's colour emoji font
// (Debian's Noto Color Emoji), shaped by HarfBuzz so that joined sequences,
// flags, keycaps and skin tones become the font's single glyphs. The font
// is opened on first use and kept for the process. Main thread only.
#pragma once
#include <cstdint>

// Draws the UTF-8 sequence `pixel_size` pixels high: 1 with a malloc'ed
// straight-alpha RGBA image of 1..1024 pixels a side; 0 when the font is
// missing, a character has no glyph, or the image would be too large.
int platform_emoji_font_render(const char* utf8, int length, int pixel_size, int* width, int* height,
                               uint8_t** pixels);
