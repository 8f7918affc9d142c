// Background layer renderers of the fast composer: 8x8 tiles at 2 and 4 bits
// per pixel (plain and mosaic), 16x16 tiles, and the offset-per-tile layers of
// BG mode 2. Each walks the layer's tilemap over the line's window spans and
// writes opaque pixels where the buffer holds a smaller key.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "snes/ppu_internal.h"
#include "snes/ws_shadow.h"

// Eight colour numbers of one tile row, one per byte, leftmost first.
template <int BPP>
static inline uint64_t ppu_decode_row(const uint16_t* vram, uint32_t addr, bool hflip) {
  // Each VRAM word carries two bitplanes, the even one in its low byte. The table spreads the
  // eight bits of a plane over eight bytes, so shifting by the plane number and ORing builds the
  // colour: a pixel set in planes 0 and 2 becomes 1 | 4 = 5. A horizontal flip merely picks the
  // other table.
  const uint64_t* lut = hflip ? kPlaneLut.rev : kPlaneLut.fwd;
  uint16_t w0 = vram[addr & 0x7FFF];
  uint64_t v = lut[w0 & 0xFF] | (lut[w0 >> 8] << 1);
  if (BPP >= 4) {
    // Planes 2 and 3 lie eight words further on. The mask is applied after the addition, so a tile
    // at the very end of VRAM wraps to its start instead of reading past it.
    uint16_t w1 = vram[(addr + 8) & 0x7FFF];
    v |= (lut[w1 & 0xFF] << 2) | (lut[w1 >> 8] << 3);
  }
  return v;
}

// Whole tile under the write rule, branch-free so that busy tile data costs no
// mispredictions: eight words at once where the host has SSE2.
static inline void ppu_emit_tile8(uint16_t* out, uint64_t v, uint16_t kp) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i key = _mm_set1_epi16((short)kp);
  const __m128i col = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)v), zero);
  // SSE2 has no unsigned 16-bit compare, so the saturating key - old is tested for zero, which
  // holds exactly when old >= key. Eight words are loaded and stored whatever the pixels hold, so
  // the caller must own all eight positions.
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  // Keep the old word where it is not below the key (unsigned) or the pixel is transparent.
  const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(key, old), zero), _mm_cmpeq_epi16(col, zero));
  const __m128i word = _mm_add_epi16(key, col);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, word)));
#else
  for (int j = 0; j < 8; j++) {
    const uint16_t col = (uint16_t)((v >> (8 * j)) & 0xFF);
    const uint16_t o = out[j];
    out[j] = (col != 0 && o < kp) ? (uint16_t)(kp + col) : o;
  }
#endif
}

// Layer values read once per draw call and shared by the span walkers. hi and lo are the sort keys
// for map entries with priority bit 0x2000 set and clear.
struct PpuBgCtx {
  const uint16_t* vram;
  uint8_t sc;
  uint32_t chr;
  int hofs;
  int layer;
  uint16_t hi, lo;
  bool shadow;
};

static PpuBgCtx ppu_bg_ctx(const Ppu* p, int layer, uint16_t hi, uint16_t lo, bool shadow_capable) {
  PpuBgCtx c;
  c.vram = ppu_vram_src(p);
  c.sc = p->bg_sc[layer];
  c.chr = ppu_chr_base(p, layer);
  c.hofs = p->bg_hofs[layer];
  c.layer = layer;
  c.hi = hi;
  c.lo = lo;
  // Shadow tile lookups need a caller that supports them, no detached line in progress on this
  // thread, and an active layer; otherwise entries come straight from VRAM.
  c.shadow = shadow_capable && s_detached_line_depth == 0 && WsShadowLayerActive(layer);
  return c;
}

// Viewport clip window in screen positions [lo, hi) while a line enhancer is installed.
static void ppu_viewport_clip(const Ppu* p, int layer, int* lo, int* hi) {
  *lo = -100000;
  *hi = 100000;
  // Without an enhancer the bounds stay far outside the line. With one, insets of 8 and 16 give
  // [8, 240); when both insets are zero, layers 0 and 2 are held to [0, 256) and the others stay
  // unclipped.
  if (!p->line_enhancer) return;
  int l = p->ws_inset_left[layer], r = p->ws_inset_right[layer];
  if (l || r) {
    *lo = l;
    *hi = 256 - r;
  } else if (layer == 0 || layer == 2) {
    *lo = 0;
    *hi = 256;
  }
}

