// The settings and controller pages' deciding rules (see the header). Only
// SDL's gamepad name tables are used here; nothing draws.
#include "launcher/ui/launcher_settings_rules.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"

// Answers what the pages should show from the model and a few plain numbers, handing results back
// as return values or through out pointers. video_panel_extended chooses between two row orders,
// and video_panel_rows then walks the chosen one and leaves out rows that are not offered. Stored
// settings go through small value tables, while pad codes are turned into text by
// settings_pad_label with the help of settings_pad_button_label. Nothing is kept between calls, so
// answers follow the model's current state, and a changed setting can add or remove a row on the
// next call.
const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const SettingsChoice kFullscreenChoices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The value is not the index: "Off" is stored as 2 yet comes first. Look entries up by `value`, as
// settings_choice_text does.
const SettingsChoice kVsync[3] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
// settings_dynamic_min_shown accepts exactly the values in this table, so an entry added here is
// accepted there too.
const SettingsChoice kDynamicResMin[4] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}};

namespace {

// A null model, profile or profile id counts as no match; `id` itself must not be null, since
// strcmp reads it.
bool profile_is(const LauncherModel* m, const char* id) {
  return m && m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

}  // namespace

// ---- Settings page -------------------------------------------------------------------------

bool settings_two_columns(float avail, float s, float affine_w, float* column) {
  // One column's width once the gap `s` between the two is taken off. With avail 1000, s 20 and
  // affine_w 200 it is 490, above the 410 needed, so there are two columns; with avail 800 it is
  // 390, so there is one column of 800.
  const float half = (avail - s) * 0.5f;
  const bool two = half >= affine_w + 150 + 3 * s;
  if (column) *column = two ? half : avail;
  return two;
}

// Reads `m` without a null test. offers_dynamic_res is not on the list, so the row it adds also
// needs one of these offers.
bool video_panel_extended(const LauncherModel* m) {
  return m->offers_window_size || launcher_model_renderer_offered(m) || m->offers_internal_res ||
         m->offers_supersampling || m->offers_antialiasing || m->offers_texture_filter || m->offers_screen_kind ||
         m->offers_scanlines || m->offers_fmv_filter || m->offers_frame_interp || m->offers_skip_fmv ||
         m->offers_perspective || m->offers_rewind;
}

bool aspect_row_shown(const LauncherModel* m) {
  return m && ((m->aspect_labels && m->aspect_label_count > 0) || m->aspect_mask != 0);
}

// The short sequence has window scale, fullscreen and one filter row in every case. The optional
// rows make the panel tall, except the render thread row; sharp scaling counts although it swaps
// the filter row instead of adding one.
bool video_panel_tall(const LauncherModel* m) {
  return video_panel_extended(m) || aspect_row_shown(m) || m->offers_shaders || m->offers_sharp_scaling ||
         m->offers_affine_filter || m->offers_frame_blend || m->offers_vsync || m->offers_run_ahead ||
         m->offers_integer_scale || m->offers_hdpack || m->display_layout_count > 0;
}

bool audio_panel_tall(const LauncherModel* m) {
  return (m->msu1_packs && m->msu1_pack_count > 0) || m->offers_spu_hq ||
         (m->language_names && m->language_count > 0) || m->audio_device_count > 0;
}

int video_panel_rows(const LauncherModel* m, VideoRow* out, int max) {
  int n = 0;
  // Rows past `max` are dropped without notice and not counted, so the result is the number
  // stored. The longest sequence has 23 rows, which fits in kVideoRowMax.
  auto add = [&](VideoRow r) {
    if (n < max) out[n++] = r;
  };
  const bool layouts = m->display_layout_count > 0;
  // The short sequence is not a subset of the extended one: the render thread row exists only
  // here, vsync is a checkbox instead of a combo, and affine comes before frame blend. A new row
  // may have to be added to both.
  if (!video_panel_extended(m)) {
    add(kRowWindowScale);
    if (launcher_model_render_pipeline_offered(m)) add(kRowRenderThread);
    add(kRowFullscreen);
    if (layouts) add(kRowScreenLayout);
    if (aspect_row_shown(m)) add(kRowAspect);
    if (m->offers_integer_scale) add(kRowIntegerScale);
    add(m->offers_sharp_scaling ? kRowScalingFilter : kRowLinearFilter);
    if (m->offers_affine_filter) add(kRowAffine);
    if (m->offers_frame_blend) add(kRowFrameBlend);
    if (m->offers_run_ahead) add(kRowRunAhead);
    if (m->offers_vsync) add(kRowVsyncCheck);
    if (m->offers_shaders) add(kRowShader);
    if (m->offers_hdpack) add(kRowHdPack);
    return n;
  }
  add(m->offers_window_size ? kRowWindowSize : kRowWindowScale);
  if (m->offers_integer_scale) add(kRowIntegerScale);
  if (launcher_model_renderer_offered(m)) add(kRowRenderer);
  // Internal resolution and supersampling share one place; when both are offered, internal
  // resolution wins.
  if (launcher_model_internal_resolution_offered(m)) add(kRowInternalRes);
  else if (m->offers_supersampling) add(kRowSupersampling);
  // Depends on current settings as well as on the offer, so this row comes and goes as the user
  // changes the renderer or the internal resolution. The frame interpolation row below follows the
  // renderer in the same way.
  if (m->offers_dynamic_res && m->settings.renderer_index == 1 && m->settings.internal_res != 1) add(kRowDynamicRes);
  add(kRowFullscreen);
  if (layouts) add(kRowScreenLayout);
  if (aspect_row_shown(m)) add(kRowAspect);
  // Exactly one filter row is drawn: sharp scaling goes before the texture filter, and the linear
  // filter is the fallback.
  add(m->offers_sharp_scaling ? kRowScalingFilter : m->offers_texture_filter ? kRowTextureFilter : kRowLinearFilter);
  if (m->offers_frame_blend) add(kRowFrameBlend);
  if (m->offers_antialiasing) add(kRowAntialiasing);
  if (m->offers_fmv_filter) add(kRowFmvFilter);
  if (m->offers_affine_filter) add(kRowAffine);
  if (m->offers_shaders) add(kRowShader);
  if (m->offers_perspective) add(kRowPerspective);
  if (m->offers_screen_kind) add(kRowScreenModel);
  if (m->offers_scanlines) add(kRowScanlines);
  if (m->offers_frame_interp && m->settings.renderer_index != 0) add(kRowFrameInterp);
  if (m->offers_vsync) add(kRowVsyncCombo);
  if (m->offers_skip_fmv) add(kRowSkipFmv);
  if (m->offers_rewind) add(kRowRewind);
  if (m->offers_run_ahead) add(kRowRunAhead);
  if (m->offers_hdpack) add(kRowHdPack);
  return n;
}

bool fmv_row_nearest(const LauncherModel* m) { return m->offers_antialiasing && m->settings.aa_samples == 0; }

// Searches by value, so 2 in kVsync gives "Off" from index 0. `count` must not exceed the table's
// length.
const char* settings_choice_text(const SettingsChoice* table, int count, int value) {
  for (int i = 0; i < count; i++)
    if (table[i].value == value) return table[i].text;
  return "";
}

int settings_scale_shown(int stored) { return stored < 2 ? 1 : stored; }

// A stored 1 is kept, because "Native" is in the table; a stored 900 shows as 720.
int settings_dynamic_min_shown(int stored) {
  for (const SettingsChoice& c : kDynamicResMin)
    if (c.value == stored) return stored;
  return 720;
}

// Video and audio give 0 whatever their column. Hotkeys ignore the column too and depend on `psx`
// alone; other ids need column 1 exactly.
int settings_panel_slot(const char* id, int column, bool psx) {
  if (!id || !id[0] || strcmp(id, "video") == 0 || strcmp(id, "audio") == 0) return 0;
  if (strcmp(id, "hotkeys") == 0) return psx ? 1 : 2;
  return column == 1 ? 1 : 0;
}

// ---- Audio and hotkeys -------------------------------------------------------------------

void audio_volume_text(int volume, char* out, size_t size) { snprintf(out, size, "%d%s", volume, "%"); }

uint32_t hotkeys_offered(const LauncherModel* m) {
  // 0x7FF is bits 0 to 10, and 0x3800 adds bits 11 to 13. Without a profile, a solar host gets
  // 0x3FFF, and 0x13FFF once the open-launcher bit 16 joins. A null model gives plain 0x7FF.
  uint32_t mask = m && m->profile ? m->profile->hotkey_mask : 0x7FFu;
  if (m && m->offers_solar) mask |= 0x3800u;
  if (m && m->offers_open_launcher_hotkey) mask |= 1u << 16;
  return mask;
}

int hotkeys_columns(float avail) {
  // The cast drops the fraction: 559 gives one column, 560 gives two, and 1200 would give four but
  // is held at three.
  const int n = (int)(avail / 280.0f);
  return n < 1 ? 1 : n > 3 ? 3 : n;
}

int msu1_chosen_pack(const LauncherModel* m) {
  // No stored id means no pack. A stored id that matches none of the listed packs ends in -1 as
  // well.
  if (!m->msu1_packs || !m->settings.msu1_pack[0]) return -1;
  for (int i = 0; i < m->msu1_pack_count; i++)
    if (m->msu1_packs[i].id && strcmp(m->msu1_packs[i].id, m->settings.msu1_pack) == 0) return i;
  return -1;
}

// ---- Pad codes -------------------------------------------------------------------------------

const char* settings_pad_button_label(int button) {
  // The range test comes before the cast, so a number outside SDL's buttons becomes the word
  // "button" instead of reaching SDL.
  const char* s = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                      ? SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button)
                      : nullptr;
  if (!s || !s[0]) return "button";
  // SDL's names on the left, the names shown on the right; names not listed pass through as SDL
  // spells them.
  static const char* const kRenames[5][2] = {{"back", "select"},
                                             {"leftstick", "l3"},
                                             {"rightstick", "r3"},
                                             {"leftshoulder", "l1"},
                                             {"rightshoulder", "r1"}};
  for (const auto& r : kRenames)
    if (strcmp(s, r[0]) == 0) return r[1];
  return s;
}

