// The launcher's binding back end: the one layer between the controller
// pages and the binding files. Each request is routed by the active
// profile's id to its store; the label tables of the model are refreshed
// from what was stored. For the SNES profile it owns the game INI's
// GamepadMap layouts, its "Controller.%s" pad profiles and its KeyMap
// hotkeys, with the keyboard keys in keybinds.ini. Players are 1-based.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherGamepadInfo;

// The paths given to launcher_binds_load, held by reference.
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* m);
void launcher_binds_set_button(LauncherModel* m, int player, int row, int code);
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int code);
// kind 0 clear, 1 button, 2 axis; `direction` negative or not.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int number, int direction);
void launcher_binds_set_field(LauncherModel* m, int player, int row, int field, int kind, int code);
void launcher_binds_reset_player(LauncherModel* m, int player);
void launcher_binds_set_hotkey(LauncherModel* m, int index, int key, unsigned modifiers);

// SNES pad profiles (players 1..4).
int launcher_binds_snes_profile_exists(LauncherModel* m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count);

// PlayStation pad profiles and matching.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player0);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int index, char* guid, size_t guid_size, char* name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

// N64 pad profiles.
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player);

// NES light gun and camera.
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* m, int action, int code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);

// Readers of the game INI (player 0..3): the layout's twelve tokens, and
// one key of a pad's "Controller.%s" profile (true for a non-empty value).
void snes_gamepad_read_config_order(int player, char out[12][48]);
bool snes_profile_get(const char* guid, const char* key, char* out, size_t size);
// The label shown for a layout token.
void launcher_binds_token_label(const char* token, char* out, size_t size);
// The fallback display name of a pad: "Controller", "Controller %s" or
// "Controller …%s" (the GUID's last eight characters).
void launcher_binds_fallback_name(const char* guid, char* out, size_t size);
