// The binding back end for the other consoles' profiles: the routes of
// "psx", "n64", "nes", "genesis" and "gb"/"gbc" to their stores, the
// PlayStation and N64 pad profiles in the generic store ("input.ini"
// beside the bind store), the per-frame matching of PlayStation players to
// pads and the preparation before PLAY, and the NES camera and light gun.
// Every operation checks the profile id first.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds/bind_files.h"
#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/binds/pad_binds.h"

namespace {

char s_psx_pad_path[1024];
char s_n64_pad_path[1024];

// The name passed here matters only when no bind-store path was given; a given path is used for
// whichever console is active.
const char* psx_store() { return lb_store_path("keybinds.ini"); }
const char* n64_store() { return lb_store_path("input.cfg"); }
const char* nes_store() { return lb_store_path("keybinds.ini"); }
const char* genesis_store() { return lb_store_path("settings.ini"); }
const char* gb_store() { return lb_store_path("runtime_prefs.ini"); }

// Rebuilds the path in the static buffer at each call and returns that buffer, so a change of the
// bind-store path is picked up. Functions that read s_psx_pad_path directly must call this first.
const char* psx_pads() {
  hui_pad_binds_sibling_path(psx_store(), "input.ini", s_psx_pad_path, sizeof s_psx_pad_path);
  return s_psx_pad_path;
}
const char* n64_pads() {
  hui_n64_pad_binds_path(n64_store(), s_n64_pad_path, sizeof s_n64_pad_path);
  return s_n64_pad_path;
}

bool is_gb(const LauncherModel* m) { return lb_is(m, "gb") || lb_is(m, "gbc"); }
// True only when NES bindings live in the bind store. With binds_in_settings set, the NES routes
// leave that file alone.
bool nes_store_used(const LauncherModel* m) { return lb_is(m, "nes") && !m->binds_in_settings; }

// Points into the model's settings rather than to a copy, so the text changes with the player's
// source. An empty string means no pad is assigned.
const char* guid_of(const LauncherModel* m, int p) { return m->settings.pad_guid[p]; }
// Source 2 is the gamepad source. A player can have it and still have no GUID, and such a player
// does not count here.
bool pad_player(const LauncherModel* m, int p) { return m->settings.source[p] == 2 && guid_of(m, p)[0]; }
// The literal name "Gamepad" is treated like a missing one, so that a stored or fallback name is
// preferred to it.
bool usable_name(const char* n) { return n && n[0] && strcmp(n, "Gamepad") != 0; }
int clamp_dz(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void key_label(int code, char* out) { bindfile_key_label(code, out, 32); }

// Kind 1 is a button, kind 2 an axis with a sign, anything else unbound. For kind 2, index 0 and
// direction -1, SDL names the axis "leftx" and the label becomes "leftx-". The out buffer must
// hold 32 bytes.
void genesis_pad_label(int kind, int index, int direction, char* out) {
  const char* name = nullptr;
  if (kind == 1) name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)index);
  if (kind == 2) {
    const char* axis = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index);
    snprintf(out, 32, "%s%c", axis ? axis : "axis", direction < 0 ? '-' : '+');
    return;
  }
  snprintf(out, 32, "%s", name ? name : "(unbound)");
}

void refresh_all(LauncherModel* m) { launcher_binds_refresh(m); }

// The GUID of another gamepad player (any of the eight slots) holds `guid`.
bool psx_guid_taken(const LauncherModel* m, int self, const char* guid, int players) {
  // Skips the player who is asking, so a pad already held by that player does not count as taken.
  for (int j = 0; j < players; j++)
    if (j != self && pad_player(m, j) && strcmp(guid_of(m, j), guid) == 0) return true;
  return false;
}

// Pad profile operations shared by the PlayStation and N64 stores.
struct PadStoreOps {
  const PadBindSpec* spec;
  // A function instead of a string, because the path depends on the bind-store path and is worked
  // out at each use.
  const char* (*path)();
};

// Writes the player's name and dead zone as the profile of their pad. It does nothing for a player
// who is not on a gamepad or has no GUID.
void pad_save(LauncherModel* m, int player, const PadStoreOps& s) {
  if (player < 1 || player > 8 || !pad_player(m, player - 1)) return;
  const int p = player - 1;
  char name[64];
  if (usable_name(m->pad_display_name[p])) safe_copy(name, sizeof name, m->pad_display_name[p]);
  else launcher_binds_fallback_name(guid_of(m, p), name, sizeof name);
  // The custom mark is read back and passed on, so saving a profile does not turn a name the user
  // chose into an ordinary one, or the reverse.
  const int custom = hui_pad_binds_name_is_custom(s.spec, s.path(), guid_of(m, p));
  hui_pad_binds_save_profile(s.spec, s.path(), guid_of(m, p), name, custom, clamp_dz(m->settings.deadzone[p]));
  safe_copy(m->pad_display_name[p], 64, name);
}