// The code's range tells its kind: 0 and below is unbound, 1 to 99 is a button plus one, 100 to
// 999 is an axis with a direction, and from 1000 on it is a set of buttons held together. The
// tests must stay in rising order.
void settings_pad_label(int code, char* out, size_t size) {
  if (!out || !size) return;
  char scratch[96];
  if (code <= 0) {
    snprintf(scratch, sizeof scratch, "(unbound)");
  } else if (code < 100) {
    snprintf(scratch, sizeof scratch, "%s", settings_pad_button_label(code - 1));
  } else if (code < 1000) {
    // Two codes per axis, with the lowest bit as direction: 100 is axis 0 "-", 101 is axis 0 "+",
    // and 105 gives 52 - 50 = axis 2, "rightx+".
    const int axis = (code >> 1) - 50;
    const char* name = axis >= 0 && axis < SDL_CONTROLLER_AXIS_MAX
                           ? SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis)
                           : nullptr;
    snprintf(scratch, sizeof scratch, "%s%s", name && name[0] ? name : "axis", (code & 1) ? "+" : "-");
  } else {
    // One bit per button: 1003 leaves 3, bits 0 and 1, shown as "a + b". Code 1000 has no bits and
    // ends as "(unbound)" below.
    const uint32_t bits = (uint32_t)(code - 1000);
    scratch[0] = 0;
    for (int b = 0; b < 32; b++) {
      if (!((bits >> b) & 1)) continue;
      // Appends at the current end. Since snprintf terminates within the buffer, `used` stays
      // below its size and a long combination is merely cut off.
      const size_t used = strlen(scratch);
      snprintf(scratch + used, sizeof scratch - used, "%s%s", used ? " + " : "", settings_pad_button_label(b));
    }
    if (!scratch[0]) snprintf(scratch, sizeof scratch, "(unbound)");
  }
  snprintf(out, size, "%s", scratch);
}

