// Legacy whole-line renderer (see ppu_legacy.h). For every column it walks the
// BG mode's fixed front-to-back layer order until an opaque pixel turns up,
// resolves the sub screen when colour math or hi-res needs it, and applies the
// colour window, colour math and brightness itself. Meant for the rare modes,
// with no allocation. The per-pixel walk is the reference; the line renderer
// below draws the same picture from per-layer buffers.
#include "snes/ppu_legacy.h"

#include <cstring>

#include "snes/ppu_internal.h"

namespace {

constexpr int kObj = 4;
constexpr int kBackdropLayer = 5;
constexpr int kNoLayer = 5;  // bit depth of a layer the mode does not have
constexpr int kExtBg = 7;    // bit depth of BG2 under EXTBG

struct LayerSlot {
  uint8_t layer;     // 0-3 BG1-BG4, 4 OBJ
  uint8_t priority;  // tile priority bit, or OBJ priority 0-3
};

// Rows 0-7: BG modes 0-7; row 8: mode 1 with the BG3 priority bit; row 9: mode 7 with EXTBG.
constexpr LayerSlot kLayersPerMode[10][12] = {
    {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}},
    {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}},
    {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}},
    {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}},
    {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}},
    {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}},
    {{4, 3}, {0, 1}, {4, 2}, {4, 1}, {0, 0}, {4, 0}},
    {{4, 3}, {4, 2}, {4, 1}, {0, 0}, {4, 0}},
    {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}},
    {{4, 3}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}},
};
constexpr uint8_t kLayerCountPerMode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
constexpr uint8_t kBitDepthsPerMode[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

inline int sx13(uint16_t v) { return (int)(int16_t)(v << 3) >> 3; }
inline int m7_wrap10(int d) { return (d & 0x2000) ? (d & 0x3FF) - 1024 : (d & 0x3FF); }

int mode_row(const Ppu* p) {
  const int mode = p->bgmode & 7;
  if (mode == 1 && (p->bgmode & 8)) return 8;
  if (mode == 7 && (p->setini & 0x40)) return 9;
  return mode;
}

int mosaic_size(const Ppu* p) { return (p->mosaic >> 4) + 1; }

// The mosaic line: y minus its offset into the current block.
int mosaic_line(const Ppu* p, int y, int size) { return y - ppu_floor_mod(y - p->mosaic_start_line, size); }

struct Sample {
  unsigned color;    // colour number (0 transparent)
  unsigned palette;  // palette bits 0-7
  int priority;
};

// Tilemap entry at map position (mx, my) of a layer with the given tile size.
uint16_t map_entry(const uint16_t* vram, uint8_t sc, int mx, int my, int tile_w, int tile_h) {
  const int mc = (mx / tile_w) & 63, mr = (my / tile_h) & 63;
  return vram[ppu_map_addr(sc, mc, mr)];
}

// Column the anchor band maps x to, or -100000 when the pixel is transparent.
constexpr int kTransparentColumn = -100000;
int anchor_column(const Ppu* p, int layer, int y, int x) {
  int slot = -1;
  for (int s = 0; s < 2 && slot < 0; s++)
    if (ppu_band_active(p->ws_anchor_start[s * 4 + layer], p->ws_anchor_end[s * 4 + layer], y)) slot = s;
  if (slot < 0) return x;
  const int a0 = p->ws_anchor_x0[slot * 4 + layer], a1 = p->ws_anchor_x1[slot * 4 + layer];
  if (a0 < 1 || a0 >= a1) return x;
  const int eL = p->extra_left, eR = p->extra_right;
  if (x < a0 - eL) return x + eL;
  if (x < a0) return kTransparentColumn;
  if (x < a1) return x;
  if (x < a1 + eR) return kTransparentColumn;
  return x - eR;
}

Sample bg_sample(const Ppu* p, int layer, int depth, int x, int y, int screen) {
  Sample s{0, 0, 0};
  const uint16_t* vram = ppu_vram_src(p);
  const int mode = p->bgmode & 7;
  const bool hires = mode == 5 || mode == 6;
  int J = x;
  const bool windowed = (((screen ? p->tsw : p->tmw) >> layer) & 1) != 0;
  if ((p->extra_left || p->extra_right) && !windowed) {
    J = anchor_column(p, layer, y, x);
    if (J == kTransparentColumn) return s;
  }
  const int size = mosaic_size(p);
  const bool mosaic = ((p->mosaic >> layer) & 1) && size > 1;
  int line = y;
  if (mosaic) {
    J -= J % size;  // the remainder carries the sign of J
    line = mosaic_line(p, y, size);
  }
  const int hofs = p->bg_hofs[layer], vofs = p->bg_vofs[layer];
  int ux = J + hofs;  // unwrapped, for the offset-per-tile column
  if (hires) {
    ux = 2 * (J + hofs) + ((screen == 0 && !mosaic) ? 1 : 0);
    if (p->setini & 1) line = line * 2 + ((p->field_parity == 0 && !mosaic) ? 1 : 0);
  }
  int mx = ux & 0x3FF;
  int my = (line + vofs) & 0x3FF;

  if ((mode == 2 || mode == 4 || mode == 6) && layer < 2) {
    const int col_w = mode == 6 ? 16 : 8;
    const int base = mode == 6 ? 2 * hofs : hofs;
    const int f = ((ux & ~(col_w - 1)) - (base & ~(col_w - 1))) / col_w;
    if (f > 0) {
      const uint16_t bit = (uint16_t)(layer == 0 ? 0x2000 : 0x4000);
      uint16_t hent = ppu_read_offset(p, f - 1, 0), vent = 0;
      bool has_h, has_v;
      if (mode == 4) {
        has_h = (hent & bit) && !(hent & 0x8000);
        has_v = (hent & bit) && (hent & 0x8000);
        vent = hent;
      } else {
        vent = ppu_read_offset(p, f - 1, 1);
        has_h = (hent & bit) != 0;
        has_v = (vent & bit) != 0;
      }
      if (has_h) {
        if (mode == 6)
          mx = (2 * (f * 8 + (hent & 0x3F8)) + (mx & 15)) & 0x3FF;
        else
          mx = (f * 8 + (hent & 0x3F8) + (mx & 7)) & 0x3FF;
      }
      if (has_v) my = (vent + line) & 0x3FF;
    }
  }

  const bool big = ((p->bgmode >> (4 + layer)) & 1) != 0;
  const int tile_w = (big || hires) ? 16 : 8, tile_h = big ? 16 : 8;
  const uint16_t entry = map_entry(vram, p->bg_sc[layer], mx, my, tile_w, tile_h);
  int fc = mx & (tile_w - 1), fr = my & (tile_h - 1);
  if (entry & 0x4000) fc = tile_w - 1 - fc;
  if (entry & 0x8000) fr = tile_h - 1 - fr;
  // Hi-res tiles are 16 wide but only 8 tall, so the sub-tile is picked here
  // and the shared decoder sees a plain, unflipped 8x8 tile.
  const uint16_t tile = (uint16_t)(((entry & 0x3FFu) + (unsigned)(fc >> 3) + (unsigned)(fr >> 3) * 16u) & 0x3FF);
  s.color = ppu_tile_pixel(vram, ppu_chr_base(p, layer), tile, fc & 7, fr & 7, false, depth);
  s.palette = (entry >> 10) & 7;
  s.priority = (entry >> 13) & 1;
  return s;
}

// Mode 7 colour byte at column x of the line (start position already computed).
unsigned m7_sample(const Ppu* p, int layer, int x) {
  const int size = mosaic_size(p);
  int L = x;
  if (((p->mosaic >> layer) & 1) && size > 1) L -= ppu_floor_mod(L, size);
  if (p->m7sel & 1) L = 255 - L;
  const int32_t A = p->m7_matrix[0], C = p->m7_matrix[2];
  const int32_t px = A * L + p->m7_start_x, py = C * L + p->m7_start_y;
  const uint16_t* vram = ppu_vram_src(p);
  bool tile0 = false;
  if ((p->m7sel & 0x80) && ((uint32_t)(px >> 8) > 1023 || (uint32_t)(py >> 8) > 1023)) {
    if (!(p->m7sel & 0x40)) return 0;
    tile0 = true;
  }
  const unsigned tile = tile0 ? 0 : (vram[(((py >> 11) & 127) * 128 + ((px >> 11) & 127))] & 0xFF);
  return vram[(tile * 64 + ((py >> 8) & 7) * 8 + ((px >> 8) & 7)) & 0x7FFF] >> 8;
}

void direct_color(unsigned c, unsigned pal, int* r, int* g, int* b) {
  *r = (int)(((c & 7) << 2) | ((pal & 1) << 1));
  *g = (int)((((c >> 3) & 7) << 2) | (((pal >> 1) & 1) << 1));
  *b = (int)((((c >> 6) & 3) << 3) | (((pal >> 2) & 1) << 2));
}

void cgram_color(const Ppu* p, unsigned index, int* r, int* g, int* b) {
  const uint16_t c = p->cgram[index & 0xFF];
  *r = c & 0x1F;
  *g = (c >> 5) & 0x1F;
  *b = (c >> 10) & 0x1F;
}

void m7_line_start(Ppu* p, int y) {
  const int32_t A = p->m7_matrix[0], B = p->m7_matrix[1], C = p->m7_matrix[2], D = p->m7_matrix[3];
  const int32_t cx = sx13(p->m7x), cy = sx13(p->m7y);
  const int32_t h = m7_wrap10(sx13(p->m7hofs) - cx);
  const int32_t v = m7_wrap10(sx13(p->m7vofs) - cy);
  const int size = mosaic_size(p);
  int g = y;
  if ((p->mosaic & 1) && size > 1) g = mosaic_line(p, y, size);
  const int32_t Y = ((p->m7sel & 2) ? 255 - g : g) & 0xFF;
  p->m7_start_x = ((h * A) & ~63) + ((Y * B) & ~63) + ((v * B) & ~63) + cx * 256;
  p->m7_start_y = ((Y * D) & ~63) + ((h * C) & ~63) + ((v * D) & ~63) + cy * 256;
}

}  // namespace