// Needs only a GUID, not the gamepad source, and ignores an empty name. Only this player's display
// name is updated in the model.
void pad_rename(LauncherModel* m, int player, const char* name, const PadStoreOps& s) {
  if (player < 1 || player > 8 || !name || !name[0] || !guid_of(m, player - 1)[0]) return;
  hui_pad_binds_rename(s.spec, s.path(), guid_of(m, player - 1), name);
  safe_copy(m->pad_display_name[player - 1], 64, name);
}

void pad_delete(LauncherModel* m, int player, const PadStoreOps& s) {
  if (player < 1 || player > 8 || !guid_of(m, player - 1)[0]) return;
  char guid[40];
  // guid_of points into the settings of the very players changed in the loop below, so the
  // comparison works on a copy that stays the same throughout.
  safe_copy(guid, sizeof guid, guid_of(m, player - 1));
  hui_pad_binds_delete(s.spec, s.path(), guid);
  // Every gamepad player holding the deleted pad is moved to source 1, not just the one who asked,
  // so no player stays assigned to a pad whose profile is gone.
  for (int p = 0; p < 8; p++)
    if (m->settings.source[p] == 2 && strcmp(guid_of(m, p), guid) == 0) launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
  refresh_all(m);
}

const PadStoreOps kPsxOps = {&kPsxPadSpec, psx_pads};
const PadStoreOps kN64Ops = {&kN64PadSpec, n64_pads};

}  // namespace

// ---- Routes -----------------------------------------------------------------------------

bool lb_other_load(LauncherModel* m) {
  // Opens the stores of the active profile and answers false when the profile is none of these
  // consoles, which leaves it to the caller.
  if (lb_is(m, "psx")) {
    hui_psx_binds_init(psx_store());
    hui_psx_pad_binds_init(psx_pads());
    // Must follow the pad store's init, since the missing display names are looked up there.
    launcher_binds_hydrate_psx_pad_names(m);
  } else if (lb_is(m, "n64")) {
    hui_n64_binds_init(n64_store());
    hui_n64_pad_binds_init(n64_pads());
  } else if (lb_is(m, "nes")) {
    if (!m->binds_in_settings) {
      hui_nes_binds_init(nes_store());
      // Both flags start as on, and that is what reaches the model if the getter writes nothing.
      int mouse = 1, crosshair = 1;
      hui_nes_zapper_get(nes_store(), &mouse, &crosshair);
      m->zapper_mouse_on = (uint8_t)mouse;
      m->zapper_crosshair_on = (uint8_t)crosshair;
    } else {
      // In the settings a negative value means off, while zero and above mean on.
      m->zapper_mouse_on = m->settings.zapper_mouse >= 0;
      m->zapper_crosshair_on = m->settings.zapper_crosshair >= 0;
    }
  } else if (lb_is(m, "genesis")) {
    hui_genesis_binds_init(genesis_store());
  } else if (is_gb(m)) {
    hui_gb_binds_init(gb_store());
  } else {
    return false;
  }
  return true;
}