// Walks each visible span in runs that end at tile boundaries, so one map entry and one decoded
// row serve up to eight pixels. adj[i] shifts where span i samples the map, while its pixels still
// land at the unshifted x.
template <int BPP>
static void ppu_bg_spans_8x8(const PpuBgCtx& c, uint16_t* buf, int mapy, const PpuWindows& w, const int16_t* adj,
                             int clip_lo, int clip_hi) {
  const int mr = (mapy >> 3) & 63;
  const int fine_y = mapy & 7;
  const uint32_t wpt = BPP == 2 ? 8 : 16;
  const int pal_shift = BPP == 2 ? 2 : 4;
  for (int i = 0; i < w.count; i++) {
    if ((w.mask >> i) & 1) continue;
    int s = w.edges[i], e = w.edges[i + 1];
    // The clip applies to x + adj, so it is moved back by the shift: clip_lo 0 with adj 16 lets x
    // start at -16. A span clipped away entirely ends with s >= e and the loop below does not run.
    if (s < clip_lo - adj[i]) s = clip_lo - adj[i];
    if (e > clip_hi - adj[i]) e = clip_hi - adj[i];
    // mapx may be negative in the left margin; the masks still wrap it properly, e.g. -3 gives
    // pixel 5 of map column 63.
    int mapx = c.hofs + s + adj[i];
    int x = s;
    while (x < e) {
      int px = mapx & 7;
      int n = 8 - px;
      if (n > e - x) n = e - x;
      uint32_t maddr = ppu_map_addr(c.sc, (mapx >> 3) & 63, mr);
      uint16_t entry = c.vram[maddr];
      if (c.shadow) entry = WsShadowTile(c.layer, x, mapy, c.hofs, maddr, entry);
      int fy = (entry & 0x8000) ? 7 - fine_y : fine_y;
      uint64_t v = ppu_decode_row<BPP>(c.vram, c.chr + (entry & 0x3FF) * wpt + fy, (entry & 0x4000) != 0);
      // Zero means eight transparent pixels, so the whole run can be skipped.
      if (v) {
        // The palette is part of the value compared with the buffer here: at 4 bits per pixel,
        // palette 3 adds 0x30, and colour 5 then stores key + 0x35.
        uint16_t kp = (uint16_t)(((entry & 0x2000) ? c.hi : c.lo) + (((entry >> 10) & 7) << pal_shift));
        uint16_t* out = buf + kPpuLineOrigin + x;
        // n can be 8 only when px is 0, so the full-tile path needs no shift of the decoded row.
        if (n == 8) {
          ppu_emit_tile8(out, v, kp);
        } else {
          // A partial run starts px pixels into the tile; shifting their bytes out puts the first
          // wanted pixel in the low byte.
          v >>= 8 * px;
          for (int j = 0; j < n; j++, v >>= 8) {
            unsigned col = (unsigned)(v & 0xFF);
            if (col && out[j] < kp) out[j] = (uint16_t)(kp + col);
          }
        }
      }
      x += n;
      mapx += n;
    }
  }
}

// One pixel of an 8x8 layer at map position (mapx, mapy); 0 when transparent.
template <int BPP>
static unsigned ppu_bg_sample_8x8(const PpuBgCtx& c, int x, int mapx, int mapy, uint16_t* key, uint16_t* pal) {
  // The key and palette offset are returned separately, because the mosaic walker compares with
  // the key alone but stores both.
  uint32_t maddr = ppu_map_addr(c.sc, (mapx >> 3) & 63, (mapy >> 3) & 63);
  uint16_t entry = c.vram[maddr];
  if (c.shadow) entry = WsShadowTile(c.layer, x, mapy, c.hofs, maddr, entry);
  int fy = (entry & 0x8000) ? 7 - (mapy & 7) : (mapy & 7);
  uint64_t v = ppu_decode_row<BPP>(c.vram, c.chr + (entry & 0x3FF) * (BPP == 2 ? 8 : 16) + fy,
                                   (entry & 0x4000) != 0);
  *key = (entry & 0x2000) ? c.hi : c.lo;
  *pal = (uint16_t)(((entry >> 10) & 7) << (BPP == 2 ? 2 : 4));
  return (unsigned)((v >> (8 * (mapx & 7))) & 0xFF);
}

