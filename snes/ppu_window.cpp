// Window spans of a layer line (the console's two-window logic, widened for the
// widescreen margins), span splitting and the margin gap, and the margin policy
// that decides per BG layer and line whether its margins are drawn directly or
// merged from the 256 console columns (repeat, mirror, stretch, world mirror,
// elastic bands).
#include <cstring>

#include "snes/ppu_internal.h"

// Works out which columns of a layer line are visible and where margin columns come from. A
// PpuWindows holds count + 1 ascending edges with exclusive ends, and a set mask bit hides its
// span; ppu_bg_extended decides whether the outer edges reach into the margins. The margin gap,
// anchor band and HUD split then cut or replace these spans and fill a parallel adjust array with
// a column offset per span. Separately, the two policy entry points choose between drawing a BG
// line straight into the target and drawing it into a scratch line that a merge function spreads
// over the margins.
static bool ppu_bg_extended(const Ppu* p, int layer, int y) {
  if (layer >= 4) return true;
  uint8_t bit = (uint8_t)(1u << layer);
  if (p->ws_layer_mask && !(p->ws_layer_mask & bit)) return false;
  if ((p->ws_layer_clamp | p->ws_layer_mirror | p->ws_layer_repeat) & bit) return false;
  if (ppu_band_active(p->ws_clamp_start[layer], p->ws_clamp_end[layer], y)) return false;
  if (ppu_band_active(p->ws_repeat_start[layer], p->ws_repeat_end[layer], y)) return false;
  if (ppu_band_active(p->ws_stretch_start[layer], p->ws_stretch_end[layer], y)) return false;
  if (layer == 2 && (p->ws_bg3_widen == 0 || p->ws_bg3_widen > y)) return false;
  return true;
}

// Leaves one visible span: margins of 40 give edges -40 and 296 for an extended layer, 0 and 256
// otherwise.
void PpuWindows_Clear(PpuWindows* w, const Ppu* p, int layer, int y) {
  bool ext = ppu_bg_extended(p, layer, y);
  w->edges[0] = (int16_t)(ext ? -(int)p->extra_left : 0);
  w->edges[1] = (int16_t)(ext ? 256 + p->extra_right : 256);
  w->count = 1;
  w->mask = 0;
}

// Keeps the edges strictly ascending; duplicates and edges at or beyond the ends are ignored. The
// mask is not adjusted, so all edges must be in before it is computed.
static void ppu_insert_edge(PpuWindows* w, int e) {
  int n = w->count + 1;
  if (e <= w->edges[0] || e >= w->edges[n - 1] || n >= 8) return;
  int i = 1;
  while (i < n && w->edges[i] < e) i++;
  if (w->edges[i] == e) return;
  for (int k = n; k > i; k--) w->edges[k] = w->edges[k - 1];
  w->edges[i] = (int16_t)e;
  w->count++;
}

// Marks the spans that lie wholly inside left..right, both inclusive. This relies on the window
// bounds already being edges, since a span that straddles a bound would not be marked.
static uint8_t ppu_window_bits(const PpuWindows* w, int left, int right) {
  uint8_t bits = 0;
  if (left > right) return 0;
  for (int i = 0; i < w->count; i++)
    if (w->edges[i] >= left && w->edges[i + 1] - 1 <= right) bits |= (uint8_t)(1u << i);
  return bits;
}

