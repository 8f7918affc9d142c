// The controller widgets every controller page shares and the capture
// protocol's event path. A capture is model state; this file ends it with
// the next suitable key, mouse button or pad input (or Escape), writing the
// binding through the binding back end.
#include "launcher/ui/launcher_controls.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_settings_rules.h"

// Turns SDL input into bindings while a capture runs, and draws the input source, pak and shortcut
// widgets. capture_handle_event sends Escape to cancel_all, a fresh Backspace to unbind, and other
// presses to the key, mouse, button or axis handler. The handler writes the value through the
// binding back end or, for shortcuts, into the model, then ends the capture; for player bindings
// player_bound moves on to the next row while map-all is active. capture_frame works from the
// polled pad state instead of events, so it has to follow the poll. Both paths and the widgets
// share g_pads and the player settings in the model.
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;

namespace {

// An axis has to pass about 61 % of SDL's 32767 range before it binds, so stick drift or a light
// touch does not end a capture.
constexpr int kAxisBind = 20000;
constexpr int kExpect[4] = {11, 12, 13, 14};  // d-pad up, down, left, right

bool is(const LauncherModel* m, const char* id) { return settings_profile_is(m, id); }

int key_slots(const LauncherModel* m) { return m->profile ? m->profile->key_slots : 0; }

// Zero-based and clamped to 0..7, so it can index the per-player arrays. The launcher_binds_set_
// calls for players take it as player + 1.
int player_of(const LauncherModel* m) { return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player; }

const LauncherGamepadInfo* pad_by_guid(const char* guid) {
  if (!guid || !guid[0]) return nullptr;
  // Pads without a GUID never match, and pads that share one resolve to the first in poll order.
  for (int i = 0; i < g_pad_count; i++)
    if (g_pads[i].guid[0] && strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

// The player's pad: its stored device id, else the polled pad of its GUID;
// false when neither is known.
bool target_pad(const LauncherModel* m, int p, uint32_t* id) {
  // The stored id goes first because it names one device, while two pads of the same model can
  // share a GUID.
  if (player_pad_id(m, p, id)) return true;
  if (m->settings.source[p] == 2) {
    if (const LauncherGamepadInfo* pad = pad_by_guid(m->settings.pad_guid[p])) {
      *id = pad->instance_id;
      return true;
    }
  }
  return false;
}

// After a player binding: end, or the next map-all step.
void player_bound(LauncherModel* m) {
  // Reset before the advance, so a wait that the advance sets for the next row would stay in
  // force.
  m->capture_release_wait = 0;
  if (m->map_all_active) launcher_model_map_all_advance(m);
  else launcher_model_cancel_capture(m);
}

// Does not ask which capture runs: all three kinds are cancelled, and the release wait is dropped
// so it cannot hold back the next capture.
void cancel_all(LauncherModel* m) {
  launcher_model_cancel_capture(m);
  launcher_model_cancel_hk_capture(m);
  launcher_model_cancel_camera_capture(m);
  m->capture_release_wait = 0;
}

// Clears the binding under capture. The kinds are tested in the same order as in key_down, and a
// player binding is what remains when no other kind matches.
void unbind(LauncherModel* m) {
  const int p = player_of(m), b = m->capture_index, slot = m->capture_slot;
  if (m->camera_capture_active) {
    launcher_binds_set_camera(m, m->camera_capture_action, 0);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  if (m->hotkey_capture_active) {
    launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
    launcher_model_cancel_hk_capture(m);
    return;
  }
  if (m->assist_capture) {
    if (m->capture_pad) launcher_model_set_captured_pad(m, 0);
    else launcher_model_set_captured_key(m, 0);
    launcher_model_cancel_capture(m);
    return;
  }
  // Kind 0 empties the pad binding; player_pad_button stores kind 1 and player_pad_axis kind 2.
  if (m->capture_pad) launcher_binds_set_pad_button(m, p + 1, b, 0, 0, 0);
  else if (!m->profile || key_slots(m) < 2) launcher_binds_set_button(m, p + 1, b, 0);
  else if (is(m, "psx")) launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
  else launcher_binds_set_field(m, p + 1, b, slot, 0, -1);
  // Clearing a row counts as answering it, so map-all goes on to the next one.
  player_bound(m);
}

// Camera, shortcut and player bindings keep the scancode, which is the physical key position,
// while a hotkey keeps the keycode with its modifiers.
void key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
  const int scancode = (int)k.keysym.scancode;
  if (m->camera_capture_active) {
    launcher_binds_set_camera(m, m->camera_capture_action, scancode);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  if (m->hotkey_capture_active) {
    // Scancodes 224 to 231 are the Ctrl, Shift, Alt and GUI keys. They leave the capture running,
    // so holding Ctrl and then pressing S stores S together with the Ctrl modifier.
    if (scancode >= 224 && scancode <= 231) return;
    launcher_binds_set_hotkey(m, m->hotkey_capture_index, (int)k.keysym.sym, (unsigned)k.keysym.mod);
    launcher_model_cancel_hk_capture(m);
    return;
  }
  if (!m->capture_active || m->capture_pad) return;
  // Without this, a key held for one row would fill the following rows through its auto-repeat. A
  // held Backspace also arrives here as a repeat, and so clears one row only.
  if (m->map_all_active && k.repeat) return;
  if (m->assist_capture) {
    launcher_model_set_captured_key(m, scancode);
    launcher_model_cancel_capture(m);
    return;
  }
  const int p = player_of(m), b = m->capture_index, slot = m->capture_slot;
  if (!m->profile || key_slots(m) < 2) launcher_binds_set_button(m, p + 1, b, scancode);
  else if (is(m, "n64")) launcher_binds_set_field(m, p + 1, b, slot, 1, scancode);
  else launcher_binds_set_button_slot(m, p + 1, b, slot, scancode);
  player_bound(m);
}

void mouse_down(LauncherModel* m, const SDL_MouseButtonEvent& b) {
  if (!m->capture_active || m->capture_pad || m->assist_capture || !m->capture_allows_mouse) return;
  if (key_slots(m) < 2 || b.button < 1 || b.button > 5) return;
  // SDL scancodes stay below 512, so a mouse button cannot clash with a key: left (1) is stored as
  // 513, right (3) as 515.
  launcher_binds_set_button_slot(m, player_of(m) + 1, m->capture_index, m->capture_slot, 512 + b.button);
  player_bound(m);
}

// Whether a pad event of `which` counts for the player's pad capture.
bool target_accepts(const LauncherModel* m, uint32_t which) {
  uint32_t target = 0;
  if (target_pad(m, player_of(m), &target)) return target == which;
  // With no known pad, "psx" and "n64" accept none, while the other profiles take whichever pad is
  // used first.
  return !(is(m, "psx") || is(m, "n64"));
}

// Holds pad input back while the release wait is on. Even the event that finds the pad at rest is
// swallowed, so binding starts with a later one. "psx" and "n64" leave the reset to capture_frame.
bool release_waiting(LauncherModel* m, uint32_t which) {
  if (!m->capture_release_wait) return false;
  if (!is(m, "psx") && !is(m, "n64") && launcher_input_gamepad_at_rest(which)) m->capture_release_wait = 0;
  return true;
}

void player_pad_button(LauncherModel* m, uint32_t which, int button) {
  if (!target_accepts(m, which) || release_waiting(m, which)) return;
  const int row = m->capture_index;
  if (is(m, "psx")) {
    const bool dpad = button >= 11 && button <= 14;
    // On "psx", rows 0 to 3 take just their own d-pad direction and the other rows refuse the
    // d-pad. Row 2 accepts button 13 alone; row 5 refuses 13 but accepts 0.
    if (row >= 0 && row <= 3 ? button != kExpect[row] : dpad) return;
  }
  launcher_binds_set_pad_button(m, player_of(m) + 1, row, 1, button, 0);
  player_bound(m);
}

void player_pad_axis(LauncherModel* m, uint32_t which, int axis, int value) {
  if (!target_accepts(m, which) || release_waiting(m, which)) return;
  if (value > -kAxisBind && value < kAxisBind) return;
  const int row = m->capture_index;
  // SDL's axes 0 to 3 are the sticks, so on "psx" a stick binds only to rows 16 to 23. The
  // triggers, axes 4 and 5, are not limited this way.
  if (is(m, "psx") && axis <= 3 && (row < 16 || row > 23)) return;
  // The sign selects half of the axis: -25000 is stored as direction -1, 25000 as 1.
  launcher_binds_set_pad_button(m, player_of(m) + 1, row, 2, axis, value < 0 ? -1 : 1);
  player_bound(m);
}

void shortcut_pad_button(LauncherModel* m, uint32_t which, int button) {
  // Keeps the shift below within 32 bits; shifting by 32 or more is undefined.
  if (button < 0 || button >= 32) return;
  // The pressed button is added to the polled mask, which may not contain it yet.
  const uint32_t mask = launcher_input_gamepad_button_mask(which) | (1u << button);
  int code;
  if (__builtin_popcount(mask) >= 2) {
    // Chord codes lie above the single ones: buttons 0 and 9 give the mask 1 + 512 = 513, hence
    // code 1513.
    code = (int)(1000u + mask);
  } else {
    // Select alone leaves the capture running, so it can be held as the first button of a chord.
    if (strcmp(settings_pad_button_label(button), "select") == 0) return;
    code = launcher_model_assist_pad_button_capture_binding(m, m->capture_index, button);
  }
  launcher_model_set_captured_pad(m, code);
  launcher_model_cancel_capture(m);
}

void shortcut_pad_axis(LauncherModel* m, int axis, int value) {
  if (value > -kAxisBind && value < kAxisBind) return;
  // Each axis has two codes, even for negative and odd for positive: axis 4 at 25000 gives 100 + 8
  // + 1 = 109.
  launcher_model_set_captured_pad(m, 100 + 2 * axis + (value > 0 ? 1 : 0));
  launcher_model_cancel_capture(m);
}

// Releases, motion and text count as well, although no handler uses them; otherwise the toolkit
// would see the rest of a press whose start the capture took.
bool input_event(Uint32 type) {
  switch (type) {
    case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT: case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERBUTTONDOWN: case SDL_CONTROLLERBUTTONUP: case SDL_CONTROLLERAXISMOTION:
    case SDL_JOYBUTTONDOWN: case SDL_JOYBUTTONUP: case SDL_JOYAXISMOTION: case SDL_JOYHATMOTION:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool player_pad_id(const LauncherModel* m, int player, uint32_t* id) {
  const int p = player < 0 ? 0 : player > 7 ? 7 : player;
  const int plus1 = m->settings.pad_device_plus1[p];
  // *id stays untouched on false.
  if (plus1 <= 0) return false;
  *id = (uint32_t)(plus1 - 1);
  return true;
}

bool capture_running(const LauncherModel* m) {
  return m && (m->capture_active || m->camera_capture_active || m->hotkey_capture_active);
}

bool capture_handle_event(LauncherModel* m, const SDL_Event* e) {
  // Window and quit events return false even during a capture, so the caller can still act on
  // them.
  if (!capture_running(m) || !input_event(e->type)) return false;
  switch (e->type) {
    case SDL_KEYDOWN:
      // Tested before any handler, so Escape can never become a binding itself.
      if (e->key.keysym.sym == SDLK_ESCAPE) cancel_all(m);
      else if (e->key.keysym.sym == SDLK_BACKSPACE && !e->key.repeat) unbind(m);
      else key_down(m, e->key);
      break;
    case SDL_MOUSEBUTTONDOWN:
      mouse_down(m, e->button);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      // A pad event during a key capture is ignored but still counts as taken.
      if (!m->capture_active || !m->capture_pad) break;
      if (m->assist_capture) shortcut_pad_button(m, (uint32_t)e->cbutton.which, e->cbutton.button);
      else player_pad_button(m, (uint32_t)e->cbutton.which, e->cbutton.button);
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (!m->capture_active || !m->capture_pad) break;
      if (m->assist_capture) shortcut_pad_axis(m, e->caxis.axis, e->caxis.value);
      else player_pad_axis(m, (uint32_t)e->caxis.which, e->caxis.axis, e->caxis.value);
      break;
    default:
      break;
  }
  return true;
}

void capture_frame(LauncherModel* m) {
  if (!m || !m->capture_active || !m->capture_pad || m->assist_capture) return;
  const int p = player_of(m);
  uint32_t device = 0;
  if (!player_pad_id(m, p, &device)) return;
  if (m->capture_release_wait) {
    // Returns even in the frame that ends the wait, so a binding comes from a later frame at the
    // earliest.
    if (launcher_input_gamepad_at_rest(device)) m->capture_release_wait = 0;
    return;
  }
  const int row = m->capture_index;
  if (!is(m, "psx") || row < 0 || row > 3) return;
  // Binds a direction from the held state, without needing a button-down event. Row 0 tests bit
  // 11, mask 2048.
  if (launcher_input_gamepad_button_mask(device) & (1u << kExpect[row])) {
    launcher_binds_set_pad_button(m, p + 1, row, 1, kExpect[row], 0);
    player_bound(m);
  }
}

// ---- Widgets --------------------------------------------------------------------------------

bool source_taken_by_other(const LauncherModel* m, int player, const char* guid) {
  // Only visible players count, so a pad left on a hidden player can still be chosen.
  const int visible = launcher_model_visible_player_count(m);
  for (int q = 0; q < visible && q < 8; q++)
    if (q != player && m->settings.source[q] == 2 && strcmp(m->settings.pad_guid[q], guid) == 0) return true;
  return false;
}

// Fills `out` from the richest source of names to the plainest and returns the count, at most
// `max`. The first entry for a key wins and later duplicates are dropped, so the order of the
// passes decides which name is shown.
int source_candidates(const LauncherModel* m, int player, SourceCandidate* out, int max) {
  int n = 0;
  auto listed = [&](const char* key) {
    for (int i = 0; i < n; i++)
      if (strcmp(out[i].key, key) == 0) return true;
    return false;
  };
  auto add = [&](const char* key, const char* display, int id, bool connected) {
    if (!key || !key[0] || n >= max || listed(key)) return;
    SourceCandidate& c = out[n++];
    snprintf(c.key, sizeof c.key, "%s", key);
    snprintf(c.display, sizeof c.display, "%s", display ? display : "");
    c.id = id;
    c.connected = connected;
  };
  const bool psx = is(m, "psx");
  if (psx) {
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known; k++) {
      char key[40] = "", display[64] = "";
      if (!launcher_binds_psx_known_at(k, key, sizeof key, display, sizeof display) || !key[0]) continue;
      const LauncherGamepadInfo* pad = pad_by_guid(key);
      // The live pad name replaces the stored one unless the user's own name is set or the live
      // name is the generic "Gamepad".
      if (pad && !launcher_binds_psx_name_is_custom(key) && pad->name[0] && strcmp(pad->name, "Gamepad") != 0)
        snprintf(display, sizeof display, "%s", pad->name);
      add(key, display, pad ? (int)pad->instance_id : 0, pad != nullptr);
    }
    // Keeps the player's current pad in the list while it is unplugged, so the selection does not
    // vanish.
    if (m->settings.source[player] == 2 && m->settings.pad_guid[player][0]) {
      const LauncherGamepadInfo* pad = pad_by_guid(m->settings.pad_guid[player]);
      add(m->settings.pad_guid[player], m->pad_display_name[player],
          pad ? (int)pad->instance_id : m->pad_device_index[player], pad != nullptr);
    }
  }
  for (int i = 0; i < g_pad_count; i++) add(g_pads[i].guid, g_pads[i].name, (int)g_pads[i].instance_id, true);
  // Runs last, so it covers entries from every pass.
  for (int i = 0; i < n; i++)
    if (!out[i].display[0] || strcmp(out[i].display, "Gamepad") == 0) snprintf(out[i].display, 64, "Controller");
  return n;
}

void draw_source_selectables(LauncherModel* m, int player) {
  const int src = m->settings.source[player];
  const bool psx = is(m, "psx");
  if (ImGui::Selectable(launcher_i18n_text("None"), src == 0)) {
    launcher_model_set_source(m, player, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  // Player 0 gets two keyboard entries that share source 1 and differ only in mouse_enabled.
  if (player == 0 && m->offers_mouse) {
    if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), src == 1 && m->settings.mouse_enabled))
      launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), src == 1 && !m->settings.mouse_enabled))
      launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(launcher_i18n_text("Keyboard"), src == 1)) {
    launcher_model_set_source(m, player, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  if (is(m, "nes")) {
    for (int i = 0; i < g_pad_count; i++) {
      const LauncherGamepadInfo& pad = g_pads[i];
      uint32_t id = 0;
      // With a stored id, only that device is marked; comparing GUIDs would mark two identical
      // pads at once.
      const bool sel = src == 2 && (player_pad_id(m, player, &id) ? id == pad.instance_id
                                                                  : strcmp(pad.guid, m->settings.pad_guid[player]) == 0);
      ImGui::PushID(i);
      if (ImGui::Selectable(pad.name, sel)) launcher_model_set_source(m, player, 2, (int)pad.instance_id, pad.name, pad.guid);
      ImGui::PopID();
    }
    if (g_pad_count == 0) ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    return;
  }
  SourceCandidate list[32];
  const int n = source_candidates(m, player, list, 32);
  for (int i = 0; i < n; i++) {
    const SourceCandidate& c = list[i];
    char label[160];
    if (c.connected) snprintf(label, sizeof label, "%s", c.display);
    else snprintf(label, sizeof label, "%s %s", c.display, launcher_i18n_text("(disconnected)"));
    const bool sel = src == 2 && strcmp(m->settings.pad_guid[player], c.key) == 0;
    const bool taken = source_taken_by_other(m, player, c.key);
    ImGui::PushID(i);
    if (ImGui::Selectable(label, sel, taken ? ImGuiSelectableFlags_Disabled : 0) && !taken) {
      // The source is set first, because the pad profile applied next is looked up for the player,
      // and the refresh comes last to pick up both.
      launcher_model_set_source(m, player, 2, c.id, c.display, c.key);
      if (psx) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
      } else if (is(m, "snes")) {
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
      } else if (is(m, "n64")) {
        launcher_binds_refresh(m);
      }
    }
    ImGui::PopID();
  }
  if (n == 0) ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

void pak_kind_picker(LauncherModel* m, int player, float width) {
  static const char* const kPakKindLabels[2] = {"None", "Transfer Pak"};
  ImGui::PushID("pak");
  const int cur = launcher_model_tpak_enabled(m, player) ? 1 : 0;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", launcher_i18n_text(kPakKindLabels[cur]))) {
    // The model call is a toggle, so picking the current kind again must not reach it.
    for (int k = 0; k < 2; k++)
      if (ImGui::Selectable(launcher_i18n_text(kPakKindLabels[k]), k == cur) && k != cur)
        launcher_model_toggle_tpak(m, player);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

int assist_pad_column_available(const LauncherModel* m) {
  if (!m || !m->profile || !is(m, "psx")) return 1;
  if (m->settings.source[0] != 2) return 0;
  uint32_t id = 0;
  const bool known = player_pad_id(m, 0, &id);
  // On "psx" the column needs player 0's pad to be connected now, matched by stored id or, failing
  // that, by GUID.
  for (int i = 0; i < g_pad_count; i++) {
    const LauncherGamepadInfo& pad = g_pads[i];
    if (known && pad.instance_id == id) return 1;
    if (m->settings.pad_guid[0][0] && pad.guid[0] && strcmp(pad.guid, m->settings.pad_guid[0]) == 0) return 1;
  }
  return 0;
}

void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme* t) {
  if (!is(m, "psx") || m->assist_count <= 0) return;
  for (int i = 0; i < m->assist_count && i < 8; i++) {
    const int code = m->settings.assist_pads[i];
    // Codes 1 to 999 are single buttons or axes, and chords start above 1000. The hint is drawn
    // once, at the first single code found.
    if (code >= 1 && code <= 999) {
      ImGui::TextColored(theme_vec4(t->text_muted), "%s",
                         "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                         "without Select.");
      return;
    }
  }
}
