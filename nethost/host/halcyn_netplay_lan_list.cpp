// The LAN side of discovery: the beacon listener the pump opens once per
// process, the LAN rows of the lobby list (the local room, from this
// program's own room or the same-machine room file, then the rooms other
// machines announce), and the beacon publisher of a hosted two-seat room.
#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby.h"
#include "nethost/host/halcyn_netplay_lan_internal.h"

namespace {

// Once per process: the listener is tried once; each beacon warning is
// logged once.
struct {
  HNetLanBeacon* listener;
  int tried;
  uint16_t port;  // HNET_LAN_BEACON_PORT unless a test picked its own
  int open_logged, refused_logged;
  char target[64];  // test seam: where announcements go, "" for broadcast
} s_beacon = {nullptr, 0, HNET_LAN_BEACON_PORT, 0, 0, ""};

constexpr int kMaxLanRows = 1 + 32;  // the local room, then the beacon rows

void room_row(const HNetLanLobbyRoom& r, HalcynLauncherCNetplayLobbyEntry* row) {
  memset(row, 0, sizeof *row);
  hnh_lan_prefixed(row->id, sizeof row->id, "lan:", r.endpoint);
  hnh_lan_prefixed(row->name, sizeof row->name, "LAN - ", r.room_name[0] ? r.room_name : "Lobby");
  hnh_copy(row->game, sizeof row->game, r.game);
  hnh_copy(row->version, sizeof row->version, r.version);
  row->max_players = 2;
  row->players = r.guest_name[0] ? 2 : 1;
  row->locked = r.password[0] != 0;
  row->latency_ms = -1;
}

// The announced rooms worth listing: this game, not started, the same
// version while the strict filter is on, and neither this program's own
// room nor the local row's room again.
bool beacon_listed(const HNetLanBeaconRoom& b, const char* local_endpoint) {
  if (strcmp(b.game, hnh_game_name()) != 0 || b.started) return false;
  if (b.version[0] && strcmp(b.version, hnh_lan_version()) != 0 && hnet_lobby_version_filter_strict()) return false;
  if (g_hnh.hosting_lan && strcmp(b.endpoint, g_hnh_lan.room.endpoint) == 0) return false;
  return !(local_endpoint && strcmp(b.endpoint, local_endpoint) == 0);
}

void beacon_row(const HNetLanBeaconRoom& b, HalcynLauncherCNetplayLobbyEntry* row) {
  memset(row, 0, sizeof *row);
  hnh_copy(row->id, sizeof row->id, b.key);
  hnh_lan_prefixed(row->name, sizeof row->name, "LAN - ", b.room_name[0] ? b.room_name : b.endpoint);
  hnh_copy(row->game, sizeof row->game, b.game);
  hnh_copy(row->version, sizeof row->version, b.version[0] ? b.version : hnh_lan_version());
  row->latency_ms = -1;
  row->players = b.players < 1 ? 1 : b.players;
  row->max_players = b.max_players < 2 ? 2 : b.max_players;
  row->locked = b.has_password != 0;
}

// Builds the LAN rows in list order; *local is 1 when the first is the
// local room.
int lan_rows(HalcynLauncherCNetplayLobbyEntry* rows, int* local) {
  *local = 0;
  if (g_hnh.list_scope == 2) return 0;
  int n = 0;
  HNetLanLobbyRoom file;
  const HNetLanLobbyRoom* mine = nullptr;
  if (g_hnh.hosting_lan) mine = &g_hnh_lan.room;
  else if (hnet_lan_lobby_read(hnh_lan_path(), hnh_game_name(), hnh_lan_version(), &file) == 0) mine = &file;
  if (mine) {
    room_row(*mine, &rows[n++]);
    *local = 1;
  }
  const int heard = s_beacon.listener ? hnet_lan_beacon_count(s_beacon.listener) : 0;
  for (int i = 0; i < heard && n < kMaxLanRows; i++) {
    HNetLanBeaconRoom b;
    if (!hnet_lan_beacon_get(s_beacon.listener, i, &b)) continue;
    if (beacon_listed(b, mine ? mine->endpoint : nullptr)) beacon_row(b, &rows[n++]);
  }
  return n;
}

}  // namespace

int hnh_lan_list_count(int* local_rows, int* beacon_rows) {
  HalcynLauncherCNetplayLobbyEntry rows[kMaxLanRows];
  int local = 0;
  const int n = lan_rows(rows, &local);
  if (local_rows) *local_rows = local;
  if (beacon_rows) *beacon_rows = n - local;
  return n;
}

