// Building the launcher model of one window from the host descriptor, the
// game's settings record and the proposed ROM (copying and normalising what
// the host offers, choosing the profile, seats, pad modes and picture
// defaults, the starting ROM and the netplay page); committing the edited
// settings back; switching the window's views.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"

namespace {

// Expects lo <= hi; callers that pass a count minus one check first that the count is positive.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Testing for nonzero, rather than casting, keeps a switch such as 256 from becoming 0 in eight
// bits.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

template <size_t N>
bool listed(const int (&list)[N], int v) {
  for (int x : list)
    if (x == v) return true;
  return false;
}

// A null table contains nothing, whatever count comes with it.
bool in_values(const int32_t* values, int count, int v) {
  for (int i = 0; values && i < count; i++)
    if (values[i] == v) return true;
  return false;
}

// Display names the profile table does not carry; the first match wins.
struct ProfileAlias {
  const char* name;
  const char* id;
};
const ProfileAlias kProfileAliases[] = {
    {"genesis", "genesis"}, {"nintendo", "nes"}, {"FAMICOM", "nes"}, {"FAMICOM DISK SYSTEM", "nes"}};

// The id must match exactly, letter case included; an unknown id gives null, so users of the
// profile check it first.
const LauncherSystemProfile* profile_by_id(const char* id) {
  for (int i = 0; i < launcher_profile_count(); i++)
    if (strcmp(launcher_profile_at(i)->id, id) == 0) return launcher_profile_at(i);
  return nullptr;
}

// Tries the profile table, then the aliases, then a guess from the features the host offers.
// Without a host there is nothing to guess from and "snes" is used.
const LauncherSystemProfile* choose_profile(const HalcynLauncherCHost* h) {
  if (!h) return profile_by_id("snes");
  const char* name = h->system_name ? h->system_name : "";
  if (const LauncherSystemProfile* p = launcher_profile_for_system(name)) return p;
  for (const ProfileAlias& a : kProfileAliases)
    if (lps_streq_ci(a.name, name)) return profile_by_id(a.id);
  // An unnamed console with the controls of a disc console is taken for one.
  const bool disc_like = h->offers_pad_modes || h->offers_window_size || h->offers_renderer ||
                         h->offers_internal_res || h->uses_bios;
  return profile_by_id(disc_like ? "psx" : "snes");
}

// Takes over the host's pointers as they are: strings, label tables and callbacks still belong to
// the host, so they must stay valid as long as the model is used. Switches become 0 or 1, and
// several counts are limited or zeroed when their table is missing.
void copy_host(LauncherModel* m, const HalcynLauncherCHost* h) {
  m->host = h;
  m->title = h->title ? h->title : "Unknown Game";
  m->region = h->region ? h->region : "";
  m->system_name = h->system_name;
  m->rom_sidecar_name = h->rom_sidecar_name;
  m->offers_msu1 = flag(h->offers_msu1);
  m->msu1_note = h->msu1_note;
  m->msu1_packs = h->msu1_packs;
  // A missing table forces the count to 0, so a loop over the count never touches the null
  // pointer. The same pairing is used for netplay modes, aspect labels, display layouts and
  // languages below.
  m->msu1_pack_count = h->msu1_packs ? clamp(h->msu1_pack_count, 0, 1 << 20) : 0;
  m->msu1_patch = h->msu1_patch;
  m->sram_path = h->sram_path;
  m->has_sram_path = h->sram_path != nullptr;
  m->offers_solar = flag(h->offers_solar);
  m->offers_integer_scale = flag(h->offers_integer_scale);
  m->offers_hdpack = flag(h->offers_hdpack);
  m->offers_zapper = flag(h->offers_zapper);
  m->offers_virtual_stylus = flag(h->offers_virtual_stylus);
  m->host_pak_ports = clamp(h->host_pak_ports, 0, 4);
  m->host_manages_settings = flag(h->host_manages_settings);
  m->offers_open_launcher_hotkey = flag(h->offers_open_launcher_hotkey);
  m->close_continues = flag(h->close_continues);
  m->uses_bios = flag(h->uses_bios);
  m->offers_setup_wizard = flag(h->offers_setup_wizard);

  m->renderer_labels = h->renderer_labels;
  m->renderer_count = h->renderer_count;
  m->renderer_ids = h->renderer_ids;
  m->renderer_note = h->renderer_note;
  m->internal_res_labels = h->internal_res_labels;
  m->internal_res_values = h->internal_res_values;
  m->internal_res_count = h->internal_res_count;
  m->internal_res_note = h->internal_res_note;
  m->offers_render_pipeline = flag(h->offers_render_pipeline);
  m->quality_preset_mask = h->quality_preset_mask;
  m->quality_detected = h->quality_detected;
  m->quality_apply = h->quality_apply;
  m->quality_detect = h->quality_detect;

  m->offers_mouse = flag(h->offers_mouse);
  m->offers_gyro = flag(h->offers_gyro);
  m->offers_sharp_scaling = flag(h->offers_sharp_scaling);
  m->offers_affine_filter = flag(h->offers_affine_filter);
  m->offers_frame_blend = flag(h->offers_frame_blend);
  m->offers_run_ahead = flag(h->offers_run_ahead);
  m->offers_shaders = flag(h->offers_shaders);
  // Needs both the switch and the callback table. Code that has seen netplay_enabled set may
  // therefore use m->netplay without a null check, as init_seats and init_resume do.
  m->netplay_enabled = h->netplay_on && h->netplay;
  m->netplay_ui_cb = h->netplay_ui_cb;
  m->netplay_modes = h->netplay_modes;
  m->netplay_mode_count = h->netplay_modes ? clamp(h->netplay_mode_count, 0, 16) : 0;
  m->netplay = h->netplay;
  m->mod_provider = h->mod_provider;
  m->content_provider = h->content_provider;

  m->offers_rom_patch = flag(h->offers_rom_patch);
  m->rom_patch_cache_dir = h->rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = h->rom_patch_expected_sha1;

  m->aspect_labels = h->aspect_labels;
  m->aspect_label_count = h->aspect_labels ? h->aspect_label_count : 0;
  m->aspect_row_title = h->aspect_row_title;
  m->aspect_row_note = h->aspect_row_note;
  m->aspect_owner = h->aspect_owner;
  m->offers_adaptive_view = flag(h->offers_adaptive_view);
  m->display_layout_names = h->display_layout_names;
  m->display_layout_count = h->display_layout_names ? h->display_layout_count : 0;
  m->offers_assist_tools = flag(h->offers_assist_tools);
  m->assist_labels = h->assist_labels;
  m->assist_count = clamp(h->assist_count, 0, 8);
  // The host counts actions from 1 and the model from 0, with -1 for none: with four actions, 3
  // becomes 2, while 0 or 5 becomes -1. This relies on assist_count having been limited just
  // above.
  m->assist_chord_action =
      h->assist_chord_action >= 1 && h->assist_chord_action <= m->assist_count ? h->assist_chord_action - 1 : -1;
  // A minimum below 1 counts as not given and becomes 2, while an explicit 1 is kept. The maximum
  // is then raised to the minimum if needed, so 0 and 0 give the range 2..2.
  m->ff_speed_min = h->ff_speed_min < 1 ? 2 : h->ff_speed_min;
  m->ff_speed_max = h->ff_speed_max < m->ff_speed_min ? m->ff_speed_min : h->ff_speed_max;
  m->binds_in_settings = flag(h->binds_in_settings);
  // Zero means the host did not say and gives two players; other numbers are brought into 1..8.
  m->players = h->players == 0 ? 2 : clamp(h->players, 1, 8);
  m->expected_crc32 = h->expected_crc32;
  m->check_crc32 = h->check_crc32 ? 1 : 0;
  m->sha256_digests = h->sha256_digests;
  m->sha256_count = h->sha256_digests ? h->sha256_count : 0;
  m->sha1_digests = h->sha1_digests;
  m->sha1_count = h->sha1_count;
  m->offers_pad_modes = flag(h->offers_pad_modes);
  m->offers_pad_mode_sync = flag(h->offers_pad_mode_sync);
  m->default_pad_mode = clamp(h->default_pad_mode, 0, 2);
  m->aspect_mask = h->aspect_mask;
  m->offers_widescreen = flag(h->offers_widescreen);
  m->offers_window_size = flag(h->offers_window_size);
  m->offers_renderer = flag(h->offers_renderer);
  m->offers_internal_res = flag(h->offers_internal_res);
  m->offers_texture_filter = flag(h->offers_texture_filter);
  m->offers_screen_kind = flag(h->offers_screen_kind);
  m->offers_frame_interp = flag(h->offers_frame_interp);
  m->offers_deadzone = flag(h->offers_deadzone);
  m->offers_rewind = flag(h->offers_rewind);
  m->offers_vsync = flag(h->offers_vsync);
  m->offers_fmv_filter = flag(h->offers_fmv_filter);
  m->offers_scanlines = flag(h->offers_scanlines);
  // Labels, values and a positive count belong together: if one is missing, all three are cleared,
  // so the lists cannot disagree.
  const bool filters = h->texture_filter_labels && h->texture_filter_values && h->texture_filter_count > 0;
  m->texture_filter_labels = filters ? h->texture_filter_labels : nullptr;
  m->texture_filter_values = filters ? h->texture_filter_values : nullptr;
  m->texture_filter_count = filters ? h->texture_filter_count : 0;
  m->media_label = h->media_label ? h->media_label : "ROM";
  m->language_names = h->language_names;
  m->language_count = h->language_names ? h->language_count : 0;

  // The disc set: the leading rows with a default path.
  int discs = 0;
  while (discs < 8 && h->discs[discs].default_path && h->discs[discs].default_path[0]) discs++;
  // The count stops at the first row without a path, so rows 0, 1 and 3 filled give a set of 2.
  m->disc_count = discs;
}

// Brings the remembered settings into what this host can show. It relies on the limits copy_host
// has set, such as the mode count, disc count and speed range, so it must run after it.
void normalise_settings(LauncherModel* m) {
  static const int kDepths[] = {50, 100, 150, 200};
  static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
  HalcynLauncherCSettings& s = m->settings;
  if (s.netplay_mode_index < 0 || s.netplay_mode_index >= m->netplay_mode_count) s.netplay_mode_index = 0;
  // The setting counts discs from 1 and the model from 0: with three discs, number 2 selects index
  // 1 and number 9 selects index 2. Without a disc set the selection is -1.
  m->disc_selected = m->disc_count > 0 ? clamp(s.disc_number - 1, 0, m->disc_count - 1) : -1;
  // A depth not in the list becomes 50, not its nearest neighbour: 120 turns into 50. Intervals
  // likewise fall back to 15.
  if (!listed(kDepths, s.rewind_depth)) s.rewind_depth = 50;
  if (!listed(kIntervals, s.rewind_interval)) s.rewind_interval = 15;
  if (m->offers_rom_patch) {
    // A patch counts as enabled only when there is a path to go with it.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  }
  // These texts are blanked on every start, whether or not patching is offered, so values in the
  // incoming record are not carried into the new window.
  s.rom_patch_source_path[0] = s.rom_patch_result_sha1[0] = s.rom_patch_result_crc32[0] = 0;
  // A speed below 1 means none was chosen and takes the minimum; a chosen one is clamped into the
  // host's range.
  s.ff_speed = s.ff_speed < 1 ? m->ff_speed_min : clamp(s.ff_speed, m->ff_speed_min, m->ff_speed_max);
}

// Sets up the default binds and fills gaps in the user's own. Zero stands for an empty bind in
// both tables.
void init_assist_binds(LauncherModel* m, const HalcynLauncherCHost* h) {
  HalcynLauncherCSettings& s = m->settings;
  bool host_tables = false;
  // A single nonzero entry in either host table is enough for both tables to be taken as the
  // defaults.
  for (int i = 0; h && i < 8; i++) host_tables |= h->default_assist_keys[i] != 0 || h->default_assist_pads[i] != 0;
  if (h && host_tables) {
    memcpy(m->default_assist_keys, h->default_assist_keys, sizeof m->default_assist_keys);
    memcpy(m->default_assist_pads, h->default_assist_pads, sizeof m->default_assist_pads);
    for (int i = 0; i < m->assist_count; i++) {
      // Binds the user has already set are kept; only empty ones, and only for the actions the
      // host offers, take the default.
      if (!s.assist_keys[i]) s.assist_keys[i] = m->default_assist_keys[i];
      if (!s.assist_pads[i]) s.assist_pads[i] = m->default_assist_pads[i];
    }
  } else {
    // Without host tables, the binds the window opened with become the defaults.
    memcpy(m->default_assist_keys, s.assist_keys, sizeof m->default_assist_keys);
    memcpy(m->default_assist_pads, s.assist_pads, sizeof m->default_assist_pads);
  }
}

// Gives the netplay page its starting texts and numbers. The rollback value set here is a first
// guess that init_seats and init_resume may replace, so this has to run before them.
void init_netplay_page(LauncherModel* m) {
  HalcynLauncherCSettings& s = m->settings;
  memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
  const HalcynLauncherCNetplayCallbacks* n = m->netplay;
  // A remembered name wins; the host's callback is asked only when the setting is empty.
  if (!s.netplay_name[0] && n && n->player_name) {
    char name[64];
    safe_copy(name, sizeof name, n->player_name(n->context));
    safe_copy(s.netplay_name, sizeof s.netplay_name, name);
  }
  safe_copy(m->lobby_player_name, sizeof m->lobby_player_name, s.netplay_name);
  if (n && n->default_url) safe_copy(m->lobby_server, sizeof m->lobby_server, n->default_url(n->context));
  // The title is built only from a name that is not empty, so a name of Sam gives "Sam's Lobby"
  // and no name leaves the title blank.
  if (m->lobby_player_name[0]) snprintf(m->lobby_title, sizeof m->lobby_title, "%s's Lobby", m->lobby_player_name);
  safe_copy(m->host_port_text, sizeof m->host_port_text, "7777");
  safe_copy(m->host_ip_text, sizeof m->host_ip_text, "Detecting...");
  safe_copy(m->join_ip_text, sizeof m->join_ip_text, "127.0.0.1");
  safe_copy(m->join_port_text, sizeof m->join_port_text, "7777");
  m->lobby_row = -1;
  m->lobby_input_delay = 6;
  m->lobby_prediction = 10;
  m->room_rollback = 1;
}

void init_seats(LauncherModel* m) {
  // A room needs somebody to join, so a one-player game still gets two seats.
  const int plain = m->players == 1 ? 2 : clamp(m->players, 1, 8);
  m->netplay_room_seats = plain;
  const HalcynLauncherCNetplayCallbacks* n = m->netplay;
  if (m->netplay_enabled && n->create_max_slots) {
    const int slots = n->create_max_slots(n->context, 0);
    // An answer below 2 is ignored and the count from the player number stands; an answer of 12 is
    // cut to 8.
    if (slots >= 2) m->netplay_room_seats = slots > 8 ? 8 : slots;
  }
  if (n && n->create_default_rollback) {
    // The seat count must be settled first because it is passed along here. A negative answer
    // expresses no preference and leaves rollback as it was.
    const int rollback = n->create_default_rollback(n->context, m->netplay_room_seats);
    if (rollback >= 0) m->room_rollback = rollback != 0;
  }
}

// Settles the pad mode of all eight seats in one of three ways: the host's default when modes are
// not synced, a check against the profile's list, or a plain 1 or 2 when the profile has no list.
void init_pad_modes(LauncherModel* m) {
  if (!m->offers_pad_modes) return;
  HalcynLauncherCSettings& s = m->settings;
  const LauncherSystemProfile* p = m->profile;
  for (int i = 0; i < 8; i++) {
    if (!m->offers_pad_mode_sync) {
      s.pad_mode[i] = m->default_pad_mode;
    } else if (p && p->pad_modes && p->pad_mode_count > 0) {
      bool known = false;
      for (int k = 0; k < p->pad_mode_count; k++) known |= p->pad_modes[k].id == s.pad_mode[i];
      // A remembered mode this console does not know is replaced by the first one in the profile's
      // list.
      if (!known) s.pad_mode[i] = p->pad_modes[0].id;
    } else {
      if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
      // Comes after the zero test so that it has the last word: a seat with source 1 ends up in
      // mode 2 whatever was remembered.
      if (s.source[i] == 1) s.pad_mode[i] = 2;
    }
  }
}

// Forces each picture setting the host offers onto a value the launcher can show; several of those
// not offered are left alone.
void init_picture(LauncherModel* m) {
  static const int kWidths[] = {960, 1280, 1600, 1920};
  static const int kInterp[] = {0, 90, 120, 144, 165, 240};
  HalcynLauncherCSettings& s = m->settings;
  if (m->aspect_labels && m->aspect_label_count > 0) {
    // Here the aspect is an index into the host's labels, so it is bounded by their count; the
    // mask below is looked at only when there are no labels.
    s.aspect = clamp(s.aspect, 0, m->aspect_label_count - 1);
  } else if (m->aspect_mask) {
    if (s.aspect < 1) s.aspect = 0;
    else if (!launcher_model_aspect_offered(m, s.aspect))
      s.aspect = launcher_model_aspect_offered(m, 1) && s.aspect != 1 ? 1 : 0;
  }
  s.display_layout = m->display_layout_count > 0 ? clamp(s.display_layout, 0, m->display_layout_count - 1) : 0;
  if (m->offers_window_size && !listed(kWidths, s.window_width)) s.window_width = 960;
  if (m->offers_internal_res) {
    s.supersampling = clamp(s.supersampling, 1, 4);
    if (m->internal_res_values && m->internal_res_count > 0 &&
        !in_values(m->internal_res_values, m->internal_res_count, s.internal_res))
      s.internal_res = m->internal_res_values[0];
  }
  if (m->offers_screen_kind) {
    // The profile's number of kinds is used when it has one, else 4; the setting is an index, so
    // the highest allowed is one less.
    const int kinds = m->profile && m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count : 4;
    s.screen_kind = clamp(s.screen_kind, 0, kinds - 1);
  }
  if (m->offers_texture_filter) s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
  if (m->offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;

  launcher_model_apply_renderer_settings(m);
  if (m->offers_frame_interp && !listed(kInterp, s.interp_fps)) s.interp_fps = 0;
  // Vsync runs from 1 to 3 with no zero, so a blank record ends up as 1.
  if (m->offers_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  if (m->language_names && m->language_count > 0) s.language = clamp(s.language, 0, m->language_count - 1);
}

void init_input(LauncherModel* m) {
  HalcynLauncherCSettings& s = m->settings;
  if (m->offers_deadzone) {
    // Integer division rounds down to a step of 5 before the limit applies: 23 becomes 20, and 73
    // becomes 70 and then 50. The first player's value is used for both.
    const int dz = clamp(s.deadzone[0] / 5 * 5, 0, 50);
    s.deadzone[0] = s.deadzone[1] = dz;
  }
  if (m->offers_mouse) {
    // A sensitivity of zero or less marks mouse settings that were never filled in, so the whole
    // group gets its defaults, including the first player's source. Otherwise just the sensitivity
    // is limited and the user's other choices stay.
    if (s.mouse_sensitivity <= 0.0f) {
      s.source[0] = 1;
      s.mouse_enabled = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_binds[0] = 0;
      s.mouse_binds[1] = 2;
      s.mouse_binds[2] = -1;
    } else {
      s.mouse_sensitivity = clampf(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  // Zero or less again means not set and gives 1.0; a set value is held between 0.25 and 4.
  if (m->offers_gyro)
    s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clampf(s.gyro_sensitivity, 0.25f, 4.0f);
  // Zero stands for not set and becomes 8; clamping it directly would have given 1.
  if (m->profile && m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : clamp(s.ws_cells, 1, 16);
}

void init_rom(LauncherModel* m, const char* default_rom) {
  char chosen[1024];
  // A path the user named is never swapped for a remembered one: the
  // launcher opens on it and says what is wrong with it.
  if (m->host && m->host->rom_named_by_user && default_rom && *default_rom)
    safe_copy(chosen, sizeof chosen, default_rom);
  else lm_pick_initial_rom(default_rom, m->rom_sidecar_name, chosen, sizeof chosen);
  launcher_model_set_rom(m, chosen);
  launcher_model_password_reload(m);
  for (int slot = 0; slot < 2; slot++)
    if (m->settings.memcard_path[slot][0]) {
      char path[512];
      // The path is copied out first, so that the setter is not handed a pointer into the same
      // settings record it is called to update.
      safe_copy(path, sizeof path, m->settings.memcard_path[slot]);
      launcher_model_set_memcard_path(m, slot, path);
    }
}

// Reopens the netplay page when the host asks to resume. It must run after launcher_model_init has
// reset the view to 0, or that reset would undo it.
void init_resume(LauncherModel* m, const HalcynLauncherCHost* h) {
  if (!h || !h->resume_netplay || !m->netplay_enabled) return;
  // Going through the view switch, rather than setting the field, also tells the host's netplay
  // callback that the page is active.
  launcher_model_set_view(m, 3);
  m->lobby_browser_live = 1;
  const HalcynLauncherCNetplayCallbacks* n = m->netplay;
  // If the lobby is gone, the user still lands on the list, with the page's defaults untouched.
  if (!n->in_lobby || !n->in_lobby(n->context)) return;
  safe_copy(m->resume_endpoint_text, sizeof m->resume_endpoint_text, h->resume_endpoint);
  m->resume_endpoint_valid = m->resume_endpoint_text[0] != 0;
  if (n->rollback_get) m->room_rollback = n->rollback_get(n->context) != 0;
  if (n->input_delay_get) {
    const int delay = n->input_delay_get(n->context);
    // A delay below 2 is not taken over; it gives 6, the same start value init_netplay_page uses.
    m->lobby_input_delay = delay < 2 ? 6 : delay;
  }
}

void init_setup_wizard(LauncherModel* m, const HalcynLauncherCHost* h) {
  if (!m->offers_setup_wizard) return;
  m->toolchain_auto_download = 1;
  // A host without a toolchain has nothing to wait for and counts as ready. One that has a
  // toolchain but no check function counts as not ready.
  m->toolchain_ready = !h->setup_has_toolchain || (h->toolchain_check && h->toolchain_check());
  m->setup_wizard_open = !launcher_model_can_finish_setup(m);
  // With the toolchain ready the wizard starts at page 1, passing over page 0.
  m->setup_wizard_page = m->toolchain_ready ? 1 : 0;
}

void init_labels(LauncherModel* m) {
  // The profile's button count is capped at 24 before it is used as an index into the label
  // arrays.
  const int buttons = m->profile ? (m->profile->button_count < 24 ? m->profile->button_count : 24) : 0;
  for (int b = 0; b < buttons; b++) {
    // Player one's first twelve buttons show their default keys; the rest, and all of player
    // two's, start as "(unbound)".
    safe_copy(m->key_labels[0][b], 32, b < 12 ? launcher_p1_default_key(b) : "(unbound)");
    safe_copy(m->key_labels[1][b], 32, "(unbound)");
    safe_copy(m->pad_labels[0][b], 32, "(unbound)");
    safe_copy(m->pad_labels[1][b], 32, "(unbound)");
  }
  for (auto& label : m->hotkey_labels) label[0] = 0;
}

}  // namespace

// Builds the whole model from nothing in a fixed order: host data, then the user's settings, then
// corrections that depend on both. Host and settings may each be null; the fallback values set
// first then remain.
void launcher_model_init(LauncherModel* m, const HalcynLauncherCSettings* settings, const HalcynLauncherCHost* host,
                         const char* default_rom_path) {
  if (!m) return;
  // Whatever the model held is wiped without being released, and the fields whose resting value is
  // not zero are set again right after.
  memset(m, 0, sizeof *m);
  m->players = 2;
  m->assist_chord_action = -1;
  m->media_label = "ROM";
  m->title = "Unknown Game";
  m->region = "";
  m->ff_speed_min = 2;
  m->ff_speed_max = 2;
  m->disc_selected = -1;
  m->content_status.progress = -1;
  if (host) copy_host(m, host);
  if (settings) m->settings = *settings;
  if (host) launcher_model_custom_content_poll(m);

  normalise_settings(m);
  init_assist_binds(m, host);
  HalcynLauncherCSettings& s = m->settings;
  if (m->offers_sharp_scaling) {
    s.linear_filter = s.linear_filter ? 1 : 0;
    // The two filters exclude each other and linear wins: with both remembered as on, sharp
    // scaling is switched off.
    s.sharp_scaling = s.sharp_scaling && !s.linear_filter ? 1 : 0;
  }
  if (m->offers_frame_blend) s.frame_blend = s.frame_blend ? 1 : 0;
  if (m->offers_run_ahead) s.run_ahead = clamp(s.run_ahead, 0, 4);
  init_netplay_page(m);
  if (host && host->default_settings) {
    m->default_settings = *host->default_settings;
    m->defaults_available = 1;
  }
  s.adaptive_view = m->offers_adaptive_view && s.adaptive_view ? 1 : 0;
  for (int& on : s.memcard_enabled) on = on >= 0 ? 1 : 0;

  // The profile has to be chosen before the steps below, since the player limit, pad modes,
  // picture, input and labels all read it.
  m->profile = choose_profile(host);
  // The player count is cut to what the console takes before init_seats derives the room size from
  // it.
  if (m->profile && m->players > m->profile->players) m->players = m->profile->players;
  init_seats(m);
  init_pad_modes(m);
  for (int port = 0; port < 4; port++) lm_inspect_tpak(m, port);
  init_picture(m);
  init_input(m);
  init_rom(m, default_rom_path);

  m->view = 0;
  m->exit_action = 0;
  m->config_player = 0;
  launcher_model_refresh_bios_status(m);
  init_resume(m, host);
  init_setup_wizard(m, host);
  init_labels(m);
}

// The ROM choice is persisted even when the caller passes no settings record to copy into.
void launcher_model_commit(const LauncherModel* m, HalcynLauncherCSettings* settings) {
  if (!m) return;
  if (settings) *settings = m->settings;
  lm_persist_cart_rom(m);
}

// All view changes should come through here, because entering and leaving the netplay pages has
// side effects. An unknown view, or view 10 without custom content, leaves the current one in
// place.
void launcher_model_set_view(LauncherModel* m, int view) {
  if (!m || view < 0 || view > 10) return;
  if (view == 10 && !launcher_model_custom_content_available(m)) return;
  const bool netplay_page = view == 3 || view == 7 || view == 8 || view == 9;
  // The host is told once on entry; moving among views 3, 7, 8 and 9 afterwards does not call it
  // again.
  if (netplay_page && m->netplay_enabled && !m->netplay_ui_active) {
    m->netplay_ui_active = 1;
    if (m->netplay_ui_cb) m->netplay_ui_cb(1);
  }
  // Netplay ends only on the way back to view 0: going from view 3 to view 2 keeps it active.
  if (view == 0 && m->netplay_ui_active) {
    m->netplay_ui_active = 0;
    if (m->netplay_ui_cb) m->netplay_ui_cb(0);
  }
  if (m->view == 3 && view != 3) {
    m->lobby_browser_live = 0;
    // The list's sentence (why the last room ended, a refused join) is
    // about the list: it does not follow the user into a room or back.
    m->np.status[0] = 0;
  }
  // Set last, because the test for leaving view 3 still needs the old value.
  m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int player) {
  if (!m) return;
  // The player is counted from 0, and a number outside the eight seats goes to the nearest one.
  m->config_player = clamp(player, 0, 7);
  launcher_model_set_view(m, 2);
}
