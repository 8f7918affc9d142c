// Line jobs and the visible-line composer: keeps the sprite-position history,
// rebuilds the brightness and mosaic tables on change, runs the sprite stage
// and the host's extra sprites, draws the main and sub screen buffers and
// combines them with the colour window, colour math and brightness into the
// 32-bit drawing target.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "snes/ppu_internal.h"

// Nesting count of detached draws on this thread. While it is nonzero, background contexts skip
// shadow tiles and PpuDrawVisibleLine skips the HD captures.
thread_local int s_detached_line_depth = 0;

struct PpuBackdropLine {
  uint16_t w[kPpuLineLen];
};
// Built at compile time, so that filling a line is a plain copy of constant data.
static constexpr PpuBackdropLine ppu_make_backdrop_line() {
  PpuBackdropLine l{};
  for (uint16_t& v : l.w) v = kPpuBackdrop;
  return l;
}
static constexpr PpuBackdropLine kBackdropLine = ppu_make_backdrop_line();

// Backdrop over the drawable span, ends widened to multiples of 4 (one block copy).
static void ppu_fill_backdrop(uint16_t* line, int e) {
  // With an origin that is a multiple of 4 and e = 5, the copy runs from 8 words before the origin
  // to 264 after it. The clamps then keep the widened range inside the buffer.
  int from = (kPpuLineOrigin - e) & ~3;
  int to = (kPpuLineOrigin + 256 + e + 3) & ~3;
  if (from < 0) from = 0;
  if (to > kPpuLineLen) to = kPpuLineLen;
  memcpy(line + from, kBackdropLine.w, (size_t)(to - from) * sizeof(uint16_t));
}

// Rebuilds each table only when its key differs from the current register value. It runs again for
// each visible line, so a brightness or mosaic change between lines takes effect on the next one.
static void ppu_rebuild_tables(Ppu* p) {
  const uint8_t b = p->inidisp & 15;
  if (b != p->brightness_key) {
    // Widens 5 bits to 8, then multiplies by b / 15 without dividing: 0x8889 / 2^19 is just above
    // 1/15. Colour 31 becomes 255, and at brightness 7 it gives 255 * 7 / 15 = 119.
    for (int v = 0; v < 32; v++) {
      uint32_t c8 = (uint32_t)((v << 3) | (v >> 2));
      p->brightness_table[v] = (uint8_t)(((c8 * b * 0x8889u) >> 16) >> 3);
    }
    // Adding two 5-bit channels reaches at most 62, so these entries clamp the sum to full
    // intensity. The half table instead maps a sum to its average.
    for (int v = 32; v < 63; v++) p->brightness_table[v] = p->brightness_table[31];
    for (int i = 0; i < 64; i++) p->half_table[i] = p->brightness_table[i >> 1];
    p->brightness_key = b;
  }
  const uint8_t s = (uint8_t)((p->mosaic >> 4) + 1);
  if (s != p->mosaic_key) {
    for (int x = 0; x < 256; x++) p->mosaic_table[x] = (uint8_t)(x - x % s);
    p->mosaic_key = s;
  }
}

static bool ppu_bit(const uint8_t* set, int n) { return (set[n >> 3] >> (n & 7)) & 1; }

