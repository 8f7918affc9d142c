// The launcher model: the state of one launcher window in one flat record,
// the static per-console system profiles it points to, the launcher's fixed
// name tables, and every model operation: building and committing the
// model and its views, the settings pages, ROM selection, the custom-content
// glue, ROM and MSU-1 patches, save RAM and peripherals, discs and BIOS,
// preparation jobs and the setup wizard. The launcher pages change the model
// only through these operations (and the few fields they read directly).
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/halcyn_launcher.h"
#include "launcher/halcyn_launcher_providers.h"
#include "launcher/launcher_netplay_page.h"
#include "launcher/launcher_rom_verdict.h"

struct LauncherModel;

struct LauncherButton {
  const char* name;
  int32_t id;  // the binding index
};

struct LauncherPadMode {
  int32_t id;
  const char* label;
  int32_t button_count;
};

// Static, read-only description of one console.
struct LauncherSystemProfile {
  const char* id;
  const char* display_name;
  const char* media_label;
  const LauncherButton* buttons;
  int32_t button_count;
  const char* pad_picture;
  const char* pad_picture_analog;
  const char* pad_picture_digital;
  int32_t players;
  int32_t key_slots;  // 2: a second key per button
  const LauncherPadMode* pad_modes;
  int32_t pad_mode_count;
  int32_t tpak_ports;
  int32_t save_kind;  // 0 none, 1 save RAM, 2 memory cards
  int (*memcard_inspector)(const char* path, void* record);
  int32_t ws_cells_offered;
  int32_t disc_based;
  int (*disc_identify)(LauncherModel* model, void* record);
  uint32_t hotkey_mask;  // bit n: hotkey n offered
  const char* const* dashboard_panels;  // null-ended
  const char* const* settings_panels;
  const char* const* controller_panels;
  const char* const* screen_kinds;
  int32_t screen_kind_count;
  const char* const* file_patterns;
  int32_t file_pattern_count;
  const char* picker_text;
  const char* renderer_labels[2];
  int32_t language_row;
  const char* brand_picture;
  const char* wordmark_picture;
  // Controller-page layout.
  int32_t gamepad_bindings;  // the page offers gamepad bindings
  const int32_t* bind_order;  // button rows in display order
  int32_t bind_columns;
  int32_t bind_rows;
  int32_t verdict_layout;  // 1: the disc verdict block
  int32_t memcard_slots;
};

// The disc identity record a host or profile identifier fills (272 bytes).
struct LauncherDiscIdentity {
  char game_id[16];
  char region[8];
  int32_t identified;
  int32_t status;  // 0 nothing identified, 3 rejected: both block PLAY
  int32_t value1;
  int32_t netplay_verified;
  char fingerprint[65];
  char title[160];
  char pad_[3];
  int32_t value2;
};
static_assert(sizeof(LauncherDiscIdentity) == 272, "disc identity record");

