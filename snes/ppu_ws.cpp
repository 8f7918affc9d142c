// Widescreen and overlay settings of the picture unit: extra columns and their
// sides, the HUD split and HUD sprite rules, per-layer margin policies and
// bands, window expansion, the Mode 2 layer capture, the line enhancer and the
// five overlay surfaces with their capture rectangles. The renderers in the
// other ppu_* units act on what is stored here; setters only validate and store.
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "snes/ppu_internal.h"

// The policy block that every change of the extra space clears, in record order.
static_assert(offsetof(Ppu, ws_layer_clamp) < offsetof(Ppu, ws_window_expansion_mode));
// ppu_ws_clear_policies wipes this range as raw bytes. The check pins its tail, so a field placed
// between the insets and the window settings stops the build.
static_assert(offsetof(Ppu, ws_inset_right) + 4 == offsetof(Ppu, ws_window_expansion));

// Covers everything from the layer clamp through the expansion mode, hence the + 1. A policy field
// declared outside these two would survive a change of the extra space.
static void ppu_ws_clear_policies(Ppu* p) {
  uint8_t* from = &p->ws_layer_clamp;
  uint8_t* to = &p->ws_window_expansion_mode + 1;
  memset(from, 0, (size_t)(to - from));
}

static uint16_t ppu_ws_cap(int columns) {
  return (uint16_t)(columns < 0 ? 0 : columns > kPpuMaxExtra ? kPpuMaxExtra : columns);
}

// Opens both sides fully. Layer policies must be set after this call, as it clears them even when
// the width stays the same.
void PpuSetExtraSpace(Ppu* p, int columns) {
  if (!p) return;
  const uint16_t e = ppu_ws_cap(columns);
  p->extra_space = p->extra_left = p->extra_right = e;
  ppu_ws_clear_policies(p);
}

// Reserves the extra space but leaves both side margins at 0, so layers fill only the console
// columns until PpuSetExtraSideSpace opens a side.
void PpuSetExtraSpaceCentered(Ppu* p, int columns) {
  if (!p) return;
  p->extra_space = ppu_ws_cap(columns);
  p->extra_left = p->extra_right = 0;
  ppu_ws_clear_policies(p);
}

static uint16_t ppu_ws_side(int v, uint16_t max) { return (uint16_t)(v < 0 ? 0 : v > max ? max : v); }

// Each side is limited by the current extra space, so that has to be set first: with a space of
// 40, a left of 60 becomes 40. Policies are kept.
void PpuSetExtraSideSpace(Ppu* p, int left, int right) {
  if (!p) return;
  p->extra_left = ppu_ws_side(left, p->extra_space);
  p->extra_right = ppu_ws_side(right, p->extra_space);
}

// Returns -1 when the variable is unset or empty. Text without a leading number gives 0, and other
// negative values pass through. The answer is fixed by the first call.
int PpuWsExtraOverride() {
  static int cached = INT_MIN;
  if (cached == INT_MIN) {
    const char* s = getenv("SNESHALCYN_WS_EXTRA");
    cached = -1;
    if (s && *s) {
      long v = strtol(s, nullptr, 10);
      if (v > kPpuMaxExtra) v = kPpuMaxExtra;
      // INT_MIN marks the cache as unread, so a parsed value may not be equal to it.
      if (v < INT_MIN + 1) v = INT_MIN + 1;
      cached = (int)v;
    }
  }
  return cached;
}

static bool ppu_ws_edges_ok(uint8_t left, uint8_t right) { return left != 0 && left < right; }

// Also sets the sprite band to the same lines, so a different band must be given to
// PpuSetWsHudOamBand afterwards. Bad edges give 0 lines, which turns both off; bit 7 belongs to
// the always-visible setting and is kept.
void PpuSetWidescreenHudSplit(Ppu* p, uint8_t lines, uint8_t left, uint8_t right) {
  if (!p) return;
  const uint8_t d = ppu_ws_edges_ok(left, right) ? (uint8_t)(lines & 0x7F) : 0;
  p->hud_split = (uint8_t)((p->hud_split & 0x80) | d);
  p->hud_oam_band_line = d;
  p->hud_oam_left_edge = left;
  p->hud_oam_right_edge = right;
}