int hnh_lan_list_get(int index, HalcynLauncherCNetplayLobbyEntry* row) {
  HalcynLauncherCNetplayLobbyEntry rows[kMaxLanRows];
  int local = 0;
  const int n = lan_rows(rows, &local);
  if (!row || index < 0 || index >= n) return 0;
  *row = rows[index];
  return 1;
}

void hnh_lan_beacon_listen_step() {
  if (s_beacon.listener) {
    hnet_lan_beacon_listen_pump(s_beacon.listener);
    return;
  }
  if (s_beacon.tried) return;
  s_beacon.tried = 1;
  if (hnet_lan_beacon_listen_open(&s_beacon.listener, s_beacon.port) != 0) {
    fprintf(stderr,
            "halcyn_netplay: LAN discovery listener could not bind UDP %d; rooms hosted on other machines will not be "
            "listed (Join Direct still works)\n",
            (int)s_beacon.port);
    return;
  }
  hnet_lan_beacon_listen_pump(s_beacon.listener);
}

void hnh_lan_listener_close() { hnet_lan_beacon_close(&s_beacon.listener); }

void hnh_lan_beacon_publish_close() {
  hnet_lan_beacon_close(&g_hnh_lan.publisher);
  memset(&g_hnh_lan.published, 0, sizeof g_hnh_lan.published);
  g_hnh_lan.published_set = 0;
}

void hnh_lan_beacon_publish_step() {
  const HNetLanLobbyRoom& r = g_hnh_lan.room;
  if (!g_hnh.hosting_lan || !g_hnh_lan.host || !r.endpoint[0]) return;
  if (!g_hnh_lan.publisher) {
    if (hnet_lan_beacon_publish_open(&g_hnh_lan.publisher, HNET_LAN_BEACON_PORT) != 0) {
      if (!s_beacon.open_logged)
        fprintf(stderr,
                "halcyn_netplay: LAN discovery beacon could not open a UDP socket; other machines will not list this "
                "room (Join Direct still works)\n");
      s_beacon.open_logged = 1;
      return;
    }
    if (s_beacon.target[0]) hnet_lan_beacon_publish_target(g_hnh_lan.publisher, s_beacon.target);
  }
  HNetLanBeaconRoom row;
  memset(&row, 0, sizeof row);
  hnh_lan_prefixed(row.key, sizeof row.key, "lan:", r.endpoint);
  hnh_copy(row.endpoint, sizeof row.endpoint, r.endpoint);
  hnh_copy(row.game, sizeof row.game, r.game);
  hnh_copy(row.version, sizeof row.version, r.version);
  hnh_copy(row.room_name, sizeof row.room_name, r.room_name);
  row.has_password = r.password[0] != 0;
  row.players = r.guest_name[0] ? 2 : 1;
  row.max_players = 2;
  row.started = r.started;
  if (!g_hnh_lan.published_set || memcmp(&row, &g_hnh_lan.published, sizeof row) != 0) {
    g_hnh_lan.published = row;
    g_hnh_lan.published_set = 1;
    if (hnet_lan_beacon_publish_set_room(g_hnh_lan.publisher, &row) != 0) {
      if (!s_beacon.refused_logged)
        fprintf(stderr,
                "halcyn_netplay: LAN room endpoint %s is not a private IPv4 address; not announcing it to the LAN\n",
                r.endpoint);
      s_beacon.refused_logged = 1;
      return;
    }
    fprintf(stderr, "halcyn_netplay: announcing LAN room %s on UDP %d\n", r.endpoint, (int)HNET_LAN_BEACON_PORT);
  }
  hnet_lan_beacon_publish_tick(g_hnh_lan.publisher);
}

void hnh_lan_reset_process_for_test() {
  hnh_lan_listener_close();
  s_beacon.tried = s_beacon.open_logged = s_beacon.refused_logged = 0;
}

void hnh_lan_set_beacon_port_for_test(uint16_t port) { s_beacon.port = port ? port : HNET_LAN_BEACON_PORT; }
HNetLanBeacon* hnh_lan_beacon_listener_for_test() { return s_beacon.listener; }
const char* hnh_lan_beacon_target() { return s_beacon.target; }
void hnh_lan_set_beacon_target_for_test(const char* endpoint) {
  hnh_copy(s_beacon.target, sizeof s_beacon.target, endpoint);
}