// Builds the spans and then the hide mask. Window 50-99 on an unextended layer gives edges 0, 50,
// 100, 256 and mask binary 010, or 101 when inverted.
void PpuWindows_CalcWithExtra(PpuWindows* w, const Ppu* p, int layer, int y, int left_extra, int right_extra) {
  bool ext = ppu_bg_extended(p, layer, y);
  int L = ext ? -left_extra : 0;
  int R = ext ? 256 + right_extra : 256;
  w->edges[0] = (int16_t)L;
  w->edges[1] = (int16_t)R;
  w->count = 1;
  w->mask = 0;

  uint8_t sel = layer < 2 ? p->w12sel : layer < 4 ? p->w34sel : p->wobjsel;
  // Each select register serves two layers, the even one in the low nibble; in a nibble, bits 1
  // and 3 enable the windows and bits 0 and 2 invert them.
  uint8_t nib = (uint8_t)((sel >> ((layer & 1) * 4)) & 0xF);
  int logic = layer < 4 ? (p->wbglog >> (layer * 2)) & 3 : (p->wobjlog >> ((layer - 4) * 2)) & 3;
  int lo[2] = {p->wh[0], p->wh[2]};
  int hi[2] = {p->wh[1], p->wh[3]};
  const int raw_lo[2] = {lo[0], lo[1]}, raw_hi[2] = {hi[0], hi[1]};
  bool en[2] = {(nib & 2) != 0, (nib & 8) != 0};
  bool inv[2] = {(nib & 1) != 0, (nib & 4) != 0};

  // A bound that touches the console edge is taken to run on to the end of the margin; otherwise a
  // window over 0-255 would leave the margins uncovered.
  if (ext && (left_extra || right_extra)) {
    for (int k = 0; k < 2; k++) {
      if (lo[k] == 0) lo[k] = L;
      if (hi[k] == 255) hi[k] = R - 1;
    }
  }
  if (layer < 6 && ((p->ws_window_expansion >> layer) & 1)) {
    for (int k = 0; k < 2; k++) {
      // A window whose left is past its right is empty. Expanding 30-20 by 40 on each side would
      // turn it into a real one, so the raw bounds are tested.
      if (!((p->ws_window_expansion_mode >> k) & 1) || raw_lo[k] > raw_hi[k]) continue;
      lo[k] = lo[k] - left_extra < L ? L : lo[k] - left_extra;
      hi[k] = hi[k] + right_extra > R - 1 ? R - 1 : hi[k] + right_extra;
    }
  }
  // The right bound is inclusive, but edges are exclusive ends, hence the + 1.
  for (int k = 0; k < 2; k++) {
    if (!en[k] || lo[k] > hi[k]) continue;
    ppu_insert_edge(w, lo[k]);
    ppu_insert_edge(w, hi[k] + 1);
  }
  uint8_t m[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    if (!en[k]) continue;
    m[k] = ppu_window_bits(w, lo[k], hi[k]);
    // An empty window has no bits, so its inverse covers the whole line.
    if (inv[k]) m[k] = (uint8_t)~m[k];
  }
  uint8_t mask;
  // The logic setting counts only when both windows are enabled, and it works on masks that are
  // already inverted. With one enabled, the other mask is 0 and the OR below passes the first
  // through.
  if (en[0] && en[1]) {
    switch (logic) {
      case 0: mask = m[0] | m[1]; break;
      case 1: mask = m[0] & m[1]; break;
      case 2: mask = m[0] ^ m[1]; break;
      default: mask = (uint8_t)~(m[0] ^ m[1]); break;
    }
  } else {
    mask = m[0] | m[1];
  }
  // Inversion also sets bits beyond the last span; they are cut off here.
  w->mask = (uint8_t)(mask & ((1u << w->count) - 1));
}

// Cuts the span that strictly contains c; both halves keep its mask bit and adjust value. Nothing
// happens when c is already an edge or lies outside.
void PpuWindowsSplit(PpuWindows* w, int16_t* adjust, int c) {
  if (w->count >= 7) return;  // a ninth edge is not made
  int n = w->count;
  int i = 0;
  while (i < n && !(w->edges[i] < c && c < w->edges[i + 1])) i++;
  if (i >= n) return;
  for (int k = w->count + 1; k > i + 1; k--) w->edges[k] = w->edges[k - 1];
  if (adjust)
    for (int k = w->count; k > i + 1; k--) adjust[k] = adjust[k - 1];
  w->edges[i + 1] = (int16_t)c;
  if (adjust) adjust[i + 1] = adjust[i];
  // Opens a place at bit i + 1 by copying bit i: splitting span 0 of mask binary 10 gives 100.
  uint8_t low = (uint8_t)(w->mask & ((1u << (i + 1)) - 1));
  uint8_t high = (uint8_t)(w->mask >> (i + 1));
  uint8_t bit = (uint8_t)((w->mask >> i) & 1);
  w->mask = (uint8_t)(low | (bit << (i + 1)) | (high << (i + 2)));
  w->count++;
}