int ppu_window_contains(const Ppu* p, int layer, int x) {
  const uint8_t sel = layer < 2 ? p->w12sel : layer < 4 ? p->w34sel : p->wobjsel;
  const unsigned nib = (sel >> ((layer & 1) * 4)) & 0xF;
  const int logic = layer < 4 ? (p->wbglog >> (layer * 2)) & 3 : (p->wobjlog >> ((layer - 4) * 2)) & 3;
  const bool en1 = (nib & 2) != 0, en2 = (nib & 8) != 0;
  bool w1 = p->wh[0] <= x && x <= p->wh[1];
  bool w2 = p->wh[2] <= x && x <= p->wh[3];
  if (nib & 1) w1 = !w1;
  if (nib & 4) w2 = !w2;
  if (en1 && en2) {
    switch (logic) {
      case 0: return w1 || w2;
      case 1: return w1 && w2;
      case 2: return w1 != w2;
      default: return w1 == w2;
    }
  }
  if (en1) return w1;
  if (en2) return w2;
  return 0;
}

uint16_t ppu_read_offset(const Ppu* p, int column, int row) {
  const bool big = (p->bgmode & 0x40) != 0;
  const int tile = big ? 16 : 8;
  const int mx = (p->bg_hofs[2] + column * 8) & 0x3FF;
  const int my = (p->bg_vofs[2] + row * 8) & 0x3FF;
  return map_entry(ppu_vram_src(p), p->bg_sc[2], mx, my, tile, tile);
}

