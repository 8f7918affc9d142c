// The launcher library's flat interface as a game uses it: the settings
// record the game owns (the launcher edits a copy and hands it back), the
// host descriptor the game fills (what it offers: identity expectations,
// players, feature gates, text lists, callback tables), the window entry with
// its relaunch target and the INI key writer. The callback tables and their
// rows live in halcyn_launcher_providers.h and halcyn_launcher_netplay.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/halcyn_launcher_netplay.h"

struct HalcynLauncherCModProvider;
struct HalcynLauncherCCustomContentProvider;

// The persistent settings, one flat record; fields in the launcher's order.
// Per-player arrays have 8 entries, per-button arrays 24.
struct HalcynLauncherCSettings {
  int32_t output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL (a shader preset selects 2)
  int32_t window_scale;   // 1..8 (the launcher offers 1..6)
  int32_t fullscreen;     // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect;
  int32_t linear_filter;
  int32_t widescreen;  // the "16:9 fixed" view
  int32_t enable_audio;
  int32_t audio_freq;  // Hz, 8000..96000
  int32_t volume;      // 0..100
  int32_t source[8];   // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone[8];  // percent
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t aspect;        // aspect index
  int32_t window_width;  // 960, 1280, 1600 or 1920
  int32_t renderer_index;
  int32_t supersampling;
  int32_t aa_samples;
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interp;
  int32_t interp_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t tpak_state[4];  // 1 on, -1 off, 0 default (on with a cartridge ROM)
  int32_t mouse_enabled;
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_binds[3];
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t ws_cells;
  int32_t adaptive_view;
  char netplay_name[64];
  HalcynLauncherCNetplayLaunch netplay_launch;  // cleared at every launcher start
  char pad_guid[8][40];
  float gyro_sensitivity;
  int32_t sharp_scaling;
  int32_t affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source;
  int32_t solar_manual_level;
  int32_t solar_full_sun;
  int32_t display_layout;
  int32_t geometry_correction;
  int32_t perspective_texturing;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t key_binds[8][24];
  int32_t pad_binds[8][24];
  int32_t ff_speed;
  int32_t assist_keys[8];  // the game's [0] and [1]: quick save and quick load
  int32_t assist_pads[8];
  int32_t rewind_depth;
  int32_t rewind_interval;
  char shader_path[512];
  int32_t fmv_filter;  // 1..4
  int32_t vsync;       // 1 on, 2 off, 3 adaptive
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_source_path[512];
  char rom_patch_result_sha1[41];
  char rom_patch_result_crc32[9];
  int32_t rewind_enabled;
  int32_t disc_number;
  int32_t virtual_stylus;
  int32_t frame_blend;
  int32_t run_ahead;  // 0..4
  char renderer_name[64];
  int32_t pad_device_plus1[8];
  int32_t scanlines;
  int32_t scanline_strength;
  int32_t netplay_mode_index;
  int32_t internal_res;
  int32_t zapper_mouse;
  int32_t zapper_crosshair;
  int32_t render_thread;  // the five render-pipeline options
  int32_t present_thread;
  int32_t render_pipeline;
  int32_t smooth_motion;
  int32_t dynamic_res;
  int32_t quality_preset;  // 1..4 a preset, 5 "Custom"
  int32_t quality_base;
  char msu1_pack[64];
};

// One soundtrack of the host's MSU-1 list.
struct HalcynLauncherCMsu1Pack {
  const char* id;
  const char* label;
};

// One row of a multi-disc set; the set ends at the first row without a path.
struct HalcynLauncherCDisc {
  int32_t number;  // 0 or less: slot index + 1
  const char* label;
  const char* default_path;
};

// The callbacks of the media, BIOS and setup items (other consoles' hosts).
// Every job callback gets the host's setup user data first; `job` is the
// record the progress callback takes back.
using HalcynLauncherCProgressFn = void (*)(void* job, float progress, const char* text);
// Disc prepare with progress, rebuild, movie-playback optimise, movie-timing apply.
using HalcynLauncherCJobFn = int (*)(void* user, const char* path, char* result_path, int result_size, char* message,
                                     int message_size, HalcynLauncherCProgressFn progress, void* job);
// Disc prepare without progress.
using HalcynLauncherCSimpleJobFn = int (*)(void* user, const char* path, char* result_path, int result_size,
                                           char* message, int message_size);
// Toolchain ensure: mode 0 from the zip in `extra_path`, 1 install, 2 update.
using HalcynLauncherCToolchainFn = int (*)(void* user, int mode, const char* extra_path, char* message,
                                           int message_size, HalcynLauncherCProgressFn progress, void* job);
// BIOS prepare of the BIOS at `bios`.
using HalcynLauncherCBiosPrepareFn = int (*)(void* user, const char* bios, char* message, int message_size,
                                             HalcynLauncherCProgressFn progress, void* job);