// Cuts at 0 and 256 first, so that a span is either margin or console columns and can take a
// single offset. Unlike PpuWindowsSplit, this writes to adjust without a null test, so callers
// must pass a real array.
void PpuApplyMarginGap(const Ppu* p, int layer, PpuWindows* w, int16_t* adjust) {
  if (layer > 3) return;
  int gl = p->ws_gap_left[layer], gr = p->ws_gap_right[layer];
  if ((gl == 0 && gr == 0) || (p->extra_left == 0 && p->extra_right == 0)) return;
  PpuWindowsSplit(w, adjust, 0);
  PpuWindowsSplit(w, adjust, 256);
  for (int i = 0; i < w->count; i++) {
    if (w->edges[i + 1] <= 0) adjust[i] = (int16_t)-gl;
    else if (w->edges[i] >= 256) adjust[i] = (int16_t)gr;
  }
}

// Elastic slots count for the anchor rule only when the layer would otherwise be widened here.
static bool ppu_elastic_active(const Ppu* p, int layer, int y) {
  uint8_t bit = (uint8_t)(1u << layer);
  if (p->extra_left == 0 && p->extra_right == 0) return false;
  if (p->ws_layer_mask && !(p->ws_layer_mask & bit)) return false;
  if ((p->ws_layer_clamp | p->ws_layer_mirror | p->ws_layer_repeat) & bit) return false;
  if (ppu_band_active(p->ws_clamp_start[layer], p->ws_clamp_end[layer], y) ||
      ppu_band_active(p->ws_repeat_start[layer], p->ws_repeat_end[layer], y) ||
      ppu_band_active(p->ws_stretch_start[layer], p->ws_stretch_end[layer], y))
    return false;
  for (int s = 0; s < 6; s++) {
    // Slots are stored four layers at a time: slot 2 of layer 1 is entry 9. The other slot arrays
    // use the same layout.
    int i = s * 4 + layer;
    if (p->ws_elastic_count[i] && ppu_band_active(p->ws_elastic_start[i], p->ws_elastic_end[i], y)) return true;
  }
  return false;
}

// Five spans that re-anchor columns a0..a1-1: left part slides left, right part slides right.
static void ppu_five_spans(PpuWindows* w, int16_t* adjust, int a0, int a1, int sl, int sr) {
  // With a0 100, a1 150 and both shifts 40, the edges are -40, 60, 100, 150, 190 and 296; the
  // offset of 40 makes column -40 show source column 0.
  const int e[6] = {-sl, a0 - sl, a0, a1, a1 + sr, 256 + sr};
  for (int i = 0; i < 6; i++) w->edges[i] = (int16_t)e[i];
  w->count = 5;
  w->mask = 0x0A;  // spans 1 and 3 are the gaps
  adjust[0] = (int16_t)sl;
  adjust[1] = adjust[2] = adjust[3] = 0;
  adjust[4] = (int16_t)-sr;
}

