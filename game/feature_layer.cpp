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
static uint16_t s_cup;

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

void SorvexMsuSaveAudio(SorvexMsuAudioState* record) { memset(record, 0, sizeof *record); }

int SorvexMsuAudioStateValid(const SorvexMsuAudioState* record) {
  for (uint8_t b : record->bytes)
    if (b) return 0;
  return 1;
}

void SorvexMsuRestoreAudio(uint8_t*, const SorvexMsuAudioState*) {}
