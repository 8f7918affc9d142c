// The dashboard (view 0) and the game panel it hosts: the layout rules and
// the panel's texts as plain functions, so they are checked without GL.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// Written by the dashboard, read by the panels it hosts.
extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;

constexpr int kDashboardTwoColumnWidth = 820;
constexpr float kDashboardGameColumn = 400;

void draw_dashboard(LauncherModel* m, const LauncherTheme* t, int width);
void panel_game_draw(LauncherModel* m, const LauncherTheme* t);
void draw_game_panel(LauncherModel* m, const LauncherTheme* t, bool fill);

// The save panel and its battery-save row (also drawn by the game panel).
void panel_save_draw(LauncherModel* m, const LauncherTheme* t);
void draw_save_row(LauncherModel* m, const LauncherTheme* t);
// Whether the row shows anything: a battery-save path or a password record.
bool save_row_has_content(const LauncherModel* m);
bool save_row_has_password(const LauncherModel* m);
// Memory cards: the slots drawn (1, else 2), the card width and cards per
// row for the available width, the picture size, and the card's name.
int memcard_slot_count(const LauncherModel* m);
void memcard_layout(float avail, float gap, int slots, float* card_w, int* per_row);
void memcard_picture_size(bool fill, float avail_w, float avail_h, float* w, float* h);
void memcard_name(const LauncherModel* m, int slot, char* out, int size);
void draw_memcard_slot(LauncherModel* m, const LauncherTheme* t, int slot);
// The row's file text: the save's file name cut with "…" to the width, or
// "no save yet" when the file cannot be opened.
void save_row_label(const LauncherModel* m, float width, char* out, int size);

// The game panel's art height for the visible height, the window's
// vertical padding and the height reserved for the rest; 0 means no art.
float game_panel_art_height(float visible_h, float padding_y, float reserved);
// The height the rest of the panel needs (everything but the art).
float game_panel_reserved_height(const LauncherModel* m, float status_h);
// "ROM verified", "ROM not recognized", "No ROM loaded" with the media word.
void game_panel_verdict_text(const LauncherModel* m, char* out, int size);
// The browse button's text (48 bytes) and the picker title (64 bytes).
void game_panel_browse_text(const LauncherModel* m, char* out, int size);
void game_panel_pick_title(const LauncherModel* m, char* out, int size);

// The disc verdict block of disc consoles: the line's text and its icon
// (0 ok, 1 warn, 2 bad, 3 none), and the checklist rows (mark 1 ticked,
// 0 crossed, -1 none).
struct DiscChecklistRow {
  const char* key;
  char value[24];
  int mark;
};
int disc_verdict_line(const LauncherModel* m, const char** text);
int disc_checklist_rows(const LauncherModel* m, DiscChecklistRow rows[5]);
void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width);
// The BIOS notice and the MSU-1 patch offer under the browse buttons.
void draw_bios_notice(LauncherModel* m, const LauncherTheme* t, float width);
void draw_msu1_patch_block(LauncherModel* m, const LauncherTheme* t, float width);
// The ROM patch row, for the Mods view of hosts that offer ROM patching.
void draw_rom_patch(LauncherModel* m, const LauncherTheme* t);