struct LauncherModel {
  // 1. Identity.
  const char* title;
  const char* region;
  const char* system_name;
  const char* rom_sidecar_name;
  // 2. Host copies for media and other consoles. The media, BIOS, card, pak
  // and setup callbacks are read through the descriptor itself.
  const HalcynLauncherCHost* host;
  uint8_t offers_msu1;
  const char* msu1_note;
  const HalcynLauncherCMsu1Pack* msu1_packs;
  int32_t msu1_pack_count;
  const char* msu1_patch;
  const char* sram_path;
  uint8_t has_sram_path;
  uint8_t offers_solar;
  uint8_t offers_integer_scale;
  uint8_t offers_hdpack;
  uint8_t offers_zapper;
  uint8_t offers_virtual_stylus;
  int32_t host_pak_ports;  // 0..4
  uint8_t host_manages_settings;
  uint8_t offers_open_launcher_hotkey;
  uint8_t close_continues;
  uint8_t uses_bios;
  uint8_t offers_setup_wizard;
  // 3. Render choices.
  const char* const* renderer_labels;
  int32_t renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  const char* const* internal_res_labels;
  const int32_t* internal_res_values;
  int32_t internal_res_count;
  const char* internal_res_note;
  uint8_t offers_render_pipeline;
  uint32_t quality_preset_mask;
  int32_t quality_detected;
  void (*quality_apply)(int preset, HalcynLauncherCSettings* settings);
  int (*quality_detect)(void);
  HalcynLauncherCSettings quality_snapshot;
  uint8_t quality_snapshot_taken;
  // 4. Feature switches and tables.
  uint8_t offers_mouse;
  uint8_t offers_gyro;
  uint8_t offers_sharp_scaling;
  uint8_t offers_affine_filter;
  uint8_t offers_frame_blend;
  uint8_t offers_run_ahead;
  uint8_t offers_shaders;
  uint8_t netplay_enabled;
  uint8_t netplay_ui_active;
  void (*netplay_ui_cb)(int active);
  const char* const* netplay_modes;
  int32_t netplay_mode_count;
  const HalcynLauncherCNetplayCallbacks* netplay;
  const HalcynLauncherCModProvider* mod_provider;
  const HalcynLauncherCCustomContentProvider* content_provider;
  // 5. Custom-content state: the provider's last status as the poll saw it
  // and the review form with the user's answers.
  char content_message[256];  // the launcher's own last error or notice
  HalcynLauncherCCustomContentStatus content_status;
  uint32_t content_attempts;  // imports asked for (run or refused at once), for the script driver
  uint8_t review_ready;
  int32_t review_field_count;
  HalcynLauncherCCustomContentField review_fields[256];
  HalcynLauncherCCustomContentValue review_values[256];
  // 6. ROM patch state.
  uint8_t offers_rom_patch;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  char rom_patch_status[256];
  char patched_rom_path[512];
  char patched_rom_sha1[41];
  uint8_t msu1_patch_offer;
  uint8_t msu1_patch_handled;
  // 7. Host capability block.
  const char* const* aspect_labels;
  int32_t aspect_label_count;
  const char* aspect_row_title;
  const char* aspect_row_note;
  const char* (*aspect_owner)(void);
  uint8_t offers_adaptive_view;
  const char* const* display_layout_names;
  int32_t display_layout_count;
  uint8_t offers_assist_tools;
  const char* const* assist_labels;
  int32_t assist_count;
  int32_t assist_chord_action;  // 0-based, -1 none
  int32_t ff_speed_min;
  int32_t ff_speed_max;
  int32_t default_assist_keys[8];
  int32_t default_assist_pads[8];
  uint8_t binds_in_settings;
  int32_t players;
  uint32_t expected_crc32;
  int32_t check_crc32;
  const uint8_t (*sha256_digests)[32];
  uint64_t sha256_count;
  const char* const* sha1_digests;
  uint64_t sha1_count;
  uint8_t offers_pad_modes;
  uint8_t offers_pad_mode_sync;
  int32_t default_pad_mode;
  int32_t aspect_mask;
  uint8_t offers_widescreen;
  uint8_t offers_window_size;
  uint8_t offers_renderer;
  uint8_t offers_internal_res;
  uint8_t offers_texture_filter;
  uint8_t offers_screen_kind;
  uint8_t offers_frame_interp;
  uint8_t offers_deadzone;
  uint8_t offers_rewind;
  uint8_t offers_vsync;
  uint8_t offers_fmv_filter;
  uint8_t offers_scanlines;
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  const char* media_label;
  const char* const* language_names;
  int32_t language_count;
  const LauncherSystemProfile* profile;
  // 8. ROM verdict and disc set.
  uint8_t rom_chosen;
  char rom_path[512];
  char rom_sha1_text[41];
  char rom_display_name[128];
  char rom_size_label[48];
  uint8_t crc32_matched;
  uint8_t sha256_matched;
  uint8_t sha1_matched;
  char media_status[256];
  char rom_reason[192];  // why a chosen cartridge image is not verified; empty otherwise
  char sram_status[256];  // the last save import's outcome, under the save row
  char disc_paths[8][512];
  char disc_labels[8][32];
  int32_t disc_count;
  int32_t disc_selected;
  LauncherDiscIdentity disc_identity;  // its status is the disc verdict 0..3
  // The disc verdict checklist beyond the identity (disc consoles' hosts).
  uint8_t disc_iso_header_ok;
  int32_t disc_sbi_state;  // 0 not needed, 1 missing, 2 found
  uint8_t checks_disc_tracks;
  int32_t disc_track_count;
  uint8_t disc_tracks_ok;
  char disc_tracks_message[256];
  // BIOS state (other consoles).
  uint8_t bios_ready;
  uint8_t bios_flag2;
  uint8_t bios_needs_regen;
  char bios_message[256];
  uint8_t bios_builtin;
  uint8_t bios_unusable;
  uint8_t bios_confirm_open;
  char bios_requested_path[512];
  uint8_t bios_switch_pending;
  char bios_previous_path[512];
  uint8_t bios_play_prompt_open;
  // Preparation job state (other consoles' hosts).
  uint8_t job_running;
  float job_pulse;
  float job_progress;  // -1 indeterminate
  char job_title[128];
  char job_status[256];
  uint8_t pgo_confirm_open;
  uint8_t fmv_timing_confirm_open;
  // First-run setup wizard state.
  uint8_t regen_from_wizard;
  uint8_t setup_wizard_open;
  int32_t setup_wizard_page;
  uint8_t toolchain_auto_download;
  uint8_t toolchain_ready;
  uint8_t toolchain_update_available;
  uint8_t toolchain_update_skipped;
  char toolchain_zip[512];
  uint8_t build_done;
  char built_exe_path[1024];
  // Peripheral inspection and media records.
  uint16_t memcard_used_mask[2];
  uint8_t memcard_formatted[2];
  uint8_t memcard_valid[2];
  uint8_t memcard_inspected[2];
  uint8_t tpak_info[4][152];
  uint8_t tpak_info_valid[4];
  uint8_t zapper_mouse_on;
  uint8_t zapper_crosshair_on;
  char mods_status[256];
  char password_text[128];
  // 9-10. The editable settings and the defaults snapshot.
  HalcynLauncherCSettings settings;
  HalcynLauncherCSettings default_settings;
  uint8_t defaults_available;
  // 11. Interface state.
  int32_t view;         // 0..10
  int32_t exit_action;  // 0 none, 1 play, 2 quit, 3 relaunch
  int32_t config_player;
  uint8_t skip_confirm_open;
  // Binding capture: which row waits for which kind of input.
  uint8_t capture_active;
  int32_t capture_index;
  int32_t capture_slot;  // 0 first key slot, 1 second
  uint8_t capture_pad;   // waits for a pad button, not a key
  uint8_t map_all_active;
  uint8_t map_all_pad;
  int32_t map_all_step;  // 0..23
  uint8_t capture_allows_mouse;
  uint8_t camera_capture_active;
  int32_t camera_capture_action;  // 0..11
  uint8_t assist_capture;
  uint8_t hotkey_capture_active;
  int32_t hotkey_capture_index;  // 0..17
  uint8_t restore_confirm_open;
  int32_t netplay_room_seats;
  int32_t pad_device_index[8];
  char pad_display_name[8][64];
  char key_labels[8][24][32];
  char alt_key_labels[8][24][32];
  char pad_labels[8][24][32];
  char camera_labels[12][32];
  char hotkey_labels[18][32];
  // Bindings whose last change could not be written: their labels say
  // "Not saved" through every refresh until a change is written.
  uint8_t key_unsaved[8][24];
  uint8_t pad_unsaved[8][24];
  uint8_t hotkey_unsaved[18];
  // The settings as config.ini holds them as far as the window knows, the
  // record when its changes were last written, and the rows of the
  // settings table whose last change could not be written: they say "Not
  // saved" until a write of theirs succeeds.
  HalcynLauncherCSettings settings_on_disk;
  HalcynLauncherCSettings settings_tried;
  uint8_t settings_unsaved[28];
  char lobby_player_name[64];
  char lobby_server[256];
  char lobby_title[96];
  char host_port_text[16];
  char host_ip_text[64];
  char join_ip_text[64];
  char join_port_text[16];
  int32_t lobby_row;
  uint8_t lobby_browser_live;
  uint8_t resume_endpoint_valid;
  char resume_endpoint_text[96];
  int32_t lobby_input_delay;
  int32_t lobby_prediction;
  uint8_t room_rollback;
  uint8_t lobby_manual_delay;       // the host fixes the delay instead of the automatic one
  uint8_t lobby_manual_prediction;  // the host fixes the prediction
  // 12. Window frame state: what the header shows, the session's lobby
  // flags the frame keeps in step, and what the entry hands back.
  const char* subtitle;
  const char* credits;
  char box_art_path[512];  // empty: the default box art
  uint8_t settings_supported;
  uint8_t in_lobby;
  uint8_t lobby_settings_request;
  uint8_t lobby_mods_request;
  char relaunch_exe[512];  // what a relaunch starts
  // 13. Mods and custom-content page state: the search shared by both mod
  // views, the selections they repair each frame, and a picked content
  // path waiting for the import confirmation.
  char mod_search[96];
  int32_t mod_selected_package;
  int32_t mod_selected_feature;
  uint8_t mods_view;  // 0 Features, 1 Installed packages
  uint8_t content_import_pending;
  char content_pending_type[96];
  char content_pending_path[1024];
  char content_pending_name[128];
  // 14. Video and audio offers of other consoles' hosts that the host
  // descriptor does not carry (zero for this game), and the lowest dynamic
  // resolution the video panel writes itself (1 native, else a height).
  uint8_t offers_supersampling;
  uint8_t offers_antialiasing;
  uint8_t offers_perspective;
  uint8_t offers_skip_fmv;
  uint8_t offers_spu_hq;
  uint8_t offers_dynamic_res;
  int32_t dynamic_res_min;
  // The pad capture waits for the pad to come to rest before it listens.
  uint8_t capture_release_wait;
  // Controller-page and dashboard offers of other consoles' hosts (zero for
  // this game): bindings hidden, the separate Transfer Pak layout, the
  // identity panel with its name and note, an experimental aspect choice.
  uint8_t hide_bindings;
  uint8_t tpak_layout;
  uint8_t offers_identity;
  char online_name[64];
  const char* identity_note;
  uint8_t aspect_experimental;
  // The assist tools page's switch and the host's description of it.
  int32_t assist_enabled;
  const char* assist_description;
  // The audio output devices the back end lists at the start of a run.
  char audio_devices[16][128];
  int32_t audio_device_count;
  // 15. The netplay pages' state.
  LauncherNetplayPage np;
};