// Tracks which sprite slots are moving sideways, by comparing each slot with the previous sample.
// PpuRunLineJob calls it when a new pass over the lines begins.
static void ppu_sample_history(Ppu* p, int line) {
  p->oam_hist_line = (int16_t)line;
  for (int i = 0; i < 128; i++) {
    uint16_t w0 = p->oam[2 * i];
    // The high table packs two bits per sprite: the low one is bit 8 of x, the other one selects
    // the size.
    int hi = (p->oam_high[i >> 2] >> ((i & 3) * 2)) & 3;
    int x = (w0 & 0xFF) + 256 * (hi & 1);
    // x runs from 0 to 511 and must be read as either right margin or wrapped left: past the right
    // margin, 500 becomes -12. When the right hints are on, a sprite beyond 255 without its hint
    // bit is also taken as left.
    if (x > 255 + p->extra_right || (x > 255 && p->ws_oam_right_hints_on && !ppu_bit(p->ws_oam_right_hints, i)))
      x -= 512;
    // The signature joins the tile word, y and size but leaves out x, so a purely horizontal move
    // still counts as the same object.
    uint32_t sig = ((uint32_t)p->oam[2 * i + 1] << 8) | (w0 >> 8) | ((uint32_t)(hi >> 1) << 24);
    bool known = ppu_bit(p->oam_hist_known, i);
    if (known && sig == p->oam_hist_sig[i]) {
      int d = abs(x - p->oam_hist_x[i]);
      // A step of 1 to 31 pixels sets the counter to 4; a sample without such a step lowers it by
      // one, so the moving state outlasts short stops. Larger jumps count as no motion.
      if (d > 0 && d <= 31)
        p->oam_hist_motion[i] = 4;
      else if (p->oam_hist_motion[i])
        p->oam_hist_motion[i]--;
    } else {
      // A changed signature is treated as a different object in the slot, so its motion starts
      // from zero instead of comparing unrelated positions.
      p->oam_hist_motion[i] = 0;
      p->oam_hist_known[i >> 3] |= (uint8_t)(1u << (i & 7));
    }
    p->oam_hist_x[i] = (int16_t)x;
    p->oam_hist_sig[i] = sig;
  }
}

void PpuRunLineJob(Ppu* p, int line, int draw, int live) {
  if (!p) return;
  if (live) ppu_wlog_set_line(line + 1);
  if (p->oam_hist_line < 0 || line < p->oam_hist_line || (line == 0 && p->oam_hist_line != 0))
    ppu_sample_history(p, line);
  else
    p->oam_hist_line = (int16_t)line;
  if (line == 0) {
    ppu_rebuild_tables(p);
    p->field_parity ^= 1;
    p->mosaic_start_line = 1;
    p->time_over = p->range_over = 0;
    return;
  }
  PpuDrawVisibleLine(p, line, draw, live);
}

// The three entry points differ in two flags: draw asks for pixels, and live marks a line of the
// running machine, which sets the write-log line and permits the live HD capture.
void ppu_runLine(Ppu* p, int line) { PpuRunLineJob(p, line, 1, 1); }
void ppu_runLineState(Ppu* p, int line) { PpuRunLineJob(p, line, 0, 1); }
void ppu_drawCapturedLine(Ppu* p, int line, int draw) { PpuRunLineJob(p, line, draw, 0); }

void PpuSetExtraObjects(Ppu* p, const PpuExtraObject* records, int count) {
  if (!p) return;
  // The array is kept by pointer, not copied, so the caller must keep it alive and valid until it
  // is replaced or cleared. A null array or a count of zero or less turns the extra sprites off.
  p->extra_objects = records;
  p->extra_object_count = (records && count > 0) ? (uint64_t)count : 0;
}

// Merges host sprites into the object line, keeping for each position the pixel with the smallest
// key. Returns 1 if at least one pixel was written, so the caller can tell whether the line gained
// objects.
int PpuComposeExtraObjects(const PpuExtraObject* recs, size_t count, int line, int x_origin, int buffer_len,
                           int rotation_base, uint16_t* obj_line, uint16_t* colors, uint64_t* keys) {
  int taken = 0;
  for (size_t r = 0; recs && r < count; r++) {
    const PpuExtraObject& o = recs[r];
    if (!o.pixels || o.order == 0 || o.priority > 3 || o.depth < 0 || o.width > o.stride) continue;
    int row = line - o.first_line;
    if (row < 0 || row >= o.lines) continue;
    const int16_t* src = o.pixels + (size_t)row * o.stride;
    // Depth is counted from the rotation base in a ring of 128: with base 10, depth 10 ranks first
    // as 0 and depth 9 last as 127. The order value settles equal depths.
    uint64_t key = ((uint64_t)((o.depth - rotation_base) & 0x7F) << 32) | o.order;
    // The layer code sits in bits 8-11. 0x24C0 carries code 4, which takes part in colour math;
    // adding 0x1C0 gives 0x2680, code 6, which cgadsub cannot select. Priority goes into the top
    // two bits.
    uint16_t word = (uint16_t)(0x24C0 + (o.priority << 14) + (o.color_math ? 0 : 0x1C0));
    for (int k = 0; k < o.width; k++) {
      int pos = o.x + k - x_origin;
      if (pos < 0 || pos >= buffer_len) continue;
      uint16_t px = (uint16_t)src[k];
      // Bit 15 marks an opaque source pixel and is stored along with the colour. On equal keys the
      // pixel already present stays.
      if (!(px & 0x8000) || key >= keys[pos]) continue;
      obj_line[pos] = word;
      colors[pos] = px;
      keys[pos] = key;
      taken = 1;
    }
  }
  return taken;
}

