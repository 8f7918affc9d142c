// Widescreen world-tilemap shadow (see ws_shadow.h). Two process-wide layer
// records; a layer's world buffers are allocated on its first WsShadowSetWorld
// and kept for the process. A layer is requested by the setters and active for
// one frame at a time through WsShadowFrame. The shadow is kept as a store
// filled by the game's tilemap writes, the per-frame window capture and the
// host's tile operations; with retain history on, the world only survives
// frames while the tilemap base stays the same.
#include "snes/ws_shadow.h"

#include <cstdlib>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "snes/ppu_internal.h"

namespace {

// Tiles enter the world through WsShadowOnVramWrite, the window copy in WsShadowFrame and the
// prefill and force calls, and leave through WsShadowTile, which renderers ask for cells beyond
// the live screen. A cell counts only while its known bit is set; the prefilled bit marks a guess
// that a later guess may replace. WsShadowSetWorld or WsShadowSetPeriodicFold requests a layer,
// and the next WsShadowFrame turns that into one active frame, fixing the tile size and map base
// that writes and lookups then use. Requests must therefore be repeated before each frame that
// needs them.
constexpr size_t kCells = (size_t)kWsWorldCols * kWsWorldRows;

// Cached result of ws_fold_period for one tilemap row. WsShadowFrame wipes these entries each
// frame for a folding layer, since the live tilemap may have changed; within a frame an entry is
// reused while the start column stays the same.
struct WsFoldRow {
  uint8_t valid;
  uint8_t period;  // 0: the row does not repeat
  int16_t column;  // analysed start column
};

// Blank, fold, retain and respect persist until changed or reset, while the request lasts for one
// WsShadowFrame. The tiles, known, prefilled and stamp buffers are either all allocated or all
// null, so testing tiles is enough.
struct WsLayer {
  uint8_t requested, active, pos_valid, map64, fold, retain, reject_east_echo, retain_prev;
  int shift;  // 3 for 8-pixel tiles, 4 for 16-pixel tiles, 0 before the first frame
  uint32_t base;
  int world_x, world_y, dir, scroll_x, scroll_y;
  // The offset by one lets tile 0 be a valid blank: tile 0 is stored as 1, and 0 means no blank is
  // set.
  uint32_t blank;  // tile + 1, 0 = none
  int capture_cols, west_keep, east_keep, respect;
  uint16_t* tiles;
  uint8_t* known;
  uint8_t* prefilled;
  // Low byte of the frame counter at the game's last write to the cell, recorded while respect is
  // nonzero. Zero reads as no recorded write.
  uint8_t* stamp;
  // Taken from the Ppu in WsShadowFrame and read later by the fold path of WsShadowTile, so it has
  // to stay valid while that frame is rendered.
  const uint16_t* live_vram;
  uint8_t live_sc;
  WsFoldRow fold_rows[64];
};

WsLayer s_layers[2];
WsShadowMarginStats s_marginStats[2];

WsLayer* ws_layer(int layer) { return (layer == 0 || layer == 1) ? &s_layers[layer] : nullptr; }

// Renderers may run on worker threads: the counters they touch are bumped atomically.
void ws_count(int layer, int which) { __atomic_fetch_add(&s_marginStats[layer].counter[which], 1, __ATOMIC_RELAXED); }

bool ws_bit(const uint8_t* set, size_t i) { return (set[i >> 3] >> (i & 7)) & 1; }
void ws_set_bit(uint8_t* set, size_t i, bool on) {
  if (on)
    set[i >> 3] = (uint8_t)(set[i >> 3] | (1u << (i & 7)));
  else
    set[i >> 3] = (uint8_t)(set[i >> 3] & ~(1u << (i & 7)));
}

bool ws_in_map(int x, int y) { return x >= 0 && x < kWsWorldCols && y >= 0 && y < kWsWorldRows; }
size_t ws_cell(int x, int y) { return (size_t)x + (size_t)y * kWsWorldCols; }

void ws_free_buffers(WsLayer* L) {
  free(L->tiles);
  free(L->known);
  free(L->prefilled);
  free(L->stamp);
  L->tiles = nullptr;
  L->known = L->prefilled = L->stamp = nullptr;
}

// Clearing the known bits is what empties the world. The buffers themselves are kept, so a clear
// cannot fail.
void ws_clear_world(WsLayer* L) {
  if (!L->tiles) return;
  memset(L->tiles, 0, kCells * sizeof(uint16_t));
  memset(L->known, 0, kCells / 8);
  memset(L->prefilled, 0, kCells / 8);
  memset(L->stamp, 0, kCells);
}

// Stores a tile as the game's or the host's own: known, not prefilled.
void ws_store(WsLayer* L, size_t i, uint16_t tile) {
  L->tiles[i] = tile;
  ws_set_bit(L->known, i, true);
  ws_set_bit(L->prefilled, i, false);
}

// Retaining layers are excluded: their hints go through the WestViewport calls instead. A layer
// requested but not yet active passes, so hints can be placed between WsShadowSetWorld and
// WsShadowFrame.
bool ws_allocated_and_wanted(const WsLayer* L) { return L && !L->retain && L->tiles && (L->active || L->requested); }

// The C++ remainder takes the sign of the dividend, which would give a negative index for
// positions left of or above the origin: -3 % 32 is -3, while this returns 29.
int ws_floor_mod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

uint16_t ws_live_cell(const WsLayer* L, int column, int row) {
  return L->live_vram[ppu_map_addr(L->live_sc, column & 63, row & 63)];
}

// Period (4, 8 or 16, first that fits) of the 32 live cells from column s; 0 when none.
uint8_t ws_fold_period(const WsLayer* L, int s, int row) {
  static const int kPeriods[] = {4, 8, 16};
  // Shorter periods come first because a row repeating every 4 cells also passes for 8 and 16.
  // Comparing cell k with k + p for 32 cells reads as far as column s + 47 when p is 16;
  // ws_live_cell wraps the column at 64.
  for (int p : kPeriods) {
    bool same = true;
    for (int k = 0; k < 32 && same; k++) same = ws_live_cell(L, s + k, row) == ws_live_cell(L, s + k + p, row);
    if (same) return (uint8_t)p;
  }
  return 0;
}

uint16_t ws_fallback(int layer, const WsLayer* L, uint16_t def) {
  if (L->blank) {
    ws_count(layer, kWsStatBlank);
    return (uint16_t)(L->blank - 1);
  }
  ws_count(layer, kWsStatDefault);
  return def;
}

}  // namespace

