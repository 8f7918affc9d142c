// The controller pages: the controller configuration view (view 2) with
// its sections for one player, the dashboard's controller panel with the
// player cards, and the assist tools page (view 5).
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// The auto map's next step (-1 idle) and the player it maps (-1 none); the
// back end keeps gamepad navigation off while a step is pending.
extern int s_automap_i;
extern int s_automap_player;

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t);
void draw_controller_config_view(LauncherModel* m, const LauncherTheme* t);
void panel_controller_draw(LauncherModel* m, const LauncherTheme* t);
void draw_player_panel(LauncherModel* m, const LauncherTheme* t, int player, float width);
void draw_assist_tools(LauncherModel* m, const LauncherTheme* t);
// The shortcut tables' key and pad button texts.
void assist_key_text(int code, char* out, int size);
void assist_pad_text(const LauncherModel* m, int code, char* out, int size);
// The rows of a shortcut table (inside its table): name, key button and,
// with the controller column, pad button, each `width` wide.
void shortcut_rows(LauncherModel* m, bool pad_col, float width, const char* key_wait, const char* pad_wait);
// The line under a shortcut table: the chord hint, or why the controller
// column is hidden.
void shortcut_note(const LauncherModel* m, const LauncherTheme* t, bool pad_col);
// The card shown by the controller panel (after the visible-count reset).
int controller_panel_player();

// The Transfer Pak, system, solar and identity panels of other consoles.
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t);
void draw_pak_card(LauncherModel* m, const LauncherTheme* t, int port, float width);
void pak_body_transfer(LauncherModel* m, const LauncherTheme* t, int port);
// The card's "Remove": the cartridge goes, the port keeps its Transfer Pak.
void pak_remove_cartridge(LauncherModel* m, int port);
void panel_system_draw(LauncherModel* m, const LauncherTheme* t);
void draw_system_controls(LauncherModel* m, const LauncherTheme* t);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* t);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* t);
