// Helpers shared by the picture unit's own source files (not for other folders):
// layer gates, widescreen band tests, tilemap addressing and the entry points
// of neighbouring units that the composer calls.
#pragma once
#include <cstdint>

#include "snes/hd_capture.h"  // the composer hands each drawn line to the HD capture
#include "snes/ppu.h"
#include "snes/ppu_legacy.h"  // lines the fast composer leaves to the whole-line renderer
#include "snes/ppu_raster.h"  // write-log line stamp, guest-scope flag

// Planar to chunky: byte j of the entry is bit (7 - j) of the plane byte (leftmost
// pixel first); the flipped table has byte j = bit j.
struct PpuPlaneLut {
  uint64_t fwd[256];
  uint64_t rev[256];
};

constexpr PpuPlaneLut ppu_make_plane_lut() {
  PpuPlaneLut t{};
  for (int b = 0; b < 256; b++) {
    uint64_t f = 0, r = 0;
    for (int j = 0; j < 8; j++) {
      f |= (uint64_t)((b >> (7 - j)) & 1) << (8 * j);
      r |= (uint64_t)((b >> j) & 1) << (8 * j);
    }
    t.fwd[b] = f;
    t.rev[b] = r;
  }
  return t;
}

inline constexpr PpuPlaneLut kPlaneLut = ppu_make_plane_lut();

// Non-zero while a detached line (a second picture) is drawn on this thread.
extern thread_local int s_detached_line_depth;

static inline const uint16_t* ppu_vram_src(const Ppu* p) { return p->vram_source ? p->vram_source : p->vram; }

static inline bool ppu_band_active(uint8_t start, uint8_t end, int y) { return start < end && start <= y && y < end; }

// Layer enabled on the screen (TM or TS) and not masked by the debug mask.
static inline bool ppu_layer_on(const Ppu* p, int screen, int layer) {
  return (((screen ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask) >> layer) & 1;
}

// Spans of a layer: the window logic when its window enable is set, else the plain extent.
static inline void ppu_layer_spans(PpuWindows* w, const Ppu* p, int screen, int layer, int y) {
  if ((((screen ? p->tsw : p->tmw) >> layer) & 1) != 0)
    PpuWindows_CalcWithExtra(w, p, layer, y, p->extra_left, p->extra_right);
  else
    PpuWindows_Clear(w, p, layer, y);
}

// Word address of the tilemap entry at tile column mc, tile row mr (both 0..63).
static inline uint32_t ppu_map_addr(uint8_t sc, int mc, int mr) {
  uint32_t a = (uint32_t)(sc & 0xFC) << 8;
  if ((sc & 1) && (mc & 32)) a += 1024;
  if ((sc & 2) && (mr & 32)) a += (sc & 1) ? 2048 : 1024;
  return (a + (uint32_t)((mr & 31) * 32 + (mc & 31))) & 0x7FFF;
}

// Colour number (0 transparent) of one pixel of a BG tile at fine column fc and
// fine row fr (0..7, or 0..15 for 16x16 tiles) before the entry's flips: flips,
// the 16x16 sub-tile rule, then bpp/2 plane pairs 8 words apart.
static inline unsigned ppu_tile_pixel(const uint16_t* vram, uint32_t chr, uint16_t entry, int fc, int fr, bool big,
                                      int bpp) {
  const int m = big ? 15 : 7;
  if (entry & 0x4000) fc = m - fc;
  if (entry & 0x8000) fr = m - fr;
  uint32_t tile = entry & 0x3FF;
  if (big) tile = (tile + (uint32_t)(fc >> 3) + (uint32_t)(fr >> 3) * 16) & 0x3FF;
  const uint32_t addr = chr + tile * (uint32_t)(bpp * 4) + (uint32_t)(fr & 7);
  const int bit = 7 - (fc & 7);
  unsigned col = 0;
  for (int pl = 0; pl < bpp / 2; pl++) {
    const uint16_t wd = vram[(addr + 8 * (uint32_t)pl) & 0x7FFF];
    col |= (((unsigned)(wd >> bit) & 1) << (2 * pl)) | (((unsigned)(wd >> (8 + bit)) & 1) << (2 * pl + 1));
  }
  return col;
}

static inline uint32_t ppu_chr_base(const Ppu* p, int layer) {
  uint8_t nba = layer < 2 ? p->bg12nba : p->bg34nba;
  return (uint32_t)((nba >> ((layer & 1) * 4)) & 0xF) << 12;
}

static inline int ppu_floor_mod(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}

// Extra space rounded up to a multiple of 4 and capped at 272.
static inline int ppu_extra_round4(const Ppu* p) {
  int e = p->extra_space > kPpuMaxExtra ? kPpuMaxExtra : p->extra_space;
  e = (e + 3) & ~3;
  return e > kPpuMaxExtra ? kPpuMaxExtra : e;
}

static inline bool ppu_overlay_active(const Ppu* p, int index, int y) {
  const PpuOverlayCapture& c = p->overlay_captures[index];
  return p->overlay_surface[index] && p->overlay_pitch[index] && c.x0 < c.x1 && c.y0 < c.y1 && c.y0 <= y - 1 &&
         y - 1 < c.y1;
}

// Anchor band rule (4-bpp and offset-per-tile members); true when it replaced the spans.
bool ppu_apply_anchor_band(const Ppu* p, int layer, int y, PpuWindows* w, int16_t* adjust);
// HUD split rule (BG3 on the screen buffer, 2-bpp member); true when it replaced the spans.
bool ppu_apply_hud_split(const Ppu* p, int y, PpuWindows* w, int16_t* adjust);
