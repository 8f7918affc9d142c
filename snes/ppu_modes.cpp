// Per-BG-mode layer drawing of the fast composer (modes 0-3 and plain Mode 7):
// which renderer draws which layer with which priority keys, the 8-bit BG1 of
// mode 3, the Mode 7 line, the mode-1 layer capture, and the overlay layer
// lines written to host surfaces.
#include <cstring>

#include "snes/ppu_internal.h"

// Each key keeps its priority in the high byte and leaves the low byte for the colour index, so a
// larger word lies in front. BG1 high with colour 5 is 0xC005 and beats a BG2 high pixel at
// 0xB1xx.
static const uint16_t kMode0Hi[4] = {0xC000, 0xB100, 0x3200, 0x3100};
static const uint16_t kMode0Lo[4] = {0x8000, 0x7100, 0x1200, 0x1100};
// Modes 2 and 3 sort sprites between every BG1/BG2 priority step, front to
// back S3 BG1h S2 BG2h S1 BG1l S0 BG2l, as the console and the per-pixel
// renderer do; the mode-1 keys would put BG2h above S2 and BG1l above S1.
static const uint16_t kMode23Hi[2] = {0xC000, 0x9100};
// With the high keys this gives BG1h 0xC0, BG2h 0x91, BG1l 0x40, BG2l 0x11, and the gaps between
// them leave room for sprite keys.
static const uint16_t kMode23Lo[2] = {0x4000, 0x1100};

typedef void (*PpuPolicyFn)(Ppu*, uint16_t*, int, int, int, uint16_t, uint16_t, int);

// After a layer went into its own buffer: overlay line, then merge into the screen buffer.
static void ppu_overlay_finish(Ppu* p, uint16_t* target, int layer, int y, int screen) {
  if (y != 0 && screen == 0) PpuWriteOverlayRenderLine(p, layer, y);
  const uint16_t* lb = p->layer_lines[layer];
  const PpuOverlayCapture& c = p->overlay_captures[layer];
  const int e = ppu_extra_round4(p);
  for (int x = -e; x <= 255 + e; x++) {
    // With flag bit 0 set, columns x0 up to but not including x1 are kept out of the screen
    // buffer, so this layer's pixels there appear on the overlay surface only.
    if ((c.flag & 1) && x >= c.x0 && x < c.x1) continue;
    int i = x + kPpuLineOrigin;
    // A transparent pixel is 0 and can't win this compare, and a tie keeps what is already there.
    if (lb[i] > target[i]) target[i] = lb[i];
  }
}

static void ppu_layer_with_overlay(Ppu* p, uint16_t* target, int y, int screen, int layer, PpuPolicyFn fn,
                                   uint16_t hi, uint16_t lo, int mosaic) {
  if (!ppu_overlay_active(p, layer, y)) {
    fn(p, target, y, screen, layer, hi, lo, mosaic);
    return;
  }
  // Zero means transparent here, so without the clear, pixels of an earlier line would show
  // wherever this layer draws nothing.
  memset(p->layer_lines[layer], 0, sizeof p->layer_lines[layer]);
  fn(p, p->layer_lines[layer], y, screen, layer, hi, lo, mosaic);
  ppu_overlay_finish(p, target, layer, y, screen);
}

static void ppu_mode3_bg1(Ppu* p, uint16_t* buf, int y, int screen) {
  if (!ppu_layer_on(p, screen, 0)) return;
  PpuWindows w;
  ppu_layer_spans(&w, p, screen, 0, y);
  const uint16_t* vram = ppu_vram_src(p);
  const bool big = (p->bgmode & 0x10) != 0;
  const uint32_t chr = ppu_chr_base(p, 0);
  const int mapy = y + p->bg_vofs[0];
  for (int i = 0; i < w.count; i++) {
    // A set mask bit marks a span hidden by the window; spans run from one edge up to, but not
    // including, the next.
    if ((w.mask >> i) & 1) continue;
    for (int x = w.edges[i]; x < w.edges[i + 1]; x++) {
      int mapx = x + p->bg_hofs[0];
      int sh = big ? 4 : 3;
      // Masking with 63 wraps the 64x64 tile map, also for columns left of the screen: mapx -1
      // gives tile column 63 and pixel 7 for small tiles.
      uint16_t entry = vram[ppu_map_addr(p->bg_sc[0], (mapx >> sh) & 63, (mapy >> sh) & 63)];
      const int m = big ? 15 : 7;
      const unsigned col = ppu_tile_pixel(vram, chr, entry, mapx & m, mapy & m, big, 8);
      if (!col) continue;
      // The 8-bit colour fills the whole low byte, so the entry's palette bits are not used and
      // the sum can't carry into the priority.
      uint16_t key = (entry & 0x2000) ? kMode23Hi[0] : kMode23Lo[0];
      uint16_t& o = buf[kPpuLineOrigin + x];
      // Sprites are already in the buffer, so the compare keeps any whose key is in front of this
      // tile.
      if (o < key) o = (uint16_t)(key + col);
    }
  }
}