// The table covers the 256 standard columns. In the margins a floor modulo keeps blocks aligned
// across zero: with size 4, x = -3 belongs to the block starting at -4, where a plain % would give
// 0.
static inline int ppu_mosaic_block_start(const Ppu* p, int x, int size) {
  if (x >= 0 && x <= 255) return p->mosaic_table[x];
  return x - ppu_floor_mod(x, size);
}

// Takes one sample per run and paints it over the run, so a block costs a single tile lookup.
template <int BPP>
static void ppu_bg_spans_mosaic(const Ppu* p, const PpuBgCtx& c, uint16_t* buf, int mapy, const PpuWindows& w,
                                int clip_lo, int clip_hi) {
  const int size = (p->mosaic >> 4) + 1;
  for (int i = 0; i < w.count; i++) {
    if ((w.mask >> i) & 1) continue;
    // The clip filters writes only: runs keep sampling at their own first column.
    const int s = w.edges[i], e = w.edges[i + 1];
    int x = s;
    // The first run may be short: with size 4 and a span starting at 6, the block began at 4, so
    // the run covers 6 and 7 and later runs start on block boundaries.
    int run_end = ppu_mosaic_block_start(p, s, size) + size;
    while (x < e) {
      if (run_end > e) run_end = e;
      const int from = x > clip_lo ? x : clip_lo, to = run_end < clip_hi ? run_end : clip_hi;
      uint16_t key, pal;
      // key and pal are set only when a sample is taken; a run clipped away yields colour 0, which
      // keeps them from being read.
      unsigned col = from < to ? ppu_bg_sample_8x8<BPP>(c, x, c.hofs + x, mapy, &key, &pal) : 0;
      if (col) {
        uint16_t word = (uint16_t)(key + pal + col);
        for (int k = from; k < to; k++) {
          uint16_t& o = buf[kPpuLineOrigin + k];
          if (o < key) o = word;  // mosaic compares with the key alone
        }
      }
      x = run_end;
      run_end = x + size;
    }
  }
}

// Clears the shifts before the band helpers get the array, so a span they leave alone is drawn
// unshifted.
static void ppu_bg_setup(Ppu* p, int y, int screen, int layer, PpuWindows* w, int16_t* adj) {
  ppu_layer_spans(w, p, screen, layer, y);
  memset(adj, 0, 8 * sizeof(int16_t));
}

void PpuDrawBackground_2bpp(Ppu* p, uint16_t* buf, int y, int screen, int layer, uint16_t hi, uint16_t lo) {
  if (!ppu_layer_on(p, screen, layer)) return;
  PpuWindows w;
  int16_t adj[8];
  ppu_bg_setup(p, y, screen, layer, &w, adj);
  bool screen_buf = buf == p->main_line || buf == p->sub_line;
  // The HUD split is tried only for layer 2 drawn into this PPU's own main or sub line. Any other
  // case, or a split that reports false, goes to the margin gap instead.
  if (!(layer == 2 && screen_buf && ppu_apply_hud_split(p, y, &w, adj))) PpuApplyMarginGap(p, layer, &w, adj);
  PpuBgCtx c = ppu_bg_ctx(p, layer, hi, lo, false);
  ppu_bg_spans_8x8<2>(c, buf, p->bg_vofs[layer] + y, w, adj, -100000, 100000);
}

void PpuDrawBackground_2bpp_mosaic(Ppu* p, uint16_t* buf, int y, int screen, int layer, uint16_t hi, uint16_t lo) {
  if (!ppu_layer_on(p, screen, layer)) return;
  PpuWindows w;
  ppu_layer_spans(&w, p, screen, layer, y);
  PpuBgCtx c = ppu_bg_ctx(p, layer, hi, lo, false);
  ppu_bg_spans_mosaic<2>(p, c, buf, p->bg_vofs[layer] + p->mosaic_table[y & 255], w, -100000, 100000);
}