// Applies only to a line that no window has split and no elastic band claims. On false, w and
// adjust are unchanged and the caller's spans still hold.
bool ppu_apply_anchor_band(const Ppu* p, int layer, int y, PpuWindows* w, int16_t* adjust) {
  if (layer > 3 || w->count != 1 || ppu_elastic_active(p, layer, y)) return false;
  int slot = -1;
  for (int s = 0; s < 2 && slot < 0; s++)
    if (ppu_band_active(p->ws_anchor_start[s * 4 + layer], p->ws_anchor_end[s * 4 + layer], y)) slot = s;
  if (slot < 0) return false;
  int a0 = p->ws_anchor_x0[slot * 4 + layer], a1 = p->ws_anchor_x1[slot * 4 + layer];
  // An x0 of 0 would leave no left part to slide, so it counts as off.
  if (a0 == 0 || a0 >= a1) return false;
  int sl, sr;
  // With the HUD always visible the parts go to the outer edges of the full extra space, even
  // where the side margins are narrower.
  if ((p->hud_split & 0x80) && p->extra_space) {
    sl = sr = p->extra_space;
  } else if (p->extra_left || p->extra_right) {
    sl = p->extra_left;
    sr = p->extra_right;
  } else {
    return false;
  }
  ppu_five_spans(w, adjust, a0, a1, sl, sr);
  return true;
}

// HUD split for BG3: console columns 0..h0-1 go to the left edge, h1..255 to the right edge.
bool ppu_apply_hud_split(const Ppu* p, int y, PpuWindows* w, int16_t* adjust) {
  int e = p->extra_space;
  if (y >= (p->hud_split & 0x7F) || e == 0) return false;
  // Normally a line already split by a window keeps its spans; with the always-visible bit set,
  // the five HUD spans replace them, mask included.
  if (!(p->hud_split & 0x80) && w->count != 1) return false;
  ppu_five_spans(w, adjust, p->hud_oam_left_edge, p->hud_oam_right_edge, e, e);
  return true;
}

// ---- Margin policy ----

static void ppu_draw_direct(Ppu* p, uint16_t* t, int y, int screen, int layer, uint16_t hi, uint16_t lo, int mosaic,
                            int depth) {
  // The upper four bits of bgmode select large tiles per layer; that renderer takes the depth as
  // an argument, while small tiles have a function per depth.
  if ((p->bgmode >> (4 + layer)) & 1)
    PpuDrawBackgroundBig(p, t, y, screen, layer, depth, hi, lo, mosaic);
  else if (depth == 4)
    (mosaic ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_4bpp)(p, t, y, screen, layer, hi, lo);
  else
    (mosaic ? PpuDrawBackground_2bpp_mosaic : PpuDrawBackground_2bpp)(p, t, y, screen, layer, hi, lo);
}

// Maps 256 source columns onto 256 + 2e. With e = 40, column -40 reads source 0, column 128 reads
// 128 and column 295 reads 255.
static void ppu_merge_stretch(const Ppu* p, uint16_t* t, const uint16_t* src) {
  int e = p->extra_space > kPpuMaxExtra ? kPpuMaxExtra : p->extra_space;
  for (int c = -e; c <= 255 + e; c++) {
    int s = (256 * (c + e)) / (256 + 2 * e);
    if (s > 255) s = 255;
    uint16_t v = src[s + kPpuLineOrigin];
    if (v > t[c + kPpuLineOrigin]) t[c + kPpuLineOrigin] = v;
  }
}

enum PpuMergeKind { kMergePadded, kMergeStretch, kMergeMirrored, kMergeElastic };

// The layer is drawn into a scratch line first because margin pixels are copied from its own
// columns; taking them from t would also copy other layers.
static void ppu_draw_merged(Ppu* p, uint16_t* t, int y, int screen, int layer, uint16_t hi, uint16_t lo, int mosaic,
                            int depth, PpuMergeKind kind, int slot, bool in_repeat) {
  uint16_t buf[kPpuLineLen];
  // Must be filled beforehand, since the renderer may leave transparent columns untouched and the
  // merges read them all.
  for (int i = 0; i < kPpuLineLen; i++) buf[i] = kPpuBackdrop;
  ppu_draw_direct(p, buf, y, screen, layer, hi, lo, mosaic, depth);
  int i = slot * 4 + layer;
  switch (kind) {
    case kMergeElastic:
      PpuMergeElasticBackground(p, t, buf, p->ws_elastic_seg[i], p->ws_elastic_count[i]);
      break;
    case kMergeMirrored:
      PpuMergeWorldMirroredBackground(p, t, buf, p->ws_wmirror_x0[i], p->ws_wmirror_x1[i], p->bg_hofs[layer]);
      break;
    case kMergeStretch: ppu_merge_stretch(p, t, buf); break;
    case kMergePadded:
      PpuMergePaddedBackground(p, t, buf, in_repeat || ((p->ws_layer_repeat >> layer) & 1), in_repeat);
      break;
  }
}

