// Line jobs and the visible-line composer: keeps the sprite-position history,
// rebuilds the brightness and mosaic tables on change, runs the sprite stage
// and the host's extra sprites, draws the main and sub screen buffers and
// combines them with the colour window, colour math and brightness into the
// 32-bit drawing target.
#include <cstdlib>
#include <cstring>

#include "snes/ppu_internal.h"

thread_local int s_detached_line_depth = 0;

struct PpuBackdropLine {
  uint16_t w[kPpuLineLen];
};
static constexpr PpuBackdropLine ppu_make_backdrop_line() {
  PpuBackdropLine l{};
  for (uint16_t& v : l.w) v = kPpuBackdrop;
  return l;
}
static constexpr PpuBackdropLine kBackdropLine = ppu_make_backdrop_line();

// Backdrop over the drawable span, ends widened to multiples of 4 (one block copy).
static void ppu_fill_backdrop(uint16_t* line, int e) {
  int from = (kPpuLineOrigin - e) & ~3;
  int to = (kPpuLineOrigin + 256 + e + 3) & ~3;
  if (from < 0) from = 0;
  if (to > kPpuLineLen) to = kPpuLineLen;
  memcpy(line + from, kBackdropLine.w, (size_t)(to - from) * sizeof(uint16_t));
}