// Largest patched image the model lets an applier produce.
constexpr size_t kLauncherPatchMaxOutput = 64u << 20;

// ---- Profiles and name tables -----------------------------------------------------
int launcher_profile_count();
const LauncherSystemProfile* launcher_profile_at(int index);
// The profile whose display name equals `name` ignoring ASCII case; null for none.
const LauncherSystemProfile* launcher_profile_for_system(const char* name);
const char* launcher_view_name(int id);
const char* launcher_hotkey_name(int id);
const char* launcher_button_name(int id);
// Display names of player 1's default keys for buttons 0-11 ("?" outside).
const char* launcher_p1_default_key(int id);
int lps_streq_ci(const char* a, const char* b);
// The file-name part of a path (after the last "/" or "\\").
const char* lm_file_part(const char* path);
// Whether the path names a file that opens for reading.
bool lm_file_opens(const char* path);
size_t safe_copy(char* dst, size_t size, const char* text);

// ---- ROM accessors and disc slots ---------------------------------------------------
const char* launcher_model_rom_path(LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int launcher_model_rom_verified(const LauncherModel* m);
int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int i);
const char* launcher_model_disc_label(LauncherModel* m, int i);
const char* launcher_model_disc_path(const LauncherModel* m, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i);
int launcher_model_disc_ready(const LauncherModel* m, int i);
int launcher_model_discs_ready_count(const LauncherModel* m);

