// Flag sprite sheet (see halcyn_emoji_flags.h).
#include "launcher/social/halcyn_emoji_flags.h"

#include <stb/stb_image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace {

// Keeps one decoded sheet, its cell size and a table of filled cells in process-wide variables
// that a load fills and an unload clears together. The table is worked out once per load from the
// alpha bytes, so asking for a flag later is a plain lookup. Rendering asks that table first, then
// scales the cell by averaging boxes of source pixels. A UTF-8 sequence has to be turned into its
// two letters before it can be looked up or drawn.
uint8_t* g_sheet = nullptr;  // RGBA
int g_sheet_w = 0;
int g_cell_w = 0;
int g_cell_h = 0;
uint8_t g_present[26][26];

int letter_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

bool cell_has_pixels(const uint8_t* rgba, int sheet_w, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; y++) {
    for (int x = x0; x < x0 + w; x++) {
      if (rgba[((size_t)y * sheet_w + x) * 4 + 3]) return true;
    }
  }
  return false;
}

// The source span of output index i of n over a source of `src` pixels.
void box_span(int i, int n, int src, int* begin, int* end) {
  *begin = (int)((long)i * src / n);
  int e = (int)((long)(i + 1) * src / n);
  // When enlarging, a span can come out empty: i = 0, n = 40, src = 20 gives 0 to 0, so it is
  // widened to one pixel and the average has something to divide by.
  if (e < *begin + 1) e = *begin + 1;
  if (e > src) e = src;
  *end = e;
}

}  // namespace

int halcyn_emoji_flags_load(const char* path) {
  if (!path) return 0;
  // The regular-file open: a FIFO at the sheet's path must not block.
  FILE* f = platform_file_open_regular_note(path, "hui");
  if (!f) return 0;
  int w = 0, h = 0, channels = 0;
  uint8_t* rgba = stbi_load_from_file(f, &w, &h, &channels, 4);
  fclose(f);
  if (!rgba) return 0;
  // Sides must divide evenly so that cells fall on whole pixels: 520 x 390 gives cells of 20 x 15.
  // The test comes before the unload, while the previous sheet is still held.
  if (w < 26 || h < 26 || w % 26 || h % 26) {
    stbi_image_free(rgba);
    return 0;
  }
  halcyn_emoji_flags_unload();
  // The sheet now owns the decoded buffer; the unload gives it back to stb_image.
  g_sheet = rgba;
  g_sheet_w = w;
  g_cell_w = w / 26;
  g_cell_h = h / 26;
  for (int r = 0; r < 26; r++) {
    for (int c = 0; c < 26; c++)
      g_present[r][c] = cell_has_pixels(rgba, w, c * g_cell_w, r * g_cell_h, g_cell_w, g_cell_h) ? 1 : 0;
  }
  return 1;
}

void halcyn_emoji_flags_unload() {
  if (g_sheet) stbi_image_free(g_sheet);
  g_sheet = nullptr;
  g_sheet_w = g_cell_w = g_cell_h = 0;
  memset(g_present, 0, sizeof g_present);
}

int halcyn_emoji_flags_available() { return g_sheet ? 1 : 0; }

int halcyn_emoji_flags_has(char first, char second) {
  const int r = letter_index(first), c = letter_index(second);
  // A character that is no letter has index -1 and must be refused before it indexes the table.
  if (!g_sheet || r < 0 || c < 0) return 0;
  return g_present[r][c];
}

int halcyn_emoji_flags_code(const char* sequence, int length, char* first, char* second) {
  if (!sequence || length != 8) return 0;
  char letters[2];
  for (int i = 0; i < 2; i++) {
    int n;
    // A regional indicator takes four bytes in UTF-8, hence the total of 8 and the steps of 4.
    // U+1F1EB is 5 past U+1F1E6 and gives 'F'.
    const uint32_t cp = halcyn_utf8_decode(sequence + 4 * i, 4, &n);
    if (n != 4 || cp < 0x1F1E6 || cp > 0x1F1FF) return 0;
    letters[i] = (char)('A' + (cp - 0x1F1E6));
  }
  if (first) *first = letters[0];
  if (second) *second = letters[1];
  return 1;
}

int halcyn_emoji_flags_render(char first, char second, int pixel_size, HalcynEmojiImage* image) {
  if (!image) return 0;
  *image = HalcynEmojiImage{};
  if (pixel_size <= 0 || !halcyn_emoji_flags_has(first, second)) return 0;
  const int out_h = pixel_size;
  // Keeps the cell's proportions, rounded to the nearest pixel: a 20 x 15 cell at size 24 becomes
  // 32 wide.
  const int out_w = (int)((double)g_cell_w * pixel_size / g_cell_h + 0.5);
  if (out_w <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(calloc((size_t)out_w * out_h, 4));
  if (!out) return 0;
  const int x0 = letter_index(second) * g_cell_w, y0 = letter_index(first) * g_cell_h;
  for (int y = 0; y < out_h; y++) {
    int sy0, sy1;
    box_span(y, out_h, g_cell_h, &sy0, &sy1);
    for (int x = 0; x < out_w; x++) {
      int sx0, sx1;
      box_span(x, out_w, g_cell_w, &sx0, &sx1);
      double sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0;
      for (int sy = sy0; sy < sy1; sy++) {
        for (int sx = sx0; sx < sx1; sx++) {
          const uint8_t* p = g_sheet + ((size_t)(y0 + sy) * g_sheet_w + (x0 + sx)) * 4;
          const double a = p[3] / 255.0;
          // Colours are weighted by alpha so that the hidden colour of transparent pixels does not
          // tint the edges. One opaque pixel of red 255 beside a transparent one gives red 255 and
          // alpha 128.
          sum_a += a, sum_r += p[0] * a, sum_g += p[1] * a, sum_b += p[2] * a;
        }
      }
      uint8_t* o = out + ((size_t)y * out_w + x) * 4;
      // The buffer came zeroed from calloc, so skipping leaves the pixel clear and avoids dividing
      // by a zero sum.
      if (sum_a <= 0) continue;  // transparent black
      const int pixels = (sy1 - sy0) * (sx1 - sx0);
      o[0] = (uint8_t)lround(sum_r / sum_a);
      o[1] = (uint8_t)lround(sum_g / sum_a);
      o[2] = (uint8_t)lround(sum_b / sum_a);
      o[3] = (uint8_t)lround(sum_a / pixels * 255.0);
    }
  }
  image->width = out_w;
  image->height = out_h;
  image->pixels = out;
  return 1;
}
