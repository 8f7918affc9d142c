// The least of the game feature layer (see feature_layer.h).
#include "game/feature_layer.h"

#include <cstring>

#include "content/catalog.h"
#include "runtime/dispatch.h"
#include "runtime/rtl_saves.h"

static bool s_tracks_active;
static bool s_msu_active;

bool SorvexTracksActive() { return s_tracks_active; }
void SorvexTracksSetActive(bool on) { s_tracks_active = on; }
const char* SorvexTracksActiveId() { return "sorvex_library"; }

const char* SorvexTracksSaveBaseRoot() { return RtlSaveRoot(); }
const char* SorvexTracksSaveNamespace() { return ""; }

const uint8_t* SorvexTracksActiveHash() {
  static const uint8_t kNone[32] = {};
  return kNone;
}

// The loader's defaults: installed packs offered, the stock title artwork.
bool SorvexTracksWriteSettings(FILE* f) {
  return f && fprintf(f, "enabled=1\ntitle=\ntitle_enabled=0\n") > 0 && !ferror(f);
}

const CpCatalog* SorvexTracksCatalog() {
  static const CpCatalog kEmpty = {};
  return &kEmpty;
}

bool SorvexZephaneActive() {
  const SnesProgramModule* m = snes_program_module_active();
  return m && m->id && strcmp(m->id, "bs-zephane") == 0;
}

bool SorvexMsuConfigure(const char* folder, bool, const char*) {
  s_msu_active = folder && *folder && strcmp(folder, "off") != 0 && strcmp(folder, "0") != 0;
  return true;
}
bool SorvexMsuActive() { return s_msu_active; }

void SorvexTracksInstallHooks() {}
void SorvexGameplayInstallHooks() {}
void SorvexVehiclesInstallHooks() {}
void SorvexRecordsInstallHooks() {}
void SorvexTracksMenuReset() {}
uint16_t SorvexGameplayMenuInput(uint16_t pad, uint8_t*) { return pad; }
uint16_t SorvexTracksMenuInput(uint16_t pad, uint8_t*) { return pad; }
void SorvexTracksMenuTick(uint8_t*, uint32_t) {}
void SorvexVehiclesSync() {}

void SorvexVehiclesBeginFrame(Ppu*, const uint8_t*) {}
void SorvexVehiclesRaster(Ppu*, const uint8_t*, int) {}
void SorvexVehiclesEndFrame(Ppu*) {}
void SorvexTracksIntroFrame(Ppu*, const uint8_t*, int) {}
void SorvexTracksOverlay(uint32_t*, int, int, uint32_t, const uint8_t*) {}

int SorvexCalloutsObserve(const SorvexCalloutsObservation*) { return 0; }
