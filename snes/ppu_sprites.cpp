// Sprite stage of the composer: evaluates OAM for one line (priority rotation,
// 32 sprites and 34 eight-pixel slivers per line, widescreen placement, hints
// and HUD shifts), draws the listed sprites into obj_line, and copies or merges
// obj_line into a screen buffer through the OBJ window.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "snes/ppu_internal.h"

// Draws the sprites of one line in two steps that share obj_line. PpuEvaluateSprites filters OAM
// down to the sprites that touch the line, then fetches their tile slivers from VRAM and stores
// each opaque pixel as one word of priority, flags and colour index. PpuDrawSprites afterwards
// moves that line into the main or sub buffer, once per screen, skipping masked spans. Evaluation
// only adds to obj_line, line_has_objects and the two overflow flags, so old contents stay in them
// unless they are reset before it runs.
static const uint8_t kSpriteSizes[8][2] = {{8, 16},  {8, 32},  {8, 64},  {16, 32},
                                           {16, 64}, {32, 64}, {16, 32}, {16, 32}};

// Cached SNESHALCYN_WS_OBJ_EDGE_CLIP: clip on unless the value begins with "0".
static int ws_edge_clip_on = -1;

// The environment is read on the first call only; a negative cache value means not read yet, so a
// later change of the variable has no effect.
static bool ppu_edge_clip_on() {
  if (ws_edge_clip_on < 0) {
    const char* s = getenv("SNESHALCYN_WS_OBJ_EDGE_CLIP");
    ws_edge_clip_on = (s && s[0] == '0') ? 0 : 1;
  }
  return ws_edge_clip_on != 0;
}

// Lowest bit first: n = 10 reads bit 2 of byte 1. There is no range check, so n must stay within
// 0-127.
static inline bool ppu_bit128(const uint8_t* set, int n) { return (set[n >> 3] >> (n & 7)) & 1; }

// Hands a sprite from the scan to the drawing loop, so that the wrapped and shifted x is worked
// out once.
struct PpuLineSprite {
  uint8_t index;
  uint8_t size;
  uint8_t row;  // row within the sprite before flips
  uint8_t hud;  // HUD sprite in a shift range while the always-visible bit is set
  // Screen column after the 9-bit wrap and any HUD shift; negative in the left margin.
  int16_t x;
};

// Both ranges are half open and a count of 0 turns a range off: first 4 with count 2 covers
// sprites 4 and 5.
static bool ppu_in_shift_range(const Ppu* p, int n) {
  if (p->hud_oam_shift_count && n >= p->hud_oam_shift_first && n < p->hud_oam_shift_first + p->hud_oam_shift_count)
    return true;
  return p->hud_oam_shift2_count && n >= p->hud_oam_shift2_first &&
         n < p->hud_oam_shift2_first + p->hud_oam_shift2_count;
}

// Opaque pixels of one sliver overwrite the sprite line (eight at once with SSE2).
static inline void ppu_put_sliver(uint16_t* out, uint64_t v, uint16_t word_base) {
#if defined(__SSE2__)
  // Loads and stores eight words whatever the colours are, so out must have all eight inside the
  // buffer; lanes with colour 0 get their old word back.
  const __m128i zero = _mm_setzero_si128();
  const __m128i col = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)v), zero);
  const __m128i clear = _mm_cmpeq_epi16(col, zero);
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  const __m128i word = _mm_add_epi16(_mm_set1_epi16((short)word_base), col);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, word)));
#else
  for (int j = 0; j < 8; j++, v >>= 8)
    if (v & 0xFF) out[j] = (uint16_t)(word_base + (v & 0xFF));
#endif
}

