// The least of the game feature layer (see feature_layer.h).
#include "game/feature_layer.h"

#include <cstring>

#include "content/catalog.h"
#include "content/title_art.h"
#include "runtime/dispatch.h"
#include "runtime/rtl_saves.h"
#include "runtime/saveload.h"
#include "runtime/sha256.h"

static bool s_msu_active;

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
// No legacy MSU-1 patch can be configured yet: nothing to apply.
bool SorvexMsuApplyConfigured(uint8_t**, size_t*) { return true; }
void SorvexMsuUpdateVersus() {}

void SorvexCalloutsShutdown() {}

void SorvexGameplayInstallHooks() {}
void SorvexVehiclesInstallHooks() {}
void SorvexRecordsInstallHooks() {}
uint16_t SorvexGameplayMenuInput(uint16_t pad, uint8_t*) { return pad; }
void SorvexVehiclesSync() {}

void SorvexVehiclesBeginFrame(Ppu*, const uint8_t*) {}
void SorvexVehiclesRaster(Ppu*, const uint8_t*, int) {}
void SorvexVehiclesEndFrame(Ppu*) {}

int SorvexCalloutsObserve(const SorvexCalloutsObservation*) { return 0; }

// No clip player exists yet: a configuration is accepted when it names both
// recordings the callouts need.
bool SorvexCalloutsConfigure(bool on, const char* lap_boost_wav, const char* final_lap_wav, bool, const char*) {
  if (!on) return true;
  return lap_boost_wav && *lap_boost_wav && final_lap_wav && *final_lap_wav;
}

void SorvexVehiclesLoaded() {}

void SorvexMsuSaveAudio(SorvexMsuAudioState* record) { memset(record, 0, sizeof *record); }

int SorvexMsuAudioStateValid(const SorvexMsuAudioState* record) {
  for (uint8_t b : record->bytes)
    if (b) return 0;
  return 1;
}

void SorvexMsuRestoreAudio(uint8_t*, const SorvexMsuAudioState*) {}
