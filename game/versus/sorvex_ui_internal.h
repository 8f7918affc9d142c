// What the native HUD units share inside the folder: the colour widening,
// the ROM tile decoders and the clipped pixel blits of the atlas drawing.
#pragma once
#include <cstdint>

#include "game/versus/sorvex_ui.h"

// BGR555 to 0xFFRRGGBB, each 5-bit channel c as (c << 3) | (c >> 2).
inline uint32_t ui_widen(uint16_t bgr) {
  const uint32_t r = bgr & 31, g = (bgr >> 5) & 31, b = (bgr >> 10) & 31;
  return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}
inline uint32_t ui_colour(const SorvexRomReader& r, uint32_t address) { return ui_widen(SorvexRomRead16(r, address)); }

// Planar tile of `bits` (1..4) at address into 64 indexes (bank kept, address wraps in it).
void ui_decode_tile(const SorvexRomReader& r, uint32_t address, uint32_t bits, uint8_t out[64]);

bool ui_drawable(const SorvexNativeUi* atlas, const SorvexUiTarget& t);
bool ui_target_ok(const SorvexUiTarget& t);
// A native scale x scale block, clipped.
void ui_block(const SorvexUiTarget& t, int32_t nx, int32_t ny, uint32_t colour);

// Indexed pixels w x h (row stride `stride`) at native (x, y): index 0 and the
// indexes of `hide` are transparent; `skip_zero` also skips a colour of value 0.
struct UiBlit {
  const uint8_t* pixels;
  int32_t w, h, stride;
  const uint32_t* colours;
  uint32_t hide;
  bool flip_x, flip_y, skip_zero;
};
void ui_blit(const SorvexUiTarget& t, int32_t x, int32_t y, const UiBlit& b);

// Sprite-tile pictures: an 8 x 16 glyph (t over t + 16) and a 16 x 16 sprite.
void ui_sprite_glyph(const SorvexNativeUi* a, uint32_t tile, uint8_t out[128]);
void ui_sprite16(const SorvexNativeUi* a, uint32_t tile, uint8_t out[256]);
// Palette of a sprite attribute: bits 1..3, 3 = extra palette C.
const uint32_t* ui_sprite_palette(const SorvexNativeUi* a, uint32_t attribute);
// A 16 x 16 sprite (attribute mirrors and palette), its row taken modulo 256.
void ui_draw_sprite16(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y, uint32_t tile,
                      uint32_t attribute);
void ui_draw_sprite8(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y, uint32_t tile,
                     uint32_t attribute);
// A map-entry tile: HUD tile low byte, HUD palette bits 10..11, mirrors 14/15;
// `replace` (non-zero) takes colour 3; `raw` skips the outline trimming.
void ui_map_tile(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y, uint16_t entry,
                 uint32_t replace, bool raw);
inline int32_t ui_origin(const SorvexUiTarget& t) { return (t.width / t.scale - 256) / 2; }