// Bit n of the set: sprite n's row (line - Y) & 0xFF is below reach.
static void ppu_sprite_rows_hit(const Ppu* p, int line, int reach, uint64_t hit[2]) {
#if defined(__SSE2__)
  // Rows are masked to 0-255 before the compare, so the signed 32-bit comparison is exact and a
  // sprite near Y 255 wraps to the top lines.
  const __m128i lv = _mm_set1_epi32(line), rv = _mm_set1_epi32(reach), ff = _mm_set1_epi32(0xFF);
  const __m128i* src = reinterpret_cast<const __m128i*>(p->oam);
  hit[0] = hit[1] = 0;
  for (int g = 0; g < 8; g++) {  // 16 sprites of 4 bytes each, Y in byte 1
    __m128i r[4];
    for (int q = 0; q < 4; q++) {
      const __m128i y = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + g * 4 + q), 8), ff);
      r[q] = _mm_cmplt_epi32(_mm_and_si128(_mm_sub_epi32(lv, y), ff), rv);
    }
    // Compare results are 0 or -1 and survive both saturating packs, which leaves one byte per
    // sprite in OAM order and so one mask bit each; groups 0-3 fill hit[0], groups 4-7 hit[1].
    const __m128i b = _mm_packs_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
    hit[g >> 2] |= (uint64_t)(uint16_t)_mm_movemask_epi8(b) << ((g & 3) * 16);
  }
#else
  hit[0] = hit[1] = 0;
  for (int n = 0; n < 128; n++)
    hit[n >> 6] |= (uint64_t)(((line - (p->oam[2 * n] >> 8)) & 0xFF) < reach) << (n & 63);
#endif
}

