// The least of the game feature layer (see feature_layer.h).
#include "game/feature_layer.h"

#include <cstring>

#include "runtime/dispatch.h"

static bool s_tracks_active;
static bool s_msu_active;

bool SorvexTracksActive() { return s_tracks_active; }
void SorvexTracksSetActive(bool on) { s_tracks_active = on; }
const char* SorvexTracksActiveId() { return "sorvex_library"; }

bool SorvexZephaneActive() {
  const SnesProgramModule* m = snes_program_module_active();
  return m && m->id && strcmp(m->id, "bs-zephane") == 0;
}

bool SorvexMsuConfigure(const char* folder, bool, const char*) {
  s_msu_active = folder && *folder && strcmp(folder, "off") != 0 && strcmp(folder, "0") != 0;
  return true;
}
bool SorvexMsuConfigureVersus(const char* folder, bool installed, const char* rom_path) {
  return SorvexMsuConfigure(folder, installed, rom_path);
}
bool SorvexMsuActive() { return s_msu_active; }
const char* SorvexMsuError() { return ""; }
bool SorvexMsuHasInstalledMusic() { return false; }
bool SorvexMsuHasLegacyPatch(const char*) { return false; }
bool SorvexMsuSelectSaveRoot() { return true; }
void SorvexMsuUpdateVersus() {}

void SorvexGameplayConfigure(const SorvexRuleProfile*, bool, bool) {}
const char* SorvexGameplayError() { return ""; }
bool SorvexVehiclesActive() { return false; }
const char* SorvexZephaneError() { return ""; }
bool SorvexTracksPrepare(uint8_t**, size_t*, const char*) { return true; }
bool SorvexTracksSelectSaveRoot() { return true; }
void SorvexTracksSavesFinish() {}
bool SorvexCalloutsConfigure(bool, const char*, const char*, bool, const char*) { return true; }
void SorvexCalloutsShutdown() {}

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
