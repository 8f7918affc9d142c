// Line compositor: one captured line re-composed at the widened width. SNES
// windows with the edge extension (a left edge 0 stands for -e, a right edge
// 255 for 255 + e), the layers of BG mode 7 (the plane, with course tiles
// from the game's course map) or BG mode 1 (BG1/BG2 with the sky panorama
// unfolded, BG3 with the HUD split), the object line buffer, clip-to-black,
// colour math and brightness, then the row finish. Also the backdrop-only
// rows of lines that are not re-composed.
#include <cmath>
#include <cstring>

#include "render/render_internal.h"

namespace {

// Each output column is built as two 16-bit words, one for the main and one for the sub screen:
// priority in bits 12-15, layer in bits 8-11, colour index in bits 0-7. SorvexComposeLine starts
// both as backdrop, offers them each layer's word that its window does not mask, and lets the
// larger word win, so the order of drawing does not matter. SorvexColorMath then turns the pair
// into one RGB pixel. Screen x is the output column minus e, so the side bands have x below 0 or
// above 255.
enum { kLayerBg1 = 0, kLayerBg2 = 1, kLayerBg3 = 2, kLayerObj = 4, kLayerColor = 5 };

// Two-bit region code: 0 nowhere, 1 outside the window, 2 inside, 3 everywhere. Colour math uses
// it both for clipping and for preventing the math.
bool region(uint32_t code, bool inside) {
  switch (code & 3) {
    case 0: return false;
    case 1: return !inside;
    case 2: return inside;
    default: return true;
  }
}

// The window rule of layer (0-3 BGs, 4 objects, 5 colour) at screen x.
bool window_inside(const SorvexRegisterBlock* r, int layer, int x, int e) {
  uint8_t sel;
  uint32_t logic;
  if (layer < 4) {
    sel = static_cast<uint8_t>(((layer < 2 ? r->w12sel : r->w34sel) >> (4 * (layer & 1))) & 15);
    logic = (r->wbglog >> (2 * layer)) & 3;
  } else {
    sel = static_cast<uint8_t>((r->wobjsel >> (4 * (layer - 4))) & 15);
    logic = (r->wobjlog >> (2 * (layer - 4))) & 3;
  }
  // Bits 1 and 3 enable windows 1 and 2, bits 0 and 2 invert them. With neither enabled nothing is
  // inside, so the layer stays unmasked.
  const bool en1 = sel & 2, en2 = sel & 8;
  if (!en1 && !en2) return false;
  auto in = [&](int w) {
    // With e = 40 a window of 0 to 255 covers -40 to 295, so a full-width window also covers the
    // side bands. A left edge beyond the right one leaves the window empty.
    const int left = r->wh[2 * w] == 0 ? -e : r->wh[2 * w];
    const int right = r->wh[2 * w + 1] == 255 ? 255 + e : r->wh[2 * w + 1];
    const bool inside = left <= x && x <= right;
    return (sel & (w ? 4 : 1)) ? !inside : inside;
  };
  if (en1 && !en2) return in(0);
  if (en2 && !en1) return in(1);
  const bool a = in(0), b = in(1);
  switch (logic) {
    case 0: return a || b;
    case 1: return a && b;
    case 2: return a != b;
    default: return a == b;
  }
}

// Copying the top bits into the low ones makes 31 a full 255; at brightness 7 that becomes 255 * 7
// / 15 = 119.
uint32_t expand(uint32_t v, uint32_t bright) { return ((v << 3) | (v >> 2)) * bright / 15; }

// BG n (0-2) of BG mode 1 at layer coordinates (xs, ys): its priority word or 0.
uint16_t bg_pixel(const uint16_t* vram, const SorvexRegisterBlock* r, int n, int xs, int ys) {
  const bool big = r->bgmode & (0x10 << n);
  const int shift = big ? 4 : 3;
  const int tx = xs >> shift, ty = ys >> shift;
  const uint8_t sc = r->bg_sc[n];
  // Word address of the map entry. Register value 121 gives base 0x7800, and its bit 0 adds a
  // second 32-column screen 0x400 words on.
  uint32_t addr = ((sc >> 2) << 10) + (ty & 31) * 32 + (tx & 31);
  if ((tx & 32) && (sc & 1)) addr += 0x400;
  if ((ty & 32) && (sc & 2)) addr += (sc & 1) ? 0x800 : 0x400;
  const uint16_t word = vram[addr & 0x7FFF];
  const int size = 1 << shift;
  int px = xs & (size - 1), py = ys & (size - 1);
  // The flip covers the whole tile before the 8-pixel part is chosen, so a 16-pixel tile swaps its
  // halves too.
  if (word & 0x4000) px = size - 1 - px;
  if (word & 0x8000) py = size - 1 - py;
  uint32_t tile = word & 0x3FF;
  if (big) tile += (px >> 3) + ((py >> 3) << 4);
  px &= 7;
  py &= 7;
  const uint32_t nba = n == 0 ? (r->bg12nba & 15) : n == 1 ? (r->bg12nba >> 4) : (r->bg34nba & 15);
  const bool four = n < 2;
  const uint32_t a = (nba * 4096 + tile * (four ? 16 : 8) + py) & 0x7FFF;
  const int b = 7 - px;
  const uint16_t w0 = vram[a];
  uint32_t pixel = ((w0 >> b) & 1) | (((w0 >> (8 + b)) & 1) << 1);
  if (four) {
    const uint16_t w1 = vram[(a + 8) & 0x7FFF];
    pixel |= (((w1 >> b) & 1) << 2) | (((w1 >> (8 + b)) & 1) << 3);
  }
  // Colour 0 is transparent; the word 0 can never win in take.
  if (!pixel) return 0;
  const uint32_t pal = (word >> 10) & 7;
  const bool high = word & 0x2000;
  uint32_t prio;
  // Object words carry priorities 2, 6, 10 and 14, which fall between these values, so no two
  // layers tie.
  if (n == 0) prio = high ? 12 : 8;
  else if (n == 1) prio = high ? 11 : 7;
  else prio = high ? ((r->bgmode & 8) ? 15 : 3) : 1;
  const uint32_t index = four ? pal * 16 + pixel : pal * 4 + pixel;
  return static_cast<uint16_t>((prio << 12) | (n << 8) | index);
}

// BG1/BG2 layer coordinates of screen x, with the sky panorama unfolded in
// the side bands. False when the layer shows nothing there.
void bg_coords(const SorvexDrawContext* c, const SorvexRegisterBlock* r, int n, int x, int i, int* xs, int* ys) {
  const int hofs = r->bg_hofs[n], vofs = r->bg_vofs[n];
  const uint8_t panorama_sc = n == 0 ? 121 : 113;
  // Only side-band columns of the top 51 lines are unfolded, and only with 8-pixel tiles and the
  // panorama's own tilemap register.
  if (c->widened && (x < 0 || x > 255) && !(r->bgmode & (0x10 << n)) && i <= 50 && hofs <= 255 &&
      r->bg_sc[n] == panorama_sc) {
    const int start = n == 0 ? 36 : 92, period = n == 0 ? 896 : 768;
    // The panorama is stored as 256-pixel strips stacked 56 lines apart, and vofs tells which
    // strip k is showing. On BG1 with vofs 92 and hofs 10, k is 1 and x = -20 gives p = 246, the
    // right end of strip 0.
    if (vofs >= start && vofs <= 204 && (vofs - start) % 56 == 0) {
      const int k = (vofs - start) / 56;
      int p = (256 * k + hofs + x) % period;
      // The remainder keeps the sign of a negative sum, so it is brought back into the period.
      if (p < 0) p += period;
      *xs = p % 256;
      *ys = start + 56 * (p / 256) + i + 1;
      return;
    }
  }
  *xs = (x + hofs) & 1023;
  *ys = (i + 1 + vofs) & 1023;
}

// BG3 source column of column c, or -1.
int bg3_column(const SorvexDrawContext* c, int col, int x, int i) {
  // The left half keeps source columns 0-127 at the left edge and the right half is moved out by 2
  // * e. With w = 336 and e = 40, column 300 reads source 220; the gap between the halves shows
  // nothing.
  if (c->hud_anchor) {
    if (col < c->w / 2) return col <= 127 ? col : -1;
    const int src = col - 2 * c->e;
    return src > 127 ? src : -1;
  }
  if (c->fixed_overlay && i <= 31) {
    if (col <= 127) return col;
    return x >= 128 && x <= 255 ? x : -1;
  }
  return x >= 0 && x <= 255 ? x : -1;
}

// The last course tile looked up, kept because neighbouring columns often share one. The starting
// values match no real tile, since those are never negative.
struct Mode7Tiles {
  int32_t tx = INT32_MIN, ty = INT32_MIN;
  uint8_t tile = 0;
};

// Mode 7 plane pixel at screen x; course tiles replace the video RAM tilemap
// when the course map is active.
uint8_t mode7_pixel(const SorvexDrawContext* c, const SorvexLineInput* in, double x, Mode7Tiles* cache) {
  const SorvexMode7Row& row = in->row;
  const uint8_t* vram = reinterpret_cast<const uint8_t*>(c->cur->vram);
  if (!c->course_active) return SorvexMode7Sample(&row, vram, x);
  const double fu = std::floor((row.step_u * x + row.u0) / 256.0);
  const double fv = std::floor((row.step_v * x + row.v0) / 256.0);
  // Written as a negated test so that NaN also takes this path; the bound keeps the integer casts
  // below in range.
  if (!(std::fabs(fu) <= 1e6 && std::fabs(fv) <= 1e6)) return SorvexMode7Sample(&row, vram, x);
  const int32_t u = static_cast<int32_t>(fu), v = static_cast<int32_t>(fv);
  const bool outside = u < 0 || u >= 1024 || v < 0 || v >= 1024;
  if (outside && (row.flags & 0x80)) {
    if (!(row.flags & 0x40)) return 0;
    return SorvexMode7TilePixel(vram, 0, u, v);
  }
  // The line's offset moves the plane position onto the course, which wraps at 8192 by 4096
  // pixels; the unsigned mask turns -1 into 8191.
  const uint32_t cx = static_cast<uint32_t>(u + in->ox) & 8191, cy = static_cast<uint32_t>(v + in->oy) & 4095;
  const int32_t tx = static_cast<int32_t>(cx >> 3), ty = static_cast<int32_t>(cy >> 3);
  if (tx != cache->tx || ty != cache->ty) {
    cache->tx = tx;
    cache->ty = ty;
    cache->tile = SorvexCourseTile(c->bank, c->base, cx, cy, nullptr);
  }
  // The pixel within the tile comes from u and v, not cx and cy, so the two agree only while ox
  // and oy are multiples of 8.
  return SorvexMode7TilePixel(vram, cache->tile, u, v);
}

void take(uint16_t* screen, uint16_t word) {
  if (word > *screen) *screen = word;
}

}  // namespace