template <bool EXTRA>
static inline uint32_t ppu_pixel_color(const Ppu* p, uint32_t word, int idx) {
  // The mask 0xD accepts codes 4 and 6 alike, covering sprites with and without math. Bit 15 then
  // tells a host sprite's direct colour from an ordinary sprite, which goes through the palette.
  if (EXTRA && (((word >> 8) & 0xD) == 4) && (p->extra_obj_color[idx] & 0x8000)) return p->extra_obj_color[idx] & 0x7FFF;
  return p->cgram[word & 0xFF];
}

// BGR555 spread into three 10-bit lanes (red 0-9, green 10-19, blue 20-29), so
// that one add or subtract handles all channels and sums up to 62 stay in lane.
static inline uint32_t ppu_lanes(uint32_t c) { return (c & 0x1F) | ((c & 0x3E0) << 5) | ((c & 0x7C00) << 10); }
// Bit 9 of each lane, set before a subtraction so that a borrow consumes it instead of reaching
// the next lane. 5 - 3 leaves 514 with the guard intact, while 3 - 5 leaves 510 with it cleared.
constexpr uint32_t kLaneGuard = 0x200u | (0x200u << 10) | (0x200u << 20);

// What one colour-window span does to its pixels.
struct PpuMathSpan {
  uint32_t math_bits;  // cgadsub bits 0-5 by layer code; 0 when the span allows no math
  bool keep;           // the span keeps the main colour
  bool use_sub;        // cgwsel bit 1: the sub screen gives the second colour
  bool half;           // halving on and the span keeps the main colour
  uint16_t fixed;      // BGR555
};

// Reference path, one pixel at a time (span ends and hosts without SSE2).
template <bool EXTRA, bool SUB>
static void ppu_span_scalar(const Ppu* p, uint32_t* row, int x0, int x1, const PpuMathSpan& k) {
  const uint16_t* ml = p->main_line + kPpuLineOrigin;
  const uint16_t* sl = p->sub_line + kPpuLineOrigin;
  // Where the main colour is not kept it becomes black, but the second colour can still be added
  // to it.
  const uint32_t keep_mask = k.keep ? 0x7FFF : 0;
  for (int x = x0; x < x1; x++) {
    const uint32_t m = ml[x];
    const uint32_t c = ppu_pixel_color<EXTRA>(p, m, x + kPpuLineOrigin) & keep_mask;
    const bool on = (k.math_bits >> ((m >> 8) & 0xF)) & 1;
    const uint32_t sw = sl[x];
    // A low byte of zero marks an empty sub-screen pixel, for which the fixed colour is used
    // instead.
    const bool from_sub = k.use_sub && (sw & 0xFF) != 0;
    // With math off for this layer the second colour is 0, so adding or subtracting leaves the
    // main colour unchanged.
    const uint32_t c2 = on ? (from_sub ? ppu_pixel_color<EXTRA>(p, sw, x + kPpuLineOrigin) : k.fixed) : 0;
    // Halve unless the fixed colour only stands in for an empty sub-screen pixel.
    const uint8_t* t = (on && k.half && (from_sub || !k.use_sub)) ? p->half_table : p->brightness_table;
    uint32_t v;
    if (SUB) {
      // A surviving guard bit, shifted down and multiplied by 0x1FF, becomes a mask that keeps its
      // lane's value; a consumed guard gives 0 and clears the lane.
      v = (ppu_lanes(c) | kLaneGuard) - ppu_lanes(c2);
      v &= ((v & kLaneGuard) >> 9) * 0x1FFu;  // lanes that borrowed floor at 0
    } else {
      v = ppu_lanes(c) + ppu_lanes(c2);
    }
    row[x] = ((uint32_t)t[v & 0x3F] << 16) | ((uint32_t)t[(v >> 10) & 0x3F] << 8) | t[(v >> 20) & 0x3F];
  }
}

