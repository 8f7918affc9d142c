// The least of the game feature layer (see feature_layer.h).
#include "game/feature_layer.h"

#include <cstring>

#include "content/catalog.h"
#include "content/title_art.h"
#include "runtime/dispatch.h"
#include "runtime/rtl_saves.h"
#include "runtime/saveload.h"
#include "runtime/sha256.h"

// Empty bodies for the vehicle calls of a session: installing hooks, syncing, the steps around
// drawing a frame and the loaded notice all leave state untouched.
void SorvexVehiclesInstallHooks() {}
void SorvexVehiclesSync() {}

void SorvexVehiclesBeginFrame(Ppu*, const uint8_t*) {}
void SorvexVehiclesRaster(Ppu*, const uint8_t*, int) {}
void SorvexVehiclesEndFrame(Ppu*) {}

void SorvexVehiclesLoaded() {}