// ---- ROM selection and verification ---------------------------------------------------
void launcher_model_set_rom(LauncherModel* m, const char* path);
int launcher_model_can_launch(const LauncherModel* m);
// The initial image: the default path when it opens, else the remembered ones.
void lm_pick_initial_rom(const char* default_rom, const char* sidecar_name, char* out, size_t size);
int lm_try_cached_rom_name(const char* sidecar_name, char* out);
int lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size);
int lm_same_cache_name(const char* a, const char* b);
int lm_path_stem(const char* path, char out[128]);
void lm_persist_cart_rom(const LauncherModel* m);
// Test seam: the executable path the sidecar reader and writer use (null: real).
void launcher_set_exe_path_for_test(const char* path);

// ---- Settings operations ------------------------------------------------------------------
void launcher_model_cycle_scale(LauncherModel* m);
void launcher_model_set_scale(LauncherModel* m, int s);
const char* launcher_model_scale_label(const LauncherModel* m);
int launcher_model_cycle_fullscreen(LauncherModel* m);
void launcher_model_set_fullscreen(LauncherModel* m, int v);
int launcher_model_toggle_fullscreen(LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
void launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
void launcher_model_toggle_affine_filter(LauncherModel* m);
void launcher_model_toggle_frame_blend(LauncherModel* m);
void launcher_model_set_run_ahead(LauncherModel* m, int n);
void launcher_model_cycle_freq(LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int d);
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);