// The host's own status texts of the preparation jobs; null takes the
// launcher's wording.
struct HalcynLauncherCJobTexts {
  const char* disc_prepare;   // while a disc is prepared
  const char* disc_ready;     // a disc prepared, no rebuild follows
  const char* sources_ready;  // a disc prepared, the rebuild follows
  const char* rebuild;        // while the game is rebuilt
  const char* build_done;     // a rebuild (or optimise, or timing apply) finished
  const char* pgo_optimize;
  const char* fmv_timing;
  const char* bios_ready;
};

// What the game offers the launcher. Zeroed, then filled by the game; a zero
// switch or a null pointer always means "not offered".
struct HalcynLauncherCHost {
  const char* title;
  const char* region;
  uint32_t expected_crc32;
  int32_t check_crc32;
  const uint8_t (*sha256_digests)[32];
  uint64_t sha256_count;
  const char* const* sha1_digests;  // 40 hexadecimal digits each, either case
  uint64_t sha1_count;
  int32_t offers_widescreen;
  int32_t players;
  int32_t offers_msu1;
  const char* msu1_note;
  const char* msu1_patch;  // path of the host's MSU-1 IPS patch
  const char* sram_path;
  const char* system_name;  // platform display name: selects the profile
  const char* console_tag;
  const char* ini_path;
  const char* bind_store_path;
  int32_t offers_pad_modes;
  int32_t offers_pad_mode_sync;
  int32_t default_pad_mode;
  int32_t aspect_mask;  // bit 1: 16:9, bit 2: 21:9 (4:3 always)
  int32_t offers_window_size;
  int32_t offers_renderer;
  int32_t offers_internal_res;
  int32_t offers_texture_filter;
  int32_t offers_screen_kind;
  int32_t offers_frame_interp;
  int32_t uses_bios;
  int32_t offers_deadzone;
  const char* media_label;
  const char* const* language_names;
  int32_t language_count;
  const char* const* aspect_labels;
  int32_t aspect_label_count;
  const char* const* renderer_labels;
  int32_t renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  int32_t offers_mouse;
  int32_t offers_integer_scale;
  int32_t offers_hdpack;
  int32_t offers_solar;
  int32_t offers_adaptive_view;
  int32_t netplay_on;
  const HalcynLauncherCNetplayCallbacks* netplay;
  int32_t resume_netplay;
  const char* resume_endpoint;
  const char* rom_sidecar_name;
  const HalcynLauncherCModProvider* mod_provider;
  int32_t offers_gyro;
  int32_t offers_sharp_scaling;
  int32_t offers_affine_filter;
  const char* const* display_layout_names;
  int32_t display_layout_count;
  int32_t offers_rewind;
  int32_t offers_vsync;
  const char* aspect_row_title;
  const char* aspect_row_note;
  const HalcynLauncherCSettings* default_settings;
  int32_t offers_assist_tools;
  int32_t binds_in_settings;
  const char* const* assist_labels;
  int32_t assist_count;
  int32_t offers_shaders;
  int32_t offers_fmv_filter;
  int32_t default_assist_keys[8];
  int32_t default_assist_pads[8];
  int32_t ff_speed_min;
  int32_t ff_speed_max;
  const char* icon_path;
  int32_t offers_frame_blend;
  int32_t offers_run_ahead;
  int32_t host_manages_settings;
  int32_t offers_open_launcher_hotkey;
  int32_t offers_scanlines;
  const char* const* netplay_modes;
  int32_t netplay_mode_count;
  const char* const* internal_res_labels;
  const int32_t* internal_res_values;
  int32_t internal_res_count;
  const char* internal_res_note;
  int32_t offers_render_pipeline;
  void (*netplay_ui_cb)(int active);
  int32_t assist_chord_action;  // 1-based
  uint32_t quality_preset_mask;  // bits 0-3: presets 1-4
  int32_t quality_detected;
  void (*quality_apply)(int preset, HalcynLauncherCSettings* settings);
  int (*quality_detect)(void);
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  const HalcynLauncherCMsu1Pack* msu1_packs;
  int32_t msu1_pack_count;
  const HalcynLauncherCCustomContentProvider* content_provider;
  // The launcher entry's own switches.
  int32_t close_continues;  // resume mode: no settings load, PLAY reads "RESUME"
  int32_t settings_loaded;  // the host filled the settings from ini_path: no second load
  int32_t offers_display_aspect;
  int32_t hide_soundtrack_picker;
  // Media, BIOS, card, pak, password and setup items (other consoles).
  int (*sbi_resolve)(const char* image, const char* sbi, char* out_path, int out_size, char* message,
                     int message_size);
  int32_t offers_rom_patch;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  HalcynLauncherCDisc discs[8];
  int (*disc_identify)(const char* image, void* record);  // the 272-byte identity record
  void* bios_user;
  int (*bios_verify)(void* user, const char* bios, const char* image, void* record);  // 176-byte record
  int (*bios_check)(const char* bios, void* record);
  const char* bios_label;
  const char* bios_file_name;
  const char* bios_status_label;
  const char* const* bios_patterns;
  int32_t bios_pattern_count;
  const char* bios_filter;
  int (*memcard_inspect)(const char* path, void* record);                      // 24-byte record
  int (*tpak_inspect)(const char* rom, const char* save, void* record);        // 152-byte record
  int32_t host_pak_ports;
  int32_t offers_zapper;
  int32_t offers_virtual_stylus;
  const char* password_record_file;
  int64_t password_record_offset;
  int64_t password_record_min_size;
  const char* password_text_file;
  int32_t offers_setup_wizard;
  void* setup_user;
  HalcynLauncherCJobFn disc_prepare;                // with progress; wins over the simple one
  HalcynLauncherCSimpleJobFn disc_prepare_simple;
  HalcynLauncherCBiosPrepareFn bios_prepare;
  const char* bios_prepare_title;
  const char* bios_prepare_note;
  const char* bios_prepare_button;
  const char* bios_prepare_status;
  HalcynLauncherCJobFn rebuild;
  HalcynLauncherCJobFn pgo_optimize;
  HalcynLauncherCJobFn fmv_timing_apply;
  int (*toolchain_check)(void);
  HalcynLauncherCToolchainFn toolchain_ensure;
  HalcynLauncherCJobTexts job_texts;
  int32_t rebuild_after_disc;
  int32_t relaunch_after_build;
  int32_t setup_needs_build;
  int32_t setup_has_toolchain;
  int32_t host_persists_setup;
  void (*setup_persist)(void* user, const char* image, const char* bios);
  void (*disc_set_persist)(void* user, const char* const* paths, int count, const char* bios);
  // The cartridge image's size in bytes (0: any size); a pick of another
  // size, other than this plus a 512-byte copier header, is refused before
  // it is read, and the verdict says so.
  uint64_t rom_expected_size;
  const char* rom_expected_name;  // "Sorvex (USA)": the image the size rule names
  // The default ROM was named by the user (a command-line path): the
  // launcher opens on it, and on its verdict, even when it does not open.
  int32_t rom_named_by_user;
  // What sets the aspect instead of the Aspect ratio row right now (a mod's
  // name), or null when the row's choice applies: the row is then replaced
  // by one line saying so.
  const char* (*aspect_owner)(void);
};