void PpuSetWidescreenHudAlwaysVisible(Ppu* p, uint8_t on) {
  if (p) p->hud_split = (uint8_t)((p->hud_split & 0x7F) | (on ? 0x80 : 0));
}

// Shares its edges with the BG3 split, so changing them here moves that split too. The band line
// uses all eight bits, unlike the split's seven.
void PpuSetWsHudOamBand(Ppu* p, uint8_t band_line, uint8_t left, uint8_t right) {
  if (!p) return;
  p->hud_oam_band_line = ppu_ws_edges_ok(left, right) ? band_line : 0;
  p->hud_oam_left_edge = left;
  p->hud_oam_right_edge = right;
}

// Uses the same two fields as PpuSetWsHudOamShiftRange, so whichever is called last counts.
void PpuSetWsHudOamShift(Ppu* p, int count) {
  if (!p) return;
  p->hud_oam_shift_first = 0;
  p->hud_oam_shift_count = (uint8_t)(count < 0 ? 0 : count > 128 ? 128 : count);
}

// Trims a range that runs past sprite 127: first 120 with count 20 keeps 8. An invalid first or
// count switches the range off.
static void ppu_ws_shift_range(uint8_t* first_out, uint8_t* count_out, int first, int count) {
  if (first < 0 || first >= 128 || count <= 0) {
    *first_out = *count_out = 0;
    return;
  }
  *first_out = (uint8_t)first;
  *count_out = (uint8_t)(count > 128 - first ? 128 - first : count);
}

void PpuSetWsHudOamShiftRange(Ppu* p, int first, int count) {
  if (p) ppu_ws_shift_range(&p->hud_oam_shift_first, &p->hud_oam_shift_count, first, count);
}

// Independent of the first range; a sprite in either one is shifted.
void PpuSetWsHudOamShiftRange2(Ppu* p, int first, int count) {
  if (p) ppu_ws_shift_range(&p->hud_oam_shift2_first, &p->hud_oam_shift2_count, first, count);
}

// Null switches the hints off, which differs from 16 zero bytes: those leave them on with no
// sprite marked, so right-hand X values past 255 all wrap to the left. The bits are copied, so the
// caller may reuse its buffer.
static void ppu_ws_hints(uint8_t* on, uint8_t* bits, const uint8_t* src) {
  *on = src ? 1 : 0;
  if (src)
    memcpy(bits, src, 16);
  else
    memset(bits, 0, 16);
}

void PpuWsSetOamLeftHints(Ppu* p, const uint8_t* bits16) {
  if (p) ppu_ws_hints(&p->ws_oam_left_hints_on, p->ws_oam_left_hints, bits16);
}

void PpuWsSetOamRightHints(Ppu* p, const uint8_t* bits16) {
  if (p) ppu_ws_hints(&p->ws_oam_right_hints_on, p->ws_oam_right_hints, bits16);
}

// BG3 is widened from this line down, so 60 leaves lines below 60 at console width; 0 means it is
// not widened at all.
void PpuSetWidescreenBg3Widen(Ppu* p, uint8_t line) {
  if (p) p->ws_bg3_widen = line;
}

// A mask of 0 places no limit on any layer; 0x1 lets only layer 0 widen.
void PpuSetWidescreenLayerMask(Ppu* p, uint8_t mask) {
  if (p) p->ws_layer_mask = mask & 0xF;
}

void PpuSetWidescreenLayerClamp(Ppu* p, uint8_t mask) {
  if (p) p->ws_layer_clamp = mask;
}

void PpuSetWidescreenLayerMirror(Ppu* p, uint8_t mask) {
  if (p) p->ws_layer_mirror = mask;
}

// Where a layer has both its mirror and repeat bits set, the padded merge repeats.
void PpuSetWidescreenLayerRepeat(Ppu* p, uint8_t mask) {
  if (p) p->ws_layer_repeat = mask;
}

static bool ppu_ws_layer_ok(const Ppu* p, int layer) { return p && layer >= 0 && layer <= 3; }