void launcher_model_toggle_widescreen(LauncherModel* m);
void launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);
int launcher_model_aspect_offered(const LauncherModel* m, int kind);
void launcher_model_cycle_aspect(LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
void launcher_model_cycle_display_layout(LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
int launcher_model_ws_cells_delta(LauncherModel* m, int d);
const char* launcher_model_ws_cells_label(const LauncherModel* m);

int launcher_model_renderer_count(const LauncherModel* m);
int launcher_model_renderer_offered(const LauncherModel* m);
const char* launcher_model_renderer_id(const LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i);
const char* launcher_model_renderer_label(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int i);
void launcher_model_set_renderer_id(LauncherModel* m, const char* id);
void launcher_model_toggle_renderer(LauncherModel* m);
void launcher_model_apply_renderer_settings(LauncherModel* m);
int launcher_model_render_pipeline_offered(const LauncherModel* m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* m);
int launcher_model_quality_offered(const LauncherModel* m);
const char* launcher_model_quality_label(int i);
void launcher_model_quality_select(LauncherModel* m, int p);
void launcher_model_quality_redetect(LauncherModel* m);
void launcher_model_quality_track(LauncherModel* m);

int launcher_model_internal_resolution_offered(const LauncherModel* m);
int launcher_model_internal_resolution_count(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i);
int launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
void launcher_model_set_internal_resolution(LauncherModel* m, int i);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
void launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
void launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
int launcher_model_normalize_texture_filter(const LauncherModel* m, int v);
void launcher_model_toggle_texture_filter(LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);
int launcher_model_toggle_geometry_correction(LauncherModel* m);
void launcher_model_toggle_perspective_texturing(LauncherModel* m);
int launcher_model_geometry_correction_inert(const LauncherModel* m);
void launcher_model_cycle_screen_kind(LauncherModel* m);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
void launcher_model_toggle_scanlines(LauncherModel* m);
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int p);
int launcher_model_scanline_strength_pct(const LauncherModel* m);
void launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);

void launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
void launcher_model_cycle_vsync(LauncherModel* m);
void launcher_model_set_vsync(LauncherModel* m, int v);
void launcher_model_toggle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
void launcher_model_toggle_spu_hq(LauncherModel* m);
void launcher_model_toggle_skip_fmv(LauncherModel* m);
int launcher_model_toggle_turbo_loads(LauncherModel* m);
int launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);

int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);