void WsShadowSetWorld(int layer, int x, int y) {
  WsLayer* L = ws_layer(layer);
  if (!L) return;
  if (!L->tiles) {
    L->tiles = static_cast<uint16_t*>(calloc(kCells, sizeof(uint16_t)));
    L->known = static_cast<uint8_t*>(calloc(kCells / 8, 1));
    L->prefilled = static_cast<uint8_t*>(calloc(kCells / 8, 1));
    L->stamp = static_cast<uint8_t*>(calloc(kCells, 1));
    // If one allocation fails, the partial set is freed and the whole record zeroed, settings
    // included. The layer stays unrequested and the next call tries again.
    if (!L->tiles || !L->known || !L->prefilled || !L->stamp) {
      ws_free_buffers(L);
      memset(L, 0, sizeof *L);
      return;
    }
  }
  L->requested = 1;
  // The direction changes only on horizontal movement, so a standing or vertically moving view
  // keeps its last one. WsShadowOnVramWrite uses it to place columns behind the viewport.
  if (L->pos_valid && x != L->world_x) L->dir = x > L->world_x ? 1 : -1;
  L->pos_valid = 1;
  // The scroll position defaults to the world position. A game whose tilemap scroll differs must
  // call WsShadowSetScroll after this call, or its values are overwritten here.
  L->world_x = L->scroll_x = x;
  L->world_y = L->scroll_y = y;
}