void PpuDrawBackground_4bpp(Ppu* p, uint16_t* buf, int y, int screen, int layer, uint16_t hi, uint16_t lo) {
  if (!ppu_layer_on(p, screen, layer)) return;
  PpuWindows w;
  int16_t adj[8];
  ppu_bg_setup(p, y, screen, layer, &w, adj);
  // The anchor band and the margin gap exclude each other: the gap is applied only if no band took
  // effect.
  if (!ppu_apply_anchor_band(p, layer, y, &w, adj)) PpuApplyMarginGap(p, layer, &w, adj);
  PpuBgCtx c = ppu_bg_ctx(p, layer, hi, lo, true);
  int clo, chi;
  ppu_viewport_clip(p, layer, &clo, &chi);
  ppu_bg_spans_8x8<4>(c, buf, p->bg_vofs[layer] + y, w, adj, clo, chi);
}

void PpuDrawBackground_4bpp_mosaic(Ppu* p, uint16_t* buf, int y, int screen, int layer, uint16_t hi, uint16_t lo) {
  if (!ppu_layer_on(p, screen, layer)) return;
  PpuWindows w;
  ppu_layer_spans(&w, p, screen, layer, y);
  PpuBgCtx c = ppu_bg_ctx(p, layer, hi, lo, true);
  int clo, chi;
  ppu_viewport_clip(p, layer, &clo, &chi);
  ppu_bg_spans_mosaic<4>(p, c, buf, p->bg_vofs[layer] + p->mosaic_table[y & 255], w, clo, chi);
}

// Works pixel by pixel, looking up the map entry each time. In mosaic mode the column is sampled
// at its block start, also when a window span begins in the middle of the block.
void PpuDrawBackgroundBig(Ppu* p, uint16_t* buf, int y, int screen, int layer, int depth, uint16_t hi, uint16_t lo,
                          int mosaic) {
  if (!ppu_layer_on(p, screen, layer)) return;
  PpuWindows w;
  ppu_layer_spans(&w, p, screen, layer, y);
  const int size = (p->mosaic >> 4) + 1;
  PpuBgCtx c = ppu_bg_ctx(p, layer, hi, lo, true);
  const int mapy = p->bg_vofs[layer] + (mosaic ? p->mosaic_table[y & 255] : y);
  const int pal_shift = depth == 4 ? 4 : 2;
  for (int i = 0; i < w.count; i++) {
    if ((w.mask >> i) & 1) continue;
    for (int x = w.edges[i]; x < w.edges[i + 1]; x++) {
      int sx = mosaic ? ppu_mosaic_block_start(p, x, size) : x;
      int mapx = c.hofs + sx;
      uint32_t maddr = ppu_map_addr(c.sc, (mapx >> 4) & 63, (mapy >> 4) & 63);
      uint16_t entry = c.vram[maddr];
      int fc = mapx & 15, fr = mapy & 15;
      // Margin columns may show a shadow tile, whose position inside the 16x16 cell follows world
      // coordinates rather than the scrolled map. Negative world coordinates fall back to the map
      // position.
      if (c.shadow && (x < 0 || x > 255)) {
        entry = WsShadowTile(layer, x, mapy, c.hofs, maddr, entry);
        int wx = x + WsShadowWorldX(layer);
        fc = wx < 0 ? (mapx & 15) : (wx & 15);
        // The scroll difference wraps at 1024: mapy 5 with scroll 1020 gives 9 lines, not -1015.
        int wy = WsShadowPresentWorldY(layer, x) + ((mapy - WsShadowScrollY(layer)) & 0x3FF);
        fr = wy < 0 ? (mapy & 15) : (wy & 15);
      }
      const unsigned col = ppu_tile_pixel(c.vram, c.chr, entry, fc, fr, true, depth);
      if (!col) continue;
      uint16_t kp = (uint16_t)(((entry & 0x2000) ? hi : lo) + (((entry >> 10) & 7) << pal_shift));
      uint16_t& o = buf[kPpuLineOrigin + x];
      if (o < kp) o = (uint16_t)(kp + col);
    }
  }
}

