// Colour emoji rasteriser over FreeType and HarfBuzz (see emoji_font.h).
// The colour font holds bitmap strikes (premultiplied BGRA), so a sequence
// is drawn at the strike's size and box-filtered down to the wanted height.
#include "platform/emoji_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns a UTF-8 sequence into one RGBA image. The font is opened once into shared state, HarfBuzz
// turns the text into glyphs and positions, and each glyph is blended onto a canvas of the font's
// own cell height. That canvas is then resampled to the requested height and given to the caller.
// The canvas stays premultiplied until the last step, so blending and averaging need no division
// by alpha.
const char* const kFontPaths[] = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/noto/NotoColorEmoji.ttf",
};

// font is non-null only once every opening step has succeeded, so it alone tells whether rendering
// is possible.
struct EmojiFont {
  bool tried;
  FT_Library library;
  FT_Face face;
  hb_font_t* font;
};
EmojiFont s_font{};

bool font_open() {
  if (s_font.tried) return s_font.font != nullptr;
  // Set before any step that can fail, so a missing font is looked for once and not on every call.
  s_font.tried = true;
  if (FT_Init_FreeType(&s_font.library) != 0) return false;
  for (const char* path : kFontPaths) {
    if (FT_New_Face(s_font.library, path, 0, &s_font.face) == 0) break;
    // Keeps face null unless a path opened, which the check after the loop relies on.
    s_font.face = nullptr;
  }
  if (!s_font.face) return false;
  if (FT_HAS_FIXED_SIZES(s_font.face)) {
    // A bitmap font cannot be set to an arbitrary size, so its first strike is used; a scalable
    // one is set to 128 pixels.
    if (FT_Select_Size(s_font.face, 0) != 0) return false;
  } else if (FT_Set_Pixel_Sizes(s_font.face, 0, 128) != 0) {
    return false;
  }
  // Made after the size is chosen, because HarfBuzz takes its scale from the face at this point.
  // It holds its own reference to the face.
  s_font.font = hb_ft_font_create_referenced(s_font.face);
  return s_font.font != nullptr;
}

// One premultiplied BGRA (or grey coverage) glyph bitmap drawn into the canvas.
void blit(std::vector<uint8_t>& canvas, int cw, int ch, const FT_Bitmap& bm, int left, int top) {
  for (unsigned y = 0; y < bm.rows; y++) {
    const int dy = top + (int)y;
    if (dy < 0 || dy >= ch) continue;
    // pitch is signed and can exceed the pixel width through padding, so rows are stepped by it in
    // signed arithmetic.
    const uint8_t* row = bm.buffer + (long)y * bm.pitch;
    for (unsigned x = 0; x < bm.width; x++) {
      const int dx = left + (int)x;
      if (dx < 0 || dx >= cw) continue;
      uint8_t b, g, r, a;
      if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2], a = row[x * 4 + 3];
      } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Coverage used for all four channels makes a white glyph, already premultiplied.
        b = g = r = a = row[x];
      } else {
        continue;
      }
      uint8_t* d = &canvas[((size_t)dy * cw + dx) * 4];
      const unsigned keep = 255u - a;  // source over, premultiplied
      // Red and blue swap places here, turning BGRA into RGBA. With source 100, alpha 128 and 200
      // beneath, keep is 127 and the result is 100 + 99 = 199.
      d[0] = (uint8_t)(r + d[0] * keep / 255u);
      d[1] = (uint8_t)(g + d[1] * keep / 255u);
      d[2] = (uint8_t)(b + d[2] * keep / 255u);
      d[3] = (uint8_t)(a + d[3] * keep / 255u);
    }
  }
}