void WsShadowSetScroll(int layer, int x, int y) {
  if (WsLayer* L = ws_layer(layer)) {
    L->scroll_x = x;
    L->scroll_y = y;
  }
}

// Requests the layer without allocating a world, so a layer can run on the fold and blank
// fallbacks alone. The fold flag lasts until WsShadowReset, but the request must be renewed per
// frame.
void WsShadowSetPeriodicFold(int layer) {
  if (WsLayer* L = ws_layer(layer)) L->requested = L->fold = 1;
}

void WsShadowSetBlankTile(int layer, uint32_t tile) {
  // Values from 0x10000 up do not fit a tilemap entry and switch the blank off.
  if (WsLayer* L = ws_layer(layer)) L->blank = tile < 0x10000 ? tile + 1 : 0;
}

void WsShadowSetRetainHistory(int layer, int on) {
  if (WsLayer* L = ws_layer(layer)) L->retain = on ? 1 : 0;
}

void WsShadowSetRejectEastEcho(int layer, int on) {
  if (WsLayer* L = ws_layer(layer)) L->reject_east_echo = on ? 1 : 0;
}

void WsShadowSetCaptureCols(int layer, int n) {
  if (WsLayer* L = ws_layer(layer)) L->capture_cols = n;
}

static int ws_clamp(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

void WsShadowSetWestKeep(int layer, int n) {
  if (WsLayer* L = ws_layer(layer)) L->west_keep = ws_clamp(n, 32);
}

void WsShadowSetEastKeep(int layer, int n) {
  if (WsLayer* L = ws_layer(layer)) L->east_keep = ws_clamp(n, 32);
}

void WsShadowSetRespectGameWrites(int layer, int frames) {
  // Ages are compared as 8-bit frame differences, so the limit has to stay within a byte.
  if (WsLayer* L = ws_layer(layer)) L->respect = ws_clamp(frames, 250);
}

void WsShadowReset() {
  for (int i = 0; i < 2; i++) {
    WsLayer* L = &s_layers[i];
    // The world is cleared while the buffer pointers are still in the record; they are then
    // carried across the memset, which would otherwise leak them.
    ws_clear_world(L);
    uint16_t* tiles = L->tiles;
    uint8_t *known = L->known, *prefilled = L->prefilled, *stamp = L->stamp;
    memset(L, 0, sizeof *L);
    L->tiles = tiles;
    L->known = known;
    L->prefilled = prefilled;
    L->stamp = stamp;
    memset(&s_marginStats[i], 0, sizeof s_marginStats[i]);
  }
}

void WsShadowPrefillTile(int layer, int x, int y, uint16_t tile) {
  WsLayer* L = ws_layer(layer);
  if (!ws_allocated_and_wanted(L)) return;
  if (!ws_in_map(x, y)) {
    ws_count(layer, kWsStatPrefillOutside);
    return;
  }
  const size_t i = ws_cell(x, y);
  // An unknown cell takes the guess, and an earlier guess may be corrected. A cell stored by the
  // game, the capture or a force is left alone, so prefills can be repeated each frame without
  // harming real tiles.
  if (!ws_bit(L->known, i)) {
    L->tiles[i] = tile;
    ws_set_bit(L->known, i, true);
    ws_set_bit(L->prefilled, i, true);
    ws_count(layer, kWsStatPrefill);
  } else if (ws_bit(L->prefilled, i) && L->tiles[i] != tile) {
    L->tiles[i] = tile;
    ws_count(layer, kWsStatRePrefill);
  }
}

void WsShadowForceTile(int layer, int x, int y, uint16_t tile) {
  WsLayer* L = ws_layer(layer);
  if (!ws_allocated_and_wanted(L) || !ws_in_map(x, y)) return;
  const size_t i = ws_cell(x, y);
  // The subtraction wraps with the counter byte: a stamp of 250 and a counter of 4 give an age of
  // 10, so the game's tile is kept when respect is 10 or more. The stamp is not refreshed by a
  // refused or accepted force.
  if (L->respect && L->stamp[i] && (uint8_t)((uint8_t)snes_frame_counter - L->stamp[i]) <= L->respect) {
    ws_count(layer, kWsStatForceKept);
    return;
  }
  ws_store(L, i, tile);
  ws_count(layer, kWsStatForced);
}

// West-of-viewport cells under retain history: left of the world x, within the visible rows.
static bool ws_west_viewport_cell(const WsLayer* L, int x, int y) {
  if (!L || !L->retain || !L->tiles) return false;
  // Before the first WsShadowFrame the tile size is unknown, so 8-pixel tiles are assumed. Rows
  // here count from the top of the viewport, matching how WsShadowTile looks up rows under retain
  // history.
  const int shift = L->shift ? L->shift : 3;
  const int rows = shift == 4 ? 16 : 29;
  return x < (L->world_x >> shift) && y >= 0 && y < rows && ws_in_map(x, y);
}

void WsShadowForceWestViewportTile(int layer, int x, int y, uint16_t tile) {
  WsLayer* L = ws_layer(layer);
  if (ws_west_viewport_cell(L, x, y)) ws_store(L, ws_cell(x, y), tile);
}

void WsShadowPrefillWestViewportTile(int layer, int x, int y, uint16_t tile) {
  WsLayer* L = ws_layer(layer);
  // The tile goes in through ws_store, so it is not marked as a guess and a second prefill cannot
  // replace it.
  if (ws_west_viewport_cell(L, x, y) && !ws_bit(L->known, ws_cell(x, y))) ws_store(L, ws_cell(x, y), tile);
}

void WsShadowInvalidateTile(int layer, int x, int y) {
  WsLayer* L = ws_layer(layer);
  // The stale prefilled bit does no harm: it is read after the known bit, and the next store sets
  // it anew. Until then the cell misses in lookups and accepts a prefill.
  if (L && L->tiles && ws_in_map(x, y)) ws_set_bit(L->known, ws_cell(x, y), false);
}

int WsShadowLookupWorldTile(int layer, int x, int y, uint16_t* out) {
  const WsLayer* L = ws_layer(layer);
  if (!L || !L->tiles || !ws_in_map(x, y) || !ws_bit(L->known, ws_cell(x, y))) return 0;
  if (out) *out = L->tiles[ws_cell(x, y)];
  return 1;
}

// Returns 0 for an unknown cell, 1 for a stored tile and 2 for a prefilled guess.
int WsShadowDebugCell(int layer, int x, int y, uint16_t* out) {
  const WsLayer* L = ws_layer(layer);
  if (!L || !L->tiles || !ws_in_map(x, y)) return 0;
  const size_t i = ws_cell(x, y);
  if (!ws_bit(L->known, i)) return 0;
  if (out) *out = L->tiles[i];
  return ws_bit(L->prefilled, i) ? 2 : 1;
}

void WsShadowGetMarginStats(int layer, WsShadowMarginStats* out) {
  if (!out) return;
  if (!ws_layer(layer)) {
    memset(out, 0, sizeof *out);
    return;
  }
  // Counters are loaded one by one, so a copy taken during rendering may mix slightly different
  // moments. They accumulate until WsShadowReset.
  for (int k = 0; k < kWsStatCount; k++)
    out->counter[k] = __atomic_load_n(&s_marginStats[layer].counter[k], __ATOMIC_RELAXED);
}

void WsShadowExtendEdges(int) {}
void WsShadowExtendSolidEdges(int) {}
void WsShadowContinueSeam(int) {}

int WsShadowFrame(const Ppu* ppu) {
  if (!ppu) return 0;
  int examined = 0;
  for (int layer = 0; layer < 2; layer++) {
    WsLayer* L = &s_layers[layer];
    // Consuming the request here is what switches a layer off when its setters are not called
    // again before the next frame.
    L->active = L->requested;
    L->requested = 0;
    if (!L->active) continue;
    examined++;
    const uint8_t sc = ppu->bg_sc[layer];
    L->map64 = sc & 1;
    L->shift = ((ppu->bgmode >> (4 + layer)) & 1) ? 4 : 3;
    if (L->fold) {
      L->live_vram = ppu_vram_src(ppu);
      L->live_sc = sc;
      memset(L->fold_rows, 0, sizeof L->fold_rows);
    }
    if (!L->tiles) continue;
    // The upper six bits of the register give the map's VRAM word address in steps of 0x400, and
    // bit 0 the 64-column width: 0x51 means base 0x5000 and two pages side by side.
    const uint32_t base = ((uint32_t)sc << 8) & 0xFC00;
    // Under retain history the old cells are dropped when the mode has just been turned on or the
    // tilemap has moved, since they describe another map.
    if (L->retain && (!L->retain_prev || base != L->base)) ws_clear_world(L);
    L->base = base;
    L->retain_prev = L->retain;
    // Retained worlds skip the capture and are filled by VRAM writes and the WestViewport calls.
    if (L->retain) continue;
    // Copy the live window into the world at the world position.
    const int tw = 1 << L->shift;
    // A world position inside a tile shows part of one more column: 16-pixel tiles at x 1003 need
    // 17 columns. With 8-pixel tiles the 33rd is cut by the limit of 32 below, which also bounds
    // the requested capture width.
    int cols = (256 >> L->shift) + (ws_floor_mod(L->world_x, tw) ? 1 : 0);
    if (cols < L->capture_cols) cols = L->capture_cols;
    if (cols > 32) cols = 32;
    const int rows = L->shift == 4 ? 16 : 29;
    const int map_cols = L->map64 ? 64 : 32;
    const uint16_t* vram = ppu_vram_src(ppu);
    const int sx = L->scroll_x >> L->shift, sy = L->scroll_y >> L->shift;
    const int wx = L->world_x >> L->shift, wy = L->world_y >> L->shift;
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++) {
        // The source cell follows the scroll position and the destination the world position, so
        // the two may differ. Bit 5 of the wrapped column selects the second page, 0x400 words on.
        const int lc = ws_floor_mod(sx + c, map_cols), lr = ws_floor_mod(sy + r, 32);
        const uint32_t addr = base + ((lc & 32) ? 0x400u : 0u) + (uint32_t)lr * 32 + (uint32_t)(lc & 31);
        if (ws_in_map(wx + c, wy + r)) ws_store(L, ws_cell(wx + c, wy + r), vram[addr & 0x7FFF]);
      }
  }
  return examined + 1;
}

