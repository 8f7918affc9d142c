// The controller page's model operations: each player's input source, dead
// zone and pad mode, the mouse and gyro options, the skip-launcher
// confirmation, and the binding capture state machine the window's input
// loop drives (button, assist, hotkey and camera captures, and the
// PlayStation map-all sequence). What a stored code means belongs to the
// binding back end (launcher_binds.cpp); this unit only stores codes.
#include <cstring>

#include "launcher/launcher_model.h"

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool is_profile(const LauncherModel* m, const char* id) { return m->profile && strcmp(m->profile->id, id) == 0; }

// With a table the profile's own mode ids apply, and the fixed modes 1 and 2 are left alone.
bool has_mode_table(const LauncherModel* m) { return m->profile && m->profile->pad_mode_count > 0; }

// Pad modes 1 (analog) and 2 (digital) follow the source where the profile
// has no table of its own.
void sync_pad_mode(LauncherModel* m, int p) {
  if (!m->offers_pad_modes || !m->offers_pad_mode_sync || has_mode_table(m)) return;
  // Source 1 is the keyboard and takes digital, source 2 a gamepad and takes analog. Source 0
  // keeps the mode it had.
  if (m->settings.source[p] == 1) m->settings.pad_mode[p] = 2;
  if (m->settings.source[p] == 2) m->settings.pad_mode[p] = 1;
}

// Clears the device in both the model and the settings. An empty GUID also makes
// config_player_on_pad false for this player.
void clear_device(LauncherModel* m, int p) {
  m->pad_device_index[p] = 0;
  m->settings.pad_device_plus1[p] = 0;
  m->pad_display_name[p][0] = 0;
  m->settings.pad_guid[p][0] = 0;
}

// The begin operations' range: the profile's buttons, at most 24.
int begin_count(const LauncherModel* m) {
  if (!m->profile) return 12;
  return clamp(m->profile->button_count, 0, 24);
}

// The stores' range: the button count of the player's pad mode.
int player_button_count(const LauncherModel* m, int p) {
  const LauncherSystemProfile* pr = m->profile;
  if (!pr) return 12;
  // The profile's own count stands when the stored mode is not in the table.
  int n = pr->button_count;
  // Only the first two players' modes are consulted, so players 2 to 7 take their count from
  // player 1.
  p = clamp(p, 0, 1);
  for (int i = 0; i < pr->pad_mode_count; i++)
    if (pr->pad_modes[i].id == m->settings.pad_mode[p]) {
      n = pr->pad_modes[i].button_count;
      break;
    }
  return clamp(n, 0, 24);
}

// Arms a button capture and drops assist, hotkey and camera captures, so one kind of input is
// awaited at a time. The map-all fields are left alone because map_all_capture comes through here
// at each step.
void start_capture(LauncherModel* m, int i, int slot, int pad) {
  m->capture_active = 1;
  m->capture_index = i;
  m->capture_slot = slot;
  m->capture_pad = (uint8_t)pad;
  m->capture_allows_mouse = 1;
  m->camera_capture_active = 0;
  m->assist_capture = 0;
  m->hotkey_capture_active = 0;
}

// A gamepad source without a stored GUID does not count as a pad here, and map-all then asks for
// keys.
bool config_player_on_pad(const LauncherModel* m) {
  const int p = clamp(m->config_player, 0, 7);
  return m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
}

// Button indexes of the PlayStation profile in map-all order: d-pad, left
// stick, Cross, Circle, Square, Triangle, right stick, L1, L2, R1, R2,
// Start, Select, L3, R3.
constexpr int kMapAllOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

void map_all_capture(LauncherModel* m, int button) {
  const bool valid = button >= 0 && button < begin_count(m);
  // Asked again at every step, so changing the player's source midway moves the remaining steps to
  // the other kind of device.
  if (config_player_on_pad(m)) {
    m->map_all_pad = 1;
    if (valid) start_capture(m, button, 0, 1);
    else if (m->capture_active) m->capture_pad = 1;
  } else {
    m->map_all_pad = 0;
    if (valid) start_capture(m, button, 0, 0);
  }
}

}  // namespace

// ---- Sources and sticks ------------------------------------------------------------

int launcher_model_cycle_player_src(LauncherModel* m, int p) {
  if (!m) return 0;
  p = clamp(p, 0, 7);
  const int s = m->settings.source[p];
  // Goes 0, 1, 2 and back to 0. The second remainder brings negative stored values into range: -3
  // gives -2, then 1. The device fields are not cleared, so cycling back to 2 finds the earlier
  // pad again.
  m->settings.source[p] = ((s + 1) % 3 + 3) % 3;
  sync_pad_mode(m, p);
  return m->settings.source[p];
}

