// Legacy whole-line renderer: the per-pixel path the composer takes for BG
// modes 4-6, Mode 7 with EXTBG or direct colour, and whenever the fast
// composer is off. Sprites come from obj_line, filled by the sprite stage.
#pragma once
#include <cstdint>

struct Ppu;

// Renders line y (1..224) into the drawing target: each enabled layer is
// decoded once per line into its own buffer, then composited.
void ppu_draw_whole_line_legacy(Ppu* ppu, int y);
// The same line drawn pixel by pixel through ppu_resolve_pixel: the reference
// the line renderer is held to, pixel for pixel.
void ppu_draw_whole_line_per_pixel(Ppu* ppu, int y);
// First opaque pixel of the mode's front-to-back order at column x; returns
// its layer (0-3 BG, 4 OBJ palettes 4-7, 6 OBJ palettes 0-3, 5 backdrop).
int ppu_resolve_pixel(Ppu* ppu, int x, int y, int screen, int* red, int* green, int* blue);
// 1 when x lies in the layer's combined window (layer 4 OBJ, 5 colour window).
int ppu_window_contains(const Ppu* ppu, int layer, int x);
// BG3 tilemap entry used by offset-per-tile (row 0 horizontal, row 1 vertical).
uint16_t ppu_read_offset(const Ppu* ppu, int column, int row);