int ppu_resolve_pixel(Ppu* p, int x, int y, int screen, int* red, int* green, int* blue) {
  const int row = mode_row(p);
  const uint8_t win = screen ? p->tsw : p->tmw;
  const bool m7 = (p->bgmode & 7) == 7;
  const bool direct = (p->cgwsel & 1) != 0;
  for (int i = 0; i < kLayerCountPerMode[row]; i++) {
    const LayerSlot slot = kLayersPerMode[row][i];
    if (!ppu_layer_on(p, screen, slot.layer)) continue;
    if (((win >> slot.layer) & 1) && ppu_window_contains(p, slot.layer, x)) continue;
    if (slot.layer == kObj) {
      const uint16_t w = p->obj_line[x + kPpuLineOrigin];
      if ((w >> 12) != 4u * slot.priority + 2u) continue;
      cgram_color(p, w & 0xFF, red, green, blue);
      return (w >> 8) & 0xF;
    }
    const int depth = kBitDepthsPerMode[row][slot.layer];
    if (depth == kNoLayer) continue;
    if (m7) {
      const unsigned c = m7_sample(p, slot.layer, x);
      if (depth == kExtBg) {
        if (!(c & 0x7F) || (int)(c >> 7) != slot.priority) continue;
        cgram_color(p, c & 0x7F, red, green, blue);
      } else {
        if (!c) continue;
        if (direct)
          direct_color(c, 0, red, green, blue);
        else
          cgram_color(p, c, red, green, blue);
      }
      return slot.layer;
    }
    const Sample s = bg_sample(p, slot.layer, depth, x, y, screen);
    if (!s.color || s.priority != slot.priority) continue;
    if (depth == 8 && direct) {
      direct_color(s.color, s.palette, red, green, blue);
    } else {
      unsigned index = s.color;
      if (depth == 2) index += s.palette * 4;
      if (depth == 4) index += s.palette * 16;
      if ((p->bgmode & 7) == 0) index += slot.layer * 32u;
      cgram_color(p, index, red, green, blue);
    }
    return slot.layer;
  }
  cgram_color(p, 0, red, green, blue);
  return kBackdropLayer;
}

void ppu_draw_whole_line_per_pixel(Ppu* p, int y) {
  if (!p || !p->pixels || y < 1 || y > 224) return;
  if ((p->bgmode & 7) == 7) m7_line_start(p, y);
  uint32_t* row = (uint32_t*)((uint8_t*)p->pixels + (size_t)(y - 1) * p->pitch) + p->extra_space;
  const bool blank = (p->inidisp & 0x80) != 0;
  const int bright = p->inidisp & 15;
  const int mm = (p->cgwsel >> 6) & 3, nn = (p->cgwsel >> 4) & 3;
  const bool add_sub = (p->cgwsel & 2) != 0;
  const bool hires = (p->setini & 8) || (p->bgmode & 7) == 5 || (p->bgmode & 7) == 6;
  const int fr = p->fixed_color & 0x1F, fg = (p->fixed_color >> 5) & 0x1F, fb = (p->fixed_color >> 10) & 0x1F;
  for (int x = -(int)p->extra_left; x <= 255 + (int)p->extra_right; x++) {
    if (blank) {
      row[x] = 0;
      continue;
    }
    int r, g, b;
    const int layer = ppu_resolve_pixel(p, x, y, 0, &r, &g, &b);
    const bool w = ppu_window_contains(p, 5, x) != 0;
    const bool clip = mm == 3 || (mm == 2 && w) || (mm == 1 && !w);
    if (clip) r = g = b = 0;
    const bool math = layer <= 5 && ((p->cgadsub >> layer) & 1) &&
                      (nn == 0 || (nn == 1 && w) || (nn == 2 && !w));
    int sr = 0, sg = 0, sb = 0, sub_layer = kBackdropLayer;
    if ((math && add_sub) || hires) sub_layer = ppu_resolve_pixel(p, x, y, 1, &sr, &sg, &sb);
    if (math) {
      const bool from_sub = add_sub && sub_layer != kBackdropLayer;
      const bool backdrop_stand_in = add_sub && !from_sub;
      const int r2 = from_sub ? sr : fr, g2 = from_sub ? sg : fg, b2 = from_sub ? sb : fb;
      if (p->cgadsub & 0x80) {
        r -= r2;
        g -= g2;
        b -= b2;
      } else {
        r += r2;
        g += g2;
        b += b2;
      }
      if ((p->cgadsub & 0x40) && !clip && !backdrop_stand_in) {
        r >>= 1;
        g >>= 1;
        b >>= 1;
      }
      r = r < 0 ? 0 : (r > 31 ? 31 : r);
      g = g < 0 ? 0 : (g > 31 ? 31 : g);
      b = b < 0 ? 0 : (b > 31 ? 31 : b);
    }
    const uint32_t R = (uint32_t)(((r << 3) | (r >> 2)) * bright / 15);
    const uint32_t G = (uint32_t)(((g << 3) | (g >> 2)) * bright / 15);
    const uint32_t B = (uint32_t)(((b << 3) | (b >> 2)) * bright / 15);
    row[x] = R << 16 | G << 8 | B;
  }
}

