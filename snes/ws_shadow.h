// Widescreen world-tilemap shadow: for up to two scrolling BG layers a large
// map of the game's world (4096 x 512 tile cells), filled from the game's own
// tilemap writes and from host hints, that hands tiles to the BG renderers for
// columns outside the live tilemap. Also a periodic-fold fallback (repeating a
// tilemap row whose pattern repeats every 4, 8 or 16 cells), a blank tile and
// statistics. Process-wide; while both layers are off every call does nothing
// or returns its default.
#pragma once
#include <cstdint>

struct Ppu;

constexpr int kWsWorldCols = 4096;
constexpr int kWsWorldRows = 512;

// Margin statistics of one layer.
enum {
  kWsStatWestHit,
  kWsStatWestMiss,
  kWsStatEastHit,
  kWsStatEastMiss,
  kWsStatBlank,
  kWsStatFold,
  kWsStatPrefill,
  kWsStatRePrefill,
  kWsStatPrefillOutside,
  kWsStatDefault,
  kWsStatForced,
  kWsStatForceKept,  // a forced tile refused because the game wrote the cell recently
  kWsStatCount
};
struct WsShadowMarginStats {
  uint64_t counter[kWsStatCount];
};

void WsShadowSetWorld(int layer, int x, int y);
void WsShadowSetScroll(int layer, int x, int y);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetBlankTile(int layer, uint32_t tile);
void WsShadowSetRetainHistory(int layer, int on);
void WsShadowSetRejectEastEcho(int layer, int on);
void WsShadowSetCaptureCols(int layer, int n);
void WsShadowSetWestKeep(int layer, int n);
void WsShadowSetEastKeep(int layer, int n);
void WsShadowSetRespectGameWrites(int layer, int frames);
void WsShadowReset();
void WsShadowPrefillTile(int layer, int x, int y, uint16_t tile);
void WsShadowForceTile(int layer, int x, int y, uint16_t tile);
void WsShadowForceWestViewportTile(int layer, int x, int y, uint16_t tile);
void WsShadowPrefillWestViewportTile(int layer, int x, int y, uint16_t tile);
void WsShadowInvalidateTile(int layer, int x, int y);
int WsShadowLookupWorldTile(int layer, int x, int y, uint16_t* out);
int WsShadowDebugCell(int layer, int x, int y, uint16_t* out);
void WsShadowGetMarginStats(int layer, WsShadowMarginStats* out);
void WsShadowExtendEdges(int layer);
void WsShadowExtendSolidEdges(int layer);
void WsShadowContinueSeam(int layer);
// Per-frame update of both layers: requests become this frame's active layers.
int WsShadowFrame(const Ppu* ppu);

// Called from every VRAM data write and from the renderers.
void WsShadowOnVramWrite(uint32_t word_address, uint16_t value);
int WsShadowLayerActive(int layer);
int WsShadowWorldX(int layer);
int WsShadowWorldY(int layer);
int WsShadowScrollX(int layer);
int WsShadowScrollY(int layer);
int WsShadowPresentWorldY(int layer, int x);
uint16_t WsShadowTile(int layer, int x, int y, int column, uint32_t tilemap_address, uint16_t def);