// ---- Controller pages -----------------------------------------------------------------------

bool bind_grid_fixed(const LauncherSystemProfile* p, int count) {
  // The profile's grid counts only if it has a cell for exactly `count` buttons; otherwise
  // bind_grid_button falls back to columns by width.
  return p && p->bind_order && p->bind_columns > 0 && p->bind_rows > 0 && count == p->bind_columns * p->bind_rows;
}

int bind_grid_button(const LauncherSystemProfile* p, int count, int j, float avail, float column_w, int* columns) {
  if (bind_grid_fixed(p, count)) {
    const int c = p->bind_columns, r = p->bind_rows;
    if (columns) *columns = c;
    // Cells are numbered along rows, but bind_order is stored column by column. With 3 columns and
    // 4 rows, cell 4 is row 1, column 1, so it reads entry 1 + 1 * 4 = 5.
    return p->bind_order[j / c + (j % c) * r];
  }
  // Without a fixed grid the buttons keep their own order: 700 wide at 200 per column gives three
  // columns. A column width of 0 or less gives one.
  int c = column_w > 0 ? (int)(avail / column_w) : 1;
  c = c < 1 ? 1 : c > 4 ? 4 : c;
  if (columns) *columns = c;
  return j;
}

int deadzone_slider_max(int stored) { return stored >= 51 ? 100 : 50; }

