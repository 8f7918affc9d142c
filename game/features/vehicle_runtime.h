// The vehicle runtime: while custom vehicles run, keeps the cartridge in
// step with the player's choices (the cohort image of the selected vehicle,
// the chosen rival's art, palette and handling in a spare slot), the
// satellite edition's vehicle-select, rival-select and records hooks that
// make its menus work with a roster of up to twelve, and the menu and rival
// resources those menus read from the running image. The frame patches of
// PPU memory live in vehicle_frame. The shell's entry points
// (SorvexVehiclesSync, SorvexVehiclesLoaded, SorvexVehiclesInstallHooks) are
// declared in feature_layer.h.
#pragma once
#include <cstdint>

struct CpuState;

// The hooked guest addresses, in the order they are installed.
constexpr uint32_t kVehicleMenuHookPcs[14] = {0x1EDD01, 0x1EC76E, 0x1ED90A, 0x1EDB0C, 0x1EC81B, 0x1ED04F, 0x1EC831,
                                              0x00D54C, 0x00C163, 0x1EC4DA, 0x1EB4E7, 0x1EB24F, 0x1EB3F3, 0x00A1AC};

// Running-image areas the menus read.
constexpr uint32_t kVehicleRivalArt = 0x350000;      // $6A:8000, 32 KiB
constexpr uint32_t kVehicleRivalPalette = 0x358000;  // $6B:8000, 32 bytes
constexpr uint32_t kVehicleCardArt = 0x300000;       // banks $60-$67, 32 KiB per card position
constexpr uint32_t kVehicleCardBanks = 0xF41AA;
constexpr uint32_t kVehicleCardPalettes = 0x340000;
constexpr uint32_t kVehicleCardTables = 0x340100;
constexpr uint32_t kVehicleCardPointersA = 0xF44DC;
constexpr uint32_t kVehicleCardPointersB = 0xF44FC;
constexpr uint32_t kVehiclePaletteTable = 0xF42A2;  // 16 entries of 6 bytes
constexpr uint32_t kVehicleCards = 0x341000;        // 1,408 bytes per card position
constexpr uint32_t kVehicleCardSize = 1408;
constexpr uint32_t kVehicleCardPointers = 0xF5BA0;
constexpr uint32_t kVehicleNames = 0xF5B20;
constexpr uint32_t kVehicleRivalRows = 0x358020;  // 64 bytes per rival-list row
constexpr uint32_t kVehicleSpriteTable = 0xF4386; // 12 entries of 16 bytes
// Card graphics: offsets of the 15 tiles in a slot's 32 KiB region (five per
// row, three rows), and the rival list's tile bases (plus 512).
extern const uint16_t kVehicleTileSource[15];
extern const uint8_t kVehicleRivalTileBase[8];

void menu_hook(CpuState* cpu, uint32_t pc24);
// Fill the menu card and rival list areas of the running image; with
// write_vram the card and rival tiles also go straight into VRAM.
void menu_resources(bool write_vram);
void rival_resources(bool write_vram);

// For the frame patches: the source image of an identity (0 stock, 1-3 the
// pack images; null when not loaded) and its slot there.
const uint8_t* vehicle_source_bytes(uint32_t id);
uint32_t vehicle_slot(uint32_t id);
// The roster position of the selected identity (identity 0 when unavailable).
uint32_t vehicle_selected_position();