// Walks the course map from 256-pixel block to 16-pixel row, 16-pixel column and 8-pixel tile. For
// x = 300, y = 20 it reads the block at base + 1, the row pointer at offset 2, the column pointer
// at p + 4 and the tile at q + 2. Addresses wrap at 64 KB, so bank, and mask when given, must hold
// 65536 bytes; mask gets a 1 for each byte read and is never cleared here.
uint8_t SorvexCourseTile(const uint8_t* bank, uint32_t base, uint32_t x, uint32_t y, uint8_t* mask) {
  const uint32_t b_at = ((x >> 8) + base + (y >> 8) * 32) & 0xFFFF;
  const uint32_t block = bank[b_at];
  const uint32_t p_at = (0x5000 + 32 * block + 2 * ((y >> 4) & 15)) & 0xFFFF;
  const uint32_t p = bank[p_at] | (bank[(p_at + 1) & 0xFFFF] << 8);
  const uint32_t q_at = (p + 2 * ((x >> 4) & 15)) & 0xFFFF;
  const uint32_t q = bank[q_at] | (bank[(q_at + 1) & 0xFFFF] << 8);
  const uint32_t t_at = (q + 2 * ((x >> 3) & 1) + ((y >> 3) & 1)) & 0xFFFF;
  if (mask) {
    mask[b_at] = mask[p_at] = mask[(p_at + 1) & 0xFFFF] = 1;
    mask[q_at] = mask[(q_at + 1) & 0xFFFF] = mask[t_at] = 1;
  }
  return bank[t_at];
}