// Sign-extends a 13-bit register by moving bit 12 into bit 15 and shifting back: 0x1FFF becomes
// 0xFFF8, which is -8, then -1.
static inline int ppu_sx13(uint16_t v) { return (int)(int16_t)(v << 3) >> 3; }

// Reduces a difference of two 13-bit values to -1024..1023, with bit 13 as its sign: 1030 becomes
// 6, and -5 becomes 1019 - 1024 = -5.
static inline int ppu_m7_wrap10(int d) { return (d & 0x2000) ? (d & 0x3FF) - 1024 : (d & 0x3FF); }

static inline unsigned ppu_m7_pixel(const uint16_t* vram, uint8_t m7sel, int32_t x, int32_t y) {
  bool tile0 = false;
  // Coordinates carry 8 fraction bits, so the 1024-pixel map ends at 0x3FFFF. A negative
  // coordinate has high bits set as well, so one unsigned compare catches all four sides. Bit 0x40
  // then picks tile 0 instead of transparent.
  if ((m7sel & 0x80) && ((uint32_t)x | (uint32_t)y) > 0x3FFFF) {
    if (!(m7sel & 0x40)) return 0;
    tile0 = true;
  }
  // Map bytes sit in the low half of the VRAM words and pixels in the high half. For x = 0x0900,
  // pixel 9, the shift by 11 gives tile column 1 and the shift by 8 gives pixel 1 inside it.
  unsigned tile = tile0 ? 0 : (vram[(((y >> 11) & 127) * 128 + ((x >> 11) & 127))] & 0xFF);
  return vram[(tile * 64 + ((y >> 8) & 7) * 8 + ((x >> 8) & 7)) & 0x7FFF] >> 8;
}

static void ppu_mode7_line(Ppu* p, uint16_t* buf, int y, int screen) {
  if (!ppu_layer_on(p, screen, 0)) return;
  PpuWindows w;
  ppu_layer_spans(&w, p, screen, 0, y);
  const uint16_t* vram = ppu_vram_src(p);
  const int32_t A = p->m7_matrix[0], B = p->m7_matrix[1], C = p->m7_matrix[2], D = p->m7_matrix[3];
  const int32_t cx = ppu_sx13(p->m7x), cy = ppu_sx13(p->m7y);
  const int32_t h = ppu_m7_wrap10(ppu_sx13(p->m7hofs) - cx);
  const int32_t v = ppu_m7_wrap10(ppu_sx13(p->m7vofs) - cy);
  const bool mosaic = (p->mosaic & 1) != 0;
  int yy = mosaic ? p->mosaic_table[y & 255] : y;
  // The flip comes after the mosaic lookup, so all lines of a mosaic block still share one source
  // line.
  if (p->m7sel & 2) yy = 255 - yy;
  // Each product loses its low 6 bits before the sum, and the order matters: 40 and 40 cut
  // separately add up to 0, but cut after adding they would give 64.
  const int32_t xs = cx * 256 + ((h * A) & ~63) + ((v * B) & ~63) + ((yy * B) & ~63);
  const int32_t ys = cy * 256 + ((h * C) & ~63) + ((v * D) & ~63) + ((yy * D) & ~63);
  const bool flip = (p->m7sel & 1) != 0;
  const int32_t dx = flip ? -A : A, dy = flip ? -C : C;
  const int size = (p->mosaic >> 4) + 1;
  const uint8_t m7sel = p->m7sel;
  for (int i = 0; i < w.count; i++) {
    if ((w.mask >> i) & 1) continue;
    const int s = w.edges[i], e = w.edges[i + 1];
    // With a horizontal flip the span starts at the mirrored column and steps by -A and -C, so
    // moving right on screen moves left through the source line.
    const int I = flip ? 255 - s : s;
    int32_t px = xs + A * I, py = ys + C * I;
    uint16_t* out = buf + kPpuLineOrigin;
    if (!mosaic) {
      for (int x = s; x < e; x++, px += dx, py += dy) {
        unsigned col = ppu_m7_pixel(vram, m7sel, px, py);
        // There is no priority compare here: an opaque pixel replaces what the buffer holds, so
        // sprites have to be drawn after this layer.
        if (col) out[x] = (uint16_t)(0x5000 + col);
      }
      continue;
    }
    int x = s;
    // A span may begin inside a mosaic block, so its first run is shorter. Columns outside 0..255
    // are not looked up in the table: s = -3 with size 4 has remainder 1, so the run ends at -4 +
    // 4 = 0.
    int run_end = (s >= 0 && s <= 255 ? p->mosaic_table[s] : s - ppu_floor_mod(s, size)) + size;
    while (x < e) {
      if (run_end > e) run_end = e;
      unsigned col = ppu_m7_pixel(vram, m7sel, px, py);
      int len = run_end - x;
      if (col)
        for (int k = x; k < run_end; k++) out[k] = (uint16_t)(0x5000 + col);
      // Steps by the run's real length, which is less than the block size at a cut first or last
      // run.
      px += dx * len;
      py += dy * len;
      x = run_end;
      run_end = x + size;
    }
  }
}