// ---- Input sources and binding capture (launcher_capture.cpp) -----------------------------
int launcher_model_cycle_player_src(LauncherModel* m, int p);
void launcher_model_set_source(LauncherModel* m, int p, int kind, int device, const char* name, const char* guid);
const char* launcher_model_player_src_label(const LauncherModel* m, int p);
void launcher_model_set_pad_mode(LauncherModel* m, int p, int mode);
int launcher_model_active_button_count(const LauncherModel* m, int p);
void launcher_model_deadzone_delta(LauncherModel* m, int p, int d);
void launcher_model_set_deadzone(LauncherModel* m, int p, int v);
void launcher_model_set_mouse_source(LauncherModel* m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float s);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, int button, int action);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float s);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);
int launcher_model_begin_capture(LauncherModel* m, int i);
int launcher_model_begin_capture_slot(LauncherModel* m, int i, int slot);
int launcher_model_begin_pad_capture(LauncherModel* m, int i);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int i, int pad);
void launcher_model_set_captured_key(LauncherModel* m, int code);
void launcher_model_set_captured_pad(LauncherModel* m, int code);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int action, int button);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int h);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int a);
void launcher_model_cancel_camera_capture(LauncherModel* m);
void launcher_model_reset_player_bindings(LauncherModel* m, int p);
void launcher_model_reset_assist_bindings(LauncherModel* m);
// The user text of a relay start error code; null for others.
const char* launcher_model_relay_error_text(const char* code, int flag);

// ---- Building the model, committing it, views (launcher_init.cpp) ------------------------
void launcher_model_init(LauncherModel* m, const HalcynLauncherCSettings* settings, const HalcynLauncherCHost* host,
                         const char* default_rom_path);
void launcher_model_commit(const LauncherModel* m, HalcynLauncherCSettings* settings);
// Writes the settings rows changed since the last call to config.ini at
// once (the window calls it every frame), so that a change that cannot be
// written is marked while the user still sees it; nothing when the record
// is as it was.
void launcher_model_save_settings_changes(LauncherModel* m);
// 1 while the last change of the settings field (a member of m->settings)
// could not be written.
int launcher_model_setting_unsaved(const LauncherModel* m, const void* field);
void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_open_config(LauncherModel* m, int player);

// ---- Custom-content glue (launcher_content.cpp) -----------------------------------------
int launcher_model_custom_content_available(const LauncherModel* m);
int launcher_model_custom_content_busy(const LauncherModel* m);
int launcher_model_custom_content_review_available(const LauncherModel* m);
void launcher_model_custom_content_poll(LauncherModel* m);
bool launcher_model_custom_content_import(LauncherModel* m, const char* type_id, const char* path,
                                          const char* option);
int launcher_model_custom_content_review_submit(LauncherModel* m);
int launcher_model_custom_content_review_cancel(LauncherModel* m);
// Asks a running import (state 1) to stop before its next step; the poll
// then shows the provider's outcome. 1 when the provider took the request.
int launcher_model_custom_content_cancel(LauncherModel* m);
int launcher_model_custom_content_open_folder(LauncherModel* m, const char* type_id);

// ---- ROM patch and MSU-1 patch (launcher_patch.cpp) --------------------------------------
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
int launcher_model_prepare_rom_patch(LauncherModel* m);
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);
// The whole file in a new buffer (1 byte for an empty file) the caller frees.
int lm_read_whole_file(const char* path, uint8_t** out, size_t* size);
// The cache name of a prepared copy: 0 when it does not fit 511 characters.
int lm_patch_cache_name(const char* folder, const char* rom_path, const char* rom_sha1, const char* patch_sha1,
                        char* out, size_t size);
// The MSU-1 patched file name beside the ROM: game.sfc gives game.msu1.sfc.
int lm_msu1_patched_name(const char* rom_path, char* out, size_t size);
// Writes bytes to "<path>.tmp" and renames it over the path: 1, or 0 with
// the temporary file removed (-1 open failed, -2 short write, -3 rename).
int lm_write_replace(const char* path, const uint8_t* data, size_t size, int* why);