#if defined(__SSE2__)
// Eight pixels at a time: colours are gathered one by one, then masks, colour
// math, clamping or halving and the brightness formula of the tables run on
// all eight. Gives exactly the pixels of the reference path.
template <bool EXTRA, bool SUB>
static void ppu_span_sse2(const Ppu* p, uint32_t* row, int x0, int x1, const PpuMathSpan& k) {
  const uint16_t* ml = p->main_line + kPpuLineOrigin;
  const uint16_t* sl = p->sub_line + kPpuLineOrigin;
  const __m128i zero = _mm_setzero_si128(), ones = _mm_cmpeq_epi16(zero, zero);
  const __m128i c1f = _mm_set1_epi16(0x1F), cff = _mm_set1_epi16(0xFF);
  const __m128i keep = _mm_set1_epi16(k.keep ? 0x7FFF : 0), fixed = _mm_set1_epi16((short)k.fixed);
  const __m128i use_sub = k.use_sub ? ones : zero, half = k.half ? ones : zero;
  // This path computes brightness from the key rather than reading the tables, so
  // ppu_rebuild_tables must have run first to keep both paths equal.
  const __m128i bright = _mm_set1_epi16(p->brightness_key), recip = _mm_set1_epi16((short)0x8889);
  __m128i codes[6];
  int ncodes = 0;
  // Lists the layer codes that have math enabled, so each group of pixels is compared with those
  // codes alone.
  for (int code = 0; code < 6; code++)
    if ((k.math_bits >> code) & 1) codes[ncodes++] = _mm_set1_epi16((short)(code << 8));
  const __m128i code_mask = _mm_set1_epi16(0x0F00);
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    alignas(16) uint16_t mc[8], sc[8];
    for (int j = 0; j < 8; j++) {
      mc[j] = (uint16_t)ppu_pixel_color<EXTRA>(p, ml[x + j], x + j + kPpuLineOrigin);
      // The sub colour is fetched even if it will not be used; the masks below replace it with the
      // fixed colour or with zero.
      sc[j] = (uint16_t)ppu_pixel_color<EXTRA>(p, sl[x + j], x + j + kPpuLineOrigin);
    }
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ml + x));
    const __m128i sw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sl + x));
    const __m128i code = _mm_and_si128(m, code_mask);
    __m128i on = zero;
    for (int i = 0; i < ncodes; i++) on = _mm_or_si128(on, _mm_cmpeq_epi16(code, codes[i]));
    const __m128i sub_ok = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(sw, cff), zero), use_sub);
    const __m128i scol = _mm_load_si128(reinterpret_cast<const __m128i*>(sc));
    const __m128i c2 = _mm_and_si128(_mm_or_si128(_mm_and_si128(scol, sub_ok), _mm_andnot_si128(sub_ok, fixed)), on);
    // Halving needs math on this pixel and either a real sub-screen pixel or a setup that uses the
    // fixed colour on purpose.
    const __m128i halve = _mm_and_si128(_mm_and_si128(on, half), _mm_or_si128(sub_ok, _mm_xor_si128(use_sub, ones)));
    const __m128i c = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(mc)), keep);
    __m128i ch[3];
    for (int i = 0; i < 3; i++) {
      const __m128i a = _mm_and_si128(_mm_srli_epi16(c, 5 * i), c1f);
      const __m128i b = _mm_and_si128(_mm_srli_epi16(c2, 5 * i), c1f);
      __m128i v = SUB ? _mm_subs_epu16(a, b) : _mm_add_epi16(a, b);  // 0..62, subtract floors at 0
      // Table index: halved (v >> 1) or clamped to 31.
      v = _mm_or_si128(_mm_and_si128(halve, _mm_srli_epi16(v, 1)), _mm_andnot_si128(halve, _mm_min_epi16(v, c1f)));
      // 5-bit to 8-bit widening and brightness, as the tables compute it.
      const __m128i c8 = _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2));
      // The product is at most 255 * 15 = 3825 and fits 16 bits. The high multiply supplies the
      // shift by 16, and the last 3 bits complete the division by 15.
      ch[i] = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(c8, bright), recip), 3);
    }
    // Blue in the low byte and green above it, interleaved with red words, form 32-bit pixels of
    // the form 0x00RRGGBB.
    const __m128i gb = _mm_or_si128(ch[2], _mm_slli_epi16(ch[1], 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_unpacklo_epi16(gb, ch[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), _mm_unpackhi_epi16(gb, ch[0]));
  }
  // Fewer than eight pixels remain here; the scalar path finishes them without touching columns
  // beyond x1.
  ppu_span_scalar<EXTRA, SUB>(p, row, x, x1, k);
}
#endif