// The 1-based player is turned into a table index without a range check, so callers must pass a
// player the label tables have. The result tells whether the profile was handled, not whether a
// label changed.
bool lb_other_refresh_player(LauncherModel* m, int player) {
  const int p = player - 1;
  if (lb_is(m, "psx")) {
    for (int row = 0; row < 24; row++) {
      key_label(hui_psx_binds_get_slot(psx_store(), p, row, 0), m->key_labels[p][row]);
      key_label(hui_psx_binds_get_slot(psx_store(), p, row, 1), m->alt_key_labels[p][row]);
      hui_psx_pad_binds_label(psx_pads(), guid_of(m, p), row, m->pad_labels[p][row], 32);
    }
  } else if (lb_is(m, "n64")) {
    for (int row = 0; row < 18; row++) {
      int kind = 0, code = -1;
      // Keyboard bindings are read from device 0, slot 0 whoever the player is, so all N64 players
      // show the same key labels. Only the pad labels below depend on the player, through the
      // GUID.
      hui_n64_binds_get(n64_store(), 0, row, 0, &kind, &code);
      hui_n64_binds_label(kind, code, m->key_labels[p][row], 32);
      hui_n64_pad_binds_source(n64_pads(), guid_of(m, p), row, m->pad_labels[p][row], 32);
    }
  } else if (lb_is(m, "nes")) {
    // True although nothing is refreshed: the profile is still one of these consoles, and its
    // labels do not come from this store.
    if (m->binds_in_settings) return true;
    for (int row = 0; row < 8; row++) key_label(hui_nes_binds_get(nes_store(), p, row), m->key_labels[p][row]);
  } else if (lb_is(m, "genesis")) {
    for (int row = 0; row < 12; row++) {
      key_label(hui_genesis_binds_get_key(genesis_store(), p, row), m->key_labels[p][row]);
      int kind = 0, index = 0, direction = 0;
      hui_genesis_binds_get_pad(genesis_store(), p, row, &kind, &index, &direction);
      genesis_pad_label(kind, index, direction, m->pad_labels[p][row]);
    }
  } else if (is_gb(m)) {
    // The Game Boy store has no player argument; only player 1 has labels to fill.
    if (player != 1) return true;
    for (int row = 0; row < 8; row++) {
      key_label(hui_gb_binds_get_slot(gb_store(), row, 0), m->key_labels[0][row]);
      key_label(hui_gb_binds_get_slot(gb_store(), row, 1), m->alt_key_labels[0][row]);
    }
  } else {
    return false;
  }
  return true;
}

// Out-of-range input returns true without a change, because false would tell the caller that the
// profile belongs elsewhere.
bool lb_other_set_button(LauncherModel* m, int player, int row, int code) {
  if (lb_is(m, "psx") || is_gb(m)) {
    // These consoles have two key slots per row, and a plain set goes to the first. The slot
    // function does its own range checks and refresh.
    launcher_binds_set_button_slot(m, player, row, 0, code);
  } else if (lb_is(m, "n64")) {
    if (player < 1 || player > 8 || row < 0 || row > 17) return true;
    hui_n64_binds_set(n64_store(), 0, row, 0, 1, code);
    // The key was stored for the device, not for one player, so the labels of all players have to
    // be renewed.
    refresh_all(m);
  } else if (lb_is(m, "nes")) {
    if (player < 1 || player > 8 || row < 0 || row > 7 || m->binds_in_settings) return true;
    hui_nes_binds_set(nes_store(), player - 1, row, code);
    // The label is read back from the store, so it shows what the store holds after the set.
    key_label(hui_nes_binds_get(nes_store(), player - 1, row), m->key_labels[player - 1][row]);
  } else if (lb_is(m, "genesis")) {
    if (player < 1 || player > 2 || row < 0 || row > 11) return true;
    hui_genesis_binds_set_key(genesis_store(), player - 1, row, code);
    key_label(code, m->key_labels[player - 1][row]);
  } else {
    return false;
  }
  return true;
}

// Serves only the profiles with a second key slot; for the others it returns without a change.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int code) {
  if (!m) return;
  if (lb_is(m, "psx")) {
    if (player < 1 || player > 8 || row < 0 || row > 23) return;
    hui_psx_binds_set_slot(psx_store(), player - 1, row, slot, code);
  } else if (is_gb(m)) {
    if (player != 1 || row < 0 || row > 7) return;
    hui_gb_binds_set_slot(gb_store(), row, slot, code);
  } else {
    return;
  }
  launcher_binds_refresh_player(m, player);
}

