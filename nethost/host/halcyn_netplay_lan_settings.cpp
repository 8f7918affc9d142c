// Match settings in the adapter's two-seat LAN room: the room's caps view
// (what every slot that reads the match caps answers while the room
// exists), the getters that answer from the room, and the host's setters,
// which store the value for the next room, copy it into this one, rewrite
// the room file and send the settings to its guest. A guest cannot change
// the room's settings.
#include <cstring>

#include "nethost/host/halcyn_netplay_lan_internal.h"
#include "nethost/host/halcyn_netplay_mods.h"

// The host and a direct-IP guest hold the room; a room-file guest reads the
// file each time, so the view follows what its host last wrote there.
const HNetMatchCaps* hnh_lan_room_caps() {
  static HNetMatchCaps caps;
  memset(&caps, 0, sizeof caps);
  HNetLanLobbyRoom file_room;
  const HNetLanLobbyRoom* room = &g_hnh_lan.room;
  if (g_hnh.joined_lan && !g_hnh.joined_direct) {
    if (hnet_lan_lobby_read(hnh_lan_path(), hnh_game_name(), hnh_lan_version(), &file_room) != 0)
      memset(&file_room, 0, sizeof file_room);
    room = &file_room;
  }
  caps.valid = 1;
  caps.input_delay = room->input_delay;
  caps.input_prediction = room->prediction;
  caps.rollback = room->rollback;
  hnh_copy(caps.mod_set, sizeof caps.mod_set, room->caps);
  if (caps.mod_set[0]) caps.mod_plan_count = hnh_mod_set_rows(caps.mod_set, caps.mod_plan, HNET_MOD_PLAN_MAX);
  return &caps;
}

namespace {

using T = HalcynLauncherCNetplayCallbacks;
T s_base;  // the slots laid over

// The room's plan text follows the local mod set (empty without mod operations).
void refresh_caps_text() { hnh_fill_lan_mod_set(g_hnh_lan.room.caps, sizeof g_hnh_lan.room.caps); }

int publish_settings() {
  hnh_lan_publish_room();  // the room file, and the settings to the guest
  return 0;
}

}  // namespace

int hnh_lan_push_caps() {
  if (!g_hnh.hosting_lan) return -1;
  refresh_caps_text();
  return publish_settings();
}

namespace {

int lan_delay_get(HalcynNetCtx ctx) {
  hnh_lan_sync_joiner();
  if (!hnh_lan_active()) return s_base.input_delay_get(ctx);
  const int room = g_hnh_lan.room.input_delay;
  return room > 1 ? (room > 20 ? 20 : room) : hnh_clamp_delay(g_hnh.input_delay);
}

int lan_delay_set(HalcynNetCtx ctx, int frames) {
  if (!hnh_lan_active()) return s_base.input_delay_set(ctx, frames);
  if (!g_hnh.hosting_lan) return 0;
  g_hnh.input_delay = hnh_clamp_delay(frames);
  g_hnh_lan.room.input_delay = g_hnh.input_delay;
  return publish_settings();
}

int lan_rollback_get(HalcynNetCtx ctx) {
  return hnh_lan_active() ? hnh_lan_room_caps()->rollback != 0 : s_base.rollback_get(ctx);
}

int lan_rollback_set(HalcynNetCtx ctx, int on) {
  if (!hnh_lan_active()) return s_base.rollback_set(ctx, on);
  if (!g_hnh.hosting_lan) return -1;
  g_hnh.rollback = on ? 1 : 0;
  g_hnh_lan.room.rollback = g_hnh.rollback;
  refresh_caps_text();
  return publish_settings();
}

int lan_prediction_get(HalcynNetCtx ctx) {
  return hnh_lan_active() ? hnh_norm_prediction(hnh_lan_room_caps()->input_prediction)
                          : s_base.input_prediction_get(ctx);
}

int lan_prediction_set(HalcynNetCtx ctx, int frames) {
  if (!hnh_lan_active()) return s_base.input_prediction_set(ctx, frames);
  if (!g_hnh.hosting_lan) return -1;
  g_hnh.prediction = hnh_norm_prediction(frames);
  g_hnh_lan.room.prediction = g_hnh.prediction;
  refresh_caps_text();
  return publish_settings();
}

int lan_variant_get(HalcynNetCtx ctx) {
  hnh_lan_sync_joiner();
  return hnh_lan_active() ? g_hnh_lan.room.variant : s_base.session_variant_get(ctx);
}

int lan_variant_set(HalcynNetCtx ctx, int id) {
  if (!hnh_lan_active()) return s_base.session_variant_set(ctx, id);
  if (!hnh_variant_listed(id) || !g_hnh.hosting_lan || g_hnh_lan.room.started || g_hnh.lan_launch_armed) return -1;
  g_hnh.session_variant = id;
  g_hnh_lan.room.variant = id;
  return publish_settings();
}

int lan_push_match_caps(HalcynNetCtx ctx) {
  return hnh_lan_active() ? hnh_lan_push_caps() : s_base.push_match_caps(ctx);
}

}  // namespace

void hnh_fill_lan_settings_slots(T* t, const T* base) {
  s_base = *base;
  t->input_delay_get = lan_delay_get;
  t->input_delay_set = lan_delay_set;
  t->rollback_get = lan_rollback_get;
  t->rollback_set = lan_rollback_set;
  t->input_prediction_get = lan_prediction_get;
  t->input_prediction_set = lan_prediction_set;
  t->session_variant_get = lan_variant_get;
  t->session_variant_set = lan_variant_set;
  t->push_match_caps = lan_push_match_caps;
}