// ---- line renderer -----------------------------------------------------------
// The same picture as the per-pixel walk above, built a line at a time. Each
// enabled layer is sampled once per column into a buffer of candidates whose
// top byte is the slot's place in the mode's front-to-back order (slots of
// disabled layers only drop out, so the places of the others stand), then
// each screen takes the smallest candidate of its enabled, unmasked layers:
// the walk's first opaque slot. Tile rows, tilemap entries and offset-per-
// tile entries are decoded once and reused by neighbouring columns.

namespace {

constexpr int kCols = kPpuLineLen;
constexpr uint32_t kNone = 0xFFFFFFFFu;  // transparent, or no slot for its priority
constexpr uint8_t kNoPlace = 0xFF;

// Candidate: place (bits 24-31), resolved layer code (16-23), BGR555 (0-14).
inline uint32_t candidate(uint8_t place, int layer, uint32_t bgr) {
  return place == kNoPlace ? kNone : (uint32_t)place << 24 | (uint32_t)layer << 16 | (bgr & 0x7FFF);
}
inline uint32_t pack_rgb(int r, int g, int b) { return (uint32_t)(r | g << 5 | b << 10); }
inline uint32_t direct_rgb(unsigned c, unsigned pal) {
  int r, g, b;
  direct_color(c, pal, &r, &g, &b);
  return pack_rgb(r, g, b);
}

// Output pixel of a BGR555 colour at each brightness, in two parts: red and
// green (the low 10 bits), and blue.
struct OutputLut {
  uint32_t rg[16][1024];
  uint32_t b[16][32];
};
constexpr uint32_t output_level(int c, int bright) { return (uint32_t)(((c << 3) | (c >> 2)) * bright / 15); }
constexpr OutputLut make_output_lut() {
  OutputLut t{};
  for (int br = 0; br < 16; br++) {
    for (int v = 0; v < 1024; v++) t.rg[br][v] = output_level(v & 0x1F, br) << 16 | output_level(v >> 5, br) << 8;
    for (int v = 0; v < 32; v++) t.b[br][v] = output_level(v, br);
  }
  return t;
}
constexpr OutputLut kOutputLut = make_output_lut();

struct Places {
  uint8_t bg[4][2];  // by layer and tile priority
  uint8_t obj[16];   // by the sprite word's top nibble
};

Places mode_places(int row) {
  Places pl;
  memset(&pl, kNoPlace, sizeof pl);
  for (int i = 0; i < kLayerCountPerMode[row]; i++) {
    const LayerSlot s = kLayersPerMode[row][i];
    if (s.layer == kObj)
      pl.obj[4 * s.priority + 2] = (uint8_t)i;
    else
      pl.bg[s.layer][s.priority] = (uint8_t)i;
  }
  return pl;
}

// Two bit planes of a tile row as eight chunky bytes (leftmost pixel first).
inline uint64_t plane_pair(const uint16_t* vram, uint32_t addr) {
  const uint16_t wd = vram[addr & 0x7FFF];
  return kPlaneLut.fwd[wd & 0xFF] | kPlaneLut.fwd[wd >> 8] << 1;
}

struct BgLine {
  const Ppu* p;
  const uint16_t* vram;
  int layer, depth, y, mode;
  bool hires, direct;
  uint32_t chr;
  unsigned pal_mult, layer_base;
  int tw_shift, th_shift;
  const uint8_t* place;
  // Kept between columns.
  int map_key = -1;
  uint16_t entry = 0;
  uint32_t pal_base = 0, high = kNone;  // high: place and layer bits of the entry's priority
  uint32_t row_addr = 0xFFFFFFFFu;
  uint64_t row = 0;