// Settles the margin source in order: first the cases that keep the layer to the console columns,
// then a repeat band, elastic, world mirror, stretch, and direct drawing last.
static void ppu_policy(Ppu* p, uint16_t* t, int y, int screen, int layer, uint16_t hi, uint16_t lo, int mosaic,
                       int depth) {
  uint8_t bit = (uint8_t)(1u << layer);
  bool mr = ((p->ws_layer_mirror | p->ws_layer_repeat) & bit) != 0;
  bool in_clamp = ppu_band_active(p->ws_clamp_start[layer], p->ws_clamp_end[layer], y);
  bool in_repeat = ppu_band_active(p->ws_repeat_start[layer], p->ws_repeat_end[layer], y);
  bool in_stretch = ppu_band_active(p->ws_stretch_start[layer], p->ws_stretch_end[layer], y);
  // Lines of a 2bpp BG3 above the widen line take no elastic or mirror band; a widen line of 0
  // keeps this true for the whole picture.
  bool early = depth == 2 && layer == 2 && (p->ws_bg3_widen == 0 || p->ws_bg3_widen > y);
  bool direct_ok = !mr && !in_repeat && !in_stretch;
  // Stretch is preferred over padding even inside a repeat band, as both early branches below pass
  // this kind on.
  PpuMergeKind none_kind = in_stretch ? kMergeStretch : kMergePadded;

  if ((p->extra_left == 0 && p->extra_right == 0) || (p->ws_layer_mask && !(p->ws_layer_mask & bit)) ||
      ((p->ws_layer_clamp | p->ws_layer_mirror | p->ws_layer_repeat) & bit) || in_clamp) {
    if (direct_ok)
      ppu_draw_direct(p, t, y, screen, layer, hi, lo, mosaic, depth);
    else
      ppu_draw_merged(p, t, y, screen, layer, hi, lo, mosaic, depth, none_kind, 0, in_repeat);
    return;
  }
  if (in_repeat) {
    ppu_draw_merged(p, t, y, screen, layer, hi, lo, mosaic, depth, none_kind, 0, in_repeat);
    return;
  }
  int wm = -1, el = -1;
  if (!in_stretch && !early) {
    // The lowest active slot with a valid range wins; an empty range does not stop the search.
    for (int s = 0; s < 2 && wm < 0; s++) {
      int i = s * 4 + layer;
      if (ppu_band_active(p->ws_wmirror_start[i], p->ws_wmirror_end[i], y) && p->ws_wmirror_x0[i] < p->ws_wmirror_x1[i])
        wm = s;
    }
    for (int s = 0; s < 6 && el < 0; s++) {
      int i = s * 4 + layer;
      if (p->ws_elastic_count[i] && ppu_band_active(p->ws_elastic_start[i], p->ws_elastic_end[i], y)) el = s;
    }
  }
  if (el >= 0)
    ppu_draw_merged(p, t, y, screen, layer, hi, lo, mosaic, depth, kMergeElastic, el, in_repeat);
  else if (wm >= 0)
    ppu_draw_merged(p, t, y, screen, layer, hi, lo, mosaic, depth, kMergeMirrored, wm, in_repeat);
  else if (in_stretch)
    ppu_draw_merged(p, t, y, screen, layer, hi, lo, mosaic, depth, kMergeStretch, 0, in_repeat);
  else
    ppu_draw_direct(p, t, y, screen, layer, hi, lo, mosaic, depth);
}