// Box filter of the premultiplied canvas into straight RGBA.
void downscale(const std::vector<uint8_t>& canvas, int cw, int ch, uint8_t* out, int ow, int oh) {
  for (int y = 0; y < oh; y++) {
    const int y0 = y * ch / oh;
    int y1 = (y + 1) * ch / oh;
    // When enlarging, a box can come out empty; it is widened to one source pixel, which also
    // keeps count above zero.
    if (y1 <= y0) y1 = y0 + 1;
    for (int x = 0; x < ow; x++) {
      const int x0 = x * cw / ow;
      int x1 = (x + 1) * cw / ow;
      if (x1 <= x0) x1 = x0 + 1;
      unsigned long sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1 && sy < ch; sy++) {
        for (int sx = x0; sx < x1 && sx < cw; sx++) {
          const uint8_t* p = &canvas[((size_t)sy * cw + sx) * 4];
          for (int k = 0; k < 4; k++) sum[k] += p[k];
        }
      }
      uint8_t* o = out + ((size_t)y * ow + x) * 4;
      const unsigned long count = (unsigned long)(y1 - y0) * (unsigned long)(x1 - x0);
      // Skipping a fully transparent box avoids dividing by zero and relies on the caller passing
      // a zeroed image.
      if (sum[3] == 0) continue;
      for (int k = 0; k < 3; k++) {
        // Dividing by the alpha sum undoes the premultiplication: a uniform colour of 100 at alpha
        // 200 becomes 127. Transparent pixels add nothing to either sum, so edges do not darken.
        const unsigned long v = sum[k] * 255 / sum[3];
        o[k] = (uint8_t)(v > 255 ? 255 : v);
      }
      o[3] = (uint8_t)(sum[3] / count);
    }
  }
}

}  // namespace

int platform_emoji_font_render(const char* utf8, int length, int pixel_size, int* width, int* height,
                               uint8_t** pixels) {
  // Bad arguments return before the outputs are touched; failures after this leave them at 0 and
  // null.
  if (!utf8 || length <= 0 || pixel_size <= 0 || pixel_size > 1024 || !width || !height || !pixels) return 0;
  *width = *height = 0;
  *pixels = nullptr;
  if (!font_open()) return 0;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, utf8, length, 0, length);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(s_font.font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  FT_Face face = s_font.face;
  // Metrics are in 1/64 pixel, hence the shift by 6. The ascender is also the baseline's distance
  // from the top of the canvas.
  const int ascender = (int)(face->size->metrics.ascender >> 6);
  const int cell_h = (int)((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
  int cell_w = 0;
  bool drawable = count > 0 && cell_h > 0;
  for (unsigned i = 0; i < count && drawable; i++) {
    // After shaping, codepoint holds a glyph index. One missing glyph rejects the whole sequence.
    drawable = info[i].codepoint != 0;  // .notdef: the font cannot draw it
    cell_w += pos[i].x_advance >> 6;
  }
  int result = 0;
  if (drawable && cell_w > 0) {
    std::vector<uint8_t> canvas((size_t)cell_w * cell_h * 4, 0);
    int pen = 0;
    for (unsigned i = 0; i < count; i++) {
      // Each load overwrites the face's single glyph slot, so the bitmap is blended before the
      // next one. A glyph that fails to load is left out, but the pen still advances.
      if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_COLOR) == 0 &&
          (face->glyph->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)) {
        blit(canvas, cell_w, cell_h, face->glyph->bitmap, pen + (pos[i].x_offset >> 6) + face->glyph->bitmap_left,
             ascender - (pos[i].y_offset >> 6) - face->glyph->bitmap_top);
      }
      pen += pos[i].x_advance >> 6;
    }
    const int out_h = pixel_size;
    // Keeps the cell's proportions: a 136 by 128 cell at size 32 becomes 34 wide.
    const int out_w = (int)((long)cell_w * pixel_size / cell_h);
    if (out_w >= 1 && out_w <= 1024) {
      // Zeroed for downscale, and allocated with calloc because the caller takes ownership and
      // releases it with free.
      uint8_t* out = static_cast<uint8_t*>(calloc((size_t)out_w * out_h, 4));
      if (out) {
        downscale(canvas, cell_w, cell_h, out, out_w, out_h);
        *width = out_w;
        *height = out_h;
        *pixels = out;
        result = 1;
      }
    }
  }
  hb_buffer_destroy(buffer);
  return result;
}