// y counts from 1, while sprite rows are measured from y - 1. The 32-sprite limit is applied in
// scan order, but the slivers are then drawn from the end of the list backwards.
void PpuEvaluateSprites(Ppu* p, int y) {
  // With rotation on, the scan starts at half the low OAM address: 0x14 starts at sprite 10.
  const int start = (p->oamaddh & 0x80) ? (p->oamaddl >> 1) : 0;
  const int left = p->extra_left, right = p->extra_right, E = p->extra_space;
  const bool always = (p->hud_split & 0x80) != 0;
  const bool interlace_obj = (p->setini & 2) != 0;
  const bool no_limits = (p->render_flags & 8) != 0;
  const uint8_t* sizes = kSpriteSizes[p->obsel >> 5];
  const int line = y - 1;

  // Sprites whose rows could reach the line at the large size, one bit each,
  // gathered without branches since most of the 128 miss every line.
  const int reach = interlace_obj ? sizes[1] / 2 : sizes[1];  // no sprite is taller
  uint64_t hit[2];
  ppu_sprite_rows_hit(p, line, reach, hit);
  // Scan order from the start sprite, wrapping from 127 to 0.
  uint8_t cand[128];
  int ncand = 0;
  for (int pass = 0; pass < 2; pass++) {
    for (int h = 0; h < 2; h++) {
      const int base = h * 64;
      uint64_t m = hit[h];
      // Pass 0 keeps sprites >= start, pass 1 those below it.
      const int cut = start - base;
      // The two ends are separate cases because shifting a 64-bit value by 64 is undefined. With
      // start 70 the low half gives 0 and the high half keeps bits 6 and up.
      const uint64_t above = cut <= 0 ? ~0ull : cut >= 64 ? 0 : ~0ull << cut;
      m &= pass == 0 ? above : ~above;
      while (m) {
        cand[ncand++] = (uint8_t)(base + __builtin_ctzll(m));
        m &= m - 1;
      }
    }
  }

  PpuLineSprite list[128];
  int count = 0;
  for (int ci = 0; ci < ncand; ci++) {
    const int n = cand[ci];
    uint16_t w0 = p->oam[2 * n];
    int sy = w0 >> 8;
    // Four sprites share a byte, two bits each: the low bit is bit 8 of X, the high bit selects
    // the large size.
    int hi_bits = (p->oam_high[n >> 2] >> ((n & 3) * 2)) & 3;
    int size = sizes[hi_bits >> 1];
    int row = (line - sy) & 0xFF;
    // The candidate test used the large size, so small sprites that miss the line drop out here.
    if (row >= (interlace_obj ? size / 2 : size)) continue;
    int X = (w0 & 0xFF) | ((hi_bits & 1) << 8);
    // X values past 255 are ambiguous. With a right margin of 40, X 270 stays at 270 unless right
    // hints are on and this sprite's bit is clear; then it becomes -242. X 300 is beyond the
    // margin and becomes -212.
    int x = (X <= 255 + right && (X < 256 || !p->ws_oam_right_hints_on || ppu_bit128(p->ws_oam_right_hints, n)))
                ? X
                : X - 512;
    bool hud = false, skip_visibility = false;
    // Y of 224 and more counts as part of the band, since such sprites can wrap onto the top
    // lines.
    if (p->hud_oam_band_line && (sy >= 224 || sy < p->hud_oam_band_line) && ppu_in_shift_range(p, n)) {
      int sl = always ? E : left, sr = always ? E : right;
      hud = always;
      if (x >= 0 && x >= p->hud_oam_left_edge) skip_visibility = true;
      // With edges 100 and 160 and a shift of 40, x 20 moves to -20, x 200 moves to 240 and x 120
      // stays.
      if (x >= 0 && x < p->hud_oam_left_edge) x -= sl;
      else if (x >= p->hud_oam_right_edge && x <= 255) x += sr;
    }
    if (!skip_visibility) {
      if (x + size <= -(hud ? E : left)) continue;
      // A sprite lying wholly in the left margin may be one the game parked off screen, so it
      // needs a hint bit or recorded motion. With a margin of 40 and size 16, x -20 needs the
      // mark, while x -10 still reaches column 5 and is kept.
      if (p->ws_oam_left_hints_on && x < 0 && x + size <= 0 && x + size > -left) {
        bool marked = ppu_bit128(p->ws_oam_left_hints, n) || (p->ws_oam_history_on && p->oam_hist_motion[n]);
        if (!marked) continue;
      }
    }
    // The flag is raised only when a 33rd sprite survives the tests above. Without limits the list
    // can hold all 128.
    if (count == 32 && !no_limits) {
      p->range_over = 1;
      break;
    }
    list[count].index = (uint8_t)n;
    list[count].size = (uint8_t)size;
    list[count].row = (uint8_t)row;
    list[count].hud = hud ? 1 : 0;
    list[count].x = (int16_t)x;
    count++;
  }

  const bool extra = p->extra_objects && p->extra_object_count;
  const bool cap4 = ppu_overlay_active(p, 4, y) && p->overlay_captures[4].oam_count != 0;
  const PpuOverlayCapture& oc = p->overlay_captures[4];
  const uint32_t name_base = (uint32_t)(p->obsel & 7) << 13;
  // Gap to the second tile table in VRAM words: an obsel of 0x03 gives base 0x6000 and gap 0x1000,
  // so tiles with bit 8 set start at 0x7000.
  const uint32_t name_gap = (uint32_t)(((p->obsel >> 3) & 3) + 1) << 12;
  const bool edge_clip = p->ws_oam_left_hints_on && ppu_edge_clip_on();
  int slivers = 0;

  // Back to front: the first sprite in scan order is drawn last and so covers the others.
  for (int li = count - 1; li >= 0; li--) {
    const PpuLineSprite& s = list[li];
    const int n = s.index;
    const uint16_t w1 = p->oam[2 * n + 1];
    const int size = s.size;
    int row = s.row;
    // Each field shows every other row; the scan limited row to half the size, so the doubled row
    // stays inside the sprite.
    if (interlace_obj) row = row * 2 + (1 - p->field_parity);
    if (w1 & 0x8000) row = size - row - 1;
    const bool hflip = (w1 & 0x4000) != 0;
    const int pal = (w1 >> 9) & 7;
    const int prio = (w1 >> 12) & 3;
    // Priority sits in the top two bits so that a plain word comparison ranks it first. Priority 2
    // with palette 3 gives 0xA6B0, colour indices starting at 176.
    const uint16_t word_base = (uint16_t)((((prio << 6) | 0x24 | (pal < 4 ? 0x02 : 0)) << 8) | (128 + pal * 16));
    const int lim_l = s.hud ? E : left, lim_r = s.hud ? E : right;
    const bool clip_left =
        edge_clip && !ppu_bit128(p->ws_oam_left_hints, n) && !(p->ws_oam_history_on && p->oam_hist_motion[n]);
    const bool in_cap = cap4 && n >= oc.oam_first && n < oc.oam_first + oc.oam_count;
    const bool plain = !in_cap && !extra;  // pixels go to obj_line only
    // Distance from the start sprite in scan order, in the upper half: sprite 5 with start 10
    // gives 123.
    const uint64_t key = (uint64_t)((n - start) & 0x7F) << 32;
    const uint32_t base = name_base + ((w1 & 0x100) ? name_gap : 0);
    const int tile = w1 & 0xFF;

    for (int off = 0; off < size; off += 8) {
      int c = s.x + off;
      if (c <= -lim_l - 8) continue;
      if (c > 255 + lim_r) break;
      // Only slivers that touch the visible range are counted. The 35th ends the line, and because
      // drawing runs backwards the sprites lost are those earliest in scan order.
      if (++slivers > 34 && !no_limits) {
        p->time_over = 1;
        p->line_has_objects = 1;
        return;
      }
      p->line_has_objects = 1;
      int k = (hflip ? size - off - 1 : off) >> 3;
      // Tile columns wrap within a row of 16: tile 0x1F plus one column is 0x10, not 0x20.
      int t = (((tile >> 4) + (row >> 3)) << 4) | ((tile + k) & 15);
      uint32_t addr = ((uint32_t)t * 16 + base + (row & 7)) & 0x7FFF;
      const uint16_t p01 = p->vram[addr], p23 = p->vram[(addr + 8) & 0x7FFF];
      const uint64_t* lut = hflip ? kPlaneLut.rev : kPlaneLut.fwd;
      uint64_t v = lut[p01 & 0xFF] | (lut[p01 >> 8] << 1) | (lut[p23 & 0xFF] << 2) | (lut[p23 >> 8] << 3);
      // The fast path writes eight words at once, so the sliver must fit the line whole and have
      // no column to clip; the loop below tests each pixel instead.
      if (plain && c >= -kPpuLineOrigin && c + 8 <= kPpuLineLen - kPpuLineOrigin && !(clip_left && c < 0)) {
        ppu_put_sliver(p->obj_line + kPpuLineOrigin + c, v, word_base);
        continue;
      }
      for (int j = 0; v; j++, v >>= 8) {
        unsigned ci = (unsigned)(v & 0xFF);
        if (!ci) continue;
        int col = c + j;
        if (col < -kPpuLineOrigin || col >= kPpuLineLen - kPpuLineOrigin) continue;
        if (clip_left && col < 0) continue;
        uint16_t word = (uint16_t)(word_base + ci);
        int idx = col + kPpuLineOrigin;
        // Pixels inside the capture rectangle go to the overlay line as well, or only there when
        // bit 0 of the flag is set.
        bool inside = in_cap && col >= oc.x0 && col < oc.x1;
        if (inside) p->overlay_obj_line[idx] = word;
        if (inside && (oc.flag & 1)) continue;
        p->obj_line[idx] = word;
        if (extra) p->extra_obj_key[idx] = key;
      }
    }
  }
}