void PpuDrawBackground_4bpp_policy(Ppu* p, uint16_t* t, int y, int screen, int layer, uint16_t hi, uint16_t lo,
                                   int mosaic) {
  ppu_policy(p, t, y, screen, layer, hi, lo, mosaic, 4);
}

void PpuDrawBackground_2bpp_policy(Ppu* p, uint16_t* t, int y, int screen, int layer, uint16_t hi, uint16_t lo,
                                   int mosaic) {
  ppu_policy(p, t, y, screen, layer, hi, lo, mosaic, 2);
}

// Only the source column is checked. The destination is written unchecked, so callers must keep it
// within the line buffer.
static inline void ppu_merge_px(uint16_t* t, const uint16_t* src, int dst_col, int src_col) {
  if (src_col < 0 || src_col > 255) return;
  uint16_t v = src[src_col + kPpuLineOrigin];
  if (v > t[dst_col + kPpuLineOrigin]) t[dst_col + kPpuLineOrigin] = v;
}

// Repeating gives column -1 source 255 and column 256 source 0. Mirroring gives them 1 and 254, so
// the edge column is not shown twice.
void PpuMergePaddedBackground(const Ppu* p, uint16_t* t, const uint16_t* src, int repeat, int full_width) {
  int e = p->extra_space > kPpuMaxExtra ? kPpuMaxExtra : p->extra_space;
  // Full width fills the whole extra space even when both side margins are 0, so a repeat band
  // also covers the borders of a centred picture.
  int wl = full_width ? e : p->extra_left, wr = full_width ? e : p->extra_right;
  for (int c = 0; c < 256; c++) ppu_merge_px(t, src, c, c);
  for (int x = -1; x >= -wl; x--) ppu_merge_px(t, src, x, repeat ? x + 256 : -x);
  for (int k = 0; k < wr; k++) ppu_merge_px(t, src, 256 + k, repeat ? k : 254 - k);
}

// x0 and x1 are in layer coordinates and become screen columns by subtracting the scroll. With x0
// 100 and scroll 60 the axis is at 40, so column 39 shows 40 and column 0 shows 79.
void PpuMergeWorldMirroredBackground(const Ppu* p, uint16_t* t, const uint16_t* src, int x0, int x1, int scroll) {
  int a = x0 - scroll, b = x1 - scroll;
  int lo = -(int)p->extra_left, hi = 255 + p->extra_right;
  for (int c = lo; c <= hi; c++) {
    int s = c < a ? 2 * a - 1 - c : c >= b ? 2 * b - 1 - c : c;
    // Reflects once only: a column whose image falls past the opposite bound or outside the drawn
    // margins gets nothing.
    if (s < a || s >= b || s < lo || s > hi) continue;
    uint16_t v = src[s + kPpuLineOrigin];
    if (v > t[c + kPpuLineOrigin]) t[c + kPpuLineOrigin] = v;
  }
}

void PpuMergeElasticBackground(const Ppu* p, uint16_t* t, const uint16_t* src, const PpuElasticSegment* seg,
                               int count) {
  for (int k = 0; k < count && k < 8; k++) {
    int s0 = seg[k].src_x0, s1 = seg[k].src_x1, d0 = seg[k].dst_x0, d1 = seg[k].dst_x1;
    if (s0 >= s1 || d0 >= d1) continue;
    // Clipping changes only the loop range; the mapping below still counts from d0, so a cut
    // segment keeps its scale and position.
    int from = d0 > -(int)p->extra_left ? d0 : -(int)p->extra_left;
    int to = d1 < 256 + p->extra_right ? d1 : 256 + p->extra_right;
    for (int c = from; c < to; c++) {
      // Samples at column centres, which keeps s below s1. Stretching source 0-4 to 0-8 makes
      // column 3 read 28 / 16 = 1 and column 7 read 3.
      int s = s0 + (int)(((int64_t)(2 * (c - d0) + 1) * (s1 - s0)) / (2 * (d1 - d0)));
      ppu_merge_px(t, src, c, s);
    }
  }
}