template <bool EXTRA, bool SUB>
static inline void ppu_span(const Ppu* p, uint32_t* row, int x0, int x1, const PpuMathSpan& k) {
#if defined(__SSE2__)
  ppu_span_sse2<EXTRA, SUB>(p, row, x0, x1, k);
#else
  ppu_span_scalar<EXTRA, SUB>(p, row, x0, x1, k);
#endif
}

// Widescreen band rules for the columns outside the drawn span: which layer
// codes they let into the margins, and whether the row covers the whole extra
// space (written from target column 0).
struct PpuMarginRule {
  uint32_t pass;  // bit per layer code
  bool full;
};

// Decides from the HUD, anchor, repeat and stretch bands whether the margins are opened on this
// line. It needs the colour-window spans of the drawn width, before they are widened.
static PpuMarginRule ppu_margin_rule(const Ppu* p, int line, const PpuWindows& cw) {
  PpuMarginRule r = {0, false};
  if (!p->extra_space) return r;
  // The low seven bits of hud_split count the HUD lines; bit 7 switches on the rules that let
  // layers into the margins.
  const int hud_lines = p->hud_split & 0x7F;
  const bool hud_line = hud_lines && line < hud_lines;
  if (p->hud_split & 0x80) {
    if (hud_line) r.pass |= 1u << 2;  // BG3 carries the HUD
    // Each layer has two anchor slots, stored as slot * 4 + layer. The search stops at the first
    // active band with a nonzero x0 below x1, so one anchored layer at most is let through.
    bool anchored = false;
    for (int layer = 0; layer < 4 && !anchored; layer++)
      for (int slot = 0; slot < 2 && !anchored; slot++) {
        const int i = slot * 4 + layer;
        if (ppu_band_active(p->ws_anchor_start[i], p->ws_anchor_end[i], line) && p->ws_anchor_x0[i] &&
            p->ws_anchor_x0[i] < p->ws_anchor_x1[i]) {
          r.pass |= 1u << layer;
          anchored = true;
        }
      }
    const uint8_t band = p->hud_oam_band_line;
    const bool hud_sprites =
        band && (line < band || line == 224) && (p->hud_oam_shift_count || p->hud_oam_shift2_count);
    // Codes 4 and 6 are both sprites, with and without colour math, so both must pass.
    if (hud_sprites) r.pass |= (1u << 4) | (1u << 6);
    r.full = anchored || hud_sprites || (hud_line && band && line < band);
  }
  // An undivided colour window on a HUD, repeat or stretch line also opens the full width. This
  // step adds no layer to the pass set, so margin pixels not already admitted turn black.
  if (!r.full && cw.count == 1) {
    bool banded = hud_line;
    for (int layer = 0; layer < 4 && !banded; layer++)
      banded = ppu_band_active(p->ws_repeat_start[layer], p->ws_repeat_end[layer], line) ||
               ppu_band_active(p->ws_stretch_start[layer], p->ws_stretch_end[layer], line);
    r.full = banded;
  }
  return r;
}