// With copy set, the spans are replaced outright, empty pixels included, which would erase layers
// already in the buffer. Otherwise the larger word wins, which lets priority decide.
void PpuDrawSprites(Ppu* p, int y, int screen, int copy) {
  uint16_t* dst = screen ? p->sub_line : p->main_line;
  PpuWindows w;
  if (((screen ? p->tsw : p->tmw) >> 4) & 1) {
    PpuWindows_CalcWithExtra(&w, p, 4, y, p->extra_left, p->extra_right);
  } else {
    w.edges[0] = (int16_t)-(int)p->extra_left;
    w.edges[1] = (int16_t)(256 + p->extra_right);
    w.count = 1;
    w.mask = 0;
  }
  const int E = p->extra_space > kPpuMaxExtra ? kPpuMaxExtra : p->extra_space;
  // HUD sprites that stay visible may sit beyond the current side margins, so an unsplit line is
  // widened to the full extra space. E is capped to keep the edges inside the line buffers.
  if ((p->hud_split & 0x80) && p->hud_oam_band_line && (y >= 224 || y < p->hud_oam_band_line) &&
      (p->hud_oam_shift_count || p->hud_oam_shift2_count) && E && w.count == 1) {
    w.edges[0] = (int16_t)-E;
    w.edges[1] = (int16_t)(256 + E);
  }
  for (int i = 0; i < w.count; i++) {
    if ((w.mask >> i) & 1) continue;
    int s = w.edges[i] + kPpuLineOrigin, e = w.edges[i + 1] + kPpuLineOrigin;
    if (copy) {
      memcpy(dst + s, p->obj_line + s, (size_t)(e - s) * sizeof(uint16_t));
    } else {
      for (int k = s; k < e; k++)
        if (p->obj_line[k] > dst[k]) dst[k] = p->obj_line[k];
    }
  }
}