void WsShadowOnVramWrite(uint32_t word_address, uint16_t value) {
  for (int layer = 0; layer < 2; layer++) {
    WsLayer* L = &s_layers[layer];
    // Base, map width and shift come from the last WsShadowFrame, so writes to a layer that is not
    // active this frame are ignored.
    if (!L->active || !L->tiles || !L->shift) continue;
    const uint32_t span = L->map64 ? 2048 : 1024;
    if (word_address < L->base || word_address >= L->base + span) continue;
    const uint32_t off = word_address - L->base;
    const int cols = L->map64 ? 64 : 32;
    // Each page holds 32 x 32 words. With base 0x5000, address 0x5443 has offset 0x443: page 1,
    // column 35, row 2.
    const int col = (int)((off >> 10) * 32 + (off & 31)), row = (int)((off >> 5) & 31);
    // Place the column in the page the viewport shows; a column behind the
    // viewport's start belongs ahead of it when the world last moved east.
    const int wxt = L->world_x >> L->shift, wyt = L->world_y >> L->shift;
    // World and tilemap columns are taken to agree modulo the map width. With the viewport at
    // column 100 and a 64-wide map, column 35 lands at 64 + 35 = 99; after eastward movement it
    // becomes 163, the column about to scroll in.
    int wx = wxt - ws_floor_mod(wxt, cols) + col;
    if (wx < wxt && L->dir > 0) wx += cols;
    // Picks the first matching row at or below the viewport's top: top 40 and map row 2 give 40 +
    // 26 = 66.
    const int wy = wyt + ws_floor_mod(row - wyt, 32);
    if (!ws_in_map(wx, wy)) continue;
    const size_t i = ws_cell(wx, wy);
    ws_store(L, i, value);
    if (L->respect) L->stamp[i] = (uint8_t)snes_frame_counter;
  }
}

