// Drawing primitives of the native HUD: clipped scaled blits, rectangles,
// small-font and HUD tiles, 8 x 8 and 16 x 16 sprites, map-entry tiles, the
// text styles and the course and machine names.
#include <cstdio>
#include <cstring>

#include "game/versus/sorvex_ui_internal.h"

// Puts paletted pixels from the atlas onto a scaled 32-bit target. The public calls check the
// atlas and target, choose a tile and a colour table, and pass a UiBlit to ui_blit, which sends
// each visible pixel to ui_block for scaling and clipping. Coordinates are in unscaled pixels
// until that last step. The lower-level ui_ functions do not repeat the checks, so their callers
// must have passed ui_drawable.
bool ui_target_ok(const SorvexUiTarget& t) {
  return t.pixels && t.width > 0 && t.height > 0 && t.scale >= 1 && t.scale <= 10;
}

bool ui_drawable(const SorvexNativeUi* atlas, const SorvexUiTarget& t) {
  return atlas && atlas->ready && ui_target_ok(t);
}

void ui_block(const SorvexUiTarget& t, int32_t nx, int32_t ny, uint32_t colour) {
  // Widened to 64 bits so that a large coordinate times the scale cannot overflow before clipping.
  const int64_t x0 = static_cast<int64_t>(nx) * t.scale, y0 = static_cast<int64_t>(ny) * t.scale;
  if (x0 >= t.width || y0 >= t.height || x0 + t.scale <= 0 || y0 + t.scale <= 0) return;
  const int64_t xs = x0 < 0 ? 0 : x0, ys = y0 < 0 ? 0 : y0;
  // Squares cut by the edge are drawn in part: at scale 3 on a width of 100, nx = 33 covers only
  // column 99.
  const int64_t xe = x0 + t.scale > t.width ? t.width : x0 + t.scale;
  const int64_t ye = y0 + t.scale > t.height ? t.height : y0 + t.scale;
  for (int64_t y = ys; y < ye; y++)
    for (int64_t x = xs; x < xe; x++) t.pixels[y * t.width + x] = colour;
}

void ui_blit(const SorvexUiTarget& t, int32_t x, int32_t y, const UiBlit& b) {
  for (int32_t r = 0; r < b.h; r++)
    for (int32_t c = 0; c < b.w; c++) {
      // Flipping changes where the source is read, not where it lands, so x and y remain the top
      // left corner either way.
      const int32_t sc = b.flip_x ? b.w - 1 - c : c, sr = b.flip_y ? b.h - 1 - r : r;
      const uint32_t i = b.pixels[sr * b.stride + sc];
      // Index 0 is transparent in every blit, and hide is a bit mask of further indices to leave
      // out. The test against 32 keeps the shift in range.
      if (i == 0 || (i < 32 && (b.hide >> i) & 1)) continue;
      const uint32_t colour = b.colours[i & 15];
      // With skip_zero, a colour table entry of 0 also means transparent. Callers use this to
      // blank single colours.
      if (b.skip_zero && colour == 0) continue;
      ui_block(t, x + c, y + r, colour);
    }
}

void ui_sprite_glyph(const SorvexNativeUi* a, uint32_t tile, uint8_t out[128]) {
  memcpy(out, a->sprites[tile & 0xFF], 64);
  // The sheet is 16 tiles wide, so adding 16 moves one row down. Tile numbers wrap at 256.
  memcpy(out + 64, a->sprites[(tile + 16) & 0xFF], 64);
}

void ui_sprite16(const SorvexNativeUi* a, uint32_t tile, uint8_t out[256]) {
  // Top left, top right, bottom left, bottom right. Each wraps on its own: tile 0xFF uses 0xFF,
  // 0x00, 0x0F and 0x10.
  const uint32_t quarters[4] = {tile, tile + 1, tile + 16, tile + 17};
  for (uint32_t q = 0; q < 4; q++)
    for (uint32_t r = 0; r < 8; r++)
      memcpy(out + (8 * (q / 2) + r) * 16 + 8 * (q % 2), a->sprites[quarters[q] & 0xFF] + 8 * r, 8);
}

const uint32_t* ui_sprite_palette(const SorvexNativeUi* a, uint32_t attribute) {
  // Bits 1 to 3 of the attribute choose the palette: 0x26 gives 3, which is taken from the extra
  // palettes because sprite palette 3 holds machine colours.
  const uint32_t k = (attribute >> 1) & 7;
  return k == 3 ? a->extra_palettes[2] : a->sprite_palettes[k];
}