uint32_t SorvexColorMath(const SorvexRegisterBlock* r, const uint16_t* cgram, uint16_t main, uint16_t sub,
                         bool in_color_window) {
  const uint32_t layer = (main >> 8) & 15;
  uint32_t color = cgram[main & 0xFF] & 0x7FFF;
  const bool clipped = region(r->cgwsel >> 6, in_color_window);
  // Clipping comes before the math, so a blackened pixel can still receive the addend, but is then
  // not halved.
  if (clipped) color = 0;
  // Layer 6, given to objects of palettes 0-3, fails the test against 5 and so never takes part.
  const bool math = !region(r->cgwsel >> 4, in_color_window) && layer <= 5 && (r->cgadsub & (1u << layer));
  if (math) {
    uint32_t addend = r->fixed_color & 0x7FFF;
    bool standin = false;
    if (r->cgwsel & 2) {
      // Index 0 means the sub screen shows only its backdrop: the fixed colour stands in and
      // halving is off.
      if (sub & 0xFF) addend = cgram[sub & 0xFF] & 0x7FFF;
      else standin = true;
    }
    const bool half = (r->cgadsub & 0x40) && !clipped && !standin;
    uint32_t out = 0;
    for (int s = 0; s < 15; s += 5) {
      const int a = (color >> s) & 31, b = (addend >> s) & 31;
      int v;
      if (r->cgadsub & 0x80) {
        // Subtraction stops at 0 before halving. Addition needs no limit when halved: 20 + 30
        // gives 25, but 31 unhalved.
        v = a - b < 0 ? 0 : a - b;
        if (half) v >>= 1;
      } else {
        v = half ? (a + b) >> 1 : (a + b > 31 ? 31 : a + b);
      }
      out |= static_cast<uint32_t>(v) << s;
    }
    color = out;
  }
  const uint32_t bright = r->inidisp & 15;
  return (expand(color & 31, bright) << 16) | (expand((color >> 5) & 31, bright) << 8) |
         expand((color >> 10) & 31, bright);
}

