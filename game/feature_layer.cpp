// The least of the game feature layer (see feature_layer.h).
#include "game/feature_layer.h"

#include <cstring>

#include "content/catalog.h"
#include "content/title_art.h"
#include "runtime/dispatch.h"
#include "runtime/rtl_saves.h"
#include "runtime/saveload.h"
#include "runtime/sha256.h"

static uint16_t s_cup;

void SorvexTracksInstallHooks() {}
void SorvexVehiclesInstallHooks() {}
void SorvexRecordsInstallHooks() {}
void SorvexTracksMenuReset() {}
uint16_t SorvexTracksMenuInput(uint16_t pad, uint8_t*) { return pad; }
void SorvexTracksMenuTick(uint8_t*, uint32_t) {}
void SorvexVehiclesSync() {}

void SorvexVehiclesBeginFrame(Ppu*, const uint8_t*) {}
void SorvexVehiclesRaster(Ppu*, const uint8_t*, int) {}
void SorvexVehiclesEndFrame(Ppu*) {}
void SorvexTracksIntroFrame(Ppu*, const uint8_t*, int) {}
void SorvexTracksOverlay(uint32_t*, int, int, uint32_t, const uint8_t*) {}

void SorvexTracksMenuState(uint8_t field[2], int restore) {
  if (restore)
    s_cup = static_cast<uint16_t>(field[0] | (field[1] & 0x7F) << 8);
  else {
    field[0] = static_cast<uint8_t>(s_cup);
    field[1] = static_cast<uint8_t>((s_cup >> 8) & 0x7F);
  }
}

void SorvexTracksRefreshPresentation() {}
void SorvexVehiclesLoaded() {}