// ---- Peripherals and media records (launcher_media.cpp) ----------------------------------
void launcher_model_import_sram(LauncherModel* m, const char* path);
void launcher_model_clear_sram(LauncherModel* m);
// Raw copy: 1 when every byte arrived, 0 otherwise (the target may be partial).
int lm_copy_file(const char* from, const char* to);
void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder);
int launcher_model_set_msu1_pack(LauncherModel* m, const char* name);
int launcher_model_preset_count(const LauncherModel* m);
int launcher_model_apply_preset(LauncherModel* m, const char* name);
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);
int launcher_model_visible_player_count(const LauncherModel* m);
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);
int launcher_model_multitap_available(const LauncherModel* m);
int launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int launcher_model_multitap_analog_available(const LauncherModel* m);
int launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
int launcher_model_memcard_blocks_used(LauncherModel* m, int slot);
int launcher_model_pak_ports(const LauncherModel* m);
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int port);
int launcher_model_tpak_enabled(const LauncherModel* m, int port);
void launcher_model_toggle_tpak(LauncherModel* m, int port);
void lm_inspect_tpak(LauncherModel* m, int port);
int launcher_model_virtual_stylus_available(const LauncherModel* m);
int launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
void launcher_model_set_solar_source(LauncherModel* m, int source);
void launcher_model_set_solar_manual_step(LauncherModel* m, int level);
void launcher_model_set_solar_full_sun(LauncherModel* m, int value);
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder);
void launcher_model_password_reload(LauncherModel* m);
int launcher_model_password_commit(LauncherModel* m, const char* text);

// ---- Discs and BIOS (launcher_disc.cpp) ---------------------------------------------------
// The game id of the fallback disc identity, when nothing identifies a disc.
extern const char kLauncherFallbackDiscSerial[11];
void launcher_model_select_disc(LauncherModel* m, int slot);
void launcher_model_set_disc_path(LauncherModel* m, int slot, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* m);
// Part of choosing an image: the slot of the chosen image and its identity.
void lm_match_disc_slot(LauncherModel* m);
void lm_refresh_disc_identity(LauncherModel* m);
int launcher_model_bios_applies(const LauncherModel* m);
int launcher_model_bios_missing(const LauncherModel* m);
void launcher_model_refresh_bios_status(LauncherModel* m);
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
int launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
void launcher_model_bios_play_use_openbios(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
int launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
int launcher_model_netplay_disc_ok(const LauncherModel* m);
// A pending BIOS switch: completed by a job's success, rolled back by its failure.
void lm_complete_bios_switch(LauncherModel* m);
void lm_rollback_bios_switch(LauncherModel* m);

// ---- Preparation jobs (launcher_jobs.cpp) ---------------------------------------------------
int launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
int launcher_model_begin_bios_prepare(LauncherModel* m);
void launcher_model_poll_prepare_disc(LauncherModel* m);
// Starts a job of `kind` on `input` (mode and extra path for the toolchain);
// 1 when the worker started.
int lm_start_job(LauncherModel* m, int kind, const char* input, int mode, const char* extra, const char* title,
                 const char* status);
// Test seams: the thread start (null: a real detached thread; a seam
// answers 0 to refuse) and the reset of the process-wide job record.
using LauncherThreadStartFn = int (*)(void (*entry)(void*), void* arg);
void launcher_jobs_set_thread_start_for_test(LauncherThreadStartFn fn);
void launcher_jobs_reset_for_test();

// ---- First-run setup wizard and sidecars (launcher_setup.cpp) --------------------------------
int launcher_model_setup_media_confirm_only(const LauncherModel* m);
int launcher_model_setup_needs_bios_regen(const LauncherModel* m);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int launcher_model_can_start_bios_regen(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
int launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
int launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
// The regeneration of accept, the wizard's start and the PLAY prompt.
void lm_run_bios_regen(LauncherModel* m);
void lm_persist_setup_sidecars(LauncherModel* m);
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value);
// The executable's folder (null seam: the real one); false when unknown.
bool lm_exe_folder(char* out, size_t size);