void launcher_model_set_source(LauncherModel* m, int p, int kind, int device, const char* name, const char* guid) {
  if (!m) return;
  p = clamp(p, 0, 7);
  // A negative kind means no source. The pad mode is not synchronised on this path and stays as it
  // was.
  if (kind < 0) {
    m->settings.source[p] = 0;
    clear_device(m, p);
    return;
  }
  // Kinds above 2 count as a gamepad. Kinds 0 and 1 have no pad, so the branch below clears the
  // device.
  m->settings.source[p] = kind > 2 ? 2 : kind;
  if (m->settings.source[p] == 2) {
    m->pad_device_index[p] = device;
    // Stored one higher so that 0 can mean no device: device 0 is kept as 1.
    m->settings.pad_device_plus1[p] = device + 1;
    // A missing name becomes "Gamepad", which launcher_model_player_src_label treats as no name at
    // all.
    safe_copy(m->pad_display_name[p], sizeof m->pad_display_name[p], name ? name : "Gamepad");
    safe_copy(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], guid ? guid : "");
  } else {
    clear_device(m, p);
  }
  sync_pad_mode(m, p);
}

const char* launcher_model_player_src_label(const LauncherModel* m, int p) {
  if (!m) return "None";
  const int arg = p;
  p = clamp(p, 0, 7);
  const int s = m->settings.source[p];
  if (s <= 0) return "None";
  // The mouse belongs to the first player only, so no other player's label mentions it.
  if (s == 1) return arg <= 0 && m->offers_mouse && m->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
  const char* name = m->pad_display_name[p];
  // A real device name wins, then the GUID, and the plain word comes last. The placeholder is
  // skipped here so that two unnamed pads can still be told apart by GUID.
  if (name[0] && strcmp(name, "Gamepad") != 0) return name;
  if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
  return "Gamepad";
}

void launcher_model_set_pad_mode(LauncherModel* m, int p, int mode) {
  if (!m || !m->offers_pad_modes || !m->offers_pad_mode_sync) return;
  p = clamp(p, 0, 1);
  if (has_mode_table(m)) {
    // A mode the table does not list matches nothing, and the stored mode stays.
    for (int i = 0; i < m->profile->pad_mode_count; i++)
      if (m->profile->pad_modes[i].id == mode) m->settings.pad_mode[p] = mode;
    return;
  }
  // A keyboard player can only be digital; a request for any other mode is ignored.
  if (m->settings.source[p] == 1) {
    if (mode == 2) m->settings.pad_mode[p] = 2;
    return;
  }
  // Out-of-range requests land on the nearest mode: 0 and below give 1, 3 and above give 2.
  m->settings.pad_mode[p] = mode < 0 ? 1 : clamp(mode, 1, 2);
}

int launcher_model_active_button_count(const LauncherModel* m, int p) {
  return m ? player_button_count(m, p) : 12;
}

void launcher_model_deadzone_delta(LauncherModel* m, int p, int d) {
  if (!m) return;
  p = clamp(p, 0, 7);
  // The sum is clamped, so a step past either end stops there: 95 plus 10 gives 100.
  m->settings.deadzone[p] = clamp(m->settings.deadzone[p] + d, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel* m, int p, int v) {
  if (m) m->settings.deadzone[clamp(p, 0, 7)] = clamp(v, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
  if (!m || !m->offers_mouse) return;
  // The first player moves to the keyboard source even when on is 0; only mouse_enabled follows
  // the argument. The source has to be set before sync_pad_mode, which reads it.
  m->settings.source[0] = 1;
  clear_device(m, 0);
  sync_pad_mode(m, 0);
  m->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float s) {
  if (m) m->settings.mouse_sensitivity = clampf(s, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int button, int action) {
  // Every negative action is stored as -1. Buttons outside 0 to 2 are ignored.
  if (m && button >= 0 && button <= 2) m->settings.mouse_binds[button] = action < 0 ? -1 : action;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float s) {
  if (m && m->offers_gyro) m->settings.gyro_sensitivity = clampf(s, 0.25f, 4.0f);
}

// ---- Skip-launcher confirmation ---------------------------------------------------------

void launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return;
  // Switching off takes effect at once. Switching on only opens the question, and the setting
  // changes in launcher_model_skip_confirm.
  if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
  else m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->skip_confirm_open = 0;
}

// ---- Capture ----------------------------------------------------------------------------

int launcher_model_begin_capture(LauncherModel* m, int i) { return launcher_model_begin_capture_slot(m, i, 0); }

int launcher_model_begin_capture_slot(LauncherModel* m, int i, int slot) {
  if (!m) return 0;
  const int n = begin_count(m);
  // An index out of range starts nothing and returns the button count, not 0; a running capture
  // goes on. Only a null model returns 0.
  if (i < 0 || i >= n) return n;
  // Any slot other than 1 falls back to slot 0.
  start_capture(m, i, slot == 1 ? 1 : 0, 0);
  return 1;
}

int launcher_model_begin_pad_capture(LauncherModel* m, int i) {
  if (!m) return 0;
  const int n = begin_count(m);
  if (i < 0 || i >= n) {
    // A request past the rows turns a running capture into a pad capture.
    if (m->capture_active) m->capture_pad = 1;
    return n;
  }
  start_capture(m, i, 0, 1);
  return 1;
}

void launcher_model_begin_map_all(LauncherModel* m) {
  if (!m || !is_profile(m, "psx")) return;
  // Step 0 is button 0, the first entry of kMapAllOrder, so the captures below start it directly.
  // Later steps come from launcher_model_map_all_advance.
  m->map_all_step = 0;
  m->map_all_active = 1;
  m->map_all_pad = 0;
  const bool has_buttons = begin_count(m) > 0;
  if (config_player_on_pad(m)) {
    if (has_buttons) start_capture(m, 0, 0, 1);
    if (m->capture_active) m->capture_pad = 1;
  } else if (has_buttons) {
    start_capture(m, 0, 0, 0);
  }
}

void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->map_all_active) return;
  m->map_all_step++;
  // Checked before the table is read, since kMapAllOrder has entries 0 to 23 only. The 24th
  // advance ends the sequence and also the last button's capture, which storing a code leaves
  // running.
  if (m->map_all_step > 23) {
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->map_all_step = 0;
    return;
  }
  // The step is a position in the order, not a button: step 4 captures button 16.
  map_all_capture(m, kMapAllOrder[m->map_all_step]);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int i, int pad) {
  // The index must be below both the assist count and the eight slots that store_captured accepts.
  if (!m || i < 0 || i >= m->assist_count || i >= 8) return;
  m->capture_active = 1;
  m->assist_capture = 1;
  m->hotkey_capture_active = 0;
  m->capture_pad = pad ? 1 : 0;
  m->capture_index = i;
  m->capture_slot = 0;
}