// Colour window, colour math and brightness for one row; spans cover the drawn
// columns -extra_left .. 255 + extra_right, or the whole extra space when a band
// rule opens the margins (pixels there stay black unless their layer is let through).
template <bool EXTRA>
static void ppu_output_row(Ppu* p, int line) {
  PpuWindows cw;
  PpuWindows_CalcWithExtra(&cw, p, 5, line, p->extra_left, p->extra_right);
  const PpuMarginRule margin = ppu_margin_rule(p, line, cw);
  const int E = p->extra_space;
  // The spans are recomputed over the whole extra space only after the rule is known, since the
  // rule looks at the span count of the drawn width.
  if (margin.full) PpuWindows_CalcWithExtra(&cw, p, 5, line, E, E);
  uint32_t* row = (uint32_t*)((uint8_t*)p->pixels + (size_t)(line - 1) * p->pitch) + p->extra_space;
  const uint8_t cgwsel = p->cgwsel, cgadsub = p->cgadsub;
  // Both fields read alike: 0 means everywhere, 1 inside the window, 2 outside it, 3 nowhere. mm
  // governs keeping the main colour and nn allowing math.
  const int mm = (cgwsel >> 6) & 3, nn = (cgwsel >> 4) & 3;
  const bool subtract = (cgadsub & 0x80) != 0;
  PpuMathSpan k;
  k.use_sub = (cgwsel & 2) != 0;
  k.fixed = p->fixed_color & 0x7FFF;
  for (int s = 0; s < cw.count; s++) {
    const bool win = (cw.mask >> s) & 1;
    const int x0 = cw.edges[s], x1 = cw.edges[s + 1];
    k.keep = mm == 0 || (mm == 1 && win) || (mm == 2 && !win);
    const bool math = nn == 0 || (nn == 1 && win) || (nn == 2 && !win);
    k.math_bits = math ? cgadsub & 0x3F : 0;  // layer code 6 never matches
    // With neither a main colour nor math, the result is black whatever the layers hold, so the
    // pixel path is skipped.
    if (!k.keep && !k.math_bits) {
      memset(row + x0, 0, (size_t)(x1 - x0) * sizeof(uint32_t));
      continue;
    }
    k.half = (cgadsub & 0x40) && k.keep;
    if (subtract && k.math_bits)
      ppu_span<EXTRA, true>(p, row, x0, x1, k);
    else
      ppu_span<EXTRA, false>(p, row, x0, x1, k);
  }
  // Closing comes after the spans are written: outside the drawn width, a pixel whose main-line
  // layer code is not in the pass set is set back to black.
  if (margin.full) {
    const uint16_t* ml = p->main_line + kPpuLineOrigin;
    auto close = [&](int from, int to) {
      for (int x = from; x < to; x++)
        if (!((margin.pass >> ((ml[x] >> 8) & 0xF)) & 1)) row[x] = 0;
    };
    close(-E, -(int)p->extra_left);
    close(256 + p->extra_right, 256 + E);
  }
}