// PlayStation and N64 bindings belong to the pad's GUID, so a player without one is ignored.
// Genesis bindings belong to the player number and need no GUID.
void lb_other_set_pad_button(LauncherModel* m, int player, int row, int kind, int number, int direction) {
  if (player < 1 || player > 8) return;
  const int p = player - 1;
  const char* guid = guid_of(m, p);
  if (lb_is(m, "psx")) {
    if (row < 0 || row > 23 || !guid[0]) return;
    hui_psx_pad_binds_set(psx_pads(), guid, row, kind, number, direction);
    hui_psx_pad_binds_remember(psx_pads(), guid, m->pad_display_name[p], -1);
    hui_psx_pad_binds_label(psx_pads(), guid, row, m->pad_labels[p][row], 32);
  } else if (lb_is(m, "n64")) {
    if (row < 0 || row > 17 || !guid[0]) return;
    hui_n64_pad_binds_set(n64_pads(), guid, row, kind, number, direction);
    hui_n64_pad_binds_remember(n64_pads(), guid, m->pad_display_name[p], -1);
    int k = 0, code = -1;
    // Translates the pad kinds into those of the N64 store: button 1 becomes 2, and an axis
    // becomes 3 for plus or 4 for minus. On row 10, kind 2, number 3 and direction -1 give k = 4
    // and code = 3, stored as "pad.C_UP.0=axis-:3". Kind 0 keeps k = 0 and code = -1, which is
    // written as "none".
    if (kind == 1) k = 2, code = number;
    else if (kind == 2) k = direction < 0 ? 4 : 3, code = number;
    // The binding goes to two places: the profile of this GUID above, and here device 1, which has
    // one layout for all gamepads. The pad edited last therefore sets the shared layout for its
    // row.
    hui_n64_binds_set(n64_store(), 1, row, 0, k, code);
    hui_n64_pad_binds_source(n64_pads(), guid, row, m->pad_labels[p][row], 32);
  } else if (lb_is(m, "genesis")) {
    if (player > 2 || row < 0 || row > 11) return;
    hui_genesis_binds_set_pad(genesis_store(), p, row, kind, number, direction);
    int k = 0, index = 0, dir = 0;
    // Reads the binding back before labelling it, so the label follows the store and not the
    // request.
    hui_genesis_binds_get_pad(genesis_store(), p, row, &k, &index, &dir);
    genesis_pad_label(k, index, dir, m->pad_labels[p][row]);
  }
}

bool lb_other_reset_player(LauncherModel* m, int player) {
  const int p = player - 1;
  if (lb_is(m, "psx")) {
    if (player < 1 || player > 8) return true;
    // The GUID decides what is reset: with one, the pad's profile; without one, the player's
    // keyboard bindings.
    if (guid_of(m, p)[0]) hui_psx_pad_binds_reset(psx_pads(), guid_of(m, p));
    else hui_psx_binds_reset(psx_store(), p);
    launcher_binds_refresh_player(m, player);
  } else if (lb_is(m, "n64")) {
    if (player < 1 || player > 8) return true;
    // A gamepad player resets both the GUID's profile and the shared pad device, the same two
    // places a pad edit writes to. Any other player resets the shared keyboard device.
    if (pad_player(m, p)) {
      hui_n64_pad_binds_reset(n64_pads(), guid_of(m, p));
      hui_n64_binds_reset_device(n64_store(), 1);
    } else {
      hui_n64_binds_reset_device(n64_store(), 0);
    }
    // Both devices are shared between players, so one reset can change every player's labels.
    refresh_all(m);
  } else if (lb_is(m, "nes")) {
    if (player < 1 || player > 8 || m->binds_in_settings) return true;
    hui_nes_binds_reset(nes_store(), p);
    launcher_binds_refresh_player(m, player);
  } else if (lb_is(m, "genesis")) {
    if (player < 1 || player > 2) return true;
    hui_genesis_binds_reset(genesis_store(), p);
    launcher_binds_refresh_player(m, player);
  } else if (is_gb(m)) {
    if (player != 1) return true;
    hui_gb_binds_reset(gb_store());
    launcher_binds_refresh_player(m, 1);
  } else {
    return false;
  }
  return true;
}

void launcher_binds_set_field(LauncherModel* m, int player, int row, int field, int kind, int code) {
  if (!lb_is(m, "n64") || player < 1 || player > 8 || row < 0 || row > 17) return;
  // A key always goes to the keyboard device, even for a player on a gamepad. Other kinds follow
  // the player's source: kind 3 from a source-2 player goes to device 1, from any other player to
  // device 0. The same holds for kind 0, so a clear affects the device the player is using.
  const int device = kind == 1 ? 0 : m->settings.source[player - 1] == 2 ? 1 : 0;
  hui_n64_binds_set(n64_store(), device, row, field, kind, code);
  refresh_all(m);
}