void automap_status_text(int step, int total, const char* button, bool pad_mode, bool waiting_release, char* out,
                         size_t size) {
  // The release notice goes before the prompt, but just in pad mode; with the keyboard
  // waiting_release has no effect.
  if (pad_mode && waiting_release) {
    snprintf(out, size, "Auto Map - release the controller to continue");
    return;
  }
  snprintf(out, size, "Auto Map %d/%d - press %s%s", step, total, button ? button : "",
           pad_mode ? " on the controller" : "");
}

void player_card_title(const LauncherModel* m, int player, char* out, size_t size) {
  const char* word = launcher_i18n_text("PLAYER");
  if (player != 0 || !m->netplay_enabled) {
    snprintf(out, size, "%s %d", word, player + 1);
    return;
  }
  // 0 means "not known yet", which works because seats are stored here counted from 1.
  int seat = 0;
  const HalcynLauncherCNetplayCallbacks* np = m->netplay;
  // The launch record is asked first; the member list is searched by name only if the record gives
  // no seat.
  if (np && np->fill_launch) {
    HalcynLauncherCNetplayLaunch rec;
    memset(&rec, 0, sizeof rec);
    if (np->fill_launch(np->context, &rec) && rec.launched && rec.local_seat >= 0) seat = rec.local_seat + 1;
  }
  if (!seat && np) {
    const char* name = m->lobby_player_name[0] ? m->lobby_player_name
                       : np->player_name              ? np->player_name(np->context)
                                                      : nullptr;
    if (np->member_count && np->member_get && name && name[0]) {
      const int count = np->member_count(np->context);
      for (int i = 0; i < count && !seat; i++) {
        HalcynLauncherCNetplayMember row;
        memset(&row, 0, sizeof row);
        // The first member with the player's name decides. A negative seat falls back to the list
        // position: entry 2 with seat -1 becomes seat 3.
        if (np->member_get(np->context, i, &row) && strcmp(row.name, name) == 0) seat = (row.seat < 0 ? i : row.seat) + 1;
      }
    }
  }
  snprintf(out, size, "%s %d / %s", word, seat ? seat : 1, launcher_i18n_text("NETPLAY"));
}

int player_tab_clamp(int tab, int visible) { return tab >= visible || tab < 0 ? 0 : tab; }

int player_pad_picture(const LauncherModel* m, int player) {
  const LauncherSystemProfile* p = m->profile;
  if (!p || !p->pad_picture_analog) return 0;
  // Held to 0..7 so that the per-player arrays below are not read outside these entries.
  const int q = player < 0 ? 0 : player > 7 ? 7 : player;
  const bool typed = p->pad_mode_count > 0;
  // Digital (2) results from pad_mode 2, or from source 1 when the profile lists no pad modes; the
  // rest is analog (1).
  return (m->settings.source[q] != 1 || typed) && m->settings.pad_mode[q] != 2 ? 1 : 2;
}

// ---- Assist tools and other consoles ----------------------------------------------------

bool assist_speed_slider_shown(const LauncherModel* m) { return m->ff_speed_min < m->ff_speed_max; }

bool assist_shortcut_table_shown(const LauncherModel* m) {
  return m->binds_in_settings && m->assist_count > 0 && m->assist_labels;
}

int tpak_panel_ports(const LauncherModel* m, int out[4]) {
  int n = 0;
  const int ports = launcher_model_pak_ports(m);
  for (int p = 0; p < ports && n < 4; p++)
    if (launcher_model_tpak_enabled(m, p)) out[n++] = p;
  return n;
}

int tpak_cards_per_row(float avail, float gap, int cards, float* card_w) {
  // n cards need n - 1 gaps, hence the added gap: avail 940 with gap 20 gives 960 / 320 = 3 cards
  // of 300. With just 2 cards they widen to 460 each.
  int per = (int)((avail + gap) / (300 + gap));
  if (per > cards) per = cards;
  if (per < 1) per = 1;
  float w = (avail - (float)(per - 1) * gap) / (float)per;
  if (w < 1) w = avail;
  if (card_w) *card_w = w;
  return per;
}

void bios_status_text(const LauncherModel* m, char* out, size_t size, bool* warn) {
  const char* file = m->host && m->host->bios_file_name ? m->host->bios_file_name : "";
  const bool found = m->bios_ready != 0;
  // The model's own message replaces the text but not the warning state, which still follows
  // bios_ready and bios_flag2.
  if (m->bios_message[0]) snprintf(out, size, "%s", m->bios_message);
  else snprintf(out, size, "%s %s", file, launcher_i18n_text(found ? "OK" : "required"));
  if (warn) *warn = !found || m->bios_flag2;
}

int solar_full_sun_shown(int stored) { return stored > 0 ? stored : 900; }

bool settings_profile_is(const LauncherModel* m, const char* id) { return profile_is(m, id); }