void PpuDrawBackground_4bpp_opt(Ppu* p, int y, int screen, int layer, uint16_t hi, uint16_t lo) {
  uint16_t* buf = screen ? p->sub_line : p->main_line;
  const uint8_t cap = p->mode2_capture_layer;
  const bool capture = screen == 0 && y >= 1 && y <= 224 && cap != 0;
  if (capture) {
    // Clearing comes before the layer-enable test, so a disabled layer leaves zeros rather than
    // the previous contents.
    if (cap == layer + 1) memset(p->mode2_capture[y - 1], 0, 256);
    if (layer == 0) memset(p->mode2_bg1_palette[y - 1], 0, 256);
  }
  if (!ppu_layer_on(p, screen, layer)) return;
  PpuWindows w;
  int16_t adj[8];
  ppu_bg_setup(p, y, screen, layer, &w, adj);
  ppu_apply_anchor_band(p, layer, y, &w, adj);
  int clo, chi;
  ppu_viewport_clip(p, layer, &clo, &chi);

  const uint16_t* vram = ppu_vram_src(p);
  const bool big3 = (p->bgmode & 0x40) != 0;
  const int mask3 = big3 ? 1023 : 511, shift3 = big3 ? 4 : 3;
  // Horizontal offsets come from the BG3 map row at its scroll position, vertical ones from eight
  // pixels below. With 16-pixel BG3 tiles both can fall in the same row: a stored scroll of 1
  // gives rows 0 and 0, but 0 and 1 with 8-pixel tiles.
  const int hrow = ((p->bg_vofs[2] - 1) & mask3) >> shift3;
  const int vrow = ((p->bg_vofs[2] + 7) & mask3) >> shift3;
  const bool big = ((p->bgmode >> (4 + layer)) & 1) != 0;
  const int mask = big ? 1023 : 511;
  const uint16_t opt_bit = layer == 0 ? 0x2000 : 0x4000;
  const int hofs = p->bg_hofs[layer], vofs = p->bg_vofs[layer];
  const uint32_t chr = ppu_chr_base(p, layer);
  const uint8_t sc = p->bg_sc[layer];

  for (int i = 0; i < w.count; i++) {
    if ((w.mask >> i) & 1) continue;
    int s = w.edges[i], e = w.edges[i + 1];
    if (s < clo - adj[i]) s = clo - adj[i];
    if (e > chi - adj[i]) e = chi - adj[i];
    int x = s;
    while (x < e) {
      int R = x + adj[i];
      int n = 8 - ((hofs + R) & 7);
      if (n > e - x) n = e - x;
      int hs = hofs, vs = vofs;
      // The leftmost, possibly partial, tile column keeps the plain scroll: with hofs & 7 = 3,
      // positions below 5 take no offset. The next column then reads the first offset entry.
      if (R >= 8 - (hofs & 7)) {
        int col3 = ((R + p->bg_hofs[2] - 1) & mask3) >> shift3;
        uint16_t H = vram[ppu_map_addr(p->bg_sc[2], col3 & 63, hrow & 63)];
        uint16_t V = vram[ppu_map_addr(p->bg_sc[2], col3 & 63, vrow & 63)];
        // Keeping the fine scroll of the layer means the run length computed from hofs still ends
        // on a tile boundary. Flag bits left in H and V disappear under the map mask.
        if (H & opt_bit) hs = (H & 0xFFF8) | (hofs & 7);
        if (V & opt_bit) vs = V + 1;
      }
      int mapy = (y + vs) & mask;
      for (int k = 0; k < n; k++) {
        int sx = x + k;
        int mapx = (sx + adj[i] + hs) & mask;
        int mc = big ? (mapx >> 4) : (mapx >> 3), mr = big ? (mapy >> 4) : (mapy >> 3);
        uint16_t entry = vram[ppu_map_addr(sc, mc & 63, mr & 63)];
        const int fm = big ? 15 : 7;
        const unsigned col = ppu_tile_pixel(vram, chr, entry, mapx & fm, mapy & fm, big, 4);
        unsigned pal16 = ((entry >> 10) & 7) * 16;
        // Recorded before the transparency and priority tests, so the capture holds the layer's
        // own pixels even where another layer wins. The palette is stored for transparent pixels
        // too.
        if (capture && sx >= 0 && sx <= 255) {
          if (cap == layer + 1) p->mode2_capture[y - 1][sx] = (uint8_t)(col ? col + pal16 : 0);
          if (layer == 0) p->mode2_bg1_palette[y - 1][sx] = (uint8_t)pal16;
        }
        if (!col) continue;
        uint16_t key = (entry & 0x2000) ? hi : lo;
        uint16_t& o = buf[kPpuLineOrigin + sx];
        // Only the key is compared here; the palette offset enters the stored word alone.
        if (o < key) o = (uint16_t)(key + pal16 + col);
      }
      x += n;
    }
  }
}