int WsShadowLayerActive(int layer) {
  const WsLayer* L = ws_layer(layer);
  if (!L || !L->active) return 0;
  // Folding needs no world buffers, so the layer counts as active without them.
  if (L->fold) return 1;
  return L->tiles ? 1 : 0;
}

int WsShadowWorldX(int layer) {
  const WsLayer* L = ws_layer(layer);
  return L ? L->world_x : 0;
}
int WsShadowWorldY(int layer) {
  const WsLayer* L = ws_layer(layer);
  return L ? L->world_y : 0;
}
int WsShadowScrollX(int layer) {
  const WsLayer* L = ws_layer(layer);
  return L ? L->scroll_x : 0;
}
int WsShadowScrollY(int layer) {
  const WsLayer* L = ws_layer(layer);
  return L ? L->scroll_y : 0;
}

int WsShadowPresentWorldY(int layer, int) {
  const WsLayer* L = ws_layer(layer);
  if (!L) return 0;
  // Gives the vertical origin that goes with the layer's mode: under retain history rows are kept
  // relative to the scroll position.
  return L->retain ? L->scroll_y : L->world_y;
}

uint16_t WsShadowTile(int layer, int x, int y, int column, uint32_t, uint16_t def) {
  WsLayer* L = ws_layer(layer);
  if (!L || !L->active) return def;
  const int tw = 1 << L->shift;
  // Tiles starting at screen x 0 to 248 keep the live tile. From 249 on, even an 8-pixel tile
  // crosses the right edge at 256, so the shadow is consulted, as it is for negative x.
  if (!L->shift || (x >= 0 && (x < 249 || x + tw <= 256))) {
    ws_count(layer, kWsStatDefault);
    return def;
  }
  if (L->tiles) {
    const int wx = (x + L->world_x) >> L->shift;
    // Subtracting the scroll, wrapped at 1024, gives the line on screen. Normally the world y is
    // added; under retain history just the scroll's offset within a tile is. With 8-pixel tiles,
    // scroll 261 and y 271, that is (10 + 5) >> 3, row 1.
    const int wy = (((y - L->scroll_y) & 0x3FF) + (L->retain ? ws_floor_mod(L->scroll_y, tw) : L->world_y)) >> L->shift;
    if (ws_in_map(wx, wy) && ws_bit(L->known, ws_cell(wx, wy))) {
      ws_count(layer, x < 0 ? kWsStatWestHit : kWsStatEastHit);
      return L->tiles[ws_cell(wx, wy)];
    }
    ws_count(layer, x < 0 ? kWsStatWestMiss : kWsStatEastMiss);
  }
  if (!L->fold || !L->live_vram) return ws_fallback(layer, L, def);
  const int row = (y >> L->shift) & 63;
  const int s = column >> L->shift;
  WsFoldRow& fr = L->fold_rows[row];
  if (!fr.valid || fr.column != s) {
    fr.period = ws_fold_period(L, s, row);
    fr.column = (int16_t)s;
    fr.valid = 1;
  }
  // Distance in cells from the analysed start column. Only 32 to 63 cells ahead are folded, so the
  // west margin falls through to the blank or default tile. With period 8, a distance of 35
  // repeats the live cell at s + 3.
  const int d = ((column + x) >> L->shift) - s;
  if (fr.period && d >= 32 && d < 64) {
    ws_count(layer, kWsStatFold);
    return ws_live_cell(L, s + d % fr.period, row);
  }
  return ws_fallback(layer, L, def);
}
