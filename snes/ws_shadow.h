// Widescreen world-tilemap shadow: a large map of a scrolling layer's world,
// filled from the game's tilemap writes, that hands tiles to the BG renderers
// for columns outside the live tilemap.
// INTERIM: only the calls the picture unit and the register layer make; both
// layers stay off, so every call does nothing or returns its default.
#pragma once
#include <cstdint>

void WsShadowOnVramWrite(uint32_t word_address, uint16_t value);
int WsShadowLayerActive(int layer);
int WsShadowWorldX(int layer);
int WsShadowWorldY(int layer);
int WsShadowScrollX(int layer);
int WsShadowScrollY(int layer);
int WsShadowPresentWorldY(int layer, int x);
uint16_t WsShadowTile(int layer, int x, int y, int column, uint32_t tilemap_address, uint16_t def);