// Sprites are evaluated first, even when nothing is to be drawn, so a state-only line still goes
// through the sprite stage. Then the legacy renderer or the fast composer produces the row, and
// the captures come last, when the line is finished.
void PpuDrawVisibleLine(Ppu* p, int line, int draw, int live) {
  if (!p) return;
  ppu_rebuild_tables(p);
  const int e = p->extra_space > kPpuMaxExtra ? kPpuMaxExtra : p->extra_space;
  ppu_fill_backdrop(p->obj_line, e);
  if (p->overlay_surface[4]) memset(p->overlay_obj_line, 0, sizeof p->overlay_obj_line);

  const bool blank = (p->inidisp & 0x80) != 0;
  const bool extra = p->extra_objects && p->extra_object_count;
  p->line_has_objects = 0;
  if (!blank) {
    if (extra) {
      // Zero colours carry no bit 15 and so read as absent, while all-ones keys lose to the key of
      // any host sprite pixel.
      memset(p->extra_obj_color, 0, sizeof p->extra_obj_color);
      memset(p->extra_obj_key, 0xFF, sizeof p->extra_obj_key);
    }
    PpuEvaluateSprites(p, line);
    if (extra) {
      // With sprite priority rotation on, half of oamaddl is the sprite that ranks first; host
      // sprite depths are counted from the same point.
      const int base = (p->oamaddh & 0x80) ? (p->oamaddl >> 1) : 0;
      if (PpuComposeExtraObjects(p->extra_objects, (size_t)p->extra_object_count, line - 1, -kPpuLineOrigin,
                                 kPpuLineLen, base, p->obj_line, p->extra_obj_color, p->extra_obj_key))
        p->line_has_objects = 1;
    }
  }
  if (!draw) return;

  const int mode = p->bgmode & 7;
  // The fast composer does not take modes 4 to 6, nor mode 7 with its extra background or direct
  // colour; these, and a clear render flag bit 0, go to the legacy renderer.
  if (!(p->render_flags & 1) || mode == 4 || mode == 5 || mode == 6 ||
      (mode == 7 && ((p->setini & 0x40) || (p->cgwsel & 1)))) {
    ppu_draw_whole_line_legacy(p, line);
  } else {
    for (int k = 0; k < 5; k++)
      if (p->overlay_surface[k] && p->overlay_pitch[k])
        memset((uint8_t*)p->overlay_surface[k] + (size_t)(line - 1) * p->overlay_pitch[k], 0, p->overlay_pitch[k]);
    if (blank) {
      if (p->pixels)
        memset((uint8_t*)p->pixels + (size_t)(line - 1) * p->pitch, 0, (size_t)(256 + 2 * e) * sizeof(uint32_t));
    } else if (p->pixels) {
      const bool widened = p->extra_left || p->extra_right;
      ppu_fill_backdrop(p->main_line, e);
      PpuDrawBackgrounds(p, line, 0);
      if (p->line_enhancer && widened) p->line_enhancer(p, line, 0, p->line_enhancer_ctx);
      // The sub screen is built only if some span can use it. Skipping it leaves old data in
      // sub_line, which does no harm: either use_sub is off or no pixel has math enabled.
      if ((p->cgwsel & 0x30) != 0x30 && (p->cgwsel & 2) && (p->cgadsub & 0x3F)) {
        // Refilled even when no layer is enabled on the sub screen, so that pixels of an earlier
        // line are not blended in.
        ppu_fill_backdrop(p->sub_line, e);
        if (p->ts) {
          PpuDrawBackgrounds(p, line, 1);
          if (p->line_enhancer && widened) p->line_enhancer(p, line, 1, p->line_enhancer_ctx);
        }
      }
      if (extra)
        ppu_output_row<true>(p, line);
      else
        ppu_output_row<false>(p, line);
      if (line != 0) PpuWriteOverlayRenderLine(p, 4, line);
    }
  }

  if (s_detached_line_depth == 0) {
    if (p->hd_frame) SnesHdFrameCaptureLine(p->hd_frame, line - 1, p, line, 0, false);
    if (p->hd_capture && live && !ppu_guestScopeActive()) SnesHdCaptureLine(p->hd_capture, p, line);
  }
}

void PpuDrawDetachedLine(Ppu* p, int line) {
  if (!p || p == g_ppu || line > 240 || line < 0) return;
  if (line == 0) {
    ppu_rebuild_tables(p);
    p->mosaic_start_line = 1;
    return;
  }
  if (!p->pixels) return;
  PpuLineEnhancer enh = p->line_enhancer;
  void* ctx = p->line_enhancer_ctx;
  uint8_t to = p->time_over, ro = p->range_over;
  // Removing the enhancer also lifts the viewport clip, which applies only while one is installed.
  // It is put back after the draw.
  p->line_enhancer = nullptr;
  p->line_enhancer_ctx = nullptr;
  s_detached_line_depth++;
  PpuDrawVisibleLine(p, line, 1, 0);
  s_detached_line_depth--;
  p->line_enhancer = enh;
  p->line_enhancer_ctx = ctx;
  // The sprite overflow flags are restored, so drawing a detached line leaves them as they were
  // before the call.
  p->time_over = to;
  p->range_over = ro;
}
