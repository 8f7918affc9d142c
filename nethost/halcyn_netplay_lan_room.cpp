// The adapter's two-seat LAN room: create (listen on direct IP and write the
// same-machine room file), join (direct IP first, the room file when that
// fails), the joined guest's upkeep in the pump, the member and seat slots
// that answer for the room while it exists, and leaving it. The slots are
// laid over the table's own: each answers for the LAN room when one is
// active and otherwise runs the slot it covers.
#include <cstdio>
#include <cstring>

#include "net/lobby.h"
#include "net/os.h"
#include "nethost/halcyn_netplay_internal.h"
#include "nethost/lan_direct.h"
#include "nethost/lan_room_file.h"

namespace {

struct LanRoomState {
  HNetLanLobbyRoom room;  // the host's own copy, or the copy a guest was given
  HNetDirectHost* host;
  HNetDirectGuest* guest;
  char password[64];  // kept for a re-join
  char bind[64];
  char peer[64];      // the endpoint a guest joined
  int32_t guest_latency;
  char path[1024];
  int path_resolved;
};

LanRoomState s_lan;

using T = HalcynLauncherCNetplayCallbacks;
T s_base;  // the slots laid over

const char* display_name() {
  const char* n = hnet_lobby_display_name();
  return n ? n : "";
}

const char* lan_game() { return g_hnh.h.game_name && *g_hnh.h.game_name ? g_hnh.h.game_name : "Game"; }
const char* lan_version() { return *hnh_game_identity() ? hnh_game_identity() : "0.0.0"; }

// The port part of an endpoint, "7777" when it has none.
const char* endpoint_port(const char* endpoint) {
  const char* colon = strrchr(endpoint, ':');
  return colon ? colon + 1 : "7777";
}

void close_transports() {
  hnet_lan_direct_host_close(&s_lan.host);
  hnet_lan_direct_guest_close(&s_lan.guest);
}

int publish_room() {
  if (s_lan.host) {
    hnet_lan_direct_host_notify_room(s_lan.host, &s_lan.room);
    hnet_lan_direct_host_notify_caps(s_lan.host, &s_lan.room);
  }
  return hnet_lan_lobby_publish(hnh_lan_path(), &s_lan.room) == 0 ? 1 : 0;
}

void clear_joiner() {
  if (s_lan.guest) hnet_lan_direct_guest_leave(s_lan.guest);
  close_transports();
  memset(&s_lan.room, 0, sizeof s_lan.room);
  g_hnh.joined_lan = g_hnh.joined_direct = 0;
  s_lan.peer[0] = 0;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  s_lan.guest_latency = -1;
}

// A room-file guest stays while the file still seats it by its name (or
// seats anyone while this program has no name).
void sync_file_guest() {
  HNetLanLobbyRoom room;
  if (hnet_lan_lobby_read(hnh_lan_path(), nullptr, nullptr, &room) == 0) {
    const char* me = display_name();
    if (*me ? strcmp(room.guest_name, me) == 0 : room.guest_name[0] != 0) {
      s_lan.room = room;
      return;
    }
  }
  clear_joiner();
}

void sync_joiner() {
  if (!g_hnh.joined_lan) return;
  if (!g_hnh.joined_direct) return sync_file_guest();
  int32_t rtt = -1;
  const int rc = hnet_lan_direct_guest_pump(s_lan.guest, &s_lan.room, &rtt);
  if (rc == 2) clear_joiner();
  else if (rc == 3 && rtt >= 0) s_lan.guest_latency = rtt;
}

void host_step() {
  if (!g_hnh.hosting_lan || !s_lan.host) return;
  int32_t rtt = -1;
  if (hnet_lan_direct_host_pump(s_lan.host, &s_lan.room, &rtt) == 1) publish_room();
  if (rtt >= 0) s_lan.guest_latency = rtt;
}

// Slots ----------------------------------------------------------------------

void lan_pump(HalcynNetCtx ctx) {
  s_base.pump(ctx);
  host_step();
  sync_joiner();
}

int lan_join(HalcynNetCtx ctx, const char* id, const char* password, const char* bind) {
  if (!id || strncmp(id, "lan:", 4) != 0) return s_base.join(ctx, id, password, bind);
  const char* endpoint = id + 4;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  close_transports();
  g_hnh.hosting_lan = g_hnh.joined_lan = g_hnh.joined_direct = 0;
  s_lan.peer[0] = 0;
  hnh_copy(s_lan.password, sizeof s_lan.password, password);
  hnh_copy(s_lan.bind, sizeof s_lan.bind, bind);
  const char* name = *display_name() ? display_name() : "Player";
  HNetLanLobbyRoom room = {};
  const int rc = hnet_lan_direct_guest_join(endpoint, lan_game(), lan_version(), s_lan.password, name,
                                            s_lan.bind[0] ? s_lan.bind : nullptr, 2500, &room, &s_lan.guest);
  if (rc == 0) {
    s_lan.room = room;
    g_hnh.joined_lan = g_hnh.joined_direct = 1;
    hnh_copy(s_lan.peer, sizeof s_lan.peer, endpoint);
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, endpoint);
    s_lan.guest_latency = -1;
    return 0;
  }
  hnet_lan_direct_guest_close(&s_lan.guest);
  if (rc == -3) return -2;
  const int frc = hnet_lan_lobby_join(hnh_lan_path(), lan_game(), lan_version(), s_lan.password, name, &room);
  if (frc == 0) {
    s_lan.room = room;
    g_hnh.joined_lan = 1;
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, room.endpoint);
    hnh_copy(s_lan.peer, sizeof s_lan.peer, *endpoint ? endpoint : room.endpoint);
    s_lan.guest_latency = -1;
    return 0;
  }
  return frc == -3 ? -2 : frc == -1 ? -3 : -1;
}