// The bounds are stored as given, without the order check that the slot setters below make.
void PpuSetWidescreenLayerClampBand(Ppu* p, int layer, uint8_t start, uint8_t end) {
  if (!ppu_ws_layer_ok(p, layer)) return;
  p->ws_clamp_start[layer] = start;
  p->ws_clamp_end[layer] = end;
}

void PpuSetWidescreenLayerRepeatBand(Ppu* p, int layer, uint8_t start, uint8_t end) {
  if (!ppu_ws_layer_ok(p, layer)) return;
  p->ws_repeat_start[layer] = start;
  p->ws_repeat_end[layer] = end;
}

void PpuSetWidescreenLayerStretchBand(Ppu* p, int layer, uint8_t start, uint8_t end) {
  if (!ppu_ws_layer_ok(p, layer)) return;
  p->ws_stretch_start[layer] = start;
  p->ws_stretch_end[layer] = end;
}

// PpuApplyMarginGap turns these into offsets of -left and +right for margin columns only; two
// zeros switch it off.
void PpuSetWidescreenLayerMarginGap(Ppu* p, int layer, uint8_t left, uint8_t right) {
  if (!ppu_ws_layer_ok(p, layer)) return;
  p->ws_gap_left[layer] = left;
  p->ws_gap_right[layer] = right;
}

void PpuSetWidescreenLayerViewportInset(Ppu* p, int layer, uint8_t left, uint8_t right) {
  if (!ppu_ws_layer_ok(p, layer)) return;
  p->ws_inset_left[layer] = left;
  p->ws_inset_right[layer] = right;
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu* p, int slot, int layer, uint8_t start, uint8_t end, uint8_t x0,
                                         uint8_t x1) {
  if (!ppu_ws_layer_ok(p, layer) || slot < 0 || slot > 1) return;
  // A bad range empties the slot instead of keeping its old band. x0 may not be 0 because the
  // anchor needs columns to its left.
  if (start >= end || x0 == 0 || x0 >= x1) start = end = x0 = x1 = 0;
  const int i = slot * 4 + layer;
  p->ws_anchor_start[i] = start;
  p->ws_anchor_end[i] = end;
  p->ws_anchor_x0[i] = x0;
  p->ws_anchor_x1[i] = x1;
}

// Touches slot 0 only; a band in slot 1 stays active.
void PpuSetWidescreenLayerAnchorBand(Ppu* p, int layer, uint8_t start, uint8_t end, uint8_t x0, uint8_t x1) {
  PpuSetWidescreenLayerAnchorBandSlot(p, 0, layer, start, end, x0, x1);
}

// The columns are 16 bits wide because they lie in the layer's scrolled space; the scroll is
// subtracted when the line is drawn.
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu* p, int slot, int layer, uint8_t start, uint8_t end, uint16_t x0,
                                              uint16_t x1) {
  if (!ppu_ws_layer_ok(p, layer) || slot < 0 || slot > 1) return;
  if (start >= end || x0 >= x1) {
    start = end = 0;
    x0 = x1 = 0;
  }
  const int i = slot * 4 + layer;
  p->ws_wmirror_start[i] = start;
  p->ws_wmirror_end[i] = end;
  p->ws_wmirror_x0[i] = x0;
  p->ws_wmirror_x1[i] = x1;
}

void PpuSetWidescreenLayerWorldMirrorBand(Ppu* p, int layer, uint8_t start, uint8_t end, uint16_t x0, uint16_t x1) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(p, 0, layer, start, end, x0, x1);
}

// Sources must lie within 0-256. Destinations may be negative, but have to run left to right
// without overlap; gaps between them are allowed.
static bool ppu_ws_segments_ok(const PpuElasticSegment* s, int count) {
  if (!s || count < 1 || count > 8) return false;
  for (int k = 0; k < count; k++) {
    if (s[k].src_x0 >= s[k].src_x1 || s[k].src_x0 < 0 || s[k].src_x1 > 256 || s[k].dst_x0 >= s[k].dst_x1) return false;
    if (k > 0 && s[k].dst_x0 < s[k - 1].dst_x1) return false;
  }
  return true;
}