void ui_draw_sprite16(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y, uint32_t tile,
                      uint32_t attribute) {
  uint8_t px[256];
  ui_sprite16(a, tile, px);
  // The row wraps to 0 to 255, so -16 becomes 240; x is not wrapped.
  ui_blit(t, x, y & 0xFF,
          UiBlit{px, 16, 16, 16, ui_sprite_palette(a, attribute), 0, (attribute & 0x40) != 0,
                 (attribute & 0x80) != 0, false});
}

void ui_draw_sprite8(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y, uint32_t tile,
                     uint32_t attribute) {
  ui_blit(t, x, y & 0xFF,
          UiBlit{a->sprites[tile & 0xFF], 8, 8, 8, ui_sprite_palette(a, attribute), 0, (attribute & 0x40) != 0,
                 (attribute & 0x80) != 0, false});
}

void ui_map_tile(const SorvexNativeUi* a, const SorvexUiTarget& t, int32_t x, int32_t y, uint16_t entry,
                 uint32_t replace, bool raw) {
  const uint32_t tile = entry & 0xFF;
  // The low byte is the tile, bits 10 and 11 the palette, and bits 14 and 15 the flips. Entry
  // 0x4C05 is tile 5 in palette 3, flipped left to right.
  if (tile >= kSorvexUiHudTiles) return;
  const uint32_t* hud = a->hud_palettes[(entry >> 10) & 3];
  const uint32_t colours[16] = {0, hud[1], hud[2], replace ? replace : hud[3]};
  uint8_t px[64];
  memcpy(px, a->tiles[kSorvexUiFontTiles + tile], 64);
  // Unless raw is set, pixels of value 1 survive only next to a pixel of value 2 or 3. Neighbours
  // are looked up within the tile alone, so shading does not continue across tile borders.
  if (!raw) {
    const uint8_t* src = a->tiles[kSorvexUiFontTiles + tile];
    for (int32_t r = 0; r < 8; r++)
      for (int32_t c = 0; c < 8; c++) {
        if (src[8 * r + c] != 1) continue;
        bool shaded = false;
        for (int32_t dy = -1; dy <= 1; dy++)
          for (int32_t dx = -1; dx <= 1; dx++) {
            const int32_t rr = r + dy, cc = c + dx;
            if ((dx || dy) && rr >= 0 && rr < 8 && cc >= 0 && cc < 8 && src[8 * rr + cc] >= 2) shaded = true;
          }
        if (!shaded) px[8 * r + c] = 0;
      }
  }
  ui_blit(t, x, y, UiBlit{px, 8, 8, 8, colours, 0, (entry & 0x4000) != 0, (entry & 0x8000) != 0, true});
}

void SorvexUiRect(SorvexUiTarget t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  if (!ui_target_ok(t) || w <= 0 || h <= 0) return;
  for (int32_t r = 0; r < h; r++)
    for (int32_t c = 0; c < w; c++) ui_block(t, x + c, y + r, colour);
}

void SorvexUiTile(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t glyph, uint32_t palette,
                  bool flip_x, bool flip_y) {
  if (!ui_drawable(a, t) || glyph >= kSorvexUiFontTiles || palette > 3) return;
  ui_blit(t, x, y, UiBlit{a->tiles[glyph], 8, 8, 8, a->ui_palettes[palette], 0, flip_x, flip_y, true});
}

void SorvexUiHudTile(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, uint32_t tile,
                     uint32_t palette, bool flip_y) {
  if (!ui_drawable(a, t) || tile >= kSorvexUiHudTiles || palette > 3) return;
  const uint32_t colours[16] = {0, 0, a->ui_palettes[palette][2], a->ui_palettes[palette][3]};
  // The mask 0x2 hides index 1, leaving only colours 2 and 3.
  ui_blit(t, x, y, UiBlit{a->tiles[kSorvexUiFontTiles + tile], 8, 8, 8, colours, 0x2, false, flip_y, true});
}

