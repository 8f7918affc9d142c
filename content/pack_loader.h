// Course-pack loader facade: the one process-wide catalog (the two built-in
// packs, then every discovered course pack), the pack-loader settings kept
// in loader.cfg (installed packs on or off, title artwork, menu music) and
// the last error text. Main thread only.
#pragma once
#include <cstdio>

#include "content/catalog.h"
#include "content/packs.h"

enum : unsigned { SORVEX_TRACKS_ROOT_MAX = 991 };

// The settings root the game passes: SORVEX_TRACK_PACKS when set and not
// empty, else "mods/track-packs".
const char* SorvexTracksRootFromEnv();
// Rebuilds the catalog and resets the settings, then applies loader.cfg in
// root and SORVEX_PACK_LOADER. Packs come from SORVEX_PACKS_DIR (default
// "mods/packs").
bool SorvexTracksInit(const char* root, int has_zephane);
// Writes loader.cfg atomically (creating root when needed).
bool SorvexTracksSave();
bool SorvexTracksWriteSettings(FILE* f);

const CpCatalog* SorvexTracksCatalog();
const char* SorvexTracksRoot();
const char* SorvexTracksError();
// The course library's preparation keeps its stopping failure here too.
void SorvexTracksSetError(const char* text);

bool SorvexTrackLoaderEnabled();
void SorvexTrackLoaderEnable(bool on);
bool SorvexTracksTitleEnabled();
void SorvexTracksEnableTitle(bool on);
const char* SorvexTracksTitleStyle();
bool SorvexTracksSetTitleStyle(const char* id);

bool SorvexTracksEnabled(const CpPack* pack);
bool SorvexTracksAvailable(const CpPack* pack);
bool SorvexTracksHidden(const CpPack* pack);
bool SorvexTracksReadMusicSources(SorvexMusicSources* out);
void SorvexTracksDiscover();

// The facade's toolkit calls.
bool SorvexTracksBundled(const char* id);
const char* SorvexTracksPatch();
bool SorvexTracksEnable(const char* id, bool on);
bool SorvexTracksSetPatch();
