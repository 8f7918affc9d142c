// LAN discovery beacon: a host announces its room once a second as a short
// "HNETBC1" text broadcast to UDP port 48777 (by default); a browsing
// launcher listens there and keeps the 32 rooms it heard most recently.
// Only endpoints in the private IPv4 ranges are announced or accepted.
// One handle type in one of two roles; the caller holds the handle variable.
#pragma once
#include <cstddef>
#include <cstdint>

struct HNetLanBeaconRoom {
  char key[40];
  char endpoint[64];
  char game[64];
  char version[32];
  char room_name[64];
  int32_t has_password;
  int32_t players;
  int32_t max_players;
  int32_t started;
};

struct HNetLanBeacon;

constexpr uint16_t HNET_LAN_BEACON_PORT = 48777;

// "a.b.c.d:port" in 10/8, 172.16/12 or 192.168/16 with a port of 1..65535.
int hnet_lan_beacon_endpoint_ok(const char* endpoint);

int hnet_lan_beacon_publish_open(HNetLanBeacon** beacon, uint16_t port);
int hnet_lan_beacon_publish_set_room(HNetLanBeacon* beacon, const HNetLanBeaconRoom* room);
int hnet_lan_beacon_publish_set(HNetLanBeacon* beacon, const char* key, const char* endpoint, const char* game);
int hnet_lan_beacon_publish_tick(HNetLanBeacon* beacon);
// Test seam: announcements go to this "host:port" instead of the broadcast
// address on the beacon's port. 0, or -1 when the text does not resolve.
int hnet_lan_beacon_publish_target(HNetLanBeacon* beacon, const char* endpoint);
int hnet_lan_beacon_format_announce(const HNetLanBeaconRoom* room, char* buffer, size_t size);

int hnet_lan_beacon_listen_open(HNetLanBeacon** beacon, uint16_t port);
int hnet_lan_beacon_listen_pump(HNetLanBeacon* beacon);
int hnet_lan_beacon_listen_inject(HNetLanBeacon* beacon, const char* text, size_t length);
int hnet_lan_beacon_count(const HNetLanBeacon* beacon);
int hnet_lan_beacon_get(const HNetLanBeacon* beacon, int n, HNetLanBeaconRoom* out);
int hnet_lan_beacon_lookup(const HNetLanBeacon* beacon, const char* key, char* endpoint, size_t size);

void hnet_lan_beacon_close(HNetLanBeacon** beacon);