int PpuSetWidescreenLayerElasticBandSlot(Ppu* p, int slot, int layer, uint8_t start, uint8_t end,
                                         const PpuElasticSegment* segments, int count) {
  if (!ppu_ws_layer_ok(p, layer) || slot < 0 || slot > 5) return 0;
  const int i = slot * 4 + layer;
  // Cleared before validation, so a refused call also removes the slot's previous band, while a
  // bad slot or layer number changes nothing.
  memset(p->ws_elastic_seg[i], 0, sizeof p->ws_elastic_seg[i]);
  if (start >= end || !ppu_ws_segments_ok(segments, count)) {
    p->ws_elastic_start[i] = p->ws_elastic_end[i] = p->ws_elastic_count[i] = 0;
    return 0;
  }
  p->ws_elastic_start[i] = start;
  p->ws_elastic_end[i] = end;
  p->ws_elastic_count[i] = (uint8_t)count;
  memcpy(p->ws_elastic_seg[i], segments, (size_t)count * sizeof(PpuElasticSegment));
  return 1;
}

int PpuSetWidescreenLayerElasticBand(Ppu* p, int layer, uint8_t start, uint8_t end, const PpuElasticSegment* segments,
                                     int count) {
  return PpuSetWidescreenLayerElasticBandSlot(p, 0, layer, start, end, segments, count);
}

// Columns left of a slide left by the left margin, those right of d slide right
// by the right margin, and the two bands between stretch to close the gaps.
int PpuSetWidescreenLayerElasticSplitBandSlot(Ppu* p, int slot, int layer, uint8_t start, uint8_t end, uint16_t a,
                                              uint16_t b, uint16_t c, uint16_t d) {
  if (!p) return 0;
  PpuElasticSegment seg[8];
  int n = 0;
  const bool left_ok = a < b, right_ok = c < d;
  if (!left_ok && !right_ok) {
    // With neither side to stretch, the console columns map to themselves and the margins receive
    // nothing from this layer.
    seg[n++] = {0, 256, 0, 256};
  } else if (left_ok != right_ok || c < b || d > 256) {
    // One valid side alone, crossed bands or d past 256 cannot form a split; passing an empty band
    // clears the slot and returns 0.
    return PpuSetWidescreenLayerElasticBandSlot(p, slot, layer, 0, 0, nullptr, 0);
  } else {
    // The margins are baked into the segments, so the split has to be set again after the side
    // space changes.
    const int L = p->extra_left, R = p->extra_right;
    auto add = [&](int s0, int s1, int d0, int d1) {
      seg[n++] = {(int16_t)s0, (int16_t)s1, (int16_t)d0, (int16_t)d1};
    };
    // With a, b, c, d of 64, 100, 156, 192 and margins of 40, source 0-64 goes to -40..24, 64-100
    // to 24..100, 100-156 stays, 156-192 goes to 156..232 and 192-256 to 232..296.
    if (a != 0) add(0, a, -L, a - L);
    add(a, b, a - L, b);
    if (b < c) add(b, c, b, c);
    add(c, d, c, d + R);
    if (d != 256) add(d, 256, d + R, 256 + R);
  }
  return PpuSetWidescreenLayerElasticBandSlot(p, slot, layer, start, end, seg, n);
}

// Despite its name, amount is a bit set with one bit for each of layers 0-5; mode has one bit per
// window. The distance itself comes from the margins passed to PpuWindows_CalcWithExtra.
void PpuSetWidescreenWindowExpansion(Ppu* p, uint8_t amount, uint8_t mode) {
  if (!p) return;
  p->ws_window_expansion = amount & 0x3F;
  p->ws_window_expansion_mode = mode & 3;
}

// Stored as layer + 1 so that 0 can mean off: layer 1 returns 2, and a layer other than 0 or 1
// switches capture off.
int PpuSetMode2LayerCapture(Ppu* p, int layer) {
  if (!p) return 0;
  p->mode2_capture_layer = (uint8_t)((layer == 0 || layer == 1) ? layer + 1 : 0);
  return p->mode2_capture_layer;
}

