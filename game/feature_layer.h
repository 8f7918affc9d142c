// The game feature layer as the shell's frame code sees it: which cartridge
// profile is active (course library, satellite edition, MSU-1 music), the
// pre-opcode hooks it installs at every session reset, the menu filters and
// per-frame work around a guest frame, and the per-line work around drawing.
// The ROM preparation's own units (zephane, rules, rule_patches, vehicles)
// come in through this header. This unit holds the least of the rest: no
// course library, rule hooks, vehicle runtime, MSU-1 music or records exist
// yet, so the hooks install nothing, the filters pass the pad
// word through, the drawing work leaves the picture alone, preparation keeps
// the stock image and no save roots are nested; the save-state blocks hold no
// course saves (zeros) and no MSU-1 playback (an all-zero record, the only one
// accepted), and the content identity is the digest of the profile name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/rule_patches.h"
#include "game/rules.h"
#include "game/vehicles.h"
#include "game/zephane.h"

struct Ppu;

// ---- Profile switches -----------------------------------------------------
// True while imported course content is in use (set by the content loader).
bool SorvexTracksActive();
void SorvexTracksSetActive(bool on);
// The game-info name of the course-library profile.
const char* SorvexTracksActiveId();
// The base save root; course records live in its folder "courses", one
// sub-folder per course (32 lower-case hex digits) holding records.bin.
// Until the course library exists this is the runtime's save root.
const char* SorvexTracksSaveBaseRoot();
// The course library's save namespace (relative to the base root); empty
// until the course library exists.
const char* SorvexTracksSaveNamespace();
// MSU-1 music: a folder of "off", "0" or "" means none; anything else turns it on.
bool SorvexMsuConfigure(const char* folder, bool installed_music, const char* rom_path);
bool SorvexMsuConfigureVersus(const char* folder, bool installed_music, const char* rom_path);
bool SorvexMsuActive();
const char* SorvexMsuError();
bool SorvexMsuHasInstalledMusic();
bool SorvexMsuHasLegacyPatch(const char* path);
bool SorvexMsuSelectSaveRoot();
// Applies the legacy MSU-1 patch configured for the real ROM; true when none.
bool SorvexMsuApplyConfigured(uint8_t** image, size_t* size);
void SorvexMsuUpdateVersus();

// ---- Start-up configuration -------------------------------------------------
// Prepares the image and the course library; may replace the image.
bool SorvexTracksPrepare(uint8_t** image, size_t* size, const char* satellite_data_path);
bool SorvexTracksSelectSaveRoot();
void SorvexCalloutsShutdown();

// ---- Hooks and per-frame work ---------------------------------------------
void SorvexTracksInstallHooks();
void SorvexGameplayInstallHooks();
void SorvexVehiclesInstallHooks();
void SorvexRecordsInstallHooks();
void SorvexTracksMenuReset();
uint16_t SorvexGameplayMenuInput(uint16_t pad, uint8_t* ram);
uint16_t SorvexTracksMenuInput(uint16_t pad, uint8_t* ram);
void SorvexTracksMenuTick(uint8_t* ram, uint32_t mode);
void SorvexVehiclesSync();

// ---- Drawing --------------------------------------------------------------
void SorvexVehiclesBeginFrame(Ppu* ppu, const uint8_t* ram);
void SorvexVehiclesRaster(Ppu* ppu, const uint8_t* ram, int line);
void SorvexVehiclesEndFrame(Ppu* ppu);
void SorvexTracksIntroFrame(Ppu* ppu, const uint8_t* ram, int before);
void SorvexTracksOverlay(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram);

// ---- Save-state blocks ----------------------------------------------------
struct SaveLoadHandler;
// True when save states carry the course-library blocks (imported content or
// title artwork in use).
bool SorvexTracksStateActive();
// The 32-byte identity of the active content.
void SorvexTracksActiveHash(uint8_t out[32]);
// Test seam: a stand-in for other installed content (null: none).
void SorvexTracksSetContentSalt(const char* salt);
constexpr uint32_t kSorvexCourseSavesStateSize = 65322;
uint32_t SorvexTracksSaveStateSize();
// Writes (load 0) or reads (load 1) the course saves block.
void SorvexTracksSaveState(SaveLoadHandler* h, int load);
// The current cup index in a 2-byte field: saved (restore 0) or restored (1).
void SorvexTracksMenuState(uint8_t field[2], int restore);
void SorvexTracksRefreshPresentation();
void SorvexTracksSavesFinish();
void SorvexVehiclesLoaded();

// The MSU-1 playback record a save state carries.
constexpr uint32_t kSorvexMsuAudioStateSize = 328;
struct SorvexMsuAudioState {
  uint8_t bytes[kSorvexMsuAudioStateSize];
};
void SorvexMsuSaveAudio(SorvexMsuAudioState* record);
int SorvexMsuAudioStateValid(const SorvexMsuAudioState* record);
void SorvexMsuRestoreAudio(uint8_t* ram, const SorvexMsuAudioState* record);

// ---- Lap callouts -----------------------------------------------------------
struct SorvexCalloutsObservation {
  uint64_t state_generation;
  uint64_t epoch;
  uint64_t tick;
  uint32_t laps;            // laps of the observed player
  uint32_t laps_others[3];  // players 2, 3 and 4
  uint32_t laps_per_race;
  uint8_t racing;
  uint8_t paused;
  uint8_t finished;
};
// Loads the callout clips; false when callouts are on and a required clip
// (lap boost and final lap) is missing.
bool SorvexCalloutsConfigure(bool on, const char* lap_boost_wav, const char* final_lap_wav, bool second_lap_only,
                             const char* finish_wav);
// 0 none, 1 boost power, 2 final lap, 3 finish fanfare (the clip is played).
int SorvexCalloutsObserve(const SorvexCalloutsObservation* observation);
