// The adapter's LAN side: the reset of every LAN item, the LAN branch of
// create, and the four-seat copy of the table.
//
// INTERIM: the four-seat rooms themselves land with their own unit. Until
// then no four-seat room ever becomes active, so every four-seat operation
// but the list behaves exactly like the slot it replaced (as it does with
// no four-seat room); the list already shows a four-seat room that another
// copy of the game hosts on this machine. The two-seat room lives in
// halcyn_netplay_lan_room.cpp.
#include <cstring>

#include "nethost/halcyn_netplay_internal.h"
#include "nethost/halcyn_netplay_room4.h"

void hnh_lan_reset() {
  g_hnh.hosting_lan = g_hnh.joined_lan = g_hnh.joined_direct = 0;
  g_hnh.r4_active = g_hnh.r4_host = 0;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  hnh_lan_room_reset();
}

// The static table's slots, which every four-seat operation runs while no
// four-seat room is active.
static HalcynLauncherCNetplayCallbacks s_base;

template <auto M>
struct Room4;
template <typename R, typename... A, R (*HalcynLauncherCNetplayCallbacks::*M)(HalcynNetCtx, A...)>
struct Room4<M> {
  static R call(HalcynNetCtx ctx, A... a) { return (s_base.*M)(ctx, a...); }
};

using T = HalcynLauncherCNetplayCallbacks;

static void room4_pump(HalcynNetCtx ctx) {
  s_base.pump(ctx);
  // The re-open step and the room step run here once four-seat rooms exist.
}

// The room file's four-seat row, when no row of the normal list (in the
// current scope) already carries its id.
static int room4_file_row(HalcynNetCtx ctx, int normal, HalcynLauncherCNetplayLobbyEntry* row) {
  if (!hnh_room4_index(hnh_lan_path(), g_hnh.h.game_name, g_hnh.h.game_identity, row)) return 0;
  for (int i = 0; i < normal; i++) {
    HalcynLauncherCNetplayLobbyEntry e;
    if (s_base.list_get(ctx, i, &e) && strcmp(e.id, row->id) == 0) return 0;
  }
  return 1;
}

static int room4_list_count(HalcynNetCtx ctx) {
  const int normal = s_base.list_count(ctx);
  HalcynLauncherCNetplayLobbyEntry row;
  return normal + room4_file_row(ctx, normal, &row);
}

static int room4_list_get(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayLobbyEntry* row) {
  if (!row) return 0;
  const int normal = s_base.list_count(ctx);
  if (index >= 0 && index < normal) return s_base.list_get(ctx, index, row);
  if (index == normal && room4_file_row(ctx, normal, row)) return 1;
  memset(row, 0, sizeof *row);
  return 0;
}

static int room4_create(HalcynNetCtx ctx, const char* name, char* endpoint, const char* password,
                        const HalcynLauncherCSettings* options, int lan, int players) {
  if (!lan) return s_base.create(ctx, name, endpoint, password, options, lan, players);
  if (!endpoint) return -1;
  return hnh_cb_create_lan(name, endpoint, password, players);
}

static int room4_no_gallery(HalcynNetCtx ctx) {
  return g_hnh.r4_active || hnh_lan_active() ? 0 : s_base.lobby_allow_spectators(ctx);
}

static int room4_no_host_gallery(HalcynNetCtx) { return 0; }

static int room4_create_max(HalcynNetCtx ctx, int lan) {
  return lan ? g_hnh.h.lan_room_seats : s_base.create_max_slots(ctx, lan);
}

void hnh_fill_room4_slots(T* t) {
  s_base = *t;
  t->pump = room4_pump;
  t->list_count = room4_list_count;
  t->list_get = room4_list_get;
  t->create = room4_create;
  t->join = Room4<&T::join>::call;
  t->in_lobby = Room4<&T::in_lobby>::call;
  t->is_host = Room4<&T::is_host>::call;
  t->member_count = Room4<&T::member_count>::call;
  t->member_get = Room4<&T::member_get>::call;
  t->move_member = Room4<&T::move_member>::call;
  t->local_ready = Room4<&T::local_ready>::call;
  t->all_ready = Room4<&T::all_ready>::call;
  t->set_ready = Room4<&T::set_ready>::call;
  t->request_start = Room4<&T::request_start>::call;
  t->launch_pending = Room4<&T::launch_pending>::call;
  t->clear_launch_pending = Room4<&T::clear_launch_pending>::call;
  t->fill_launch = Room4<&T::fill_launch>::call;
  t->kick_member = Room4<&T::kick_member>::call;
  t->input_delay_get = Room4<&T::input_delay_get>::call;
  t->input_delay_set = Room4<&T::input_delay_set>::call;
  t->lobby_max_slots = Room4<&T::lobby_max_slots>::call;
  t->rollback_get = Room4<&T::rollback_get>::call;
  t->rollback_set = Room4<&T::rollback_set>::call;
  t->input_prediction_get = Room4<&T::input_prediction_get>::call;
  t->input_prediction_set = Room4<&T::input_prediction_set>::call;
  t->seat_move_self = Room4<&T::seat_move_self>::call;
  // A swap request has no meaning once a four-seat room is up.
  t->seat_swap_request = g_hnh.r4_active ? nullptr : Room4<&T::seat_swap_request>::call;
  t->seat_swap_incoming = Room4<&T::seat_swap_incoming>::call;
  t->seat_swap_respond = Room4<&T::seat_swap_respond>::call;
  t->seat_swap_outgoing = Room4<&T::seat_swap_outgoing>::call;
  t->seat_swap_clear = Room4<&T::seat_swap_clear>::call;
  t->lobby_allow_spectators = room4_no_gallery;
  t->chat_send = Room4<&T::chat_send>::call;
  t->chat_count = Room4<&T::chat_count>::call;
  t->chat_get = Room4<&T::chat_get>::call;
  t->host_may_spectate = room4_no_host_gallery;
  t->session_variant_get = Room4<&T::session_variant_get>::call;
  t->session_variant_set = Room4<&T::session_variant_set>::call;
  t->create_max_slots = room4_create_max;
  t->local_launch_gate_set = Room4<&T::local_launch_gate_set>::call;
}