int lan_in_lobby(HalcynNetCtx ctx) {
  sync_joiner();
  return hnh_lan_active() ? 1 : s_base.in_lobby(ctx);
}

int lan_is_host(HalcynNetCtx ctx) { return hnh_lan_active() ? g_hnh.hosting_lan : s_base.is_host(ctx); }

int lan_member_count(HalcynNetCtx ctx) {
  sync_joiner();
  return hnh_lan_active() ? 2 : s_base.member_count(ctx);
}

int lan_member_get(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayMember* row) {
  sync_joiner();
  if (!hnh_lan_active()) return s_base.member_get(ctx, index, row);
  if (!row || index < 0 || index > 1) return 0;
  memset(row, 0, sizeof *row);
  row->latency_ms = -1;
  if (index == 0) {
    row->seat = s_lan.room.host_slot;
    row->ready = row->host = 1;
    row->local = g_hnh.hosting_lan;
    hnh_copy(row->name, sizeof row->name, s_lan.room.host_name);
  } else {
    row->seat = 1 - s_lan.room.host_slot;
    row->ready = s_lan.room.guest_name[0] != 0;
    row->local = g_hnh.joined_lan;
    hnh_copy(row->name, sizeof row->name, s_lan.room.guest_name);
    if (s_lan.guest_latency >= 0) row->latency_ms = s_lan.guest_latency;
  }
  return 1;
}

int lan_all_ready(HalcynNetCtx ctx) {
  sync_joiner();
  return hnh_lan_active() ? s_lan.room.guest_name[0] != 0 : s_base.all_ready(ctx);
}

int lan_max_slots(HalcynNetCtx ctx) {
  sync_joiner();
  return hnh_lan_active() ? 2 : s_base.lobby_max_slots(ctx);
}

int lan_kick(HalcynNetCtx ctx, int seat) {
  if (!hnh_lan_active()) return s_base.kick_member(ctx, seat);
  if (!g_hnh.hosting_lan || seat != 1 - s_lan.room.host_slot || seat >= 2 || !s_lan.room.guest_name[0]) return -1;
  hnet_lan_direct_host_notify_kick(s_lan.host);
  s_lan.room.guest_name[0] = 0;
  s_lan.room.started = 0;
  publish_room();
  return 0;
}

}  // namespace