static void ppu_draw_sprites_if(Ppu* p, int y, int screen, int copy) {
  if (p->line_has_objects && (((screen ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask) & 0x10))
    PpuDrawSprites(p, y, screen, copy);
}

void PpuDrawBackgrounds(Ppu* p, int y, int screen) {
  uint16_t* t = screen ? p->sub_line : p->main_line;
  const int mode = p->bgmode & 7;
  const bool mos_on = (p->mosaic >> 4) != 0;
  // A size nibble of 0 means 1-pixel blocks, so the plain path is used even when the layer's
  // mosaic bit is set.
  auto mos = [&](int layer) { return (mos_on && ((p->mosaic >> layer) & 1)) ? 1 : 0; };

  // In modes 0-3 sprites go in first and the layers are compared against them. Mode 7 overwrites
  // without a compare, so its sprites follow at the end of its case.
  if (mode <= 3) ppu_draw_sprites_if(p, y, screen, 1);
  switch (mode) {
    case 0:
      // Every layer gets its own 32 colours through the key's low byte: for l = 2 the high key is
      // 0x3200 + 64 = 0x3240, so its colours start at CGRAM entry 64.
      for (int l = 0; l < 4; l++)
        ppu_layer_with_overlay(p, t, y, screen, l, PpuDrawBackground_2bpp_policy, (uint16_t)(kMode0Hi[l] + 32 * l),
                               (uint16_t)(kMode0Lo[l] + 32 * l), mos(l));
      break;
    case 1:
      if (p->mode2_capture_layer) {
        PpuCaptureBackground_4bpp(p, y, screen, 0);
        PpuCaptureBackground_4bpp(p, y, screen, 1);
      }
      ppu_layer_with_overlay(p, t, y, screen, 0, PpuDrawBackground_4bpp_policy, 0xC000, 0x8000, mos(0));
      ppu_layer_with_overlay(p, t, y, screen, 1, PpuDrawBackground_4bpp_policy, 0xB100, 0x7100, mos(1));
      // Bit 3 of bgmode lifts BG3's high-priority tiles from 0x32 to 0xF2, in front of BG1's 0xC0;
      // its low-priority tiles stay at 0x12.
      ppu_layer_with_overlay(p, t, y, screen, 2, PpuDrawBackground_2bpp_policy,
                             (p->bgmode & 8) ? 0xF200 : 0x3200, 0x1200, mos(2));
      break;
    case 2:
      PpuDrawBackground_4bpp_opt(p, y, screen, 0, kMode23Hi[0], kMode23Lo[0]);
      PpuDrawBackground_4bpp_opt(p, y, screen, 1, kMode23Hi[1], kMode23Lo[1]);
      break;
    case 3:
      ppu_mode3_bg1(p, t, y, screen);
      if (p->bgmode & 0x20)
        PpuDrawBackgroundBig(p, t, y, screen, 1, 4, kMode23Hi[1], kMode23Lo[1], 0);
      else
        PpuDrawBackground_4bpp(p, t, y, screen, 1, kMode23Hi[1], kMode23Lo[1]);
      break;
    // Any mode above 3 ends up here and is drawn as Mode 7, so the caller must send modes 4-6 to
    // the legacy renderer.
    default:
      if (ppu_overlay_active(p, 0, y)) {
        memset(p->layer_lines[0], 0, sizeof p->layer_lines[0]);
        ppu_mode7_line(p, p->layer_lines[0], y, screen);
        ppu_overlay_finish(p, t, 0, y, screen);
      } else {
        ppu_mode7_line(p, t, y, screen);
      }
      ppu_draw_sprites_if(p, y, screen, 0);
      break;
  }
}

void PpuCaptureBackground_4bpp(Ppu* p, int y, int screen, int layer) {
  if (screen != 0) return;
  const int s = p->mode2_capture_layer;
  const bool captured = s == layer + 1;
  const bool palette = s != 0 && layer == 0;
  if (y < 1 || y > 224) return;
  // Both rows are cleared before the layer-enable test, so a layer that is switched off leaves an
  // empty row rather than the last frame's pixels.
  if (captured) memset(p->mode2_capture[y - 1], 0, 256);
  if (palette) memset(p->mode2_bg1_palette[y - 1], 0, 256);
  if (layer == 1 && s == 1) return;
  if (!ppu_layer_on(p, 0, layer)) return;
  PpuWindows w;
  ppu_layer_spans(&w, p, 0, layer, y);
  const uint16_t* vram = ppu_vram_src(p);
  const bool big = ((p->bgmode >> (4 + layer)) & 1) != 0;
  const int mask = big ? 1023 : 511, sh = big ? 4 : 3, m = big ? 15 : 7;
  const uint32_t chr = ppu_chr_base(p, layer);
  const int mapy = (y + p->bg_vofs[layer]) & mask;
  for (int i = 0; i < w.count; i++) {
    if ((w.mask >> i) & 1) continue;
    // Spans can reach into the side margins, while a capture row holds just columns 0..255.
    int from = w.edges[i] < 0 ? 0 : w.edges[i];
    int to = w.edges[i + 1] > 256 ? 256 : w.edges[i + 1];
    for (int x = from; x < to; x++) {
      int mapx = (p->bg_hofs[layer] + x) & mask;
      uint16_t entry = vram[ppu_map_addr(p->bg_sc[layer], (mapx >> sh) & 63, (mapy >> sh) & 63)];
      const unsigned col = ppu_tile_pixel(vram, chr, entry, mapx & m, mapy & m, big, 4);
      // Palette bits 10-12 select a group of 16: entry 0x0C00 is palette 3, so colour 5 is stored
      // as 53.
      unsigned pal16 = ((entry >> 10) & 7) * 16;
      if (captured && col) p->mode2_capture[y - 1][x] = (uint8_t)(col + pal16);
      // Written for transparent pixels too, unlike the colour capture above.
      if (palette) p->mode2_bg1_palette[y - 1][x] = (uint8_t)pal16;
    }
  }
}

// Converts one buffered layer line to 32-bit pixels on its surface. Index 4 reads the sprite line;
// the others need layer_lines to be filled first.
void PpuWriteOverlayRenderLine(Ppu* p, int index, int y) {
  if (index < 0 || index > 4 || !ppu_overlay_active(p, index, y)) return;
  const PpuOverlayCapture& c = p->overlay_captures[index];
  const int w = (int)(p->overlay_pitch[index] / 4);
  // Centres the 256 columns in the surface: a width of 320 gives l = 32, so the allowed x range is
  // -32..287. Narrower surfaces use l = 0 and are cut on the right.
  int l = (w - 256) / 2;
  if (l < 0) l = 0;
  int from = c.x0 > -l ? c.x0 : -l;
  int to = c.x1 < w - l ? c.x1 : w - l;
  // The range must also fit the line buffer, which has kPpuLineOrigin columns left of x = 0.
  if (from >= to || from < -kPpuLineOrigin || to > kPpuLineLen - kPpuLineOrigin) return;
  uint32_t* row = (uint32_t*)((uint8_t*)p->overlay_surface[index] + (size_t)(y - 1) * p->overlay_pitch[index]);
  const uint16_t* src = index == 4 ? p->overlay_obj_line : p->layer_lines[index];
  for (int x = from; x < to; x++) {
    // Dropping the high byte removes the priority and leaves the CGRAM index.
    uint8_t ci = (uint8_t)src[x + kPpuLineOrigin];
    if (!ci) {
      // Transparent pixels are written as 0 so the surface keeps nothing from an earlier frame.
      row[l + x] = 0;
      continue;
    }
    uint16_t col = p->cgram[ci];
    // CGRAM holds red in the low five bits, while the output has red in bits 16-23, so the
    // channels swap ends; alpha is fully opaque.
    row[l + x] = 0xFF000000u | ((uint32_t)p->brightness_table[col & 0x1F] << 16) |
                 ((uint32_t)p->brightness_table[(col >> 5) & 0x1F] << 8) | p->brightness_table[(col >> 10) & 0x1F];
  }
}