// ---- PlayStation pad profiles ------------------------------------------------------------

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!lb_is(m, "psx")) return;
  for (int p = 0; p < 8; p++) {
    // Fills gaps only: a usable name already in the model is kept, whatever the store says.
    if (!pad_player(m, p) || usable_name(m->pad_display_name[p])) continue;
    char name[64];
    hui_psx_pad_binds_name(psx_pads(), guid_of(m, p), name, sizeof name);
    if (!usable_name(name)) launcher_binds_fallback_name(guid_of(m, p), name, sizeof name);
    safe_copy(m->pad_display_name[p], 64, name);
  }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
  if (!lb_is(m, "psx")) return;
  // Called for its effect: it fills s_psx_pad_path, which the rest of this function reads
  // directly.
  psx_pads();
  // Only visible players are matched, but the taken checks below look at all eight, so a pad held
  // by a hidden player is not picked as free.
  const int n = launcher_model_visible_player_count(m);
  // With no pad list the count becomes zero, which keeps every later branch from reading the null
  // pointer.
  if (!pads) count = 0;
  for (int i = 0; i < n; i++) {
    if (m->settings.source[i] != 2) continue;
    if (!guid_of(m, i)[0]) {
      if (count > 0) {
        // Takes the first connected pad that has a GUID and is held by no other player. If there
        // is none, pick stays 0 and the first pad in the list is used.
        int pick = 0;
        for (int k = 0; k < count; k++)
          if (pads[k].guid[0] && !psx_guid_taken(m, i, pads[k].guid, 8)) {
            pick = k;
            break;
          }
        launcher_model_set_source(m, i, 2, (int)pads[pick].instance_id, pads[pick].name, pads[pick].guid);
        continue;
      }
      // With nothing connected, the player gets the first remembered pad nobody else holds, with
      // device index 0. If all are taken, or none are known, the player stays without a GUID and
      // is tried again at the next call.
      char guid[40], name[64];
      for (int k = 0; hui_psx_pad_binds_known_at(s_psx_pad_path, k, guid, sizeof guid, name, sizeof name); k++)
        if (!psx_guid_taken(m, i, guid, 8)) {
          launcher_model_set_source(m, i, 2, 0, name, guid);
          break;
        }
      continue;
    }
    const LauncherGamepadInfo* pad = nullptr;
    for (int k = 0; k < count && !pad; k++)
      if (strcmp(pads[k].guid, guid_of(m, i)) == 0) pad = &pads[k];
    char stored[64];
    hui_psx_pad_binds_name(s_psx_pad_path, guid_of(m, i), stored, sizeof stored);
    if (pad) {
      m->pad_device_index[i] = (int)pad->instance_id;
      // A custom name wins over the name the device reports. Without this test a plugged-in pad
      // would overwrite the user's choice at the next sync.
      if (hui_psx_pad_binds_name_is_custom(s_psx_pad_path, guid_of(m, i))) {
        if (stored[0]) safe_copy(m->pad_display_name[i], 64, stored);
      } else if (usable_name(pad->name)) {
        // The comparison must come before the copy. It limits the store update to real name
        // changes, since this function runs again and again while the launcher is open.
        const bool changed = strcmp(pad->name, m->pad_display_name[i]) != 0;
        safe_copy(m->pad_display_name[i], 64, pad->name);
        if (changed) hui_psx_pad_binds_remember(s_psx_pad_path, guid_of(m, i), pad->name, -1);
      }
    } else {
      // The pad is not connected: the player keeps the GUID, the device index is cleared, and the
      // name comes from the store, then the model, then the fallback.
      m->pad_device_index[i] = 0;
      if (usable_name(stored)) safe_copy(m->pad_display_name[i], 64, stored);
      else if (!usable_name(m->pad_display_name[i]))
        launcher_binds_fallback_name(guid_of(m, i), m->pad_display_name[i], 64);
    }
  }
}