namespace {

// Stores a captured code for the running capture of the given kind.
void store_captured(LauncherModel* m, int code, bool pad) {
  // The code must come from the kind of device being awaited: a key pressed during a pad capture
  // is dropped. Storing does not end the capture; cancelling or advancing does.
  if (!m || !m->capture_active || (m->capture_pad != 0) != pad) return;
  const int i = m->capture_index;
  if (i < 0) return;
  // Assist bindings are shared, not per player, so this branch comes before the player is looked
  // up.
  if (m->assist_capture) {
    if (i < m->assist_count && i < 8) (pad ? m->settings.assist_pads : m->settings.assist_keys)[i] = code;
    return;
  }
  const int p = clamp(m->config_player, 0, 7);
  // This range can be smaller than the one the capture began with. If the profile has 24 buttons
  // but the player's mode 16, a capture of button 20 starts and its code is dropped here.
  if (i < player_button_count(m, p)) (pad ? m->settings.pad_binds : m->settings.key_binds)[p][i] = code;
}

}  // namespace

void launcher_model_set_captured_key(LauncherModel* m, int code) { store_captured(m, code, false); }

void launcher_model_set_captured_pad(LauncherModel* m, int code) { store_captured(m, code, true); }

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int action, int button) {
  if (button < 0 || button >= 32) return 0;
  // The chord action gets a button mask offset by 1000, other actions the button number plus one.
  // Button 3 gives 1008 for the chord and 4 otherwise. The plus one keeps button 0 apart from the
  // 0 returned for an invalid button.
  if (m && action == m->assist_chord_action) return (int)(1000u + (1u << button));
  return button + 1;
}

// Ends button and assist captures together with a running map-all, which could otherwise advance
// and start a new capture. Hotkey and camera captures have their own cancels.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  m->capture_active = 0;
  m->assist_capture = 0;
  m->capture_pad = 0;
  m->map_all_active = 0;
  m->map_all_pad = 0;
  m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int h) {
  if (!m || h < 0 || h > 17) return;
  // With capture_active at 0, store_captured refuses codes, so a key meant for the hotkey cannot
  // land in a button binding.
  m->capture_active = 0;
  m->camera_capture_active = 0;
  m->hotkey_capture_active = 1;
  m->hotkey_capture_index = h;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int a) {
  // Camera actions run from 0 to 11. Anything else leaves the running capture untouched.
  if (!m || a < 0 || a > 11) return;
  m->capture_active = 0;
  m->capture_pad = 0;
  m->hotkey_capture_active = 0;
  m->camera_capture_active = 1;
  m->camera_capture_action = a;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->camera_capture_active = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int p) {
  // Does nothing unless the bindings live in the settings and defaults are available to copy from.
  if (!m || !m->binds_in_settings || !m->defaults_available) return;
  p = clamp(p, 0, 7);
  // Copies the player's whole row, including buttons that the current pad mode does not show.
  memcpy(m->settings.key_binds[p], m->default_settings.key_binds[p], sizeof m->settings.key_binds[p]);
  memcpy(m->settings.pad_binds[p], m->default_settings.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m) return;
  // Restores keys and pads for all assists at once, without the conditions that guard the player
  // reset.
  memcpy(m->settings.assist_keys, m->default_assist_keys, sizeof m->settings.assist_keys);
  memcpy(m->settings.assist_pads, m->default_assist_pads, sizeof m->settings.assist_pads);
}

// ---- Netplay relay errors -----------------------------------------------------------------

const char* launcher_model_relay_error_text(const char* code, int flag) {
  // Null means there is no text for this code, whether it is empty or unknown, so the caller has
  // to handle it.
  if (!code || !code[0]) return nullptr;
  if (strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  // The only code whose text depends on flag; the others ignore it.
  if (strcmp(code, "relay_unavailable") == 0)
    return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                  "show connected and remove any spectators."
                : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                  "Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}