  // Tilemap entry of map position (mx, my).
  void load_entry(int mx, int my) {
    const int key = (mx >> tw_shift) << 8 | (my >> th_shift);
    if (key == map_key) return;
    map_key = key;
    entry = vram[ppu_map_addr(p->bg_sc[layer], (mx >> tw_shift) & 63, (my >> th_shift) & 63)];
    pal_base = ((entry >> 10) & 7) * pal_mult + layer_base;
    const uint8_t at = place[(entry >> 13) & 1];
    high = at == kNoPlace ? kNone : (uint32_t)at << 24 | (uint32_t)layer << 16;
  }
  // Decodes the 8-pixel row of the entry's tile holding (fc, fr) after flips;
  // returns the column's index in it.
  int load_row(int mx, int my) {
    const int tile_w = 1 << tw_shift, tile_h = 1 << th_shift;
    int fc = mx & (tile_w - 1), fr = my & (tile_h - 1);
    if (entry & 0x4000) fc = tile_w - 1 - fc;
    if (entry & 0x8000) fr = tile_h - 1 - fr;
    const uint32_t tile = ((entry & 0x3FFu) + (unsigned)(fc >> 3) + (unsigned)(fr >> 3) * 16u) & 0x3FF;
    const uint32_t addr = chr + tile * (uint32_t)(depth * 4) + (uint32_t)(fr & 7);
    if (addr != row_addr) {
      row_addr = addr;
      row = 0;
      switch (depth) {  // plane pairs 8 words apart, unrolled
        case 8:
          row |= plane_pair(vram, addr + 24) << 6 | plane_pair(vram, addr + 16) << 4;
          [[fallthrough]];
        case 4: row |= plane_pair(vram, addr + 8) << 2; [[fallthrough]];
        default: row |= plane_pair(vram, addr);
      }
    }
    return fc & 7;
  }
  uint32_t pixel(int index) const {
    const unsigned color = (unsigned)(row >> (8 * index)) & 0xFF;
    if (!color) return kNone;
    if (direct) return high | direct_rgb(color, (entry >> 10) & 7);
    return high | (p->cgram[(color + pal_base) & 0xFF] & 0x7FFF);
  }
};

// Columns without margin anchor, mosaic or offset-per-tile: every 8-pixel
// group of map columns decodes once into screen order (flips applied), then
// each screen column picks its pixel (every other one in hi-res).
void bg_plain_columns(const Ppu* p, BgLine* b, int x0, int x1, int hofs, int sub_col, int my, uint32_t* out) {
  struct Group {
    uint32_t high;
    uint16_t pal_base;
    uint8_t pal;
  };
  constexpr int kMaxGroups = (2 * kCols) / 8 + 2;
  uint8_t colors[kMaxGroups * 8];
  Group groups[kMaxGroups];
  const int step = b->hires ? 2 : 1;
  const int u0 = step * (x0 + hofs) + (b->hires ? sub_col : 0);
  const int u1 = step * (x1 + hofs) + (b->hires ? sub_col : 0);
  const int g0 = u0 >> 3, g1 = u1 >> 3;  // floor, for columns left of the map origin too
  for (int g = g0; g <= g1; g++) {
    const int mx = (g * 8) & 0x3FF;
    b->load_entry(mx, my);
    groups[g - g0] = {b->high, (uint16_t)b->pal_base, (uint8_t)((b->entry >> 10) & 7)};
    uint64_t row = 0;
    if (b->high != kNone) {
      b->load_row(mx, my);
      row = (b->entry & 0x4000) ? __builtin_bswap64(b->row) : b->row;
    }
    memcpy(colors + (g - g0) * 8, &row, 8);
  }
  int k = u0 - g0 * 8;
  if (b->direct) {
    for (int x = x0; x <= x1; x++, k += step) {
      const unsigned c = colors[k];
      const Group& gr = groups[k >> 3];
      out[x] = c ? gr.high | direct_rgb(c, gr.pal) : kNone;
    }
    return;
  }
  for (int x = x0; x <= x1; x++, k += step) {
    const unsigned c = colors[k];
    const Group& gr = groups[k >> 3];
    const uint32_t v = gr.high | (p->cgram[(c + gr.pal_base) & 0xFF] & 0x7FFFu);
    out[x] = c ? v : kNone;  // both sides ready: a select, not a branch on pixel data
  }
}

// Candidates of one BG layer for columns x0..x1 under one screen's sampling
// rules (bg_sample's, with the per-line parts hoisted).
void bg_line(const Ppu* p, int layer, int depth, int y, int screen, const uint8_t* place, int x0, int x1,
             uint32_t* out) {
  const int mode = p->bgmode & 7;
  const bool big = ((p->bgmode >> (4 + layer)) & 1) != 0;
  BgLine b{p, ppu_vram_src(p), layer, depth, y, mode, mode == 5 || mode == 6, depth == 8 && (p->cgwsel & 1) != 0,
           ppu_chr_base(p, layer), depth == 2 ? 4u : depth == 4 ? 16u : 0u, mode == 0 ? (unsigned)layer * 32u : 0u,
           (big || mode == 5 || mode == 6) ? 4 : 3, big ? 4 : 3, place};
  const bool hires = b.hires;
  const bool windowed = (((screen ? p->tsw : p->tmw) >> layer) & 1) != 0;
  const bool anchored = (p->extra_left || p->extra_right) && !windowed;
  const int size = mosaic_size(p);
  const bool mosaic = ((p->mosaic >> layer) & 1) && size > 1;
  int line = mosaic ? mosaic_line(p, y, size) : y;
  const int hofs = p->bg_hofs[layer], vofs = p->bg_vofs[layer];
  if (hires && (p->setini & 1)) line = line * 2 + ((p->field_parity == 0 && !mosaic) ? 1 : 0);
  const int my_plain = (line + vofs) & 0x3FF;
  const bool opt = (mode == 2 || mode == 4 || mode == 6) && layer < 2;
  const int sub_col = (screen == 0 && !mosaic) ? 1 : 0;
  out += kPpuLineOrigin;

  if (!anchored && !mosaic && !opt) {
    bg_plain_columns(p, &b, x0, x1, hofs, sub_col, my_plain, out);
    return;
  }

  const int col_shift = mode == 6 ? 4 : 3;  // offset-per-tile column width 16 or 8
  const int opt_base = (mode == 6 ? 2 * hofs : hofs) & ~((1 << col_shift) - 1);
  const uint16_t opt_bit = (uint16_t)(layer == 0 ? 0x2000 : 0x4000);
  int opt_f = -1;
  uint16_t hent = 0, vent = 0;
  for (int x = x0; x <= x1; x++) {
    int J = x;
    if (anchored) {
      J = anchor_column(p, layer, y, x);
      if (J == kTransparentColumn) {
        out[x] = kNone;
        continue;
      }
    }
    if (mosaic) J -= J % size;
    const int ux = hires ? 2 * (J + hofs) + sub_col : J + hofs;
    int mx = ux & 0x3FF, my = my_plain;
    if (opt) {
      // Both terms are whole columns, so the shift divides exactly.
      const int f = ((ux & ~((1 << col_shift) - 1)) - opt_base) >> col_shift;
      if (f > 0) {
        if (f != opt_f) {
          opt_f = f;
          hent = ppu_read_offset(p, f - 1, 0);
          vent = mode == 4 ? hent : ppu_read_offset(p, f - 1, 1);
        }
        bool has_h, has_v;
        if (mode == 4) {
          has_h = (hent & opt_bit) && !(hent & 0x8000);
          has_v = (hent & opt_bit) && (hent & 0x8000);
        } else {
          has_h = (hent & opt_bit) != 0;
          has_v = (vent & opt_bit) != 0;
        }
        if (has_h) {
          if (mode == 6)
            mx = (2 * (f * 8 + (hent & 0x3F8)) + (mx & 15)) & 0x3FF;
          else
            mx = (f * 8 + (hent & 0x3F8) + (mx & 7)) & 0x3FF;
        }
        if (has_v) my = (vent + line) & 0x3FF;
      }
    }
    b.load_entry(mx, my);
    out[x] = b.high == kNone ? kNone : b.pixel(b.load_row(mx, my));
  }
}

// Mode 7 colour bytes of one layer for columns x0..x1 (m7_sample's rules;
// without mosaic the plane position steps by the matrix column exactly).
template <bool kMosaic, bool kOutsideOff>
void m7_columns(const Ppu* p, int size, int x0, int x1, uint8_t* out) {
  const bool flip = (p->m7sel & 1) != 0;
  const bool tile0_outside = (p->m7sel & 0x40) != 0;
  const int32_t A = p->m7_matrix[0], C = p->m7_matrix[2];
  const uint16_t* vram = ppu_vram_src(p);
  const int32_t dx = flip ? -A : A, dy = flip ? -C : C;
  const int L0 = flip ? 255 - x0 : x0;
  int32_t px = A * L0 + p->m7_start_x, py = C * L0 + p->m7_start_y;
  out += kPpuLineOrigin;
  for (int x = x0; x <= x1; x++, px += dx, py += dy) {
    if (kMosaic) {
      int L = x - ppu_floor_mod(x, size);
      if (flip) L = 255 - L;
      px = A * L + p->m7_start_x;
      py = C * L + p->m7_start_y;
    }
    unsigned tile;
    if (kOutsideOff && ((uint32_t)(px >> 8) > 1023 || (uint32_t)(py >> 8) > 1023)) {
      if (!tile0_outside) {
        out[x] = 0;
        continue;
      }
      tile = 0;
    } else {
      tile = vram[(((py >> 11) & 127) * 128 + ((px >> 11) & 127))] & 0xFF;
    }
    out[x] = (uint8_t)(vram[(tile * 64 + ((py >> 8) & 7) * 8 + ((px >> 8) & 7)) & 0x7FFF] >> 8);
  }
}

void m7_line(const Ppu* p, int layer, int x0, int x1, uint8_t* out) {
  const int size = mosaic_size(p);
  const bool mosaic = ((p->mosaic >> layer) & 1) && size > 1;
  const bool outside_off = (p->m7sel & 0x80) != 0;
  if (mosaic)
    outside_off ? m7_columns<true, true>(p, size, x0, x1, out) : m7_columns<true, false>(p, size, x0, x1, out);
  else
    outside_off ? m7_columns<false, true>(p, size, x0, x1, out) : m7_columns<false, false>(p, size, x0, x1, out);
}

struct LineWork {
  uint32_t bg[2][4][kCols];  // candidates per sampling variant and layer
  uint32_t obj[kCols];       // sprite candidates
  uint32_t screen[2][kCols];  // resolved main and sub screen
  uint8_t m7[2][kCols];       // Mode 7 bytes of BG1 and BG2
  uint8_t win[6][kCols];      // 1 inside the layer's combined window
};

// Fills the candidate buffers of one sampling variant (0: main screen rules,
// 1: sub screen rules) for the layers either screen that uses it shows.
void fill_layers(const Ppu* p, LineWork* w, const Places& pl, int variant, int y, int x0, int x1, bool need0,
                 bool need1) {
  const int row = mode_row(p);
  const bool m7 = (p->bgmode & 7) == 7;
  const bool direct = (p->cgwsel & 1) != 0;
  for (int layer = 0; layer < 4; layer++) {
    const int depth = kBitDepthsPerMode[row][layer];
    if (depth == kNoLayer) continue;
    if (!(need0 && ppu_layer_on(p, 0, layer)) && !(need1 && ppu_layer_on(p, 1, layer))) continue;
    uint32_t* out = w->bg[variant][layer];
    if (!m7) {
      bg_line(p, layer, depth, y, variant, pl.bg[layer], x0, x1, out);
      continue;
    }
    const uint8_t* c = w->m7[layer] + kPpuLineOrigin;
    out += kPpuLineOrigin;
    if (depth == kExtBg) {
      const uint32_t high[2] = {candidate(pl.bg[layer][0], layer, 0), candidate(pl.bg[layer][1], layer, 0)};
      for (int x = x0; x <= x1; x++) {
        const unsigned v = c[x];
        const uint32_t cand = high[v >> 7] | (p->cgram[v & 0x7F] & 0x7FFFu);
        out[x] = (v & 0x7F) ? cand : kNone;
      }
      continue;
    }
    // The byte alone decides; the walk checks no priority here.
    const uint32_t high = candidate(pl.bg[layer][0], layer, 0);
    if (high == kNone) {
      for (int x = x0; x <= x1; x++) out[x] = kNone;
    } else if (direct) {
      for (int x = x0; x <= x1; x++) out[x] = c[x] ? high | direct_rgb(c[x], 0) : kNone;
    } else {
      for (int x = x0; x <= x1; x++) {
        const uint32_t cand = high | (p->cgram[c[x]] & 0x7FFFu);
        out[x] = c[x] ? cand : kNone;
      }
    }
  }
}

// One screen: the smallest candidate of its enabled, unmasked layers, the
// backdrop behind them all.
void resolve_screen(const Ppu* p, LineWork* w, int variant, int screen, bool sprites, int x0, int x1) {
  const int row = mode_row(p);
  const uint8_t win = screen ? p->tsw : p->tmw;
  uint32_t* out = w->screen[screen] + kPpuLineOrigin;
  const uint32_t backdrop = (uint32_t)0xFE << 24 | (uint32_t)kBackdropLayer << 16 | (p->cgram[0] & 0x7FFFu);
  for (int x = x0; x <= x1; x++) out[x] = backdrop;
  for (int layer = 0; layer < 5; layer++) {
    if (!ppu_layer_on(p, screen, layer)) continue;
    if (layer == kObj ? !sprites : kBitDepthsPerMode[row][layer] == kNoLayer) continue;
    const uint32_t* c = (layer == kObj ? w->obj : w->bg[variant][layer]) + kPpuLineOrigin;
    if ((win >> layer) & 1) {
      const uint8_t* m = w->win[layer] + kPpuLineOrigin;
      for (int x = x0; x <= x1; x++) {
        const uint32_t v = c[x] | (0u - m[x]);
        out[x] = v < out[x] ? v : out[x];
      }
    } else {
      for (int x = x0; x <= x1; x++) out[x] = c[x] < out[x] ? c[x] : out[x];
    }
  }
}

}  // namespace

