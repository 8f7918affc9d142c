// Software painter for the framework's overlays: clipped rectangles, discs,
// the built-in 8x8 font, button icons, and scaled blits of frames and panels.
// Pixels are 0xAARRGGBB words; it owns no state and allocates nothing.
#pragma once
#include <cstdint>

// The built-in 8x8 font for the codes 32 ' ' to 126 '~' (8 rows, bit 0
// leftmost). The painter uses its first 59 glyphs (32..90); the on-screen
// display all 95.
extern const uint8_t FONT8X8[95][8];
// The painter's glyph for a character byte: a-z as upper case, codes outside
// 32..90 as '?'.
const uint8_t* snes_ovl_glyph(unsigned char c);

void snes_ovl_fill_rect(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t colour);
void snes_ovl_stroke_rect(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t colour);
void snes_ovl_fill_disc(uint32_t* px, int width, int height, int cx, int cy, int r, uint32_t colour);
void snes_ovl_draw_char(uint32_t* px, int width, int height, int x, int y, char c, uint32_t colour, int scale);
void snes_ovl_draw_text(uint32_t* px, int width, int height, int x, int y, const char* text, uint32_t colour,
                        int scale);
void snes_ovl_draw_button(uint32_t* px, int width, int height, int x, int y, char letter, uint32_t colour);
void snes_ovl_upscale_frame(uint32_t* dst, int dst_pitch, int dw, int dh, const uint32_t* src, int src_pitch, int sw,
                            int sh);
void snes_ovl_blit_panel_rect(uint32_t* dst, int dst_pitch, int dw, int dh, const uint32_t* src, int sw, int sh,
                              int x, int y, int w, int h);
void snes_ovl_blit_panel(uint32_t* dst, int dst_pitch, int dw, int dh, const uint32_t* src, int sw, int sh);

// The 128x112 frame thumbnail the save-state browser and rewind keep: a
// nearest-neighbour copy of a packed frame with alpha forced to 0xFF.
constexpr int kThumbW = 128, kThumbH = 112;
void snes_ovl_thumbnail(uint32_t out[kThumbW * kThumbH], const uint32_t* frame, int width, int height);
// Draws a thumbnail scaled nearest-neighbour into the w x h box at (x, y).
void snes_ovl_draw_thumbnail(uint32_t* px, int width, int height, int x, int y, int w, int h,
                             const uint32_t thumb[kThumbW * kThumbH]);
