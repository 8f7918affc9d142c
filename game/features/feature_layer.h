// The game feature layer as the shell's frame code sees it: which cartridge
// profile is active (course library, satellite edition, MSU-1 music), the
// pre-opcode hooks it installs at every session reset, the menu filters and
// per-frame work around a guest frame, and the per-line work around drawing.
// The ROM preparation's own units (zephane, rules, rule_patches, vehicles)
// and the course library with its saves and preparation come in through
// this header. The course hooks, library menu, records browser and the
// overlays live in their own units, the rule hooks and class-menu filter in
// rule_hooks, the vehicle runtime and its frame patches in vehicle_runtime
// and vehicle_frame. MSU-1 music and the lap callouts come in through their
// own headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/features/callouts.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/music.h"
#include "game/features/rule_patches.h"
#include "game/features/rules.h"
#include "game/features/vehicles.h"
#include "game/features/zephane.h"

struct Ppu;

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
// The course saves block a save state carries while SorvexTracksStateActive holds.
constexpr uint32_t kSorvexCourseSavesStateSize = sizeof(SorvexCourseSavesState);
// The current cup index in a 2-byte field: saved (restore 0) or restored (1).
void SorvexTracksMenuState(uint8_t field[2], int restore);
void SorvexTracksRefreshPresentation();
void SorvexVehiclesLoaded();