// Results of the window entry.
enum {
  kHalcynLauncherPlay = 0,
  kHalcynLauncherQuit = 1,
  kHalcynLauncherUnavailable = 2,
  kHalcynLauncherRelaunch = 3,
};

// Runs the launcher window until the user leaves; the chosen ROM path goes
// into `out` (0 and 3), else see the result codes above.
int halcyn_launcher_run_window(const char* window_title, HalcynLauncherCSettings* settings,
                               const HalcynLauncherCHost* host, const char* program_folder,
                               const char* default_rom, char* out, int out_size);

// Sets `key` in `section` of the INI file to "key = value" (null value:
// empty), replacing the value of the key's live line (its spacing and
// trailing comment kept), else adding it at the end of its section (adding
// the section when missing); a commented-out line is a comment like any
// other and stays as it is. Every other line stays. Section, key and value must be single lines (the
// key not empty, the section without "]"), else nothing is written; a file
// that exists but cannot be read whole is left alone; the file is replaced
// atomically. 1 when written; 0 otherwise, and for a file that could not
// be read or replaced the reason is kept (and printed once on stderr) as
// "Could not save settings to PATH: REASON".
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
// The last such reason ("" when none), and its reset.
const char* launcher_ini_last_error(void);
void launcher_ini_clear_error(void);
// Notes a failed settings write of another writer (the bind files) the same
// way; `platform_error` is the platform's "what PATH: REASON" text. 0.
int launcher_ini_note_write_failure(const char* path, const char* platform_error);
// A write of that file succeeded: its reason, if it is the one kept, goes.
void launcher_ini_note_write_success(const char* path);

// Edits in place a file whose readers take a key's first copy wherever it
// stands (launcher-window.ini, the network settings): each key's value set
// by the shared INI key writer, every other byte kept, one atomic
// replacement and none at all when the file already holds every value. A
// missing file starts from `fresh` (null: empty). Keys and values are
// single lines the readers read back (the caller checks). 1 when the file
// holds the values; 0 with the platform's reason in err ("not saved: PATH
// is not a regular file", "cannot ... PATH: REASON").
int launcher_file_set_keys(const char* path, const char* fresh, int count, const char* const* keys,
                           const char* const* values, char* err, size_t err_cap);
// The same for a one-line file (rom.cfg): its first line set to `line`, its
// line end and the rest kept.
int launcher_file_set_first_line(const char* path, const char* line, char* err, size_t err_cap);

// Copies the executable a relaunch result (3) asks for: 1, or 0 for a null
// buffer, a zero size or no target.
int halcyn_launcher_relaunch_exe(char* buffer, int size);
// Leaves SDL initialised when the launcher window closes.
void halcyn_launcher_set_preserve_sdl(int preserve);
// A window-size file value: a whole number 200..16384 followed only by
// blanks, tabs or line ends; 0 otherwise.
unsigned launcher_window_dimension(const char* text);
// Reads launcher-window.ini (null: none) into the logical size, keys in any
// case, the first copy of each winning; a value missing or unreadable is
// its default (1100 or 880) and leaves the other's in force.
void launcher_window_file_read(const char* path, int* w, int* h);