// Takes a 0-based player, unlike the other pad functions here, and clamps it to 0..7. The refresh
// below is 1-based, hence p + 1.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player0) {
  if (!lb_is(m, "psx")) return;
  const int p = player0 < 0 ? 0 : player0 > 7 ? 7 : player0;
  if (!pad_player(m, p)) return;
  char name[64];
  hui_psx_pad_binds_name(psx_pads(), guid_of(m, p), name, sizeof name);
  if (usable_name(name)) safe_copy(m->pad_display_name[p], 64, name);
  // The profile's dead zone replaces the player's current one, so an unsaved value in the model is
  // lost here.
  m->settings.deadzone[p] = hui_psx_pad_binds_deadzone(psx_pads(), guid_of(m, p));
  launcher_binds_refresh_player(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
  if (lb_is(m, "psx")) pad_save(m, player, kPsxOps);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
  if (lb_is(m, "psx")) pad_rename(m, player, name, kPsxOps);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
  if (lb_is(m, "psx")) pad_delete(m, player, kPsxOps);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
  // Checks the range itself because the refresh uses the player number as an index.
  if (!lb_is(m, "psx") || player < 1 || player > 8) return;
  hui_psx_binds_save(psx_store());
  launcher_binds_refresh_player(m, player);
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
  if (!lb_is(m, "psx")) return;
  psx_pads();
  if (!pads) count = 0;
  // Covers all eight players, not just the visible ones, so each gamepad player with a GUID has a
  // written profile when the game starts.
  for (int i = 0; i < 8; i++) {
    if (m->settings.source[i] != 2) continue;
    if (!guid_of(m, i)[0] && count > 0) {
      int pick = 0;
      // Player 0 skips the search and takes the first pad. Later players take the first pad not
      // held by a player before them: if player 0 holds the first of two different pads, player 1
      // gets the second. If all are held, pick stays 0.
      for (int k = 0; i > 0 && k < count; k++) {
        bool held = false;
        for (int j = 0; j < i; j++) held |= pad_player(m, j) && strcmp(guid_of(m, j), pads[k].guid) == 0;
        if (!held) {
          pick = k;
          break;
        }
      }
      launcher_model_set_source(m, i, 2, (int)pads[pick].instance_id, pads[pick].name, pads[pick].guid);
    }
    // Tested again after the assignment above: with no pad connected, or one without a GUID, there
    // is nothing to store a profile under.
    if (!guid_of(m, i)[0]) continue;
    const char* guid = guid_of(m, i);
    const int custom = hui_psx_pad_binds_name_is_custom(s_psx_pad_path, guid);
    char name[64];
    // A custom name is taken from the store and never replaced by the device's name. Otherwise the
    // model's name or the fallback is the starting point, and a connected pad with a usable name
    // overrides it.
    if (custom) {
      hui_psx_pad_binds_name(s_psx_pad_path, guid, name, sizeof name);
      if (!name[0]) launcher_binds_fallback_name(guid, name, sizeof name);
    } else {
      if (usable_name(m->pad_display_name[i])) safe_copy(name, sizeof name, m->pad_display_name[i]);
      else launcher_binds_fallback_name(guid, name, sizeof name);
      for (int k = 0; k < count; k++)
        if (strcmp(pads[k].guid, guid) == 0 && usable_name(pads[k].name)) {
          safe_copy(name, sizeof name, pads[k].name);
          safe_copy(m->pad_display_name[i], 64, pads[k].name);
          m->pad_device_index[i] = (int)pads[k].instance_id;
          break;
        }
    }
    // The dead zone is clamped to 0..100 on its way to the store, so 130 is saved as 100; the
    // model's own value is not changed.
    hui_psx_pad_binds_save_profile(s_psx_pad_path, guid, name, custom, clamp_dz(m->settings.deadzone[i]));
  }
}

int launcher_binds_psx_known_count() { return hui_psx_pad_binds_known_count(psx_pads()); }

int launcher_binds_psx_known_at(int index, char* guid, size_t guid_size, char* name, size_t name_size) {
  return hui_psx_pad_binds_known_at(psx_pads(), index, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
  // A null or empty GUID answers 0 without a look at the store.
  return guid && guid[0] ? hui_psx_pad_binds_name_is_custom(psx_pads(), guid) : 0;
}

// ---- N64 pad profiles ---------------------------------------------------------------------

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
  if (!lb_is(m, "n64")) return;
  pad_save(m, player, kN64Ops);
  // pad_save changes the name and profile but renews no labels, so they are refreshed here.
  refresh_all(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
  if (lb_is(m, "n64")) pad_rename(m, player, name, kN64Ops);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
  if (lb_is(m, "n64")) pad_delete(m, player, kN64Ops);
}

// ---- NES light gun and camera --------------------------------------------------------------

void launcher_binds_set_zapper(int mouse, int crosshair) { hui_nes_zapper_set(nes_store(), mouse, crosshair); }

void launcher_binds_set_camera(LauncherModel* m, int action, int code) {
  // There are twelve camera actions, 0..11, the same range launcher_binds_refresh_camera fills.
  if (!nes_store_used(m) || action < 0 || action > 11) return;
  hui_nes_camera_bind_set(nes_store(), action, code);
  key_label(code, m->camera_labels[action]);
}

void launcher_binds_reset_camera(LauncherModel* m) {
  if (!nes_store_used(m)) return;
  hui_nes_camera_bind_reset(nes_store());
  // The reset changes the store only; without this the labels would still show the old keys.
  launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
  if (!nes_store_used(m)) return;
  for (int a = 0; a < 12; a++) key_label(hui_nes_camera_bind_get(nes_store(), a), m->camera_labels[a]);
}