namespace {

// Expects 'A' to 'Z' only. 'M' and 'N' are stored in swapped order, which is why they have their
// own cases.
uint8_t small_glyph(char c) {
  if (c == 'A') return 175;
  if (c == 'B') return 191;
  if (c >= 'C' && c <= 'L') return static_cast<uint8_t>(196 + (c - 'C'));
  if (c == 'M') return 207;
  if (c == 'N') return 206;
  return static_cast<uint8_t>(208 + (c - 'O'));  // 'O'..'Z'
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void SorvexUiText(const SorvexNativeUi* a, SorvexUiTarget t, int32_t x, int32_t y, const char* text, int32_t style,
                  uint32_t palette) {
  if (!ui_drawable(a, t) || !text || palette > 3) return;
  const uint32_t* ui = a->ui_palettes[palette];
  uint32_t colours[16] = {};
  // Colours with black RGB become 0 and are skipped as transparent. Indices 8 to 15 stay 0 for the
  // same effect.
  for (uint32_t i = 1; i < 8; i++) colours[i] = (ui[i] & 0xFFFFFF) ? ui[i] : 0;
  for (; *text; text++, x += 8) {
    const char c = upper(*text);
    const bool letter = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    if (style == 1) {
      if (letter) ui_blit(t, x, y, UiBlit{a->big_letters[c - 'A'], 8, 16, 8, colours, 0, false, false, true});
      else if (digit) ui_blit(t, x, y, UiBlit{a->big_digits[c - '0'], 8, 16, 8, colours, 0, false, false, true});
      // In the big style other characters draw nothing but still advance 8 pixels.
      continue;
    }
    if (letter) {
      ui_blit(t, x, y, UiBlit{a->tiles[small_glyph(c)], 8, 8, 8, colours, 0, false, false, true});
    } else if (digit) {
      const uint32_t hud[16] = {0, 0, colours[2], colours[3]};
      // Small digits are HUD tiles 0 to 9, not font tiles, so they need their own colour table.
      ui_blit(t, x, y, UiBlit{a->tiles[kSorvexUiFontTiles + (c - '0')], 8, 8, 8, hud, 0x2, false, false, true});
    } else {
      const uint32_t ink = ui[2];
      switch (c) {
        case '\'': SorvexUiRect(t, x + 2, y, 1, 2, ink); break;
        case '"':
          SorvexUiRect(t, x + 2, y, 1, 2, ink);
          SorvexUiRect(t, x + 5, y, 1, 2, ink);
          break;
        case '.': SorvexUiRect(t, x + 2, y + 6, 1, 2, ink); break;
        case '-': SorvexUiRect(t, x + 1, y + 3, 5, 1, ink); break;
        case ':':
          SorvexUiRect(t, x + 3, y + 2, 1, 1, ink);
          SorvexUiRect(t, x + 3, y + 5, 1, 1, ink);
          break;
        default: break;
      }
    }
  }
}

void SorvexUiCenter(const SorvexNativeUi* a, SorvexUiTarget t, int32_t y, const char* text, int32_t style,
                    uint32_t palette) {
  // The scale is tested here because the division below comes before SorvexUiText checks the
  // target.
  if (!text || t.scale == 0) return;
  const int32_t length = static_cast<int32_t>(strlen(text));
  // At width 768 and scale 3 there are 256 columns, so five characters start at 108.
  SorvexUiText(a, t, (t.width / t.scale - 8 * length) / 2, y, text, style, palette);
}

void SorvexUiListRow(const SorvexNativeUi* a, SorvexUiTarget t, int32_t cx, int32_t y, const char* name, bool lit,
                     uint64_t counter) {
  if (!name) name = "";
  const size_t length = strlen(name);
  size_t start = 0;
  if (lit && length > 24) {
    // Moves one character per 20 counts and rests at both ends. With 30 characters step runs from
    // 0 to 17: start is 0 up to step 6, rises to 6 at step 12 and stays there until the cycle
    // restarts.
    const size_t step = static_cast<size_t>((counter / 20) % (length - 12));
    start = step > 6 ? step - 6 : 0;
    if (start > length - 24) start = length - 24;
  }
  char text[32];
  // The precision limits the copy to 24 characters, which fits the buffer; unlit long names are
  // simply cut.
  snprintf(text, sizeof text, "%.24s", name + start);
  SorvexUiText(a, t, cx - 88, y - 4, text, 1, lit ? 2 : 3);
  if (lit) SorvexUiTile(a, t, cx - 104, y, 47, 1, true, false);
}

const char* SorvexUiCourseName(uint32_t course) {
  static const char* const names[15] = {
      "ASHFORD I",    "TIDEWATER",     "DUNMERE",     "GALEHOLLOW I",  "VESPERA",
      "ASHFORD II",   "BRACKWELL I",   "CRAGMOOR I",  "GLIMMERFEN I",  "GLIMMERFEN II",
      "ASHFORD III",  "GALEHOLLOW II", "BRACKWELL II", "CRAGMOOR II",  "SOLVANE"};
  return course < 15 ? names[course] : "";
}

const char* SorvexUiMachineName(uint32_t machine) { return SorvexMachineName(machine); }