void SorvexComposeLine(const SorvexDrawContext* c, const SorvexLineInput* in, uint32_t* row,
                       SorvexLineColumns* columns) {
  const SorvexRegisterBlock* r = c->regs;
  const SorvexLineCapture& line = c->cur->lines[in->i];
  const uint16_t* cgram = line.cgram;
  const uint16_t* vram = c->cur->vram;
  const int i = in->i, e = c->e;
  const int mode = r->bgmode & 7;
  const bool hud_patch = mode == 1 && c->hud_anchor && i >= 19 && i <= 27;
  const bool cw_plain = c->fixed_overlay && !c->course_view;
  // A colour window lying wholly within 176-239 belongs to the right HUD part, so it is tested e
  // columns further right, in step with bg3_column.
  const bool cw_shift = hud_patch && r->wh[0] >= 176 && r->wh[1] <= 239;
  Mode7Tiles tiles;
  for (int col = 0; col < c->w; col++) {
    const int x = col - e;
    uint16_t main = 0x0500, sub = 0x0500;
    auto masked_main = [&](int layer) { return (r->tmw >> layer & 1) && window_inside(r, layer, x, e); };
    auto masked_sub = [&](int layer) { return (r->tsw >> layer & 1) && window_inside(r, layer, x, e); };
    const bool bg1_main = (r->tm & 1) && !masked_main(kLayerBg1);
    const bool bg1_sub = (r->ts & 1) && !masked_sub(kLayerBg1);
    if (mode == 7) {
      if (bg1_main || bg1_sub) {
        const uint8_t p = mode7_pixel(c, in, x, &tiles);
        if (p) {
          const uint16_t word = static_cast<uint16_t>(0x5000 | p);
          if (bg1_main) take(&main, word);
          if (bg1_sub) take(&sub, word);
        }
      }
    } else {
      for (int n = 0; n < 2; n++) {
        const bool on_main = n == 0 ? bg1_main : (r->tm & 2) && !masked_main(kLayerBg2);
        const bool on_sub = n == 0 ? bg1_sub : (r->ts & 2) && !masked_sub(kLayerBg2);
        if (!on_main && !on_sub) continue;
        int xs, ys;
        bg_coords(c, r, n, x, i, &xs, &ys);
        const uint16_t word = bg_pixel(vram, r, n, xs, ys);
        if (!word) continue;
        if (on_main) take(&main, word);
        if (on_sub) take(&sub, word);
      }
      const bool bg3_main = (r->tm & 4) && !masked_main(kLayerBg3);
      const bool bg3_sub = (r->ts & 4) && !masked_sub(kLayerBg3);
      const int src = (bg3_main || bg3_sub) ? bg3_column(c, col, x, i) : -1;
      if (src >= 0) {
        const uint16_t word = bg_pixel(vram, r, 2, (src + r->bg_hofs[2]) & 1023, (i + 1 + r->bg_vofs[2]) & 1023);
        if (word) {
          if (bg3_main) take(&main, word);
          if (bg3_sub) take(&sub, word);
        }
      }
    }
    const bool obj_main = (r->tm & 0x10) && !masked_main(kLayerObj);
    const bool obj_sub = (r->ts & 0x10) && !masked_sub(kLayerObj);
    // The object buffer is indexed by output column, not by screen x.
    if (in->objects && in->objects[col]) {
      if (obj_main) take(&main, in->objects[col]);
      if (obj_sub) take(&sub, in->objects[col]);
    }
    int pos = cw_plain ? col : x;
    if (cw_shift) pos -= e;
    const bool in_cw = window_inside(r, kLayerColor, pos, cw_plain ? 0 : e);
    row[col] = SorvexColorMath(r, cgram, main, sub, in_cw);
    if (columns)
      columns->flags[col] = static_cast<uint8_t>((bg1_main ? 1 : 0) | (bg1_sub ? 2 : 0) | (obj_main ? 4 : 0) |
                                                 (obj_sub ? 8 : 0) | (in_cw ? 16 : 0));
  }
  const uint32_t* native = c->cur->native + 256 * i;
  if (hud_patch && c->widened) memcpy(row + 176 + 2 * e, native + 176, 64 * 4);
  // Without an object buffer the native picture replaces the middle 256 columns, so only the side
  // bands keep composed pixels. It must come after the loop.
  if (!in->objects) memcpy(row + e, native, 256 * 4);
}

void SorvexBackdropLine(const SorvexDrawContext* c, int i, uint32_t* row) {
  const SorvexRegisterBlock* r = c->regs;
  const uint16_t* cgram = c->cur->lines[i].cgram;
  for (int col = 0; col < c->w; col++) {
    const bool in_cw = window_inside(r, kLayerColor, col - c->e, c->e);
    row[col] = SorvexColorMath(r, cgram, 0x0500, 0x0500, in_cw);
  }
  // The native pixels cover the middle, leaving the computed backdrop in the side bands.
  memcpy(row + c->e, c->cur->native + 256 * i, 256 * 4);
}