void ppu_draw_whole_line_legacy(Ppu* p, int y) {
  if (!p || !p->pixels || y < 1 || y > 224) return;
  const bool m7 = (p->bgmode & 7) == 7;
  if (m7) m7_line_start(p, y);
  uint32_t* out = (uint32_t*)((uint8_t*)p->pixels + (size_t)(y - 1) * p->pitch) + p->extra_space;
  const int x0 = -(int)p->extra_left, x1 = 255 + (int)p->extra_right;
  if (p->inidisp & 0x80) {
    for (int x = x0; x <= x1; x++) out[x] = 0;
    return;
  }
  const int mode = p->bgmode & 7;
  const int row = mode_row(p);
  const int mm = (p->cgwsel >> 6) & 3, nn = (p->cgwsel >> 4) & 3;
  const bool add_sub = (p->cgwsel & 2) != 0;
  const bool hires = (p->setini & 8) || mode == 5 || mode == 6;
  const bool sub = hires || (add_sub && (p->cgadsub & 0x3F));
  const Places pl = mode_places(row);

  LineWork w;  // about 45 KiB of scratch, on the drawing thread's stack
  const bool colour_window = mm == 1 || mm == 2 || nn == 1 || nn == 2;
  for (int layer = 0; layer < 6; layer++) {
    const bool wanted = layer == 5 ? colour_window : (((p->tmw | (sub ? p->tsw : 0)) >> layer) & 1) != 0;
    if (!wanted) continue;
    for (int x = x0; x <= x1; x++) w.win[layer][x + kPpuLineOrigin] = (uint8_t)ppu_window_contains(p, layer, x);
  }
  // A line without sprite pixels leaves the sprite layer out of both screens.
  unsigned sprite_words = 0;
  for (int x = x0; x <= x1; x++) sprite_words |= p->obj_line[x + kPpuLineOrigin] ^ kPpuBackdrop;
  const bool sprites = sprite_words != 0;
  if (sprites && (ppu_layer_on(p, 0, kObj) || (sub && ppu_layer_on(p, 1, kObj)))) {
    uint32_t high[16];  // by the top nibble; kNone absorbs the rest
    for (int t = 0; t < 16; t++) high[t] = pl.obj[t] == kNoPlace ? kNone : (uint32_t)pl.obj[t] << 24;
    for (int x = x0; x <= x1; x++) {
      const uint16_t wd = p->obj_line[x + kPpuLineOrigin];
      w.obj[x + kPpuLineOrigin] = high[wd >> 12] | (uint32_t)((wd >> 8) & 0xF) << 16 | (p->cgram[wd & 0xFF] & 0x7FFFu);
    }
  }
  if (m7) {
    const int size = mosaic_size(p);
    m7_line(p, 0, x0, x1, w.m7[0]);
    const bool same = size == 1 || ((p->mosaic ^ (p->mosaic >> 1)) & 1) == 0;
    if (row == 9) {
      if (same)
        memcpy(w.m7[1] + x0 + kPpuLineOrigin, w.m7[0] + x0 + kPpuLineOrigin, (size_t)(x1 - x0 + 1));
      else
        m7_line(p, 1, x0, x1, w.m7[1]);
    }
  }
  // The sub screen samples BG layers apart only where its rules differ: hi-res
  // columns, or a margin anchor that the sub screen's window bits switch.
  const bool margins = p->extra_left || p->extra_right;
  const bool split = sub && !m7 && ((mode == 5 || mode == 6) || (margins && p->tmw != p->tsw));
  fill_layers(p, &w, pl, 0, y, x0, x1, true, sub && !split);
  if (split) fill_layers(p, &w, pl, 1, y, x0, x1, false, true);
  resolve_screen(p, &w, 0, 0, sprites, x0, x1);
  if (sub) resolve_screen(p, &w, split ? 1 : 0, 1, sprites, x0, x1);

  // Per channel, from the sum or difference before clamping (-32..63): the
  // clamped value, or the halved then clamped one, through the brightness.
  uint8_t plain[96], halved[96];
  const int bright = p->inidisp & 15;
  for (int v = -32; v < 64; v++) {
    const int c = v < 0 ? 0 : v > 31 ? 31 : v, h = (v >> 1) < 0 ? 0 : (v >> 1) > 31 ? 31 : (v >> 1);
    plain[v + 32] = (uint8_t)(((c << 3) | (c >> 2)) * bright / 15);
    halved[v + 32] = (uint8_t)(((h << 3) | (h >> 2)) * bright / 15);
  }
  const uint8_t* level = plain + 32;
  const int fr = p->fixed_color & 0x1F, fg = (p->fixed_color >> 5) & 0x1F, fb = (p->fixed_color >> 10) & 0x1F;
  // Clip and math gates by "inside the colour window".
  const bool clip_at[2] = {mm == 3 || mm == 1, mm == 3 || mm == 2};
  const bool math_at[2] = {nn == 0 || nn == 2, nn == 0 || nn == 1};
  const unsigned math_layers = p->cgadsub & 0x3F;  // layer code 6 never takes math
  const int sign = (p->cgadsub & 0x80) ? -1 : 1;
  const bool half = (p->cgadsub & 0x40) != 0;
  if (mm == 0 && (nn == 3 || !math_layers)) {  // neither clip nor math anywhere on the line
    const uint32_t* rg = kOutputLut.rg[bright];
    const uint32_t* bl = kOutputLut.b[bright];
    for (int x = x0; x <= x1; x++) {
      const uint32_t m = w.screen[0][x + kPpuLineOrigin];
      out[x] = rg[m & 0x3FF] | bl[(m >> 10) & 0x1F];
    }
    return;
  }
  // Pixel-data choices below are selects, not branches.
  for (int x = x0; x <= x1; x++) {
    const int i = x + kPpuLineOrigin;
    const uint32_t m = w.screen[0][i];
    const int layer = (m >> 16) & 0xFF;
    const int in = colour_window ? w.win[5][i] : 0;
    const bool clip = clip_at[in];
    const uint32_t c = clip ? 0 : m;
    const int r = c & 0x1F, g = (c >> 5) & 0x1F, b = (c >> 10) & 0x1F;
    const bool math = math_at[in] && ((math_layers >> layer) & 1);
    const uint32_t s = sub ? w.screen[1][i] : 0;
    const bool from_sub = add_sub && ((s >> 16) & 0xFF) != kBackdropLayer;
    const bool backdrop_stand_in = add_sub && !from_sub;
    const int on = math ? sign : 0;
    const int r2 = from_sub ? (int)(s & 0x1F) : fr, g2 = from_sub ? (int)((s >> 5) & 0x1F) : fg,
              b2 = from_sub ? (int)((s >> 10) & 0x1F) : fb;
    const uint8_t* t = (math && half && !clip && !backdrop_stand_in) ? halved + 32 : level;
    out[x] = (uint32_t)t[r + on * r2] << 16 | (uint32_t)t[g + on * g2] << 8 | t[b + on * b2];
  }
}
