// What the files of the adapter's two-seat LAN room share: the room's one
// state record (the room copy, its transports, the beacon publisher, the
// chat ring, the swap, rematch and re-join state) and the helpers that more
// than one of them calls. Only nethost/host/halcyn_netplay_lan_*.cpp include it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nethost/host/halcyn_netplay_internal.h"
#include "nethost/lan/lan_beacon.h"
#include "nethost/lan/lan_direct.h"
#include "nethost/lan/lan_room_file.h"

struct HnhLanState {
  HNetLanLobbyRoom room;  // the host's own copy, or the copy a guest was given
  HNetDirectHost* host;
  HNetDirectGuest* guest;
  HNetLanBeacon* publisher;
  HNetLanBeaconRoom published;  // the beacon row last handed to the publisher
  int published_set;
  char password[64];  // kept for a re-join
  char bind[64];
  char peer[64];      // the endpoint a guest joined
  int32_t guest_latency;
  uint32_t last_session;  // 0: none yet
  int swap_out;           // 0 none, 1 waiting, 2 accepted, -1 refused
  int swap_in;            // a guest's request waits for the host's answer
  int start_seen;
  int rejoin;  // a guest re-joining its host after a match
  uint64_t rejoin_deadline_ms;
  int relisten;  // a host listening again after a match
  uint64_t relisten_next_ms;
  int relisten_logged;
  unsigned host_pings, guest_pings;  // pump calls, for the every-60th ping
  HnhChatRing chat;
  char path[1024];
  int path_resolved;
};

extern HnhLanState g_hnh_lan;

const char* hnh_lan_endpoint_port(const char* endpoint);  // "7777" without ':'
void hnh_lan_close_transports();
// Sends the room and its settings to a seated guest and rewrites the room
// file: 1 when the file was written.
int hnh_lan_publish_room();
void hnh_lan_clear_joiner();  // a guest leaves the room it joined
int hnh_lan_swap_seats(const char* reason);
void hnh_lan_sync_joiner();  // re-listen and re-join steps, then the guest's upkeep
void hnh_lan_chat_clear();
void hnh_lan_chat_drain();
void hnh_lan_beacon_listen_step();
void hnh_lan_beacon_publish_step();
void hnh_lan_beacon_publish_close();
void hnh_lan_relisten_step();
void hnh_lan_rejoin_step();
// Slot groups laid over the table by hnh_fill_lan_slots.
void hnh_fill_lan_chat_slots(HalcynLauncherCNetplayCallbacks* t, const HalcynLauncherCNetplayCallbacks* base);
void hnh_fill_lan_settings_slots(HalcynLauncherCNetplayCallbacks* t, const HalcynLauncherCNetplayCallbacks* base);