static void ppu_rebuild_tables(Ppu* p) {
  const uint8_t b = p->inidisp & 15;
  if (b != p->brightness_key) {
    for (int v = 0; v < 32; v++) {
      uint32_t c8 = (uint32_t)((v << 3) | (v >> 2));
      p->brightness_table[v] = (uint8_t)(((c8 * b * 0x8889u) >> 16) >> 3);
    }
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

static void ppu_sample_history(Ppu* p, int line) {
  p->oam_hist_line = (int16_t)line;
  for (int i = 0; i < 128; i++) {
    uint16_t w0 = p->oam[2 * i];
    int hi = (p->oam_high[i >> 2] >> ((i & 3) * 2)) & 3;
    int x = (w0 & 0xFF) + 256 * (hi & 1);
    if (x > 255 + p->extra_right || (x > 255 && p->ws_oam_right_hints_on && !ppu_bit(p->ws_oam_right_hints, i)))
      x -= 512;
    uint32_t sig = ((uint32_t)p->oam[2 * i + 1] << 8) | (w0 >> 8) | ((uint32_t)(hi >> 1) << 24);
    bool known = ppu_bit(p->oam_hist_known, i);
    if (known && sig == p->oam_hist_sig[i]) {
      int d = abs(x - p->oam_hist_x[i]);
      if (d > 0 && d <= 31)
        p->oam_hist_motion[i] = 4;
      else if (p->oam_hist_motion[i])
        p->oam_hist_motion[i]--;
    } else {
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

void ppu_runLine(Ppu* p, int line) { PpuRunLineJob(p, line, 1, 1); }
void ppu_runLineState(Ppu* p, int line) { PpuRunLineJob(p, line, 0, 1); }
void ppu_drawCapturedLine(Ppu* p, int line, int draw) { PpuRunLineJob(p, line, draw, 0); }

void PpuSetExtraObjects(Ppu* p, const PpuExtraObject* records, int count) {
  if (!p) return;
  p->extra_objects = records;
  p->extra_object_count = (records && count > 0) ? (uint64_t)count : 0;
}

int PpuComposeExtraObjects(const PpuExtraObject* recs, size_t count, int line, int x_origin, int buffer_len,
                           int rotation_base, uint16_t* obj_line, uint16_t* colors, uint64_t* keys) {
  int taken = 0;
  for (size_t r = 0; recs && r < count; r++) {
    const PpuExtraObject& o = recs[r];
    if (!o.pixels || o.order == 0 || o.priority > 3 || o.depth < 0 || o.width > o.stride) continue;
    int row = line - o.first_line;
    if (row < 0 || row >= o.lines) continue;
    const int16_t* src = o.pixels + (size_t)row * o.stride;
    uint64_t key = ((uint64_t)((o.depth - rotation_base) & 0x7F) << 32) | o.order;
    uint16_t word = (uint16_t)(0x24C0 + (o.priority << 14) + (o.color_math ? 0 : 0x1C0));
    for (int k = 0; k < o.width; k++) {
      int pos = o.x + k - x_origin;
      if (pos < 0 || pos >= buffer_len) continue;
      uint16_t px = (uint16_t)src[k];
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
static inline uint16_t ppu_pixel_color(const Ppu* p, uint16_t word, int idx) {
  if (EXTRA && (((word >> 8) & 0xD) == 4) && (p->extra_obj_color[idx] & 0x8000)) return p->extra_obj_color[idx] & 0x7FFF;
  return p->cgram[word & 0xFF];
}

static inline uint32_t ppu_rgb(const uint8_t* t, int r, int g, int b) {
  return ((uint32_t)t[r] << 16) | ((uint32_t)t[g] << 8) | t[b];
}

// Colour window, colour math and brightness for one row; spans cover exactly the
// drawn columns -extra_left .. 255 + extra_right.
template <bool EXTRA>
static void ppu_output_row(Ppu* p, int line) {
  PpuWindows cw;
  PpuWindows_CalcWithExtra(&cw, p, 5, line, p->extra_left, p->extra_right);
  uint32_t* row = (uint32_t*)((uint8_t*)p->pixels + (size_t)(line - 1) * p->pitch) + p->extra_space;
  const uint8_t cgwsel = p->cgwsel, cgadsub = p->cgadsub;
  const int mm = (cgwsel >> 6) & 3, nn = (cgwsel >> 4) & 3;
  const bool use_sub = (cgwsel & 2) != 0;
  const bool subtract = (cgadsub & 0x80) != 0, half = (cgadsub & 0x40) != 0;
  const unsigned math_bits = cgadsub & 0x3F;  // layer code 6 never matches
  const int fr = p->fixed_color & 0x1F, fg = (p->fixed_color >> 5) & 0x1F, fb = (p->fixed_color >> 10) & 0x1F;
  const uint8_t* bt = p->brightness_table;
  const uint16_t* ml = p->main_line + kPpuLineOrigin;
  const uint16_t* sl = p->sub_line + kPpuLineOrigin;
  for (int s = 0; s < cw.count; s++) {
    const bool win = (cw.mask >> s) & 1;
    const bool keep = mm == 0 || (mm == 1 && win) || (mm == 2 && !win);
    const bool math = (nn == 0 || (nn == 1 && win) || (nn == 2 && !win)) && math_bits;
    const int x0 = cw.edges[s], x1 = cw.edges[s + 1];
    if (!math) {
      if (!keep) {
        memset(row + x0, 0, (size_t)(x1 - x0) * sizeof(uint32_t));
        continue;
      }
      for (int x = x0; x < x1; x++) {
        const uint16_t c = ppu_pixel_color<EXTRA>(p, ml[x], x + kPpuLineOrigin);
        row[x] = ppu_rgb(bt, c & 0x1F, (c >> 5) & 0x1F, (c >> 10) & 0x1F);
      }
      continue;
    }
    const uint8_t* ht = (half && keep) ? p->half_table : bt;
    const uint16_t keep_mask = keep ? 0x7FFF : 0;
    for (int x = x0; x < x1; x++) {
      // Branch-free per pixel: the selects below compile to conditional moves.
      const uint16_t m = ml[x];
      const uint16_t c = ppu_pixel_color<EXTRA>(p, m, x + kPpuLineOrigin) & keep_mask;
      const int on = (int)((math_bits >> ((m >> 8) & 0xF)) & 1);
      const uint16_t sw = sl[x];
      const bool from_sub = use_sub && (sw & 0xFF);
      const uint16_t c2s = ppu_pixel_color<EXTRA>(p, sw, x + kPpuLineOrigin);
      const uint16_t c2 = (uint16_t)((from_sub ? c2s : p->fixed_color) & (on ? 0x7FFF : 0));
      const uint8_t* t = (on && !(use_sub && !from_sub)) ? ht : bt;
      int r = c & 0x1F, g = (c >> 5) & 0x1F, b = (c >> 10) & 0x1F;
      const int r2 = c2 & 0x1F, g2 = (c2 >> 5) & 0x1F, b2 = (c2 >> 10) & 0x1F;
      if (subtract) {
        r -= r2;
        g -= g2;
        b -= b2;
        r &= ~(r >> 31);
        g &= ~(g >> 31);
        b &= ~(b >> 31);
      } else {
        r += r2;
        g += g2;
        b += b2;
      }
      row[x] = ppu_rgb(t, r, g, b);
    }
  }
}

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
      memset(p->extra_obj_color, 0, sizeof p->extra_obj_color);
      memset(p->extra_obj_key, 0xFF, sizeof p->extra_obj_key);
    }
    PpuEvaluateSprites(p, line);
    if (extra) {
      const int base = (p->oamaddh & 0x80) ? (p->oamaddl >> 1) : 0;
      if (PpuComposeExtraObjects(p->extra_objects, (size_t)p->extra_object_count, line - 1, -kPpuLineOrigin,
                                 kPpuLineLen, base, p->obj_line, p->extra_obj_color, p->extra_obj_key))
        p->line_has_objects = 1;
    }
  }
  if (!draw) return;

  const int mode = p->bgmode & 7;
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
      if ((p->cgwsel & 0x30) != 0x30 && (p->cgwsel & 2) && (p->cgadsub & 0x3F)) {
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
  p->line_enhancer = nullptr;
  p->line_enhancer_ctx = nullptr;
  s_detached_line_depth++;
  PpuDrawVisibleLine(p, line, 1, 0);
  s_detached_line_depth--;
  p->line_enhancer = enh;
  p->line_enhancer_ctx = ctx;
  p->time_over = to;
  p->range_over = ro;
}
