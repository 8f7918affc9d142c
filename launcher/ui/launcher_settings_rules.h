// The deciding rules of the settings page, the controller pages and the
// small panels of other consoles, as plain functions over the model: which
// layout, which rows, which columns, which texts. The panels draw what these
// answer, so the rules are checked without a toolkit or GL.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherSystemProfile;

// ---- Settings page -------------------------------------------------------------------------

// Two columns when (A - S) / 2 reaches the "Affine background smoothing"
// width + 150 + 3 S; the column width goes to `column`.
bool settings_two_columns(float avail, float space_m, float affine_text_w, float* column);
// Any of the twelve "extended" offers: the extended video sequence.
bool video_panel_extended(const LauncherModel* m);
bool video_panel_tall(const LauncherModel* m);
bool audio_panel_tall(const LauncherModel* m);
bool aspect_row_shown(const LauncherModel* m);

// The rows of the video panel in drawing order.
enum VideoRow {
  kRowWindowScale,
  kRowWindowSize,
  kRowRenderThread,
  kRowFullscreen,
  kRowScreenLayout,
  kRowAspect,
  kRowIntegerScale,
  kRowScalingFilter,
  kRowLinearFilter,
  kRowTextureFilter,
  kRowAffine,
  kRowFrameBlend,
  kRowRunAhead,
  kRowVsyncCheck,
  kRowVsyncCombo,
  kRowShader,
  kRowHdPack,
  kRowRenderer,
  kRowInternalRes,
  kRowSupersampling,
  kRowDynamicRes,
  kRowAntialiasing,
  kRowFmvFilter,
  kRowPerspective,
  kRowScreenModel,
  kRowScanlines,
  kRowFrameInterp,
  kRowSkipFmv,
  kRowRewind,
};
constexpr int kVideoRowMax = 32;
// Fills `out` with the rows drawn for the model; answers their count.
int video_panel_rows(const LauncherModel* m, VideoRow* out, int max);
// The FMV row shows a disabled "Nearest" (antialiasing offered and off).
bool fmv_row_nearest(const LauncherModel* m);

struct SettingsChoice {
  int value;
  const char* text;
};
extern const SettingsChoice kScaleChoices[6];
extern const SettingsChoice kFullscreenChoices[3];
extern const SettingsChoice kRunAheadChoices[5];
extern const SettingsChoice kVsync[3];
extern const SettingsChoice kDynamicResMin[4];
// The entry's text, or "" for a value outside the table.
const char* settings_choice_text(const SettingsChoice* table, int count, int value);
// What the window-scale combo shows and hands back: below 2 counts as 1.
int settings_scale_shown(int stored);
// The lowest dynamic resolution shown: values outside the table are 720.
int settings_dynamic_min_shown(int stored);

// Where a settings-list panel goes: 0 skipped, 1 the right column walk,
// 2 the full-width hotkeys panel at the end.
int settings_panel_slot(const char* id, int column, bool psx);

// ---- Audio and hotkeys -------------------------------------------------------------------

// "%d%%" of the volume (32 bytes).
void audio_volume_text(int volume, char* out, size_t size);
// The offered hotkeys: the profile's mask (0x7FF without one) with the solar
// and open-launcher bits the host adds.
uint32_t hotkeys_offered(const LauncherModel* m);
// The hotkey table's columns: width / 280, kept to 1..3.
int hotkeys_columns(float avail);
// The MSU-1 soundtrack whose id is chosen; -1 for none (the custom folder).
int msu1_chosen_pack(const LauncherModel* m);

// ---- Pad codes and controller pages ---------------------------------------------------

void settings_pad_label(int code, char* out, size_t size);
const char* settings_pad_button_label(int button);
// The button shown in cell j of the bind grid; `columns` gets the table's
// column count (the profile's grid, else width / column width in 1..4).
int bind_grid_button(const LauncherSystemProfile* p, int count, int j, float avail, float column_w, int* columns);
bool bind_grid_fixed(const LauncherSystemProfile* p, int count);
// The deadzone slider's top: 50, or 100 from a stored 51.
int deadzone_slider_max(int stored);
// The auto map's status line (button name given) or its release notice.
void automap_status_text(int step, int total, const char* button, bool pad_mode, bool waiting_release, char* out,
                         size_t size);
// The controller card's title: "PLAYER n", or "PLAYER seat / NETPLAY" for
// player 0 with netplay on (seat from the launch record or the lobby).
void player_card_title(const LauncherModel* m, int player, char* out, size_t size);
// The card's player: the tab, back to 0 when not below the visible count.
int player_tab_clamp(int tab, int visible);
// The pad picture a card shows: 0 `pad`, 1 analog, 2 digital.
int player_pad_picture(const LauncherModel* m, int player);

// ---- Assist tools and other consoles ----------------------------------------------------

bool assist_speed_slider_shown(const LauncherModel* m);
bool assist_shortcut_table_shown(const LauncherModel* m);
// The Transfer Pak panel's ports (at most four, in port order).
int tpak_panel_ports(const LauncherModel* m, int out[4]);
// Cards per row and the card width for the available width.
int tpak_cards_per_row(float avail, float gap, int cards, float* card_w);
// The host-named BIOS form's status text and whether it is a warning.
void bios_status_text(const LauncherModel* m, char* out, size_t size, bool* warn);
// The full-sun slider's value: 900 for a stored value not above 0.
int solar_full_sun_shown(int stored);
// Whether the model's profile id is `id`.
bool settings_profile_is(const LauncherModel* m, const char* id);