// Points into the Ppu itself, so the caller must not free it or use it after the Ppu is gone.
const uint8_t* PpuGetMode2LayerCapture(const Ppu* p) {
  return (p && p->mode2_capture_layer) ? &p->mode2_capture[0][0] : nullptr;
}

const uint8_t* PpuGetMode2Bg1Palette(const Ppu* p) { return p ? &p->mode2_bg1_palette[0][0] : nullptr; }

// Only the context pointer is kept, so its target must live as long as the callback is set.
void PpuSetWidescreenLineEnhancer(Ppu* p, PpuLineEnhancer callback, void* context) {
  if (!p) return;
  p->line_enhancer = callback;
  p->line_enhancer_ctx = callback ? context : nullptr;
}

// The surface stays the caller's property and must outlive the binding. Passing null unbinds it
// and drops its capture rectangle too, while a refused pitch leaves the earlier binding in place.
int PpuBindOverlaySurface(Ppu* p, int index, uint32_t* surface, uint32_t pitch) {
  if (!p || index < 0 || index > 4) return 0;
  if (!surface) {
    p->overlay_surface[index] = nullptr;
    p->overlay_pitch[index] = 0;
    memset(&p->overlay_captures[index], 0, sizeof p->overlay_captures[index]);
    return 1;
  }
  if (pitch < 1024 || pitch > 3203 || (pitch & 3)) return 0;
  p->overlay_surface[index] = surface;
  p->overlay_pitch[index] = pitch;
  return 1;
}

// Clips the rectangle to the widest picture and 240 lines: y 230 with height 20 keeps 230-240. If
// nothing remains it returns false and the previous rectangle stays.
bool PpuSetOverlayCapture(Ppu* p, int index, int x, int y, int width, int height, uint8_t flag) {
  if (!p || index < 0 || index > 4 || width <= 0 || height <= 0) return false;
  const int64_t x0 = x < -kPpuMaxExtra ? -kPpuMaxExtra : x;
  // The sum is made in 64 bits because x + width could overflow an int.
  const int64_t x1 = (int64_t)x + width > 256 + kPpuMaxExtra ? 256 + kPpuMaxExtra : (int64_t)x + width;
  const int64_t y0 = y < 0 ? 0 : y;
  const int64_t y1 = (int64_t)y + height > 240 ? 240 : (int64_t)y + height;
  if (x0 >= x1 || y0 >= y1) return false;
  PpuOverlayCapture& c = p->overlay_captures[index];
  c.x0 = (int16_t)x0;
  c.x1 = (int16_t)x1;
  c.y0 = (int16_t)y0;
  c.y1 = (int16_t)y1;
  c.flag = flag & 1;
  // Surface 4 captures sprites. Each new rectangle selects all 128 again, so a narrower range must
  // be set after it.
  if (index == 4) {
    c.oam_first = 0;
    c.oam_count = 128;
  }
  return true;
}

// Needs a rectangle on surface 4 first. A range that runs past sprite 127 is refused here, not
// trimmed as the HUD shift ranges are.
bool PpuSetOverlayOamRange(Ppu* p, int first, int count) {
  if (!p || first < 0 || first >= 128 || count <= 0 || count > 128 - first) return false;
  PpuOverlayCapture& c = p->overlay_captures[4];
  if (c.x0 >= c.x1 || c.y0 >= c.y1) return false;
  c.oam_first = (uint8_t)first;
  c.oam_count = (uint8_t)count;
  return true;
}

void PpuClearOverlayCaptures(Ppu* p) {
  if (p) memset(p->overlay_captures, 0, sizeof p->overlay_captures);
}

// Forgets the surfaces without freeing them, and drops the rectangles as well so that none is left
// without a surface.
void PpuClearOverlayBindings(Ppu* p) {
  if (!p) return;
  memset(p->overlay_surface, 0, sizeof p->overlay_surface);
  memset(p->overlay_pitch, 0, sizeof p->overlay_pitch);
  PpuClearOverlayCaptures(p);
}