const char* hnh_lan_path() {
  const char* name = g_hnh.h.room_file && *g_hnh.h.room_file ? g_hnh.h.room_file : "netplay_lan_lobby.txt";
  if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return name;
  if (!s_lan.path_resolved) {
    s_lan.path_resolved = 1;
    s_lan.path[0] = 0;
    if (!g_hnh.h.resolve_path || !g_hnh.h.resolve_path(g_hnh.h.user, name, s_lan.path, (int)sizeof s_lan.path))
      s_lan.path[0] = 0;
  }
  return s_lan.path[0] ? s_lan.path : name;
}

void hnh_lan_room_reset() {
  close_transports();
  memset(&s_lan.room, 0, sizeof s_lan.room);
  s_lan.password[0] = s_lan.bind[0] = s_lan.peer[0] = 0;
  s_lan.guest_latency = -1;
}

int hnh_cb_create_lan(const char* name, char* endpoint, const char* password, int players) {
  if (players > 2) {
    fprintf(stderr,
            "netplay: LAN / Direct IP rooms are TWO seats in this build (halcyn-net lan_lobby / lan_direct carry one "
            "joiner); asked for %d, creating a two-seat room. Host online for more players.\n",
            players);
    halcyn_netplay_host_set_runtime_error("lan_two_seats_only");
  }
  g_hnh.last_created_seats = 2;
  hnh_lan_room_reset();
  HNetLanLobbyRoom& r = s_lan.room;
  const char* title = g_hnh.h.lobby_title && *g_hnh.h.lobby_title ? g_hnh.h.lobby_title : "LAN Lobby";
  hnh_copy(r.room_name, sizeof r.room_name, name && *name ? name : title);
  hnh_copy(r.game, sizeof r.game, lan_game());
  hnh_copy(r.version, sizeof r.version, lan_version());
  if (strncmp(endpoint, "0.0.0.0:", 8) == 0) {
    hnet_ipv4_row rows[1];
    if (hnet_ipv4_enumerate(rows, 1) > 0) {
      char text[64];
      snprintf(text, sizeof text, "%s:%s", rows[0].address, endpoint + 8);
      hnh_copy(endpoint, 64, text);
    }
  } else if (!endpoint[0]) {
    hnh_copy(endpoint, 64, "127.0.0.1:7777");
  }
  hnh_copy(r.endpoint, sizeof r.endpoint, endpoint);
  hnh_copy(r.host_name, sizeof r.host_name, *display_name() ? display_name() : "Host");
  hnh_copy(r.password, sizeof r.password, password);
  r.host_slot = 0;
  r.variant = g_hnh.session_variant;
  r.input_delay = hnh_clamp_delay(g_hnh.input_delay);
  r.rollback = g_hnh.rollback;
  r.prediction = hnh_norm_prediction(g_hnh.prediction);
  if (!publish_room()) return -1;
  char listen[80];
  snprintf(listen, sizeof listen, "0.0.0.0:%s", endpoint_port(r.endpoint));
  if (hnet_lan_direct_host_open(&s_lan.host, listen) != 0)
    fprintf(stderr,
            "halcyn_netplay: Direct IP listen failed on %s — same-machine file join still works; remote Join Direct "
            "will time out\n",
            listen);
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  g_hnh.hosting_lan = 1;
  g_hnh.joined_lan = g_hnh.joined_direct = 0;
  s_lan.peer[0] = 0;
  s_lan.guest_latency = -1;
  hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, r.endpoint);
  return 0;
}

void hnh_lan_leave() {
  if (g_hnh.hosting_lan) {
    hnet_lan_direct_host_notify_close(s_lan.host);
    close_transports();
    hnet_lan_lobby_leave(hnh_lan_path(), 1);
  } else if (g_hnh.joined_direct) {
    hnet_lan_direct_guest_leave(s_lan.guest);
    close_transports();
  } else if (g_hnh.joined_lan) {
    hnet_lan_lobby_leave(hnh_lan_path(), 0);
  }
  hnh_lan_room_reset();
}

void hnh_fill_lan_slots(T* t) {
  s_base = *t;
  t->pump = lan_pump;
  t->join = lan_join;
  t->in_lobby = lan_in_lobby;
  t->is_host = lan_is_host;
  t->member_count = lan_member_count;
  t->member_get = lan_member_get;
  t->all_ready = lan_all_ready;
  t->lobby_max_slots = lan_max_slots;
  t->kick_member = lan_kick;
}
