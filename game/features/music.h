// MSU-1 music selection: which PCM file plays for each track the game asks
// for (installed course-pack and soundtrack music through the chip's track
// resolver, per-course music of imported courses), the legacy 709-byte MSU-1
// IPS patch applied to the ROM with its nested "msu1" save root, the versus
// music driven straight into the chip each frame, and the 328-byte playback
// record a save state carries. Main thread only; S-DSP voice routing changes
// under the audio mutex, the chip's registers take it themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- Set-up -------------------------------------------------------------------
// Music path words: "", "0", "off" none; "1", "on", "auto" the ROM path (or
// "sorvex.sfc") without its extension; else a path, its quotes and final
// ".msu" trimmed. The base path goes to the chip through SNESHALCYN_MSU1.
bool SorvexMsuConfigure(const char* path, bool installed_music, const char* rom_path);
bool SorvexMsuConfigureVersus(const char* path, bool installed_music, const char* rom_path);
// Applies the configured legacy patch to the real ROM; true when none.
bool SorvexMsuApplyConfigured(uint8_t** image, size_t* size);
// The legacy patch step: validates the patch and grows and patches the image.
bool SorvexMsuPrepare(uint8_t** image, size_t* size, const char* path, const char* rom_path);
bool SorvexMsuHasLegacyPatch(const char* path);
bool SorvexMsuHasInstalledMusic();
bool SorvexMsuActive();
const char* SorvexMsuError();
// Nests the save root in "msu1" while the legacy patch is active.
bool SorvexMsuSelectSaveRoot();

// ---- Tracks ---------------------------------------------------------------------
// The soundtrack or music source of the current music (null: none).
void SorvexMsuSelectTrackSource(const char* source, bool race);
// The MSU-1 track of a guest music command (6 is race music).
uint32_t SorvexGameplayMusicTrack(uint32_t command);

// ---- Versus -------------------------------------------------------------------
void SorvexMsuUpdateVersus();

// ---- Save states -----------------------------------------------------------------
// 0 playback record "MSUP"; 32 selected source; 128 route source; 224 route
// course-music key (each 96 bytes, NUL-terminated); 320 u16 key value; 322
// flags (bit 0 source selected, 1 race, 2 route source selected, 3 route
// race, 4 route uses course music); 323-327 zero. All zero: no MSU-1 state.
constexpr uint32_t kSorvexMsuAudioStateSize = 328;
struct SorvexMsuAudioState {
  uint8_t bytes[kSorvexMsuAudioStateSize];
};
static_assert(std::is_trivially_copyable_v<SorvexMsuAudioState>);
void SorvexMsuSaveAudio(SorvexMsuAudioState* record);
int SorvexMsuAudioStateValid(const SorvexMsuAudioState* record);
void SorvexMsuRestoreAudio(uint8_t* ram, const SorvexMsuAudioState* record);

// ---- Test seams ---------------------------------------------------------------
// The supported legacy patch's SHA-256 (null: the build's value).
void SorvexMsuSetPatchIdentityForTest(const uint8_t* sha256);
// Marks the legacy patch active without a patch (profile tests).
void SorvexMsuSetActiveForTest(bool on);

// ---- Within the unit ------------------------------------------------------------
// Removes one pair of surrounding double quotes and a final ".msu" (any case).
void msu_trim_suffix(char* path);
// The track resolver installed in the chip for installed music.
bool msu_resolve_track(void* context, const char* base, uint16_t track, char* out, size_t cap);
// Forgets which refused tracks were named (each configuration names them anew).
void msu_refused_reset();
