// INTERIM widescreen world-tilemap shadow: both layers off (no caller switches
// one on), so writes are ignored and lookups give their defaults.
#include "snes/ws_shadow.h"

void WsShadowOnVramWrite(uint32_t, uint16_t) {}
int WsShadowLayerActive(int) { return 0; }
int WsShadowWorldX(int) { return 0; }
int WsShadowWorldY(int) { return 0; }
int WsShadowScrollX(int) { return 0; }
int WsShadowScrollY(int) { return 0; }
int WsShadowPresentWorldY(int, int) { return 0; }
uint16_t WsShadowTile(int, int, int, int, uint32_t, uint16_t def) { return def; }
